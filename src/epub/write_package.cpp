// The book: the package document and the archive, its entries always in the same order with
// the same dates, so the same document gives the same bytes.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ast/note_budget.hpp"
#include "epub/epub_writer.hpp"
#include "epub/write_render.hpp"
#include "epub/write_rules.hpp"
#include "package/xml_escape.hpp"
#include "package/zip_write.hpp"

namespace vel::epub {
namespace {

using package::escape_xml;

constexpr std::string_view kContainer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><container version=\"1.0\" "
    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
    "full-path=\"EPUB/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>";

// "ch001.xhtml" is listed as "ch001_xhtml": an XML name, unique per chapter.
std::string package_id(std::string_view file) {
  std::string id(file);
  for (char& c : id) {
    if (c == '.') c = '_';
  }
  return id;
}

std::string package_document(std::string_view uuid, std::string_view title,
                             std::string_view language,
                             const std::vector<ChapterRecord>& chapters,
                             const std::vector<ImageRecord>& images) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
      "unique-identifier=\"epub-id\">\n"
      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
      "<dc:identifier id=\"epub-id\">urn:uuid:";
  out += uuid;
  out += "</dc:identifier>\n<dc:title>";
  out += escape_xml(title.empty() ? std::string_view("Untitled") : title);
  out += "</dc:title>\n<dc:language>";
  out += escape_xml(language.empty() ? std::string_view("en-US") : language);
  out +=
      "</dc:language>\n"
      "<meta property=\"dcterms:modified\">1980-01-01T00:00:00Z</meta>\n"
      "<meta property=\"schema:accessMode\">textual</meta>\n"
      "<meta property=\"schema:accessModeSufficient\">textual</meta>\n"
      "<meta property=\"schema:accessibilityFeature\">alternativeText</meta>\n"
      "<meta property=\"schema:accessibilityFeature\">readingOrder</meta>\n"
      "<meta property=\"schema:accessibilityFeature\">structuralNavigation</meta>\n"
      "<meta property=\"schema:accessibilityFeature\">tableOfContents</meta>\n"
      "<meta property=\"schema:accessibilityHazard\">none</meta>\n"
      "</metadata>\n"
      "<manifest>\n"
      "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
      "properties=\"nav\"/>\n"
      "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n"
      "<item id=\"title_page\" href=\"text/title_page.xhtml\" "
      "media-type=\"application/xhtml+xml\"/>\n";
  for (const ChapterRecord& chapter : chapters) {
    out += "<item id=\"";
    out += package_id(chapter.file);
    out += "\" href=\"text/";
    out += chapter.file;
    out += "\" media-type=\"application/xhtml+xml\"";
    // A page holding SVG or MathML (from raw HTML) says so, as reading systems rely on it.
    if (!chapter.properties.empty()) {
      out += " properties=\"";
      out += chapter.properties;
      out += '"';
    }
    out += "/>\n";
  }
  for (std::size_t i = 0; i < images.size(); ++i) {
    out += "<item id=\"img";
    out += std::to_string(i);
    out += "\" href=\"";
    out += images[i].name;
    out += "\" media-type=\"";
    out += images[i].media_type;
    out += "\"/>\n";
  }
  out +=
      "</manifest>\n"
      "<spine toc=\"ncx\">\n"
      "<itemref idref=\"title_page\" linear=\"no\"/>\n";
  for (const ChapterRecord& chapter : chapters) {
    out += "<itemref idref=\"";
    out += package_id(chapter.file);
    out += "\"/>\n";
  }
  out += "</spine>\n</package>\n";
  return out;
}

}  // namespace

Result<std::string, package::PackageError> write_epub(const ast::Pandoc& document,
                                                      const media::ResourceResolver& resources) {
  Budget budget = Budget::unlimited();
  return write_epub(document, resources, budget);
}

Result<std::string, package::PackageError> write_epub(const ast::Pandoc& document,
                                                      const media::ResourceResolver& resources,
                                                      Budget& budget) {
  const std::string title = meta_plain_text(document.meta, "title");
  const std::string uuid = epub_uuid(document);

  // The book is cut from a copy of the blocks, which costs as much as the tree itself.
  std::optional<ast::Blocks> blocks = ast::charged_copy(budget, document.blocks);
  if (!blocks) return Err{package::over_budget(*budget.overrun())};
  BookMedia media(resources, budget);
  prepare_blocks(*blocks, media);
  const std::vector<ChapterRecord> chapters = build_chapters(std::move(*blocks), media, budget);
  if (!budget.ok()) return Err{package::over_budget(*budget.overrun())};
  const std::vector<ImageRecord>& images = media.images();

  // A book read from an EPUB holds its language under "language", every other document
  // under "lang": either keeps the language of the book.
  std::string language = meta_plain_text(document.meta, "lang");
  if (language.empty()) language = meta_plain_text(document.meta, "language");
  // Written as a BCP 47 tag ("pt_BR" as "pt-BR"); one that is still not a tag is no language
  // a reading system can use.
  language = language_tag(language).value_or("");
  const std::string opf = package_document(uuid, title, language, chapters, images);
  package::ZipWriter zip;
  const auto deflated = package::deflated_entry_options();
  std::optional<std::string> failure = package::add_zip_entry(
      zip, package::stored_entry_options(), "mimetype", "application/epub+zip");
  const auto add = [&](std::string_view name, std::string_view bytes) {
    if (!failure) failure = package::add_zip_entry(zip, deflated, name, bytes);
  };
  add("META-INF/container.xml", kContainer);
  add("EPUB/content.opf", opf);
  add("EPUB/nav.xhtml", epub_nav(chapters, title));
  add("EPUB/toc.ncx", epub_toc_ncx(uuid, title, chapters));
  add("EPUB/text/title_page.xhtml", epub_title_page(document.meta, title));
  for (const ChapterRecord& chapter : chapters) add("EPUB/text/" + chapter.file, chapter.page);
  for (const ImageRecord& image : images) add("EPUB/" + image.name, image.bytes);
  if (failure) return Err{package::zip_failure(std::move(*failure))};
  auto bytes = zip.finish();
  if (!bytes) return Err{package::zip_failure(package::zip_error_text(bytes.error()))};
  return std::move(bytes).value();
}

std::string epub_write_error_text(const package::PackageError& error) {
  return package::package_error_text(error, "epub");
}

}  // namespace vel::epub
