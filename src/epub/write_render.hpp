#pragma once
// The parts of one EPUB writing call shared by the package, chapter and media writers.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/tree.hpp"
#include "core/budget.hpp"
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

/// Returns whether raw content is HTML, the one raw format a chapter writes.
inline bool is_html(const ast::Format& format) { return format.text == "html"; }

/// Makes blocks fit for a self-contained book: images fetched, typed and re-pointed into the
/// book, links that lead nowhere inside the book replaced by their text, raw HTML comments
/// made acceptable to XHTML; inlines nested in others are visited too.
void prepare_blocks(ast::Blocks& blocks, BookMedia& media);

/// Appends what an inline giving way to its inlines leaves: the inlines, or, when it carries
/// an identifier that links may reach, a span holding them with that identifier.
void give_way(const ast::Attr& attr, ast::Inlines& inlines, ast::Inlines& out);

/// Returns url with every character that may not stand where it stands percent-encoded as
/// UTF-8: white space and controls, non-ASCII, the characters URLs never hold ("\"", "<",
/// ">", "\\", "^", "`", "{", "|", "}"), "%" not followed by two hexadecimal digits, "[" and
/// "]" outside the host, every "#" after the first.
std::string encode_url(std::string_view url);

/// Moves an image's width and height that are not pixel counts into its style.
void move_sizes_to_style(std::vector<std::pair<std::string, std::string>>& attributes);

/// Gives the target of a link to "#id" from the chapter being written: the fragment alone,
/// another chapter's file and the fragment, or nullopt when no chapter holds the identifier.
using FragmentLinks = std::function<std::optional<std::string>(std::string_view id)>;

/// The raw HTML of one chapter. The raw blocks of one block list, or the raw inlines of one
/// inline list, are parsed together as one fragment, apart from the writer's own markup: the
/// content the writer renders between them stands in the fragment as slots, which raw tags
/// may wrap but never enter, unwrap or reshape, and whatever the raw HTML leaves open ends
/// with the list.
class RawChapter {
 public:
  RawChapter();
  ~RawChapter();
  RawChapter(RawChapter&&) noexcept;
  RawChapter& operator=(RawChapter&&) noexcept;

  /// Takes every raw HTML block and inline out of a chapter's blocks, leaving markers that the
  /// HTML writer passes through; returns whether there was any. Stops when the budget
  /// refuses the room its walk takes (the overrun stays in the budget).
  bool take(ast::Blocks& part, Budget& budget);

  /// Settles the raw HTML against a rendering of the blocks with their markers: parses it,
  /// decides what XHTML keeps of it, stores its images in media and gives its elements the
  /// identifiers that ids does not hold yet, adding them. Returns false when the budget
  /// refuses a parse (the overrun stays in the budget).
  bool settle(std::string_view rendered, std::unordered_set<std::string>& ids, BookMedia& media,
              Budget& budget);

  /// The identifiers the raw HTML holds, in document order.
  const std::vector<std::string>& identifiers() const { return identifiers_; }

  /// Returns a rendering of the same blocks (their links since resolved) with the raw HTML
  /// written in as XHTML: links re-pointed or given up. Sets properties to the manifest
  /// properties the page needs ("mathml", "svg", both or none).
  std::string write(std::string_view rendered, const FragmentLinks& links,
                    std::string& properties) const;

  /// One list holding raw HTML and what was decided for its markup.
  struct Unit;

 private:
  std::vector<std::unique_ptr<Unit>> units_;
  // Each raw block or inline taken: its markup and the unit it belongs to.
  std::vector<std::string> raw_texts_;
  std::vector<std::size_t> raw_units_;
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
