#pragma once
// Shared pieces of the C and Python lexer (generic_lexer.cpp, generic_strings.cpp).
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "highlight/language.hpp"
#include "highlight/next_finder.hpp"
#include "highlight/state.hpp"
#include "highlight/token.hpp"

namespace vel::highlight {

// Everything one C or Python line is lexed with. Nested lexing of f-string expressions
// works on slices of the same line and shares this record, so the remembered searches
// stay valid across the levels.
struct GenericScan {
  GenericScan(std::string_view line, const LanguageSpec& language, HighlightState& line_state,
              TokenLine& out);

  /// Returns whether every token appended so far is white space only (or there is none).
  bool tokens_blank();

  const LanguageSpec& spec;
  const bool python;
  HighlightState& state;
  TokenLine& tokens;
  NextFinder close_brace;
  NextFinder close_paren;
  NextFinder close_angle;
  NextFinder colon;
  NextFinder dot;
  NextFinder closer;  // ")", "]" or "}"
  NextFinder format_start;  // ":" or "!" in an f-string replacement field
  // The language's operator characters by byte, so that the check at every position of
  // the line is one load rather than a search of the list.
  std::array<bool, 256> operator_byte{};

 private:
  // Tokens only grow at the end, so the blank check resumes where it stopped.
  std::size_t blank_token_ = 0;
  std::size_t blank_offset_ = 0;
  bool blank_broken_ = false;
  // Every "%(" before the same ")" shares the flags scanned after that ")".
  const char* mapped_flags_from_ = nullptr;
  const char* mapped_flags_limit_ = nullptr;
  std::size_t mapped_flags_end_ = 0;

  friend std::optional<std::size_t> format_spec_at(GenericScan&, std::string_view, std::size_t,
                                                   std::size_t);
};

/// Lexes line[start..] (line may be a slice of the scanned line) at a nesting level.
void lex_generic_at(GenericScan& scan, std::string_view line, std::size_t start, std::size_t depth);

/// Lexes a string whose prefix of prefix_len characters starts at s; returns the position
/// after it (the line length when it stays open).
std::size_t lex_string(GenericScan& scan, std::string_view line, std::size_t s,
                       std::size_t prefix_len, TokenClass string_class, bool fstring, bool regex,
                       std::size_t depth);

/// Lexes a regular-expression raw string from p, just inside it; returns the position after
/// it, or the line length when it does not close on this line.
std::size_t lex_regex_string_body(GenericScan& scan, std::string_view line, std::size_t p,
                                  std::string_view delimiter, TokenClass string_class,
                                  bool fstring);

/// Continues a triple-quoted string from the start of a line; returns the position after
/// its closing delimiter, or nothing when it stays open.
std::optional<std::size_t> continue_triple_string(GenericScan& scan, std::string_view line);

/// Returns the length of the format specifier at line[p] that ends before limit, or nothing.
std::optional<std::size_t> format_spec_at(GenericScan& scan, std::string_view line, std::size_t p,
                                          std::size_t limit);

/// Returns the three-quote delimiter for quote.
std::string_view triple_quote(char quote);

}  // namespace vel::highlight
