// The package: archive, size guard, the content and styles parts, the body, the pictures.
#include <algorithm>
#include <utility>
#include <vector>

#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "odt/read_convert.hpp"
#include "odt/reader.hpp"
#include "package/zip_read.hpp"

namespace vel::odt {
namespace {

// The UTF-8 byte order mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Whether the manifest lists the part with encryption data: a password-protected document
// encrypts its parts inside an ordinary archive, so the part reads as bytes that are no text.
bool manifest_encrypts(package::ZipArchive& archive, std::string_view part, Budget& budget) {
  // A manifest that is absent or unreadable, or that fails to parse, counts as not encrypting.
  // Only file-entry elements directly under the root are checked.
  auto manifest = package::read_text_part(archive, "META-INF/manifest.xml");
  if (!manifest || !*manifest) return false;
  auto root = package::parse_xml(**manifest, budget);
  if (!root) return false;
  for (const auto& node : root->children) {
    const package::XmlElement* entry = node.element();
    if (entry && entry->name == "file-entry" && entry->attr("manifest:full-path") == part &&
        entry->child("encryption-data")) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Reads with an unlimited budget.
Result<media::DocumentWithMedia, OdtError> load_odt_package(std::string_view bytes,
                                                           bool keep_media) {
  Budget budget = Budget::unlimited();
  return load_odt_package(bytes, keep_media, budget);
}

Result<media::DocumentWithMedia, OdtError> load_odt_package(std::string_view bytes,
                                                           bool keep_media, Budget& budget) {
  auto archive = package::ZipArchive::open(bytes);
  if (!archive) return Err{package::zip_failure(std::move(archive).error())};
  // An archive whose declared sizes fail the check against the input length is refused before any
  // part is read.
  if (auto too_large = package::check_declared_size(*archive, bytes.size())) {
    return Err{package::too_large(*too_large)};
  }
  budget.raise_input_size(package::budget_input_size(*archive));

  auto content_read = package::read_required_text_part(*archive, "content.xml", "content.xml");
  // content.xml must exist. A NotUtf8 or DamagedPart error is reported as an encrypted part only
  // when the manifest marks content.xml with encryption data; every other error is returned as it
  // is.
  if (!content_read) {
    const auto kind = content_read.error().kind;
    if ((kind == package::PackageError::Kind::NotUtf8 ||
         kind == package::PackageError::Kind::DamagedPart) &&
        manifest_encrypts(*archive, "content.xml", budget)) {
      return Err{package::encrypted_part("content.xml")};
    }
    return Err{std::move(content_read).error()};
  }
  const std::string& content_part = *content_read;
  auto styles_read = package::read_text_part(*archive, "styles.xml");
  // styles.xml may be absent, which leaves the table empty; an error reading it is reported
  // through too_large.
  if (!styles_read) return Err{package::too_large(styles_read.error())};

  OdtStyles styles;
  if (*styles_read) {
    auto root = package::parse_xml(**styles_read, budget);
    if (!root) return Err{package::from_xml_error(std::move(root).error())};
    // styles.xml is read before the content head. read_odt_styles replaces entries by name, so a
    // content style of the same name overrides a styles.xml one.
    read_odt_styles(styles, *root);
  }

  // The XML scans count offsets after a byte-order mark, so cut the prefix from the same text.
  std::string_view content = content_part;
  if (content.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    content.remove_prefix(kByteOrderMark.size());
  }
  auto body_at = package::find_xml_element(content, "body");
  if (!body_at) return Err{package::from_xml_error(std::move(body_at).error())};
  // Only the head of the content part (font faces, automatic styles) is parsed as a tree.
  std::string head(*body_at ? content.substr(0, **body_at) : content);
  head += "</office:document-content>";
  {
    auto root = package::parse_xml(head, budget);
    if (!root) return Err{package::from_xml_error(std::move(root).error())};
    read_odt_styles(styles, *root);
  }
  // The head text is released before the body is read.
  head = {};

  ReaderContext context;
  context.budget = &budget;
  // The document-wide space allowance is the content size in bytes, but never less than
  // kMinSpacesPerDocument.
  context.document_spaces_left =
      std::max<std::uint64_t>(kMinSpacesPerDocument, content_part.size());
  auto cursor = package::find_xml_path(content, {"body", "text"});
  if (!cursor) return Err{package::from_xml_error(std::move(cursor).error())};
  auto blocks = read_odt_body(styles, *cursor, context);
  if (!blocks) return Err{package::from_xml_error(std::move(blocks).error())};

  media::DocumentWithMedia result{ast::document_from_blocks(std::move(blocks).value()), {}};
  if (!keep_media) return result;
  // Each image target is read once: a target already in the media map is skipped.
  for (const std::string* target : ast::collect_image_targets(result.document.blocks)) {
    if (result.media.find(*target) != result.media.end()) continue;
    // The two parts already read are not inflated a second time.
    if (*target == "content.xml") {
      result.media.emplace(*target, content_part);
      continue;
    }
    if (*target == "styles.xml" && *styles_read) {
      result.media.emplace(*target, **styles_read);
      continue;
    }
    // A failed read is reported through too_large. A part that does not exist adds no media entry,
    // and the image keeps its target.
    auto picture = package::read_part(*archive, *target);
    if (!picture) return Err{package::too_large(picture.error())};
    if (*picture) result.media.emplace(*target, std::move(**picture));
  }
  return result;
}

Result<ast::Pandoc, OdtError> read_odt(std::string_view bytes) {
  Budget budget = Budget::unlimited();
  return read_odt(bytes, budget);
}

Result<ast::Pandoc, OdtError> read_odt(std::string_view bytes, Budget& budget) {
  // Media is not kept, and only the document is returned.
  auto read = load_odt_package(bytes, false, budget);
  if (!read) return Err{std::move(read).error()};
  return std::move(read->document);
}

Result<media::DocumentWithMedia, OdtError> read_odt_with_media(std::string_view bytes) {
  return load_odt_package(bytes, true);
}

Result<media::DocumentWithMedia, OdtError> read_odt_with_media(std::string_view bytes,
                                                               Budget& budget) {
  return load_odt_package(bytes, true, budget);
}

}  // namespace vel::odt
