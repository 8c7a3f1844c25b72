#pragma once
// Shortest round-trip digits of a double, laid out by each caller in its own way; the plain
// positional layout they share is here too.
#include <cstdint>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

/// How a decimal text read: a number, a number beyond the double range, or no number.
enum class DecimalStatus : std::uint8_t { Number, OutOfRange, Invalid };

/// A decimal text read: value holds the number, or ±infinity when it is out of range.
struct DecimalRead {
  DecimalStatus status = DecimalStatus::Invalid;
  double value = 0;
};

/// Whether the words inf, infinity and nan (any letter case, after an optional sign) read as
/// numbers: only the ODT style grammar takes them.
enum class DecimalWords : std::uint8_t { Refused, Accepted };

/// Reads a whole text as a decimal floating-point number: an optional sign, digits with an
/// optional fraction (one digit at least), an optional exponent; no spaces, hex or anything
/// else. A value too large for a double is OutOfRange; one too small reads as zero.
DecimalRead read_decimal(std::string_view text, DecimalWords words = DecimalWords::Refused);

/// Returns the number of a decimal text, or nothing when it is none or beyond the double range.
std::optional<double> parse_decimal(std::string_view text);

/// Returns a whole text read as a signed 64-bit integer in radix 10 or 16 (either letter case),
/// with an optional "+" or "-"; nothing when empty, a lone sign, another character or out of
/// range.
std::optional<std::int64_t> parse_i64(std::string_view text, int radix = 10);

/// Returns a whole text read as an unsigned 64-bit integer in radix 10 or 16, with an optional
/// "+"; nothing when empty, a lone sign, a "-", another character or out of range.
std::optional<std::uint64_t> parse_u64(std::string_view text, int radix = 10);

}  // namespace vel
