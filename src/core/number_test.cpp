/*
 * Checks the number helpers against tables of inputs and expected results. The tables cover
 * shortest round-trip digits and the positional layout built from them, saturating conversions of
 * doubles to 64-bit integers, decimal reading with and without the inf and nan words, and integer
 * parsing in radix 10 and 16. Each loop streams its input into the failure message, so a failing
 * row names itself.
 */
#include "core/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/check.hpp"

namespace vel {
namespace {

// The rows span the smallest subnormal, the largest finite double, the smallest normal, a sum
// whose error shows in the 17th digit, and zeros of both signs. Trailing zeros move into the
// exponent, so 100.0 is digits "1" with exponent 2.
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

// Infinity and NaN have no digits, so shortest_double stops with the InternalFault its check
// raises.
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
    // Starting from "x" shows that append_positional adds to out and keeps what it held; the -0.5
    // row shows the sign is left out.
    std::string out = "x";
    append_positional(shortest_double(c.value), out);
    EXPECT_EQ(out, std::string("x") + c.expected) << c.value;
  }
}

TEST(SaturatingConversion, TruncatesAndClampsEveryDouble) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  // 9223372036854775808.0 is 2^63, one past INT64_MAX, so the signed result clamps while the
  // unsigned one holds it exactly; 2^64 clamps both, and negatives and NaN give an unsigned 0.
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

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ReadDecimal, ReadsTheWholeTextOrNothing) {
  using S = DecimalStatus;
  // 0.001e311 is 1e308 and reads as a number, while 0.001e312 is 1e309 and overflows, so range is
  // judged on the value, not the written exponent; a zero mantissa with a huge exponent, or
  // 1e-400, reads as 0.
  const struct {
    std::string_view text;
    S status;
    double value;
  } cases[] = {
      {"0", S::Number, 0},         {"12240", S::Number, 12240},  {"-1440", S::Number, -1440},
      {"+2.5", S::Number, 2.5},    {".5", S::Number, 0.5},       {"5.", S::Number, 5},
      {"1e3", S::Number, 1000},    {"1E+3", S::Number, 1000},    {"-2.5e-3", S::Number, -0.0025},
      {"007", S::Number, 7},       {"1e-400", S::Number, 0},     {"0.0000e999999999999", S::Number, 0},
      {"1e400", S::OutOfRange, kInf},  {"-1e400", S::OutOfRange, -kInf},
      {"0.001e312", S::OutOfRange, kInf}, {"0.001e311", S::Number, 1e308},
      {"1.7976931348623157e308", S::Number, 1.7976931348623157e308},
      {"", S::Invalid, 0},    {"+", S::Invalid, 0},      {".", S::Invalid, 0},
      {"-.", S::Invalid, 0},  {"e5", S::Invalid, 0},     {"1e", S::Invalid, 0},
      {"1e+", S::Invalid, 0}, {" 1", S::Invalid, 0},     {"1 ", S::Invalid, 0},
      {"0x10", S::Invalid, 0}, {"inf", S::Invalid, 0},   {"nan", S::Invalid, 0},
      {"1.2.3", S::Invalid, 0}, {"--1", S::Invalid, 0},  {"1,5", S::Invalid, 0},
      {"1e5x", S::Invalid, 0},  {"12pt", S::Invalid, 0},
  };
  for (const auto& c : cases) {
    const DecimalRead read = read_decimal(c.text);
    EXPECT_EQ(read.status, c.status) << c.text;
    // Invalid rows leave value unchecked; an OutOfRange row must hold the infinity of its sign.
    if (read.status != S::Invalid) {
      EXPECT_EQ(read.value, c.value) << c.text;
    }
    // parse_decimal yields a value only for Number, so OutOfRange rows expect nothing.
    EXPECT_EQ(parse_decimal(c.text).has_value(), c.status == S::Number) << c.text;
  }
  // Underflow keeps the sign: -1e-400 reads as negative zero.
  EXPECT_TRUE(std::signbit(read_decimal("-1e-400").value));
}

TEST(ReadDecimal, TakesTheWordsOnlyWhenAsked) {
  EXPECT_EQ(read_decimal("inf", DecimalWords::Accepted).value, kInf);
  EXPECT_EQ(read_decimal("-Infinity", DecimalWords::Accepted).value, -kInf);
  EXPECT_TRUE(std::isnan(read_decimal("NaN", DecimalWords::Accepted).value));
  EXPECT_EQ(read_decimal("+INF", DecimalWords::Accepted).status, DecimalStatus::Number);
  // A truncated word is no number; it must be spelled out whole.
  EXPECT_EQ(read_decimal("infinit", DecimalWords::Accepted).status, DecimalStatus::Invalid);
  EXPECT_EQ(read_decimal("1e400", DecimalWords::Accepted).value, kInf);
  // Without DecimalWords::Accepted the words are refused.
  EXPECT_EQ(read_decimal("Infinity").status, DecimalStatus::Invalid);
}

TEST(ParseInteger, ReadsSignedAndUnsignedDigits) {
  // Both parsers read every text: "-9223372036854775808" fits only the signed one and
  // "18446744073709551615" only the unsigned; a "0x" prefix is refused even in radix 16, and radix
  // 8 is refused outright.
  const struct {
    std::string_view text;
    int radix;
    std::optional<std::int64_t> i64;
    std::optional<std::uint64_t> u64;
  } cases[] = {
      {"0", 10, 0, 0},
      {"+42", 10, 42, 42},
      {"-42", 10, -42, std::nullopt},
      {"9223372036854775807", 10, INT64_MAX, 9223372036854775807u},
      {"9223372036854775808", 10, std::nullopt, 9223372036854775808u},
      {"-9223372036854775808", 10, INT64_MIN, std::nullopt},
      {"-9223372036854775809", 10, std::nullopt, std::nullopt},
      {"18446744073709551615", 10, std::nullopt, UINT64_MAX},
      {"18446744073709551616", 10, std::nullopt, std::nullopt},
      {"F0B7", 16, 0xF0B7, 0xF0B7},
      {"ff", 16, 255, 255},
      {"+7fffffffffffffff", 16, INT64_MAX, INT64_MAX},
      {"ffffffffffffffff", 16, std::nullopt, UINT64_MAX},
      {"0x10", 16, std::nullopt, std::nullopt},
      {"1A", 10, std::nullopt, std::nullopt},
      {"", 10, std::nullopt, std::nullopt},
      {"+", 10, std::nullopt, std::nullopt},
      {"-", 10, std::nullopt, std::nullopt},
      {" 1", 10, std::nullopt, std::nullopt},
      {"1 ", 10, std::nullopt, std::nullopt},
      {"1.0", 10, std::nullopt, std::nullopt},
      {"+-1", 10, std::nullopt, std::nullopt},
      {"12", 8, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_i64(c.text, c.radix), c.i64) << c.text;
    EXPECT_EQ(parse_u64(c.text, c.radix), c.u64) << c.text;
  }
}

}  // namespace
}  // namespace vel
