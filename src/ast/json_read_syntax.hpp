#pragma once
// The syntax layer of the tree's JSON reader: white space, strings, numbers, literals, the
// array and object protocols, skipping, the nesting budget, positions and messages, and the
// readers of leaf fields from the text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ast/json_read.hpp"
#include "core/result.hpp"

namespace vel::ast::json {

using Status = Result<Unit, JsonError>;

inline Status ok() { return Unit{}; }

// Returns from the enclosing function (which returns Status) when expr fails.
#define VEL_JSON_TRY(expr)                                          \
  do {                                                              \
    if (auto vel_json_status_ = (expr); !vel_json_status_) {        \
      return vel_json_status_;                                      \
    }                                                               \
  } while (false)

// At most 2559 arrays and objects open at once (the 2560th fails). Every tree a reader
// builds fits: the deepest, a note referenced from the innermost cell of 99 nested HTML
// tables whose cells carry identifiers, its own text in 100 more, takes 2397 levels. The
// reader recurses once per level, so this bounds its native stack whatever the input: about
// 1.5 MB at the limit in an optimised build, 5 MB under the sanitizers. Each level of the
// tree takes two levels of JSON at least, so a tree read from JSON is at most about 1280
// levels deep.
inline constexpr std::uint32_t kMaxJsonDepth = 2560;

// ---- Message texts -------------------------------------------------------------------

std::string invalid_type_text(std::string_view found, std::string_view expected);
std::string invalid_value_text(std::string_view found, std::string_view expected);
std::string invalid_length_text(std::size_t count, std::string_view expected);
std::string missing_field_text(std::string_view field);
std::string duplicate_field_text(std::string_view field);
std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names);
// "{n} elements in sequence": what a copied fixed-length array with extra elements expected.
std::string elements_in_sequence_text(std::size_t n);

/// A message without a position yet (from buffered content).
JsonError message_error(std::string text);

/// A number as read: unsigned and negative integers keep their exact value.
struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Signed, Double };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;  // always negative
  double d = 0;
  double as_double() const;
};

// "integer `5`", "floating point `1.0`", "string \"a\"", "boolean `true`".
std::string describe_number(const JsonNumber& n);
std::string describe_string(std::string_view text);
std::string describe_bool(bool value);

// ---- The reader state ----------------------------------------------------------------

inline constexpr int kEnd = -1;

/// The state of one read over the input bytes.
class JsonReader {
 public:
  /// A reader over input that lets at most max_depth - 1 arrays and objects be open at once.
  explicit JsonReader(std::string_view input, std::uint32_t max_depth = kMaxJsonDepth)
      : input_(input), remaining_depth_(max_depth) {}

  std::string_view input() const { return input_; }
  std::size_t position() const { return pos_; }
  std::uint32_t remaining_depth() const { return remaining_depth_; }

  /// The next byte, or kEnd.
  int peek() const { return pos_ < input_.size() ? static_cast<unsigned char>(input_[pos_]) : kEnd; }
  /// Skips white space, then returns the next byte or kEnd.
  int peek_ws();
  void bump() { ++pos_; }

  /// A syntax fault at the current position.
  JsonError error(JsonFault fault) const;
  /// A syntax fault just past the next byte (at the end when none is left).
  JsonError peek_error(JsonFault fault) const;
  /// A built message at the current position.
  JsonError message(std::string text) const;
  /// Gives an unpositioned error the current position.
  JsonError positioned(JsonError error) const;

  /// Reads a string at the opening quote. out views the input (no escape) or the scratch
  /// buffer (escapes decoded; escaped is then true), valid until the next string is read.
  Status parse_string(std::string_view& out, bool& escaped);
  /// Reads a number at its first byte and classifies it.
  Status parse_number(JsonNumber& out);
  /// Reads the literal word whose first byte is next.
  Status parse_literal(std::string_view word);
  /// Passes over one value for syntax only, without recursion or depth units.
  Status skip_value();

  /// Takes a depth unit and consumes the "[" or "{" that is next.
  Status enter();
  /// Skips white space and opens an array; any other value is a type error with expected.
  Status open_array(std::string_view expected);
  /// Moves to the next element: more is false at the "]" (left unconsumed).
  Status next_element(bool& first, bool& more);
  /// Consumes the "]" and gives the depth unit back.
  Status close_array();
  /// Skips white space and opens an object; any other value is a type error with expected.
  Status open_object(std::string_view expected);
  /// Reads the next key (a view as parse_string gives, escaped telling which), or sets more
  /// to false at the "}" (left unconsumed).
  Status next_key(bool& first, bool& more, std::string_view& key, bool* escaped = nullptr);
  /// Consumes the ":" after a key.
  Status colon();
  /// Consumes the "}" and gives the depth unit back.
  Status close_object();

  /// Describes the value that is next as "invalid type: {found}, expected {expected}",
  /// reading scalars whole first (their own syntax faults win).
  JsonError invalid_type(std::string_view expected);
  /// "duplicate field `{}`" at the position after the key and the white space after it.
  JsonError duplicate_field(std::string_view field);

 private:
  JsonError error_at(JsonFault fault, std::string text, std::size_t offset) const;
  Status scan_number(bool skipping, bool& integral, bool& negative);
  Status skip_string();
  Status parse_escape(std::string& out);
  Status skip_escape();
  Status read_hex4(std::uint16_t& value);

  std::string_view input_;
  std::size_t pos_ = 0;
  std::uint32_t remaining_depth_;
  // Reused for every string with an escape, and as the bracket stack of skip_value.
  std::string scratch_;
};

// ---- Leaf fields from the text ---------------------------------------------------------

Status read_text(JsonReader& r, std::string& out);
Status read_i64(JsonReader& r, std::int64_t& out);
Status read_u32(JsonReader& r, std::uint32_t& out);
Status read_f64(JsonReader& r, double& out);
Status read_bool(JsonReader& r, bool& out);
/// Reads the literal null; any other value is a type error with expected.
Status read_unit(JsonReader& r, std::string_view expected);

// ---- Fixed-length arrays ---------------------------------------------------------------

/// What a fixed-length array is called in messages.
struct TupleShape {
  std::size_t size;
  std::string_view expected;     // for a value that is no array
  std::string_view length_text;  // for an array with too few elements
};

/// Steps through the elements of a fixed-length array read from the text.
class TextTuple {
 public:
  TextTuple(JsonReader& r, const TupleShape& shape) : r_(r), shape_(shape) {}
  /// Reads the next element with f(JsonReader&); too few elements fail once the array closes.
  template <class F>
  Status next(F&& f) {
    bool more = false;
    VEL_JSON_TRY(r_.next_element(first_, more));
    if (!more) {
      VEL_JSON_TRY(r_.close_array());
      return Err{r_.message(invalid_length_text(count_, shape_.length_text))};
    }
    ++count_;
    return f(r_);
  }

 private:
  JsonReader& r_;
  const TupleShape& shape_;
  bool first_ = true;
  std::size_t count_ = 0;
};

/// Reads a fixed-length array from the text: body(TextTuple&) reads the elements; a further
/// element fails in the close ("trailing characters").
template <class F>
Status read_tuple(JsonReader& r, const TupleShape& shape, F&& body) {
  VEL_JSON_TRY(r.open_array(shape.expected));
  TextTuple tuple(r, shape);
  VEL_JSON_TRY(body(tuple));
  return r.close_array();
}

// ---- Objects ---------------------------------------------------------------------------

/// Reads the members of an object whose "{" has been consumed, through its "}": member(key)
/// is called just after each key (before its ":") and reads the ":" and the value itself.
template <class F>
Status read_members(JsonReader& r, F&& member) {
  bool first = true;
  bool more = false;
  while (true) {
    std::string_view key;
    VEL_JSON_TRY(r.next_key(first, more, key));
    if (!more) return r.close_object();
    VEL_JSON_TRY(member(key));
  }
}

}  // namespace vel::ast::json
