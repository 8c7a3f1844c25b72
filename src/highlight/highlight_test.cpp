// The frame: classes, languages, push_token, alert words, scanners and LaTeX rendering.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/unicode.hpp"
#include "highlight/keyword_tables.hpp"
#include "highlight/lexers.hpp"
#include "highlight/test_support.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

// Pins the numeric values of a few classes and both of their spellings. DocstringTok is rendered
// and styled exactly as CommentTok, and NormalTok has an empty HTML class.
TEST(TokenClasses, NamesFollowTheFixedOrder) {
  EXPECT_EQ(static_cast<int>(NormalTok), 0);
  EXPECT_EQ(static_cast<int>(CommentTok), 11);
  EXPECT_EQ(static_cast<int>(DocstringTok), 26);
  EXPECT_EQ(static_cast<int>(WarningTok), 28);
  EXPECT_EQ(rendered_name(NormalTok), "NormalTok");
  EXPECT_EQ(html_class_name(NormalTok), "");
  EXPECT_EQ(rendered_name(SpecialStringTok), "SpecialStringTok");
  EXPECT_EQ(html_class_name(SpecialStringTok), "ss");
  EXPECT_EQ(rendered_name(DocstringTok), "CommentTok");
  EXPECT_EQ(html_class_name(DocstringTok), "co");
  EXPECT_EQ(html_class_name(DocumentationTok), "do");
  EXPECT_EQ(html_class_name(WarningTok), "wa");
}

// Five pushes give two tokens. The empty NormalTok is dropped, so nothing separates the three
// CharTok pieces and they join into "'a'". Only the differing class of ";" starts a new token.
TEST(PushToken, MergesNeighboursOfOneClassAndDropsEmptyTexts) {
  TokenLine tokens;
  push_token(tokens, CharTok, "'");
  push_token(tokens, CharTok, "a");
  push_token(tokens, NormalTok, "");
  push_token(tokens, CharTok, "'");
  push_token(tokens, NormalTok, ";");
  EXPECT_EQ(tokens, (TokenLine{{CharTok, "'a'"}, {NormalTok, ";"}}));
}

// Names match whole, folding ASCII case only. A surrounding space, a non-ASCII letter or an
// unlisted alias such as cpp gives the empty name, false and a null spec, and all three answers
// must agree for every case.
TEST(Languages, FindByAliasIgnoringAsciiCase) {
  const struct {
    std::string_view name;
    std::string_view canonical;
  } cases[] = {
      {"c", "c"},          {"C", "c"},       {"PY", "python"},  {"Python3", "python"},
      {"python", "python"}, {"rs", "rust"},   {"RS", "rust"},    {"RB", "ruby"},
      {"ruby", "ruby"},     {"SHELL", "bash"}, {"zsh", "bash"},   {"ksh", "bash"},
      {"sh", "bash"},       {"", ""},          {"py ", ""},       {" c", ""},
      {"c++", ""},          {"cpp", ""},       {"h", ""},         {"python2", ""},
      {"perl", ""},         {"cobol", ""},     {"pythön", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(language_name(c.name), c.canonical) << c.name;
    EXPECT_EQ(is_supported_language(c.name), !c.canonical.empty()) << c.name;
    const LanguageSpec* spec = find_language(c.name);
    EXPECT_EQ(spec == nullptr ? "" : spec->name, c.canonical) << c.name;
  }
}

// Checks each table's total and per-class counts. It also checks that every entry, looked up by
// its own word through keyword_class, comes back with its own class, so an entry the lookup cannot
// reach fails here.
TEST(Languages, KeywordTablesHoldTheirCountsPerClass) {
  const struct {
    const LanguageSpec& spec;
    std::size_t total;
    std::map<TokenClass, std::size_t> per_class;
  } cases[] = {
      {c_language(), 50, {{DataTypeTok, 23}, {KeywordTok, 15}, {ControlFlowTok, 12}}},
      {python_language(),
       268,
       {{PreprocessorTok, 67},
        {VariableTok, 13},
        {FunctionTok, 68},
        {BuiltInTok, 86},
        {KeywordTok, 11},
        {ImportTok, 3},
        {ControlFlowTok, 20}}},
      {rust_language(),
       142,
       {{BuiltInTok, 49}, {DataTypeTok, 39}, {ConstantTok, 6}, {KeywordTok, 39}, {ControlFlowTok, 9}}},
      {ruby_language(),
       95,
       {{ControlFlowTok, 31},
        {FunctionTok, 50},
        {KeywordTok, 2},
        {OtherTok, 3},
        {DecValTok, 6},
        {AttributeTok, 3}}},
      {bash_language(),
       352,
       {{BuiltInTok, 54}, {FunctionTok, 281}, {ControlFlowTok, 16}, {KeywordTok, 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.spec.keywords.size(), c.total) << c.spec.name;
    std::map<TokenClass, std::size_t> counts;
    for (const KeywordEntry& entry : c.spec.keywords) {
      ++counts[entry.token_class];
      EXPECT_EQ(keyword_class(c.spec, entry.word), entry.token_class) << entry.word;
    }
    EXPECT_EQ(counts, c.per_class) << c.spec.name;
  }
  // Lookups are case-sensitive, so "Int" is not "int". Bash entries may contain '-' or consist of
  // one punctuation byte such as ".".
  EXPECT_EQ(keyword_class(c_language(), "Int"), std::nullopt);
  EXPECT_EQ(keyword_class(bash_language(), "cd-read"), FunctionTok);
  EXPECT_EQ(keyword_class(bash_language(), "."), BuiltInTok);
}

// The lookup goes through a hashed index: near misses of every keyword (a byte short, a
// byte longer, another case), the empty word and a word longer than any keyword must give
// what a plain search of the table gives.
TEST(Languages, KeywordIndexAgreesWithTheTable) {
  // Reference answer: a linear scan that depends on neither the hashed index nor the order of the
  // table.
  const auto search = [](const LanguageSpec& spec, std::string_view word) {
    std::optional<TokenClass> found;
    for (const KeywordEntry& entry : spec.keywords) {
      if (entry.word == word) found = entry.token_class;
    }
    return found;
  };
  for (const LanguageSpec* spec : {&c_language(), &python_language(), &rust_language(),
                                   &ruby_language(), &bash_language()}) {
    // Fixed probes beside the near misses. They are the empty word, a 64-byte word longer than any
    // keyword, a word one byte past "self", and "__init__", which hits in Python and misses
    // elsewhere.
    std::vector<std::string> words = {"", std::string(64, 'a'), "self_", "__init__"};
    for (const KeywordEntry& entry : spec->keywords) {
      const std::string word(entry.word);
      // Drops the last byte, so a one-byte keyword such as Bash "." or Ruby "p" becomes the empty
      // word.
      words.push_back(word.substr(0, word.size() - 1));
      words.push_back(word + "_");
      words.push_back(word + "s");
      std::string upper = word;
      // Uppercases ASCII letters byte by byte and leaves every other byte as it is, so "int"
      // becomes "INT", which has to miss.
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      words.push_back(upper);
    }
    for (const std::string& word : words) {
      EXPECT_EQ(keyword_class(*spec, word), search(*spec, word)) << spec->name << " " << word;
    }
  }
  // A table of no language is still searched.
  constexpr KeywordEntry kOwn[] = {{"alpha", KeywordTok}, {"beta", DataTypeTok}};
  // A copy of the C spec whose keywords point at a local array has no prebuilt index, so this
  // takes the sorted-search path. kOwn is in ascending order, as that search requires.
  LanguageSpec own = c_language();
  own.keywords = kOwn;
  EXPECT_EQ(keyword_class(own, "beta"), DataTypeTok);
  EXPECT_EQ(keyword_class(own, "int"), std::nullopt);
}

// An unknown or empty language name gives the line back unchanged as one NormalTok, even when the
// line is empty. No field of the state changes, including a nonzero bracket_depth.
TEST(Frame, UnknownLanguageGivesOneNormalToken) {
  HighlightState state;
  state.bracket_depth = 3;
  const HighlightState before = state;
  EXPECT_EQ(highlight_line("int x;", "cobol", state), (TokenLine{{NormalTok, "int x;"}}));
  EXPECT_EQ(highlight_line("", "cobol", state), (TokenLine{{NormalTok, ""}}));
  // Alert words are no concern of an unclassed line.
  EXPECT_EQ(highlight_line("# TODO", "", state), (TokenLine{{NormalTok, "# TODO"}}));
  EXPECT_EQ(state, before);
}

// Unlike the unknown-language path, a known lexer gives no token at all for an empty line.
TEST(Frame, EmptyLineGivesNoTokensInKnownLanguages) {
  for (std::string_view language : {"c", "python", "rust"}) {
    EXPECT_TRUE(highlight_one(language, "").empty()) << language;
  }
}

TEST(AlertWords, AreSplitOutOfCommentsOnly) {
  expect_lines("c", {
      {"// TODO: fix", {{CommentTok, "// "}, {AlertTok, "TODO"}, {CommentTok, ": fix"}}},
      {"/* FIXME-later */", {{CommentTok, "/* "}, {AlertTok, "FIXME"}, {CommentTok, "-later */"}}},
      {"/* FIXMEx */", {{CommentTok, "/* FIXMEx */"}}},
      {"// (BUG)", {{CommentTok, "// ("}, {AlertTok, "BUG"}, {CommentTok, ")"}}},
      {"// x.FIXME,", {{CommentTok, "// x."}, {AlertTok, "FIXME"}, {CommentTok, ","}}},
      {"// TODO_x #TODO BUG2 ####", {{CommentTok, "// TODO_x #TODO BUG2 ####"}}},
      {"// éTODO", {{CommentTok, "// éTODO"}}},
      {"// ### x", {{CommentTok, "// "}, {AlertTok, "###"}, {CommentTok, " x"}}},
      {"//NOTE", {{CommentTok, "//"}, {AlertTok, "NOTE"}}},
      {"int TODO;", {{DataTypeTok, "int"}, {NormalTok, " TODO"}, {OperatorTok, ";"}}},
  });
  // A comment may hold several alert words, and NOTICE is an alert word of its own. NOTES is not
  // NOTE, and a docstring's text is not searched for alert words.
  expect_lines("python", {
      {"# NOTE: TODO",
       {{CommentTok, "# "}, {AlertTok, "NOTE"}, {CommentTok, ": "}, {AlertTok, "TODO"}}},
      {"# NOTES", {{CommentTok, "# NOTES"}}},
      {"# NOTICE", {{CommentTok, "# "}, {AlertTok, "NOTICE"}}},
      {"\"\"\"TODO\"\"\"", {{DocstringTok, "\"\"\"TODO\"\"\""}}},
  });
}

TEST(Scanners, TakePrefixes) {
  // The scan stops at the limit of 2 as well as at the first byte outside the set, so "rbf" still
  // yields only "rb".
  EXPECT_EQ(take_chars_in_set("rb'x'", "rbfuRBFU", 2), "rb");
  EXPECT_EQ(take_chars_in_set("rbf'x'", "rbfuRBFU", 2), "rb");
  EXPECT_EQ(take_chars_in_set("x'", "rbfuRBFU", 2), "");
  // Identifier scanning decodes UTF-8. ï, ², ª and º continue a word, while '+', a space or '!'
  // ends it.
  EXPECT_EQ(take_identifier_chars("naïve_1²+x"), "naïve_1²");
  EXPECT_EQ(take_identifier_chars("a_1 é"), "a_1");
  EXPECT_EQ(take_identifier_chars("ab\u00aa\u00bac!"), "ab\u00aa\u00bac");
  // ASCII bytes are classified without decoding; they must agree with the full classes.
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_space_char(c), unicode::is_white_space(c)) << static_cast<int>(c);
    // A one-byte string is taken whole exactly when the decoded class calls that byte an
    // identifier character.
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(take_identifier_chars(one).size() == 1, is_identifier_char(c))
        << static_cast<int>(c);
  }
  // take_ascii_letters stops at '_'. scan_name_chars also accepts ':', '-' and digits, but no
  // non-ASCII letter.
  EXPECT_EQ(take_ascii_letters("include_next"), "include");
  EXPECT_EQ(scan_name_chars("svg:rect-1 x"), "svg:rect-1");
  EXPECT_EQ(scan_name_chars("é"), "");
  // Trimming and blankness use Unicode white space, so ideographic and no-break spaces go along
  // with tabs and ASCII spaces.
  EXPECT_EQ(trim_space("\u3000 a b\u00a0\t"), "a b");
  EXPECT_TRUE(is_blank("\u00a0 \t"));
  EXPECT_FALSE(is_blank(" x"));
}

// NormalTok text that is empty or only white space, the no-break space included, is written bare.
// Any other NormalTok, and every other class even for a single space, gets its macro. LaTeX
// specials are escaped, while '$', '<', '>', '|', '"' and non-ASCII letters pass through.
TEST(Latex, RendersEachTokenAsItsMacro) {
  const struct {
    TokenLine tokens;
    std::string_view latex;
  } cases[] = {
      {{}, ""},
      {{{NormalTok, "    "}}, "    "},
      {{{NormalTok, " x"}}, "\\NormalTok{ x}"},
      {{{NormalTok, ""}}, ""},
      {{{NormalTok, "\u00a0"}}, "\u00a0"},
      {{{KeywordTok, "if"}}, "\\KeywordTok{if}"},
      {{{KeywordTok, " "}}, "\\KeywordTok{ }"},
      {{{CommentTok, "# 50% done"}}, "\\CommentTok{\\# 50\\% done}"},
      {{{StringTok, "a\\b"}}, "\\StringTok{a\\textbackslash{}b}"},
      {{{OperatorTok, "~^"}}, "\\OperatorTok{\\textasciitilde{}\\^{}}"},
      {{{DocstringTok, "'''d'''"}}, "\\CommentTok{'''d'''}"},
      {{{StringTok, "$x"}}, "\\StringTok{$x}"},
      {{{OtherTok, "&_{}`<>|\"é"}}, "\\OtherTok{\\&\\_\\{\\}\\textasciigrave{}<>|\"é}"},
      {{{DataTypeTok, "int"}, {NormalTok, " "}, {NormalTok, "x"}},
       "\\DataTypeTok{int} \\NormalTok{x}"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_latex_tokens(c.tokens), c.latex) << c.latex;
}

}  // namespace
}  // namespace vel::highlight
