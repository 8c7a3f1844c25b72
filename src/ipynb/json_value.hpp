#pragma once
// The notebook's JSON values: read over the tree JSON reader's syntax layer, printed in the
// notebook's indented text form or compactly. Objects are held sorted by key bytes, one
// entry per key (a later duplicate wins), so "first" always means the smallest key.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/json_read.hpp"
#include "core/result.hpp"

namespace vel::ipynb {

// At most 127 arrays and objects open at once in a notebook (the 128th fails): values are
// read with an explicit stack, but freed and printed by recursion.
inline constexpr std::uint32_t kMaxNotebookJsonDepth = 128;

struct JsonMember;

/// One JSON value; integers keep their exact value (unsigned, or a negative signed one).
struct JsonValue {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Double, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  std::string text;                 // String
  std::vector<JsonValue> items;     // Array
  std::vector<JsonMember> members;  // Object, sorted by key, keys unique

  static JsonValue string(std::string text);
  static JsonValue object();
  static JsonValue array();
  static JsonValue unsigned_integer(std::uint64_t value);

  bool is_object() const { return kind == Kind::Object; }
  bool is_array() const { return kind == Kind::Array; }
  bool is_string() const { return kind == Kind::String; }
  /// Returns the member value under key, or null when this is no object or lacks the key.
  const JsonValue* find(std::string_view key) const;
  /// Sets key to value in an object, keeping the key order; replaces an existing value.
  void set(std::string_view key, JsonValue value);
  /// Removes key from an object when present.
  void erase(std::string_view key);
  /// Appends a member to an object out of order; order_members() must follow.
  void add(std::string key, JsonValue value);
  /// Sorts an object built with add() by key bytes; of equal keys the last added stays.
  void order_members();
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

/// Reads one whole JSON text (white space around it allowed); fails with the tree JSON
/// reader's positioned error, nesting limit included.
Result<JsonValue, ast::JsonError> parse_json_value(std::string_view text);

/// Appends the indented form: two spaces per level, keys in order, "{}" and "[]" when
/// empty, no final line feed.
void print_json_pretty(const JsonValue& value, std::string& out);

/// Appends the compact form: the same text without any white space.
void print_json_compact(const JsonValue& value, std::string& out);

/// Returns the compact form.
std::string compact_json(const JsonValue& value);

}  // namespace vel::ipynb
