/*
 * Makes an in-memory copy of one JSON value, using the same reader that parses streamed input, and
 * then reads leaf fields out of that copy. Strings with no escapes are kept as views into the
 * input, while decoded ones are copied, because the reader reuses its decoding scratch for the
 * next string. The leaf readers build the same type and value messages as the streaming reader,
 * but without a position.
 */
#include "ast/json_read_buffered.hpp"

#include <limits>

namespace vel::ast::json {

std::string BufferedValue::take_text() {
  // owned is moved from, so a decoded text must be taken only once.
  if (owns_text) return std::move(owned);
  return std::string(view);
}

namespace {

// An unescaped string views the input; a decoded one lives in scratch only until the next
// string, so it is kept.
void keep_text(BufferedValue& out, std::string_view text, bool escaped) {
  // owns_text must agree with which member holds the text, because text() and take_text() pick the
  // member from it.
  out.owns_text = escaped;
  if (escaped) {
    out.owned.assign(text);
  } else {
    out.view = text;
  }
}

Status buffer_text(JsonReader& r, BufferedValue& out) {
  std::string_view text;
  bool escaped = false;
  // escaped reports whether the returned view points into the reader's scratch rather than into
  // the input.
  VEL_JSON_TRY(r.parse_string(text, escaped));
  out.kind = BufferedValue::Kind::Text;
  keep_text(out, text, escaped);
  return ok();
}

}  // namespace

// Recurses once per array or object, each holding a depth unit, so the recursion is bounded
// by the nesting budget.
Status buffer_value(JsonReader& r, BufferedValue& out) {
  using Kind = BufferedValue::Kind;
  const int c = r.peek_ws();
  switch (c) {
    case kEnd:
      // A value is required here, so the end of input is an end-of-file fault rather than a type
      // error.
      return Err{r.error(JsonFault::EofWhileParsingValue)};
    case 'n':
      // The kind is set before the literal is checked. On failure the copy is left half-filled,
      // and only the error should be used.
      out.kind = Kind::Null;
      return r.parse_literal("null");
    case 't':
      out.kind = Kind::Bool;
      out.boolean = true;
      return r.parse_literal("true");
    case 'f':
      out.kind = Kind::Bool;
      out.boolean = false;
      return r.parse_literal("false");
    case '"':
      return buffer_text(r, out);
    case '[': {
      out.kind = Kind::Array;
      VEL_JSON_TRY(r.enter());
      bool first = true;
      bool more = false;
      while (true) {
        VEL_JSON_TRY(r.next_element(first, more));
        if (!more) break;
        // The element is added before it is parsed, so a failing element stays in items, but the
        // error is returned.
        out.items.emplace_back();
        VEL_JSON_TRY(buffer_value(r, out.items.back()));
      }
      return r.close_array();
    }
    case '{': {
      out.kind = Kind::Object;
      VEL_JSON_TRY(r.enter());
      bool first = true;
      bool more = false;
      while (true) {
        std::string_view key;
        bool escaped = false;
        VEL_JSON_TRY(r.next_key(first, more, key, &escaped));
        if (!more) break;
        // The key is stored at an even index and its value right after it, so member k is
        // items[2k] and items[2k+1].
        BufferedValue& k = out.items.emplace_back();
        k.kind = Kind::Text;
        keep_text(k, key, escaped);
        VEL_JSON_TRY(r.colon());
        out.items.emplace_back();
        VEL_JSON_TRY(buffer_value(r, out.items.back()));
      }
      return r.close_object();
    }
    default:
      break;
  }
  // After the literals, strings and containers, only '-' or a digit can begin a value. Anything
  // else is reported at the peeked character, not consumed.
  if (c != '-' && (c < '0' || c > '9')) return Err{r.peek_error(JsonFault::ExpectedValue)};
  VEL_JSON_TRY(r.parse_number(out.number));
  // The number's own kind maps one to one onto the copy's kind, so later readers can switch on
  // kind alone.
  switch (out.number.kind) {
    case JsonNumber::Kind::Unsigned: out.kind = Kind::Unsigned; break;
    case JsonNumber::Kind::Signed: out.kind = Kind::Signed; break;
    case JsonNumber::Kind::Double: out.kind = Kind::Double; break;
  }
  return ok();
}

std::string describe(const BufferedValue& v) {
  using Kind = BufferedValue::Kind;
  switch (v.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return describe_bool(v.boolean);
    case Kind::Unsigned:
    case Kind::Signed:
    case Kind::Double: return describe_number(v.number);
    case Kind::Text: return describe_string(v.text());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  // Never reached for a valid Kind; it keeps the function returning on every path.
  return "";
}

JsonError buffered_invalid_type(const BufferedValue& v, std::string_view expected) {
  return message_error(invalid_type_text(describe(v), expected));
}

Status read_text(BufferedValue& v, std::string& out) {
  if (v.kind != BufferedValue::Kind::Text) return Err{buffered_invalid_type(v, "a string")};
  out = v.take_text();
  return ok();
}

Status read_i64(BufferedValue& v, std::int64_t& out) {
  switch (v.kind) {
    case BufferedValue::Kind::Unsigned:
      // Unsigned values above INT64_MAX, such as 9223372036854775808, are an invalid value rather
      // than an invalid type, and Double is always a type error, even for 1.0.
      if (v.number.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Err{message_error(invalid_value_text(describe(v), "i64"))};
      }
      out = static_cast<std::int64_t>(v.number.u);
      return ok();
    case BufferedValue::Kind::Signed:
      out = v.number.i;
      return ok();
    default:
      return Err{buffered_invalid_type(v, "i64")};
  }
}

Status read_f64(BufferedValue& v, double& out) {
  switch (v.kind) {
    case BufferedValue::Kind::Unsigned:
    case BufferedValue::Kind::Signed:
    case BufferedValue::Kind::Double:
      // Any numeric kind is accepted and converted, so 3 and 3.0 both read as 3.0.
      out = v.number.as_double();
      return ok();
    default:
      return Err{buffered_invalid_type(v, "f64")};
  }
}

Status read_bool(BufferedValue& v, bool& out) {
  if (v.kind != BufferedValue::Kind::Bool) return Err{buffered_invalid_type(v, "a boolean")};
  out = v.boolean;
  return ok();
}

Status read_unit(BufferedValue& v, std::string_view expected) {
  if (v.kind != BufferedValue::Kind::Null) return Err{buffered_invalid_type(v, expected)};
  return ok();
}

}  // namespace vel::ast::json
