#pragma once
// Shortest round-trip digits of a double, laid out by each caller in its own way; the plain
// positional layout they share is here too.
#include <cstdint>
#include <string>

namespace vel {

/// The shortest decimal form of a finite double: value = d.ddd × 10^exponent, where digits
/// holds d ddd with no leading or trailing zeros ("0" for zero, exponent 0).
struct ShortestDouble {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool operator==(const ShortestDouble&) const = default;
};

/// Returns the fewest significant digits that read back as exactly finite_value (the sign of
/// -0.0 is kept in negative). A NaN or an infinity is a caller fault (VEL_CHECK).
ShortestDouble shortest_double(double finite_value);

/// Appends the digits of d in positional notation without the sign, always with a fraction
/// part: "1500.0", "2.5", "0.0025". Callers decide when this layout fits the magnitude.
void append_positional(const ShortestDouble& d, std::string& out);

/// Returns value truncated toward zero as a signed 64-bit integer: NaN gives 0 and a value
/// beyond the range gives the nearest end of it.
std::int64_t saturating_i64(double value);

/// Returns value truncated toward zero as an unsigned 64-bit integer: NaN and negative values
/// give 0 and a value beyond the range gives the largest.
std::uint64_t saturating_u64(double value);

}  // namespace vel
