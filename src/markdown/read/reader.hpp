#pragma once
// The Markdown reader: commonmark, gfm and the extended flavour to the document tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ast/note_budget.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "markdown/parse/parse.hpp"

namespace vel::markdown {

/// The reader flavour, chosen by the entry function and passed to every converter.
enum class MarkdownReadFlavour : std::uint8_t { CommonMark = 0, Gfm = 1, Markdown = 2 };

// A tree deeper than this is refused before conversion: the converters recurse once per
// level, and no real document nests two hundred containers.
inline constexpr std::size_t kMaxNesting = 200;

/// Why a Markdown text could not be read.
struct MarkdownError {
  enum class Kind : std::uint8_t { TooDeep, Metadata, TooManyNoteCopies, OverBudget };
  Kind kind = Kind::TooDeep;
  std::string line;  // the offending metadata line, for Metadata only
  ast::NoteCap note_cap = ast::NoteCap::None;  // the cap passed, for TooManyNoteCopies only
  BudgetOverrun overrun{};  // the limit passed, for OverBudget only
  bool operator==(const MarkdownError&) const = default;
};

/// Returns the parser options of a flavour; texts parsed again use them too.
parse::Options markdown_options(MarkdownReadFlavour flavour);

/// Returns the display text of a reader error.
std::string markdown_error_text(const MarkdownError& error);

/// Reads CommonMark; fails only on a tree nested too deeply or on note copies past a cap.
Result<ast::Pandoc, MarkdownError> read_commonmark(std::string_view text);
/// Reads GitHub-flavoured Markdown; fails as read_commonmark does.
Result<ast::Pandoc, MarkdownError> read_gfm(std::string_view text);
/// Reads the extended flavour; fails as read_commonmark does or on a bad metadata block.
Result<ast::Pandoc, MarkdownError> read_pandoc_markdown(std::string_view text);
/// How often each header identifier was handed out so far in one document.
using HeaderIdCounts = std::unordered_map<std::string, std::uint32_t>;

/// Reads a text in the given flavour (the entries above call this).
Result<ast::Pandoc, MarkdownError> read_markdown(std::string_view text,
                                                 MarkdownReadFlavour flavour);

// The same entries under a conversion's budget: they fail too (OverBudget) when the tree
// would pass one of its limits.
Result<ast::Pandoc, MarkdownError> read_commonmark(std::string_view text, Budget& budget);
Result<ast::Pandoc, MarkdownError> read_gfm(std::string_view text, Budget& budget);
Result<ast::Pandoc, MarkdownError> read_pandoc_markdown(std::string_view text, Budget& budget);
Result<ast::Pandoc, MarkdownError> read_markdown(std::string_view text,
                                                 MarkdownReadFlavour flavour, Budget& budget);

/// Reads GitHub-flavoured Markdown as one of several texts that make up one document (the
/// cells of a notebook): header identifiers are made unique across the texts, the counts of
/// the texts read before taken from and left in header_ids; fails as read_gfm does.
Result<ast::Pandoc, MarkdownError> read_gfm(std::string_view text, Budget& budget,
                                            HeaderIdCounts& header_ids);

}  // namespace vel::markdown
