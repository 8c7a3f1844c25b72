#include <algorithm>
#include <array>

#include "highlight/lexers.hpp"
#include "highlight/scanners.hpp"

namespace vel::highlight {
namespace {

constexpr std::array<std::string_view, 14> kAlertWords = {
    "###",  "ALERT", "ATTENTION", "BUG",    "CAUTION",  "DANGER", "DEPRECATED",
    "FIXME", "HACK", "NOTE",      "NOTICE", "SECURITY", "TODO",   "WARNING"};

// A word glued to a preceding or following word character, "_" or "#" is no alert.
bool joins_word(char32_t c) { return c == '_' || c == '#' || is_word_char(c); }

bool has_alert_word(std::string_view text) {
  // Every alert word but "###" holds a capital letter up to "W"; most comments hold none,
  // and one pass over the bytes settles that before the words are searched one by one.
  const bool has_capital =
      std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'W'; });
  if (!has_capital && text.find("###") == std::string_view::npos) return false;
  for (std::string_view word : kAlertWords) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

void split_comment(std::string_view text, TokenLine& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const bool can_start = pos == 0 || !joins_word(char_before(text, pos));
    if (can_start) {
      std::string_view match;
      for (std::string_view word : kAlertWords) {
        if (!text.substr(pos).starts_with(word)) continue;
        const std::size_t end = pos + word.size();
        std::size_t next = end;
        if (end == text.size() || !joins_word(char_at(text, end, next))) {
          match = word;
          break;
        }
      }
      if (!match.empty()) {
        push_token(out, TokenClass::AlertTok, match);
        pos += match.size();
        continue;
      }
    }
    const std::size_t len = char_length(text, pos);
    push_token(out, TokenClass::CommentTok, text.substr(pos, len));
    pos += len;
  }
}

}  // namespace

void split_alert_words(TokenLine& tokens) {
  bool any = false;
  for (const HighlightToken& token : tokens) {
    if (token.token_class == TokenClass::CommentTok && has_alert_word(token.text)) {
      any = true;
      break;
    }
  }
  if (!any) return;
  TokenLine out;
  out.reserve(tokens.size());
  for (HighlightToken& token : tokens) {
    if (token.token_class == TokenClass::CommentTok) {
      split_comment(token.text, out);
    } else {
      out.push_back(std::move(token));
    }
  }
  tokens = std::move(out);
}

}  // namespace vel::highlight
