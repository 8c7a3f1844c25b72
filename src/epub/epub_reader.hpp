#pragma once
// The EPUB reader: a book's package (container, manifest, spine, metadata) and its chapters,
// read through the HTML reader and joined into one document.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ast/note_budget.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "media/media.hpp"
#include "package/error.hpp"

namespace vel::epub {

/// An EPUB failure: one of the package layer's (Zip, MalformedXml, TooLarge, MissingPart,
/// DamagedPart, NotUtf8, OverBudget, Encrypted), or TooManyNoteCopies when footnote references copy past
/// a cap.
struct EpubError {
  // The package layer's kinds first, in its order: a package failure converts by number.
  enum class Kind : std::uint8_t {
    Zip, MalformedXml, TooLarge, MissingPart, DamagedPart, NotUtf8, OverBudget, Encrypted,
    TooManyNoteCopies
  };
  Kind kind = Kind::Zip;
  package::PackageError package;             // the package layer's kinds
  ast::NoteCap note_cap = ast::NoteCap::None;  // TooManyNoteCopies only
  bool operator==(const EpubError&) const = default;
};

/// Returns the display text of a reader error ("not a readable epub (zip) archive: …", …).
std::string epub_error_text(const EpubError& error);

/// Returns the document of an EPUB book, or the first failure of its archive, its container,
/// its package document, the size guard or the note-copy caps.
Result<ast::Pandoc, EpubError> read_epub(std::string_view bytes);

/// Returns the document with the bytes of every image it shows, keyed by the image targets;
/// fails as read_epub does.
Result<media::DocumentWithMedia, EpubError> read_epub_with_media(std::string_view bytes);

/// Returns the document, and with keep_media its images, of an EPUB book.
Result<media::DocumentWithMedia, EpubError> load_epub_package(std::string_view bytes,
                                                             bool keep_media);

// The same entries under a conversion's budget, whose input size the archive's declared
// content raises; they fail too (OverBudget) when a tree would pass one of its limits.
Result<ast::Pandoc, EpubError> read_epub(std::string_view bytes, Budget& budget);
Result<media::DocumentWithMedia, EpubError> read_epub_with_media(std::string_view bytes,
                                                                 Budget& budget);
Result<media::DocumentWithMedia, EpubError> load_epub_package(std::string_view bytes,
                                                             bool keep_media, Budget& budget);

// ---- Chapter reading, exposed for the tests ---------------------------------------------

/// Footnote id to the note's blocks, for one chapter.
using NotesMap = std::unordered_map<std::string, ast::Blocks>;

/// Returns the last path component of an href before its "#": "text/ch1.xhtml#a" gives
/// "ch1.xhtml".
std::string_view chapter_anchor(std::string_view href);

/// Returns href (without its "#" part) joined to base, "." and empty segments dropped and ".."
/// taking one segment back (never above the root); no leading "/".
std::string resolve_href(std::string_view base, std::string_view href);

/// Returns the footnote asides of a chapter's text, read as notes, keyed by their ids; fails
/// only when a note's own copies pass a cap of budget.
Result<NotesMap, ast::NoteCap> extract_footnote_asides(std::string_view text,
                                                       ast::NoteBudget& budget);

/// Where a chapter stands in its book.
struct ChapterPlace {
  std::string_view anchor;     // the identifier of its start, and its identifiers' prefix
  std::string_view directory;  // its folder, relative to the package directory
  /// Returns the anchor of the chapter that a link's path (as the chapter writes it, without
  /// its "#" part) names, or nothing when it names no chapter of the book.
  std::function<std::optional<std::string_view>(std::string_view path)> chapter_of;
};

/// Returns a chapter's blocks, rewritten to live beside the book's other chapters; nothing
/// when the HTML reader rejects the chapter; fails when note copies pass a cap of budget.
Result<std::optional<ast::Blocks>, ast::NoteCap> process_chapter(std::string_view text,
                                                                 const ChapterPlace& place,
                                                                 ast::NoteBudget& budget);

/// Gives the data: URI of the file of the book that an SVG `image` names by the target it
/// carries (as the chapter writes it): null when there is none to embed, an error to stop.
using SvgPicture = std::function<Result<const std::string*, Unit>(std::string_view target)>;

/// Returns SVG markup with the files that its `image` elements name embedded as picture gives
/// them, or nothing when it names none to embed; what it grows by is charged to budget. Fails
/// when picture stopped it or the budget refused.
Result<std::optional<std::string>, Unit> embed_svg_files(std::string_view markup,
                                                         const SvgPicture& picture,
                                                         Budget& budget);

/// Embeds, into every SVG picture of blocks (an image whose target is an SVG data: URI), the
/// files that its `image` elements name, as picture gives them. What the targets grow by is
/// charged to budget; returns false when picture stopped it or the budget refused.
bool embed_svg_pictures(ast::Blocks& blocks, const SvgPicture& picture, Budget& budget);

}  // namespace vel::epub
