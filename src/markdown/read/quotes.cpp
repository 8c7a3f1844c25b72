#include "markdown/read/quotes.hpp"

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "markdown/read/spans.hpp"

namespace vel::markdown {

namespace {

constexpr std::string_view kLeftDouble = "\u201C";
constexpr std::string_view kRightDouble = "\u201D";
constexpr std::string_view kLeftSingle = "\u2018";
constexpr std::string_view kRightSingle = "\u2019";
constexpr std::size_t kQuoteBytes = 3;  // every quote character above is three bytes long

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The first of two quote characters at or after `from`.
std::size_t find_either(std::string_view text, std::size_t from, std::string_view a,
                        std::string_view b) {
  return std::min(text.find(a, from), text.find(b, from));
}

struct Opening {
  std::size_t pos;
  std::string_view opener;
  std::string_view closer;
  ast::QuoteType type;
};

std::optional<Opening> find_opening(std::string_view text, std::size_t from) {
  const std::size_t d = text.find(kLeftDouble, from);
  const std::size_t s = text.find(kLeftSingle, from);
  if (d == std::string_view::npos && s == std::string_view::npos) return std::nullopt;
  if (d < s) return Opening{d, kLeftDouble, kRightDouble, ast::QuoteType::DoubleQuote};
  return Opening{s, kLeftSingle, kRightSingle, ast::QuoteType::SingleQuote};
}

// An opening quote at the end of a word closes a quotation instead.
void fix_word_ends(ast::Inlines& inlines) {
  for (std::size_t i = 0; i < inlines.size(); ++i) {
    auto* str = std::get_if<ast::Str>(&inlines[i]);
    if (str == nullptr) continue;
    const bool at_word_end = i + 1 == inlines.size() ||
                             std::holds_alternative<ast::Space>(inlines[i + 1]) ||
                             std::holds_alternative<ast::SoftBreak>(inlines[i + 1]) ||
                             std::holds_alternative<ast::LineBreak>(inlines[i + 1]);
    if (!at_word_end || str->text.size() <= 2) continue;
    std::string& text = str->text;
    if (ends_with(text, kLeftDouble)) text.replace(text.size() - kQuoteBytes, kQuoteBytes, kRightDouble);
    if (ends_with(text, kLeftSingle)) text.replace(text.size() - kQuoteBytes, kQuoteBytes, kRightSingle);
  }
}

void push_str(ast::Inlines& out, std::string_view text) {
  if (!text.empty()) out.emplace_back(ast::Str{std::string(text)});
}

}  // namespace

// The content of a quotation holds no quote of its own kind (it ends at the first one), so
// the recursion below goes at most two levels deep: double quotes inside single or the
// other way round.
ast::Inlines quote_pass(ast::Inlines inlines, std::size_t depth) {
  if (depth >= kMaxGroupDepth) return inlines;
  // Without an opening quote nothing changes (the word-end fix only turns opening quotes).
  const bool any_opening = std::any_of(inlines.begin(), inlines.end(), [](const ast::Inline& inl) {
    const auto* str = std::get_if<ast::Str>(&inl);
    return str != nullptr && (str->text.find(kLeftDouble) != std::string::npos ||
                              str->text.find(kLeftSingle) != std::string::npos);
  });
  if (!any_opening) return inlines;
  fix_word_ends(inlines);
  std::deque<ast::Inline> queue(std::make_move_iterator(inlines.begin()),
                                std::make_move_iterator(inlines.end()));
  ast::Inlines out;
  while (!queue.empty()) {
    ast::Inline item = std::move(queue.front());
    queue.pop_front();
    auto* str = std::get_if<ast::Str>(&item);
    if (str == nullptr) {
      out.push_back(std::move(item));
      continue;
    }
    const std::string text = std::move(str->text);
    std::size_t segment = 0;  // start of the text not yet written out
    std::size_t search = 0;
    while (true) {
      const std::optional<Opening> open = find_opening(text, search);
      if (!open) {
        push_str(out, std::string_view(text).substr(segment));
        break;
      }
      const std::size_t after = open->pos + kQuoteBytes;
      // An end right after the opening quote does not count within the same word.
      std::size_t hit = find_either(text, after, open->opener, open->closer);
      if (hit == after) hit = find_either(text, after + kQuoteBytes, open->opener, open->closer);
      if (hit != std::string::npos) {
        push_str(out, std::string_view(text).substr(segment, open->pos - segment));
        ast::Inlines content;
        push_str(content, std::string_view(text).substr(after, hit - after));
        out.emplace_back(ast::Quoted{open->type, quote_pass(std::move(content), depth + 1)});
        const std::string_view rest = std::string_view(text).substr(hit + kQuoteBytes);
        if (!rest.empty()) queue.emplace_front(ast::Str{std::string(rest)});
        break;
      }
      std::size_t later = 0;
      std::size_t later_hit = std::string::npos;
      for (; later < queue.size(); ++later) {
        if (const auto* s = std::get_if<ast::Str>(&queue[later])) {
          later_hit = find_either(s->text, 0, open->opener, open->closer);
          if (later_hit != std::string::npos) break;
        }
      }
      if (later == queue.size()) {
        search = after;  // unpaired: the quote stays as text
        continue;
      }
      push_str(out, std::string_view(text).substr(segment, open->pos - segment));
      ast::Inlines content;
      push_str(content, std::string_view(text).substr(after));
      for (std::size_t k = 0; k < later; ++k) content.push_back(std::move(queue[k]));
      queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(later));
      std::string end_text = std::move(std::get<ast::Str>(queue.front()).text);
      queue.pop_front();
      push_str(content, std::string_view(end_text).substr(0, later_hit));
      out.emplace_back(ast::Quoted{open->type, quote_pass(std::move(content), depth + 1)});
      const std::string_view rest = std::string_view(end_text).substr(later_hit + kQuoteBytes);
      if (!rest.empty()) queue.emplace_front(ast::Str{std::string(rest)});
      break;
    }
  }
  return out;
}

}  // namespace vel::markdown
