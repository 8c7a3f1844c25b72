#pragma once
// Character classes and the small prefix scanners that every lexer shares. Positions are
// byte offsets into valid UTF-8; a scanner never cuts a character apart.
#include <cstddef>
#include <string_view>

namespace vel::highlight {

/// Returns whether c is an ASCII letter.
constexpr bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
/// Returns whether c is an ASCII digit.
constexpr bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
/// Returns whether c is an ASCII hexadecimal digit.
constexpr bool is_hex_digit(char32_t c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// Returns whether c is a word character: an ASCII letter or digit, an Alphabetic character
/// or a character of a numeric category (Nd, Nl, No).
bool is_word_char(char32_t c);
/// Returns whether c is a word character or "_".
bool is_identifier_char(char32_t c);
/// Returns whether c is Unicode White_Space.
bool is_space_char(char32_t c);

/// Decodes the character at text[pos] and sets next to the position after it.
char32_t char_at(std::string_view text, std::size_t pos, std::size_t& next);
/// Returns the byte length of the character at text[pos].
std::size_t char_length(std::string_view text, std::size_t pos);
/// Returns the character that ends just before text[pos] (pos > 0).
char32_t char_before(std::string_view text, std::size_t pos);

/// Returns whether text is empty or consists of White_Space characters only.
bool is_blank(std::string_view text);
/// Returns text without Unicode White_Space at either end.
std::string_view trim_space(std::string_view text);

/// Returns the longest prefix of text with at most n characters, all of them in set.
std::string_view take_chars_in_set(std::string_view text, std::string_view set, std::size_t n);
/// Returns the longest prefix of text made of word characters and "_".
std::string_view take_identifier_chars(std::string_view text);
/// Returns the longest prefix of text made of ASCII letters.
std::string_view take_ascii_letters(std::string_view text);
/// Returns the longest prefix of text made of ASCII letters and digits, ":" and "-" (the
/// HTML reader reads element names with it).
std::string_view scan_name_chars(std::string_view text);

}  // namespace vel::highlight
