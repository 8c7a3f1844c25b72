/*
 * Builds the one-line message for a MarkdownError from its kind: the note-copy and budget kinds
 * use their own formatters, and the metadata kind quotes the line it rejected.
 */
#include "markdown/read/reader.hpp"

namespace vel::markdown {

std::string markdown_error_text(const MarkdownError& error) {
  switch (error.kind) {
    case MarkdownError::Kind::TooDeep:
      return "document nests containers " + std::to_string(kMaxNesting) +
             " or more levels deep";
    case MarkdownError::Kind::Metadata:
      return "metadata block: " + error.line +
             " is outside the YAML subset this reads (`key: value`, `key:` with `- item` "
             "lines, `#` comments)";
    case MarkdownError::Kind::TooManyNoteCopies:
      return ast::note_cap_text(error.note_cap);
    case MarkdownError::Kind::OverBudget:
      return budget_overrun_text(error.overrun);
  }
  // Reached only when kind holds none of the listed enumerators; the message is then empty.
  return {};
}

}  // namespace vel::markdown
