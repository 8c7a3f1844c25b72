#pragma once
// Buffered content: an in-memory copy of one JSON value, made for a tagged union whose "c"
// comes before its "t", and the readers of leaf fields and fixed-length arrays from a copy.
// Errors from a copy carry no position; the union object whose "c" was copied gives them one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/json_read_syntax.hpp"

namespace vel::ast::json {

/// One JSON value held in memory.
struct BufferedValue {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, Text, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  bool owns_text = false;  // text decoded from escapes, held in owned
  JsonNumber number;
  std::string_view view;  // text without escapes: bytes of the input, which outlives the copy
  std::string owned;
  // The elements of an array; for an object, key and value alternate (keys are Text), in
  // input order, repeated keys included.
  std::vector<BufferedValue> items;

  std::string_view text() const { return owns_text ? std::string_view(owned) : view; }
  /// Moves a decoded text out, or copies a viewed one.
  std::string take_text();
  std::size_t member_count() const { return items.size() / 2; }
};

/// Copies the value at the reader's position (white space first), taking depth units for
/// its arrays and objects, validating every string and converting every number.
Status buffer_value(JsonReader& r, BufferedValue& out);

/// Describes a buffered value as the messages do ("null", "integer `5`", "map" ...).
std::string describe(const BufferedValue& v);
/// "invalid type: {v}, expected {expected}", without a position.
JsonError buffered_invalid_type(const BufferedValue& v, std::string_view expected);

// ---- Leaf fields from a copy -------------------------------------------------------------

Status read_text(BufferedValue& v, std::string& out);
Status read_i64(BufferedValue& v, std::int64_t& out);
Status read_f64(BufferedValue& v, double& out);
Status read_bool(BufferedValue& v, bool& out);
/// Accepts null only; any other value is a type error with expected.
Status read_unit(BufferedValue& v, std::string_view expected);

// ---- Fixed-length arrays from a copy -----------------------------------------------------

/// Steps through the elements of a copied fixed-length array.
class BufferedTuple {
 public:
  BufferedTuple(BufferedValue& v, const TupleShape& shape) : v_(v), shape_(shape) {}
  template <class F>
  Status next(F&& f) {
    if (index_ >= v_.items.size()) {
      return Err{message_error(invalid_length_text(index_, shape_.length_text))};
    }
    return f(v_.items[index_++]);
  }

 private:
  BufferedValue& v_;
  const TupleShape& shape_;
  std::size_t index_ = 0;
};

/// Reads a copied fixed-length array; elements beyond the shape's size fail once the
/// others have been read, with the total count and "{n} elements in sequence".
template <class F>
Status read_tuple(BufferedValue& v, const TupleShape& shape, F&& body) {
  if (v.kind != BufferedValue::Kind::Array) return Err{buffered_invalid_type(v, shape.expected)};
  BufferedTuple tuple(v, shape);
  VEL_JSON_TRY(body(tuple));
  if (v.items.size() > shape.size) {
    return Err{message_error(
        invalid_length_text(v.items.size(), elements_in_sequence_text(shape.size)))};
  }
  return ok();
}

}  // namespace vel::ast::json
