/*
 * Computes SHA-1 over a whole byte string in one pass. sha1_hex feeds each full 64-byte block to
 * compress, pads the remaining bytes into one or two final blocks, then prints the five-word state
 * as hexadecimal.
 */
#include "core/sha1.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vel {
namespace {

// Callers rotate by 1, 5 and 30 only, so neither shift reaches 32.
constexpr std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Mixes one 64-byte block into the running state h; w expands the block's 16 big-endian words to
// 80.
void compress(std::array<std::uint32_t, 5>& h, const unsigned char* block) {
  std::uint32_t w[80];
  for (int t = 0; t < 16; ++t) {
    w[t] = std::uint32_t{block[4 * t]} << 24 | std::uint32_t{block[4 * t + 1]} << 16 |
           std::uint32_t{block[4 * t + 2]} << 8 | std::uint32_t{block[4 * t + 3]};
  }
  for (int t = 16; t < 80; ++t) w[t] = rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
  std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
  for (int t = 0; t < 80; ++t) {
    std::uint32_t f = 0;
    std::uint32_t k = 0;
    if (t < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (t < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (t < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const std::uint32_t temp = rotl(a, 5) + f + e + k + w[t];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = temp;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
}

}  // namespace

std::string sha1_hex(std::string_view bytes) {
  std::array<std::uint32_t, 5> h = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t pos = 0;
  // Testing n - pos rather than pos + 64 cannot overflow; the loop ends with fewer than 64 bytes
  // left, possibly none.
  for (; n - pos >= 64; pos += 64) compress(h, data + pos);
  // The tail, the 0x80 byte, zeros, and the message length in bits as 64-bit big-endian.
  unsigned char last[128] = {};
  const std::size_t rest = n - pos;
  for (std::size_t i = 0; i < rest; ++i) last[i] = data[pos + i];
  last[rest] = 0x80;
  // The 0x80 byte and the 8-byte length need 9 bytes after the tail, so a 55-byte tail fits one
  // block (55 + 9 = 64) and a 56-byte one needs two; last starts zeroed, so the padding zeros need
  // no writing.
  const std::size_t total = rest + 9 <= 64 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(n) * 8;
  for (int i = 0; i < 8; ++i) last[total - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compress(h, last);
  if (total == 128) compress(h, last + 64);
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(40);
  for (const std::uint32_t word : h) {
    // Each word gives 8 hex digits, high nibble first, 40 in all.
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(word >> shift) & 0xF];
  }
  return out;
}

}  // namespace vel
