#pragma once
// The lexers behind highlight_line, and the pieces of them that are worth calling alone.
#include <cstddef>
#include <optional>
#include <string_view>

#include "highlight/language.hpp"
#include "highlight/state.hpp"
#include "highlight/token.hpp"

namespace vel::highlight {

// f-strings, Ruby interpolations and Bash substitutions nest by calling a lexer again, a
// level every few bytes of a line. Past this many levels the rest of the construct is
// appended flat, so a hostile line cannot exhaust the native stack.
inline constexpr std::size_t kMaxNesting = 200;

/// Appends the tokens of a C or Python line, continuing what the previous line left open.
void lex_c_python_line(std::string_view line, const LanguageSpec& spec, HighlightState& state,
                       TokenLine& tokens);

/// Appends the tokens of line[start..] in C or Python.
void lex_generic(std::string_view line, std::size_t start, const LanguageSpec& spec,
                 HighlightState& state, TokenLine& tokens);

/// Appends the head of a C directive line and returns the position after it; returns 0
/// (appending nothing) when the line is no directive line.
std::size_t scan_c_directive(std::string_view line, const LanguageSpec& spec, TokenLine& tokens);

/// Returns tokens with every NormalTok turned into PreprocessorTok and equal neighbours merged.
TokenLine mark_directive_line(TokenLine tokens);

/// Returns the length of the printf-style specifier that starts text, or nothing.
std::optional<std::size_t> scan_format_spec(std::string_view text, std::string_view conversions);

/// Appends the tokens of a Rust line, continuing an open block comment.
void lex_rust_line(std::string_view line, HighlightState& state, TokenLine& tokens);

/// Appends the tokens of a Ruby line.
void lex_ruby(std::string_view line, HighlightState& state, TokenLine& tokens);

/// Returns the class of a Ruby word: its keyword class, else DataTypeTok for a capitalised
/// word with a lower-case letter, ConstantTok for another capitalised word, else NormalTok.
TokenClass ruby_word_class(std::string_view word);

/// Returns whether a "/" or "<<" after these tokens opens a regular expression or a
/// here-document (rather than being an operator).
bool regex_can_start(const TokenLine& tokens);

/// Returns the position after the Ruby identifier (with a final "?" or "!" not followed by
/// "=") that starts at start; start itself when none starts there.
std::size_t ruby_identifier_end(std::string_view text, std::size_t start);

/// Appends the tokens of a Bash line: here-document bodies, a continued single-quoted
/// string and the end-of-line resets around lex_bash.
void lex_bash_line(std::string_view line, HighlightState& state, TokenLine& tokens);

/// Returns whether the "$" that starts text opens an expansion.
bool starts_expansion(std::string_view text);

/// Returns the longest prefix of text that is a shell word: no line white space and none
/// of the characters ' " $ ; | & < > = ( ) # \ * ? and the backquote.
std::string_view take_shell_word_chars(std::string_view text);

/// Takes alert words ("TODO", "FIXME", ...) out of CommentTok tokens as AlertTok tokens.
void split_alert_words(TokenLine& tokens);

}  // namespace vel::highlight
