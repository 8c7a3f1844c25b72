#pragma once
// Jupyter notebooks (nbformat 4) to the document tree and back: one Div per cell, Markdown
// cells through the Markdown reader and writer, images through the media map.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "media/media.hpp"
#include "ipynb/json_value.hpp"

namespace vel::ipynb {

// Notebook metadata is turned into metadata values recursively; no real notebook nests its
// metadata anywhere near this deep.
inline constexpr std::size_t kMaxNotebookMetaDepth = 100;

/// Why a notebook could not be read (or, in principle, printed).
struct NotebookError {
  enum class Kind : std::uint8_t { Unreadable, NotANotebook, OverBudget };
  Kind kind = Kind::Unreadable;
  // "not a JSON object" or "no cells array" for NotANotebook; the budget's overrun text for
  // OverBudget
  std::string message;
  bool operator==(const NotebookError&) const = default;
};

/// Returns the display text: "not a readable notebook: {}", "not a notebook: {}", or the
/// overrun text.
std::string notebook_error_text(const NotebookError& error);

/// Reads a notebook's text (valid UTF-8); fails on bad JSON, a missing cells array, a
/// Markdown cell the Markdown reader refuses, or metadata nested too deeply.
Result<ast::Pandoc, NotebookError> read_notebook(std::string_view text);

/// Reads a notebook as read_notebook does, keeping attachment and output image bytes under
/// the targets their images carry.
Result<media::DocumentWithMedia, NotebookError> read_notebook_with_media(std::string_view text);

// The same entries under a conversion's budget: they fail too (OverBudget) when a Markdown
// cell's tree would pass one of its limits.
Result<ast::Pandoc, NotebookError> read_notebook(std::string_view text, Budget& budget);
Result<media::DocumentWithMedia, NotebookError> read_notebook_with_media(std::string_view text,
                                                                         Budget& budget);

/// Returns the notebook text (nbformat 4.5) of a document, fetching images through
/// resources; fails only if the JSON printer does, which it does not.
Result<std::string, NotebookError> write_notebook(const ast::Pandoc& document,
                                                  const media::ResourceResolver& resources);

/// Returns the notebook text as above, its cells and images charged to a conversion's
/// budget as they are made; fails (OverBudget) when the budget refuses.
Result<std::string, NotebookError> write_notebook(const ast::Pandoc& document,
                                                  const media::ResourceResolver& resources,
                                                  Budget& budget);

// ---- Shared by the reader and the writer (exposed for tests) ----------------------------

/// Returns a non-empty string's own text, and the compact JSON of any other value ("" for
/// the empty string).
std::string json_value_text(const JsonValue& value);

/// Returns the text parsed as one JSON value when it is a whole valid JSON text, else the
/// text as a JSON string.
JsonValue attribute_value_json(std::string_view text);

}  // namespace vel::ipynb
