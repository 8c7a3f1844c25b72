// The Rust lexer. Only block comments carry to the next line, with their nesting depth.
#include "highlight/lexers.hpp"
#include "highlight/scanners.hpp"

namespace vel::highlight {
namespace {

using enum TokenClass;

constexpr auto npos = std::string_view::npos;

// line, state and tokens are fixed for one call of lex_rust_line, while attribute_depth and the
// cached "#" run live only for that line.
struct RustScan {
  std::string_view line;
  HighlightState& state;
  TokenLine& tokens;
  // Counts brackets opened since "#[" or "#![", so brackets up to the matching ']' get
  // AttributeTok; it starts at 0 on every line.
  std::size_t attribute_depth = 0;
  // A line of many "#" asks at each one how many follow; the run found last is remembered.
  std::size_t hash_run_start = npos;
  std::size_t hash_run_end = 0;

  // When p lies within the last run found, up to its end, the stored end is reused instead of
  // rescanning: for "###", p = 0 scans to 3, and p = 1 or p = 2 returns 3 directly.
  std::size_t hash_run_from(std::size_t p) {
    if (hash_run_start == npos || p < hash_run_start || p > hash_run_end) {
      hash_run_start = p;
      hash_run_end = p;
      while (hash_run_end < line.size() && line[hash_run_end] == '#') ++hash_run_end;
    }
    return hash_run_end;
  }
};

bool is_rust_operator(char c) { return rust_language().operator_chars.find(c) != npos; }

// Continues (opening is false) or opens a block comment at start; returns the position
// after the comment text appended.
std::size_t skip_block_comment(RustScan& scan, std::size_t start, bool opening) {
  const std::string_view line = scan.line;
  // At a line start with no open comment, nothing is consumed and start is returned.
  if (!opening && scan.state.block_comment_depth == 0) return start;
  std::size_t q = opening ? start + 2 : start;
  while (scan.state.block_comment_depth > 0 && q < line.size()) {
    const std::string_view rest = line.substr(q);
    if (rest.starts_with("/*")) {
      ++scan.state.block_comment_depth;
      q += 2;
    } else if (rest.starts_with("*/")) {
      --scan.state.block_comment_depth;
      q += 2;
    } else {
      q += char_length(line, q);
    }
  }
  // The whole span, delimiters included, becomes one CommentTok.
  push_token(scan.tokens, CommentTok, line.substr(start, q - start));
  return q;
}

// A string whose prefix (empty, "b", "r" or "br") starts at p, with hashes "#" characters
// and the opening double quote after it at quote.
std::size_t lex_string(RustScan& scan, std::size_t p, std::size_t prefix_len, std::size_t hashes,
                       std::size_t quote) {
  const std::string_view line = scan.line;
  const std::size_t n = line.size();
  // A prefix containing 'r' ("r" or "br") makes a raw string, in which escapes are not split out.
  if (line.substr(p, prefix_len).find('r') != npos) {
    // A raw string ends at the first double quote followed by as many "#" as opened it.
    std::size_t q = quote + 1;
    std::size_t end = n;
    while (q < n) {
      const std::size_t close = line.find('"', q);
      if (close == npos) break;
      std::size_t k = 0;
      while (k < hashes && close + 1 + k < n && line[close + 1 + k] == '#') ++k;
      if (k == hashes) {
        end = close + 1 + hashes;
        break;
      }
      q = close + 1;
    }
    // An unterminated raw string takes the rest of the line and is not carried to the next one.
    push_token(scan.tokens, StringTok, line.substr(p, end - p));
    return end;
  }
  // Prefix, hashes and opening quote become one StringTok, then escapes are split out as
  // SpecialCharTok.
  push_token(scan.tokens, StringTok, line.substr(p, quote + 1 - p));
  std::size_t q = quote + 1;
  while (q < n) {
    if (line[q] == '\\') {
      const std::size_t len = q + 1 == n ? 1 : 1 + char_length(line, q + 1);
      push_token(scan.tokens, SpecialCharTok, line.substr(q, len));
      q += len;
    } else if (line[q] == '"') {
      push_token(scan.tokens, StringTok, "\"");
      return q + 1;
    } else {
      std::size_t end = q + 1;
      while (end < n && line[end] != '\\' && line[end] != '"') ++end;
      push_token(scan.tokens, StringTok, line.substr(q, end - q));
      q = end;
    }
  }
  return n;
}

// Tries a string at p (rule of prefixes and "#"); returns npos when none starts there.
std::size_t try_string(RustScan& scan, std::size_t p) {
  const std::string_view line = scan.line;
  const std::string_view rest = line.substr(p);
  const auto opens_after = [&](std::size_t k) {
    // A prefix counts only when a quote or '#' follows, so a "b" or "r" before anything else is
    // left to lex_word.
    return rest.size() > k && (rest[k] == '"' || rest[k] == '#');
  };
  std::size_t prefix_len = 0;
  // "br" is tried before the one-letter prefixes so it is not taken as "b" alone.
  if (rest.starts_with("br") && opens_after(2)) {
    prefix_len = 2;
  } else if ((rest[0] == 'b' || rest[0] == 'r') && opens_after(1)) {
    prefix_len = 1;
  } else if (rest[0] != '"' && rest[0] != '#') {
    return npos;
  }
  const std::size_t hash_start = p + prefix_len;
  const std::size_t hash_end = scan.hash_run_from(hash_start);
  // The hashes must be followed by a quote; otherwise npos is returned and the text falls to the
  // other rules, as the "r" of "r#abc" does.
  if (hash_end >= line.size() || line[hash_end] != '"') return npos;
  return lex_string(scan, p, prefix_len, hash_end - hash_start, hash_end);
}

std::size_t lex_quote(RustScan& scan, std::size_t p) {
  const std::string_view line = scan.line;
  const std::size_t n = line.size();
  // A quote at the line end stands alone as OtherTok.
  if (p + 1 == n) {
    push_token(scan.tokens, OtherTok, line.substr(p));
    return n;
  }
  // candidate is the length of a char literal's content: one character, or a backslash and one
  // character; 0 means no literal is possible.
  std::size_t candidate = 0;
  if (line[p + 1] == '\\') {
    if (p + 2 < n) candidate = 1 + char_length(line, p + 2);
  } else {
    candidate = char_length(line, p + 1);
  }
  const std::size_t after = p + 1 + candidate;
  // It is a char literal only when a quote follows right after, as in "'a'" or "'\\n'"; escaped
  // content gets SpecialCharTok.
  if (candidate != 0 && after < n && line[after] == '\'') {
    push_token(scan.tokens, CharTok, "'");
    push_token(scan.tokens, line[p + 1] == '\\' ? SpecialCharTok : CharTok,
               line.substr(p + 1, candidate));
    push_token(scan.tokens, CharTok, "'");
    return after + 1;
  }
  // A lifetime or a label: the quote and the word after it.
  const std::size_t end = p + 1 + take_identifier_chars(line.substr(p + 1)).size();
  push_token(scan.tokens, OtherTok, line.substr(p, end - p));
  return end;
}

std::size_t lex_word(RustScan& scan, std::size_t p) {
  const std::string_view line = scan.line;
  const std::string_view word = take_identifier_chars(line.substr(p));
  const std::size_t end = p + word.size();
  // A word followed directly by '!' is a macro name, emitted together with the '!' as
  // PreprocessorTok.
  if (end < line.size() && line[end] == '!') {
    push_token(scan.tokens, PreprocessorTok, line.substr(p, word.size() + 1));
    return end + 1;
  }
  TokenClass word_class = NormalTok;
  if (const auto keyword = keyword_class(rust_language(), word)) {
    word_class = *keyword;
  } else if (line.substr(end).starts_with("::")) {
    word_class = PreprocessorTok;
  }
  push_token(scan.tokens, word_class, word);
  return end;
}

}  // namespace

void lex_rust_line(std::string_view line, HighlightState& state, TokenLine& tokens) {
  RustScan scan{line, state, tokens};
  const std::size_t n = line.size();
  // A block comment left open by the previous line is continued first.
  std::size_t p = skip_block_comment(scan, 0, false);
  while (p < n) {
    const std::string_view rest = line.substr(p);
    const char c = line[p];
    if (rest.starts_with("//")) {
      push_token(tokens, CommentTok, rest);
      return;
    }
    if (rest.starts_with("/*")) {
      // The depth is set to 1 here so that skip_block_comment counts nesting from this opener.
      state.block_comment_depth = 1;
      p = skip_block_comment(scan, p, true);
      continue;
    }
    // Inside an attribute, brackets are AttributeTok and move the depth, so "#[derive(Debug)]"
    // ends its attribute at the final ']'.
    if (scan.attribute_depth > 0 && (c == '(' || c == ')' || c == '[' || c == ']')) {
      push_token(tokens, AttributeTok, rest.substr(0, 1));
      if (c == '(' || c == '[') {
        ++scan.attribute_depth;
      } else {
        --scan.attribute_depth;
      }
      ++p;
      continue;
    }
    if (rest.starts_with("#![") || rest.starts_with("#[")) {
      // "#![" is three bytes long and "#[" two.
      const std::size_t len = rest[1] == '!' ? 3 : 2;
      push_token(tokens, AttributeTok, rest.substr(0, len));
      ++scan.attribute_depth;
      p += len;
      continue;
    }
    // Strings are tried before words so that "b\"x\"" and "r#\"x\"#" are not lexed as the word "b"
    // or "r".
    if (const std::size_t end = try_string(scan, p); end != npos) {
      p = end;
      continue;
    }
    if (c == '\'') {
      p = lex_quote(scan, p);
    } else if (is_ascii_digit(static_cast<unsigned char>(c))) {
      // A number takes identifier characters and dots after its first digit, so "0x1F_u8" and
      // "1.5f32" are single DecValTok tokens.
      std::size_t end = p + 1;
      while (end < n) {
        std::size_t next = end;
        const char32_t ch = char_at(line, end, next);
        if (!is_identifier_char(ch) && ch != '.') break;
        end = next;
      }
      push_token(tokens, DecValTok, line.substr(p, end - p));
      p = end;
    } else if (is_ascii_letter(static_cast<unsigned char>(c)) || c == '_') {
      p = lex_word(scan, p);
    } else if (rest.starts_with("::")) {
      push_token(tokens, PreprocessorTok, "::");
      p += 2;
    } else if (is_rust_operator(c)) {
      std::size_t end = p + 1;
      while (end < n && is_rust_operator(line[end])) ++end;
      push_token(tokens, OperatorTok, line.substr(p, end - p));
      p = end;
    } else {
      const std::size_t len = char_length(line, p);
      push_token(tokens, NormalTok, rest.substr(0, len));
      p += len;
    }
  }
}

}  // namespace vel::highlight
