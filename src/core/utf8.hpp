#pragma once
// UTF-8 decoding and validation.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

/// The first fault of a byte string that is not valid UTF-8.
struct Utf8Error {
  std::size_t valid_up_to = 0;  // index of the first byte of the faulty sequence
  // Length of the maximal subpart of the faulty sequence; 0 when the input ends inside it.
  std::size_t error_len = 0;
  bool operator==(const Utf8Error&) const = default;
};

/// Returns the first UTF-8 fault of bytes, or nothing when they are valid.
std::optional<Utf8Error> check_utf8(std::string_view bytes);

/// Returns the message of a UTF-8 fault ("invalid utf-8 sequence of N bytes from index I"
/// or "incomplete utf-8 byte sequence from index I").
std::string utf8_error_text(const Utf8Error& error);

namespace detail {
/// next_char of a character whose first byte is not ASCII.
char32_t next_multibyte_char(std::string_view bytes, std::size_t& pos);
}  // namespace detail

/// Decodes the character at bytes[pos] of valid UTF-8 and advances pos past it.
inline char32_t next_char(std::string_view bytes, std::size_t& pos) {
  // Writers step through every character of their text: ASCII, most of it, in place.
  const auto b = static_cast<unsigned char>(bytes[pos]);
  if (b < 0x80) {
    ++pos;
    return b;
  }
  return detail::next_multibyte_char(bytes, pos);
}

/// Returns the first character of text, valid UTF-8, or nothing when it is empty.
std::optional<char32_t> first_char(std::string_view text);

/// Returns the last character of text, valid UTF-8, or nothing when it is empty.
std::optional<char32_t> last_char(std::string_view text);

/// Returns the byte length of the UTF-8 sequence that starts with lead byte b (1 for
/// continuation or invalid bytes, so scanning always advances).
constexpr std::size_t utf8_sequence_length(unsigned char b) {
  if (b < 0xC0) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

/// Returns the byte length of the UTF-8 encoding of c, as append_utf8 writes it.
constexpr std::size_t utf8_char_length(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  if (c < 0x10000) return 3;
  return 4;
}

/// Appends the UTF-8 encoding of c to out.
void append_utf8(std::string& out, char32_t c);

/// Appends bytes to out, each maximal invalid UTF-8 subpart replaced by U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);

/// Returns UTF-16 bytes (big-endian or little-endian code units) as UTF-8, or nothing when
/// their length is odd or a surrogate stands unpaired.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian);

/// Returns the length in bytes of utf16_to_utf8 of the same bytes, or nothing when it gives
/// nothing.
std::optional<std::size_t> utf16_utf8_size(std::string_view bytes, bool big_endian);

/// Returns the number of characters in valid UTF-8 text.
std::size_t count_chars(std::string_view text);

}  // namespace vel
