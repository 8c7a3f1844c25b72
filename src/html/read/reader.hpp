#pragma once
// The HTML reader: HTML text (or an EPUB chapter's XHTML) to the document tree.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ast/note_budget.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"

namespace vel::html {

// At most this many nesting raises are active at once: the conversion recurses once per
// raise, and no real page nests two hundred levels of content.
inline constexpr std::size_t kMaxNesting = 200;

/// Why an HTML text could not be read.
struct HtmlError {
  enum class Kind : std::uint8_t { TooDeep, TooManyNoteCopies, OverBudget };
  Kind kind = Kind::TooDeep;
  ast::NoteCap note_cap = ast::NoteCap::None;  // the cap passed, for TooManyNoteCopies only
  BudgetOverrun overrun{};  // the limit passed, for OverBudget only
  bool operator==(const HtmlError&) const = default;
};

/// Returns the display text of a reader error.
std::string html_error_text(const HtmlError& error);

/// Reads an HTML page, giving headers generated identifiers and dropping comments; fails only
/// on content nested too deeply or on note copies past a cap.
Result<ast::Pandoc, HtmlError> read_html(std::string_view text);

/// Reads one EPUB chapter (XHTML): headers keep only the identifiers they carry and comments
/// in inline content stay as raw HTML. Note copies are charged to budget, which the caller
/// carries from chapter to chapter of one book, and the chapter's trees to the conversion
/// budget the note budget is bound to (if any); fails as read_html does.
Result<ast::Pandoc, HtmlError> read_epub_chapter(std::string_view text, ast::NoteBudget& budget);

/// Reads an HTML page as read_html does under a conversion's budget; fails too (OverBudget)
/// when the parser's tree or the document tree would pass a limit.
Result<ast::Pandoc, HtmlError> read_html(std::string_view text, Budget& budget);

/// Returns the text with tabs expanded, a line break kept after `pre`, `textarea` and
/// `listing` start tags, CDATA turned into text, processing instructions removed and
/// self-closed elements that are not void given an end tag; what the parser then reads.
std::string prepare_html_source(std::string_view text);

}  // namespace vel::html
