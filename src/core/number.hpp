#pragma once
// Shortest round-trip digits of a double, laid out by each caller in its own way.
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

}  // namespace vel
