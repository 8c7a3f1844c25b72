// Block quotes. Quotes inside quotes are told apart by the length of their fences: each is
// longer than any line of its quote's text made of "_" alone, the fences of the quotes
// inside included. A fence's length is known only once its quote's text is written, so the
// opening fence is written as a mark, and the fences of a quote and of all the quotes inside
// it are put in place when it ends: its text is written once however deeply quotes nest,
// rather than written apart and copied after its fence by every quote around it.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "asciidoc/render.hpp"
#include "core/budget.hpp"
#include "core/text.hpp"

namespace vel::asciidoc {
namespace {

using namespace std::string_view_literals;

// A fence's mark: the UTF-8 form of a surrogate code point, which no text of the tree holds
// (the readers take surrogates for faults or replace them), then the quote's number in
// kMarkDigits decimal digits.
constexpr std::string_view kOpeningMark = "\xED\xA0\x80"sv;
constexpr std::string_view kClosingMark = "\xED\xB0\x80"sv;
constexpr std::size_t kMarkDigits = 10;
constexpr std::size_t kMarkBytes = 3 + kMarkDigits;

void append_mark(std::string_view kind, std::size_t quote, std::string& out) {
  out += kind;
  std::string digits = std::to_string(quote);
  out.append(kMarkDigits - digits.size(), '0');
  out += digits;
}

struct Mark {
  bool opening = false;
  std::size_t quote = 0;
};

// The mark at pos in text, if one stands there.
std::optional<Mark> mark_at(std::string_view text, std::size_t pos) {
  if (text.size() - pos < kMarkBytes) return std::nullopt;
  const std::string_view kind = text.substr(pos, 3);
  if (kind != kOpeningMark && kind != kClosingMark) return std::nullopt;
  Mark mark;
  mark.opening = kind == kOpeningMark;
  for (const char c : text.substr(pos + 3, kMarkDigits)) {
    if (c < '0' || c > '9') return std::nullopt;
    mark.quote = mark.quote * 10 + static_cast<std::size_t>(c - '0');
  }
  return mark;
}

// The longest line of text from pos on made of "_" alone (a carriage return before its line
// end left out, as when the text is split into lines), a fence's mark standing for its
// fence. The text of a quote inside is skipped when it still stands as its quote wrote it,
// its fences being longer than any such line of it.
std::size_t longest_rule(std::string_view text, std::size_t pos, const WriterState& state) {
  std::size_t longest = 0;
  while (pos < text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    std::string_view line = text.substr(pos, end - pos);
    if (const auto mark = mark_at(text, pos); mark && line.size() == kMarkBytes) {
      const WriterState::QuoteFences& quote = state.quotes[mark->quote];
      longest = std::max(longest, quote.length);
      const std::size_t close = pos + quote.span;
      if (mark->opening && close < text.size()) {
        const auto closing = mark_at(text, close);
        if (closing && !closing->opening && closing->quote == mark->quote) {
          pos = close;
          continue;
        }
      }
    } else {
      if (line.ends_with('\r') && end < text.size()) line.remove_suffix(1);
      if (!line.empty() && line.find_first_not_of('_') == std::string_view::npos) {
        longest = std::max(longest, line.size());
      }
    }
    pos = end + 1;
  }
  return longest;
}

// Puts the fences of the quotes in place of their marks in out from pos on.
void place_fences(std::string& out, std::size_t pos, const WriterState& state) {
  std::string placed;
  std::size_t copied = pos;
  for (std::size_t at = out.find('\xED', pos); at != std::string::npos;
       at = out.find('\xED', at + 1)) {
    const auto mark = mark_at(out, at);
    if (!mark) continue;
    placed.append(out, copied, at - copied);
    placed.append(state.quotes[mark->quote].length, '_');
    copied = at + kMarkBytes;
    at = copied - 1;
  }
  placed.append(out, copied);
  out.resize(pos);
  out += placed;
}

}  // namespace

void write_block_quote(const ast::BlockQuote& quote, std::string& out, const BlockContext& ctx) {
  WriterState& state = *ctx.state;
  BlockContext inner = ctx;
  inner.top_level = false;
  // The quote's fences hold its blocks together.
  inner.attached = false;
  const DetachedScope scope(state);
  const std::size_t number = state.quotes.size();
  state.quotes.emplace_back();
  const std::size_t start = out.size();
  append_mark(kOpeningMark, number, out);
  out += '\n';
  const std::size_t text = out.size();
  ++state.open_quotes;
  append_blocks_in_place(quote.blocks, out, inner);
  --state.open_quotes;
  state.quotes[number].length = std::max<std::size_t>(4, longest_rule(out, text, state) + 1);
  // The two fences take the marks' places when the outermost quote ends, each as long as the
  // longest rule inside: they are charged now, before they are built.
  state.budget->charge(BudgetItem::Output, 2 * state.quotes[number].length);
  out.resize(text + trim_end(std::string_view(out).substr(text)).size());
  if (out.size() > text) out += '\n';
  state.quotes[number].span = out.size() - start;
  append_mark(kClosingMark, number, out);
  out += '\n';
  if (state.open_quotes == 0 && !state.stopped()) place_fences(out, start, state);
}

}  // namespace vel::asciidoc
