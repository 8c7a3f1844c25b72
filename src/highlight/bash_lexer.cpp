// The Bash lexer: the frame around each line, the command-position state machine, words,
// redirections, here-document markers and nested command text.
#include <algorithm>
#include <array>

#include "highlight/bash_scan.hpp"
#include "highlight/lexers.hpp"
#include "highlight/scanners.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

constexpr auto npos = std::string_view::npos;

// command_position values.
constexpr std::uint8_t kCommand = 0;
// Case-pattern position: set by "in" inside a case and by ";;" while in_case is set, and left by
// ")" or an "esac" word. lex_bash then hands each step to lex_case_pattern, and lex_bash_line
// keeps this value across line ends.
constexpr std::uint8_t kCasePattern = 1;
constexpr std::uint8_t kArgument = 2;

// What one call of lex_bash keeps for itself; nested calls have their own.
struct Locals {
  // Added to state.paren_depth when lex_bash reaches the line end, so a group left open carries to
  // later lines. A ")" first closes these before the carried ones.
  std::size_t local_depth = 0;  // "(" opened in this call and not yet closed
  // Set from is_declaring_word on each command word, and cleared by command separators and braces.
  bool declaring = false;       // the command's plain arguments are variable names
  // Cleared by white space outside array parentheses, so only the value part of "x=1" is kept from
  // being read as a name.
  bool assigned = false;        // an assignment word was seen in the current command
  // Set when "(" follows an assignment. While set, white space keeps assigned, "[key]" is read as
  // an array key, and the closing ")" ends the assignment.
  bool in_array = false;        // inside the parentheses of an array assignment
};

bool is_line_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t line_space_end(std::string_view line, std::size_t p) {
  while (p < line.size() && is_line_space(line[p])) ++p;
  return p;
}

// Command words whose plain arguments are variable names, as in "read -r line", where line becomes
// VariableTok. lex_word sets locals.declaring from this.
bool is_declaring_word(std::string_view w) {
  constexpr std::array<std::string_view, 7> kWords = {"read",    "local",   "unset",   "export",
                                                       "declare", "typeset", "readonly"};
  for (std::string_view word : kWords) {
    if (w == word) return true;
  }
  return false;
}

// Command words after which the next word is in command position again, so in "if grep" grep is
// lexed as a command. Every other command word moves to argument position.
bool resets_to_command(std::string_view w) {
  constexpr std::array<std::string_view, 9> kWords = {"then",  "else",  "elif",  "if",      "do",
                                                       "while", "until", "break", "continue"};
  for (std::string_view word : kWords) {
    if (w == word) return true;
  }
  return false;
}

// The last token whose text is not blank is the word "return".
bool after_return(const TokenLine& tokens) {
  // Walks backwards over blank tokens, so the digits in "return 1" become DecValTok while "exit 1"
  // keeps them normal.
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    if (is_blank(it->text)) continue;
    return it->token_class == ControlFlowTok && it->text == "return";
  }
  return false;
}

// A "#" starts a comment only when nothing is on the line yet or the last token ends with a space.
// "a#b" and "a\t# x" stay normal text, because the last token is "a" or ends with a tab. Nested
// calls share the tokens, so in "$(# no)" the "$(" token blocks it too.
bool comment_can_start(const TokenLine& tokens) {
  return tokens.empty() || tokens.back().text.ends_with(' ');
}

// Pushes one run of white space. After an assignment outside array parentheses the next word
// starts anew: in "FOO=bar make", make is a command. Under a declaring word, as in "local x=1 y",
// the next word stays an argument, so y is read as a name.
std::size_t lex_whitespace(BashScan& scan, std::size_t p, Locals& locals) {
  const std::size_t end = line_space_end(scan.line, p);
  push_token(scan.tokens, NormalTok, scan.line.substr(p, end - p));
  if (locals.assigned && !locals.in_array) {
    // A new word after an assignment: "A=1 make" runs "make".
    locals.assigned = false;
    scan.state.command_position = locals.declaring ? kArgument : kCommand;
  }
  return end;
}

// p is at the opening quote. Without a closing quote, the rest of the line is string and the open
// quote is recorded in the state; lex_bash_line uses it to continue the string on later lines. A
// closed string puts the position in argument position.
std::size_t lex_single_quoted(BashScan& scan, std::size_t p) {
  const std::string_view line = scan.line;
  const std::size_t close = line.find('\'', p + 1);
  if (close == npos) {
    push_token(scan.tokens, StringTok, line.substr(p));
    scan.state.open_quote = '\'';
    scan.state.open_quote_class = StringTok;
    return line.size();
  }
  push_token(scan.tokens, StringTok, line.substr(p, close + 1 - p));
  scan.state.command_position = kArgument;
  return close + 1;
}

// p is at "<<". An optional "-" and white space may come before the name, which may sit in single
// or double quotes; the closing quote is taken only when it matches the opening one. The whole
// marker is one OperatorTok, such as "<<-'EOF'". A name becomes the terminator that lex_bash_line
// looks for on later lines, and a quoted name turns off expansions in the body. With no name,
// nothing is recorded. The rest of this line is lexed as usual.
std::size_t lex_heredoc_marker(BashScan& scan, std::size_t p) {
  const std::string_view line = scan.line;
  const std::size_t n = line.size();
  std::size_t q = p + 2;
  if (q < n && line[q] == '-') ++q;
  q = line_space_end(line, q);
  char quote = 0;
  if (q < n && (line[q] == '\'' || line[q] == '"')) quote = line[q++];
  const std::size_t name_start = q;
  while (q < n && bash_identifier_at(line, q)) q += char_length(line, q);
  const std::string_view name = line.substr(name_start, q - name_start);
  if (quote != 0 && q < n && line[q] == quote) ++q;
  push_token(scan.tokens, OperatorTok, line.substr(p, q - p));
  if (!name.empty()) {
    scan.state.heredoc_terminator = std::string(name);
    scan.state.heredoc_expands = quote == 0;
  }
  return q;
}

// "<(" or ">(": commands whose output stands in for a file name.
std::size_t lex_process_substitution(BashScan& scan, std::size_t p, std::size_t depth) {
  // The nested commands start in command position, and the outer position is put back afterwards.
  // A ")" is taken only when the nested call stopped at one. At the line end nothing carries, so a
  // ")" on a later line is not matched to this "<(".
  push_token(scan.tokens, OperatorTok, scan.line.substr(p, 2));
  const std::uint8_t command_position = scan.state.command_position;
  scan.state.command_position = kCommand;
  const std::size_t stop = lex_nested_bash(scan, p + 2, depth);
  scan.state.command_position = command_position;
  if (stop < scan.line.size() && scan.line[stop] == ')') {
    push_token(scan.tokens, OperatorTok, ")");
    return stop + 1;
  }
  return stop;
}

// A backquote substitution. The nested text ends only at a ")" or the line end, so a
// closing backquote opens another level there; every backquote is a keyword either way.
std::size_t lex_backquote(BashScan& scan, std::size_t p, std::size_t depth) {
  // The test flag and command position are saved and put back, so a backquote inside "[[ ... ]]"
  // neither ends the test nor changes the outer position.
  push_token(scan.tokens, KeywordTok, "`");
  HighlightState& state = scan.state;
  const bool in_test = state.in_test;
  const std::uint8_t command_position = state.command_position;
  state.in_test = false;
  state.command_position = kCommand;
  const std::size_t stop = lex_nested_bash(scan, p + 1, depth);
  state.in_test = in_test;
  state.command_position = command_position;
  if (stop < scan.line.size() && scan.line[stop] == '`') {
    push_token(scan.tokens, KeywordTok, "`");
    return stop + 1;
  }
  return stop;
}

// Takes a run of "<", ">" and "&" as the operator, and any digits right after it as DecValTok, so
// ">&1" gives ">&" and "1". The command position is left unchanged. A "<<<" also comes here,
// because the heredoc branch skips it.
std::size_t lex_redirection(BashScan& scan, std::size_t p) {
  const std::string_view line = scan.line;
  std::size_t end = p;
  while (end < line.size() && (line[end] == '<' || line[end] == '>' || line[end] == '&')) ++end;
  push_token(scan.tokens, OperatorTok, line.substr(p, end - p));
  std::size_t digits = end;
  while (digits < line.size() && is_digit(line[digits])) ++digits;
  push_token(scan.tokens, DecValTok, line.substr(end, digits - end));
  return digits;
}

// "[a-z]": a bracket pattern of a glob, when a "]" follows with no white space between.
std::size_t lex_bracket_pattern(BashScan& scan, std::size_t p) {
  // With no "]" after p, or white space before it, npos is returned and the "[" falls through to
  // word lexing. Inside, each "-" is split out, so "[a-z]" gives "[", "a", "-", "z", "]".
  const std::size_t close = scan.close_bracket.find(p + 1);
  if (close == npos) return npos;
  const std::size_t space = scan.next_space.find(p + 1);
  if (space != npos && space < close) return npos;
  push_token(scan.tokens, PreprocessorTok, "[");
  const std::string_view inside = scan.line.substr(p + 1, close - p - 1);
  for (std::size_t q = 0; q < inside.size();) {
    const std::size_t dash = std::min(inside.find('-', q), inside.size());
    push_token(scan.tokens, SpecialStringTok, inside.substr(q, dash - q));
    if (dash < inside.size()) push_token(scan.tokens, PreprocessorTok, "-");
    q = dash + 1;
  }
  push_token(scan.tokens, PreprocessorTok, "]");
  scan.state.command_position = kArgument;
  return close + 1;
}

// An element key inside array parentheses: "[key]=".
std::size_t lex_array_key(BashScan& scan, std::size_t p, std::size_t close) {
  // Only reached inside array parentheses once a "]" was found. A key starting with a quote is
  // StringTok, as in ["q"]; any other key is normal. An "=" right after "]" is taken here as
  // VariableTok; otherwise lexing resumes after "]".
  const std::string_view line = scan.line;
  push_token(scan.tokens, OperatorTok, "[");
  const std::string_view key = line.substr(p + 1, close - p - 1);
  const bool quoted = !key.empty() && (key[0] == '\'' || key[0] == '"');
  push_token(scan.tokens, quoted ? StringTok : NormalTok, key);
  push_token(scan.tokens, OperatorTok, "]");
  if (close + 1 < line.size() && line[close + 1] == '=') {
    push_token(scan.tokens, VariableTok, "=");
    return close + 2;
  }
  return close + 1;
}

// Reached when the character at p cannot start a word and no earlier branch took it: "(", ")" or a
// "#" that cannot start a comment. "((" in command position starts an arithmetic command. A "("
// right after an assignment opens array parentheses in argument position; any other "(" opens a
// group in command position. Both count in local_depth.
std::size_t lex_paren(BashScan& scan, std::size_t p, Locals& locals) {
  const std::string_view line = scan.line;
  HighlightState& state = scan.state;
  const char c = line[p];
  if (line.substr(p).starts_with("((") && state.command_position == kCommand) {
    push_token(scan.tokens, KeywordTok, "((");
    return lex_arithmetic(scan, p + 2, KeywordTok);
  }
  if (c == '(') {
    push_token(scan.tokens, locals.assigned ? VariableTok : KeywordTok, "(");
    locals.in_array = locals.assigned;
    state.command_position = locals.assigned ? kArgument : kCommand;
    ++locals.local_depth;
    return p + 1;
  }
  // A ")" closes, in this order, a "(" of this call, a group carried from earlier lines, then a
  // "$(" carried from earlier lines. With none open, it is still pushed as a keyword.
  if (c == ')') {
    if (locals.local_depth > 0) {
      --locals.local_depth;
      push_token(scan.tokens, locals.in_array ? VariableTok : KeywordTok, ")");
    } else if (state.paren_depth > 0) {
      --state.paren_depth;
      push_token(scan.tokens, KeywordTok, ")");
    } else if (state.substitution_depth > 0) {
      // Closes a "$(" opened on an earlier line.
      --state.substitution_depth;
      push_token(scan.tokens, VariableTok, ")");
    } else {
      push_token(scan.tokens, KeywordTok, ")");
    }
    // Closing array parentheses ends the assignment, so in "arr=(a b) x" the x is lexed as a
    // command.
    if (locals.in_array) {
      locals.assigned = false;
      locals.in_array = false;
      state.command_position = kCommand;
    }
    return p + 1;
  }
  // Any other character is pushed as normal text of one full character.
  const std::size_t len = char_length(line, p);
  push_token(scan.tokens, NormalTok, line.substr(p, len));
  return p + len;
}

// "function name ()": the name with the white space before it and an optional "()".
std::size_t lex_function_name(BashScan& scan, std::size_t p) {
  // p is just after "function". The white space, the name (word characters and "-", ".", ":", "_")
  // and, after spaces, an optional "()" form one FunctionTok, so "function foo ()" gives " foo
  // ()". Spaces with no "()" after them are left for the main loop.
  const std::string_view line = scan.line;
  const std::size_t n = line.size();
  std::size_t q = line_space_end(line, p);
  while (q < n) {
    std::size_t next = q;
    const char32_t c = char_at(line, q, next);
    if (!(is_word_char(c) || c == '-' || c == '.' || c == ':' || c == '_')) break;
    q = next;
  }
  std::size_t after = q;
  while (after < n && line[after] == ' ') ++after;
  if (line.substr(after).starts_with("()")) q = after + 2;
  push_token(scan.tokens, FunctionTok, line.substr(p, q - p));
  return q;
}

// "name[index]=" or "name[index]+=": an array element assignment; npos when w is none.
std::size_t lex_array_element(BashScan& scan, std::size_t p, std::string_view w, Locals& locals) {
  const std::string_view line = scan.line;
  // The "[" is searched from the second character, so a word starting with "[" is no element. The
  // "]" is searched in the line rather than in w, because the word stops at special characters: in
  // "b[$i]+=y", w is only "b[".
  const std::size_t open = w.find('[', 1);
  if (open == npos) return npos;
  const std::size_t close = scan.close_bracket.find(p + open + 1);
  if (close == npos) return npos;
  const std::string_view after = line.substr(close + 1);
  if (!after.starts_with("=") && !after.starts_with("+=")) return npos;
  push_token(scan.tokens, VariableTok, w.substr(0, open));
  push_token(scan.tokens, OperatorTok, "[");
  const std::string_view index = line.substr(p + open + 1, close - p - open - 1);
  bool digits = !index.empty();
  for (const char c : index) digits = digits && is_digit(c);
  // An all-digit index is DecValTok; any other index is lexed piece by piece, so "$i" becomes a
  // variable.
  if (digits) {
    push_token(scan.tokens, DecValTok, index);
  } else {
    lex_word_text(scan.tokens, index, NormalTok);
  }
  // The operator token holds "]" and a "+" if there is one. The "=" is left for the main loop,
  // which classes it as an operator because assigned is now set.
  const std::size_t end = after.starts_with("+=") ? close + 2 : close + 1;
  push_token(scan.tokens, OperatorTok, line.substr(close, end - close));
  scan.state.command_position = kArgument;
  locals.assigned = true;
  return end;
}

// Order matters. Array elements, "function" and "name()" are tried only in command position or
// under a declaring word. Then come "!" in a test, assignments, declared names, test brackets,
// braces, command words, options and "in". Anything else is normal text.
std::size_t lex_word(BashScan& scan, std::size_t p, std::string_view w, Locals& locals) {
  const std::string_view line = scan.line;
  HighlightState& state = scan.state;
  const std::size_t end = p + w.size();
  const bool command = state.command_position == kCommand;
  if (command || locals.declaring) {
    if (const std::size_t after = lex_array_element(scan, p, w, locals); after != npos) {
      return after;
    }
    if (command && w == "function") {
      push_token(scan.tokens, KeywordTok, w);
      state.command_position = kCommand;
      return lex_function_name(scan, end);
    }
    // In "myfunc() {" the name and "()" form one FunctionTok, and the position stays command.
    if (command && line.substr(end).starts_with("()")) {
      push_token(scan.tokens, FunctionTok, line.substr(p, w.size() + 2));
      return end + 2;
    }
  }
  // Inside a test, a "!" is an operator; "!=" is taken whole, because "=" ended the word.
  if (w == "!" && state.in_test) {
    const std::size_t len = end < line.size() && line[end] == '=' ? 2 : 1;
    push_token(scan.tokens, OtherTok, line.substr(p, len));
    return p + len;
  }
  // take_shell_word_chars stops at "=", so "A+=1" gives w "A+". The name and the "+" are pushed
  // here, and the "=" is left to the main loop, where assigned makes it an operator.
  if ((command || locals.declaring) && end < line.size() && line[end] == '=') {
    const bool plus = w.back() == '+';
    push_token(scan.tokens, VariableTok, plus ? w.substr(0, w.size() - 1) : w);
    if (plus) push_token(scan.tokens, OperatorTok, "+");
    state.command_position = kArgument;
    locals.assigned = true;
    return end;
  }
  // Under a declaring word, a plain argument is a name and options are excluded. assigned keeps
  // the "1" in "x=1" from counting, because white space clears it only after the value.
  if (locals.declaring && !locals.assigned && !w.starts_with("-")) {
    push_token(scan.tokens, VariableTok, w);
    return end;
  }
  // Opening brackets set in_test and closing ones clear it. Single brackets are BuiltInTok and
  // double ones KeywordTok.
  if (w == "[" || w == "]" || w == "[[" || w == "]]") {
    push_token(scan.tokens, w.size() == 1 ? BuiltInTok : KeywordTok, w);
    state.in_test = w[0] == '[';
    state.command_position = kArgument;
    return end;
  }
  if (w == "{" || w == "}") {
    push_token(scan.tokens, KeywordTok, w);
    state.command_position = kCommand;
    locals.declaring = false;
    return end;
  }
  // A command word is classed by keyword_class, or else ExtensionTok. It decides whether the
  // command's arguments are names and whether the next word is a command again; "case" and "esac"
  // switch in_case.
  if (command) {
    if (w == "!") {
      // "!" and the white space after it, when something follows that.
      const std::size_t spaces = line_space_end(line, end);
      const std::size_t bang_end = spaces < line.size() ? spaces : end;
      push_token(scan.tokens, OtherTok, line.substr(p, bang_end - p));
      return bang_end;
    }
    push_token(scan.tokens, keyword_class(bash_language(), w).value_or(ExtensionTok), w);
    locals.declaring = is_declaring_word(w);
    state.command_position = resets_to_command(w) ? kCommand : kArgument;
    if (w == "case") state.in_case = true;
    if (w == "esac") state.in_case = false;
    return end;
  }
  // An option must start at the line start or after a space character. Inside a test it is an
  // operator, such as "-f".
  if (w.starts_with("-") && (p == 0 || is_space_char(char_before(line, p)))) {
    push_token(scan.tokens, state.in_test ? OtherTok : AttributeTok, w);
    return end;
  }
  // After "case $x", "in" switches to patterns; in "for f in" it is only a keyword.
  if (w == "in") {
    push_token(scan.tokens, KeywordTok, w);
    if (state.in_case) state.command_position = kCasePattern;
    return end;
  }
  push_token(scan.tokens, NormalTok, w);
  return end;
}

// One step in case-pattern position; returns npos when the call must return (a comment).
std::size_t lex_case_pattern(BashScan& scan, std::size_t p, Locals& locals, std::size_t depth) {
  const std::string_view line = scan.line;
  const std::size_t n = line.size();
  const char c = line[p];
  if (is_line_space(c)) return lex_whitespace(scan, p, locals);
  if (c == '#') {
    if (comment_can_start(scan.tokens)) {
      push_token(scan.tokens, CommentTok, line.substr(p));
      return npos;
    }
    push_token(scan.tokens, NormalTok, "#");
    return p + 1;
  }
  if (c == '"') return lex_double_quoted(scan, p, depth);
  if (c == '$') return lex_dollar_expansion(scan, p, depth);
  if (c == '\'') {
    const std::size_t close = line.find('\'', p + 1);
    const std::size_t end = close == npos ? n : close + 1;
    push_token(scan.tokens, StringTok, line.substr(p, end - p));
    return end;
  }
  if (c == ')') {
    push_token(scan.tokens, KeywordTok, ")");
    scan.state.command_position = kCommand;
    return p + 1;
  }
  if (c == '*' || c == '?') {
    std::size_t end = p + 1;
    while (end < n && (line[end] == '*' || line[end] == '?')) ++end;
    push_token(scan.tokens, PreprocessorTok, line.substr(p, end - p));
    return end;
  }
  if (c == '|') {
    push_token(scan.tokens, KeywordTok, "|");
    return p + 1;
  }
  std::size_t end = p + 1;
  while (end < n && !is_line_space(line[end]) &&
         std::string_view("\"$')*?|").find(line[end]) == npos) {
    ++end;
  }
  push_token(scan.tokens, SpecialStringTok, line.substr(p, end - p));
  return end;
}

}  // namespace

// Returns the leading run before white space or a shell special character, so "a-b.c=d" gives
// "a-b.c". The result is empty when text starts with a special character, and lex_bash then hands
// that character to lex_paren.
std::string_view take_shell_word_chars(std::string_view text) {
  constexpr std::string_view kSpecial = "'\"$;|&<>=()#\\*?`";
  std::size_t end = 0;
  while (end < text.size() && !is_line_space(text[end]) && kSpecial.find(text[end]) == npos) {
    ++end;
  }
  return text.substr(0, end);
}

// Dispatches on the character at p, and earlier branches win: "<<<" is kept out of the heredoc
// check, and "&>" is checked before "&&". Each branch returns the next position.
std::size_t lex_bash(BashScan& scan, std::size_t start, bool nested, std::size_t depth) {
  const std::string_view line = scan.line;
  const std::size_t n = line.size();
  HighlightState& state = scan.state;
  Locals locals;
  std::size_t p = start;
  while (p < n) {
    const char c = line[p];
    const std::string_view rest = line.substr(p);
    // A nested call stops at a ")" that matches no "(" of its own or carried from earlier lines,
    // and returns its position for the caller to close.
    if (nested && locals.local_depth == 0 && state.paren_depth == 0 && c == ')') return p;
    // Checked before the pattern branch, so "esac" on a pattern line reaches lex_word as a
    // command, which ends the case. The character after it must not be an identifier character.
    if (rest.starts_with("esac") && !bash_identifier_at(line, p + 4)) {
      // "esac" ends the patterns: it is read as a command word.
      state.command_position = kCommand;
    }
    if (state.command_position == kCasePattern) {
      p = lex_case_pattern(scan, p, locals, depth);
      if (p == npos) break;
      continue;
    }
    if (is_line_space(c)) {
      p = lex_whitespace(scan, p, locals);
      continue;
    }
    if (c == '#' && comment_can_start(scan.tokens)) {
      push_token(scan.tokens, CommentTok, rest);
      break;
    }
    if (c == '[' && locals.in_array) {
      if (const std::size_t close = scan.close_bracket.find(p + 1); close != npos) {
        p = lex_array_key(scan, p, close);
        continue;
      }
    }
    if (c == '\'') {
      p = lex_single_quoted(scan, p);
      continue;
    }
    if (c == '\\') {
      // A backslash and the full character after it form one DataTypeTok. A backslash at the line
      // end is one character, and lex_bash_line then treats the line as continued.
      const std::size_t len = p + 1 == n ? 1 : 1 + char_length(line, p + 1);
      push_token(scan.tokens, DataTypeTok, rest.substr(0, len));
      p += len;
      continue;
    }
    if (c == '"') {
      p = lex_double_quoted(scan, p, depth);
      state.command_position = kArgument;
      continue;
    }
    if (c == '$') {
      p = lex_dollar_expansion(scan, p, depth);
      state.command_position = kArgument;
      continue;
    }
    if (rest.starts_with("<<") && !rest.starts_with("<<<")) {
      p = lex_heredoc_marker(scan, p);
      continue;
    }
    if (rest.starts_with("<(") || rest.starts_with(">(")) {
      p = lex_process_substitution(scan, p, depth);
      continue;
    }
    if (c == '<' || c == '>') {
      p = lex_redirection(scan, p);
      continue;
    }
    if (c == '*' || c == '?') {
      std::size_t end = p + 1;
      while (end < n && (line[end] == '*' || line[end] == '?')) ++end;
      push_token(scan.tokens, PreprocessorTok, line.substr(p, end - p));
      p = end;
      continue;
    }
    if (c == '[') {
      if (const std::size_t end = lex_bracket_pattern(scan, p); end != npos) {
        p = end;
        continue;
      }
    }
    // "&>" and "&>>" send both outputs to a file; they are checked before "&&" and the single "&".
    if (rest.starts_with("&>")) {
      const std::size_t len = rest.starts_with("&>>") ? 3 : 2;
      push_token(scan.tokens, OperatorTok, rest.substr(0, len));
      state.command_position = kArgument;
      p += len;
      continue;
    }
    if (rest.starts_with("&&") || rest.starts_with("||") || rest.starts_with(";;")) {
      const bool case_end = rest.starts_with(";;");
      push_token(scan.tokens, case_end ? ControlFlowTok : KeywordTok, rest.substr(0, 2));
      // After ";;" inside a case, the next text is patterns again; "&&" and "||" start a new
      // command.
      state.command_position = case_end && state.in_case ? kCasePattern : kCommand;
      locals.declaring = false;
      p += 2;
      continue;
    }
    if (c == '&' || c == '|' || c == ';') {
      push_token(scan.tokens, KeywordTok, rest.substr(0, 1));
      state.command_position = kCommand;
      locals.declaring = false;
      ++p;
      continue;
    }
    // A lone "=": inside a test it compares. After an assignment word or an option such as
    // "--color" it is an operator. Otherwise it is normal text, as in "a=b" after a command.
    if (c == '=') {
      TokenClass equals_class = NormalTok;
      if (state.in_test) {
        equals_class = OtherTok;
      } else if (locals.assigned ||
                 (!scan.tokens.empty() && scan.tokens.back().token_class == AttributeTok)) {
        equals_class = OperatorTok;
      }
      push_token(scan.tokens, equals_class, "=");
      ++p;
      continue;
    }
    if (c == '`') {
      p = lex_backquote(scan, p, depth);
      continue;
    }
    // Digits are a number only after "return" or right before a redirection, as in "2>&1".
    // Otherwise, as in "exit 1", they fall through to word lexing.
    if (is_digit(c)) {
      std::size_t end = p + 1;
      while (end < n && is_digit(line[end])) ++end;
      if (after_return(scan.tokens) || (end < n && (line[end] == '<' || line[end] == '>'))) {
        push_token(scan.tokens, DecValTok, line.substr(p, end - p));
        p = end;
        continue;
      }
    }
    const std::string_view w = take_shell_word_chars(rest);
    p = w.empty() ? lex_paren(scan, p, locals) : lex_word(scan, p, w, locals);
  }
  // The line ends here: "(" still open in this call stay open for the next lines.
  state.paren_depth += locals.local_depth;
  return n;
}

// A pending heredoc takes the whole line. A line equal to the terminator once trimmed, such as "
// EOF  ", ends it as one OperatorTok. Any other line is StringTok, with "$" expansions lexed when
// the marker name was unquoted. An empty body line pushes nothing.
void lex_bash_line(std::string_view line, HighlightState& state, TokenLine& tokens) {
  BashScan scan(line, state, tokens);
  if (state.heredoc_terminator) {
    if (trim_space(line) == *state.heredoc_terminator) {
      push_token(tokens, OperatorTok, line);
      state.heredoc_terminator.reset();
      return;
    }
    if (!state.heredoc_expands) {
      push_token(tokens, StringTok, line);
      return;
    }
    std::size_t p = 0;
    while (p < line.size()) {
      if (line[p] == '$') {
        p = lex_dollar_expansion(scan, p, 0);
        continue;
      }
      const std::size_t end = std::min(line.find('$', p + 1), line.size());
      push_token(tokens, StringTok, line.substr(p, end - p));
      p = end;
    }
    return;
  }
  std::size_t start = 0;
  // A single quote left open on an earlier line: the text up to the first "'" closes the string,
  // and lexing starts after it. With no quote, the whole line is string, any "#" included.
  if (state.open_quote) {
    const std::size_t close = line.find('\'');
    if (close == npos) {
      push_token(tokens, StringTok, line);
      return;
    }
    push_token(tokens, StringTok, line.substr(0, close + 1));
    state.open_quote.reset();
    start = close + 1;
  }
  // A line continued with a backslash keeps its test and command position.
  const std::string_view trimmed = trim_space(line);
  const bool continued = !trimmed.empty() && trimmed.back() == '\\';
  lex_bash(scan, start, false, 0);
  // With no open quote and no trailing backslash, the test ends and the position resets to
  // command. The exception is case-pattern position, because patterns may continue on the next
  // line.
  if (!state.open_quote && !continued) {
    state.in_test = false;
    if (state.command_position != kCasePattern) state.command_position = kCommand;
  }
}

}  // namespace vel::highlight
