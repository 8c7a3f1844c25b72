/*
 * A JSON tokenizer and the texts of its errors. JsonReader walks a string_view by one position and
 * offers peeking past whitespace, strings, numbers, literals, stepwise reading of arrays and
 * objects under a depth budget, and skipping of whole values without recursion. parse_string
 * returns a view into the input unless the string has escapes; then the view lies in scratch_,
 * which skip_value also uses as its bracket stack, so such a view lasts only until the next string
 * or skip. Errors carry a fault kind or a message text, and error_at computes line and column from
 * the byte offset when they are raised. The message helpers build the invalid-type, length, value,
 * field and variant texts, and the leaf readers check a value's first byte, parse it, then
 * classify it.
 */
#include "ast/json_read_syntax.hpp"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <limits>
#include <system_error>

#include "ast/debug_text.hpp"
#include "ast/json_write.hpp"
#include "core/utf8.hpp"

namespace vel::ast {

// Message has no fixed text: its words travel in JsonError::message.
std::string_view json_fault_text(JsonFault fault) {
  switch (fault) {
    case JsonFault::EofWhileParsingList: return "EOF while parsing a list";
    case JsonFault::EofWhileParsingObject: return "EOF while parsing an object";
    case JsonFault::EofWhileParsingString: return "EOF while parsing a string";
    case JsonFault::EofWhileParsingValue: return "EOF while parsing a value";
    case JsonFault::ExpectedColon: return "expected `:`";
    case JsonFault::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case JsonFault::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case JsonFault::ExpectedIdent: return "expected ident";
    case JsonFault::ExpectedValue: return "expected value";
    case JsonFault::InvalidEscape: return "invalid escape";
    case JsonFault::InvalidNumber: return "invalid number";
    case JsonFault::NumberOutOfRange: return "number out of range";
    case JsonFault::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case JsonFault::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case JsonFault::KeyMustBeAString: return "key must be a string";
    case JsonFault::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case JsonFault::TrailingComma: return "trailing comma";
    case JsonFault::TrailingCharacters: return "trailing characters";
    case JsonFault::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case JsonFault::RecursionLimitExceeded: return "recursion limit exceeded";
    case JsonFault::Message: return "";
  }
  return "";
}

std::string json_error_text(const JsonError& error) {
  std::string text(error.fault == JsonFault::Message ? std::string_view(error.message)
                                                     : json_fault_text(error.fault));
  if (error.line != 0) {
    text += " at line ";
    text += std::to_string(error.line);
    text += " column ";
    text += std::to_string(error.column);
  }
  return text;
}

namespace json {
namespace {

bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_white_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns -1 for any byte that is not a hex digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number that from_chars found out of range is too large (rather than too small,
// which reads as zero): the decimal magnitude of its first significant digit decides.
bool magnitude_overflows(std::string_view text) {
  // Only text that scan_number has accepted reaches this function, so after the sign there is at
  // least one digit.
  std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  // For example, "123.4" ends with magnitude 3, and "0.005" ends with magnitude -2: the two zeros
  // after the point each subtract one, and the 5 leaves it as it is.
  std::int64_t magnitude = 0;  // value < 10^magnitude, >= 10^(magnitude-1)
  bool seen_nonzero = false;
  bool after_point = false;
  for (; i < text.size() && (is_digit(text[i]) || text[i] == '.'); ++i) {
    if (text[i] == '.') {
      after_point = true;
    } else if (!seen_nonzero) {
      if (text[i] != '0') {
        seen_nonzero = true;
        if (!after_point) magnitude = 1;
      } else if (after_point) {
        --magnitude;
      }
    } else if (!after_point) {
      ++magnitude;
    }
  }
  // After the digits and the point, the only possible next byte is 'e' or 'E', and scan_number has
  // made sure at least one exponent digit follows it.
  std::int64_t exponent = 0;
  if (i < text.size()) {  // 'e' or 'E'
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    // Saturate: any exponent beyond a billion decides the outcome on its own.
    for (; i < text.size(); ++i) exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  // 1e400 gives 1 + 400 > 0, which counts as an overflow, while 1e-400 gives 1 - 400, which is
  // taken as a value too small to represent.
  return magnitude + exponent > 0;
}

}  // namespace

// ---- Messages --------------------------------------------------------------------------

namespace {

// Concatenates the parts in order.
std::string joined(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view part : parts) s += part;
  return s;
}

}  // namespace

std::string invalid_type_text(std::string_view found, std::string_view expected) {
  return joined({"invalid type: ", found, ", expected ", expected});
}

std::string invalid_value_text(std::string_view found, std::string_view expected) {
  return joined({"invalid value: ", found, ", expected ", expected});
}

std::string invalid_length_text(std::size_t count, std::string_view expected) {
  return joined({"invalid length ", std::to_string(count), ", expected ", expected});
}

std::string missing_field_text(std::string_view field) {
  return joined({"missing field `", field, "`"});
}

std::string duplicate_field_text(std::string_view field) {
  return joined({"duplicate field `", field, "`"});
}

// Two names read "`A` or `B`". Any other count is listed as "one of" the names, separated by
// commas.
std::string unknown_variant_text(std::string_view name, std::span<const std::string_view> names) {
  std::string s = "unknown variant `";
  s += name;
  s += "`, expected ";
  if (names.size() == 2) {
    s += '`';
    s += names[0];
    s += "` or `";
    s += names[1];
    s += '`';
    return s;
  }
  s += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) s += ", ";
    s += '`';
    s += names[i];
    s += '`';
  }
  return s;
}

std::string elements_in_sequence_text(std::size_t n) {
  return std::to_string(n) + " elements in sequence";
}

// Positions 0 and 0 leave the error unplaced, so positioned() can later put it at the reader's
// current offset.
JsonError message_error(std::string text) { return JsonError{JsonFault::Message, std::move(text), 0, 0}; }

double JsonNumber::as_double() const {
  switch (kind) {
    case Kind::Unsigned: return static_cast<double>(u);
    case Kind::Signed: return static_cast<double>(i);
    case Kind::Double: break;
  }
  return d;
}

// Integers print in decimal. Doubles print through append_json_double, so the text matches the
// writer's form, as in "floating point `1.5`".
std::string describe_number(const JsonNumber& n) {
  std::string s;
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      s = "integer `" + std::to_string(n.u) + "`";
      break;
    case JsonNumber::Kind::Signed:
      s = "integer `" + std::to_string(n.i) + "`";
      break;
    case JsonNumber::Kind::Double:
      s = "floating point `";
      append_json_double(n.d, s);
      s += '`';
      break;
  }
  return s;
}

std::string describe_string(std::string_view text) {
  std::string s = "string ";
  debug_quote(text, s);
  return s;
}

std::string describe_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

// ---- Positions and errors -------------------------------------------------------------

int JsonReader::peek_ws() {
  // Moves pos_ past the whitespace as a side effect. It returns the next byte as an unsigned char
  // value with pos_ still on it, or kEnd at the end of the input.
  while (pos_ < input_.size()) {
    const auto c = static_cast<unsigned char>(input_[pos_]);
    if (!is_white_space(c)) return c;
    ++pos_;
  }
  return kEnd;
}

// The line is one plus the number of line feeds before offset. The column counts the bytes between
// the last line feed and offset, so a byte just after a line feed gets column 0. For example,
// offset 53 on a single line gives column 53.
JsonError JsonReader::error_at(JsonFault fault, std::string text, std::size_t offset) const {
  const std::string_view before = input_.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t last_line_feed = before.rfind('\n');
  const std::size_t column =
      last_line_feed == std::string_view::npos ? offset : offset - last_line_feed - 1;
  return JsonError{fault, std::move(text), line, column};
}

JsonError JsonReader::error(JsonFault fault) const { return error_at(fault, {}, pos_); }

// Reports one past pos_, which is the 1-based column of the byte at pos_, capped at the input's
// length.
JsonError JsonReader::peek_error(JsonFault fault) const {
  return error_at(fault, {}, std::min(input_.size(), pos_ + 1));
}

JsonError JsonReader::message(std::string text) const {
  return error_at(JsonFault::Message, std::move(text), pos_);
}

// Errors built without a position, such as the message texts, get the reader's current offset.
// Errors already placed keep their place.
JsonError JsonReader::positioned(JsonError error) const {
  if (error.line != 0) return error;
  return error_at(error.fault, std::move(error.message), pos_);
}

// Skipping the whitespace after the key first makes the column point at what follows the key,
// usually the colon.
JsonError JsonReader::duplicate_field(std::string_view field) {
  peek_ws();
  return message(duplicate_field_text(field));
}

// ---- Strings ---------------------------------------------------------------------------

Status JsonReader::read_hex4(std::uint16_t& value) {
  // With fewer than four bytes left, the string cannot be finished, so the reader jumps to the end
  // and reports an end-of-string error there.
  if (input_.size() - pos_ < 4) {
    pos_ = input_.size();
    return Err{error(JsonFault::EofWhileParsingString)};
  }
  value = 0;
  bool valid = true;
  // All four bytes are consumed even when one is not a hex digit. The mask keeps -1 from
  // spreading, and the error is reported after the four bytes.
  for (int k = 0; k < 4; ++k) {
    const int h = hex_value(input_[pos_ + k]);
    if (h < 0) valid = false;
    value = static_cast<std::uint16_t>((value << 4) | (h & 0xF));
  }
  pos_ += 4;
  if (!valid) return Err{error(JsonFault::InvalidEscape)};
  return ok();
}

Status JsonReader::parse_escape(std::string& out) {
  if (pos_ >= input_.size()) return Err{error(JsonFault::EofWhileParsingString)};
  const char c = input_[pos_++];
  switch (c) {
    case '"': out += '"'; return ok();
    case '\\': out += '\\'; return ok();
    case '/': out += '/'; return ok();
    case 'b': out += '\b'; return ok();
    case 'f': out += '\f'; return ok();
    case 'n': out += '\n'; return ok();
    case 'r': out += '\r'; return ok();
    case 't': out += '\t'; return ok();
    case 'u': break;
    default: return Err{error(JsonFault::InvalidEscape)};
  }
  std::uint16_t unit = 0;
  VEL_JSON_TRY(read_hex4(unit));
  // A trailing half with no leading half before it fails with LoneLeadingSurrogateInHexEscape as
  // well.
  if (unit >= 0xDC00 && unit <= 0xDFFF) return Err{error(JsonFault::LoneLeadingSurrogateInHexEscape)};
  if (unit < 0xD800 || unit > 0xDBFF) {
    append_utf8(out, unit);
    return ok();
  }
  // A leading surrogate: its trailing half must follow at once as a second escape.
  for (const char expected : {'\\', 'u'}) {
    if (pos_ >= input_.size()) return Err{error(JsonFault::EofWhileParsingString)};
    if (input_[pos_++] != expected) return Err{error(JsonFault::UnexpectedEndOfHexEscape)};
  }
  std::uint16_t trail = 0;
  VEL_JSON_TRY(read_hex4(trail));
  if (trail < 0xDC00 || trail > 0xDFFF) return Err{error(JsonFault::LoneLeadingSurrogateInHexEscape)};
  append_utf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (char32_t{trail} - 0xDC00));
  return ok();
}

// The fast loop scans to the closing quote and returns a view into the input with escaped set to
// false. At the first backslash it switches to building the text in scratch_ and sets escaped to
// true.
Status JsonReader::parse_string(std::string_view& out, bool& escaped) {
  ++pos_;  // the opening quote
  const std::size_t start = pos_;
  const std::size_t n = input_.size();
  while (true) {
    if (pos_ >= n) return Err{error(JsonFault::EofWhileParsingString)};
    const auto c = static_cast<unsigned char>(input_[pos_]);
    if (c == '"') {
      out = input_.substr(start, pos_ - start);
      ++pos_;
      escaped = false;
      // A true result from check_utf8 is treated as invalid text.
      if (check_utf8(out)) return Err{error(JsonFault::InvalidUnicodeCodePoint)};
      return ok();
    }
    if (c == '\\') break;
    ++pos_;
    // pos_ is already past the control byte, so the error points after it.
    if (c < 0x20) return Err{error(JsonFault::ControlCharacterWhileParsingString)};
  }
  // The plain bytes before the first backslash are copied once, and the decoded rest is appended
  // after them.
  scratch_.assign(input_.data() + start, pos_ - start);
  while (true) {
    if (pos_ >= n) return Err{error(JsonFault::EofWhileParsingString)};
    const auto c = static_cast<unsigned char>(input_[pos_]);
    if (c == '"') {
      ++pos_;
      escaped = true;
      out = scratch_;
      if (check_utf8(out)) return Err{error(JsonFault::InvalidUnicodeCodePoint)};
      return ok();
    }
    ++pos_;
    if (c == '\\') {
      VEL_JSON_TRY(parse_escape(scratch_));
    } else if (c < 0x20) {
      return Err{error(JsonFault::ControlCharacterWhileParsingString)};
    } else {
      scratch_ += static_cast<char>(c);
    }
  }
}

// Checks an escape without decoding it, so the skipping path accepts the same escape letters as
// parse_escape.
Status JsonReader::skip_escape() {
  if (pos_ >= input_.size()) return Err{error(JsonFault::EofWhileParsingString)};
  switch (input_[pos_++]) {
    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't':
      return ok();
    case 'u': {
      // A skipped \u escape needs only its four digits: no surrogate pairing.
      std::uint16_t unit = 0;
      return read_hex4(unit);
    }
    default:
      return Err{error(JsonFault::InvalidEscape)};
  }
}

// Strings that are skipped are not checked for UTF-8 and are not decoded. This is why an unknown
// member may hold bytes that are not valid text.
Status JsonReader::skip_string() {
  ++pos_;
  while (true) {
    if (pos_ >= input_.size()) return Err{error(JsonFault::EofWhileParsingString)};
    const auto c = static_cast<unsigned char>(input_[pos_++]);
    if (c == '"') return ok();
    if (c == '\\') {
      VEL_JSON_TRY(skip_escape());
    } else if (c < 0x20) {
      return Err{error(JsonFault::ControlCharacterWhileParsingString)};
    }
  }
}

// ---- Numbers and literals ---------------------------------------------------------------

Status JsonReader::scan_number(bool skipping, bool& integral, bool& negative) {
  // Checks only the grammar: an optional minus, then either a single 0 or a run of digits starting
  // with 1 to 9, then an optional fraction and an optional exponent. A fraction or an exponent
  // clears integral. skipping changes only the fault raised for a "-" at the end of the input.
  negative = peek() == '-';
  if (negative) {
    ++pos_;
    if (pos_ >= input_.size()) {
      return Err{error(skipping ? JsonFault::InvalidNumber : JsonFault::EofWhileParsingValue)};
    }
  }
  const char first = input_[pos_++];
  // A leading zero followed by another digit, as in "01", is rejected.
  if (first == '0') {
    if (is_digit(peek())) return Err{peek_error(JsonFault::InvalidNumber)};
  } else if (first >= '1' && first <= '9') {
    while (is_digit(peek())) ++pos_;
  } else {
    return Err{error(JsonFault::InvalidNumber)};
  }
  integral = true;
  if (peek() == '.') {
    ++pos_;
    integral = false;
    if (!is_digit(peek())) return Err{peek_error(JsonFault::InvalidNumber)};
    while (is_digit(peek())) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    integral = false;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (!is_digit(peek())) return Err{peek_error(JsonFault::InvalidNumber)};
    while (is_digit(peek())) ++pos_;
  }
  return ok();
}

// Integers first try u64 (non-negative) or i64 (negative). A value too large for either falls
// through to double, so 18446744073709551616 reads as the double 1.8446744073709552e19.
Status JsonReader::parse_number(JsonNumber& out) {
  const std::size_t start = pos_;
  bool integral = false;
  bool negative = false;
  VEL_JSON_TRY(scan_number(false, integral, negative));
  const char* begin = input_.data() + start;
  const char* end = input_.data() + pos_;
  if (integral) {
    if (!negative) {
      const auto r = std::from_chars(begin, end, out.u);
      if (r.ec == std::errc()) {
        out.kind = JsonNumber::Kind::Unsigned;
        return ok();
      }
    } else {
      const auto r = std::from_chars(begin, end, out.i);
      // "-0" is no negative integer: it reads as the double -0.0 below.
      if (r.ec == std::errc() && out.i != 0) {
        out.kind = JsonNumber::Kind::Signed;
        return ok();
      }
    }
  }
  out.kind = JsonNumber::Kind::Double;
  const auto r = std::from_chars(begin, end, out.d);
  // from_chars reports both overflow and underflow as out of range, and magnitude_overflows tells
  // them apart. 1e400 is an error, while 1e-400 reads as a zero with the number's sign.
  if (r.ec == std::errc::result_out_of_range) {
    if (magnitude_overflows(std::string_view(begin, static_cast<std::size_t>(end - begin)))) {
      return Err{error(JsonFault::NumberOutOfRange)};
    }
    out.d = negative ? -0.0 : 0.0;
  }
  return ok();
}

// Matches the word byte by byte. On a mismatch pos_ is already past the wrong byte, and that is
// where the error points.
Status JsonReader::parse_literal(std::string_view word) {
  for (const char expected : word) {
    if (pos_ >= input_.size()) return Err{error(JsonFault::EofWhileParsingValue)};
    if (input_[pos_++] != expected) return Err{error(JsonFault::ExpectedIdent)};
  }
  return ok();
}

// ---- Skipping --------------------------------------------------------------------------

Status JsonReader::skip_value() {
  // The open brackets of the skipped value, innermost last: deep input costs a byte each
  // here instead of a native stack frame.
  scratch_.clear();
  // remaining_depth_ is never touched here, so the nesting of skipped values does not count
  // against the depth limit. scratch_ is cleared, which ends the life of any escaped string view
  // taken from it.
  while (true) {
    // A value starts here.
    int c = peek_ws();
    switch (c) {
      case kEnd:
        return Err{error(JsonFault::EofWhileParsingValue)};
      case '"':
        VEL_JSON_TRY(skip_string());
        break;
      case 't':
        VEL_JSON_TRY(parse_literal("true"));
        break;
      case 'f':
        VEL_JSON_TRY(parse_literal("false"));
        break;
      case 'n':
        VEL_JSON_TRY(parse_literal("null"));
        break;
      // An empty array closes at once and counts as a finished value. Otherwise '[' is pushed, and
      // the loop continues at the first element.
      case '[':
        ++pos_;
        c = peek_ws();
        if (c == ']') {
          ++pos_;
          break;
        }
        if (c == kEnd) return Err{peek_error(JsonFault::EofWhileParsingList)};
        scratch_ += '[';
        continue;
      // For a non-empty object, the first key and its colon are consumed before '{' is pushed, so
      // the loop always resumes where a value starts.
      case '{':
        ++pos_;
        c = peek_ws();
        if (c == '}') {
          ++pos_;
          break;
        }
        if (c == kEnd) return Err{peek_error(JsonFault::EofWhileParsingObject)};
        if (c != '"') return Err{peek_error(JsonFault::KeyMustBeAString)};
        VEL_JSON_TRY(skip_string());
        VEL_JSON_TRY(colon());
        scratch_ += '{';
        continue;
      default: {
        if (c != '-' && !is_digit(c)) return Err{peek_error(JsonFault::ExpectedValue)};
        bool integral = false;
        bool negative = false;
        VEL_JSON_TRY(scan_number(true, integral, negative));
        break;
      }
    }
    // A value ended: close what it ends, until another value must start.
    while (true) {
      // An empty stack means the outermost skipped value is complete. For [1,[2]], after the 2 the
      // loop pops '[' twice and then returns.
      if (scratch_.empty()) return ok();
      c = peek_ws();
      if (scratch_.back() == '[') {
        if (c == ',') {
          ++pos_;  // a "]" right after fails as "expected value" when the value is read
          break;
        }
        if (c == ']') {
          ++pos_;
          scratch_.pop_back();
          continue;
        }
        return Err{peek_error(c == kEnd ? JsonFault::EofWhileParsingList
                                        : JsonFault::ExpectedListCommaOrEnd)};
      }
      // Inside an object, a comma must be followed by the next key and its colon before another
      // value can start.
      if (c == ',') {
        ++pos_;
        c = peek_ws();
        if (c == kEnd) return Err{error(JsonFault::EofWhileParsingValue)};
        if (c != '"') return Err{peek_error(JsonFault::KeyMustBeAString)};
        VEL_JSON_TRY(skip_string());
        VEL_JSON_TRY(colon());
        break;
      }
      if (c == '}') {
        ++pos_;
        scratch_.pop_back();
        continue;
      }
      return Err{peek_error(c == kEnd ? JsonFault::EofWhileParsingObject
                                      : JsonFault::ExpectedObjectCommaOrEnd)};
    }
  }
}

// ---- Arrays and objects ------------------------------------------------------------------

Status JsonReader::enter() {
  // Each open uses up one level of depth, and close_array or close_object gives it back. Reaching
  // zero fails before the bracket is consumed.
  if (--remaining_depth_ == 0) return Err{peek_error(JsonFault::RecursionLimitExceeded)};
  ++pos_;
  return ok();
}

Status JsonReader::open_array(std::string_view expected) {
  // For anything but '[', invalid_type reads the scalar to describe it, so the error points after
  // that value.
  if (peek_ws() != '[') return Err{invalid_type(expected)};
  return enter();
}

// first tells whether a comma is needed before the next element. At ']', more is false and the
// bracket is left for close_array. "[1,]" fails as a trailing comma on the ']'.
Status JsonReader::next_element(bool& first, bool& more) {
  int c = peek_ws();
  more = false;
  if (c == ']') return ok();
  if (first) {
    if (c == kEnd) return Err{peek_error(JsonFault::EofWhileParsingList)};
    first = false;
    more = true;
    return ok();
  }
  if (c == ',') {
    ++pos_;
    c = peek_ws();
    if (c == ']') return Err{peek_error(JsonFault::TrailingComma)};
    if (c == kEnd) return Err{peek_error(JsonFault::EofWhileParsingValue)};
    more = true;
    return ok();
  }
  return Err{peek_error(c == kEnd ? JsonFault::EofWhileParsingList
                                  : JsonFault::ExpectedListCommaOrEnd)};
}

// Record readers call this after their fixed count of elements. An extra element shows up as ','
// and gives TrailingCharacters, or TrailingComma if ']' comes next. In "[[],{},[],1]" the comma
// sits at offset 9, and peek_error reports column 11, one past the next byte at offset 10.
Status JsonReader::close_array() {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    ++remaining_depth_;
    return ok();
  }
  if (c == ',') {
    ++pos_;
    c = peek_ws();
    return Err{peek_error(c == ']' ? JsonFault::TrailingComma : JsonFault::TrailingCharacters)};
  }
  return Err{peek_error(c == kEnd ? JsonFault::EofWhileParsingList : JsonFault::TrailingCharacters)};
}

Status JsonReader::open_object(std::string_view expected) {
  if (peek_ws() != '{') return Err{invalid_type(expected)};
  return enter();
}

// escaped may be null when the caller does not need to know. Like any parsed string, an escaped
// key's view lies in scratch_.
Status JsonReader::next_key(bool& first, bool& more, std::string_view& key, bool* escaped) {
  int c = peek_ws();
  more = false;
  if (c == '}') return ok();
  if (first) {
    first = false;
    if (c == kEnd) return Err{peek_error(JsonFault::EofWhileParsingObject)};
    if (c != '"') return Err{peek_error(JsonFault::KeyMustBeAString)};
  } else if (c == ',') {
    ++pos_;
    c = peek_ws();
    if (c == '}') return Err{peek_error(JsonFault::TrailingComma)};
    if (c == kEnd) return Err{peek_error(JsonFault::EofWhileParsingValue)};
    if (c != '"') return Err{peek_error(JsonFault::KeyMustBeAString)};
  } else {
    return Err{peek_error(c == kEnd ? JsonFault::EofWhileParsingObject
                                    : JsonFault::ExpectedObjectCommaOrEnd)};
  }
  bool was_escaped = false;
  VEL_JSON_TRY(parse_string(key, was_escaped));
  if (escaped) *escaped = was_escaped;
  more = true;
  return ok();
}

Status JsonReader::colon() {
  const int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return ok();
  }
  return Err{peek_error(c == kEnd ? JsonFault::EofWhileParsingObject : JsonFault::ExpectedColon)};
}

Status JsonReader::close_object() {
  const int c = peek_ws();
  if (c == '}') {
    ++pos_;
    ++remaining_depth_;
    return ok();
  }
  // Unlike close_array, any comma here is reported as a trailing comma, whatever follows it.
  if (c == ',') return Err{peek_error(JsonFault::TrailingComma)};
  return Err{peek_error(c == kEnd ? JsonFault::EofWhileParsingObject
                                  : JsonFault::TrailingCharacters)};
}

// Scalars are consumed to build their description, so the error falls after them: "doc" at offset
// 0 is reported at column 5. Arrays and maps are not consumed, so the error stays on their
// bracket. Faults in the scalar's own syntax are returned instead of the type message.
JsonError JsonReader::invalid_type(std::string_view expected) {
  std::string found;
  switch (peek_ws()) {
    case kEnd:
      return error(JsonFault::EofWhileParsingValue);
    case 'n':
      if (auto s = parse_literal("null"); !s) return std::move(s).error();
      found = "null";
      break;
    case 't':
      if (auto s = parse_literal("true"); !s) return std::move(s).error();
      found = describe_bool(true);
      break;
    case 'f':
      if (auto s = parse_literal("false"); !s) return std::move(s).error();
      found = describe_bool(false);
      break;
    case '"': {
      std::string_view text;
      bool escaped = false;
      if (auto s = parse_string(text, escaped); !s) return std::move(s).error();
      found = describe_string(text);
      break;
    }
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default: {
      if (peek() != '-' && !is_digit(peek())) return peek_error(JsonFault::ExpectedValue);
      JsonNumber n;
      if (auto s = parse_number(n); !s) return std::move(s).error();
      found = describe_number(n);
      break;
    }
  }
  return message(invalid_type_text(found, expected));
}

// ---- Leaf fields --------------------------------------------------------------------------

Status read_text(JsonReader& r, std::string& out) {
  // The text is copied because an escaped string's view lies in scratch_ and does not outlive the
  // next parse.
  if (r.peek_ws() != '"') return Err{r.invalid_type("a string")};
  std::string_view text;
  bool escaped = false;
  VEL_JSON_TRY(r.parse_string(text, escaped));
  out.assign(text);
  return ok();
}

namespace {

bool starts_number(int c) { return c == '-' || is_digit(c); }

}  // namespace

// An unsigned value above INT64_MAX, such as 9223372036854775808, is an invalid value. Any double,
// including 1.5 or -0, is an invalid type.
Status read_i64(JsonReader& r, std::int64_t& out) {
  if (!starts_number(r.peek_ws())) return Err{r.invalid_type("i64")};
  JsonNumber n;
  VEL_JSON_TRY(r.parse_number(n));
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return Err{r.message(invalid_value_text(describe_number(n), "i64"))};
      }
      out = static_cast<std::int64_t>(n.u);
      return ok();
    case JsonNumber::Kind::Signed:
      out = n.i;
      return ok();
    case JsonNumber::Kind::Double:
      break;
  }
  return Err{r.message(invalid_type_text(describe_number(n), "i64"))};
}

// Negative integers and values above 4294967295 are invalid values. Doubles are invalid types, and
// since "-0" reads as a double, it is reported as an invalid type.
Status read_u32(JsonReader& r, std::uint32_t& out) {
  if (!starts_number(r.peek_ws())) return Err{r.invalid_type("u32")};
  JsonNumber n;
  VEL_JSON_TRY(r.parse_number(n));
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u > std::numeric_limits<std::uint32_t>::max()) break;
      out = static_cast<std::uint32_t>(n.u);
      return ok();
    case JsonNumber::Kind::Signed:
      break;
    case JsonNumber::Kind::Double:
      return Err{r.message(invalid_type_text(describe_number(n), "u32"))};
  }
  return Err{r.message(invalid_value_text(describe_number(n), "u32"))};
}

Status read_f64(JsonReader& r, double& out) {
  if (!starts_number(r.peek_ws())) return Err{r.invalid_type("f64")};
  JsonNumber n;
  VEL_JSON_TRY(r.parse_number(n));
  // Any number is accepted: integers are converted to double through as_double.
  out = n.as_double();
  return ok();
}

Status read_bool(JsonReader& r, bool& out) {
  const int c = r.peek_ws();
  if (c == 't') {
    VEL_JSON_TRY(r.parse_literal("true"));
    out = true;
    return ok();
  }
  if (c == 'f') {
    VEL_JSON_TRY(r.parse_literal("false"));
    out = false;
    return ok();
  }
  return Err{r.invalid_type("a boolean")};
}

Status read_unit(JsonReader& r, std::string_view expected) {
  // Only the literal null is accepted. Any other value is reported against expected.
  if (r.peek_ws() == 'n') return r.parse_literal("null");
  return Err{r.invalid_type(expected)};
}

}  // namespace json
}  // namespace vel::ast
