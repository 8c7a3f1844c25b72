#include "core/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <limits>
#include <system_error>

#include "core/check.hpp"

namespace vel {

ShortestDouble shortest_double(double finite_value) {
  VEL_CHECK(std::isfinite(finite_value));
  ShortestDouble result;
  result.negative = std::signbit(finite_value);
  if (finite_value == 0) {
    result.digits.push_back('0');  // assigning a literal trips a false g++ 12 -Wrestrict
    return result;
  }
  // The shortest round-trip form in scientific notation, "d[.ddd]e±xx": its mantissa has no
  // trailing zero, since dropping one would give a shorter form. 32 bytes hold the longest
  // (17 digits, a point, "e-" and three exponent digits).
  char buffer[32];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer,
                                          std::fabs(finite_value), std::chars_format::scientific);
  VEL_CHECK(error == std::errc());
  const char* p = buffer;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') result.digits.push_back(*p);
  }
  VEL_CHECK(p != end);
  ++p;
  if (p != end && *p == '+') ++p;  // from_chars takes "-" but not "+"
  const auto parsed = std::from_chars(p, end, result.exponent);
  VEL_CHECK(parsed.ec == std::errc() && parsed.ptr == end);
  return result;
}

void append_positional(const ShortestDouble& d, std::string& out) {
  const int e = d.exponent;
  const int n = static_cast<int>(d.digits.size());
  if (e >= n - 1) {
    out += d.digits;
    out.append(static_cast<std::size_t>(e - (n - 1)), '0');
    out += ".0";
  } else if (e >= 0) {
    out.append(d.digits, 0, static_cast<std::size_t>(e + 1));
    out += '.';
    out.append(d.digits, static_cast<std::size_t>(e + 1));
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out += d.digits;
  }
}

std::int64_t saturating_i64(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact as a double; every double below it and at or above -2^63 converts safely.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (value >= kTwoTo63) return INT64_MAX;
  if (value < -kTwoTo63) return INT64_MIN;
  return static_cast<std::int64_t>(value);
}

std::uint64_t saturating_u64(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  constexpr double kTwoTo64 = 18446744073709551616.0;
  if (value >= kTwoTo64) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ascii_ci(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != lower_word[i]) return false;
  }
  return true;
}

int digit_value(char c, int radix) {
  int d = -1;
  if (c >= '0' && c <= '9') {
    d = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    d = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    d = c - 'A' + 10;
  }
  return d < radix ? d : -1;
}

// Reads unsigned digits of a radix up to max; nothing on an empty text, another character or
// a value above max.
std::optional<std::uint64_t> read_magnitude(std::string_view digits, int radix,
                                            std::uint64_t max) {
  if (digits.empty() || (radix != 10 && radix != 16)) return std::nullopt;
  std::uint64_t value = 0;
  const auto base = static_cast<std::uint64_t>(radix);
  for (char c : digits) {
    const int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    if (value > (max - static_cast<std::uint64_t>(d)) / base) return std::nullopt;
    value = value * base + static_cast<std::uint64_t>(d);
  }
  return value;
}

}  // namespace

DecimalRead read_decimal(std::string_view text, DecimalWords words) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (words == DecimalWords::Accepted) {
    if (equals_ascii_ci(body, "inf") || equals_ascii_ci(body, "infinity")) {
      const double inf = std::numeric_limits<double>::infinity();
      return {DecimalStatus::Number, negative ? -inf : inf};
    }
    if (equals_ascii_ci(body, "nan")) {
      return {DecimalStatus::Number, std::numeric_limits<double>::quiet_NaN()};
    }
  }
  // The grammar is checked here; from_chars alone would also take "inf", "nan" and a
  // partial match.
  std::size_t i = 0;
  const std::size_t n = body.size();
  std::size_t first_nonzero = std::string_view::npos;  // index of the first digit above 0
  std::size_t point = std::string_view::npos;
  std::size_t digits = 0;
  for (; i < n; ++i) {
    const char c = body[i];
    if (is_digit(c)) {
      ++digits;
      if (c != '0' && first_nonzero == std::string_view::npos) first_nonzero = i;
    } else if (c == '.' && point == std::string_view::npos) {
      point = i;
    } else {
      break;
    }
  }
  if (digits == 0) return {};
  const std::size_t mantissa_end = i;
  if (point == std::string_view::npos) point = mantissa_end;
  std::int64_t exponent = 0;
  if (i < n && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool exponent_negative = false;
    if (i < n && (body[i] == '+' || body[i] == '-')) exponent_negative = body[i++] == '-';
    const std::size_t exponent_start = i;
    for (; i < n && is_digit(body[i]); ++i) {
      // Past any double's range either way; more digits change nothing.
      if (exponent < 1000000000) exponent = exponent * 10 + (body[i] - '0');
    }
    if (i == exponent_start) return {};
    if (exponent_negative) exponent = -exponent;
  }
  if (i != n) return {};

  double value = 0;
  const char* start = text.data() + (text.size() - body.size());
  if (negative) --start;  // from_chars takes "-" but not "+"
  const auto [end, error] = std::from_chars(start, body.data() + n, value);
  if (error == std::errc()) {
    VEL_CHECK(end == body.data() + n);
    return {DecimalStatus::Number, value};
  }
  // Out of range: beyond the largest double when the first significant digit stands at
  // 10^0 or above, below the smallest one otherwise.
  std::int64_t magnitude = first_nonzero < point
                               ? static_cast<std::int64_t>(point - first_nonzero) - 1
                               : -static_cast<std::int64_t>(first_nonzero - point);
  magnitude += exponent;
  if (magnitude >= 0) {
    const double inf = std::numeric_limits<double>::infinity();
    return {DecimalStatus::OutOfRange, negative ? -inf : inf};
  }
  return {DecimalStatus::Number, negative ? -0.0 : 0.0};
}

std::optional<double> parse_decimal(std::string_view text) {
  const DecimalRead read = read_decimal(text);
  if (read.status != DecimalStatus::Number) return std::nullopt;
  return read.value;
}

std::optional<std::int64_t> parse_i64(std::string_view text, int radix) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int64_t>::max();
  const auto magnitude = read_magnitude(text, radix, negative ? kMaxPositive + 1 : kMaxPositive);
  if (!magnitude) return std::nullopt;
  if (!negative) return static_cast<std::int64_t>(*magnitude);
  // -2^63 has no positive counterpart; build it from one step below.
  if (*magnitude == kMaxPositive + 1) return std::numeric_limits<std::int64_t>::min();
  return -static_cast<std::int64_t>(*magnitude);
}

std::optional<std::uint64_t> parse_u64(std::string_view text, int radix) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  return read_magnitude(text, radix, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace vel
