// The Bash lexer and its frame.
#include "highlight/lexers.hpp"
#include "highlight/test_support.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

// Each case pairs a line with its expected tokens. Known command words take their class from
// keyword_class, and unknown ones such as a, cmd or x become ExtensionTok. Adjacent pieces of one
// class are expected joined, as in "]=" made from "]" and the "=" that the main loop adds.
TEST(BashLexer, CommandsArgumentsAndAssignments) {
  // Cases to trace: in "FOO=bar make" the space after the value returns to command position. Under
  // "local" or "export" it keeps argument position, so y and B are names. In "ls --color=auto a=b"
  // only the "=" after the option is an operator. "1" is a number after return but not after exit.
  // "2" is DecValTok because ">" follows it. In "[a-z]?" the "?" joins the closing bracket, since
  // both are PreprocessorTok.
  expect_lines("bash", {
      {"echo $HOME", {{BuiltInTok, "echo"}, {NormalTok, " "}, {VariableTok, "$HOME"}}},
      {"ls -la /tmp", {{FunctionTok, "ls"}, {NormalTok, " "}, {AttributeTok, "-la"}, {NormalTok, " /tmp"}}},
      {"FOO=bar make", {{VariableTok, "FOO"}, {OperatorTok, "="}, {NormalTok, "bar "},
                        {FunctionTok, "make"}}},
      {"local x=1 y", {{BuiltInTok, "local"}, {NormalTok, " "}, {VariableTok, "x"},
                       {OperatorTok, "="}, {NormalTok, "1 "}, {VariableTok, "y"}}},
      {"export A+=1 -n B", {{BuiltInTok, "export"}, {NormalTok, " "}, {VariableTok, "A"},
                            {OperatorTok, "+="}, {NormalTok, "1 "}, {AttributeTok, "-n"},
                            {NormalTok, " "}, {VariableTok, "B"}}},
      {"arr=(a b c)", {{VariableTok, "arr"}, {OperatorTok, "="}, {VariableTok, "("},
                       {NormalTok, "a b c"}, {VariableTok, ")"}}},
      {"arr=([k]=v [\"q\"]=w) x", {{VariableTok, "arr"}, {OperatorTok, "="}, {VariableTok, "("},
                                   {OperatorTok, "["}, {NormalTok, "k"}, {OperatorTok, "]"},
                                   {VariableTok, "="}, {NormalTok, "v "}, {OperatorTok, "["},
                                   {StringTok, "\"q\""}, {OperatorTok, "]"}, {VariableTok, "="},
                                   {NormalTok, "w"}, {VariableTok, ")"}, {NormalTok, " "},
                                   {ExtensionTok, "x"}}},
      {"a[1]=x b[$i]+=y", {{VariableTok, "a"}, {OperatorTok, "["}, {DecValTok, "1"},
                           {OperatorTok, "]="}, {NormalTok, "x "}, {VariableTok, "b"},
                           {OperatorTok, "["}, {VariableTok, "$i"}, {OperatorTok, "]+="},
                           {NormalTok, "y"}}},
      {"ls --color=auto a=b", {{FunctionTok, "ls"}, {NormalTok, " "}, {AttributeTok, "--color"},
                               {OperatorTok, "="}, {NormalTok, "auto a=b"}}},
      {"myfunc() {", {{FunctionTok, "myfunc()"}, {NormalTok, " "}, {KeywordTok, "{"}}},
      {"function foo () { :; }", {{KeywordTok, "function"}, {FunctionTok, " foo ()"},
                                  {NormalTok, " "}, {KeywordTok, "{"}, {NormalTok, " "},
                                  {BuiltInTok, ":"}, {KeywordTok, ";"}, {NormalTok, " "},
                                  {KeywordTok, "}"}}},
      {"return 1", {{ControlFlowTok, "return"}, {NormalTok, " "}, {DecValTok, "1"}}},
      {"exit 1", {{BuiltInTok, "exit"}, {NormalTok, " 1"}}},
      {"ls 2>&1 >/dev/null <<<x", {{FunctionTok, "ls"}, {NormalTok, " "}, {DecValTok, "2"},
                                   {OperatorTok, ">&"}, {DecValTok, "1"}, {NormalTok, " "},
                                   {OperatorTok, ">"}, {NormalTok, "/dev/null "},
                                   {OperatorTok, "<<<"}, {NormalTok, "x"}}},
      {"a && b || c; d & e | f", {{ExtensionTok, "a"}, {NormalTok, " "}, {KeywordTok, "&&"},
                                  {NormalTok, " "}, {ExtensionTok, "b"}, {NormalTok, " "},
                                  {KeywordTok, "||"}, {NormalTok, " "}, {ExtensionTok, "c"},
                                  {KeywordTok, ";"}, {NormalTok, " "}, {ExtensionTok, "d"},
                                  {NormalTok, " "}, {KeywordTok, "&"}, {NormalTok, " "},
                                  {ExtensionTok, "e"}, {NormalTok, " "}, {KeywordTok, "|"},
                                  {NormalTok, " "}, {ExtensionTok, "f"}}},
      {"cmd &>log", {{ExtensionTok, "cmd"}, {NormalTok, " "}, {OperatorTok, "&>"},
                     {NormalTok, "log"}}},
      {"! grep -q x", {{OtherTok, "! "}, {FunctionTok, "grep"}, {NormalTok, " "}, {AttributeTok, "-q"},
                       {NormalTok, " x"}}},
      {"while read -r line; do", {{ControlFlowTok, "while"}, {NormalTok, " "},
                                  {BuiltInTok, "read"}, {NormalTok, " "}, {AttributeTok, "-r"}, {NormalTok, " "},
                                  {VariableTok, "line"}, {KeywordTok, ";"}, {NormalTok, " "},
                                  {ControlFlowTok, "do"}}},
      {"for f in *.txt; do", {{ControlFlowTok, "for"}, {NormalTok, " f "}, {KeywordTok, "in"},
                              {NormalTok, " "}, {PreprocessorTok, "*"}, {NormalTok, ".txt"},
                              {KeywordTok, ";"}, {NormalTok, " "}, {ControlFlowTok, "do"}}},
      {"ls [a-z]?", {{FunctionTok, "ls"}, {NormalTok, " "}, {PreprocessorTok, "["},
                     {SpecialStringTok, "a"}, {PreprocessorTok, "-"}, {SpecialStringTok, "z"},
                     {PreprocessorTok, "]?"}}},
      {"echo \\$x \\", {{BuiltInTok, "echo"}, {NormalTok, " "}, {DataTypeTok, "\\$"},
                        {NormalTok, "x "}, {DataTypeTok, "\\"}}},
  });
}

TEST(BashLexer, CommentsNeedASpaceBefore) {
  // In "a#b" the "#" follows "a" directly; in "a\t# x" the last token ends with a tab rather than
  // a space; in "$(# no)" the last token is "$(". Only "# top" and the indented note are comments,
  // and the marker word inside the note is AlertTok.
  expect_lines("bash", {
      {"a#b", {{ExtensionTok, "a"}, {NormalTok, "#b"}}},
      {"a\t# x", {{ExtensionTok, "a"}, {NormalTok, "\t# x"}}},
      {"  # note TODO", {{NormalTok, "  "}, {CommentTok, "# note "}, {AlertTok, "TODO"}}},
      {"# top", {{CommentTok, "# top"}}},
      {"echo $(# no)", {{BuiltInTok, "echo"}, {NormalTok, " "}, {VariableTok, "$("},
                        {NormalTok, "# "}, {ExtensionTok, "no"}, {VariableTok, ")"}}},
  });
}

TEST(BashLexer, Tests) {
  // "[[" is KeywordTok and "[" is BuiltInTok. Inside both, options and "=" are OtherTok because
  // in_test is set. The "!" after "[[" is OtherTok, and "!=" is one token.
  expect_lines("bash", {
      {"if [[ -f $f ]]; then", {{ControlFlowTok, "if"}, {NormalTok, " "}, {KeywordTok, "[["},
                                {NormalTok, " "}, {OtherTok, "-f"}, {NormalTok, " "},
                                {VariableTok, "$f"}, {NormalTok, " "}, {KeywordTok, "]];"},
                                {NormalTok, " "}, {ControlFlowTok, "then"}}},
      {"if [ $a = b ]; then", {{ControlFlowTok, "if"}, {NormalTok, " "}, {BuiltInTok, "["},
                               {NormalTok, " "}, {VariableTok, "$a"}, {NormalTok, " "},
                               {OtherTok, "="}, {NormalTok, " b "}, {BuiltInTok, "]"},
                               {KeywordTok, ";"}, {NormalTok, " "}, {ControlFlowTok, "then"}}},
      {"[[ ! $a != b ]]", {{KeywordTok, "[["}, {NormalTok, " "}, {OtherTok, "!"},
                           {NormalTok, " "}, {VariableTok, "$a"}, {NormalTok, " "},
                           {OtherTok, "!="}, {NormalTok, " b "}, {KeywordTok, "]]"}}},
  });
  // A test continued with a backslash stays open on the next line.
  HighlightState state;
  // The first line ends in a backslash, so in_test survives and "-o" on the second line is still
  // OtherTok.
  const auto lines = highlight_block("bash", {"if [ -f x \\", "  -o y ]; then"}, &state);
  EXPECT_EQ(lines[1], (TokenLine{{NormalTok, "  "}, {OtherTok, "-o"}, {NormalTok, " y "},
                                 {BuiltInTok, "]"}, {KeywordTok, ";"}, {NormalTok, " "},
                                 {ControlFlowTok, "then"}}));
  // The closing "]" cleared the test flag before the line ended.
  EXPECT_FALSE(state.in_test);
  // Without the backslash the end of the line closes it.
  highlight_line("[ -f x", "bash", state);
  // "[ -f x" has neither a closing bracket nor a backslash, so the line end clears in_test.
  EXPECT_FALSE(state.in_test);
}

TEST(BashLexer, CaseStatement) {
  HighlightState state;
  // The five lines share one state. After "in", the state is in case-pattern position, so the next
  // line starts in lex_case_pattern, and ";;" sends it back there.
  const auto lines = highlight_block(
      "bash", {"case $x in", "  a|b) echo y ;;", "  'q'|\"$v\"|*.c)", "    z ;;", "esac"},
      &state);
  EXPECT_EQ(lines[0], (TokenLine{{ControlFlowTok, "case"}, {NormalTok, " "},
                                 {VariableTok, "$x"}, {NormalTok, " "}, {KeywordTok, "in"}}));
  // The ")" after the patterns returns to command position, so echo is a command, and the ";;" at
  // the line end keeps the next line in patterns.
  EXPECT_EQ(lines[1], (TokenLine{{NormalTok, "  "}, {SpecialStringTok, "a"}, {KeywordTok, "|"},
                                 {SpecialStringTok, "b"}, {KeywordTok, ")"}, {NormalTok, " "},
                                 {BuiltInTok, "echo"}, {NormalTok, " y "},
                                 {ControlFlowTok, ";;"}}));
  // A double-quoted pattern is lexed as a string holding its expansion; "*" is a glob and ".c" is
  // pattern text.
  EXPECT_EQ(lines[2], (TokenLine{{NormalTok, "  "}, {StringTok, "'q'"}, {KeywordTok, "|"},
                                 {StringTok, "\""}, {VariableTok, "$v"}, {StringTok, "\""},
                                 {KeywordTok, "|"}, {PreprocessorTok, "*"},
                                 {SpecialStringTok, ".c"}, {KeywordTok, ")"}}));
  // The line before ended with ")", so this line starts as a command and z is ExtensionTok.
  EXPECT_EQ(lines[3], (TokenLine{{NormalTok, "    "}, {ExtensionTok, "z"}, {NormalTok, " "},
                                 {ControlFlowTok, ";;"}}));
  // "esac" is met in pattern position, and the check in lex_bash turns it back into a command word
  // that ends the case.
  EXPECT_EQ(lines[4], (TokenLine{{ControlFlowTok, "esac"}}));
  EXPECT_FALSE(state.in_case);
  // "esac" left argument position, which the line end reset to command, that is 0.
  EXPECT_EQ(state.command_position, 0);
}

TEST(BashLexer, HereDocuments) {
  HighlightState state;
  auto lines = highlight_block(
      "bash", {"cat <<EOF > out", "Hi $USER, $(date) ${x} $", "", "  EOF  ", "EOF"}, &state);
  // The marker "<<EOF" is one operator, and the rest of the line is lexed normally.
  EXPECT_EQ(lines[0], (TokenLine{{FunctionTok, "cat"}, {NormalTok, " "}, {OperatorTok, "<<EOF"},
                                 {NormalTok, " "}, {OperatorTok, ">"}, {NormalTok, " out"}}));
  // The body expands: "$USER", "$(date)" and "${x}" are lexed, the text between them is StringTok,
  // and a lone "$" at the end is normal.
  EXPECT_EQ(lines[1], (TokenLine{{StringTok, "Hi "}, {VariableTok, "$USER"}, {StringTok, ", "},
                                 {VariableTok, "$("}, {FunctionTok, "date"},
                                 {VariableTok, ")"}, {StringTok, " "}, {VariableTok, "${x}"},
                                 {StringTok, " "}, {NormalTok, "$"}}));
  EXPECT_TRUE(lines[2].empty());
  // The terminator is compared after trimming, so the indented "  EOF  " ends the body as one
  // operator token.
  EXPECT_EQ(lines[3], (TokenLine{{OperatorTok, "  EOF  "}}));
  // With the body ended, "EOF" is an ordinary command word.
  EXPECT_EQ(lines[4], (TokenLine{{ExtensionTok, "EOF"}}));

  // A quoted name after "-": the body is not expanded, so "$HOME" and the backquotes stay string.
  lines = highlight_block("bash", {"cat <<-'EOF'", "$HOME `x`", "EOFX", "EOF"}, &state);
  EXPECT_EQ(lines[0], (TokenLine{{FunctionTok, "cat"}, {NormalTok, " "},
                                 {OperatorTok, "<<-'EOF'"}}));
  EXPECT_EQ(lines[1], (TokenLine{{StringTok, "$HOME `x`"}}));
  // "EOFX" only starts with the name, so it is body text.
  EXPECT_EQ(lines[2], (TokenLine{{StringTok, "EOFX"}}));
  EXPECT_EQ(lines[3], (TokenLine{{OperatorTok, "EOF"}}));
  EXPECT_FALSE(state.heredoc_terminator);

  // Double quotes around the name: the terminator is END without quotes, and the body will not
  // expand.
  highlight_line("x << \"END\" y", "bash", state);
  EXPECT_EQ(state.heredoc_terminator, "END");
  EXPECT_FALSE(state.heredoc_expands);
}

TEST(BashLexer, QuotesCarryOnlyWhenSingle) {
  HighlightState state;
  // Only a single quote carries. The empty line gives no tokens, "b # c" is all string, and "c'"
  // closes it. The double quote left open on the last line does not carry, so open_quote ends
  // empty.
  const auto lines = highlight_block("bash", {"echo 'it", "", "b # c", "c' d \"e"}, &state);
  EXPECT_EQ(lines[0], (TokenLine{{BuiltInTok, "echo"}, {NormalTok, " "}, {StringTok, "'it"}}));
  EXPECT_TRUE(lines[1].empty());
  EXPECT_EQ(lines[2], (TokenLine{{StringTok, "b # c"}}));
  EXPECT_EQ(lines[3], (TokenLine{{StringTok, "c'"}, {NormalTok, " d "}, {StringTok, "\"e"}}));
  EXPECT_FALSE(state.open_quote);
  // Closing the quote resets open_quote but leaves open_quote_class as it was set.
  EXPECT_EQ(state.open_quote_class, StringTok);
}

TEST(BashLexer, Substitutions) {
  // In "$(a (b) c)" the inner "(" is a group in command position, so b is a command, and the
  // nested call ends at the outer ")". In "x=`date +%s` y" the closing backquote opens a new
  // level, so y is lexed as a command. "$?", "$#" and "$1" are variables, while a lone final "$"
  // is normal.
  expect_lines("bash", {
      {"x=$(ls -l | wc)", {{VariableTok, "x"}, {OperatorTok, "="}, {VariableTok, "$("},
                           {FunctionTok, "ls"}, {NormalTok, " "}, {AttributeTok, "-l"}, {NormalTok, " "},
                           {KeywordTok, "|"}, {NormalTok, " "}, {FunctionTok, "wc"},
                           {VariableTok, ")"}}},
      {"echo \"a $x \\$ \\n $(pwd)\"", {{BuiltInTok, "echo"}, {NormalTok, " "},
                                        {StringTok, "\"a "}, {VariableTok, "$x"},
                                        {StringTok, " "}, {DataTypeTok, "\\$"},
                                        {StringTok, " \\n "}, {VariableTok, "$("},
                                        {BuiltInTok, "pwd"}, {VariableTok, ")"},
                                        {StringTok, "\""}}},
      {"diff <(ls a) >(b)", {{FunctionTok, "diff"}, {NormalTok, " "}, {OperatorTok, "<("},
                             {FunctionTok, "ls"}, {NormalTok, " a"}, {OperatorTok, ")"},
                             {NormalTok, " "}, {OperatorTok, ">("}, {ExtensionTok, "b"},
                             {OperatorTok, ")"}}},
      {"x=`date +%s` y", {{VariableTok, "x"}, {OperatorTok, "="}, {KeywordTok, "`"},
                          {FunctionTok, "date"}, {NormalTok, " +%s"}, {KeywordTok, "`"},
                          {NormalTok, " "}, {ExtensionTok, "y"}}},
      {"$(a (b) c)", {{VariableTok, "$("}, {ExtensionTok, "a"}, {NormalTok, " "},
                      {KeywordTok, "("}, {ExtensionTok, "b"}, {KeywordTok, ")"},
                      {NormalTok, " c"}, {VariableTok, ")"}}},
      {"$'a\\tb' $? $# $1 $", {{StringTok, "$'a"}, {DataTypeTok, "\\t"}, {StringTok, "b'"},
                              {NormalTok, " "}, {VariableTok, "$?"}, {NormalTok, " "},
                              {VariableTok, "$#"}, {NormalTok, " "}, {VariableTok, "$1"},
                              {NormalTok, " $"}}},
  });
  // A "$(" closed on a later line; "<(" and backquotes end with their line.
  HighlightState state;
  // A "$(" left open carries in substitution_depth. The first ")" closes it as VariableTok, and
  // the second, with nothing open, is a keyword.
  auto lines = highlight_block("bash", {"x=$(ls", "  -l", ")", ")"}, &state);
  EXPECT_EQ(lines[0], (TokenLine{{VariableTok, "x"}, {OperatorTok, "="}, {VariableTok, "$("},
                                 {FunctionTok, "ls"}}));
  EXPECT_EQ(lines[2], (TokenLine{{VariableTok, ")"}}));
  EXPECT_EQ(lines[3], (TokenLine{{KeywordTok, ")"}}));
  EXPECT_EQ(state.substitution_depth, 0u);
  // A "<(" does not carry, so the ")" on the next line is a plain keyword. The "`" after b opens a
  // new level at the line end rather than closing the earlier one.
  lines = highlight_block("bash", {"diff <(ls", ") `a", "b`"}, &state);
  EXPECT_EQ(lines[1], (TokenLine{{KeywordTok, ")"}, {NormalTok, " "}, {KeywordTok, "`"},
                                 {ExtensionTok, "a"}}));
  EXPECT_EQ(lines[2], (TokenLine{{ExtensionTok, "b"}, {KeywordTok, "`"}}));
  EXPECT_EQ(state.substitution_depth, 0u);
}

TEST(BashLexer, GroupsCarryTheirDepth) {
  HighlightState state;
  // A group left open is added to paren_depth at the line end, so "ls)" closes it as KeywordTok on
  // the next line. The third ")" finds nothing open and is still a keyword.
  const auto lines = highlight_block("bash", {"(cd a", "  ls)", ")"}, &state);
  EXPECT_EQ(lines[0], (TokenLine{{KeywordTok, "("}, {BuiltInTok, "cd"}, {NormalTok, " a"}}));
  EXPECT_EQ(lines[1], (TokenLine{{NormalTok, "  "}, {FunctionTok, "ls"}, {KeywordTok, ")"}}));
  EXPECT_EQ(lines[2], (TokenLine{{KeywordTok, ")"}}));
  EXPECT_EQ(state.paren_depth, 0u);
}

TEST(BashLexer, ParameterExpansionsAndArithmetic) {
  // "((" at a line start is an arithmetic command closed by KeywordTok "))", while "$((" closes
  // with VariableTok. The unclosed "${name" stays one variable token up to the line end.
  expect_lines("bash", {
      {"${name:-default}", {{VariableTok, "${name"}, {OperatorTok, ":-"},
                            {NormalTok, "default"}, {VariableTok, "}"}}},
      {"${#arr[@]}", {{VariableTok, "${"}, {OperatorTok, "#"}, {VariableTok, "arr"},
                      {OperatorTok, "[@]"}, {VariableTok, "}"}}},
      {"${name", {{VariableTok, "${name"}}},
      {"${a[i]#x}", {{VariableTok, "${a"}, {OperatorTok, "["}, {NormalTok, "i"},
                     {OperatorTok, "]#"}, {NormalTok, "x"}, {VariableTok, "}"}}},
      {"${s//a*/$b}", {{VariableTok, "${s"}, {OperatorTok, "//"}, {SpecialStringTok, "a"},
                       {PreprocessorTok, "*"}, {OperatorTok, "/"}, {VariableTok, "$b}"}}},
      {"${s:1:n} ${s:} ${s%%.*}", {{VariableTok, "${s"}, {OperatorTok, ":"}, {DecValTok, "1"},
                                   {OperatorTok, ":"}, {NormalTok, "n"}, {VariableTok, "}"},
                                   {NormalTok, " "}, {VariableTok, "${s"}, {OperatorTok, ":"},
                                   {VariableTok, "}"}, {NormalTok, " "}, {VariableTok, "${s"},
                                   {OperatorTok, "%%"}, {NormalTok, "."},
                                   {PreprocessorTok, "*"}, {VariableTok, "}"}}},
      {"$((x+1))", {{VariableTok, "$((x"}, {OperatorTok, "+"}, {DecValTok, "1"},
                    {VariableTok, "))"}}},
      {"(( i += 0x1F * ${n} ))", {{KeywordTok, "(("}, {NormalTok, " "}, {VariableTok, "i"},
                                  {NormalTok, " "}, {OperatorTok, "+="}, {NormalTok, " "},
                                  {BaseNTok, "0x1F"}, {NormalTok, " "}, {OperatorTok, "*"},
                                  {NormalTok, " "}, {VariableTok, "${n}"}, {NormalTok, " "},
                                  {KeywordTok, "))"}}},
      {"$(( (1) ) x", {{VariableTok, "$(("}, {NormalTok, " ("}, {DecValTok, "1"},
                       {NormalTok, ") ) "}, {VariableTok, "x"}}},
  });
  // A "$" starts an expansion before a name character, including a non-ASCII letter such as é, but
  // not alone or before "%".
  EXPECT_TRUE(starts_expansion("$x"));
  EXPECT_TRUE(starts_expansion("$é"));
  EXPECT_FALSE(starts_expansion("$"));
  EXPECT_FALSE(starts_expansion("$%"));
  // The word stops at "=", which is one of the special characters.
  EXPECT_EQ(take_shell_word_chars("a-b.c=d"), "a-b.c");
}

}  // namespace
}  // namespace vel::highlight
