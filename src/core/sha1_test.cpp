/*
 * Checks sha1_hex against published SHA-1 test vectors, including an empty input, a million-byte
 * input and the two tail lengths around the single-block limit.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/sha1.hpp"

namespace vel {
namespace {

TEST(Sha1, MatchesPublishedVectors) {
  const struct {
    std::string input;
    std::string_view digest;
  } cases[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // 55 and 64 bytes: the length fits the last block, or needs a block of its own.
      {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
      {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
  };
  // The failure message streams the input size rather than the input, which can be a million bytes
  // long.
  for (const auto& c : cases) EXPECT_EQ(sha1_hex(c.input), c.digest) << c.input.size();
}

}  // namespace
}  // namespace vel
