/*
 * Holds notebook JSON as a tree of JsonValue: parse_json_value reads text through the shared
 * syntax layer, and print_json writes it back compact or indented. An object's members are kept
 * sorted by key bytes, with duplicate keys collapsed to the one read last, and find, set and erase
 * binary-search on that order. add appends without sorting, so order_members must run after a run
 * of adds and before any lookup. Reading and printing each keep an explicit stack of open
 * containers instead of recursing, so nesting depth is bounded by the reader's depth budget rather
 * than the native stack.
 */
#include "ipynb/json_value.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "ast/debug_text.hpp"
#include "ast/json_read_syntax.hpp"
#include "ast/json_write.hpp"

namespace vel::ipynb {
namespace {

namespace json = ast::json;
using ast::JsonError;
using ast::JsonFault;

// lower_bound needs members already sorted by key; it returns the first member whose key is not
// less than key, which is where set inserts a new key.
auto key_position(std::vector<JsonMember>& members, std::string_view key) {
  return std::lower_bound(members.begin(), members.end(), key,
                          [](const JsonMember& m, std::string_view k) { return m.key < k; });
}

// Orders an object's members by key bytes; among equal keys the one read last stays.
void sort_members(std::vector<JsonMember>& members) {
  // stable_sort keeps equal keys in reading order, so the last one read ends each run of
  // duplicates. Example: k:1, B:2, k:3, a:4 sorts to B, a, k:1, k:3, and the loop then moves k:3
  // over k:1, giving B, a, k:3.
  std::stable_sort(members.begin(), members.end(),
                   [](const JsonMember& a, const JsonMember& b) { return a.key < b.key; });
  // kept is the length of the compacted prefix; each member either replaces the last kept one
  // (same key) or is moved to the end of the prefix.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (kept > 0 && members[kept - 1].key == members[i].key) {
      members[kept - 1] = std::move(members[i]);
    } else {
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
  }
  members.resize(kept);
}

// Only a minus or a digit can start a JSON number; every other valid first character has been
// handled by the switch above.
bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

// Reads one scalar into slot, or opens the array or object that starts here.
json::Status read_value_start(json::JsonReader& r, JsonValue& slot, bool& opened) {
  // Cleared first so that a scalar never leaves the caller pushing a container.
  opened = false;
  const int c = r.peek_ws();
  switch (c) {
    case json::kEnd:
      return Err{r.error(JsonFault::EofWhileParsingValue)};
    // The string's text is assigned into the slot's own storage.
    case '"': {
      std::string_view text;
      bool escaped = false;
      VEL_JSON_TRY(r.parse_string(text, escaped));
      slot.kind = JsonValue::Kind::String;
      slot.text.assign(text);
      return json::ok();
    }
    case 't':
      VEL_JSON_TRY(r.parse_literal("true"));
      slot.kind = JsonValue::Kind::Bool;
      slot.boolean = true;
      return json::ok();
    case 'f':
      VEL_JSON_TRY(r.parse_literal("false"));
      slot.kind = JsonValue::Kind::Bool;
      return json::ok();
    case 'n':
      VEL_JSON_TRY(r.parse_literal("null"));
      return json::ok();
    // enter counts one level against the depth budget and fails past it, which gives the
    // "recursion limit exceeded" message at the 128th bracket.
    case '[':
      VEL_JSON_TRY(r.enter());
      slot.kind = JsonValue::Kind::Array;
      opened = true;
      return json::ok();
    case '{':
      VEL_JSON_TRY(r.enter());
      slot.kind = JsonValue::Kind::Object;
      opened = true;
      return json::ok();
    default:
      break;
  }
  // Any other character fails at its own position, e.g. "x" at column 1.
  if (!starts_number(c)) return Err{r.peek_error(JsonFault::ExpectedValue)};
  json::JsonNumber n;
  VEL_JSON_TRY(r.parse_number(n));
  // The syntax layer picks the number's kind: u64 max stays Unsigned, i64 min is Signed, and
  // anything past the integer ranges or with a fraction or exponent is a Double.
  switch (n.kind) {
    case json::JsonNumber::Kind::Unsigned:
      slot.kind = JsonValue::Kind::Unsigned;
      slot.u = n.u;
      break;
    case json::JsonNumber::Kind::Signed:
      slot.kind = JsonValue::Kind::Signed;
      slot.i = n.i;
      break;
    case json::JsonNumber::Kind::Double:
      slot.kind = JsonValue::Kind::Double;
      slot.d = n.d;
      break;
  }
  return json::ok();
}

// Reads the whole text with an explicit stack of open containers, so depth costs no native
// stack; the syntax layer's depth budget bounds the stack.
json::Status read_root(json::JsonReader& r, JsonValue& root) {
  // first tells next_element and next_key whether a comma must come before the next entry.
  struct Open {
    JsonValue* value;
    bool first;
  };
  std::vector<Open> open;
  JsonValue* slot = &root;
  while (true) {
    bool opened = false;
    // The pointers on the stack stay valid because only the innermost open container grows, and
    // each open container is the last child of its parent, which gains no child until it closes.
    VEL_JSON_TRY(read_value_start(r, *slot, opened));
    if (opened) open.push_back({slot, true});
    // Find where the next value goes, closing what has ended.
    while (true) {
      // An empty stack means the root is complete, either a scalar or a closed container; any text
      // that remains is checked by the caller.
      if (open.empty()) return json::ok();
      Open& top = open.back();
      bool more = false;
      if (top.value->kind == JsonValue::Kind::Array) {
        VEL_JSON_TRY(r.next_element(top.first, more));
        if (more) {
          // The new element is default-constructed and filled in on the next round of the outer
          // loop.
          slot = &top.value->items.emplace_back();
          break;
        }
        VEL_JSON_TRY(r.close_array());
      } else {
        std::string_view key;
        VEL_JSON_TRY(r.next_key(top.first, more, key));
        if (more) {
          // The key is copied into its own string before colon() moves the reader on.
          std::string owned(key);
          VEL_JSON_TRY(r.colon());
          slot = &top.value->members.emplace_back(JsonMember{std::move(owned), {}}).value;
          break;
        }
        VEL_JSON_TRY(r.close_object());
        // Members are sorted once the object closes, which also collapses duplicate keys.
        sort_members(top.value->members);
      }
      open.pop_back();
    }
  }
}

// Writes only scalars; arrays and objects are opened and closed by print_json.
void print_scalar(const JsonValue& v, std::string& out) {
  // 24 characters hold the longest 64-bit number: 20 digits unsigned, or a sign and 19 digits.
  char buf[24];
  switch (v.kind) {
    case JsonValue::Kind::Null: out += "null"; return;
    case JsonValue::Kind::Bool: out += v.boolean ? "true" : "false"; return;
    case JsonValue::Kind::Unsigned:
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v.u).ptr);
      return;
    case JsonValue::Kind::Signed:
      out.append(buf, std::to_chars(buf, buf + sizeof buf, v.i).ptr);
      return;
    case JsonValue::Kind::Double:
      // The debug form is valid JSON for finite values (1.0, 1e21, 1.5e-7); JSON has no
      // infinities or NaN.
      if (std::isfinite(v.d)) {
        ast::append_debug_double(v.d, out);
      } else {
        out += "null";
      }
      return;
    case JsonValue::Kind::String: ast::append_json_string(v.text, out); return;
    case JsonValue::Kind::Array:
    case JsonValue::Kind::Object: return;
  }
}

// One printer for both forms, walking with an explicit stack of open containers.
void print_json(const JsonValue& root, std::string& out, bool pretty) {
  // index is the next child to print; once it reaches the size, the container is closed.
  struct Open {
    const JsonValue* value;
    std::size_t index;
  };
  std::vector<Open> open;
  const JsonValue* next = &root;
  while (true) {
    // A child chosen in the previous round is printed first; a non-empty container is pushed, and
    // its first child is then chosen in the same round.
    if (next != nullptr) {
      const JsonValue& v = *next;
      next = nullptr;
      if (v.kind == JsonValue::Kind::Array) {
        if (v.items.empty()) {
          out += "[]";
        } else {
          out += '[';
          open.push_back({&v, 0});
        }
      } else if (v.kind == JsonValue::Kind::Object) {
        if (v.members.empty()) {
          out += "{}";
        } else {
          out += '{';
          open.push_back({&v, 0});
        }
      } else {
        print_scalar(v, out);
      }
    }
    if (open.empty()) return;
    Open& top = open.back();
    const bool is_array = top.value->kind == JsonValue::Kind::Array;
    const std::size_t size = is_array ? top.value->items.size() : top.value->members.size();
    if (top.index < size) {
      // A comma goes before every child except the first.
      if (top.index > 0) out += ',';
      if (pretty) {
        out += '\n';
        // Children are indented two spaces per open container, e.g. four spaces for the 1 inside
        // {"a": [1]}, and the closing bracket one level less.
        out.append(2 * open.size(), ' ');
      }
      if (is_array) {
        next = &top.value->items[top.index];
      } else {
        const JsonMember& m = top.value->members[top.index];
        ast::append_json_string(m.key, out);
        out += pretty ? ": " : ":";
        next = &m.value;
      }
      ++top.index;
    } else {
      if (pretty) {
        out += '\n';
        out.append(2 * (open.size() - 1), ' ');
      }
      out += is_array ? ']' : '}';
      open.pop_back();
    }
  }
}

}  // namespace

JsonValue JsonValue::string(std::string text) {
  JsonValue v;
  v.kind = Kind::String;
  v.text = std::move(text);
  return v;
}

JsonValue JsonValue::object() {
  JsonValue v;
  v.kind = Kind::Object;
  return v;
}

JsonValue JsonValue::array() {
  JsonValue v;
  v.kind = Kind::Array;
  return v;
}

JsonValue JsonValue::unsigned_integer(std::uint64_t value) {
  JsonValue v;
  v.kind = Kind::Unsigned;
  v.u = value;
  return v;
}

// Returns null for a value that is not an object or for an absent key; the binary search relies on
// members being sorted, as reading, set and order_members leave them.
const JsonValue* JsonValue::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  const auto it = std::lower_bound(
      members.begin(), members.end(), key,
      [](const JsonMember& m, std::string_view k) { return m.key < k; });
  if (it == members.end() || it->key != key) return nullptr;
  return &it->value;
}

// Replaces the value of an existing key in place, or inserts at the sorted position, so the order
// holds without a sort.
void JsonValue::set(std::string_view key, JsonValue value) {
  const auto it = key_position(members, key);
  if (it != members.end() && it->key == key) {
    it->value = std::move(value);
  } else {
    members.insert(it, JsonMember{std::string(key), std::move(value)});
  }
}

// Erasing an absent key changes nothing.
void JsonValue::erase(std::string_view key) {
  const auto it = key_position(members, key);
  if (it != members.end() && it->key == key) members.erase(it);
}

// Appends at the end with no check of order or duplicates; order_members must run before find, set
// or erase are used on this object.
void JsonValue::add(std::string key, JsonValue value) {
  members.push_back(JsonMember{std::move(key), std::move(value)});
}

void JsonValue::order_members() { sort_members(members); }

Result<JsonValue, ast::JsonError> parse_json_value(std::string_view text) {
  // Nesting deeper than kMaxNotebookJsonDepth is refused by the reader, and the stacks in
  // read_root and print_json are bounded by the same limit.
  ast::json::JsonReader r(text, kMaxNotebookJsonDepth);
  JsonValue root;
  if (auto s = read_root(r, root); !s) return Err{std::move(s).error()};
  // After the root only whitespace may remain: "[1] x" fails with trailing characters at column 5.
  if (r.peek_ws() != ast::json::kEnd) return Err{r.peek_error(ast::JsonFault::TrailingCharacters)};
  return root;
}

void print_json_pretty(const JsonValue& value, std::string& out) { print_json(value, out, true); }

void print_json_compact(const JsonValue& value, std::string& out) {
  print_json(value, out, false);
}

std::string compact_json(const JsonValue& value) {
  std::string out;
  print_json_compact(value, out);
  return out;
}

}  // namespace vel::ipynb
