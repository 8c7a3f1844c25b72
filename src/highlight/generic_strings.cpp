// The C and Python lexer: strings, f-string fields, escapes, format specifiers and
// regular-expression raw strings.
#include <vector>

#include "highlight/generic_scan.hpp"
#include "highlight/lexers.hpp"
#include "highlight/scanners.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

constexpr auto npos = std::string_view::npos;
// printf-style flag, width, precision and length-modifier bytes skipped between '%' (or its key)
// and the conversion.
constexpr std::string_view kFormatFlags = "-+ #0123456789.*hlLqjzt";

bool is_octal(char c) { return c >= '0' && c <= '7'; }
bool is_lower_ascii(char c) { return c >= 'a' && c <= 'z'; }

// First index in [i, limit) that is not a flag byte, or limit.
std::size_t flag_run_end(std::string_view line, std::size_t i, std::size_t limit) {
  while (i < limit && kFormatFlags.find(line[i]) != npos) ++i;
  return i;
}

// Length of the Python escape at line[p] (a backslash with a character after it), or 0
// when it is no valid escape.
std::size_t python_escape_length(GenericScan& scan, std::string_view line, std::size_t p) {
  const std::size_t n = line.size();
  const char c = line[p + 1];
  if (std::string_view("\\'\"abfnrtv").find(c) != npos) return 2;
  if (is_octal(c)) {
    std::size_t k = 1;
    while (k < 3 && p + 1 + k < n && is_octal(line[p + 1 + k])) ++k;
    return 1 + k;
  }
  std::size_t digits = 0;
  if (c == 'x') digits = 2;
  if (c == 'u') digits = 4;
  if (c == 'U') digits = 8;
  if (digits != 0) {
    if (n - (p + 2) < digits) return 0;
    for (std::size_t k = 0; k < digits; ++k) {
      if (!is_hex_digit(static_cast<unsigned char>(line[p + 2 + k]))) return 0;
    }
    return 2 + digits;
  }
  // \N{...} runs to the next '}' on the line; without one it is invalid.
  if (c == 'N' && p + 2 < n && line[p + 2] == '{') {
    const std::size_t close = scan.close_brace.find_in(line, p + 3);
    if (close != npos) return close + 1 - p;
  }
  return 0;
}

// An escape inside a string body; p is a backslash that is not the last character.
std::size_t lex_escape(GenericScan& scan, std::string_view line, std::size_t p) {
  const TokenClass escape_class = scan.spec.escape_class;
  // Without FULL_ESCAPES any character after the backslash is taken whole, unchecked.
  if (!(scan.spec.flags & FULL_ESCAPES)) {
    const std::size_t len = 1 + char_length(line, p + 1);
    push_token(scan.tokens, escape_class, line.substr(p, len));
    return p + len;
  }
  const std::size_t len = python_escape_length(scan, line, p);
  // An invalid escape marks only the backslash as ErrorTok; the next byte is lexed as string text.
  if (len == 0) {
    push_token(scan.tokens, ErrorTok, line.substr(p, 1));
    return p + 1;
  }
  push_token(scan.tokens, escape_class, line.substr(p, len));
  return p + len;
}

// True just after an f-string '{' was pushed, which tells the body loop that p starts a field's
// expression.
bool last_token_opens_field(const TokenLine& tokens) {
  return !tokens.empty() && tokens.back().token_class == SpecialCharTok &&
         tokens.back().text.ends_with('{');
}

// The expression of an f-string replacement field, from p. It ends at the pending format
// position, else at the next "}" or the line end; a ":" in it starts the format part.
// Dotted names are split at every "." outside brackets, each piece lexed as code.
std::size_t lex_fstring_expression(GenericScan& scan, std::string_view line, std::size_t p,
                                   std::size_t pending, std::size_t depth) {
  const std::size_t n = line.size();
  const bool has_pending = pending != npos && pending > p;
  std::size_t end = n;
  std::size_t colon = npos;
  if (has_pending) {
    end = pending;
  } else {
    // With no pending format, as when the field has no '}' on the line, the end and ':' are
    // searched here: in "{x:>5" the part is "x" and ":>5" runs to the line end.
    const std::size_t close = scan.close_brace.find_in(line, p);
    if (close != npos) end = close;
    colon = scan.colon.find_in(line, p);
    if (colon != npos && colon >= end) colon = npos;
  }
  const std::size_t part_end = colon == npos ? end : colon;
  // Past kMaxNesting the expression is one SpecialStringTok, which bounds the recursion of
  // f-strings nested in expressions.
  if (depth >= kMaxNesting) {
    push_token(scan.tokens, SpecialStringTok, line.substr(p, part_end - p));
  } else {
    // Every nesting level walks its expression again, so the walk stops as soon as no
    // further "." can be split off: none is left, or brackets are open and none closes.
    std::size_t brackets = 0;
    std::size_t piece = p;
    std::size_t i = p;
    for (;;) {
      const std::size_t dot = scan.dot.find_in(line, i);
      if (dot == npos || dot >= part_end) break;
      for (; i < dot; ++i) {
        const char c = line[i];
        if (c == '(' || c == '[' || c == '{') {
          ++brackets;
        } else if ((c == ')' || c == ']' || c == '}') && brackets > 0) {
          --brackets;
        }
      }
      // Bracket counting resumes from i, so each byte before part_end is counted once across the
      // dots.
      i = dot + 1;
      if (brackets == 0) {
        lex_generic_at(scan, line.substr(piece, dot - piece), 0, depth + 1);
        push_token(scan.tokens, SpecialCharTok, ".");
        piece = dot + 1;
      } else if (const std::size_t closer = scan.closer.find_in(line, i);
                 closer == npos || closer >= part_end) {
        break;
      }
    }
    lex_generic_at(scan, line.substr(piece, part_end - piece), 0, depth + 1);
  }
  if (colon == npos) return end;
  // The format part runs from ':' through the next '}', or to the line end, as one token.
  const std::size_t close = scan.close_brace.find_in(line, colon);
  const std::size_t format_end = close == npos ? n : close + 1;
  push_token(scan.tokens, SpecialCharTok, line.substr(colon, format_end - colon));
  return format_end;
}

// Steps through an ordinary string body: %-specs in plain strings, a final backslash, escapes, {}
// fields in non-f-strings, f-string fields, the closing delimiter, then a run of plain text.
// Escapes come before the delimiter test, so an escaped quote never closes.
std::size_t lex_string_body(GenericScan& scan, std::string_view line, std::size_t p,
                            std::string_view delimiter, TokenClass string_class,
                            std::size_t depth) {
  const std::size_t n = line.size();
  const std::uint8_t flags = scan.spec.flags;
  const char quote = delimiter[0];
  std::size_t pending = npos;
  while (p < n) {
    const char c = line[p];
    if ((flags & FORMAT_SPECS) && string_class == StringTok && c == '%') {
      if (const auto len = format_spec_at(scan, line, p, n)) {
        push_token(scan.tokens, SpecialCharTok, line.substr(p, *len));
        p += *len;
        continue;
      }
    }
    if (c == '\\' && p + 1 == n) {
      push_token(scan.tokens, OperatorTok, line.substr(p));
      p = n;
      break;
    }
    if (c == '\\') {
      p = lex_escape(scan, line, p);
      continue;
    }
    // A non-f-string field such as "{0}" is one token up to the next '}'; with no '}' the '{' is
    // plain text.
    if ((flags & BRACE_FIELDS) && string_class != SpecialStringTok && c == '{') {
      const std::size_t close = scan.close_brace.find_in(line, p + 1);
      if (close != npos) {
        push_token(scan.tokens, SpecialCharTok, line.substr(p, close + 1 - p));
        p = close + 1;
        continue;
      }
    }
    if (string_class == SpecialStringTok) {
      if (c == '}') {
        push_token(scan.tokens, SpecialCharTok, "}");
        ++p;
        continue;
      }
      if (c == '{') {
        push_token(scan.tokens, SpecialCharTok, "{");
        pending = npos;
        // pending marks a ':' or '!' before this field's '}', where the format part begins.
        const std::size_t close = scan.close_brace.find_in(line, p + 1);
        if (close != npos) {
          const std::size_t format = scan.format_start.find_in(line, p + 1);
          if (format != npos && format < close) pending = format;
        }
        ++p;
        continue;
      }
      // Reached when the expression lexer returned at pending; the format part is one token
      // through '}'.
      if (p == pending) {
        const std::size_t close = scan.close_brace.find_in(line, p);
        const std::size_t end = close == npos ? n : close + 1;
        push_token(scan.tokens, SpecialCharTok, line.substr(p, end - p));
        pending = npos;
        p = end;
        continue;
      }
      if (last_token_opens_field(scan.tokens)) {
        p = lex_fstring_expression(scan, line, p, pending, depth);
        continue;
      }
    }
    if (line.substr(p).starts_with(delimiter)) {
      push_token(scan.tokens, string_class, delimiter);
      return p + delimiter.size();
    }
    // The first character is taken whole; the run stops at bytes where a rule above may apply, and
    // at the string's quote byte so the delimiter test runs there.
    std::size_t end = p + char_length(line, p);
    while (end < n) {
      const char d = line[end];
      if (d == '\\' || d == quote || ((flags & FORMAT_SPECS) && d == '%') ||
          ((flags & BRACE_FIELDS) && (d == '{' || d == '}'))) {
        break;
      }
      ++end;
    }
    push_token(scan.tokens, string_class, line.substr(p, end - p));
    p = end;
  }
  // Only a three-byte delimiter is recorded, with its class, for continue_triple_string on the
  // next line; a single-quoted string ends with the line.
  if (delimiter.size() == 3) {
    scan.state.open_quote = quote;
    scan.state.open_quote_class = string_class;
    scan.state.open_quote_regex = false;
  }
  return n;
}

// An escape inside a regular expression: a letter after the backslash makes a character
// class such as \d, anything else a literal.
std::size_t lex_regex_escape(GenericScan& scan, std::string_view line, std::size_t p) {
  if (p + 1 == line.size()) {
    push_token(scan.tokens, CharTok, line.substr(p));
    return p + 1;
  }
  const std::size_t len = 1 + char_length(line, p + 1);
  const bool letter = is_ascii_letter(static_cast<unsigned char>(line[p + 1]));
  push_token(scan.tokens, letter ? DecValTok : CharTok, line.substr(p, len));
  return p + len;
}

// With a ')' on the line, "(?#...)", "(?P=name)" and a flags group such as "(?i)" are single
// tokens. Otherwise the opening is pushed and its class goes onto groups so the matching ')' is
// coloured the same; "(?P<name>" pushes "(" and "?P<name>", and a plain "(" is a KeywordTok group.
std::size_t lex_regex_group_open(GenericScan& scan, std::string_view line, std::size_t p,
                                 std::vector<TokenClass>& groups) {
  const std::string_view rest = line.substr(p);
  const std::size_t close = scan.close_paren.find_in(line, p + 1);
  if (close != npos) {
    const std::string_view group = line.substr(p, close + 1 - p);
    if (rest.starts_with("(?#")) {
      push_token(scan.tokens, CommentTok, group);
      return close + 1;
    }
    if (rest.starts_with("(?P=")) {
      push_token(scan.tokens, VariableTok, group);
      return close + 1;
    }
    if (rest.starts_with("(?")) {
      std::size_t q = p + 2;
      while (q < line.size() && is_lower_ascii(line[q])) ++q;
      // Only lower-case letters filling the whole group count, so "(?i)" qualifies but "(?i:" does
      // not.
      if (q > p + 2 && q == close) {
        push_token(scan.tokens, FunctionTok, group);
        return close + 1;
      }
    }
  }
  if (rest.starts_with("(?:")) {
    push_token(scan.tokens, NormalTok, rest.substr(0, 3));
    groups.push_back(NormalTok);
    return p + 3;
  }
  if (rest.starts_with("(?=") || rest.starts_with("(?!")) {
    push_token(scan.tokens, ExtensionTok, "(");
    push_token(scan.tokens, FunctionTok, rest.substr(1, 2));
    groups.push_back(ExtensionTok);
    return p + 3;
  }
  if (rest.starts_with("(?<")) {
    push_token(scan.tokens, KeywordTok, "(");
    push_token(scan.tokens, FunctionTok, rest.substr(1, 2));
    groups.push_back(KeywordTok);
    return p + 3;
  }
  if (rest.starts_with("(?P<")) {
    const std::size_t angle = scan.close_angle.find_in(line, p + 4);
    if (angle != npos) {
      push_token(scan.tokens, KeywordTok, "(");
      push_token(scan.tokens, FunctionTok, line.substr(p + 1, angle - p));
      groups.push_back(KeywordTok);
      return angle + 1;
    }
  }
  push_token(scan.tokens, KeywordTok, "(");
  groups.push_back(KeywordTok);
  return p + 1;
}

// A character class: "[", an optional "^" and "]", then up to the first "]" that is not
// escaped; escapes are split out of it.
std::size_t lex_regex_class(GenericScan& scan, std::string_view line, std::size_t p) {
  const std::size_t n = line.size();
  std::size_t q = p + 1;
  if (q < n && line[q] == '^') ++q;
  if (q < n && line[q] == ']') ++q;
  std::size_t run = p;
  while (q < n) {
    if (line[q] == ']') {
      push_token(scan.tokens, PreprocessorTok, line.substr(run, q + 1 - run));
      return q + 1;
    }
    if (line[q] == '\\') {
      push_token(scan.tokens, PreprocessorTok, line.substr(run, q - run));
      q = lex_regex_escape(scan, line, q);
      run = q;
      continue;
    }
    ++q;
  }
  push_token(scan.tokens, PreprocessorTok, line.substr(run));
  return n;
}

// A counted repetition such as "{2,5}", "{3}" or "{,4}"; returns its length or 0.
std::size_t repetition_length(std::string_view line, std::size_t p) {
  std::size_t q = p + 1;
  bool comma = false;
  while (q < line.size()) {
    const char c = line[q];
    if (c == ',' && !comma) {
      comma = true;
    } else if (!(c >= '0' && c <= '9')) {
      break;
    }
    ++q;
  }
  if (q < line.size() && line[q] == '}' && q > p + 1) return q + 1 - p;
  return 0;
}

}  // namespace

// Any byte other than '"' gives the single-quote triple.
std::string_view triple_quote(char quote) {
  return quote == '"' ? std::string_view("\"\"\"") : std::string_view("'''");
}

// '%', an optional "(key)" only when the conversions contain 'r', a flag run, then one conversion
// byte, all before limit; returns the length. "%-5d" gives 4 when 'd' is a conversion, "%(n)s"
// gives 5 when 's' is.
std::optional<std::size_t> format_spec_at(GenericScan& scan, std::string_view line, std::size_t p,
                                          std::size_t limit) {
  if (p >= limit || line[p] != '%') return std::nullopt;
  const std::string_view conversions = scan.spec.format_conversions;
  std::size_t i = p + 1;
  bool mapped = false;
  if (conversions.find('r') != npos && limit - p > 1 && line[p + 1] == '(') {
    const std::size_t close = scan.close_paren.find_in(line, p + 2);
    if (close == npos || close >= limit) return std::nullopt;
    i = close + 1;
    mapped = true;
  }
  if (i >= limit) return std::nullopt;
  if (mapped) {
    // The flag run after a key is cached by the absolute address of its first byte and by limit,
    // since the same ')' is found from every "%(" before it and line may be a slice at another
    // offset; limits differ between lex_string_body and continue_triple_string.
    if (scan.mapped_flags_from_ != line.data() + i ||
        scan.mapped_flags_limit_ != line.data() + limit) {
      scan.mapped_flags_from_ = line.data() + i;
      scan.mapped_flags_limit_ = line.data() + limit;
      scan.mapped_flags_end_ = flag_run_end(line, i, limit) - i;
    }
    i += scan.mapped_flags_end_;
  } else {
    i = flag_run_end(line, i, limit);
  }
  if (i < limit && conversions.find(line[i]) != npos) return i + 1 - p;
  return std::nullopt;
}

// Checks a spec at text[0] against the whole text with fresh state and tokens; the copied
// descriptor is not python_language() itself, so scan.python is false.
std::optional<std::size_t> scan_format_spec(std::string_view text, std::string_view conversions) {
  // A throwaway descriptor carries the conversions; only they are read.
  LanguageSpec spec = python_language();
  spec.format_conversions = conversions;
  HighlightState state;
  TokenLine tokens;
  GenericScan scan(text, spec, state, tokens);
  return format_spec_at(scan, text, 0, text.size());
}

std::size_t lex_string(GenericScan& scan, std::string_view line, std::size_t s,
                       std::size_t prefix_len, TokenClass string_class, bool fstring, bool regex,
                       std::size_t depth) {
  const std::size_t n = line.size();
  // A plain or raw string that is the first non-blank text of the line at bracket depth 0 becomes
  // a docstring, and a docstring is never lexed as a regex; a SpecialStringTok never becomes one.
  if ((scan.spec.flags & DOCSTRINGS) &&
      (string_class == StringTok || string_class == VerbatimStringTok) &&
      scan.state.bracket_depth == 0 && scan.tokens_blank()) {
    string_class = DocstringTok;
    regex = false;
  }
  const std::size_t open = s + prefix_len;
  const char quote = line[open];
  // In "" + x the third byte is a space, so the delimiter is one quote and the body closes at
  // once.
  const bool triple = n - open >= 3 && line[open + 1] == quote && line[open + 2] == quote;
  const std::string_view delimiter = line.substr(open, triple ? 3 : 1);
  const std::size_t body = open + delimiter.size();
  push_token(scan.tokens, string_class, line.substr(s, body - s));
  if (regex) return lex_regex_string_body(scan, line, body, delimiter, string_class, fstring);
  // Inside, no escapes, fields or specs are recognised.
  if (string_class == VerbatimStringTok) {
    // An upper-case R string never carries to the next line, not even a triple-quoted one.
    const std::size_t close = line.find(delimiter, body);
    const std::size_t end = close == npos ? n : close + delimiter.size();
    push_token(scan.tokens, VerbatimStringTok, line.substr(body, end - body));
    return end;
  }
  return lex_string_body(scan, line, body, delimiter, string_class, depth);
}

// groups is local to the call, so a ')' on a later line, with no open group known, becomes
// KeywordTok. In a triple-quoted pattern '#' starts a comment up to the delimiter or line end. An
// f-string field's contents are one NormalTok, not lexed as code. Reaching the delimiter clears
// open_quote, which lex_c_python_line reads.
std::size_t lex_regex_string_body(GenericScan& scan, std::string_view line, std::size_t p,
                                  std::string_view delimiter, TokenClass string_class,
                                  bool fstring) {
  const std::size_t n = line.size();
  const bool triple = delimiter.size() == 3;
  std::vector<TokenClass> groups;
  while (p < n) {
    const std::string_view rest = line.substr(p);
    const char c = line[p];
    if (rest.starts_with(delimiter)) {
      push_token(scan.tokens, string_class, delimiter);
      scan.state.open_quote.reset();
      return p + delimiter.size();
    }
    if (triple && c == '#') {
      const std::size_t close = line.find(delimiter, p + 1);
      const std::size_t end = close == npos ? n : close;
      push_token(scan.tokens, CommentTok, line.substr(p, end - p));
      p = end;
      continue;
    }
    if (c == '\\') {
      p = lex_regex_escape(scan, line, p);
      continue;
    }
    if (fstring && c == '{') {
      const std::size_t close = scan.close_brace.find_in(line, p + 1);
      if (close != npos) {
        push_token(scan.tokens, SpecialCharTok, "{");
        push_token(scan.tokens, NormalTok, line.substr(p + 1, close - p - 1));
        push_token(scan.tokens, SpecialCharTok, "}");
        p = close + 1;
        continue;
      }
    }
    if (c == '(') {
      p = lex_regex_group_open(scan, line, p, groups);
      continue;
    }
    if (c == ')') {
      TokenClass group_class = KeywordTok;
      if (!groups.empty()) {
        group_class = groups.back();
        groups.pop_back();
      }
      push_token(scan.tokens, group_class, ")");
      ++p;
      continue;
    }
    if (c == '[') {
      p = lex_regex_class(scan, line, p);
      continue;
    }
    if (c == '?' || c == '*' || c == '+') {
      push_token(scan.tokens, OperatorTok, rest.substr(0, 1));
      ++p;
      continue;
    }
    if (c == '{') {
      if (const std::size_t len = repetition_length(line, p); len != 0) {
        push_token(scan.tokens, OperatorTok, rest.substr(0, len));
        p += len;
        continue;
      }
    }
    TokenClass char_class = string_class;
    // Anchors and '.' take DecValTok, '|' ControlFlowTok; any other character is its own token in
    // the string class.
    if (c == '$' || c == '.' || c == '^') char_class = DecValTok;
    if (c == '|') char_class = ControlFlowTok;
    const std::size_t len = char_length(line, p);
    push_token(scan.tokens, char_class, rest.substr(0, len));
    p += len;
  }
  if (triple) {
    // Recorded with open_quote_regex so the next line resumes through lex_regex_string_body rather
    // than continue_triple_string.
    scan.state.open_quote = delimiter[0];
    scan.state.open_quote_class = string_class;
    scan.state.open_quote_regex = true;
  }
  return n;
}

// The close is the first delimiter anywhere on the line, found before lexing, and the region
// before it gets no escape handling; only a backslash that ends the region is singled out.
// Docstrings skip %-specs and {} fields. State stays open when no delimiter is found.
std::optional<std::size_t> continue_triple_string(GenericScan& scan, std::string_view line) {
  const std::size_t n = line.size();
  const std::string_view delimiter = triple_quote(*scan.state.open_quote);
  const TokenClass string_class = scan.state.open_quote_class;
  const std::uint8_t flags = scan.spec.flags;
  const std::size_t found = line.find(delimiter);
  const std::size_t region_end = found == npos ? n : found;
  std::size_t p = 0;
  while (p < region_end) {
    const char c = line[p];
    if (c == '\\' && p + 1 == region_end) {
      push_token(scan.tokens, OperatorTok, line.substr(p, 1));
      p = region_end;
      break;
    }
    if (string_class != DocstringTok) {
      if ((flags & FORMAT_SPECS) && c == '%') {
        if (const auto len = format_spec_at(scan, line, p, region_end)) {
          push_token(scan.tokens, SpecialCharTok, line.substr(p, *len));
          p += *len;
          continue;
        }
      }
      if ((flags & BRACE_FIELDS) && c == '{') {
        const std::size_t close = scan.close_brace.find_in(line, p + 1);
        if (close != npos && close < region_end) {
          push_token(scan.tokens, SpecialCharTok, line.substr(p, close + 1 - p));
          p = close + 1;
          continue;
        }
      }
    }
    // Runs stop at '%', '\' and '{' whatever the flags.
    std::size_t end = p + char_length(line, p);
    while (end < region_end && line[end] != '%' && line[end] != '\\' && line[end] != '{') ++end;
    push_token(scan.tokens, string_class, line.substr(p, end - p));
    p = end;
  }
  if (found == npos) return std::nullopt;
  push_token(scan.tokens, string_class, delimiter);
  scan.state.open_quote.reset();
  return found + delimiter.size();
}

}  // namespace vel::highlight
