#include "core/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstddef>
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

}  // namespace vel
