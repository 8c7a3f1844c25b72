#pragma once
// The parts of one EPUB writing call shared by the package, chapter and media writers.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "html/parse/dom.hpp"
#include "html/parse/serialize.hpp"
#include "media/media.hpp"

namespace vel::epub {

/// An image stored in the book: its name under "EPUB/", the target it came from, its bytes
/// and its media type.
struct ImageRecord {
  std::string name;
  std::string source;
  std::string bytes;
  std::string_view media_type;
};

/// One chapter page: "ch001.xhtml", its title and identifier (either may be empty), the page,
/// and the manifest properties it needs (usually none).
struct ChapterRecord {
  std::string file;
  std::string title;
  std::string identifier;
  std::string page;
  std::string properties;
};

/// The images of one book: each source fetched through the resolver, typed by its first
/// bytes and named in order of first use.
class BookMedia {
 public:
  /// Fetches through resources; the work of reading SVG pictures is charged to budget.
  BookMedia(const media::ResourceResolver& resources, Budget& budget)
      : resources_(resources), budget_(budget) {}

  /// Returns the target a chapter gives an image ("../media/image0.png"), fetching the source
  /// on its first use only; nullopt when it has no bytes of a known type or the budget
  /// refuses it. An SVG picture is stored without the `image` elements that name files
  /// outside it, which the book does not carry.
  std::optional<std::string> embed(const std::string& source);

  const std::vector<ImageRecord>& images() const { return images_; }

 private:
  const media::ResourceResolver& resources_;
  Budget& budget_;
  std::vector<ImageRecord> images_;
  // Each record's position by its source, so a book of many images is not a search per use;
  // none for a source that gave no image, so that a part drawn many times is fetched once.
  std::unordered_map<std::string, std::optional<std::size_t>> by_source_;
  std::unordered_set<std::string> by_name_;
};

/// Makes blocks fit for a self-contained book: images fetched, typed and re-pointed into the
/// book, links that lead nowhere inside the book replaced by their text, raw HTML comments
/// made acceptable to XHTML; inlines nested in others are visited too.
void prepare_blocks(ast::Blocks& blocks, BookMedia& media);

/// Returns url with every character that may not stand where it stands percent-encoded as
/// UTF-8: white space and controls, non-ASCII, the characters URLs never hold ("\"", "<",
/// ">", "\\", "^", "`", "{", "|", "}"), "%" not followed by two hexadecimal digits, "[" and
/// "]" outside the host, every "#" after the first.
std::string encode_url(std::string_view url);

/// Returns whether an attribute (by the name it is written with) may stand on every XHTML
/// element: the global attributes, data-* and aria-*.
bool is_global_attribute(std::string_view name);

/// Moves an image's width and height that are not pixel counts into its style.
void move_sizes_to_style(std::vector<std::pair<std::string, std::string>>& attributes);

/// Gives the target of a link to "#id" from the chapter being written: the fragment alone,
/// another chapter's file and the fragment, or nullopt when no chapter holds the identifier.
using FragmentLinks = std::function<std::optional<std::string>(std::string_view id)>;

/// A chapter's rendering parsed again as one body fragment, to be written as XHTML.
class ParsedChapter {
 public:
  /// Parses the rendered body, the parser's tree charged to the budget (a parse past its
  /// limit leaves the overrun there); the chapter has notes footnotes, whose identifiers
  /// belong to the writer's footnote markup. The first other element carrying an identifier
  /// keeps it.
  ParsedChapter(std::string_view body, std::size_t notes, Budget& budget);

  /// The identifiers the page will hold, in document order.
  const std::vector<std::string>& identifiers() const { return identifiers_; }

  /// Returns the body as XHTML: elements and attributes XHTML5 does not define left out,
  /// scripts and styles dropped, URLs encoded, links re-pointed or given up, images stored
  /// in media or replaced by their alternative text. Sets properties to the manifest
  /// properties the page needs ("mathml", "svg", both or none).
  std::string write(const FragmentLinks& links, BookMedia& media, std::string& properties) const;

 private:
  html::parse::Document document_;
  // What the writing does with each element, settled before any is written.
  std::vector<html::parse::XhtmlAction> actions_;
  std::vector<bool> keeps_id_;
  std::vector<std::string> identifiers_;
};

/// Returns the texts of a metadata key joined with single spaces, empty ones left out; empty
/// when the key is absent.
std::string meta_plain_text(const ast::Meta& meta, std::string_view key);

/// Appends the texts of a metadata value in order.
void meta_text(const ast::MetaValue& value, std::vector<std::string>& out);

/// Returns the chapters of prepared blocks: sections built, the book split at level-1
/// sections, links re-pointed across chapters, identifiers made unique per chapter, pages
/// written (a chapter holding raw HTML through the HTML parser, as XHTML; its images into
/// media), each page charged to the budget. Never empty, unless the budget refuses a page:
/// then the caller reports the overrun.
std::vector<ChapterRecord> build_chapters(ast::Blocks blocks, BookMedia& media, Budget& budget);

/// Returns the XHTML page around body text, with the body's epub:type.
std::string epub_page(std::string_view type, std::string_view body);

/// Returns the navigation document listing the chapters.
std::string epub_nav(const std::vector<ChapterRecord>& chapters, std::string_view title);

/// Returns the NCX table of contents.
std::string epub_toc_ncx(std::string_view uuid, std::string_view title,
                         const std::vector<ChapterRecord>& chapters);

/// Returns the title page: the title (when not empty) and one line per author.
std::string epub_title_page(const ast::Meta& meta, std::string_view title);

}  // namespace vel::epub
