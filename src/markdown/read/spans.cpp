#include "markdown/read/spans.hpp"

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/check.hpp"
#include "core/utf8.hpp"
#include "markdown/read/html_tags.hpp"
#include "markdown/read/quotes.hpp"
#include "markdown/read/text.hpp"

namespace vel::markdown {

namespace {

// The byte length of the white-space character at text[i], or 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  std::size_t next = i;
  return is_white_space_char(next_char(text, next)) ? next - i : 0;
}

std::size_t skip_white_space(std::string_view text, std::size_t i) {
  while (std::size_t len = white_space_at(text, i)) i += len;
  return i;
}

// The end of the run of characters from i that are not white space.
std::size_t word_end(std::string_view text, std::size_t i) {
  while (i < text.size() && white_space_at(text, i) == 0) {
    i += std::min(utf8_sequence_length(static_cast<unsigned char>(text[i])), text.size() - i);
  }
  return i;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = skip_white_space(text, 0);
  while (i < text.size()) {
    const std::size_t end = word_end(text, i);
    words.emplace_back(text.substr(i, end - i));
    i = skip_white_space(text, end);
  }
  return words;
}

bool is_tag_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

const std::string* raw_html_text(const ast::RawInline& raw) {
  return raw.format->text == "html" ? &raw.text : nullptr;
}

// The Attr of a raw opening tag named `name` that makes up the whole text.
std::optional<ast::Attr> opening_tag(std::string_view text, std::string_view name) {
  const auto match = whole_html_tag(text);
  if (!match || match->closing || match->name != name) return std::nullopt;
  return parse_tag_attributes(text);
}

std::optional<ast::Attr> opening_div(const ast::Block& block) {
  const auto* raw = std::get_if<ast::RawBlock>(&block);
  if (raw == nullptr || raw->format->text != "html") return std::nullopt;
  return opening_tag(trim(raw->text), "div");
}

bool closing_div(const ast::Block& block) {
  const auto* raw = std::get_if<ast::RawBlock>(&block);
  return raw != nullptr && raw->format->text == "html" && equals_ascii_ci(trim(raw->text), "</div>");
}

// The quote characters that may enclose a value in a bracketed span's attributes, and the
// character that closes each.
std::optional<std::string_view> value_closer(std::string_view text, std::size_t i,
                                             std::size_t& opener_len) {
  static constexpr std::pair<std::string_view, std::string_view> kQuotes[] = {
      {"\"", "\""}, {"'", "'"}, {"\u2018", "\u2019"}, {"\u201C", "\u201D"}};
  for (const auto& [open, close] : kQuotes) {
    if (text.substr(i, open.size()) == open) {
      opener_len = open.size();
      return close;
    }
  }
  return std::nullopt;
}

// A bracketed span standing at `depth`; its content goes through the extended passes at the
// depth it ends up at.
ast::Inline make_span(ast::Attr attr, ast::Inlines content, std::size_t depth) {
  auto smallcaps = std::find(attr.classes.begin(), attr.classes.end(), "smallcaps");
  if (smallcaps == attr.classes.end()) {
    return ast::Span{Box<ast::Attr>(std::move(attr)),
                     extended_inline_pass(std::move(content), depth + 1)};
  }
  attr.classes.erase(smallcaps);
  if (attr.empty()) return ast::SmallCaps{extended_inline_pass(std::move(content), depth + 1)};
  // Pushed rather than listed in braces, which would copy the content.
  ast::Inlines caps;
  caps.push_back(ast::SmallCaps{extended_inline_pass(std::move(content), depth + 2)});
  return ast::Span{Box<ast::Attr>(std::move(attr)), std::move(caps)};
}

// The attribute text of a span whose "]{" is at `brace` of queue[closer]'s text (or of
// `first`, the text after the "[", when closer is npos): through the first "}", across
// words and spaces. Returns the text, the queue index of the item holding the "}" (npos for
// `first`) and the offset just after the "}".
struct AttributeText {
  std::string text;
  std::size_t item;
  std::size_t after;
};

std::optional<AttributeText> collect_attribute_text(const std::deque<ast::Inline>& queue,
                                                    std::string_view first, std::size_t closer,
                                                    std::size_t brace) {
  std::string_view closer_text =
      closer == std::string::npos ? first : std::get<ast::Str>(queue[closer]).text;
  const std::size_t start = brace + 2;
  const std::size_t end = closer_text.find('}', start);
  if (end != std::string_view::npos) {
    return AttributeText{std::string(closer_text.substr(start, end - start)), closer, end + 1};
  }
  std::string text(closer_text.substr(start));
  for (std::size_t k = closer == std::string::npos ? 0 : closer + 1; k < queue.size(); ++k) {
    if (std::holds_alternative<ast::Space>(queue[k])) {
      text.push_back(' ');
    } else if (const auto* str = std::get_if<ast::Str>(&queue[k])) {
      const std::size_t close = str->text.find('}');
      if (close != std::string::npos) {
        text.append(str->text, 0, close);
        return AttributeText{std::move(text), k, close + 1};
      }
      text.append(str->text);
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Bracketed spans are found first, but the span pairing and the quotes of the same list may
// still put them deeper; so each one waits as an Underline (which this reader makes nowhere
// else) around its content, its Attr kept in `attrs` in document order, until
// make_bracketed_spans knows its depth.
ast::Inlines bracketed_spans(ast::Inlines inlines, std::vector<ast::Attr>& attrs) {
  constexpr std::size_t kNone = std::string::npos;
  std::deque<ast::Inline> queue(std::make_move_iterator(inlines.begin()),
                                std::make_move_iterator(inlines.end()));
  ast::Inlines out;
  // Every "[" before a closer finds that same closer, so a closer whose attribute text
  // failed fails them all; remembering it (items keep their number while they wait in the
  // queue) keeps a long run of "[" linear.
  std::size_t front_number = 0;       // number of queue.front()
  bool closer_known = false;
  std::size_t closer_number = kNone;  // first word in the queue holding "]{"
  std::size_t failed_closer = kNone;
  while (!queue.empty()) {
    ast::Inline item = std::move(queue.front());
    queue.pop_front();
    ++front_number;
    auto* str = std::get_if<ast::Str>(&item);
    if (str == nullptr) {
      out.push_back(std::move(item));
      continue;
    }
    const std::string text = std::move(str->text);
    std::size_t self_brace = kNone;  // the first "]{" of this word after the current "["
    bool self_known = false;
    std::size_t failed_self = kNone;
    bool matched = false;
    for (std::size_t open = text.find('['); open != kNone; open = text.find('[', open + 1)) {
      const std::string_view first = std::string_view(text).substr(open + 1);
      if (!self_known || (self_brace != kNone && self_brace <= open)) {
        self_brace = text.find("]{", open + 1);
        self_known = true;
      }
      // The closer is the first word, this one's rest included, that holds "]{".
      std::size_t closer = kNone;
      std::size_t brace = 0;
      if (self_brace != kNone) {
        if (self_brace == failed_self) continue;
        brace = self_brace - (open + 1);
      } else {
        if (!closer_known || (closer_number != kNone && closer_number < front_number)) {
          closer_number = kNone;
          for (std::size_t k = 0; k < queue.size(); ++k) {
            const auto* s = std::get_if<ast::Str>(&queue[k]);
            if (s != nullptr && s->text.find("]{") != std::string::npos) {
              closer_number = front_number + k;
              break;
            }
          }
          closer_known = true;
        }
        // No closer, or one that failed: no later "[" of this word can do better.
        if (closer_number == kNone || closer_number == failed_closer) break;
        closer = closer_number - front_number;
        brace = std::get<ast::Str>(queue[closer]).text.find("]{");
      }
      const auto attribute_text = collect_attribute_text(queue, first, closer, brace);
      auto attr = attribute_text ? parse_span_attributes(trim(attribute_text->text))
                                 : std::nullopt;
      if (!attr) {
        (closer == kNone ? failed_self : failed_closer) =
            closer == kNone ? self_brace : closer_number;
        continue;
      }
      if (open > 0) out.emplace_back(ast::Str{text.substr(0, open)});
      ast::Inlines content;
      std::string rest;
      if (closer == kNone) {
        if (brace > 0) content.emplace_back(ast::Str{std::string(first.substr(0, brace))});
      } else {
        if (!first.empty()) content.emplace_back(ast::Str{std::string(first)});
        for (std::size_t k = 0; k < closer; ++k) content.push_back(std::move(queue[k]));
        const std::string& closer_text = std::get<ast::Str>(queue[closer]).text;
        if (brace > 0) content.emplace_back(ast::Str{closer_text.substr(0, brace)});
      }
      // Drop what the span used up and keep the text after its "}".
      if (attribute_text->item == kNone) {
        rest = std::string(first.substr(attribute_text->after));
      } else {
        rest = std::get<ast::Str>(queue[attribute_text->item]).text.substr(attribute_text->after);
        queue.erase(queue.begin(),
                    queue.begin() + static_cast<std::ptrdiff_t>(attribute_text->item + 1));
        front_number += attribute_text->item + 1;
      }
      if (!rest.empty()) {
        queue.emplace_front(ast::Str{std::move(rest)});
        --front_number;
      }
      closer_known = false;  // the text put back may hold a "]{"
      attrs.push_back(std::move(*attr));
      out.emplace_back(ast::Underline{std::move(content)});
      matched = true;
      break;
    }
    if (!matched && !text.empty()) out.emplace_back(ast::Str{text});
  }
  return out;
}

// Turns the waiting bracketed spans of a list standing at `depth` into spans, in document
// order. The passes of the list wrap them only in Span and Quoted, each one level deeper.
void make_bracketed_spans(ast::Inlines& list, std::vector<ast::Attr>& attrs, std::size_t depth) {
  std::size_t taken = 0;
  for_each_unwrapped<ast::Span, ast::Quoted>(list, depth, [&](ast::Inline& item, std::size_t at) {
    if (auto* waiting = std::get_if<ast::Underline>(&item)) {
      VEL_CHECK(taken < attrs.size());
      item = make_span(std::move(attrs[taken++]), std::move(waiting->inlines), at);
    }
  });
  VEL_CHECK(taken == attrs.size());
}

bool has_str_containing(const ast::Inlines& inlines, std::string_view needle) {
  for (const auto& inl : inlines) {
    if (const auto* str = std::get_if<ast::Str>(&inl)) {
      if (str->text.find(needle) != std::string::npos) return true;
    }
  }
  return false;
}

}  // namespace

ast::Attr parse_tag_attributes(std::string_view tag) {
  while (!tag.empty() && tag.front() == '<') tag.remove_prefix(1);
  while (!tag.empty() && tag.back() == '>') tag.remove_suffix(1);
  while (!tag.empty() && tag.back() == '/') tag.remove_suffix(1);
  ast::Attr attr;
  std::size_t i = 0;
  while (i < tag.size() && is_tag_name_char(tag[i])) ++i;
  while (true) {
    i = skip_white_space(tag, i);
    const std::size_t name_start = i;
    while (i < tag.size() && tag[i] != '=' && tag[i] != '>' && white_space_at(tag, i) == 0) {
      i += std::min(utf8_sequence_length(static_cast<unsigned char>(tag[i])), tag.size() - i);
    }
    if (i == name_start) break;
    const std::string_view name = tag.substr(name_start, i - name_start);
    i = skip_white_space(tag, i);
    std::string_view value;
    if (i < tag.size() && tag[i] == '=') {
      i = skip_white_space(tag, i + 1);
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const std::size_t close = tag.find(tag[i], i + 1);
        const std::size_t end = close == std::string_view::npos ? tag.size() : close;
        value = tag.substr(i + 1, end - i - 1);
        i = close == std::string_view::npos ? tag.size() : close + 1;
      } else {
        const std::size_t end = word_end(tag, i);
        value = tag.substr(i, end - i);
        i = end;
      }
    }
    const std::string lower = ascii_lower(name);
    if (lower == "id") {
      attr.identifier = std::string(value);
    } else if (lower == "class") {
      attr.classes = split_words(value);
    } else {
      attr.attributes.emplace_back(std::string(name), std::string(value));
    }
  }
  return attr;
}

std::optional<ast::Attr> parse_span_attributes(std::string_view text) {
  text = trim(text);
  ast::Attr attr;
  std::size_t i = 0;
  while (true) {
    i = skip_white_space(text, i);
    if (i >= text.size()) break;
    if (text[i] == '.' || text[i] == '#') {
      const std::size_t end = word_end(text, i + 1);
      if (end == i + 1) return std::nullopt;
      std::string word(text.substr(i + 1, end - i - 1));
      if (text[i] == '.') {
        attr.classes.push_back(std::move(word));
      } else {
        attr.identifier = std::move(word);
      }
      i = end;
      continue;
    }
    std::size_t key_end = i;
    while (key_end < text.size() && text[key_end] != '=' && white_space_at(text, key_end) == 0) {
      key_end += std::min(utf8_sequence_length(static_cast<unsigned char>(text[key_end])),
                          text.size() - key_end);
    }
    if (key_end == i || key_end == text.size() || text[key_end] != '=') return std::nullopt;
    std::string key(text.substr(i, key_end - i));
    std::size_t v = key_end + 1;
    std::size_t opener_len = 0;
    std::string value;
    if (const auto closer = value_closer(text, v, opener_len)) {
      const std::size_t close = text.find(*closer, v + opener_len);
      if (close == std::string_view::npos) return std::nullopt;
      value = std::string(text.substr(v + opener_len, close - v - opener_len));
      i = close + closer->size();
      // Tokens are separated by white space.
      if (i < text.size() && white_space_at(text, i) == 0) return std::nullopt;
    } else {
      const std::size_t end = word_end(text, v);
      value = std::string(text.substr(v, end - v));
      i = end;
    }
    attr.attributes.emplace_back(std::move(key), std::move(value));
  }
  return attr;
}

bool is_opening_div_tag(std::string_view text) {
  const auto match = whole_html_tag(trim(text));
  return match && !match->closing && match->name == "div";
}

// A closing tag closes the latest open div, which is the div whose forward scan with a
// nesting count would stop there; divs still open at the end wrap every block after them.
DivGrouper::DivGrouper(std::size_t depth, bool grouping) : stack_(depth), grouping_(grouping) {}

DivGrouper::DivGrouper(std::size_t depth, bool grouping, Budget& budget)
    : stack_(depth), grouping_(grouping), mark_(std::in_place, budget) {}

void DivGrouper::join(ast::Inlines more) {
  if (mark_) mark_->settle(more);  // a refusal stays in the budget
  ast::Block& previous = current().back();
  auto* plain = std::get_if<ast::Plain>(&previous);
  ast::Inlines inlines =
      std::move(plain != nullptr ? plain->inlines : std::get<ast::Para>(previous).inlines);
  inlines.emplace_back(ast::SoftBreak{});
  inlines.insert(inlines.end(), std::make_move_iterator(more.begin()),
                 std::make_move_iterator(more.end()));
  previous = ast::Para{std::move(inlines)};
}

void DivGrouper::push(ast::Block block) {
  if (mark_) mark_->settle(std::span<const ast::Block>(&block, 1));
  if (!grouping_) {
    current().push_back(std::move(block));
    return;
  }
  if (auto attr = opening_div(block)) {
    if (stack_.can_open()) {
      stack_.open.push_back({std::move(*attr), {}});
      return;
    }
    ++stack_.ungrouped;
  } else if (closing_div(block)) {
    if (stack_.ungrouped > 0) {
      --stack_.ungrouped;
    } else if (open_divs() > 0) {
      OpenGroup<ast::Block> div = std::move(stack_.open.back());
      stack_.open.pop_back();
      current().emplace_back(ast::Div{std::move(div.attr), std::move(div.items)});
      return;
    }
  }
  current().push_back(std::move(block));
}

ast::Blocks DivGrouper::finish() {
  while (open_divs() > 0) {
    OpenGroup<ast::Block> div = std::move(stack_.open.back());
    stack_.open.pop_back();
    current().emplace_back(ast::Div{std::move(div.attr), std::move(div.items)});
  }
  return std::move(stack_.list);
}

ast::Inlines group_span_inlines(ast::Inlines inlines, std::size_t depth) {
  if (depth >= kMaxGroupDepth) return inlines;
  // Pair the tags first: a closing tag closes the latest open one, which is the tag whose
  // forward scan with a nesting count would stop there. An opening tag left unpaired stays.
  std::vector<bool> paired(inlines.size(), false);
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < inlines.size(); ++i) {
    const auto* raw = std::get_if<ast::RawInline>(&inlines[i]);
    if (raw == nullptr || raw_html_text(*raw) == nullptr) continue;
    if (opening_tag(raw->text, "span")) {
      pending.push_back(i);
    } else if (!pending.empty() && equals_ascii_ci(raw->text, "</span>")) {
      paired[pending.back()] = true;
      paired[i] = true;
      pending.pop_back();
    }
  }
  if (std::find(paired.begin(), paired.end(), true) == paired.end()) return inlines;
  GroupStack<ast::Inline> stack(depth);
  for (std::size_t i = 0; i < inlines.size(); ++i) {
    if (paired[i]) {
      const std::string& text = std::get<ast::RawInline>(inlines[i]).text;
      const bool closing = equals_ascii_ci(text, "</span>");
      if (!closing && stack.can_open()) {
        stack.open.push_back({parse_tag_attributes(text), {}});
        continue;
      }
      if (!closing) {
        ++stack.ungrouped;
      } else if (stack.ungrouped > 0) {
        --stack.ungrouped;
      } else {
        OpenGroup<ast::Inline> group = std::move(stack.open.back());
        stack.open.pop_back();
        stack.top().emplace_back(
            ast::Span{Box<ast::Attr>(std::move(group.attr)), std::move(group.items)});
        continue;
      }
    }
    stack.top().push_back(std::move(inlines[i]));
  }
  return std::move(stack.top());
}

ast::Inlines extended_inline_pass(ast::Inlines inlines, std::size_t depth) {
  std::vector<ast::Attr> bracketed;
  // A bracketed span may take two levels (a Span around SmallCaps).
  if (depth + 1 < kMaxGroupDepth && has_str_containing(inlines, "[") &&
      has_str_containing(inlines, "]{")) {
    inlines = bracketed_spans(std::move(inlines), bracketed);
  }
  inlines = group_span_inlines(quote_pass(std::move(inlines), depth), depth);
  if (!bracketed.empty()) make_bracketed_spans(inlines, bracketed, depth);
  return inlines;
}

}  // namespace vel::markdown
