// The package: front matter from the metadata, content.xml, the fixed styles.xml, the
// manifest and the archive, its entries always in the same order with the same dates.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/grow_buffer.hpp"
#include "odt/odt_writer.hpp"
#include "odt/write_render.hpp"
#include "package/xml_escape.hpp"
#include "package/zip_write.hpp"

namespace vel::odt {
namespace {

using namespace std::string_view_literals;

// Written as the archive's first entry, named mimetype, with stored (uncompressed) options; the
// manifest repeats the same media type as a literal for its root entry.
constexpr std::string_view kMediaType = "application/vnd.oasis.opendocument.text";

// Naming rules handed to AnchorNames in write_odt: identifiers are tested with is_xml_safe_id, and
// xml_safe_id gives the names for those that fail it.
constexpr ast::AnchorRules kBookmarkRules{ast::is_xml_safe_id, nullptr, ast::xml_safe_id};

// Opens content.xml and declares every namespace the body and automatic styles use; write_odt
// appends the automatic styles right after it, then the body; office:version 1.3 matches
// styles.xml and the manifest.
constexpr std::string_view kContentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-content"
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " office:version=\"1.3\">";

// Stringizes n into both names, the internal one with _20_ where the display name has a space:
// VEL_HEADING_STYLE(3) gives style:name Heading_20_3 and display name Heading 3.
#define VEL_HEADING_STYLE(n)                                                             \
  "<style:style style:name=\"Heading_20_" #n "\" style:display-name=\"Heading " #n       \
  "\" style:family=\"paragraph\" style:parent-style-name=\"Standard\"/>"
// The margin argument is a string literal joined into the markup, so the caller gives the full
// length with its unit; levels 1 to 6 below step by 0.3937in each (level 3 is 1.1811in), while the
// right margin stays 0.3937in at every level.
#define VEL_QUOTE_STYLE(n, margin)                                                       \
  "<style:style style:name=\"Quotations_20_" #n "\" style:display-name=\"Quotations " #n \
  "\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"                  \
  "<style:paragraph-properties fo:margin-left=\"" margin                                 \
  "\" fo:margin-right=\"0.3937in\"/></style:style>"

// Every document gets the same look.
constexpr std::string_view kStyles =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<office:document-styles"
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " office:version=\"1.3\">"
    "<office:font-face-decls>"
    "<style:font-face style:name=\"Courier New\" style:font-family-generic=\"modern\""
    " style:font-pitch=\"fixed\" svg:font-family=\"'Courier New'\"/>"
    "</office:font-face-decls>"
    "<office:styles>"
    "<style:style style:name=\"Standard\" style:family=\"paragraph\"/>"
    "<style:style style:name=\"Text_20_body\" style:display-name=\"Text body\""
    " style:family=\"paragraph\" style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Title\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Author\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Date\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\"/>"
    VEL_HEADING_STYLE(1) VEL_HEADING_STYLE(2) VEL_HEADING_STYLE(3) VEL_HEADING_STYLE(4)
    VEL_HEADING_STYLE(5) VEL_HEADING_STYLE(6) VEL_HEADING_STYLE(7) VEL_HEADING_STYLE(8)
    VEL_HEADING_STYLE(9) VEL_HEADING_STYLE(10)
    VEL_QUOTE_STYLE(1, "0.3937in") VEL_QUOTE_STYLE(2, "0.7874in")
    VEL_QUOTE_STYLE(3, "1.1811in") VEL_QUOTE_STYLE(4, "1.5748in")
    VEL_QUOTE_STYLE(5, "1.9685in") VEL_QUOTE_STYLE(6, "2.3622in")
    "<style:style style:name=\"Preformatted_20_Text\" style:display-name=\"Preformatted Text\""
    " style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
    "<style:text-properties style:font-name=\"Courier New\" fo:font-size=\"10pt\"/>"
    "</style:style>"
    "<style:style style:name=\"Horizontal_20_Line\" style:display-name=\"Horizontal Line\""
    " style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
    "<style:paragraph-properties fo:border-bottom=\"0.06pt solid #000000\"/>"
    "</style:style>"
    "<style:style style:name=\"Definition_20_Term\" style:display-name=\"Definition Term\""
    " style:family=\"paragraph\" style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Table_20_Contents\" style:display-name=\"Table Contents\""
    " style:family=\"paragraph\" style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Table_20_Heading\" style:display-name=\"Table Heading\""
    " style:family=\"paragraph\" style:parent-style-name=\"Table_20_Contents\">"
    "<style:text-properties fo:font-weight=\"bold\"/>"
    "</style:style>"
    "<style:style style:name=\"Footnote\" style:family=\"paragraph\""
    " style:parent-style-name=\"Standard\"/>"
    "<style:style style:name=\"Source_Text\" style:display-name=\"Source Text\""
    " style:family=\"text\">"
    "<style:text-properties style:font-name=\"Courier New\" fo:font-size=\"10pt\"/>"
    "</style:style>"
    "</office:styles>"
    "</office:document-styles>";

#undef VEL_HEADING_STYLE
#undef VEL_QUOTE_STYLE

// Formats value with exactly decimals digits after the point: fixed(3 * 0.3937, 4) gives "1.1811"
// and fixed(2 * 0.25, 2) gives "0.50".
std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// Flattens one metadata value into a list of Inlines, one per future paragraph: lists recurse in
// order, a bool becomes the word true or false, a string becomes one Str, and blocks keep only
// their Plain and Para inlines. A MetaList of two MetaStrings therefore yields two entries.
void collect_meta_inlines(const ast::MetaValue& value, std::vector<ast::Inlines>& out,
                          int& nesting) {
  // The guard shares writer.nesting with the rest of the writer, so deep lists inside lists stop
  // recursing here.
  NestingGuard guard(nesting);
  // Past the depth the guard allows, this value and everything under it add nothing to out.
  if (guard.too_deep()) return;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ast::MetaList>) {
          for (const ast::MetaValue& item : v.items) collect_meta_inlines(item, out, nesting);
        } else if constexpr (std::is_same_v<T, ast::MetaBool>) {
          out.push_back(ast::Inlines{ast::Str{v.value ? "true" : "false"}});
        } else if constexpr (std::is_same_v<T, ast::MetaString>) {
          out.push_back(ast::Inlines{ast::Str{v.text}});
        } else if constexpr (std::is_same_v<T, ast::MetaInlines>) {
          out.push_back(v.inlines);
        } else if constexpr (std::is_same_v<T, ast::MetaBlocks>) {
          // Each Plain or Para becomes its own entry; any other kind of block is skipped without
          // output.
          for (const ast::Block& block : v.blocks) {
            if (const auto* plain = std::get_if<ast::Plain>(&block.variant())) {
              out.push_back(plain->inlines);
            } else if (const auto* para = std::get_if<ast::Para>(&block.variant())) {
              out.push_back(para->inlines);
            }
          }
        }
        // A MetaMap contributes nothing.
      },
      value.variant());
}

// Builds the title, author and date paragraphs in that fixed order whatever the metadata's order;
// a missing key adds nothing, and each entry collect_meta_inlines yields becomes one paragraph
// styled Title, Author or Date, so two authors give two Author paragraphs.
std::string front_matter(OdtWriter& writer, const ast::Meta& meta) {
  constexpr std::pair<std::string_view, std::string_view> kFields[] = {
      {"title", "Title"}, {"author", "Author"}, {"date", "Date"}};
  std::string out;
  for (const auto& [key, style] : kFields) {
    const ast::MetaValue* value = meta.find(key);
    if (value == nullptr) continue;
    std::vector<ast::Inlines> lists;
    collect_meta_inlines(*value, lists, writer.nesting);
    for (const ast::Inlines& inlines : lists) {
      // Rendered with a default TextFormat, so the metadata starts with no bold, italic or other
      // formatting.
      const std::string markup = odt_inline_xml(writer, inlines, TextFormat{});
      out += "<text:p text:style-name=\"";
      out += style;
      // An entry whose markup is empty is still written, as a self-closed paragraph, so its line
      // is kept.
      if (markup.empty()) {
        out += "\"/>";
      } else {
        out += "\">";
        out += markup;
        out += "</text:p>";
      }
    }
  }
  return out;
}

// Writes automatic text style T<number>; the caller passes index + 1, so writer.text_styles[0]
// becomes T1. Only the set flags add properties; position 1 gives superscript, 0 gives subscript,
// and any other value writes no position.
void append_text_style(std::string& out, std::size_t number, const TextFormat& format) {
  out += "<style:style style:name=\"T";
  out += std::to_string(number);
  out += "\" style:family=\"text\"><style:text-properties";
  if (format.bold) out += " fo:font-weight=\"bold\"";
  if (format.italic) out += " fo:font-style=\"italic\"";
  if (format.underline) out += " style:text-underline-style=\"solid\"";
  if (format.strikeout) out += " style:text-line-through-style=\"solid\"";
  if (format.small_caps) out += " fo:font-variant=\"small-caps\"";
  if (format.position == 1) out += " style:text-position=\"super 58%\"";
  if (format.position == 0) out += " style:text-position=\"sub 58%\"";
  out += "/></style:style>";
}

// Maps the list number style to the ODF num-format letter; decimal and every unlisted style fall
// to "1".
std::string_view number_format(ast::ListNumberStyle style) {
  switch (style) {
    case ast::ListNumberStyle::LowerRoman: return "i";
    case ast::ListNumberStyle::UpperRoman: return "I";
    case ast::ListNumberStyle::LowerAlpha: return "a";
    case ast::ListNumberStyle::UpperAlpha: return "A";
    default: return "1";
  }
}

// Writes list style L<number>, repeating one level definition style.levels times with only the
// level and indent changing. TwoParens gives prefix ( and suffix ), OneParen gives only ), and
// every other delimiter gives a period, so item a reads (a), a) or a.
void append_list_style(std::string& out, std::size_t number, const ListStyle& style) {
  out += "<text:list-style style:name=\"L";
  out += std::to_string(number);
  out += "\">";
  const ast::ListAttributes& attributes = style.kind.attributes;
  const std::string_view prefix =
      attributes.delim == ast::ListNumberDelim::TwoParens ? "("sv : ""sv;
  const std::string_view suffix = attributes.delim == ast::ListNumberDelim::OneParen ||
                                          attributes.delim == ast::ListNumberDelim::TwoParens
                                      ? ")"sv
                                      : "."sv;
  // levels is capped at kMaxListLevels by append_list_xml, so at most ten levels are written;
  // level 3 indents fixed(0.75, 2), that is 0.75in.
  for (unsigned level = 1; level <= style.levels; ++level) {
    const std::string indent = fixed(level * 0.25, 2);
    if (style.kind.numbered) {
      out += "<text:list-level-style-number text:level=\"";
      out += std::to_string(level);
      out += "\" style:num-format=\"";
      out += number_format(attributes.style);
      out += "\" style:num-prefix=\"";
      out += prefix;
      out += "\" style:num-suffix=\"";
      out += suffix;
      out += "\" text:start-value=\"";
      // The same start value goes on every level, not only the first.
      out += std::to_string(attributes.start);
      out += "\">";
    } else {
      out += "<text:list-level-style-bullet text:level=\"";
      out += std::to_string(level);
      out += "\" text:bullet-char=\"\u2022\">";
    }
    out += "<style:list-level-properties text:space-before=\"";
    out += indent;
    out += "in\" text:min-label-width=\"0.25in\"/>";
    out += style.kind.numbered ? "</text:list-level-style-number>"
                               : "</text:list-level-style-bullet>";
  }
  out += "</text:list-style>";
}

std::string manifest(const OdtWriter& writer) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\""
      " manifest:version=\"1.3\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:version=\"1.3\""
      " manifest:media-type=\"application/vnd.oasis.opendocument.text\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>";
  for (const OdtPicture& picture : writer.pictures) {
    out += "<manifest:file-entry manifest:full-path=\"";
    package::append_escaped_xml(out, picture.path);
    out += "\" manifest:media-type=\"";
    out += picture.info.media_type;
    out += "\"/>";
  }
  out += "</manifest:manifest>";
  return out;
}

}  // namespace

// Names styles T, P and L by their vector index + 1, the same numbers the body used when it
// referred to them; write_odt calls this only after front matter and body are rendered, so the
// lists are complete.
void append_automatic_styles(std::string& out, const OdtWriter& writer) {
  out += "<office:automatic-styles>";
  for (std::size_t i = 0; i < writer.text_styles.size(); ++i) {
    append_text_style(out, i + 1, writer.text_styles[i]);
  }
  for (std::size_t i = 0; i < writer.paragraph_styles.size(); ++i) {
    const ParagraphStyle& style = writer.paragraph_styles[i];
    out += "<style:style style:name=\"P";
    out += std::to_string(i + 1);
    out += "\" style:family=\"paragraph\" style:parent-style-name=\"";
    out += style.base;
    out += "\"><style:paragraph-properties fo:margin-left=\"";
    // Indents a P style by one 0.3937in step per level: level 2 gives fixed(0.7874, 4), that is
    // 0.7874in.
    out += fixed(style.level * 0.3937, 4);
    out += "in\" fo:margin-right=\"0.3937in\"/></style:style>";
  }
  for (std::size_t i = 0; i < writer.list_styles.size(); ++i) {
    append_list_style(out, i + 1, writer.list_styles[i]);
  }
  out += "</office:automatic-styles>";
}

// Returns the same constant write_odt stores as styles.xml.
std::string_view odt_styles_xml() { return kStyles; }

// Same as the budgeted overload, with a budget that places no limit.
Result<std::string, package::PackageError> write_odt(const ast::Pandoc& document,
                                                     const media::ResourceResolver& resources) {
  Budget budget = Budget::unlimited();
  return write_odt(document, resources, budget);
}

Result<std::string, package::PackageError> write_odt(const ast::Pandoc& document,
                                                     const media::ResourceResolver& resources,
                                                     Budget& budget) {
  OdtWriter writer(resources);
  writer.budget = &budget;
  // Identifiers are gathered from the body's blocks only, before any output is written.
  const ast::DocumentIds ids(document.blocks, budget);
  writer.ids = &ids;
  // Identifiers that differ only in characters XML cannot carry as they are would make one
  // bookmark name: such identifiers take made names, every other keeps its own.
  const std::vector<std::string_view> all_safe;
  const ast::AnchorNames bookmark_names(
      std::all_of(ids.held().begin(), ids.held().end(), ast::is_xml_safe_id) ? all_safe
                                                                             : ids.held(),
      kBookmarkRules, budget);
  // The writer keeps pointers to these locals; all of them, and the writer itself, live until
  // write_odt returns.
  writer.bookmark_names = &bookmark_names;
  // Front matter and body are both rendered before append_automatic_styles reads the writer's
  // style lists, though the front matter comes first in content.xml.
  const std::string front = front_matter(writer, document.meta);
  // The body is written a block at a time into a buffer that grows in place: a string
  // doubling to the body's size would copy it and touch about twice its pages.
  GrowBuffer body;
  append_body_xml(writer, document.blocks, body);
  // The content part copies the front matter and the body once more.
  if (!budget.charge(BudgetItem::Output, front.size() + body.view().size())) {
    return Err{package::over_budget(*budget.overrun())};
  }

  constexpr std::string_view kBodyStart = "<office:body><office:text>";
  constexpr std::string_view kContentEnd = "</office:text></office:body></office:document-content>";
  std::string content(kContentStart);
  // Automatic styles must precede office:body in content.xml, and they can only be written now
  // that the writer's style lists are filled.
  append_automatic_styles(content, writer);
  // Reserves the exact remaining size, so the appends that follow do not reallocate while copying
  // front matter and body.
  content.reserve(content.size() + kBodyStart.size() + front.size() + body.view().size() +
                  kContentEnd.size());
  content += kBodyStart;
  content += front;
  content += body.view();
  // Frees the body buffer once content holds its copy, so the body is not kept twice while the
  // archive is compressed.
  body.release();
  content += kContentEnd;

  package::ZipWriter zip;
  // The mimetype entry goes first and uncompressed, as the OpenDocument package format requires;
  // every other entry is deflated.
  const auto stored = package::stored_entry_options();
  const auto deflated = package::deflated_entry_options();
  std::optional<std::string> failure =
      package::add_zip_entry(zip, stored, "mimetype", kMediaType);
  // The first entry that fails sets failure, and each later add is skipped; its message becomes
  // the zip_failure returned below.
  if (!failure) failure = package::add_zip_entry(zip, deflated, "META-INF/manifest.xml",
                                                 manifest(writer));
  if (!failure) failure = package::add_zip_entry(zip, deflated, "content.xml", content);
  if (!failure) failure = package::add_zip_entry(zip, deflated, "styles.xml", kStyles);
  // Pictures go last, in writer.pictures order, the same order the manifest lists them.
  for (const OdtPicture& picture : writer.pictures) {
    if (failure) break;
    failure = package::add_zip_entry(zip, deflated, picture.path, picture.bytes);
  }
  if (failure) return Err{package::zip_failure(std::move(*failure))};
  auto bytes = zip.finish();
  // Finishing the archive can fail too; its error is turned into text and wrapped the same way as
  // a failed entry.
  if (!bytes) return Err{package::zip_failure(package::zip_error_text(bytes.error()))};
  return std::move(bytes).value();
}

// Describes a package error with the label odt for messages to the user.
std::string odt_write_error_text(const package::PackageError& error) {
  return package::package_error_text(error, "odt");
}

}  // namespace vel::odt
