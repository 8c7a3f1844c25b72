// The Ruby lexer. Here-documents and "=begin" comments carry to the next line; string
// interpolations are lexed as Ruby again, each with a fresh state of its own.
#include <array>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "highlight/lexers.hpp"
#include "highlight/next_finder.hpp"
#include "highlight/scanners.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

constexpr auto npos = std::string_view::npos;

// What the lexing of one line shares across its nested interpolations.
struct RubyScan {
  // Both finders are built over the top-level line and then shared through scan by every nested
  // interpolation, so nested calls pass substrings of that same line to find_in.
  explicit RubyScan(std::string_view line, TokenLine& out)
      : tokens(out), close_brace(line, "}"), interpolation(line, "#{", NextFinder::Mode::Substring) {}

  // Every nesting level appends to this one TokenLine, so an interpolation's tokens land inline
  // between its "#{" and "}" tokens, and regex_can_start later sees them as preceding tokens.
  TokenLine& tokens;
  NextFinder close_brace;
  NextFinder interpolation;
};

// Whitespace set used to group blank runs into a single NormalTok; a vertical tab is not in it and
// goes on to the other branches.
bool is_line_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_ruby_operator(char c) { return ruby_language().operator_chars.find(c) != npos; }

// ASCII is tested before Unicode; lowercase decides both the ".name" attribute rule and the
// DataTypeTok/ConstantTok split in ruby_word_class.
bool is_lower_letter(char32_t c) { return (c >= 'a' && c <= 'z') || unicode::is_lowercase(c); }
bool is_upper_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || unicode::is_uppercase(c); }

// False at or past the end of the line; otherwise it decodes the whole code point at p rather than
// one byte.
bool identifier_char_at(std::string_view line, std::size_t p) {
  std::size_t next = p;
  return p < line.size() && is_identifier_char(char_at(line, p, next));
}

// Declared ahead because lex_interpolation and lex_ruby_at call each other.
void lex_ruby_at(RubyScan& scan, std::string_view line, HighlightState& state, std::size_t depth);

// The code of an interpolation, lexed with a fresh state that is dropped afterwards. Past
// the nesting limit it stays one token of the enclosing class.
void lex_interpolation(RubyScan& scan, std::string_view code, TokenClass flat_class,
                       std::size_t depth) {
  // The depth bound stops the recursion through nested strings inside interpolations; at the limit
  // the code is emitted as one flat_class token instead of being lexed.
  if (depth >= kMaxNesting) {
    push_token(scan.tokens, flat_class, code);
    return;
  }
  // The state is local, so a here-document marker or "=begin" seen inside an interpolation cannot
  // change the caller's state or the following lines.
  HighlightState fresh;
  lex_ruby_at(scan, code, fresh, depth + 1);
}

// Runs instead of normal lexing while state.heredoc_terminator is set; each line is either the
// terminator or body text.
void lex_heredoc_body(RubyScan& scan, std::string_view line, HighlightState& state,
                      std::size_t depth) {
  // Only the line is trimmed, and the result must equal the stored name exactly, so an indented or
  // trailing-whitespace terminator such as " EOS\t" still ends the document while "EOSX" does not.
  const std::string_view trimmed = trim_space(line);
  if (trimmed == *state.heredoc_terminator) {
    // lead is the number of leading whitespace bytes cut off; the line is split into that
    // whitespace, the name and what follows, so only the name gets ControlFlowTok.
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - line.data());
    push_token(scan.tokens, DocumentationTok, line.substr(0, lead));
    push_token(scan.tokens, ControlFlowTok, trimmed);
    push_token(scan.tokens, DocumentationTok, line.substr(lead + trimmed.size()));
    // Clearing the terminator returns the next line to ordinary Ruby lexing; heredoc_expands is
    // left as it is and is only read again after a new marker has set it.
    state.heredoc_terminator.reset();
    return;
  }
  // A quoted marker such as <<'EOS' set heredoc_expands to false, so "#{b}" stays plain body text.
  if (!state.heredoc_expands) {
    push_token(scan.tokens, DocumentationTok, line);
    return;
  }
  const std::size_t n = line.size();
  std::size_t p = 0;
  while (p < n) {
    // A "#{" counts only when a "}" follows it somewhere on the line; otherwise it falls through
    // as body text, like the trailing " #{" in the tests.
    if (line.substr(p).starts_with("#{")) {
      const std::size_t close = scan.close_brace.find_in(line, p + 2);
      if (close != npos) {
        push_token(scan.tokens, SpecialCharTok, "#{");
        lex_interpolation(scan, line.substr(p + 2, close - p - 2), DocumentationTok, depth);
        push_token(scan.tokens, SpecialCharTok, "}");
        p = close + 1;
        continue;
      }
    }
    // Searching from p + 1 rather than p guarantees progress: an unclosed "#{" at p would
    // otherwise be found again at p, giving an empty token and an endless loop.
    const std::size_t next = scan.interpolation.find_in(line, p + 1);
    const std::size_t end = next == npos ? n : next;
    push_token(scan.tokens, DocumentationTok, line.substr(p, end - p));
    p = end;
  }
}

// p is at the opening quote; returns the position after the closing quote, or the line length when
// the string is unterminated, since double-quoted strings are not carried to the next line.
std::size_t lex_double_quoted(RubyScan& scan, std::string_view line, std::size_t p,
                              std::size_t depth) {
  const std::size_t n = line.size();
  push_token(scan.tokens, StringTok, "\"");
  ++p;
  while (p < n) {
    const char c = line[p];
    if (c == '\\') {
      // An escape covers the backslash and one whole UTF-8 character; a backslash as the last byte
      // is a one-byte escape, as in "\"a\\".
      const std::size_t len = p + 1 == n ? 1 : 1 + char_length(line, p + 1);
      push_token(scan.tokens, SpecialCharTok, line.substr(p, len));
      p += len;
    } else if (c == '"') {
      push_token(scan.tokens, StringTok, "\"");
      return p + 1;
    } else if (line.substr(p).starts_with("#{")) {
      push_token(scan.tokens, SpecialCharTok, "#{");
      const std::size_t close = scan.close_brace.find_in(line, p + 2);
      const std::size_t end = close == npos ? n : close;
      lex_interpolation(scan, line.substr(p + 2, end - p - 2), StringTok, depth);
      if (close == npos) return n;
      push_token(scan.tokens, SpecialCharTok, "}");
      p = close + 1;
    } else {
      // The plain run stops at a backslash, '"' or '#'. A '#' that did not open an interpolation
      // is taken alone so the scan moves past it; the tests show it merged with the closing quote
      // into "#\"".
      std::size_t end = p + 1;
      if (c != '#') {
        while (end < n && line[end] != '\\' && line[end] != '"' && line[end] != '#') ++end;
      }
      push_token(scan.tokens, StringTok, line.substr(p, end - p));
      p = end;
    }
  }
  return n;
}

// A percent literal such as "%w(a b)"; returns npos when the "%" starts none.
std::size_t lex_percent_literal(RubyScan& scan, std::string_view line, std::size_t p) {
  const std::size_t n = line.size();
  // A "%" at the line end, a type letter at the line end, or a word, underscore or space delimiter
  // makes this return npos, and the caller lexes "%" as an operator, as in "x % 3" and "%w".
  if (p + 1 == n) return npos;
  std::size_t q = p + 1;
  TokenClass literal_class = StringTok;
  constexpr std::string_view kTypes = "IQWriqwsx";
  if (kTypes.find(line[q]) != npos) {
    if (q + 1 == n) return npos;
    switch (line[q]) {
      // Lowercase i, q and w give VerbatimStringTok, s gives WarningTok like other symbols, x
      // gives InformationTok; I, Q, W and r keep StringTok.
      case 'i': case 'q': case 'w': literal_class = VerbatimStringTok; break;
      case 's': literal_class = WarningTok; break;
      case 'x': literal_class = InformationTok; break;
      default: literal_class = StringTok;
    }
    ++q;
  }
  std::size_t after_open = q;
  // The delimiter is decoded as a full code point, so "%→a→" opens and closes with the multibyte
  // arrow.
  const char32_t open = char_at(line, q, after_open);
  if (open == '_' || is_word_char(open) || is_space_char(open)) return npos;
  std::string_view close_text = line.substr(q, after_open - q);
  // An opening bracket closes with its partner; any other delimiter closes with itself.
  if (open == '(') close_text = ")";
  if (open == '<') close_text = ">";
  if (open == '[') close_text = "]";
  if (open == '{') close_text = "}";
  push_token(scan.tokens, OtherTok, line.substr(p, after_open - p));
  // The literal ends at the first close_text after the opener; without one, the rest of the line
  // becomes the literal and no closing token is pushed.
  const std::size_t close = line.find(close_text, after_open);
  if (close == npos) {
    push_token(scan.tokens, literal_class, line.substr(after_open));
    return n;
  }
  push_token(scan.tokens, literal_class, line.substr(after_open, close - after_open));
  push_token(scan.tokens, OtherTok, close_text);
  return close + close_text.size();
}

// p is at the opening '/'. run marks where text not yet emitted begins, so plain stretches become
// SpecialStringTok and each escape is cut out as SpecialCharTok: "/\\d+/" gives "/", "\\d" and
// "+/".
std::size_t lex_regex(RubyScan& scan, std::string_view line, std::size_t p) {
  const std::size_t n = line.size();
  std::size_t run = p;
  std::size_t q = p + 1;
  while (q < n) {
    if (line[q] == '\\') {
      push_token(scan.tokens, SpecialStringTok, line.substr(run, q - run));
      const std::size_t len = q + 1 == n ? 1 : 1 + char_length(line, q + 1);
      push_token(scan.tokens, SpecialCharTok, line.substr(q, len));
      q += len;
      run = q;
      continue;
    }
    if (line[q] == '/') {
      ++q;
      while (q < n && is_ascii_letter(static_cast<unsigned char>(line[q]))) ++q;
      push_token(scan.tokens, SpecialStringTok, line.substr(run, q - run));
      return q;
    }
    ++q;
  }
  // An unterminated regex takes the rest of the line.
  push_token(scan.tokens, SpecialStringTok, line.substr(run));
  return n;
}

// A here-document marker such as "<<~EOS" or "<<'EOS'"; returns npos when none is there.
std::size_t lex_heredoc_marker(RubyScan& scan, std::string_view line, std::size_t p,
                               HighlightState& state) {
  const std::size_t n = line.size();
  // q skips "<<" and an optional '-' or '~', which stay in the operator token: "<<~EOS" gives
  // OperatorTok "<<~" and ControlFlowTok "EOS".
  std::size_t q = p + 2;
  if (q < n && (line[q] == '-' || line[q] == '~')) ++q;
  const std::size_t operator_end = q;
  char quote = 0;
  if (q < n && (line[q] == '\'' || line[q] == '"')) quote = line[q++];
  const std::string_view name = take_identifier_chars(line.substr(q));
  // Without a name, as in "<< 1", npos is returned and "<<" is lexed as an operator instead.
  if (name.empty()) return npos;
  q += name.size();
  // A closing quote is consumed only when it matches the opening one; the quotes stay in the
  // ControlFlowTok text ("'EOS'") but are not part of the stored terminator.
  if (quote != 0 && q < n && line[q] == quote) ++q;
  push_token(scan.tokens, OperatorTok, line.substr(p, operator_end - p));
  push_token(scan.tokens, ControlFlowTok, line.substr(operator_end, q - operator_end));
  // Each marker overwrites the terminator, so with two markers on one line only the last is
  // awaited; an unquoted name makes the body expand interpolations.
  state.heredoc_terminator = std::string(name);
  state.heredoc_expands = quote == 0;
  return q;
}

std::size_t lex_number(RubyScan& scan, std::string_view line, std::size_t p) {
  const std::size_t n = line.size();
  const auto digit_or_underscore = [&](std::size_t i) {
    return i < n && ((line[i] >= '0' && line[i] <= '9') || line[i] == '_');
  };
  std::size_t q = p;
  const std::string_view rest = line.substr(p);
  // After "0x", "0b" or "0o", any ASCII letters, digits and underscores are taken without checking
  // the base, and "0b" alone is still BaseNTok; uppercase "0X1" is not matched and lexes as "0"
  // then the constant "X1".
  if (rest.starts_with("0x") || rest.starts_with("0b") || rest.starts_with("0o")) {
    q = p + 2;
    while (q < n && (is_ascii_letter(static_cast<unsigned char>(line[q])) ||
                     is_ascii_digit(static_cast<unsigned char>(line[q])) || line[q] == '_')) {
      ++q;
    }
    push_token(scan.tokens, BaseNTok, line.substr(p, q - p));
    return q;
  }
  // A leading zero followed by a digit, as in "017", gives a BaseNTok of digits and underscores
  // with no fraction or exponent.
  if (line[p] == '0' && p + 1 < n && is_ascii_digit(static_cast<unsigned char>(line[p + 1]))) {
    while (digit_or_underscore(q)) ++q;
    push_token(scan.tokens, BaseNTok, line.substr(p, q - p));
    return q;
  }
  TokenClass number_class = DecValTok;
  while (digit_or_underscore(q)) ++q;
  // A fraction needs a digit after the '.', so "1..2" and "3.times" leave the dot to the range and
  // attribute rules.
  if (q + 1 < n && line[q] == '.' && is_ascii_digit(static_cast<unsigned char>(line[q + 1]))) {
    ++q;
    while (digit_or_underscore(q)) ++q;
    number_class = FloatTok;
  }
  // Exponent digits are optional, so "1E+" is still one FloatTok.
  if (q < n && (line[q] == 'e' || line[q] == 'E')) {
    ++q;
    if (q < n && (line[q] == '+' || line[q] == '-')) ++q;
    while (q < n && is_ascii_digit(static_cast<unsigned char>(line[q]))) ++q;
    number_class = FloatTok;
  }
  push_token(scan.tokens, number_class, line.substr(p, q - p));
  return q;
}

// A run of operator characters; a ":" that starts a symbol ends it, but never the second
// colon of "::".
std::size_t operator_run_end(std::string_view line, std::size_t p) {
  std::size_t q = p + 1;
  while (q < line.size() && is_ruby_operator(line[q])) {
    // For "x=:sym" the run "=" stops before ':' because 's' can start an identifier; in "::B" the
    // second colon follows a colon and stays in the run.
    if (line[q] == ':' && line[q - 1] != ':' && identifier_char_at(line, q + 1)) break;
    ++q;
  }
  return q;
}

// Flag for one call of lex_ruby_at: after "def", a "name:" is not a label, so "def key: 1" lexes
// "key" and ":" apart. It is cleared by "self", by such a "name:" pair, and by ';'.
struct Words {
  bool after_def = false;
};

std::size_t lex_word(RubyScan& scan, std::string_view line, std::size_t p, Words& words) {
  const std::size_t end = ruby_identifier_end(line, p);
  const std::string_view word = line.substr(p, end - p);
  // colon_follows excludes "::", so "Foo::Bar" leaves the colons to the operator rule.
  const bool colon_follows =
      end < line.size() && line[end] == ':' && !line.substr(end).starts_with("::");
  if (colon_follows && !words.after_def) {
    // A label such as "key:" becomes one WarningTok that includes its colon.
    push_token(scan.tokens, WarningTok, line.substr(p, end + 1 - p));
    return end + 1;
  }
  push_token(scan.tokens, ruby_word_class(word), word);
  // A colon follows but after_def was set: the word went out without its colon, and clearing the
  // flag lets a later label on the line be recognised.
  if (colon_follows) {
    words.after_def = false;
  } else if (word == "def") {
    words.after_def = true;
  } else if (word == "self") {
    words.after_def = false;
  }
  return end;
}

std::size_t lex_general(RubyScan& scan, std::string_view line, std::size_t p,
                        HighlightState& state, Words& words) {
  const char c = line[p];
  const std::string_view rest = line.substr(p);
  // Here-document markers are tried before operators so "<<~EOS" is not split; regex_can_start
  // decides from the earlier tokens whether one may start, so after "puts" the "<<" stays an
  // operator.
  if (rest.starts_with("<<") && regex_can_start(scan.tokens)) {
    if (const std::size_t end = lex_heredoc_marker(scan, line, p, state); end != npos) return end;
  }
  if (c == '/' && regex_can_start(scan.tokens)) return lex_regex(scan, line, p);
  if (is_ascii_digit(static_cast<unsigned char>(c))) return lex_number(scan, line, p);
  // Only an ASCII letter or '_' starts a word; a non-ASCII first character goes to the fallback
  // below, which is why "Été" lexes as NormalTok rather than as a constant.
  if (is_ascii_letter(static_cast<unsigned char>(c)) || c == '_') {
    return lex_word(scan, line, p, words);
  }
  if (is_ruby_operator(c)) {
    const std::size_t end = operator_run_end(line, p);
    push_token(scan.tokens, OperatorTok, line.substr(p, end - p));
    return end;
  }
  // Fallback: one whole UTF-8 character as NormalTok, covering parentheses, commas and other
  // unlisted characters.
  const std::size_t len = char_length(line, p);
  push_token(scan.tokens, NormalTok, rest.substr(0, len));
  return p + len;
}

void lex_ruby_at(RubyScan& scan, std::string_view line, HighlightState& state, std::size_t depth) {
  // An open here-document takes the whole line before any other rule, including "=begin".
  if (state.heredoc_terminator) {
    lex_heredoc_body(scan, line, state, depth);
    return;
  }
  // line_mode 1 means inside an "=begin" block; every line is a comment, and a line starting with
  // "=end" (such as "=end here") is still a comment but returns line_mode to 0.
  if (state.line_mode == 1) {
    push_token(scan.tokens, CommentTok, line);
    if (line.size() > 3 && line.starts_with("=end")) state.line_mode = 0;
    return;
  }
  // Checked only at column 0; "=beginning" also opens the block, while "=begi" is too short and
  // lexes as "=" and a word.
  if (line.size() > 5 && line.starts_with("=begin")) {
    state.line_mode = 1;
    push_token(scan.tokens, CommentTok, line);
    return;
  }
  const std::size_t n = line.size();
  // Words is reset on each call, so each interpolation starts without after_def.
  Words words;
  std::size_t p = 0;
  while (p < n) {
    const char c = line[p];
    const std::string_view rest = line.substr(p);
    if (is_line_space(c)) {
      std::size_t end = p + 1;
      while (end < n && is_line_space(line[end])) ++end;
      push_token(scan.tokens, NormalTok, line.substr(p, end - p));
      p = end;
    } else if (c == '"') {
      p = lex_double_quoted(scan, line, p, depth);
    } else if (c == '#') {
      // A '#' outside strings turns the rest of the line into a comment.
      push_token(scan.tokens, CommentTok, rest);
      return;
    } else if (c == '$') {
      std::size_t end = ruby_identifier_end(line, p + 1);
      if (end == p + 1 && end < n) end += char_length(line, end);
      push_token(scan.tokens, VariableTok, line.substr(p, end - p));
      p = end;
    } else if (c == '%') {
      const std::size_t end = lex_percent_literal(scan, line, p);
      // If no percent literal starts here, the '%' goes through lex_general, normally as an
      // operator.
      p = end != npos ? end : lex_general(scan, line, p, state, words);
    } else if (c == '\'') {
      // No escapes are recognised; the text runs to the next quote or the line end. count_chars
      // counts code points, so "'a'" and "'é'" are CharTok, while "'ab'" and "'\\n'" are
      // VerbatimStringTok.
      const std::size_t close = line.find('\'', p + 1);
      const std::size_t end = close == npos ? n : close + 1;
      const std::string_view text = line.substr(p, end - p);
      push_token(scan.tokens, count_chars(text) == 3 ? CharTok : VerbatimStringTok, text);
      p = end;
    } else if (c == '.') {
      std::size_t end = p + 1;
      TokenClass dot_class = AttributeTok;
      if (rest.starts_with("...")) {
        end = p + 3;
        dot_class = OperatorTok;
      } else if (rest.starts_with("..")) {
        end = p + 2;
        dot_class = OperatorTok;
      } else if (p + 1 < n) {
        std::size_t next = p + 1;
        const char32_t after = char_at(line, p + 1, next);
        if (after == '_' || is_lower_letter(after)) end = ruby_identifier_end(line, p + 1);
      }
      push_token(scan.tokens, dot_class, line.substr(p, end - p));
      p = end;
    } else if (c == ':' && !rest.starts_with("::") && identifier_char_at(line, p + 1)) {
      const std::size_t end = ruby_identifier_end(line, p + 1);
      push_token(scan.tokens, WarningTok, line.substr(p, end - p));
      p = end;
    } else if (c == '@') {
      // "@@" is checked first; a bare "@" with no name after it is still an OtherTok.
      const std::size_t prefix = rest.starts_with("@@") ? 2 : 1;
      const std::size_t end = ruby_identifier_end(line, p + prefix);
      push_token(scan.tokens, OtherTok, line.substr(p, end - p));
      p = end;
    } else if (c == '[' || c == ']') {
      push_token(scan.tokens, KeywordTok, rest.substr(0, 1));
      ++p;
    } else {
      // A ';' ends the "def" header, so in "def f; g(a: 1)" the "a:" is a label again.
      if (c == ';') words.after_def = false;
      p = lex_general(scan, line, p, state, words);
    }
  }
}

}  // namespace

// One '?' or '!' is added only after a non-empty identifier and only when '=' does not follow it:
// "ab!" gives 3, "ab?=" gives 2 and "?a" gives 0.
std::size_t ruby_identifier_end(std::string_view text, std::size_t start) {
  std::size_t pos = start + take_identifier_chars(text.substr(start)).size();
  if (pos > start && pos < text.size() && (text[pos] == '?' || text[pos] == '!') &&
      (pos + 1 == text.size() || text[pos + 1] != '=')) {
    ++pos;
  }
  return pos;
}

// Keywords come first ("defined?" is ControlFlowTok). Otherwise a word not starting with an
// uppercase letter is NormalTok, one with any lowercase letter is DataTypeTok ("Foo"), and the
// rest are ConstantTok ("FOO_BAR", "X1", "ÉTÉ").
TokenClass ruby_word_class(std::string_view word) {
  if (const auto keyword = keyword_class(ruby_language(), word)) return *keyword;
  std::size_t pos = 0;
  if (word.empty() || !is_upper_letter(char_at(word, 0, pos))) return NormalTok;
  pos = 0;
  while (pos < word.size()) {
    // char_at moves pos past each code point, which advances the loop.
    if (is_lower_letter(char_at(word, pos, pos))) return DataTypeTok;
  }
  return ConstantTok;
}

// Walks back from the last token, skipping blank ones, and decides by the nearest non-blank token;
// with none, the line start allows a regex. NormalTok text ending in a space, such as "foo( ",
// does not allow one, while "foo(" does.
bool regex_can_start(const TokenLine& tokens) {
  static constexpr std::array<std::string_view, 13> kOpeningWords = {
      "and",    "begin", "do",   "elsif", "if",    "not",  "or",
      "rescue", "then",  "unless", "until", "when", "while"};
  for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
    const std::string_view text = it->text;
    if (is_blank(text)) continue;
    switch (it->token_class) {
      case KeywordTok:
      case ControlFlowTok:
        for (std::string_view word : kOpeningWords) {
          if (text == word) return true;
        }
        return false;
      case NormalTok:
        return text.back() == '(' || text.back() == ',';
      case OperatorTok:
        // An operator allows a regex when its last character is one of "=~&|?", so "=", "=~" and
        // "||" do.
        return std::string_view("=~&|?").find(text.back()) != npos;
      default:
        return false;
    }
  }
  return true;
}

// One RubyScan per line, shared by all nested interpolations, starting at depth 0.
void lex_ruby(std::string_view line, HighlightState& state, TokenLine& tokens) {
  RubyScan scan(line, tokens);
  lex_ruby_at(scan, line, state, 0);
}

}  // namespace vel::highlight
