#pragma once
// What a code block carries from one line to the next.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "highlight/token.hpp"

namespace vel::highlight {

/// The state of one code block between lines. Create one cleared record per block and pass
/// it to highlight_line for every line of the block, in order; never share it between
/// blocks. Each language uses only its own fields; the others keep their cleared values.
struct HighlightState {
  // Ruby, Bash: an open here-document ends at a line whose trimmed text equals this.
  std::optional<std::string> heredoc_terminator;
  // Ruby, Bash: the open here-document's body has expansions.
  bool heredoc_expands = false;
  // C, Python, Bash: a string continues from the previous line; its quote character.
  std::optional<char> open_quote;
  // C, Python: the class of that string, and whether it is a regular-expression raw string.
  TokenClass open_quote_class = TokenClass::NormalTok;
  bool open_quote_regex = false;
  // Rust: nesting depth of an open block comment.
  std::size_t block_comment_depth = 0;
  // Bash: open "$(" substitutions and open "(" groups.
  std::size_t substitution_depth = 0;
  std::size_t paren_depth = 0;
  // C, Python: brackets the lexer counted and has not seen closed.
  std::size_t bracket_depth = 0;
  // Bash: inside a "[" or "[[" test; inside "case" ... "esac".
  bool in_test = false;
  bool in_case = false;
  // C, Python: 0 normal, 1 inside a block comment, 2 after a directive line ending in a
  // backslash. Ruby: 1 inside "=begin" ... "=end".
  std::uint8_t line_mode = 0;
  // Bash: 0 a command name comes next, 1 case patterns, 2 an argument comes next.
  std::uint8_t command_position = 0;

  bool operator==(const HighlightState&) const = default;
};

}  // namespace vel::highlight
