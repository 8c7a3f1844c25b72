#pragma once
// The five languages the highlighter knows, and their lookup by name.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "highlight/token.hpp"

namespace vel::highlight {

/// One keyword and the class its occurrences get.
struct KeywordEntry {
  std::string_view word;
  TokenClass token_class;
};

/// A character that opens a string, with the class of the string it opens.
struct QuoteEntry {
  char quote;
  TokenClass token_class;
};

/// Switches of the C and Python lexer.
enum LanguageFlags : std::uint8_t {
  DIRECTIVES = 1,     // lines that start with "#" are preprocessor directives
  FORMAT_SPECS = 2,   // printf-style specifiers inside plain strings
  DOCSTRINGS = 4,     // a string that opens a line outside brackets is a docstring
  DECORATORS = 8,     // "@" decorators
  BRACE_FIELDS = 16,  // replacement fields in braces inside strings
  FULL_ESCAPES = 32,  // the full escape grammar, with ErrorTok for an invalid escape
};

/// The constant descriptor of one language. The C and Python lexer reads every field; the
/// Rust, Ruby and Bash lexers read only the keyword table and the operator characters.
struct LanguageSpec {
  std::string_view name;
  std::span<const std::string_view> aliases;
  std::span<const KeywordEntry> keywords;  // sorted by the bytes of the word, no duplicates
  std::span<const std::string_view> line_comments;
  std::span<const QuoteEntry> quotes;
  std::string_view format_conversions;
  std::string_view operator_chars;
  std::string_view string_prefix_chars;
  std::string_view block_comment_open;   // empty when the language has no block comments
  std::string_view block_comment_close;  // empty exactly when block_comment_open is
  std::optional<char> digit_separator;
  TokenClass escape_class;
  std::uint8_t flags;
};

/// Returns the language a name stands for (ASCII letters compared case-insensitively,
/// nothing trimmed), or nullptr when it names none.
const LanguageSpec* find_language(std::string_view name);

/// Returns whether find_language finds a language for name.
bool is_supported_language(std::string_view name);

/// Returns the canonical name of the language name stands for, or "" when it names none.
std::string_view language_name(std::string_view name);

/// Returns the class of word in the keyword table of spec, or nothing when it is absent.
std::optional<TokenClass> keyword_class(const LanguageSpec& spec, std::string_view word);

/// The descriptors themselves, for the lexers that are tied to one language.
const LanguageSpec& c_language();
const LanguageSpec& python_language();
const LanguageSpec& rust_language();
const LanguageSpec& ruby_language();
const LanguageSpec& bash_language();

}  // namespace vel::highlight
