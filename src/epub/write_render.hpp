#pragma once
// The parts of one EPUB writing call shared by the package, chapter and media writers.
#include <string>
#include <string_view>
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

/// One chapter page: "ch001.xhtml", its title and identifier (either may be empty), the page.
struct ChapterRecord {
  std::string file;
  std::string title;
  std::string identifier;
  std::string page;
};

/// Makes blocks fit for a self-contained book: images fetched, typed and re-pointed into the
/// book (records appended in order of first use), links that lead nowhere inside the book
/// replaced by their text, raw HTML comments made acceptable to XHTML.
void prepare_blocks(ast::Blocks& blocks, std::vector<ImageRecord>& images,
                    const media::ResourceResolver& resources);

/// Returns the texts of a metadata key joined with single spaces, empty ones left out; empty
/// when the key is absent.
std::string meta_plain_text(const ast::Meta& meta, std::string_view key);

/// Appends the texts of a metadata value in order.
void meta_text(const ast::MetaValue& value, std::vector<std::string>& out);

/// Returns the chapters of prepared blocks: sections built, the book split at level-1
/// sections, links re-pointed across chapters, pages written, each page charged to the
/// budget. Never empty, unless the budget refuses a page: then the chapters before it.
std::vector<ChapterRecord> build_chapters(ast::Blocks blocks, Budget& budget);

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
