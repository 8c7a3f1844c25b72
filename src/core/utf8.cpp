#include "core/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace vel {

namespace {

// Bytes of an ASCII run starting at `s`, looked at 16 bytes at a time: every output and
// most inputs are mostly ASCII, so this skips them without a branch per byte.
std::size_t ascii_run(const unsigned char* s, std::size_t n) {
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  std::size_t i = 0;
  while (i + 16 <= n) {
    std::uint64_t a, b;
    std::memcpy(&a, s + i, 8);
    std::memcpy(&b, s + i + 8, 8);
    if (((a | b) & high) != 0) break;
    i += 16;
  }
  while (i < n && s[i] < 0x80) ++i;
  return i;
}

}  // namespace

std::optional<Utf8Error> check_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char b = s[i];
    if (b < 0x80) {
      i += ascii_run(s + i, n - i);
      continue;
    }
    // The second byte's range depends on the lead byte (no overlongs, no surrogates,
    // nothing above U+10FFFF); later bytes are plain continuation bytes. The error length
    // is the maximal subpart: the bytes that could still have begun a valid sequence.
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return Utf8Error{i, 1};
    }
    for (std::size_t k = 1; k <= need; ++k) {
      if (i + k >= n) return Utf8Error{i, 0};
      const unsigned char c = s[i + k];
      const bool ok = k == 1 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF);
      if (!ok) return Utf8Error{i, k};
    }
    i += need + 1;
  }
  return std::nullopt;
}

std::string utf8_error_text(const Utf8Error& error) {
  if (error.error_len == 0) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(error.valid_up_to);
  }
  return "invalid utf-8 sequence of " + std::to_string(error.error_len) + " bytes from index " +
         std::to_string(error.valid_up_to);
}

char32_t detail::next_multibyte_char(std::string_view bytes, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char b = s[pos];
  const std::size_t len = utf8_sequence_length(b);
  if (len == 1 || pos + len > bytes.size()) {
    ++pos;
    return b;
  }
  char32_t c = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (s[pos + k] & 0x3F);
  pos += len;
  return c;
}

std::optional<char32_t> first_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t pos = 0;
  return next_char(text, pos);
}

std::optional<char32_t> last_char(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return next_char(text, start);
}

void append_utf8(std::string& out, char32_t c) {
  switch (utf8_char_length(c)) {
    case 1:
      out.push_back(static_cast<char>(c));
      break;
    case 2:
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      break;
    case 3:
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      break;
    default:
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      break;
  }
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto error = check_utf8(bytes);
    if (!error) {
      out += bytes;
      return;
    }
    out += bytes.substr(0, error->valid_up_to);
    out += "\xEF\xBF\xBD";
    // An incomplete sequence at the end is one fault covering the rest.
    const std::size_t skip = error->error_len == 0 ? bytes.size() - error->valid_up_to
                                                   : error->error_len;
    bytes.remove_prefix(error->valid_up_to + skip);
  }
}

namespace {

// Hands each character of UTF-16 bytes to f; returns false, having handed some, when their
// length is odd or a surrogate stands unpaired.
template <class F>
bool for_each_utf16_char(std::string_view bytes, bool big_endian, F&& f) {
  if (bytes.size() % 2 != 0) return false;
  const auto unit = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[at]);
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? (char32_t{first} << 8) | second : (char32_t{second} << 8) | first;
  };
  for (std::size_t at = 0; at < bytes.size(); at += 2) {
    char32_t c = unit(at);
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (at + 2 >= bytes.size()) return false;
      const char32_t low = unit(at + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      at += 2;
    }
    f(c);
  }
  return true;
}

}  // namespace

std::optional<std::size_t> utf16_utf8_size(std::string_view bytes, bool big_endian) {
  std::size_t size = 0;
  const bool valid = for_each_utf16_char(bytes, big_endian, [&](char32_t c) {
    size += utf8_char_length(c);
  });
  if (!valid) return std::nullopt;
  return size;
}

std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool big_endian) {
  const std::optional<std::size_t> size = utf16_utf8_size(bytes, big_endian);
  if (!size) return std::nullopt;
  std::string out;
  // Exactly the room the text takes: a copy grown by doubling would hold up to twice as much.
  out.reserve(*size);
  for_each_utf16_char(bytes, big_endian, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

std::size_t count_chars(std::string_view text) {
  // Counts the bytes that are not continuation bytes, a word of eight at a time (two words
  // while they are ASCII): a continuation byte has its top bit set and the next one clear,
  // and the shift lines every byte's second bit up under its own top bit. The flags are
  // summed by a multiply, as the portable build has no popcount instruction and the library
  // call costs more than the count.
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  const auto continuation_bytes = [](std::uint64_t w) -> std::size_t {
    if ((w & high) == 0) return 0;
    return static_cast<std::size_t>((((w & ~(w << 1) & high) >> 7) * ones) >> 56);
  };
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t n = size;
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    std::uint64_t a, b;
    std::memcpy(&a, s + i, 8);
    std::memcpy(&b, s + i + 8, 8);
    if (((a | b) & high) == 0) continue;
    n -= continuation_bytes(a) + continuation_bytes(b);
  }
  if (i + 8 <= size) {
    std::uint64_t w;
    std::memcpy(&w, s + i, 8);
    n -= continuation_bytes(w);
    i += 8;
  }
  if (i < size && size >= 8 && std::endian::native == std::endian::little) {
    // The last few bytes: the text's last word, without the bytes already counted (its
    // first ones, the low ones of the word).
    std::uint64_t w;
    std::memcpy(&w, s + size - 8, 8);
    n -= continuation_bytes(w >> (8 * (8 - (size - i))));
    return n;
  }
  // Short texts byte by byte: a copy of a variable length would be a library call.
  for (; i < size; ++i) n -= (s[i] & 0xC0) == 0x80;
  return n;
}

}  // namespace vel
