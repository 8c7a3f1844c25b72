/*
 * Shared character classes and prefix scanners over UTF-8 text. Each scanner moves by whole
 * characters decoded with next_char and returns a prefix view of its input rather than a copy.
 * ASCII is classed through fixed byte ranges and every other character through the Unicode tables.
 * char_before walks back over continuation bytes to find a character's first byte.
 */
#include "highlight/scanners.hpp"

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::highlight {

bool is_word_char(char32_t c) { return unicode::is_alphanumeric(c); }

bool is_identifier_char(char32_t c) { return c == '_' || is_word_char(c); }

bool is_space_char(char32_t c) {
  // ASCII White_Space is tab, line feed, vertical tab, form feed, carriage return, space.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return unicode::is_white_space(c);
}

char32_t char_at(std::string_view text, std::size_t pos, std::size_t& next) {
  next = pos;
  return next_char(text, next);
}

std::size_t char_length(std::string_view text, std::size_t pos) {
  std::size_t next = pos;
  next_char(text, next);
  return next - pos;
}

char32_t char_before(std::string_view text, std::size_t pos) {
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t next = start;
  return next_char(text, next);
}

bool is_blank(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!is_space_char(next_char(text, pos))) return false;
  }
  return true;
}

std::string_view trim_space(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t next = start;
    if (!is_space_char(next_char(text, next))) break;
    start = next;
  }
  std::size_t end = text.size();
  while (end > start && is_space_char(char_before(text, end))) {
    --end;
    while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  }
  return text.substr(start, end - start);
}

std::string_view take_chars_in_set(std::string_view text, std::string_view set, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t taken = 0; taken < n && pos < text.size(); ++taken) {
    std::size_t next = pos;
    next_char(text, next);
    // A character is in set when its whole byte sequence occurs in set, so multi-byte characters
    // can be listed too; text "+++a" with set "+-" and n 2 gives "++".
    if (set.find(text.substr(pos, next - pos)) == std::string_view::npos) break;
    pos = next;
  }
  return text.substr(0, pos);
}

std::string_view take_identifier_chars(std::string_view text) {
  std::size_t pos = 0;
  // Most identifiers are ASCII: take those bytes without decoding them.
  while (pos < text.size()) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x80) break;
    // An ASCII byte that is not a letter, digit or "_" ends the identifier here. A byte of 0x80 or
    // above instead hands over to the decoding loop, which goes on from that position: "aé1-"
    // takes "a" here, then "é1" below.
    if (!is_ascii_letter(b) && !is_ascii_digit(b) && b != '_') return text.substr(0, pos);
    ++pos;
  }
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_identifier_char(next_char(text, next))) break;
    pos = next;
  }
  return text.substr(0, pos);
}

std::string_view take_ascii_letters(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && is_ascii_letter(static_cast<unsigned char>(text[pos]))) ++pos;
  return text.substr(0, pos);
}

std::string_view scan_name_chars(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Bytes are tested one at a time, so any byte of 0x80 or above stops the scan.
    const char c = text[pos];
    if (!is_ascii_letter(static_cast<unsigned char>(c)) &&
        !is_ascii_digit(static_cast<unsigned char>(c)) && c != ':' && c != '-') {
      break;
    }
    ++pos;
  }
  return text.substr(0, pos);
}

}  // namespace vel::highlight
