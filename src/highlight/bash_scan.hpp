#pragma once
// Shared pieces of the Bash lexer (bash_lexer.cpp, bash_expansions.cpp).
#include <cstddef>
#include <string_view>

#include "highlight/next_finder.hpp"
#include "highlight/state.hpp"
#include "highlight/token.hpp"

namespace vel::highlight {

// Everything one Bash line is lexed with. Nested calls for "$(", "<(", ">(" and backquotes
// work on the same line and share this record.
struct BashScan {
  BashScan(std::string_view text, HighlightState& line_state, TokenLine& out)
      : line(text),
        state(line_state),
        tokens(out),
        close_brace(text, "}"),
        close_bracket(text, "]"),
        next_space(text, "", NextFinder::Mode::Space) {}

  std::string_view line;
  HighlightState& state;
  TokenLine& tokens;
  NextFinder close_brace;
  NextFinder close_bracket;
  NextFinder next_space;
};

/// Lexes from start; a nested call stops at the ")" that closes its text and returns its
/// position, otherwise the line length is returned.
std::size_t lex_bash(BashScan& scan, std::size_t start, bool nested, std::size_t depth);

/// Runs lex_bash nested from start one level deeper; past the nesting limit the rest of the
/// line is appended as one NormalTok instead.
std::size_t lex_nested_bash(BashScan& scan, std::size_t start, std::size_t depth);

/// Lexes the expansion at a "$"; returns the position after it.
std::size_t lex_dollar_expansion(BashScan& scan, std::size_t p, std::size_t depth);

/// Lexes the double-quoted string at p; returns the position after it (or the line end).
std::size_t lex_double_quoted(BashScan& scan, std::size_t p, std::size_t depth);

/// Lexes arithmetic from p up to "))", appended as close_class; returns the position after
/// it, or the line end.
std::size_t lex_arithmetic(BashScan& scan, std::size_t p, TokenClass close_class);

/// Appends text piece by piece: quotes, "$" names, escapes and glob characters classed,
/// the rest as default_class.
void lex_word_text(TokenLine& tokens, std::string_view text, TokenClass default_class);

/// Returns whether the character at line[p] is a Bash identifier character.
bool bash_identifier_at(std::string_view line, std::size_t p);

}  // namespace vel::highlight
