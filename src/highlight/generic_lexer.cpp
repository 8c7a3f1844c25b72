// The C and Python lexer: line steps, the main rules, numbers and C directives.
#include <algorithm>

#include "core/check.hpp"
#include "highlight/generic_scan.hpp"
#include "highlight/lexers.hpp"
#include "highlight/scanners.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

constexpr auto npos = std::string_view::npos;

// Returns the class of the first quote entry for c; nothing sends c on to the later rules.
std::optional<TokenClass> quote_class(const LanguageSpec& spec, char c) {
  for (const QuoteEntry& quote : spec.quotes) {
    if (quote.quote == c) return quote.token_class;
  }
  return std::nullopt;
}

// The unsigned cast keeps bytes of 0x80 and above at indices 128 to 255.
bool is_operator_char(const GenericScan& scan, char c) {
  return scan.operator_byte[static_cast<unsigned char>(c)];
}

bool is_digit_byte(char c) { return c >= '0' && c <= '9'; }

// Asked at every position of a line: the first byte settles almost every answer without a
// call to compare the rest.
bool starts_with_marker(std::string_view text, std::string_view marker) {
  // An empty marker matches anything, so an empty comment marker would end the line's lexing at
  // once.
  if (marker.empty()) return true;
  return !text.empty() && text[0] == marker[0] && text.starts_with(marker);
}

// Numbers: prefixed integers, integers with the language's digit separator, floats with a
// fraction or an exponent, and a suffix of ASCII letters.
std::size_t lex_number(GenericScan& scan, std::string_view line, std::size_t p) {
  const std::size_t n = line.size();
  std::size_t q = p;
  TokenClass number_class = DecValTok;
  bool is_float = false;
  // Any hex digits follow a base prefix, whatever the base: "0x1Fu" gives BaseNTok "0x1F" and the
  // suffix "u".
  if (n - p >= 2 && line[p] == '0' && std::string_view("xXbBoO").find(line[p + 1]) != npos) {
    q = p + 2;
    while (q < n && is_hex_digit(static_cast<unsigned char>(line[q]))) ++q;
    number_class = BaseNTok;
  } else {
    // The separator is accepted only in the integer part, not in the fraction or exponent.
    const std::optional<char> separator = scan.spec.digit_separator;
    while (q < n && (is_digit_byte(line[q]) || (separator && line[q] == *separator))) ++q;
    if (q < n && (line[q] == 'e' || line[q] == 'E')) {
      is_float = true;
    } else if (q + 1 < n && line[q] == '.' &&
               (is_digit_byte(line[q + 1]) || line[q + 1] == 'e' || line[q + 1] == 'E')) {
      // A '.' needs a digit or exponent letter after it, so "1." and "1.x" stop at "1".
      is_float = true;
      ++q;
    } else if (q - p > 1 && line[p] == '0') {
      // "0755" is classed like a prefixed literal; a lone "0" stays DecValTok.
      number_class = BaseNTok;
    }
    // With '_' as separator, "1_000.5e-3" becomes one FloatTok.
    if (is_float) {
      while (q < n && is_digit_byte(line[q])) ++q;
      if (q < n && (line[q] == 'e' || line[q] == 'E')) {
        ++q;
        if (q < n && (line[q] == '+' || line[q] == '-')) ++q;
        while (q < n && is_digit_byte(line[q])) ++q;
      }
      number_class = FloatTok;
    }
  }
  push_token(scan.tokens, number_class, line.substr(p, q - p));
  std::size_t s = q;
  while (s < n && is_ascii_letter(static_cast<unsigned char>(line[s]))) ++s;
  // Pushed even when empty; "10ULL" gives "10" and BuiltInTok "ULL".
  push_token(scan.tokens, BuiltInTok, line.substr(q, s - q));
  return s;
}

// Python's soft keywords are keywords only in a statement such as "match x:".
bool soft_keyword_applies(std::string_view line, std::size_t end) {
  // "match x:" qualifies; "match = 1", "match(x)", two spaces or the word at the line end do not.
  return end + 1 < line.size() && line[end] == ' ' && line[end + 1] != ' ' && line[end + 1] != '=';
}

std::size_t lex_identifier(GenericScan& scan, std::string_view line, std::size_t p) {
  const std::string_view word = take_identifier_chars(line.substr(p));
  const std::size_t end = p + word.size();
  TokenClass word_class = keyword_class(scan.spec, word).value_or(NormalTok);
  if (scan.python && (word == "match" || word == "case") && !soft_keyword_applies(line, end)) {
    word_class = NormalTok;
  }
  push_token(scan.tokens, word_class, word);
  return end;
}

TokenClass prefix_string_class(std::string_view prefix) {
  if (prefix.find_first_of("rR") != npos) return VerbatimStringTok;
  if (prefix.find_first_of("fF") != npos) return SpecialStringTok;
  return StringTok;
}

// char_at stores the position after the character in next, so multi-byte spaces are stepped over
// whole.
std::size_t skip_space(std::string_view line, std::size_t pos) {
  while (pos < line.size()) {
    std::size_t next = pos;
    if (!is_space_char(char_at(line, pos, next))) break;
    pos = next;
  }
  return pos;
}

}  // namespace

// python compares addresses, so a copy of python_language() does not count.
GenericScan::GenericScan(std::string_view line, const LanguageSpec& language,
                         HighlightState& line_state, TokenLine& out)
    : spec(language),
      python(&language == &python_language()),
      state(line_state),
      tokens(out),
      close_brace(line, "}"),
      close_paren(line, ")"),
      close_angle(line, ">"),
      colon(line, ":"),
      dot(line, "."),
      closer(line, ")]}"),
      format_start(line, ":!") {
  for (const char c : language.operator_chars) operator_byte[static_cast<unsigned char>(c)] = true;
}

// Resumes from the remembered token and offset; the first non-space latches blank_broken_, after
// which every call returns false at once. No tokens counts as blank.
bool GenericScan::tokens_blank() {
  if (blank_broken_) return false;
  while (blank_token_ < tokens.size()) {
    const std::string_view text = tokens[blank_token_].text;
    std::size_t pos = blank_offset_;
    while (pos < text.size()) {
      if (!is_space_char(char_at(text, pos, pos))) {
        blank_broken_ = true;
        return false;
      }
    }
    // It stays on the last token, so a later call resumes inside it rather than past it.
    if (blank_token_ + 1 == tokens.size()) {
      blank_offset_ = pos;
      break;
    }
    ++blank_token_;
    blank_offset_ = 0;
  }
  return true;
}

// Rules are tried in a fixed order; each pushes a token and advances, the fallback taking one
// character, and only a line comment, an unclosed block comment or a final backslash end the line
// early. String prefixes come before identifiers so a prefixed string is not split into a word and
// a string.
void lex_generic_at(GenericScan& scan, std::string_view line, std::size_t start, std::size_t depth) {
  const LanguageSpec& spec = scan.spec;
  const std::size_t n = line.size();
  std::size_t p = start;
  while (p < n) {
    const std::string_view rest = line.substr(p);
    for (std::string_view marker : spec.line_comments) {
      if (starts_with_marker(rest, marker)) {
        push_token(scan.tokens, CommentTok, rest);
        return;
      }
    }
    if (!spec.block_comment_open.empty() && starts_with_marker(rest, spec.block_comment_open)) {
      const std::size_t close =
          line.find(spec.block_comment_close, p + spec.block_comment_open.size());
      if (close == npos) {
        push_token(scan.tokens, CommentTok, rest);
        // lex_c_python_line then treats the next lines as comment until the close marker.
        scan.state.line_mode = 1;
        return;
      }
      const std::size_t end = close + spec.block_comment_close.size();
      push_token(scan.tokens, CommentTok, line.substr(p, end - p));
      p = end;
      continue;
    }
    const char c = line[p];
    // Only when all tokens so far are blank, i.e. '@' leads the line; "@app.route(" gives the
    // attribute "@app.route".
    if ((spec.flags & DECORATORS) && c == '@' && scan.tokens_blank()) {
      std::size_t q = p + 1;
      while (q < n) {
        std::size_t next = q;
        const char32_t ch = char_at(line, q, next);
        if (!is_identifier_char(ch) && ch != '.') break;
        q = next;
      }
      push_token(scan.tokens, AttributeTok, line.substr(p, q - p));
      p = q;
      continue;
    }
    if (const auto string_class = quote_class(spec, c)) {
      p = lex_string(scan, line, p, 0, *string_class, false, false, depth);
      continue;
    }
    // The prefix characters are ASCII, so a byte outside them starts no prefix.
    if (spec.string_prefix_chars.find(c) != npos) {
      // At most two prefix characters, and a quote must follow at once; otherwise the word is
      // lexed as an identifier.
      const std::string_view prefix = take_chars_in_set(rest, spec.string_prefix_chars, 2);
      if (!prefix.empty() && rest.size() > prefix.size() && quote_class(spec, rest[prefix.size()])) {
        const bool fstring = prefix.find_first_of("fF") != npos;
        // Lower-case 'r' only: "R'...'" takes lex_string's raw path instead.
        const bool regex = prefix.find('r') != npos;
        p = lex_string(scan, line, p, prefix.size(), prefix_string_class(prefix), fstring, regex,
                       depth);
        continue;
      }
    }
    if (is_digit_byte(c)) {
      p = lex_number(scan, line, p);
      continue;
    }
    if (is_ascii_letter(static_cast<unsigned char>(c)) || c == '_') {
      p = lex_identifier(scan, line, p);
      continue;
    }
    // Exactly two bytes, before the general operator run could group them otherwise.
    if (((spec.flags & DIRECTIVES) && rest.starts_with("##")) ||
        (scan.python && rest.starts_with(":="))) {
      push_token(scan.tokens, OperatorTok, rest.substr(0, 2));
      p += 2;
      continue;
    }
    // Line continuation; lex_c_python_line reads it from line.back() too.
    if (c == '\\' && p + 1 == n) {
      push_token(scan.tokens, OperatorTok, rest);
      return;
    }
    // A maximal run of operator bytes forms one token, e.g. "+=".
    if (is_operator_char(scan, c)) {
      std::size_t q = p + 1;
      while (q < n && is_operator_char(scan, line[q])) ++q;
      push_token(scan.tokens, OperatorTok, line.substr(p, q - p));
      p = q;
      continue;
    }
    if (c == ' ') {
      // No marker, quote or operator of the two languages starts with a space, so the
      // spaces after this one would land here too: take the run at once.
      std::size_t q = p + 1;
      while (q < n && line[q] == ' ') ++q;
      push_token(scan.tokens, NormalTok, line.substr(p, q - p));
      p = q;
      continue;
    }
    const std::size_t len = static_cast<unsigned char>(c) < 0x80 ? 1 : char_length(line, p);
    push_token(scan.tokens, NormalTok, line.substr(p, len));
    // The depth lives in HighlightState, carries across lines and never goes below zero;
    // lex_string makes docstrings only at depth 0.
    if (c == '(' || c == '[' || c == '{') {
      ++scan.state.bracket_depth;
    } else if ((c == ')' || c == ']' || c == '}') && scan.state.bracket_depth > 0) {
      --scan.state.bracket_depth;
    }
    p += len;
  }
}

void lex_generic(std::string_view line, std::size_t start, const LanguageSpec& spec,
                 HighlightState& state, TokenLine& tokens) {
  GenericScan scan(line, spec, state, tokens);
  lex_generic_at(scan, line, start, 0);
}

// Returns 0 when the first non-space is not '#'; otherwise pushes the directive head and returns
// where lexing should go on.
std::size_t scan_c_directive(std::string_view line, const LanguageSpec& spec, TokenLine& tokens) {
  const std::size_t n = line.size();
  std::size_t p = skip_space(line, 0);
  if (p >= n || line[p] != '#') return 0;
  while (p < n && line[p] == '#') ++p;
  p = skip_space(line, p);
  const std::string_view word = take_ascii_letters(line.substr(p));
  p += word.size();
  // "#define F(x) x" gives the head "#define F" and leaves "(x) x".
  if (word == "define") {
    p = skip_space(line, p);
    p += take_identifier_chars(line.substr(p)).size();
    p = skip_space(line, p);
    push_token(tokens, PreprocessorTok, line.substr(0, p));
    return p;
  }
  if (word == "include") {
    // Searched from column 0; "#include <a.h> // c" returns after '>' leaving " // c", and with no
    // closer the name runs to the line end.
    const std::size_t open = line.find_first_of("\"<");
    if (open == npos) {
      push_token(tokens, PreprocessorTok, line);
      return n;
    }
    push_token(tokens, PreprocessorTok, line.substr(0, open));
    const std::size_t close = line.find(line[open] == '<' ? '>' : '"', open + 1);
    const std::size_t end = close == npos ? n : close + 1;
    push_token(tokens, ImportTok, line.substr(open, end - open));
    return end;
  }
  // Otherwise the head stops at the earlier of the block-comment opener and the first line-comment
  // marker; min keeps n when neither occurs.
  std::size_t head_end = n;
  if (!spec.block_comment_open.empty()) head_end = std::min(head_end, line.find(spec.block_comment_open));
  if (!spec.line_comments.empty()) head_end = std::min(head_end, line.find(spec.line_comments[0]));
  push_token(tokens, PreprocessorTok, line.substr(0, head_end));
  return head_end;
}

// NormalTok becomes PreprocessorTok and neighbours of equal class merge into one token.
TokenLine mark_directive_line(TokenLine tokens) {
  TokenLine out;
  out.reserve(tokens.size());
  for (HighlightToken& token : tokens) {
    if (token.token_class == NormalTok) token.token_class = PreprocessorTok;
    if (!out.empty() && out.back().token_class == token.token_class) {
      out.back().text += token.text;
    } else {
      out.push_back(std::move(token));
    }
  }
  return out;
}

// Priority: an open triple-quoted string from an earlier line, then line_mode (1 in a block
// comment, 2 in a backslash-continued directive), then the directive check, then the general
// lexer.
void lex_c_python_line(std::string_view line, const LanguageSpec& spec, HighlightState& state,
                       TokenLine& tokens) {
  GenericScan scan(line, spec, state, tokens);
  if (state.open_quote) {
    // An empty line keeps the string open and pushes nothing.
    if (line.empty()) return;
    if (state.open_quote_regex) {
      const std::size_t end = lex_regex_string_body(scan, line, 0, triple_quote(*state.open_quote),
                                                    state.open_quote_class, false);
      // open_quote is cleared only when the delimiter was met, so only then is the rest lexed as
      // code.
      if (!state.open_quote) lex_generic_at(scan, line, end, 0);
    } else if (const auto end = continue_triple_string(scan, line)) {
      lex_generic_at(scan, line, *end, 0);
    }
    return;
  }
  const bool ends_with_backslash = !line.empty() && line.back() == '\\';
  switch (state.line_mode) {
    case 1: {
      // Only a language with block comments ever enters this mode.
      VEL_CHECK(!spec.block_comment_close.empty());
      const std::size_t close = line.find(spec.block_comment_close);
      if (close == npos) {
        push_token(tokens, CommentTok, line);
        return;
      }
      const std::size_t end = close + spec.block_comment_close.size();
      push_token(tokens, CommentTok, line.substr(0, end));
      state.line_mode = 0;
      lex_generic_at(scan, line, end, 0);
      return;
    }
    case 2:
      // Set before lexing so an unclosed block comment on this line overrides it with 1.
      state.line_mode = ends_with_backslash ? 2 : 0;
      lex_generic_at(scan, line, 0, 0);
      tokens = mark_directive_line(std::move(tokens));
      return;
    default:
      if (spec.flags & DIRECTIVES) {
        if (const std::size_t p = scan_c_directive(line, spec, tokens); p != 0) {
          // Same order as case 2.
          if (ends_with_backslash) state.line_mode = 2;
          lex_generic_at(scan, line, p, 0);
          tokens = mark_directive_line(std::move(tokens));
          return;
        }
      }
      lex_generic_at(scan, line, 0, 0);
  }
}

}  // namespace vel::highlight
