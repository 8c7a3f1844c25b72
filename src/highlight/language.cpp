/*
 * Holds the constant descriptors of C, Python, Rust, Ruby and Bash, whose spans point at
 * namespace-scope arrays here and at the keyword tables, and hands them out either by accessor or
 * by name. find_language lower-cases ASCII letters and compares the result with every alias of
 * every descriptor in kLanguages. is_supported_language and language_name are thin wrappers over
 * that search, and keyword_class hands the descriptor's sorted table to find_keyword.
 */
#include "highlight/language.hpp"

#include <string>

#include "highlight/keyword_tables.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

// Aliases must be lower case, since they are compared with the lower-cased name; "python3" is the
// longest, which is why kLongestAlias is 7.
constexpr std::string_view kCAliases[] = {"c"};
constexpr std::string_view kPythonAliases[] = {"python", "python3", "py"};
constexpr std::string_view kRustAliases[] = {"rust", "rs"};
constexpr std::string_view kRubyAliases[] = {"ruby", "rb"};
constexpr std::string_view kBashAliases[] = {"bash", "sh", "shell", "zsh", "ksh"};

constexpr std::string_view kCLineComments[] = {"//"};
constexpr std::string_view kPythonLineComments[] = {"#"};

// C gives a single quote its own CharTok class, while Python treats both quote characters as plain
// strings.
constexpr QuoteEntry kCQuotes[] = {{'"', StringTok}, {'\'', CharTok}};
constexpr QuoteEntry kPythonQuotes[] = {{'"', StringTok}, {'\'', StringTok}};

const LanguageSpec kC{
    .name = "c",
    .aliases = kCAliases,
    .keywords = kCKeywords,
    .line_comments = kCLineComments,
    .quotes = kCQuotes,
    .format_conversions = "abcdefginopsuxAEFGX%",
    .operator_chars = "+-*/%&|^~<>!=?:;,.()[]{}",
    .string_prefix_chars = "",
    .block_comment_open = "/*",
    .block_comment_close = "*/",
    .digit_separator = std::nullopt,
    .escape_class = SpecialCharTok,
    .flags = DIRECTIVES | FORMAT_SPECS,
};

const LanguageSpec kPython{
    .name = "python",
    .aliases = kPythonAliases,
    .keywords = kPythonKeywords,
    .line_comments = kPythonLineComments,
    .quotes = kPythonQuotes,
    .format_conversions = "cdefgiorsuxEFGX%",
    .operator_chars = "+-*/%&|^~<>!=;",
    .string_prefix_chars = "rbfuRBFU",
    .block_comment_open = "",
    .block_comment_close = "",
    .digit_separator = '_',
    .escape_class = CharTok,
    .flags = FORMAT_SPECS | DOCSTRINGS | DECORATORS | BRACE_FIELDS | FULL_ESCAPES,
};

// The Rust, Ruby and Bash lexers read only the keywords and operator characters.
const LanguageSpec kRust{
    .name = "rust",
    .aliases = kRustAliases,
    .keywords = kRustKeywords,
    .line_comments = {},
    .quotes = {},
    .format_conversions = "",
    .operator_chars = "!$%&*+,-./:;<=>?@^{|}~",
    .string_prefix_chars = "",
    .block_comment_open = "",
    .block_comment_close = "",
    .digit_separator = std::nullopt,
    .escape_class = NormalTok,
    .flags = 0,
};

const LanguageSpec kRuby{
    .name = "ruby",
    .aliases = kRubyAliases,
    .keywords = kRubyKeywords,
    .line_comments = {},
    .quotes = {},
    .format_conversions = "",
    .operator_chars = "!%&*+-/:<=>?^{|}~",
    .string_prefix_chars = "",
    .block_comment_open = "",
    .block_comment_close = "",
    .digit_separator = std::nullopt,
    .escape_class = NormalTok,
    .flags = 0,
};

const LanguageSpec kBash{
    .name = "bash",
    .aliases = kBashAliases,
    .keywords = kBashKeywords,
    .line_comments = {},
    .quotes = {},
    .format_conversions = "",
    .operator_chars = "",
    .string_prefix_chars = "",
    .block_comment_open = "",
    .block_comment_close = "",
    .digit_separator = std::nullopt,
    .escape_class = NormalTok,
    .flags = 0,
};

// The search order only matters if two languages share an alias; no alias appears twice in the
// tables above.
constexpr const LanguageSpec* kLanguages[] = {&kC, &kBash, &kRuby, &kRust, &kPython};

}  // namespace

const LanguageSpec& c_language() { return kC; }
const LanguageSpec& python_language() { return kPython; }
const LanguageSpec& rust_language() { return kRust; }
const LanguageSpec& ruby_language() { return kRuby; }
const LanguageSpec& bash_language() { return kBash; }

const LanguageSpec* find_language(std::string_view name) {
  // No alias is longer than this, so a longer name needs no lower-casing to be refused.
  constexpr std::size_t kLongestAlias = 7;
  // For example, "python3x" has 8 bytes and is refused without a copy. An empty name passes this
  // test but then matches no alias.
  if (name.size() > kLongestAlias) return nullptr;
  std::string lower(name);
  for (char& c : lower) {
    // Only ASCII capitals are folded, and other bytes are left as they are. So "PyThOn" finds
    // Python, while " py" with a leading space finds nothing.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const LanguageSpec* spec : kLanguages) {
    for (std::string_view alias : spec->aliases) {
      if (alias == lower) return spec;
    }
  }
  return nullptr;
}

bool is_supported_language(std::string_view name) { return find_language(name) != nullptr; }

std::string_view language_name(std::string_view name) {
  const LanguageSpec* spec = find_language(name);
  // A name that matches no language gives an empty view rather than a null pointer.
  return spec == nullptr ? std::string_view() : spec->name;
}

std::optional<TokenClass> keyword_class(const LanguageSpec& spec, std::string_view word) {
  // find_keyword needs the table sorted by bytes, which the keywords field of every descriptor is
  // required to keep.
  return find_keyword(spec.keywords, word);
}

}  // namespace vel::highlight
