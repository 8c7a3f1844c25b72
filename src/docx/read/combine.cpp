/*
 * Merges the pieces the DOCX reader reads one at a time into single inline and block lists.
 * merge_inline_chunks works only at the seam: it takes the last inline so far and the first inline
 * of the new chunk, and peels each one's nested wrappers into a FormatStack. Wrappers the two
 * share move outermost and the rest is merged recursively inside them. With nothing shared, spaces
 * at the edges are moved outside the formatting. All appending goes through append_merging, which
 * joins adjacent texts, merges same-kind wrappers and collapses runs of spaces and breaks, while
 * merge_block_chunks joins code blocks and block quotes that meet at a seam.
 */
#include "docx/read/combine.hpp"

#include <iterator>
#include <optional>
#include <type_traits>
#include <variant>

namespace vel::docx {

using ast::Block;
using ast::Inline;
using ast::Inlines;

namespace {

// Maps a wrapper type that holds only content to its kind. Link and Span give nullopt because they
// also carry an Attr or Target, and wrapper_content handles them separately.
template <class T>
constexpr std::optional<FormatKind> plain_wrapper_kind() {
  if constexpr (std::is_same_v<T, ast::Emph>) return FormatKind::Emph;
  if constexpr (std::is_same_v<T, ast::Strong>) return FormatKind::Strong;
  if constexpr (std::is_same_v<T, ast::SmallCaps>) return FormatKind::SmallCaps;
  if constexpr (std::is_same_v<T, ast::Strikeout>) return FormatKind::Strikeout;
  if constexpr (std::is_same_v<T, ast::Underline>) return FormatKind::Underline;
  if constexpr (std::is_same_v<T, ast::Superscript>) return FormatKind::Superscript;
  if constexpr (std::is_same_v<T, ast::Subscript>) return FormatKind::Subscript;
  return std::nullopt;
}

// The content of a wrapper inline, its formatting moved into entry; null for any other inline.
Inlines* wrapper_content(Inline& inl, FormatEntry& entry) {
  // The Attr and Target are moved out of the inline, not copied, so the inline is hollow
  // afterwards; peel_formatting moves its content out next and then replaces the whole list.
  return std::visit(
      [&](auto& x) -> Inlines* {
        using T = std::decay_t<decltype(x)>;
        if constexpr (plain_wrapper_kind<T>().has_value()) {
          entry.kind = *plain_wrapper_kind<T>();
          return &x.inlines;
        } else if constexpr (std::is_same_v<T, ast::Link>) {
          entry.kind = FormatKind::Link;
          entry.attr = std::move(*x.attr);
          entry.target = std::move(*x.target);
          return &x.inlines;
        } else if constexpr (std::is_same_v<T, ast::Span>) {
          entry.kind = FormatKind::Span;
          entry.attr = std::move(*x.attr);
          return &x.inlines;
        } else {
          return nullptr;
        }
      },
      inl.variant());
}

// The inverse of wrapper_content. Link and Span get fresh Boxes copied from the entry because the
// entry is const and the same stack may wrap several pieces. The Span case leaves the switch and
// reaches the final return, as does any kind value the switch does not list.
Inline make_wrapper(const FormatEntry& entry, Inlines content) {
  switch (entry.kind) {
    case FormatKind::Emph:
      return ast::Emph{std::move(content)};
    case FormatKind::Strong:
      return ast::Strong{std::move(content)};
    case FormatKind::SmallCaps:
      return ast::SmallCaps{std::move(content)};
    case FormatKind::Strikeout:
      return ast::Strikeout{std::move(content)};
    case FormatKind::Underline:
      return ast::Underline{std::move(content)};
    case FormatKind::Superscript:
      return ast::Superscript{std::move(content)};
    case FormatKind::Subscript:
      return ast::Subscript{std::move(content)};
    case FormatKind::Link:
      return ast::Link{Box<ast::Attr>(entry.attr), std::move(content),
                       Box<ast::Target>(entry.target)};
    case FormatKind::Span:
      break;
  }
  return ast::Span{Box<ast::Attr>(entry.attr), std::move(content)};
}

bool is_space_or_soft_break(const Inline& inl) {
  return std::holds_alternative<ast::Space>(inl) || std::holds_alternative<ast::SoftBreak>(inl);
}

// The content of an Emph, Strong, Strikeout, Superscript or Subscript when both inlines are
// that same kind: those merge their contents (Underline and SmallCaps do not).
std::pair<Inlines*, Inlines*> mergeable_contents(Inline& last, Inline& next) {
  // Comparing indices first means both hold the same alternative, so the std::get on next below
  // cannot throw.
  if (last.index() != next.index()) return {nullptr, nullptr};
  return std::visit(
      [&](auto& x) -> std::pair<Inlines*, Inlines*> {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, ast::Emph> || std::is_same_v<T, ast::Strong> ||
                      std::is_same_v<T, ast::Strikeout> || std::is_same_v<T, ast::Superscript> ||
                      std::is_same_v<T, ast::Subscript>) {
          return {&x.inlines, &std::get<T>(next.variant()).inlines};
        } else {
          return {nullptr, nullptr};
        }
      },
      last.variant());
}

// Appends one inline under the merge rules. For example, Str "wor" then Str "d" gives Str "word",
// and Strong[Str "a"] then Strong[Str "b"] gives Strong[Str "ab"]. Among spaces and breaks the
// stronger one wins: a Space after any break is dropped, a SoftBreak replaces a Space, and a
// LineBreak replaces a Space or SoftBreak.
void append_one(Inlines& out, Inline next) {
  if (out.empty()) {
    out.push_back(std::move(next));
    return;
  }
  Inline& last = out.back();
  if (auto* text = std::get_if<ast::Str>(&last.variant())) {
    if (const auto* more = std::get_if<ast::Str>(&next.variant())) {
      text->text += more->text;
      return;
    }
  }
  // Recurses through append_merging, so the depth follows how deeply the two wrappers nest.
  if (auto [last_content, next_content] = mergeable_contents(last, next); last_content) {
    *last_content = append_merging(std::move(*last_content), std::move(*next_content));
    return;
  }
  const bool last_space = std::holds_alternative<ast::Space>(last);
  const bool last_soft = std::holds_alternative<ast::SoftBreak>(last);
  const bool last_line = std::holds_alternative<ast::LineBreak>(last);
  if (std::holds_alternative<ast::Space>(next)) {
    // Collapses runs, so a Space never follows a Space, SoftBreak or LineBreak.
    if (last_space || last_soft || last_line) return;
  } else if (std::holds_alternative<ast::SoftBreak>(next)) {
    if (last_soft || last_line) return;
    if (last_space) {
      last = std::move(next);
      return;
    }
  } else if (std::holds_alternative<ast::LineBreak>(next)) {
    // Two LineBreaks in a row are both kept: this case only replaces a weaker last inline.
    if (last_space || last_soft) {
      last = std::move(next);
      return;
    }
  }
  out.push_back(std::move(next));
}

Inlines concat(Inlines first, Inlines second) {
  return append_merging(std::move(first), std::move(second));
}

// The entries of a left after each entry of b cancelled at most one equal entry of a.
FormatStack format_stack_difference(FormatStack a, const FormatStack& b) {
  // Multiset difference that keeps the order of a. For example, a = [Emph, Strong, Emph] and b =
  // [Emph] give [Strong, Emph]. The gone flags make each entry of b cancel just one duplicate.
  std::vector<bool> gone(a.size(), false);
  for (const FormatEntry& entry : b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!gone[i] && format_entries_equal(a[i], entry)) {
        gone[i] = true;
        break;
      }
    }
  }
  FormatStack out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!gone[i]) out.push_back(std::move(a[i]));
  }
  return out;
}

// Concatenating leading, content and trailing gives back the split input.
struct EdgeSpaces {
  Inlines leading;
  Inlines content;
  Inlines trailing;
};

// The spaces and soft breaks at both ends of a content, taken off (line breaks stay).
EdgeSpaces split_edge_spaces(Inlines content) {
  // If every inline is a space, begin reaches the end and end stops at begin, so everything goes
  // to leading and content and trailing are empty.
  EdgeSpaces out;
  std::size_t begin = 0;
  while (begin < content.size() && is_space_or_soft_break(content[begin])) ++begin;
  std::size_t end = content.size();
  while (end > begin && is_space_or_soft_break(content[end - 1])) --end;
  out.leading.assign(std::make_move_iterator(content.begin()),
                     std::make_move_iterator(content.begin() + begin));
  out.trailing.assign(std::make_move_iterator(content.begin() + end),
                      std::make_move_iterator(content.end()));
  // The tail is erased first so that the begin offset still points at the same element.
  content.erase(content.begin() + end, content.end());
  content.erase(content.begin(), content.begin() + begin);
  out.content = std::move(content);
  return out;
}

// A missing inline becomes an empty list, from which peel_formatting peels nothing.
Inlines single(std::optional<Inline> inl) {
  Inlines out;
  if (inl) out.push_back(std::move(*inl));
  return out;
}

}  // namespace

// Plain kinds compare equal on kind alone; Attr and Target are not looked at for them.
bool format_entries_equal(const FormatEntry& a, const FormatEntry& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == FormatKind::Span) return a.attr == b.attr;
  if (a.kind == FormatKind::Link) return a.attr == b.attr && a.target == b.target;
  return true;
}

// Wraps from the last entry to the first, so the first entry ends up outermost. For example,
// [Strong, Emph] around [Str "x"] gives Strong[Emph[Str "x"]]. With empty content, non-Span
// entries are skipped until a Span wraps the empty list; outer entries then see one inline and
// wrap it, so [Strong, Span] around nothing gives Strong[Span[]].
Inlines wrap_inlines(const FormatStack& stack, Inlines inlines) {
  for (std::size_t i = stack.size(); i-- > 0;) {
    if (inlines.empty() && stack[i].kind != FormatKind::Span) continue;
    Inline wrapped = make_wrapper(stack[i], std::move(inlines));
    // The moved-from vector's state is unspecified, so it is reset before reuse.
    inlines = Inlines{};
    inlines.push_back(std::move(wrapped));
  }
  return inlines;
}

// Peels only while the list is exactly one wrapper inline. For example, [Strong[Emph[Str "a",
// Space]]] gives [Strong, Emph] and [Str "a", Space]. A list of two or more inlines stops peeling
// at once.
std::pair<FormatStack, Inlines> peel_formatting(Inlines inlines) {
  FormatStack stack;
  while (inlines.size() == 1) {
    FormatEntry entry;
    Inlines* content = wrapper_content(inlines.front(), entry);
    if (!content) break;
    // content points into inlines itself, so it is moved out before inlines is overwritten.
    Inlines inner = std::move(*content);
    stack.push_back(std::move(entry));
    inlines = std::move(inner);
  }
  return {std::move(stack), std::move(inlines)};
}

Inlines append_merging(Inlines first, Inlines second) {
  for (Inline& inl : second) append_one(first, std::move(inl));
  return first;
}

// Only the inline on each side of the seam is restructured; the rest of the chunk is appended
// after it unchanged.
Inlines merge_inline_chunks(Inlines accumulated, Inlines chunk) {
  std::optional<Inline> x;
  if (!accumulated.empty()) {
    x = std::move(accumulated.back());
    accumulated.pop_back();
  }
  std::optional<Inline> y;
  Inlines rest;
  if (!chunk.empty()) {
    y = std::move(chunk.front());
    rest.assign(std::make_move_iterator(chunk.begin() + 1), std::make_move_iterator(chunk.end()));
  }
  auto [stack_x, content_x] = peel_formatting(single(std::move(x)));
  auto [stack_y, content_y] = peel_formatting(single(std::move(y)));

  // Multiset intersection of the two stacks in x's order, so y's wrappers may end up in a
  // different nesting order.
  FormatStack common;
  std::vector<bool> matched(stack_y.size(), false);
  for (const FormatEntry& entry : stack_x) {
    for (std::size_t i = 0; i < stack_y.size(); ++i) {
      if (!matched[i] && format_entries_equal(entry, stack_y[i])) {
        matched[i] = true;
        common.push_back(entry);
        break;
      }
    }
  }

  Inlines middle;
  // Example: x = Strong[Emph[Str "a"]] and y = Strong[Str "b"] share Strong. The recursion merges
  // Emph[Str "a"] with Str "b", which gives Strong[Emph[Str "a"], Str "b"].
  if (!common.empty()) {
    FormatStack only_x = format_stack_difference(std::move(stack_x), common);
    FormatStack only_y = format_stack_difference(std::move(stack_y), common);
    // Shared formatting moves outermost and what differs inside is merged the same way; the
    // depth is that of the formatting, which the run reader bounds.
    middle = wrap_inlines(common, merge_inline_chunks(wrap_inlines(only_x, std::move(content_x)),
                                                      wrap_inlines(only_y, std::move(content_y))));
  } else if (content_x.empty() && content_y.empty()) {
    // Both sides are empty, so only wrappers that survive empty content, that is Spans and what
    // wraps them, remain.
    middle = concat(wrap_inlines(stack_x, {}), wrap_inlines(stack_y, {}));
  } else if (content_x.empty()) {
    // Only y has content. Its leading spaces go before its formatting, as in Strong[Space, Str
    // "b"] becoming Space, Strong[Str "b"]. Its trailing spaces stay inside until this inline
    // meets a later seam as x.
    EdgeSpaces y_edges = split_edge_spaces(std::move(content_y));
    middle = concat(wrap_inlines(stack_x, {}), std::move(y_edges.leading));
    middle = concat(std::move(middle),
                    wrap_inlines(stack_y, concat(std::move(y_edges.content),
                                                 std::move(y_edges.trailing))));
  } else {
    // x's trailing spaces move after its formatting. For example, Strong[Str "a", Space] before
    // Str "b" gives Strong[Str "a"], Space, Str "b".
    EdgeSpaces x_edges = split_edge_spaces(std::move(content_x));
    middle = wrap_inlines(stack_x, concat(std::move(x_edges.leading), std::move(x_edges.content)));
    middle = concat(std::move(middle), std::move(x_edges.trailing));
    if (content_y.empty()) {
      middle = concat(std::move(middle), wrap_inlines(stack_y, {}));
    } else {
      EdgeSpaces y_edges = split_edge_spaces(std::move(content_y));
      middle = concat(std::move(middle), std::move(y_edges.leading));
      middle = concat(std::move(middle),
                      wrap_inlines(stack_y, concat(std::move(y_edges.content),
                                                   std::move(y_edges.trailing))));
    }
  }
  // Concatenating again merges across the new seam, so a Str ending accumulated joins a Str
  // starting middle.
  accumulated = concat(std::move(accumulated), std::move(middle));
  return concat(std::move(accumulated), std::move(rest));
}

// The final merge with an empty chunk peels the last inline as x with no y, so its trailing spaces
// move out: [Emph[Str "a", Space]] becomes [Emph[Str "a"], Space].
Inlines combine_inlines(InlineChunks chunks) {
  Inlines out;
  for (Inlines& chunk : chunks) out = merge_inline_chunks(std::move(out), std::move(chunk));
  return merge_inline_chunks(std::move(out), {});
}

// Only the first block of the chunk can fuse. Code texts are joined with a newline, so "a" and "b"
// give "a\nb". Block quotes fuse whatever they contain, and their inner blocks are appended
// without further merging. from = 1 skips the block that was absorbed.
ast::Blocks merge_block_chunks(ast::Blocks accumulated, ast::Blocks chunk) {
  std::size_t from = 0;
  if (!accumulated.empty() && !chunk.empty()) {
    Block& last = accumulated.back();
    Block& first = chunk.front();
    auto* last_code = std::get_if<ast::CodeBlock>(&last.variant());
    auto* first_code = std::get_if<ast::CodeBlock>(&first.variant());
    auto* last_quote = std::get_if<ast::BlockQuote>(&last.variant());
    auto* first_quote = std::get_if<ast::BlockQuote>(&first.variant());
    if (last_code && first_code && last_code->attr == first_code->attr) {
      last_code->text.push_back('\n');
      last_code->text += first_code->text;
      from = 1;
    } else if (last_quote && first_quote) {
      for (Block& block : first_quote->blocks) last_quote->blocks.push_back(std::move(block));
      from = 1;
    }
  }
  for (std::size_t i = from; i < chunk.size(); ++i) accumulated.push_back(std::move(chunk[i]));
  return accumulated;
}

ast::Blocks combine_blocks(BlockChunks chunks) {
  ast::Blocks out;
  for (ast::Blocks& chunk : chunks) out = merge_block_chunks(std::move(out), std::move(chunk));
  return out;
}

// Unlike split_edge_spaces, LineBreak counts here too. An input made only of breaks comes back
// empty.
Inlines trim_inline_breaks(Inlines inlines) {
  const auto is_break = [](const Inline& inl) {
    return is_space_or_soft_break(inl) || std::holds_alternative<ast::LineBreak>(inl);
  };
  std::size_t end = inlines.size();
  while (end > 0 && is_break(inlines[end - 1])) --end;
  inlines.erase(inlines.begin() + end, inlines.end());
  std::size_t begin = 0;
  while (begin < inlines.size() && is_break(inlines[begin])) ++begin;
  inlines.erase(inlines.begin(), inlines.begin() + begin);
  return inlines;
}

}  // namespace vel::docx
