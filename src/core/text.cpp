/*
 * Implements the text helpers: splitting at bytes, line feeds and markers; trimming Unicode white
 * space by decoding characters with next_char; column widths; XML-unsafe character checks; URI
 * schemes; percent decoding; and handling of the marker bytes. Every returned string_view points
 * into the caller's text, so it stays valid only while that text lives. join_code_lines builds on
 * trim_end and split_text_lines, and trim calls trim_start and then trim_end. replace_bytes works
 * on eight bytes at a time and changes each byte at most once.
 */
#include "core/text.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel {
namespace {

// UTF-8 continuation bytes are 10xxxxxx. Any other byte, ASCII or a lead byte, starts a character.
bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Start of the last character of a non-empty valid UTF-8 text.
std::size_t last_char_start(std::string_view text) {
  // trim_end only calls this on text that is not empty.
  std::size_t i = text.size() - 1;
  while (i > 0 && !is_lead_byte(text[i])) --i;
  return i;
}

}  // namespace

std::vector<std::string_view> split_at_line_feeds(std::string_view text) {
  return split_at_byte(text, '\n');
}

std::vector<std::string_view> split_at_byte(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) break;
    pieces.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The last piece is added even when it is empty. For example, "a,b," split at ',' gives "a",
  // "b", "".
  pieces.push_back(text.substr(start));
  return pieces;
}

std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  // The loop stops once start reaches the end, so a final line feed adds no empty line. For
  // example, "a\n\n" gives "a" and "".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t line_end = end;
    // Only a carriage return just before the feed, inside this line, is dropped. So "\r\n" gives
    // "", while "a\rb" stays whole.
    if (line_end > start && text[line_end - 1] == '\r') --line_end;
    lines.push_back(text.substr(start, line_end - start));
    start = end + 1;
  }
  return lines;
}

std::string join_code_lines(std::string_view code) {
  std::string text;
  // Trimming first means trailing blank lines add nothing. An empty line after some text still
  // adds its space, so "a\n\nb" gives "a  b".
  for (const std::string_view line : split_text_lines(trim_end(code))) {
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

// i must be inside text.
std::size_t xml_unsafe_char_length(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b < 0x20) return b == '\t' || b == '\n' || b == '\r' ? 0 : 1;
  // Needs all three bytes present. A sequence that is cut short gives 0.
  if (b == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF) {
    const auto last = static_cast<unsigned char>(text[i + 2]);
    if (last == 0xBE || last == 0xBF) return 3;
  }
  return 0;
}

bool has_uri_scheme(std::string_view url) {
  const std::size_t colon = url.find(':');
  // A colon at index 0 means the scheme is empty.
  if (colon == std::string_view::npos || colon == 0) return false;
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!is_letter(url[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = url[i];
    if (!is_letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return false;
    }
  }
  return true;
}

std::string percent_decode_bytes(std::string_view text) {
  const auto hex_value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // "%" only counts when two hex digits follow, so "%4" at the end or "%zz" is copied as it is.
    // For example, "%20" becomes one space byte.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  return bytes;
}

std::size_t column_width(std::string_view text, CombiningColumn combining) {
  std::size_t width = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // next_char moves pos past the character it decodes.
    const char32_t c = next_char(text, pos);
    width += unicode::is_wide(c) ? 2 : 1;
    // A combining character gives back one column, even a wide one (U+3099).
    if (combining == CombiningColumn::None && unicode::is_combining(c)) --width;
  }
  return width;
}

std::string_view trim_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    // next_char moves only `next`, so i stays at the start of the first character that is not
    // white space.
    if (!is_white_space_char(next_char(text, next))) break;
    i = next;
  }
  return text.substr(i);
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty()) {
    // Steps back one whole character at a time, decodes it, and stops at the first one that is not
    // white space.
    const std::size_t start = last_char_start(text);
    std::size_t pos = start;
    if (!is_white_space_char(next_char(text, pos))) break;
    text = text.substr(0, start);
  }
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string flatten_markers(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\0' || c == '\1') c = ' ';
  }
  return out;
}

std::vector<std::string_view> split_at_markers(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\0' || text[i] == '\1') {
      words.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  words.push_back(text.substr(start));
  return words;
}

LengthText split_length(std::string_view text) {
  text = trim(text);
  std::size_t unit_start = text.size();
  while (unit_start > 0) {
    const char c = text[unit_start - 1];
    // Only ASCII letters and '%' belong to the unit. So "1e3px" stops at '3' and gives "1e3" and
    // "px", and "3 pt" keeps the inner space in "3 ".
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%')) break;
    --unit_start;
  }
  return {text.substr(0, unit_start), text.substr(unit_start)};
}

std::size_t find_unquoted_gt(std::string_view text, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    // Only the quote character that opened the value can close it, so ' inside "..." is ignored. A
    // quote left open gives npos.
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

std::size_t end_of_marked_run(std::string_view text, std::size_t from, std::size_t& line_end) {
  // Searches for the line end again only when it is unset or when from has moved past it. min
  // turns npos into text.size(). For "ab\1cd\1\ne\0f\n\1g", successive calls return 2, 5, 6
  // (line_end 6), then 10 after a new search, then 11 and 13.
  if (line_end == std::string_view::npos || from > line_end) {
    line_end = std::min(text.find('\n', from), text.size());
  }
  // memchr's length needs from <= line_end, and the check above ensures this.
  const void* soft = std::memchr(text.data() + from, '\1', line_end - from);
  if (soft == nullptr) return line_end;
  return static_cast<std::size_t>(static_cast<const char*>(soft) - text.data());
}

void replace_bytes(char* text, std::size_t size, std::initializer_list<ByteChange> changes) {
  // kOnes times a byte copies that byte into all eight lanes.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7F;
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t x = 0;
    // memcpy reads the eight bytes whatever their alignment.
    std::memcpy(&x, text + at, 8);
    std::uint64_t changed = x;
    // found is worked out from x, the original word, so a byte one change has just made is never
    // matched by a later change.
    for (const ByteChange change : changes) {
      // The high bit of each byte equal to `from` (zero once xored with it): adding 0x7F to
      // its low bits carries into the high bit unless they are all clear, and a high bit of
      // its own rules it out.
      const std::uint64_t y = x ^ (kOnes * static_cast<unsigned char>(change.from));
      const std::uint64_t found = ~(((y & kLow7) + kLow7) | y | kLow7);
      // Each found byte's flag moved down to its lowest bit, times what turns `from` into
      // `to`: no carries.
      changed ^= (found >> 7) * static_cast<unsigned char>(change.from ^ change.to);
    }
    // Words with nothing to replace are not written back.
    if (changed != x) std::memcpy(text + at, &changed, 8);
  }
  // The last 0 to 7 bytes go one at a time. break keeps each byte to one change, as the word loop
  // does.
  for (; at < size; ++at) {
    for (const ByteChange change : changes) {
      if (text[at] == change.from) {
        text[at] = change.to;
        break;
      }
    }
  }
}

}  // namespace vel
