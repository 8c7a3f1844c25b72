#pragma once
// Text helpers the readers and the text writers share: line splitting, Unicode white-space
// trimming and the marker bytes (0 for a kept space, 1 for a soft break) that the text
// writers lay out at the end.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode.hpp"

namespace vel {

/// Splits text at every separator byte, keeping every piece: n separators give n + 1 pieces,
/// so "" gives one empty piece and "a" + separator gives "a" and "".
std::vector<std::string_view> split_at_byte(std::string_view text, char separator);

/// Splits text at every line feed, keeping every piece: n line feeds give n + 1 pieces, so
/// "" gives one empty piece and "a\n" gives "a" and "".
std::vector<std::string_view> split_at_line_feeds(std::string_view text);

/// Splits text into lines that end at a line feed or at a carriage return before one (the
/// ending is not part of the line); a final line feed starts no new line, so "" has no lines.
std::vector<std::string_view> split_text_lines(std::string_view text);

/// Returns code text on one line: its lines, once trailing white space is removed, joined by
/// one space each; empty lines before the first text add none.
std::string join_code_lines(std::string_view code);

/// Returns whether c has the Unicode White_Space property.
inline bool is_white_space_char(char32_t c) {
  // ASCII, most of any text, without a call.
  if (c < 0x80) return unicode::is_ascii_white_space(c);
  return unicode::is_white_space(c);
}

/// Returns the text without leading / trailing / both Unicode White_Space characters.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

/// Whether a combining character takes a column of its own in column_width.
enum class CombiningColumn : bool { None, Own };

/// Returns the columns text takes when laid out in a fixed-width font, as docutils counts
/// them: two for an East Asian wide or fullwidth character and one for any other, less one
/// for each combining character (unless CombiningColumn::Own).
std::size_t column_width(std::string_view text, CombiningColumn combining = CombiningColumn::None);

/// A length as markup writes it ("2in", " 10.5px "): the number's text and the unit.
struct LengthText {
  std::string_view number;
  std::string_view unit;
};

/// Splits a length after trimming white space: the unit is the longest run at the end of
/// ASCII letters and "%", the number is everything before it (not checked).
LengthText split_length(std::string_view text);

/// Returns a copy of text with every byte 0 and byte 1 replaced by a space.
std::string flatten_markers(std::string_view text);

/// Splits text at every byte 0 and byte 1, keeping empty words: n markers give n + 1 words.
std::vector<std::string_view> split_at_markers(std::string_view text);

/// Returns the byte length of the character at text[i] that XML cannot carry, or 0: C0
/// controls other than tab, line feed and carriage return (one byte), U+FFFE and U+FFFF
/// (three bytes). Writers put U+FFFD in their place.
std::size_t xml_unsafe_char_length(std::string_view text, std::size_t i);

/// The UTF-8 bytes of U+FFFD, which writers put in place of characters XML cannot carry.
inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

/// Returns whether url starts with a URI scheme and a colon: at least one character before
/// the first ":", the first an ASCII letter, the others ASCII letters, digits, "+", "-", ".".
bool has_uri_scheme(std::string_view url);

/// Returns text with every "%" followed by two hexadecimal digits turned into that byte; the
/// bytes need not be UTF-8.
std::string percent_decode_bytes(std::string_view text);

/// Returns the index of the first ">" at or after from that lies outside single or double
/// quotes (the end of a markup tag), or npos.
std::size_t find_unquoted_gt(std::string_view text, std::size_t from);

/// Returns the index of the first byte of text at or after from that is one of bytes, or
/// npos. For the few bytes of a literal it compares in place, where find_first_of would ask
/// memchr about every byte of text.
inline std::size_t find_byte_of(std::string_view text, std::string_view bytes,
                                std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    for (const char b : bytes) {
      if (text[i] == b) return i;
    }
  }
  return std::string_view::npos;
}

/// Returns where the text from `from` (not past its line's end) runs to: its line's end or the
/// next soft break marker (byte 1) before it. line_end keeps the line's end from one call to
/// the next (start it at npos), so that a line is searched for its end once, whatever its
/// soft breaks.
std::size_t end_of_marked_run(std::string_view text, std::size_t from, std::size_t& line_end);

/// A byte to replace and the byte that replaces it.
struct ByteChange {
  char from;
  char to;
};

/// Makes every byte of text (size bytes from text) that a change names (each a different
/// byte) the byte it names, eight at a time: writers stand a marker byte for each space until
/// their layout pass, and most words have one after them.
void replace_bytes(char* text, std::size_t size, std::initializer_list<ByteChange> changes);

}  // namespace vel
