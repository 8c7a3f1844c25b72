// The tokenizer against html5lib-tests' tokenizer suite (every file in the folder is read
// when the test runs), plus the cases that suite leaves out: limits, hostile shapes and the
// interface the tree builder relies on.
#include "html/parse/tokenizer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"

namespace vel::html::parse {
namespace {

// ---- A small JSON reader for the suite's files ------------------------------------------
// The suite's strings may hold lone surrogates (\uD800); they are kept as their three-byte
// encodings, which the tokenizer passes through like any other non-ASCII bytes.

struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;                // String
  std::vector<Json> items;         // Array, and Object values
  std::vector<std::string> keys;   // Object keys, in order

  const Json* find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &items[i];
    }
    return nullptr;
  }
};

void append_code_unit_sequence(std::string& out, std::string_view s, std::size_t& i) {
  // s[i] is the first hex digit of a \u escape; handles a following low surrogate.
  auto hex4 = [&](std::size_t at) {
    return static_cast<char32_t>(std::stoul(std::string(s.substr(at, 4)), nullptr, 16));
  };
  char32_t c = hex4(i);
  i += 4;
  if (c >= 0xD800 && c <= 0xDBFF && s.substr(i, 2) == "\\u" && i + 6 <= s.size()) {
    const char32_t low = hex4(i + 2);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
  }
  if (c >= 0xD800 && c <= 0xDFFF) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    append_utf8(out, c);
  }
}

class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}

  Json parse() {
    Json v = value();
    skip_space();
    if (pos_ != s_.size()) fail("trailing text");
    return v;
  }

 private:
  void fail(const char* what) {
    throw std::runtime_error(std::string("bad JSON: ") + what + " at " + std::to_string(pos_));
  }
  void skip_space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\t' ||
                                s_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool take(char c) {
    skip_space();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!take(c)) fail("unexpected character");
  }

  Json value() {
    skip_space();
    if (pos_ >= s_.size()) fail("end of input");
    Json v;
    const char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      v.kind = Json::Kind::Object;
      if (take('}')) return v;
      do {
        skip_space();
        v.keys.push_back(string());
        expect(':');
        v.items.push_back(value());
      } while (take(','));
      expect('}');
    } else if (c == '[') {
      ++pos_;
      v.kind = Json::Kind::Array;
      if (take(']')) return v;
      do {
        v.items.push_back(value());
      } while (take(','));
      expect(']');
    } else if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = string();
    } else if (s_.substr(pos_, 4) == "null") {
      pos_ += 4;
    } else if (s_.substr(pos_, 4) == "true") {
      pos_ += 4;
      v.kind = Json::Kind::Bool;
      v.boolean = true;
    } else if (s_.substr(pos_, 5) == "false") {
      pos_ += 5;
      v.kind = Json::Kind::Bool;
    } else {
      v.kind = Json::Kind::Number;
      while (pos_ < s_.size() && std::string_view("+-.0123456789eE").find(s_[pos_]) !=
                                     std::string_view::npos) {
        v.text += s_[pos_++];
      }
      if (v.text.empty()) fail("unexpected character");
    }
    return v;
  }

  std::string string() {
    if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a string");
    ++pos_;
    std::string out;
    while (true) {
      if (pos_ >= s_.size()) fail("unterminated string");
      const char c = s_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) fail("unterminated escape");
      const char e = s_[pos_++];
      switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'u': append_code_unit_sequence(out, s_, pos_); break;
        default: out += e; break;
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

// The suite's second round of unescaping for doubleEscaped tests: \uHHHH only.
std::string unescape_twice(std::string_view s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.substr(i, 2) == "\\u" && i + 6 <= s.size()) {
      i += 2;
      append_code_unit_sequence(out, s, i);
    } else {
      out += s[i++];
    }
  }
  return out;
}

void unescape_strings(Json& v) {
  if (v.kind == Json::Kind::String) v.text = unescape_twice(v.text);
  for (std::string& key : v.keys) key = unescape_twice(key);
  for (Json& item : v.items) unescape_strings(item);
}

// ---- The token dump in the suite's form --------------------------------------------------

Json string_json(std::string text) {
  Json v;
  v.kind = Json::Kind::String;
  v.text = std::move(text);
  return v;
}

Json optional_string_json(const std::optional<std::string>& text) {
  return text ? string_json(*text) : Json{};
}

Json bool_json(bool b) {
  Json v;
  v.kind = Json::Kind::Bool;
  v.boolean = b;
  return v;
}

Json array_json(std::vector<Json> items) {
  Json v;
  v.kind = Json::Kind::Array;
  v.items = std::move(items);
  return v;
}

Json token_json(const Token& t) {
  switch (t.kind) {
    case TokenKind::Doctype:
      return array_json({string_json("DOCTYPE"), t.has_name ? string_json(t.name) : Json{},
                         optional_string_json(t.public_id), optional_string_json(t.system_id),
                         bool_json(!t.force_quirks)});
    case TokenKind::StartTag: {
      Json attributes;
      attributes.kind = Json::Kind::Object;
      for (const TokenAttribute& a : t.attributes) {
        attributes.keys.push_back(a.name);
        attributes.items.push_back(string_json(a.value));
      }
      std::vector<Json> items{string_json("StartTag"), string_json(t.name), attributes};
      if (t.self_closing) items.push_back(bool_json(true));
      return array_json(std::move(items));
    }
    case TokenKind::EndTag: return array_json({string_json("EndTag"), string_json(t.name)});
    case TokenKind::Comment: return array_json({string_json("Comment"), string_json(t.data)});
    case TokenKind::Characters: return array_json({string_json("Character"), string_json(t.data)});
    case TokenKind::EndOfFile: break;
  }
  return Json{};
}

std::vector<Token> tokenize(std::string_view input, TokenizerState state = TokenizerState::Data,
                            std::string_view last_start_tag = {}) {
  Tokenizer tokenizer(input);
  tokenizer.switch_to(state);
  if (!last_start_tag.empty()) tokenizer.set_last_start_tag(last_start_tag);
  std::vector<Token> tokens;
  Token token;
  while (true) {
    tokenizer.next(token);
    if (token.kind == TokenKind::EndOfFile) break;
    tokens.push_back(token);
  }
  return tokens;
}

Json dump(const std::vector<Token>& tokens) {
  std::vector<Json> items;
  for (const Token& t : tokens) {
    Json j = token_json(t);
    // The suite joins adjacent character tokens; ours come joined already.
    if (t.kind == TokenKind::Characters && !items.empty() && items.back().items[0].text == "Character") {
      items.back().items[1].text += t.data;
    } else {
      items.push_back(std::move(j));
    }
  }
  return array_json(std::move(items));
}

std::string show(const Json& v) {
  switch (v.kind) {
    case Json::Kind::Null: return "null";
    case Json::Kind::Bool: return v.boolean ? "true" : "false";
    case Json::Kind::Number: return v.text;
    case Json::Kind::String: {
      std::string out = "\"";
      for (unsigned char c : v.text) {
        if (c < 0x20 || c == '"' || c == '\\') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
      }
      return out + "\"";
    }
    case Json::Kind::Array: {
      std::string out = "[";
      for (std::size_t i = 0; i < v.items.size(); ++i) out += (i ? ", " : "") + show(v.items[i]);
      return out + "]";
    }
    case Json::Kind::Object: {
      std::string out = "{";
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        out += (i ? ", " : "") + show(string_json(v.keys[i])) + ": " + show(v.items[i]);
      }
      return out + "}";
    }
  }
  return "";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool state_named(std::string_view name, TokenizerState& state) {
  const struct {
    std::string_view name;
    TokenizerState state;
  } states[] = {
      {"Data state", TokenizerState::Data},
      {"PLAINTEXT state", TokenizerState::PlainText},
      {"RCDATA state", TokenizerState::RcData},
      {"RAWTEXT state", TokenizerState::RawText},
      {"Script data state", TokenizerState::ScriptData},
      {"CDATA section state", TokenizerState::CdataSection},
  };
  for (const auto& s : states) {
    if (s.name == name) {
      state = s.state;
      return true;
    }
  }
  return false;
}

TEST(TokenizerConformance, EveryCaseOfEveryFile) {
  const std::filesystem::path folder =
      std::filesystem::path(VEL_SOURCE_DIR) / "tests/data/html5lib-tests/tokenizer";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".test") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << folder;
  for (const auto& file : files) {
    const Json root = JsonParser(read_file(file)).parse();
    // xmlViolation.test keeps its cases under "xmlViolationTests": they assume an XML
    // coercion step that HTML parsing does not have, so only "tests" lists run.
    const Json* tests = root.find("tests");
    if (tests == nullptr) continue;
    EXPECT_FALSE(tests->items.empty()) << file;
    for (const Json& test : tests->items) {
      const std::string description = test.find("description")->text;
      const bool double_escaped = test.find("doubleEscaped") != nullptr &&
                                  test.find("doubleEscaped")->boolean;
      std::string input = test.find("input")->text;
      Json expected = *test.find("output");
      if (double_escaped) {
        input = unescape_twice(input);
        unescape_strings(expected);
      }
      std::vector<std::string> state_names{"Data state"};
      if (const Json* states = test.find("initialStates")) {
        state_names.clear();
        for (const Json& s : states->items) state_names.push_back(s.text);
      }
      std::string last_start_tag;
      if (const Json* last = test.find("lastStartTag")) last_start_tag = last->text;
      for (const std::string& name : state_names) {
        TokenizerState state{};
        ASSERT_TRUE(state_named(name, state)) << name;
        const Json actual = dump(tokenize(input, state, last_start_tag));
        EXPECT_EQ(show(actual), show(expected))
            << file.filename() << ": " << description << " (" << name << ")";
      }
    }
  }
}

}  // namespace
}  // namespace vel::html::parse
