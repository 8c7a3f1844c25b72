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
  // Numbers are not converted: their source text stays in text and show prints it back unchanged,
  // which is all the comparison needs.
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;                // String
  // For an Object, keys[i] names items[i]; find and show both rely on the two vectors having the
  // same length.
  std::vector<Json> items;         // Array, and Object values
  std::vector<std::string> keys;   // Object keys, in order

  // Searches keys in order, so with repeated keys the first one wins. Returns nullptr when the key
  // is absent, which is always the case for a value that is not an Object, since its keys stay
  // empty.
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
  // The i + 6 bound ensures the second escape's four digits lie inside s before hex4 reads them.
  if (c >= 0xD800 && c <= 0xDBFF && s.substr(i, 2) == "\\u" && i + 6 <= s.size()) {
    const char32_t low = hex4(i + 2);
    // When the next escape is not a low surrogate, i stays before it, so the caller reads it as an
    // escape of its own.
    if (low >= 0xDC00 && low <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
  }
  // An unpaired surrogate gets the three-byte pattern written out here rather than through
  // append_utf8: 0xD800 becomes ED A0 80.
  if (c >= 0xD800 && c <= 0xDFFF) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    append_utf8(out, c);
  }
}

// A recursive-descent reader over a view of the text. Every step advances the shared pos_, and any
// error throws std::runtime_error carrying that position.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : s_(text) {}

  // Reads one value and then allows nothing but white space; any text after the value fails the
  // whole file.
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
  // Skips white space before looking, so expect and take accept spaces and line ends before any
  // punctuation.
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
    // Objects keep keys and values in source order, repeated keys included; take('}') handles the
    // empty object before the loop asks for a key.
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
      // Literals are matched by prefix only; a word like "nullx" leaves "x" behind, which the
      // enclosing expect or parse then rejects.
      pos_ += 4;
    } else if (s_.substr(pos_, 4) == "true") {
      pos_ += 4;
      v.kind = Json::Kind::Bool;
      v.boolean = true;
    } else if (s_.substr(pos_, 5) == "false") {
      pos_ += 5;
      v.kind = Json::Kind::Bool;
    } else {
      // Numbers are any run of sign, digit, dot and exponent characters, checked no further; an
      // empty run means the character starts no value at all.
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
        // pos_ is at the first hex digit here, and append_code_unit_sequence moves it past the
        // digits it consumed.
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
  // The JSON round has already turned each escape into a literal backslash-u. Here each such
  // six-character sequence becomes its code unit or pair, and any other backslash passes through
  // as plain text.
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

// Recurses through arrays and objects and rewrites object keys as well, since expected attribute
// names can carry escapes too.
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

// An absent identifier becomes JSON null and a present one a string, so the two stay
// distinguishable in the comparison.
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

// Builds the suite's array form of a token. A DOCTYPE's last field is the inverse of force_quirks
// and its name is null unless has_name is set; a start tag gets a trailing true only when
// self-closing. EndOfFile yields null, though tokenize never passes one in.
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

// Runs a fresh tokenizer to the end and returns every token before EndOfFile. An empty
// last_start_tag skips set_last_start_tag and leaves the tokenizer's own default.
std::vector<Token> tokenize(std::string_view input, TokenizerState state = TokenizerState::Data,
                            std::string_view last_start_tag = {}) {
  Tokenizer tokenizer(input);
  tokenizer.switch_to(state);
  if (!last_start_tag.empty()) tokenizer.set_last_start_tag(last_start_tag);
  std::vector<Token> tokens;
  // The same Token is reused for every call, so next must reset every field; push_back stores a
  // copy each time.
  Token token;
  while (true) {
    tokenizer.next(token);
    if (token.kind == TokenKind::EndOfFile) break;
    tokens.push_back(token);
  }
  return tokens;
}

// Merges consecutive Characters tokens into one entry, the way the expected outputs are written;
// items.back().items[0] is the kind string that every token_json array starts with.
Json dump(const std::vector<Token>& tokens) {
  std::vector<Json> items;
  for (const Token& t : tokens) {
    Json j = token_json(t);
    // The suite joins adjacent character tokens; ours come joined already.
    if (t.kind == TokenKind::Characters && !items.empty() &&
        items.back().items[0].text == "Character") {
      items.back().items[1].text += t.data;
    } else {
      items.push_back(std::move(j));
    }
  }
  return array_json(std::move(items));
}

// Renders a Json as fixed text, so EXPECT_EQ compares and prints a single string. Bytes below
// 0x20, quotes and backslashes appear as \xHH so that invisible differences show in a failure;
// other bytes, UTF-8 included, are written raw. Objects print in key order, so attribute order
// counts in the comparison.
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

// Binary mode keeps every byte, CR included, so the files reach the parser exactly as stored.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Maps the suite's state names to TokenizerState. An unknown name returns false and leaves state
// untouched, which the caller turns into a fatal assertion.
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
  // Sorting gives a fixed order on every platform, since directory_iterator promises none.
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
      // Double-escaped cases need the second round on the input and on every string of the
      // expected output alike.
      if (double_escaped) {
        input = unescape_twice(input);
        unescape_strings(expected);
      }
      // Cases without initialStates run in the Data state only; when the list is given, it
      // replaces that default.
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
        // tokenize builds a new tokenizer for each state, so one state's run cannot affect the
        // next.
        const Json actual = dump(tokenize(input, state, last_start_tag));
        EXPECT_EQ(show(actual), show(expected))
            << file.filename() << ": " << description << " (" << name << ")";
      }
    }
  }
}

}  // namespace
}  // namespace vel::html::parse

namespace vel::html::parse {
namespace {

// Tokens in a short readable form: "S:p a=1 b=2", "E:p", "C:text", "#comment", "D:html".
std::string brief(const Token& t) {
  switch (t.kind) {
    case TokenKind::Doctype: return "D:" + t.name;
    // Attributes print in token order as name=value, and a trailing " /" marks a self-closing tag,
    // as in "S:p a= /".
    case TokenKind::StartTag: {
      std::string out = "S:" + t.name;
      for (const TokenAttribute& a : t.attributes) out += " " + a.name + "=" + a.value;
      return out + (t.self_closing ? " /" : "");
    }
    case TokenKind::EndTag: return "E:" + t.name;
    case TokenKind::Comment: return "#" + t.data;
    case TokenKind::Characters: return "C:" + t.data;
    case TokenKind::EndOfFile: return "EOF";
  }
  return "";
}

// Tokenizes in the Data state with no last start tag and turns each token into its brief form.
std::vector<std::string> briefs(std::string_view input) {
  std::vector<std::string> out;
  for (const Token& t : tokenize(input)) out.push_back(brief(t));
  return out;
}

using Briefs = std::vector<std::string>;

// CR alone and CR LF both become one LF before tokenizing: "\r\r\n\n\r" is CR, CR LF, LF, CR, so
// four LFs. In the last case the CRs inside the tag act as the white space around the attribute
// name, equals sign and value.
TEST(Tokenizer, TurnsEveryLineEndIntoLineFeed) {
  const struct {
    std::string_view input;
    Briefs tokens;
  } cases[] = {
      {"a\r\nb\rc\r", {"C:a\nb\nc\n"}},
      {"\r\r\n\n\r", {"C:\n\n\n\n"}},
      {"<p a=\"x\r\ny\" b='\r'>", {"S:p a=x\ny b=\n"}},
      {"<!--a\r\rb-->", {"#a\n\nb"}},
      {"<p\ra\r\n=\rb>", {"S:p a=b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(briefs(c.input), c.tokens) << c.input;
}

// Names compare after lower-casing, so A=2 repeats a. A dropped attribute's value, character
// references included, goes nowhere.
TEST(Tokenizer, KeepsTheFirstOfDuplicateAttributes) {
  const struct {
    std::string_view input;
    Briefs tokens;
  } cases[] = {
      // The attribute after a duplicate keeps its own name.
      {"<p a=1 a b=2>", {"S:p a=1 b=2"}},
      {"<p a=1 A=2 a=3 b>", {"S:p a=1 b="}},
      {"<p a=\"&amp;\" a=\"&lt;\" c>", {"S:p a=& c="}},
      {"<p a=1 a>x", {"S:p a=1", "C:x"}},
      {"<p a a/>", {"S:p a= /"}},
      // End tags drop their attributes altogether.
      {"</p a=1 a=2>", {"E:p"}},
  };
  for (const auto& c : cases) EXPECT_EQ(briefs(c.input), c.tokens) << c.input;
}

TEST(Tokenizer, FindsDuplicatesAmongManyAttributes) {
  // Around the switch from direct comparison to the hash set, and far past it: n distinct
  // names, then each again with another value, then the first once more.
  for (std::size_t n : {7u, 8u, 9u, 10u, 64u, 20000u}) {
    std::string input = "<p";
    for (std::size_t i = 0; i < n; ++i) input += " a" + std::to_string(i) + "=" + std::to_string(i);
    // The repeats come in reverse order and in upper case, so finding them depends on lower-casing
    // and not on position.
    for (std::size_t i = n; i-- > 0;) input += " A" + std::to_string(i) + "=x";
    input += " a0 z=last>";
    const std::vector<Token> tokens = tokenize(input);
    ASSERT_EQ(tokens.size(), 1u);
    const std::vector<TokenAttribute>& attributes = tokens[0].attributes;
    ASSERT_EQ(attributes.size(), n + 1) << n;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(attributes[i], (TokenAttribute{"a" + std::to_string(i), std::to_string(i)}));
    }
    EXPECT_EQ(attributes[n], (TokenAttribute{"z", "last"}));
  }
}

// A run continues across anything that produces no token of its own: "</>" emits nothing and a
// final "<" stays text, so "a</>b&#x41;<" is one run. A long name that matches no reference stays
// as written.
TEST(Tokenizer, EmitsMaximalCharacterRuns) {
  const struct {
    std::string_view input;
    Briefs tokens;
  } cases[] = {
      {"a&amp;b<!---->c", {"C:a&b", "#", "C:c"}},
      {"a</>b&#x41;<", {"C:abA<"}},
      {std::string_view("a\0b", 3), {std::string("C:a\0b", 5)}},
      {"&abcdefghijklmnopqrstuvwxyz0123456789;&amp", {"C:&abcdefghijklmnopqrstuvwxyz0123456789;&"}},
  };
  for (const auto& c : cases) EXPECT_EQ(briefs(c.input), c.tokens) << c.input;
}

// After the last token, next keeps returning EndOfFile however often it is called.
TEST(Tokenizer, EndOfFileRepeats) {
  Tokenizer tokenizer("<p>");
  Token token;
  tokenizer.next(token);
  EXPECT_EQ(brief(token), "S:p");
  for (int i = 0; i < 3; ++i) {
    tokenizer.next(token);
    EXPECT_EQ(token.kind, TokenKind::EndOfFile);
  }
}

// Drives the tokenizer the way the tree builder does: the state switches right after the
// start tag that asks for it, and CDATA sections only while foreign content is open.
Briefs drive(std::string_view input) {
  // The switch happens after next has returned the start tag and before the following call, which
  // is the only moment the tokenizer can act on its new state.
  Tokenizer tokenizer(input);
  Briefs out;
  Token token;
  while (true) {
    tokenizer.next(token);
    if (token.kind == TokenKind::EndOfFile) return out;
    out.push_back(brief(token));
    if (token.kind == TokenKind::StartTag) {
      const std::string& name = token.name;
      if (name == "title" || name == "textarea") tokenizer.switch_to(TokenizerState::RcData);
      if (name == "style" || name == "xmp") tokenizer.switch_to(TokenizerState::RawText);
      if (name == "script") tokenizer.switch_to(TokenizerState::ScriptData);
      if (name == "plaintext") tokenizer.switch_to(TokenizerState::PlainText);
      if (name == "svg") tokenizer.set_cdata_allowed(true);
    } else if (token.kind == TokenKind::EndTag && token.name == "svg") {
      tokenizer.set_cdata_allowed(false);
    }
  }
}

// "</title >" still ends RCDATA, since white space may follow the name. Outside svg, "<![CDATA["
// opens a bogus comment whose text starts with "[CDATA[". In RCDATA a NUL comes out as three
// bytes, while Data passes it through.
TEST(Tokenizer, FollowsTheStateTheTreeBuilderSets) {
  const struct {
    std::string_view input;
    Briefs tokens;
  } cases[] = {
      {"<title>a<b>&amp;</title ><b>", {"S:title", "C:a<b>&", "E:title", "S:b"}},
      {"<style>&amp;</b></style>", {"S:style", "C:&amp;</b>", "E:style"}},
      {"<script><!--<script></script>-->x</script>",
       {"S:script", "C:<!--<script></script>-->x", "E:script"}},
      {"<plaintext></plaintext>", {"S:plaintext", "C:</plaintext>"}},
      {"<svg><![CDATA[a<b]]></svg><![CDATA[c]]>", {"S:svg", "C:a<b", "E:svg", "#[CDATA[c]]"}},
      {std::string_view("<textarea>\0</textarea>", 22),
       {"S:textarea", "C:\xEF\xBF\xBD", "E:textarea"}},
  };
  for (const auto& c : cases) EXPECT_EQ(drive(c.input), c.tokens) << c.input;
}

TEST(Tokenizer, DecidesOnCdataAfterTheTextBeforeIt) {
  // The text before "<![CDATA[" reaches the tree builder before the tokenizer asks whether
  // CDATA is allowed, since that text may change the current node.
  Tokenizer tokenizer("<svg>a<![CDATA[b]]>");
  Token token;
  tokenizer.next(token);
  EXPECT_EQ(brief(token), "S:svg");
  tokenizer.set_cdata_allowed(true);
  tokenizer.next(token);
  EXPECT_EQ(brief(token), "C:a");
  tokenizer.set_cdata_allowed(false);
  tokenizer.next(token);
  EXPECT_EQ(brief(token), "#[CDATA[b]]");
}

// The doctype fills has_name, public_id and system_id. Every later token of another kind must come
// back with those cleared, and tokens that are not start tags with no attributes and no
// self-closing flag.
TEST(Tokenizer, ClearsEveryFieldOfAReusedToken) {
  Tokenizer tokenizer("<!DOCTYPE html PUBLIC 'x' 'y'><p a='1'/><!--c--></p>t");
  Token token;
  tokenizer.next(token);
  EXPECT_EQ(brief(token), "D:html");
  EXPECT_EQ(token.public_id, "x");
  for (std::string_view want : {"S:p a=1 /", "#c", "E:p", "C:t"}) {
    tokenizer.next(token);
    EXPECT_EQ(brief(token), want);
    EXPECT_FALSE(token.has_name || token.public_id || token.system_id || token.force_quirks);
    if (token.kind != TokenKind::StartTag) {
      EXPECT_TRUE(token.attributes.empty());
      EXPECT_FALSE(token.self_closing);
    }
  }
}

TEST(Tokenizer, HandlesHostileShapes) {
  // Each completes with the expected tokens; the benchmark measures that the time stays
  // linear.
  const std::size_t n = 1 << 20;
  auto repeat = [](std::string_view piece, std::size_t count) {
    std::string out;
    out.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
  };
  {
    // Each "-<!-" inside the comment looks like the start of "-->" or "<!--" but never completes
    // one, so the whole comment is one token of 4n bytes.
    const std::vector<Token> t = tokenize("<!--" + repeat("-<!-", n) + "-->");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].data.size(), 4 * n);
  }
  {
    // Each of the n / 4 pieces holds a known named reference, a numeric one at the top of the code
    // point range, one whose name only partly matches so the rest stays text, and a bare
    // ampersand.
    const std::vector<Token> t = tokenize(repeat("&amp;&#x10FFFF;&notit;&", n / 4));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].data, repeat("&\xF4\x8F\xBF\xBF\xC2\xACit;&", n / 4));
  }
  {
    // Long references and names that almost match: each is read a bounded way ahead.
    const std::string run = "&" + repeat("a", 40) + "&#" + repeat("9", 40) + ";";
    // Forty letters match no reference and stay as written. Forty nines are far past any code
    // point, so each numeric reference becomes three bytes of substitute text.
    const std::vector<Token> t = tokenize(repeat(run, n / 64));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].data, repeat("&" + repeat("a", 40) + "\xEF\xBF\xBD", n / 64));
  }
  {
    // End tag candidates that never match in RCDATA, and script escapes that never close.
    const std::vector<Token> t = tokenize(repeat("</titl", n / 8), TokenizerState::RcData, "title");
    // Each "</titl" starts an end tag candidate that never reaches "title", so all 6 bytes of
    // every piece stay text.
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].data.size(), 6 * (n / 8));
    // "<!--<script>" enters the escaped script states, and every later "<script" is a fresh
    // candidate that never closes, so its 12 + 7 bytes per piece all stay text.
    const std::vector<Token> s =
        tokenize("<!--<script>" + repeat("<script", n / 8), TokenizerState::ScriptData);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].data.size(), 12 + 7 * (n / 8));
  }
  {
    // n / 2 copies of one name leave one attribute; the duplicate check must stay cheap for each
    // of the others.
    const std::vector<Token> t = tokenize("<p " + repeat("a ", n / 2) + ">");
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].attributes.size(), 1u);
  }
  {
    // The input ends inside the quoted public identifier, which keeps all n bytes, and
    // force_quirks is set.
    const std::vector<Token> t =
        tokenize("<!DOCTYPE " + repeat("x", n) + " PUBLIC \"" + repeat("y", n));
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].public_id->size(), n);
    EXPECT_TRUE(t[0].force_quirks);
  }
}

}  // namespace
}  // namespace vel::html::parse
