// Whatever the line, the token texts make up the line exactly, and deep nesting neither
// crashes nor runs away.
#include <random>
#include <string>

#include "highlight/lexers.hpp"
#include "highlight/test_support.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

// Pieces that open, close or switch constructs in some language, plus plain text.
constexpr std::string_view kPieces[] = {
    "'",    "\"",   "'''",  "\"\"\"", "`",     "\\",   "{",      "}",     "(",      ")",
    "[",    "]",    "[[",   "]]",     "<",     ">",    "<<",     "<<-",   "<<~",    "<(",
    ">(",   "#",    "#{",   "#[",     "#![",   "$",    "$(",     "$((",   "${",     "$'",
    "))",   "/",    "//",   "/*",     "*/",    "*",    "%",      "%w(",   "%q{",    "%(k)s",
    ":",    "::",   ";",    ";;",     "|",     "&",    "=",      "!",     "?",      "@",
    ".",    "..",   ",",    "-",      "+",     "~",    "^",      " ",     "  ",     "\t",
    "f'",   "rb\"", "r#\"", "br\"",   "b'",    "R'",   "x",      "foo",   "Foo",    "_",
    "0x1F", "12",   "1.5",  "1e",     "\\n",   "\\x",  "\\N{",   "if",    "case",   "esac",
    "in",   "do",   "then", "def",    "self",  "EOF",  "=begin", "=end",  "match ", "TODO",
    "é",    "\u00a0", "\u3000", "😀",  "ǅ",     "٣",    "function", "local", "export", "echo",
    "#include", "#define", "a=",  "=(",  "(?P<", "(?#", "{2,3}", "'a'",  "?:",     "!r",
};

constexpr std::string_view kLanguages[] = {"c", "python", "rust", "ruby", "bash", "cobol"};

std::string random_line(std::mt19937& rng) {
  std::uniform_int_distribution<int> count(0, 24);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(kPieces) - 1);
  std::string line;
  for (int i = count(rng); i > 0; --i) line += kPieces[piece(rng)];
  return line;
}

TEST(Property, TokenTextsConcatenateToTheLine) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::size_t> language(0, std::size(kLanguages) - 1);
  std::uniform_int_distribution<int> block_lines(1, 8);
  for (int block = 0; block < 6000; ++block) {
    const std::string_view lang = kLanguages[language(rng)];
    HighlightState state;
    for (int i = block_lines(rng); i > 0; --i) {
      const std::string line = random_line(rng);
      const TokenLine tokens = highlight_line(line, lang, state);
      ASSERT_EQ(joined(tokens), line) << lang;
      if (find_language(lang) != nullptr) {
        for (std::size_t t = 0; t < tokens.size(); ++t) {
          ASSERT_FALSE(tokens[t].text.empty()) << lang << ": " << line;
        }
      }
    }
  }
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(Property, PathologicalLinesStayWhole) {
  // Deep nesting gets a megabyte; the other openers a length at which a search repeated
  // from every opener would already take billions of steps.
  constexpr std::size_t kMegabyte = 1 << 20;
  constexpr std::size_t kLong = 1 << 16;
  const struct {
    std::string_view language;
    std::string_view piece;
    std::size_t size;
  } cases[] = {
      {"python", "f'{", kMegabyte},  {"ruby", "\"#{", kMegabyte},   {"bash", "$(", kMegabyte},
      {"bash", "`", kMegabyte},      {"bash", "\"$(", kMegabyte},   {"bash", "<(", kMegabyte},
      {"python", "f\"{x.", kLong},    {"python", "'{", kLong},      {"python", "'%(", kLong},
      {"python", "'%(%(x", kLong},   {"python", "'''{", kLong},    {"python", "r'(?P<", kLong},
      {"python", "@", kLong},        {"python", "rf'{", kLong},    {"python", "'\\N{", kLong},
      {"c", "\"%", kLong},            {"c", "/*", kLong},           {"c", "'\\\\", kLong},
      {"rust", "#", kLong},          {"rust", "r#", kLong},        {"rust", "/*", kLong},
      {"ruby", "#{\"", kLong},        {"ruby", "%w(", kLong},       {"ruby", "(<<", kLong},
      {"ruby", "x /", kLong},        {"bash", "${", kLong},        {"bash", "$((", kLong},
      {"bash", "([", kLong},         {"bash", "a[", kLong},        {"bash", "[a", kLong},
      {"bash", "arr=([", kLong},     {"bash", "1 ", kLong},
  };
  for (const auto& c : cases) {
    const std::string line = repeated(c.piece, c.size / c.piece.size());
    HighlightState state;
    const TokenLine tokens = highlight_line(line, c.language, state);
    EXPECT_EQ(joined(tokens), line) << c.language << " " << c.piece;
    // A following line still lexes.
    EXPECT_EQ(joined(highlight_line("x", c.language, state)), "x") << c.language << " " << c.piece;
  }
  // Here-document bodies expand too: deep nesting inside them.
  const struct {
    std::string_view language;
    std::string_view opener;
    std::string_view piece;
  } bodies[] = {{"ruby", "x = <<EOS", "#{\""}, {"bash", "cat <<EOF", "$("}};
  for (const auto& c : bodies) {
    HighlightState state;
    highlight_line(c.opener, c.language, state);
    ASSERT_TRUE(state.heredoc_terminator) << c.language;
    const std::string line = repeated(c.piece, kMegabyte / c.piece.size()) + "}";
    EXPECT_EQ(joined(highlight_line(line, c.language, state)), line) << c.language;
  }
  // A leading run of blanks is checked once, not again at every later string or "@".
  const std::string blanks = repeated(" ", kLong) + repeated("'' @", kLong);
  EXPECT_EQ(joined(highlight_one("python", blanks)), blanks);
}

// Nested f-string expressions are lexed up to the nesting limit; deeper, the rest of the
// expression is one token of the string's class.
TEST(Property, FStringNestingStopsAtTheLimit) {
  // The outermost string is lexed by the top level; each further string one level deeper.
  const TokenLine at_limit = highlight_one("python", repeated("f'{", kMaxNesting + 1));
  ASSERT_GE(at_limit.size(), 2u);
  EXPECT_EQ(at_limit[at_limit.size() - 2], (HighlightToken{SpecialStringTok, "f'"}));
  EXPECT_EQ(at_limit.back(), (HighlightToken{SpecialCharTok, "{"}));

  const TokenLine past_limit = highlight_one("python", repeated("f'{", kMaxNesting + 3));
  ASSERT_GE(past_limit.size(), 2u);
  EXPECT_EQ(past_limit[past_limit.size() - 2], (HighlightToken{SpecialCharTok, "{"}));
  EXPECT_EQ(past_limit.back(), (HighlightToken{SpecialStringTok, "f'{f'{"}));
}

// Ruby interpolations nest the same way: a fresh lexer per "#{", up to the limit.
TEST(Property, RubyInterpolationNestingStopsAtTheLimit) {
  const TokenLine at_limit = highlight_one("ruby", repeated("\"#{", kMaxNesting + 1));
  ASSERT_GE(at_limit.size(), 2u);
  EXPECT_EQ(at_limit[at_limit.size() - 2], (HighlightToken{StringTok, "\""}));
  EXPECT_EQ(at_limit.back(), (HighlightToken{SpecialCharTok, "#{"}));

  const TokenLine past_limit = highlight_one("ruby", repeated("\"#{", kMaxNesting + 2));
  ASSERT_GE(past_limit.size(), 2u);
  EXPECT_EQ(past_limit[past_limit.size() - 2], (HighlightToken{SpecialCharTok, "#{"}));
  EXPECT_EQ(past_limit.back(), (HighlightToken{StringTok, "\"#{"}));
}

// Bash substitutions, a backquote included, nest one call per level, up to the limit.
TEST(Property, BashSubstitutionNestingStopsAtTheLimit) {
  const struct {
    std::string_view opener;
    TokenClass opener_class;
  } cases[] = {{"$(", VariableTok}, {"`", KeywordTok}};
  for (const auto& c : cases) {
    const std::string at_limit = repeated(c.opener, kMaxNesting + 1);
    EXPECT_EQ(highlight_one("bash", at_limit), (TokenLine{{c.opener_class, at_limit}}))
        << c.opener;
    EXPECT_EQ(highlight_one("bash", repeated(c.opener, kMaxNesting + 2)),
              (TokenLine{{c.opener_class, at_limit}, {NormalTok, std::string(c.opener)}}))
        << c.opener;
  }
  // Below the limit every level closes again.
  const std::string closed = repeated("$(", kMaxNesting) + repeated(")", kMaxNesting);
  HighlightState state;
  EXPECT_EQ(highlight_line(closed, "bash", state),
            (TokenLine{{VariableTok, closed}}));
  EXPECT_EQ(state.substitution_depth, 0u);
}

}  // namespace
}  // namespace vel::highlight
