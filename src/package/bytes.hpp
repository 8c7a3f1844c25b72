#pragma once
// Fixed-width integers read from and written to byte strings, in either byte order. Readers
// test the bounds first; these functions assume them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vel::package {

/// Returns the unsigned little-endian integer of width bytes at bytes[at].
inline std::uint64_t read_le(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

/// Returns the unsigned big-endian integer of width bytes at bytes[at].
inline std::uint64_t read_be(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

/// Returns the little-endian u16 at bytes[at].
inline std::uint16_t le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(read_le(bytes, at, 2));
}
/// Returns the little-endian u32 at bytes[at].
inline std::uint32_t le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(read_le(bytes, at, 4));
}
/// Returns the little-endian u64 at bytes[at].
inline std::uint64_t le64(std::string_view bytes, std::size_t at) { return read_le(bytes, at, 8); }

/// Appends value as width little-endian bytes.
inline void append_le(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

}  // namespace vel::package
