#pragma once
// The Markdown writer: the tree as commonmark, gfm, the extended flavour, or the Markdown of
// a notebook cell.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ast/anchors.hpp"
#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"

namespace vel::markdown {

/// The writer flavour, chosen by the entry function.
enum class MarkdownWriteFlavour : std::uint8_t {
  CommonMark = 0,
  Gfm = 1,
  NotebookCell = 2,
  Markdown = 3,
};

/// The line width tables are laid out to when the caller gives none.
inline constexpr std::size_t kDefaultColumns = 72;

/// Returns the document's blocks as CommonMark; cannot fail.
std::string write_commonmark(const ast::Pandoc& document);
/// Returns the document's blocks as GitHub-flavoured Markdown; cannot fail.
std::string write_gfm(const ast::Pandoc& document);
/// Returns the document's blocks in the extended Markdown flavour; cannot fail.
std::string write_pandoc_markdown(const ast::Pandoc& document);
/// Returns the document's blocks as the Markdown of a notebook cell; cannot fail.
std::string write_notebook_markdown(const ast::Pandoc& document);
/// Returns the Markdown of a notebook cell with paragraphs wrapped at `width` characters
/// (the all-ones value lays tables out at 72 columns); cannot fail.
std::string write_notebook_markdown_wrapped(const ast::Pandoc& document, std::size_t width);

/// Returns blocks as Markdown in a flavour, wrapped at `wrap` when given, tables laid out to
/// `columns` (the all-ones value means kDefaultColumns); cannot fail.
std::string write_markdown(const ast::Blocks& blocks, MarkdownWriteFlavour flavour,
                           std::optional<std::size_t> wrap, std::size_t columns);

// The same entries with their output charged to a conversion's budget as it grows: they fail
// only when the budget refuses.
Result<std::string, BudgetOverrun> write_commonmark(const ast::Pandoc& document, Budget& budget);
Result<std::string, BudgetOverrun> write_gfm(const ast::Pandoc& document, Budget& budget);
Result<std::string, BudgetOverrun> write_pandoc_markdown(const ast::Pandoc& document,
                                                         Budget& budget);
Result<std::string, BudgetOverrun> write_notebook_markdown(const ast::Pandoc& document,
                                                           Budget& budget);
/// The Markdown of one notebook cell, the identifiers of the whole notebook given (a link in
/// one cell may name an element of another); fails only when the budget refuses.
Result<std::string, BudgetOverrun> write_notebook_markdown(const ast::Pandoc& cell,
                                                           const ast::DocumentIds& ids,
                                                           Budget& budget);
Result<std::string, BudgetOverrun> write_markdown(const ast::Blocks& blocks,
                                                  MarkdownWriteFlavour flavour,
                                                  std::optional<std::size_t> wrap,
                                                  std::size_t columns, Budget& budget);

}  // namespace vel::markdown
