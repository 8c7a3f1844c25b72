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
#include "core/text.hpp"
#include "epub/epub_reader.hpp"
#include "media/media.hpp"
#include "package/sniff.hpp"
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

// A file the spine reads, with its first manifest item in the spine and its place.
struct SpineChapter {
  const ManifestItem* item;
  std::string path;    // in the archive
  std::string anchor;  // the identifier of its start, and its identifiers' prefix
};

// A chapter's path from the package directory as its href writes it ("text/a/index.xhtml"); a
// file outside that directory is named from the archive's root, after a "/".
std::string path_anchor(std::string_view package_directory, std::string_view href) {
  std::string path = resolve_href(package_directory, href);
  const std::string directory = resolve_href("", package_directory);
  if (directory.empty()) return path;
  if (path.size() > directory.size() && path.starts_with(directory) &&
      path[directory.size()] == '/') {
    return path.substr(directory.size() + 1);
  }
  return "/" + path;
}

// The files the spine reads, in its order, each once: books list one file under several
// manifest items (one per fragment), each in the spine, and a spine naming one file many times
// costs one reading. A chapter's anchor is its file's name as its href writes it; files of one
// name in different folders take their paths instead, so that neither their identifiers nor
// the links to them meet.
std::vector<SpineChapter> spine_chapters(
    const package::XmlElement* spine, const std::unordered_map<std::string, ManifestItem>& manifest,
    std::string_view package_directory) {
  std::vector<SpineChapter> chapters;
  if (spine == nullptr) return chapters;
  std::unordered_set<std::string> paths;
  for (const package::XmlNode& node : spine->children) {
    const package::XmlElement* itemref = node.element();
    if (itemref == nullptr || itemref->name != "itemref") continue;
    const auto idref = itemref->attr("idref");
    if (!idref) continue;
    const auto linear = itemref->attr("linear");
    if (linear && *linear == "no") continue;
    const auto found = manifest.find(std::string(*idref));
    if (found == manifest.end()) continue;
    std::string path = resolve_href(package_directory, found->second.decoded);
    if (!paths.insert(path).second) continue;
    chapters.push_back({&found->second, std::move(path), {}});
  }
  std::unordered_map<std::string_view, std::size_t> files_named;  // views into the manifest
  for (const SpineChapter& chapter : chapters) ++files_named[chapter_anchor(chapter.item->href)];
  std::unordered_set<std::string> taken;
  for (SpineChapter& chapter : chapters) {
    const std::string_view name = chapter_anchor(chapter.item->href);
    const std::string anchor = files_named[name] == 1
                                   ? std::string(name)
                                   : path_anchor(package_directory, chapter.item->href);
    // Only paths spelled to mislead (an encoded ".." segment) can meet here.
    chapter.anchor = anchor;
    for (std::size_t n = 2; !taken.insert(chapter.anchor).second; ++n) {
      chapter.anchor = anchor + "-" + std::to_string(n);
    }
  }
  return chapters;
}

// An image file of the book as a data: URI, or nothing when its bytes are no image.
std::optional<std::string> image_data_uri(std::string_view bytes) {
  const auto info = package::sniff_image(bytes);
  if (!info) return std::nullopt;
  return media::encode_data_uri(info->media_type, bytes);
}

// The files of a book that SVG pictures name, each as a data: URI made once however many
// pictures name it.
class BookPictures {
 public:
  explicit BookPictures(package::ZipArchive& archive) : archive_(archive) {}

  // The pictures named from a file in folder: a target with a URI scheme or a fragment alone
  // names none.
  SvgPicture in(std::string_view folder) {
    return [this, folder](std::string_view target) -> Result<const std::string*, Unit> {
      if (target.empty() || target.starts_with('#') || has_uri_scheme(target)) {
        return static_cast<const std::string*>(nullptr);
      }
      const auto [entry, fresh] = uris_.try_emplace(
          package::resolve_entry(folder, target, package::EntryReference::Link));
      if (fresh) {
        auto bytes = package::read_part(archive_, entry->first);
        if (!bytes) {
          too_large_ = bytes.error();
          return Err{Unit{}};
        }
        if (*bytes) entry->second = image_data_uri(**bytes);
      }
      return entry->second ? &*entry->second : nullptr;
    };
  }

  // What stopped a picture: the archive's size guard.
  const std::optional<package::TooLarge>& too_large() const { return too_large_; }

 private:
  package::ZipArchive& archive_;
  std::unordered_map<std::string, std::optional<std::string>> uris_;  // by archive path
  std::optional<package::TooLarge> too_large_;
};

// What to cut from a chapter's document type declaration before the HTML parser reads it:
// the internal subset, "[" to "]" inclusive, and every ">" inside a quoted identifier, in text
// order. XHTML chapters may declare entities in a subset, and an XML identifier may hold ">";
// the HTML parser ends a doctype at its first ">" outside brackets and quotes alike, which would
// leave the rest of the declaration as text. Nothing in a subset is expanded or loaded: it is
// cut out whole, and the declaration left around it makes the chapter parse as one with a plain
// doctype of the same name and identifiers (quirks as before).
std::vector<std::pair<std::size_t, std::size_t>> doctype_cuts(std::string_view text) {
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
    if (at == std::string_view::npos) return {};
    if (starts_at(at, "<?")) {
      at = past(at + 2, "?>");
    } else if (starts_at(at, "<!--")) {
      at = past(at + 4, "-->");
    } else {
      break;
    }
    if (at == std::string_view::npos) return {};
  }
  if (text.size() - at < kDoctype.size()) return {};
  for (std::size_t i = 0; i < kDoctype.size(); ++i) {
    const char c = text[at + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) != kDoctype[i]) return {};
  }
  // Quoted literals (identifiers, entity values), comments and processing instructions may
  // hold "[", "]" or ">" of their own.
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  constexpr std::size_t kNone = std::string_view::npos;
  std::size_t open = kNone;  // where the subset opened, while it is open
  std::size_t i = at + kDoctype.size();
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = text.find(c, i + 1);
      if (end == kNone) return {};
      const std::string_view literal = text.substr(i + 1, end - i - 1);
      for (std::size_t gt = literal.find('>'); open == kNone && gt != kNone;
           gt = literal.find('>', gt + 1)) {
        cuts.emplace_back(i + 1 + gt, i + 2 + gt);
      }
      i = end + 1;
    } else if (open != kNone && starts_at(i, "<!--")) {
      i = past(i + 4, "-->");
    } else if (open != kNone && starts_at(i, "<?")) {
      i = past(i + 2, "?>");
    } else if (open == kNone && c == '>') {
      return cuts;
    } else if (open == kNone && c == '[') {
      open = i++;
    } else if (open != kNone && c == ']') {
      cuts.emplace_back(open, i + 1);
      open = kNone;
      ++i;
    } else {
      ++i;
    }
  }
  return {};
}

// Returns text without the byte ranges of cuts (in text order, apart).
std::string without(std::string_view text,
                    const std::vector<std::pair<std::size_t, std::size_t>>& cuts) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  for (const auto& [begin, end] : cuts) {
    out.append(text.substr(from, begin - from));
    from = end;
  }
  out.append(text.substr(from));
  return out;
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
  const std::string package_directory(package::entry_folder(*full_path));

  std::unordered_map<std::string, ManifestItem> manifest;
  if (const package::XmlElement* items = opf->child("manifest")) {
    for (const package::XmlNode& node : items->children) {
      const package::XmlElement* item = node.element();
      if (item == nullptr || item->name != "item") continue;
      const auto id = item->attr("id");
      const auto href = item->attr("href");
      if (!id || !href) continue;
      manifest.insert_or_assign(
          std::string(*id),
          ManifestItem{std::string(*href),
                       package::percent_decode(*href, package::EntryReference::Link)});
    }
  }

  ast::Blocks blocks;
  ast::NoteBudget budget(conversion);
  const std::vector<SpineChapter> chapters =
      spine_chapters(opf->child("spine"), manifest, package_directory);
  std::unordered_map<std::string_view, std::string_view> anchor_of_path;
  for (const SpineChapter& chapter : chapters) anchor_of_path.emplace(chapter.path, chapter.anchor);
  BookPictures pictures(*archive);
  for (const SpineChapter& chapter : chapters) {
    blocks.emplace_back(ast::Para{ast::Inlines{
        ast::Span{ast::Attr{chapter.anchor, {}, {}}, ast::Inlines{}}}});
    auto text = package::read_xml_text_part(*archive, chapter.path, conversion);
    if (!text) return Err{too_large(text.error())};
    if (!conversion.ok()) return Err{from_package(package::over_budget(*conversion.overrun()))};
    if (!*text) continue;
    if (const auto cuts = doctype_cuts(**text); !cuts.empty()) **text = without(**text, cuts);
    const std::string_view folder = package::entry_folder(chapter.path);
    const ChapterPlace place{
        chapter.anchor, package::entry_folder(chapter.item->decoded),
        [&](std::string_view path) -> std::optional<std::string_view> {
          const auto found = anchor_of_path.find(
              package::resolve_entry(folder, path, package::EntryReference::Link));
          if (found == anchor_of_path.end()) return std::nullopt;
          return found->second;
        }};
    ast::TreeMark mark(conversion);
    auto processed = process_chapter(**text, place, budget);
    if (!processed) {
      if (processed.error() == ast::NoteCap::OverBudget) {
        return Err{from_package(package::over_budget(*conversion.overrun()))};
      }
      return Err{too_many_note_copies(processed.error())};
    }
    if (!*processed) continue;
    // The words were charged as the chapter's texts were split and its notes as they were
    // copied; the rest of what it holds is charged here, chapter by chapter.
    if (!mark.settle(**processed)) {
      return Err{from_package(package::over_budget(*conversion.overrun()))};
    }
    // An SVG picture naming files of the book carries them along, so that it still shows them
    // once it has left the book.
    if (!embed_svg_pictures(**processed, pictures.in(folder), conversion)) {
      if (pictures.too_large()) return Err{too_large(*pictures.too_large())};
      return Err{from_package(package::over_budget(*conversion.overrun()))};
    }
    for (ast::Block& block : **processed) blocks.push_back(std::move(block));
  }

  media::DocumentWithMedia result{ast::empty_document(), {}};
  if (const package::XmlElement* metadata = opf->child("metadata")) {
    result.document.meta = read_metadata(*metadata);
  }
  result.document.blocks = std::move(blocks);
  if (!keep_media) return result;
  for (const std::string* target : ast::collect_image_targets(result.document.blocks)) {
    if (result.media.find(*target) != result.media.end()) continue;
    const std::string path = resolve_href(package_directory, *target);
    auto image = package::read_part(*archive, path);
    if (!image) return Err{too_large(image.error())};
    if (!*image) continue;
    // An SVG file carries the files it names too, as an SVG picture of a chapter does.
    const auto info = package::sniff_image(**image);
    if (info && info->media_type == "image/svg+xml") {
      auto embedded =
          embed_svg_files(**image, pictures.in(package::entry_folder(path)), conversion);
      if (!embedded) {
        if (pictures.too_large()) return Err{too_large(*pictures.too_large())};
        return Err{from_package(package::over_budget(*conversion.overrun()))};
      }
      if (*embedded) **image = std::move(**embedded);
    }
    result.media.emplace(*target, std::move(**image));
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
