/*
 * Encodes bytes as standard base64 with "=" padding, first into one unbroken string. When a line
 * length is given, that string is then cut into lines that each end in a line feed.
 */
#include "core/base64.hpp"

#include <cstdint>

namespace vel {

std::string base64_encode(std::string_view bytes, std::size_t line_length) {
  constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  // Four characters are reserved for every started group of three bytes: 5 bytes reserve (5 + 2) /
  // 3 * 4 = 8.
  flat.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  for (; n - i >= 3; i += 3) {
    // Each full group of three bytes is packed into 24 bits and split into four 6-bit indexes into
    // the alphabet.
    const std::uint32_t v = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8 | p[i + 2];
    flat += kAlphabet[v >> 18];
    flat += kAlphabet[(v >> 12) & 63];
    flat += kAlphabet[(v >> 6) & 63];
    flat += kAlphabet[v & 63];
  }
  // With one byte left, its 8 bits fill the first index and 2 bits of the second, and two "="
  // stand for the rest: "f" (0x66) gives "Zg==".
  if (n - i == 1) {
    const std::uint32_t v = std::uint32_t{p[i]} << 16;
    flat += kAlphabet[v >> 18];
    flat += kAlphabet[(v >> 12) & 63];
    flat += "==";
  } else if (n - i == 2) {
    const std::uint32_t v = std::uint32_t{p[i]} << 16 | std::uint32_t{p[i + 1]} << 8;
    flat += kAlphabet[v >> 18];
    flat += kAlphabet[(v >> 12) & 63];
    flat += kAlphabet[(v >> 6) & 63];
    flat += '=';
  }
  if (line_length == 0) return flat;
  // An empty input still gives one line feed when lines are asked for.
  if (flat.empty()) return "\n";
  std::string out;
  out.reserve(flat.size() + flat.size() / line_length + 1);
  // The last line takes what is left, which may be shorter; append stops at the string's end.
  for (std::size_t start = 0; start < flat.size(); start += line_length) {
    out.append(flat, start, line_length);
    out += '\n';
  }
  return out;
}

}  // namespace vel
