#include "core/base64.hpp"

#include <cstdint>

namespace vel {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a base64 digit, -1 for a skipped white-space byte, -2 for "=" and -3 for
// anything else.
constexpr int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') return -1;
  if (c == '=') return -2;
  return -3;
}

}  // namespace

std::string encode_base64(std::string_view bytes, std::size_t line_length) {
  std::string out;
  const std::size_t digits = (bytes.size() + 2) / 3 * 4;
  out.reserve(digits + (line_length > 0 ? digits / line_length : 0));
  std::size_t column = 0;
  const auto put = [&](char c) {
    if (line_length > 0 && column == line_length) {
      out.push_back('\n');
      column = 0;
    }
    out.push_back(c);
    ++column;
  };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                                static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
    put(kAlphabet[group >> 18 & 63]);
    put(kAlphabet[group >> 12 & 63]);
    put(kAlphabet[group >> 6 & 63]);
    put(kAlphabet[group & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    put(kAlphabet[group >> 18 & 63]);
    put(kAlphabet[group >> 12 & 63]);
    put(rest == 2 ? kAlphabet[group >> 6 & 63] : '=');
    put('=');
  }
  return out;
}

// Lenient on purpose: padding is optional, white space is skipped and "=" ends the data,
// because references written by hand rarely follow the strict form.
std::optional<std::string> decode_base64(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  int waiting = 0;
  for (const char ch : text) {
    const int v = base64_value(static_cast<unsigned char>(ch));
    if (v == -1) continue;
    if (v == -2) break;
    if (v == -3) return std::nullopt;
    bits = (bits << 6 | static_cast<std::uint32_t>(v)) & 0xFFFFFF;
    waiting += 6;
    if (waiting >= 8) {
      waiting -= 8;
      out.push_back(static_cast<char>(bits >> waiting & 0xFF));
    }
  }
  return out;
}

}  // namespace vel
