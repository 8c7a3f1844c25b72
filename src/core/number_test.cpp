#include "core/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/check.hpp"

namespace vel {
namespace {

TEST(ShortestDouble, GivesTheFewestDigitsThatReadBack) {
  const struct {
    double value;
    ShortestDouble expected;
  } cases[] = {
      {5e-324, {false, "5", -324}},
      {1.7976931348623157e308, {false, "17976931348623157", 308}},
      {0.1 + 0.2, {false, "30000000000000004", -1}},
      {0.1, {false, "1", -1}},
      {1e15, {false, "1", 15}},
      {1e16, {false, "1", 16}},
      {123456789012345680.0, {false, "12345678901234568", 17}},
      {-2.5, {true, "25", 0}},
      {1.0, {false, "1", 0}},
      {100.0, {false, "1", 2}},
      {1e21, {false, "1", 21}},
      {1.5e-7, {false, "15", -7}},
      {0.0, {false, "0", 0}},
      {-0.0, {true, "0", 0}},
      {2.2250738585072014e-308, {false, "22250738585072014", -308}},
  };
  for (const auto& c : cases) EXPECT_EQ(shortest_double(c.value), c.expected) << c.value;
}

TEST(ShortestDouble, RefusesValuesWithoutDigits) {
  EXPECT_THROW(shortest_double(std::numeric_limits<double>::infinity()), InternalFault);
  EXPECT_THROW(shortest_double(std::nan("")), InternalFault);
}

TEST(ShortestDouble, AppendsPositionalDigitsWithAFractionPart) {
  const struct {
    double value;
    const char* expected;
  } cases[] = {
      {1500.0, "1500.0"}, {1.0, "1.0"}, {2.5, "2.5"}, {123.456, "123.456"},
      {0.0025, "0.0025"}, {-0.5, "0.5"}, {0.0, "0.0"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    append_positional(shortest_double(c.value), out);
    EXPECT_EQ(out, std::string("x") + c.expected) << c.value;
  }
}

TEST(SaturatingConversion, TruncatesAndClampsEveryDouble) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const struct { double value; std::int64_t i64; std::uint64_t u64; } cases[] = {
      {0.0, 0, 0},
      {2.9, 2, 2},
      {-2.9, -2, 0},
      {nan, 0, 0},
      {kInf, INT64_MAX, UINT64_MAX},
      {-kInf, INT64_MIN, 0},
      {1e300, INT64_MAX, UINT64_MAX},
      {9223372036854775808.0, INT64_MAX, 9223372036854775808ULL},
      {-9223372036854775808.0, INT64_MIN, 0},
      {18446744073709551616.0, INT64_MAX, UINT64_MAX},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturating_i64(c.value), c.i64) << c.value;
    EXPECT_EQ(saturating_u64(c.value), c.u64) << c.value;
  }
}

}  // namespace
}  // namespace vel
