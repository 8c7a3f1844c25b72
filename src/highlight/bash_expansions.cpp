// The Bash lexer: "$" expansions, double-quoted strings, arithmetic and word text.
#include <algorithm>

#include "highlight/bash_scan.hpp"
#include "highlight/lexers.hpp"
#include "highlight/scanners.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

constexpr auto npos = std::string_view::npos;

bool is_line_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// An index or offset: digits only as a number, anything else as word text.
void push_index(TokenLine& tokens, std::string_view text) {
  // Digits only, and never empty: an empty subscript such as "${a[]}" is sent to lex_word_text,
  // whose loop pushes nothing for empty text.
  if (all_digits(text)) {
    push_token(tokens, DecValTok, text);
  } else {
    lex_word_text(tokens, text, NormalTok);
  }
}

// Returns pos itself when no identifier character starts there, which callers use to spot a "$"
// followed by a non-name.
std::size_t identifier_run_end(std::string_view text, std::size_t pos) {
  return pos + take_identifier_chars(text.substr(pos)).size();
}

// The inside of "${...}" after the name: subscripts, then one operator with its operand.
void lex_parameter_rest(TokenLine& tokens, std::string_view rest) {
  // Only the subscript branch loops; every operator branch lexes the rest of the text and returns,
  // so at most one operator follows the subscripts.
  while (!rest.empty()) {
    const char c = rest[0];
    if (c == '[') {
      // This lookup serves only a plain subscript; "[@]" and "[*]" are taken whole as three bytes
      // first.
      const std::size_t close = rest.find(']');
      if (rest.starts_with("[@]") || rest.starts_with("[*]")) {
        push_token(tokens, OperatorTok, rest.substr(0, 3));
        rest.remove_prefix(3);
        continue;
      }
      push_token(tokens, OperatorTok, "[");
      // An unclosed "[" makes everything after it one index.
      if (close == npos) {
        push_index(tokens, rest.substr(1));
        return;
      }
      push_index(tokens, rest.substr(1, close - 1));
      push_token(tokens, OperatorTok, "]");
      rest.remove_prefix(close + 1);
      continue;
    }
    if (c == '+' || c == '-' || c == '=' || c == '?') {
      push_token(tokens, OperatorTok, rest.substr(0, 1));
      lex_word_text(tokens, rest.substr(1), NormalTok);
      return;
    }
    if (c == '/') {
      // "//" replaces every match; the pattern up to the next "/" is SpecialStringTok and the
      // replacement is NormalTok. For "//a/b", op is 2, rest becomes "a/b", and slash is 1.
      const std::size_t op = rest.starts_with("//") ? 2 : 1;
      push_token(tokens, OperatorTok, rest.substr(0, op));
      rest.remove_prefix(op);
      const std::size_t slash = rest.find('/');
      if (slash == npos) {
        lex_word_text(tokens, rest, SpecialStringTok);
        return;
      }
      lex_word_text(tokens, rest.substr(0, slash), SpecialStringTok);
      push_token(tokens, OperatorTok, "/");
      lex_word_text(tokens, rest.substr(slash + 1), NormalTok);
      return;
    }
    if (c == ':') {
      // ":-", ":=", ":+" and ":?" are two-byte operators; any other character after ":" means a
      // substring offset.
      if (rest.size() > 1 && std::string_view("?+-=").find(rest[1]) != npos) {
        push_token(tokens, OperatorTok, rest.substr(0, 2));
        lex_word_text(tokens, rest.substr(2), NormalTok);
        return;
      }
      // An offset and a length: every ":" an operator, every piece between them an index.
      std::size_t piece = 0;
      // For ":1:2" the pieces are "", "1" and "2": the leading empty piece pushes nothing, then
      // each ":" is an operator and "1" and "2" are DecValTok. The loop bound allows a trailing
      // empty piece after a final colon.
      while (piece <= rest.size()) {
        const std::size_t colon = rest.find(':', piece);
        const std::size_t end = colon == npos ? rest.size() : colon;
        push_index(tokens, rest.substr(piece, end - piece));
        if (colon == npos) break;
        push_token(tokens, OperatorTok, ":");
        piece = colon + 1;
      }
      return;
    }
    // The remaining operators, such as "#" and "%", are doubled when the same character repeats
    // ("##", "%%"). A single character is measured with char_length so that a multi-byte character
    // stays whole.
    const std::size_t op = rest.size() > 1 && rest[1] == c ? 2 : 1;
    const std::size_t len = op == 1 ? char_length(rest, 0) : 2;
    push_token(tokens, OperatorTok, rest.substr(0, len));
    lex_word_text(tokens, rest.substr(len), NormalTok);
    return;
  }
}

// "${...}" at p, up to the first "}" (or the line end, with no closing token).
std::size_t lex_parameter_expansion(BashScan& scan, std::size_t p) {
  const std::string_view line = scan.line;
  // The first "}" after "${" ends the expansion; braces inside are not paired.
  const std::size_t close = scan.close_brace.find_in(line, p + 2);
  const std::size_t end = close == npos ? line.size() : close;
  push_token(scan.tokens, VariableTok, "${");
  std::string_view inside = line.substr(p + 2, end - p - 2);
  // "${#name}" asks for a length. The size test keeps "${#}" from taking this branch.
  if (inside.size() > 1 && inside[0] == '#') {
    push_token(scan.tokens, OperatorTok, "#");
    inside.remove_prefix(1);
  }
  const std::size_t name_end = inside.find_first_of("-=#%+/:?[");
  const std::size_t name_len = name_end == npos ? inside.size() : name_end;
  push_token(scan.tokens, VariableTok, inside.substr(0, name_len));
  lex_parameter_rest(scan.tokens, inside.substr(name_len));
  // Unclosed, the expansion takes the rest of the line and no closing token is pushed.
  if (close == npos) return line.size();
  push_token(scan.tokens, VariableTok, "}");
  return close + 1;
}

// "$'...'": a string with backslash escapes.
std::size_t lex_ansi_c_string(BashScan& scan, std::size_t p) {
  const std::string_view line = scan.line;
  const std::size_t n = line.size();
  push_token(scan.tokens, StringTok, "$'");
  std::size_t q = p + 2;
  while (q < n) {
    if (line[q] == '\'') {
      push_token(scan.tokens, StringTok, "'");
      return q + 1;
    }
    if (line[q] == '\\') {
      // A backslash takes the whole next character, even a multi-byte one; a backslash at the line
      // end is a single byte.
      const std::size_t len = q + 1 == n ? 1 : 1 + char_length(line, q + 1);
      push_token(scan.tokens, DataTypeTok, line.substr(q, len));
      q += len;
      continue;
    }
    std::size_t end = q + 1;
    while (end < n && line[end] != '\\' && line[end] != '\'') ++end;
    push_token(scan.tokens, StringTok, line.substr(q, end - q));
    q = end;
  }
  // An unterminated string simply stops at the line end.
  return n;
}

}  // namespace

bool bash_identifier_at(std::string_view line, std::size_t p) {
  std::size_t next = p;
  // Decodes the whole character at p, so a multi-byte identifier character counts.
  return p < line.size() && is_identifier_char(char_at(line, p, next));
}

bool starts_expansion(std::string_view text) {
  if (text.size() < 2) return false;
  // A "$" followed by neither a name character nor one of these marks is literal text: "$ " or a
  // final "$" gives false.
  return bash_identifier_at(text, 1) || std::string_view("_{('?$-!#*@").find(text[1]) != npos;
}

std::size_t lex_nested_bash(BashScan& scan, std::size_t start, std::size_t depth) {
  // Past kMaxNesting, the rest of the line becomes one NormalTok instead of recursing further.
  if (depth >= kMaxNesting) {
    push_token(scan.tokens, NormalTok, scan.line.substr(start));
    return scan.line.size();
  }
  return lex_bash(scan, start, true, depth + 1);
}

std::size_t lex_dollar_expansion(BashScan& scan, std::size_t p, std::size_t depth) {
  const std::string_view line = scan.line;
  const std::string_view rest = line.substr(p);
  if (!starts_expansion(rest)) {
    push_token(scan.tokens, NormalTok, "$");
    return p + 1;
  }
  if (rest.starts_with("$'")) return lex_ansi_c_string(scan, p);
  // "$((" must be tested before "$(", or arithmetic would be lexed as a nested command.
  if (rest.starts_with("$((")) {
    push_token(scan.tokens, VariableTok, "$((");
    return lex_arithmetic(scan, p + 3, VariableTok);
  }
  if (rest.starts_with("$(")) {
    push_token(scan.tokens, VariableTok, "$(");
    HighlightState& state = scan.state;
    // The nested command starts outside any test and at command position 0; the outer values are
    // restored once it stops.
    ++state.substitution_depth;
    const bool in_test = state.in_test;
    const std::uint8_t command_position = state.command_position;
    state.in_test = false;
    state.command_position = 0;
    const std::size_t stop = lex_nested_bash(scan, p + 2, depth);
    state.in_test = in_test;
    state.command_position = command_position;
    // substitution_depth drops only when the ")" is on this line; otherwise it stays raised for
    // the line that continues it.
    if (stop < line.size() && line[stop] == ')') {
      push_token(scan.tokens, VariableTok, ")");
      --state.substitution_depth;
      return stop + 1;
    }
    // The substitution goes on on the next line.
    return stop;
  }
  if (rest.starts_with("${")) return lex_parameter_expansion(scan, p);
  std::size_t end = identifier_run_end(line, p + 1);
  // A special parameter such as "$?" has no identifier run, so exactly one character is added and
  // "$?" becomes one token.
  if (end == p + 1) end += char_length(line, p + 1);
  push_token(scan.tokens, VariableTok, line.substr(p, end - p));
  return end;
}

std::size_t lex_double_quoted(BashScan& scan, std::size_t p, std::size_t depth) {
  const std::string_view line = scan.line;
  const std::size_t n = line.size();
  push_token(scan.tokens, StringTok, "\"");
  std::size_t q = p + 1;
  while (q < n) {
    const char c = line[q];
    if (c == '$' && starts_expansion(line.substr(q))) {
      q = lex_dollar_expansion(scan, q, depth);
    } else if (c == '"') {
      push_token(scan.tokens, StringTok, "\"");
      return q + 1;
    } else if (c == '\\') {
      if (q + 1 < n && std::string_view("\"$\\`").find(line[q + 1]) != npos) {
        push_token(scan.tokens, DataTypeTok, line.substr(q, 2));
        q += 2;
      } else {
        const std::size_t len = q + 1 == n ? 1 : 1 + char_length(line, q + 1);
        push_token(scan.tokens, StringTok, line.substr(q, len));
        q += len;
      }
    } else {
      // A "$" that starts no expansion reaches this branch and is joined with the plain text after
      // it.
      std::size_t end = q + 1;
      while (end < n && line[end] != '"' && line[end] != '$' && line[end] != '\\') ++end;
      push_token(scan.tokens, StringTok, line.substr(q, end - q));
      q = end;
    }
  }
  return n;
}

std::size_t lex_arithmetic(BashScan& scan, std::size_t p, TokenClass close_class) {
  const std::string_view line = scan.line;
  const std::size_t n = line.size();
  const auto in_run = [&](char c) {
    return c == '$' || c == '_' || is_digit(c) || is_ascii_letter(static_cast<unsigned char>(c));
  };
  // Lexes until "))", which gets close_class; without one the rest of the line is arithmetic.
  while (p < n) {
    const std::string_view rest = line.substr(p);
    const char c = line[p];
    if (rest.starts_with("))")) {
      push_token(scan.tokens, close_class, "))");
      return p + 2;
    }
    if (rest.starts_with("${")) {
      // The scanner would run with a fresh state that is then dropped; a parameter
      // expansion reads and writes no state, so it runs directly.
      p = lex_parameter_expansion(scan, p);
      continue;
    }
    if (in_run(c)) {
      std::size_t end = p + 1;
      while (end < n && in_run(line[end])) ++end;
      const std::string_view run = line.substr(p, end - p);
      TokenClass run_class = VariableTok;
      // In a run, "0x1F" is BaseNTok, a run starting with a digit, such as "12", is DecValTok, and
      // a run like "$n" or "count" is VariableTok.
      if (run.size() > 1 && (run.starts_with("0x") || run.starts_with("0X"))) {
        run_class = BaseNTok;
      } else if (is_digit(c)) {
        run_class = DecValTok;
      }
      push_token(scan.tokens, run_class, run);
      p = end;
      continue;
    }
    if (is_line_space(c)) {
      std::size_t end = p + 1;
      while (end < n && is_line_space(line[end])) ++end;
      push_token(scan.tokens, NormalTok, line.substr(p, end - p));
      p = end;
      continue;
    }
    const std::size_t len = char_length(line, p);
    // Single parentheses only group, so they are NormalTok; every other character is an operator.
    push_token(scan.tokens, c == '(' || c == ')' ? NormalTok : OperatorTok, rest.substr(0, len));
    p += len;
  }
  return n;
}

void lex_word_text(TokenLine& tokens, std::string_view text, TokenClass default_class) {
  std::size_t p = 0;
  const std::size_t n = text.size();
  while (p < n) {
    const char c = text[p];
    if (c == '"') {
      push_token(tokens, StringTok, "\"");
      ++p;
    } else if (c == '$') {
      // Here "$" takes only a name, so "$?" gives a lone "$" token and "?" is lexed as a glob.
      const std::size_t end = identifier_run_end(text, p + 1);
      push_token(tokens, VariableTok, text.substr(p, end - p));
      p = end;
    } else if (c == '\\') {
      const std::size_t len = p + 1 == n ? 1 : 1 + char_length(text, p + 1);
      push_token(tokens, DataTypeTok, text.substr(p, len));
      p += len;
    } else if (c == '*' || c == '?') {
      std::size_t end = p + 1;
      while (end < n && (text[end] == '*' || text[end] == '?')) ++end;
      push_token(tokens, PreprocessorTok, text.substr(p, end - p));
      p = end;
    } else {
      // find_first_of gives npos when no special character is left; std::min turns that into the
      // text's end.
      const std::size_t end = std::min(text.find_first_of("\"$*?\\", p), n);
      push_token(tokens, default_class, text.substr(p, end - p));
      p = end;
    }
  }
}

}  // namespace vel::highlight
