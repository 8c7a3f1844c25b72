// The book: archive, size guard, container, package document (manifest, spine, metadata),
// the chapters in spine order and, when asked, the images the chapters show.
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "epub/epub_reader.hpp"
#include "package/xml.hpp"
#include "package/zip_read.hpp"

namespace vel::epub {
namespace {

EpubError from_package(package::PackageError error) {
  EpubError out;
  out.kind = static_cast<EpubError::Kind>(error.kind);
  out.package = std::move(error);
  return out;
}

EpubError too_many_note_copies(ast::NoteCap cap) {
  EpubError out;
  out.kind = EpubError::Kind::TooManyNoteCopies;
  out.note_cap = cap;
  return out;
}

struct ManifestItem {
  std::string href;
  std::string decoded;
};

constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMetadataKeys = {{
    {"title", "title"},
    {"creator", "author"},
    {"language", "language"},
    {"identifier", "identifier"},
    {"date", "date"},
    {"description", "description"},
    {"rights", "rights"},
    {"publisher", "publisher"},
}};

ast::Meta read_metadata(const package::XmlElement& metadata) {
  ast::Meta meta;
  for (const auto& [element, key] : kMetadataKeys) {
    std::vector<ast::MetaValue> values;
    for (const package::XmlNode& node : metadata.children) {
      const package::XmlElement* child = node.element();
      if (child == nullptr || package::local_name(child->name) != element) continue;
      std::string text = child->text();
      if (text.empty()) continue;
      values.emplace_back(ast::MetaInlines{ast::Inlines{ast::Str{std::move(text)}}});
    }
    if (values.empty()) continue;
    if (values.size() == 1) {
      meta.insert_or_assign(std::string(key), std::move(values.front()));
    } else {
      // Several values are listed last first.
      std::reverse(values.begin(), values.end());
      meta.insert_or_assign(std::string(key), ast::MetaList{std::move(values)});
    }
  }
  return meta;
}

std::string_view directory_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Where the internal subset of a chapter's document type declaration lies, "[" to "]"
// inclusive, or nothing when it has none. XHTML chapters may declare entities there; the HTML
// parser ends a doctype at its first ">", which would leave the rest of the subset as text.
// Nothing in a subset is expanded or loaded: it is cut out whole, and the declaration left
// around it makes the chapter parse as one with a plain doctype.
std::optional<std::pair<std::size_t, std::size_t>> doctype_subset(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f";
  constexpr std::string_view kDoctype = "<!doctype";
  const auto starts_at = [&](std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
  };
  // Skips from `from` past the next `end`; npos when the text ends first.
  const auto past = [&](std::size_t from, std::string_view end) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? found : found + end.size();
  };
  std::size_t at = starts_at(0, "\xEF\xBB\xBF") ? 3 : 0;
  // Only white space, the XML declaration, processing instructions and comments come first.
  while (true) {
    at = text.find_first_not_of(kSpace, at);
    if (at == std::string_view::npos) return std::nullopt;
    if (starts_at(at, "<?")) {
      at = past(at + 2, "?>");
    } else if (starts_at(at, "<!--")) {
      at = past(at + 4, "-->");
    } else {
      break;
    }
    if (at == std::string_view::npos) return std::nullopt;
  }
  if (text.size() - at < kDoctype.size()) return std::nullopt;
  for (std::size_t i = 0; i < kDoctype.size(); ++i) {
    const char c = text[at + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kDoctype[i]) return std::nullopt;
  }
  // Quoted literals (identifiers, entity values), comments and processing instructions may
  // hold "[", "]" or ">" of their own.
  std::optional<std::size_t> open;
  std::size_t i = at + kDoctype.size();
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = past(i + 1, std::string_view(&c, 1));
    } else if (open && starts_at(i, "<!--")) {
      i = past(i + 4, "-->");
    } else if (open && starts_at(i, "<?")) {
      i = past(i + 2, "?>");
    } else if (!open && c == '>') {
      return std::nullopt;
    } else if (!open && c == '[') {
      open = i++;
    } else if (open && c == ']') {
      return std::pair{*open, i + 1};
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string epub_error_text(const EpubError& error) {
  if (error.kind == EpubError::Kind::TooManyNoteCopies) return ast::note_cap_text(error.note_cap);
  return package::package_error_text(error.package, "epub");
}

Result<media::DocumentWithMedia, EpubError> load_epub_package(std::string_view bytes,
                                                             bool keep_media) {
  Budget budget = Budget::unlimited();
  return load_epub_package(bytes, keep_media, budget);
}

Result<media::DocumentWithMedia, EpubError> load_epub_package(std::string_view bytes,
                                                             bool keep_media, Budget& conversion) {
  auto archive = package::ZipArchive::open(bytes);
  if (!archive) return Err{from_package(package::zip_failure(std::move(archive).error()))};
  if (auto too_large = package::check_declared_size(*archive, bytes.size())) {
    return Err{from_package(package::too_large(*too_large))};
  }
  conversion.raise_input_size(package::budget_input_size(*archive));
  const auto too_large = [](const package::TooLarge& sizes) {
    return from_package(package::too_large(sizes));
  };
  const auto malformed = [](package::XmlError error) {
    return from_package(package::from_xml_error(std::move(error)));
  };

  auto container_read = package::read_required_text_part(*archive, "META-INF/container.xml",
                                                         "META-INF/container.xml");
  if (!container_read) return Err{from_package(std::move(container_read).error())};
  auto container = package::parse_xml(*container_read, conversion);
  if (!container) return Err{malformed(std::move(container).error())};
  const package::XmlElement* rootfiles = container->child("rootfiles");
  std::optional<std::string> full_path;
  if (rootfiles != nullptr) {
    for (const package::XmlNode& node : rootfiles->children) {
      const package::XmlElement* child = node.element();
      if (child == nullptr || child->name != "rootfile") continue;
      if (const auto path = child->attr("full-path")) {
        full_path = std::string(*path);
        break;
      }
    }
  }
  if (!full_path) return Err{from_package(package::missing_part("rootfile"))};

  auto opf_read = package::read_required_text_part(*archive, *full_path, "the package document");
  if (!opf_read) return Err{from_package(std::move(opf_read).error())};
  auto opf = package::parse_xml(*opf_read, conversion);
  if (!opf) return Err{malformed(std::move(opf).error())};
  *opf_read = std::string();
  const std::string package_directory(directory_of(*full_path));

  std::unordered_map<std::string, ManifestItem> manifest;
  if (const package::XmlElement* items = opf->child("manifest")) {
    for (const package::XmlNode& node : items->children) {
      const package::XmlElement* item = node.element();
      if (item == nullptr || item->name != "item") continue;
      const auto id = item->attr("id");
      const auto href = item->attr("href");
      if (!id || !href) continue;
      manifest.insert_or_assign(std::string(*id),
                                ManifestItem{std::string(*href), percent_decode_href(*href)});
    }
  }

  ast::Blocks blocks;
  ast::NoteBudget budget(conversion);
  // Books list one file under several manifest items (one per fragment), each in the spine:
  // a file is read once, and its anchor block is not repeated, so a spine naming one chapter
  // many times costs one reading and a look-up per entry.
  std::unordered_set<std::string> paths_read;
  std::unordered_set<std::string_view> anchors;  // views into the manifest's hrefs
  if (const package::XmlElement* spine = opf->child("spine")) {
    for (const package::XmlNode& node : spine->children) {
      const package::XmlElement* itemref = node.element();
      if (itemref == nullptr || itemref->name != "itemref") continue;
      const auto idref = itemref->attr("idref");
      if (!idref) continue;
      const auto linear = itemref->attr("linear");
      if (linear && *linear == "no") continue;
      const auto found = manifest.find(std::string(*idref));
      if (found == manifest.end()) continue;
      const ManifestItem& item = found->second;
      const std::string_view anchor = chapter_anchor(item.href);
      std::string path = resolve_href(package_directory, item.decoded);
      const bool first_reading = paths_read.insert(path).second;
      if (anchors.insert(anchor).second || first_reading) {
        blocks.emplace_back(ast::Para{ast::Inlines{
            ast::Span{ast::Attr{std::string(anchor), {}, {}}, ast::Inlines{}}}});
      }
      if (!first_reading) continue;
      auto chapter = package::read_text_part(*archive, path);
      if (!chapter) return Err{too_large(chapter.error())};
      if (!*chapter) continue;
      if (const auto subset = doctype_subset(**chapter)) {
        (*chapter)->erase(subset->first, subset->second - subset->first);
      }
      ast::TreeMark mark(conversion);
      auto processed =
          process_chapter(**chapter, anchor, directory_of(item.decoded), budget);
      if (!processed) {
        if (processed.error() == ast::NoteCap::OverBudget) {
          return Err{from_package(package::over_budget(*conversion.overrun()))};
        }
        return Err{too_many_note_copies(processed.error())};
      }
      if (!*processed) continue;
      // The words were charged as the chapter's texts were split and its notes as they were
      // copied; the rest of what it holds is charged here, chapter by chapter.
      if (!mark.settle(conversion, **processed)) {
        return Err{from_package(package::over_budget(*conversion.overrun()))};
      }
      for (ast::Block& block : **processed) blocks.push_back(std::move(block));
    }
  }

  media::DocumentWithMedia result{ast::empty_document(), {}};
  if (const package::XmlElement* metadata = opf->child("metadata")) {
    result.document.meta = read_metadata(*metadata);
  }
  result.document.blocks = std::move(blocks);
  if (!keep_media) return result;
  for (const std::string* target : ast::collect_image_targets(result.document.blocks)) {
    if (result.media.find(*target) != result.media.end()) continue;
    auto image = package::read_part(*archive, resolve_href(package_directory, *target));
    if (!image) return Err{too_large(image.error())};
    if (*image) result.media.emplace(*target, std::move(**image));
  }
  return result;
}

Result<ast::Pandoc, EpubError> read_epub(std::string_view bytes) {
  Budget budget = Budget::unlimited();
  return read_epub(bytes, budget);
}

Result<ast::Pandoc, EpubError> read_epub(std::string_view bytes, Budget& budget) {
  auto read = load_epub_package(bytes, false, budget);
  if (!read) return Err{std::move(read).error()};
  return std::move(read->document);
}

Result<media::DocumentWithMedia, EpubError> read_epub_with_media(std::string_view bytes) {
  return load_epub_package(bytes, true);
}

Result<media::DocumentWithMedia, EpubError> read_epub_with_media(std::string_view bytes,
                                                                 Budget& budget) {
  return load_epub_package(bytes, true, budget);
}

}  // namespace vel::epub
