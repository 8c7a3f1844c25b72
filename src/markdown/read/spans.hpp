#pragma once
// The extended flavour's own passes over converted lists: bracketed spans, raw span and div
// tags grouped into Span and Div, and the attributes of an opening tag.
#include <cstddef>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/note_budget.hpp"
#include "ast/tree.hpp"

namespace vel::markdown {

// The passes below wrap blocks and inlines in containers of their own (Div, Span, SmallCaps,
// Quoted). Each counts the depth at which its list stands in the whole tree and makes nothing
// at this depth or deeper: tags stay raw and marks stay text there. Only the quotes and
// bracketed spans of a list are made before its raw spans are grouped around them, which may
// put them up to four levels deeper. So however the lists nest, the passes add at most this
// many levels and four to any path of the tree.
inline constexpr std::size_t kMaxGroupDepth = 200;

/// Returns the inlines of `item` when it is a `Wrapper`, else null.
template <class Wrapper>
ast::Inlines* wrapped_inlines(ast::Inline& item) {
  auto* wrapper = std::get_if<Wrapper>(&item);
  return wrapper != nullptr ? &wrapper->inlines : nullptr;
}

/// Calls `visit(item, depth)` for each inline of `list`, standing at `depth`, in document
/// order, except that an inline of one of the `Wrappers` types is walked into, one level
/// deeper, instead of visited. A pass uses it to find its stand-ins again once other passes
/// have wrapped them; `visit` may replace the item, and what it puts there is not walked.
template <class... Wrappers, class Visit>
void for_each_unwrapped(ast::Inlines& list, std::size_t depth, Visit&& visit) {
  struct Frame {
    ast::Inlines* items;
    std::size_t next;
    std::size_t depth;
  };
  std::vector<Frame> stack{{&list, 0, depth}};
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.items->size()) {
      stack.pop_back();
      continue;
    }
    ast::Inline& item = (*top.items)[top.next++];
    const std::size_t at = top.depth;
    ast::Inlines* inner = nullptr;
    (void)(... || ((inner = wrapped_inlines<Wrappers>(item)) != nullptr));
    if (inner != nullptr) {
      stack.push_back({inner, 0, at + 1});
    } else {
      visit(item, at);
    }
  }
}

/// Returns the Attr of one opening tag's text ("<div id=a class='b c'>").
ast::Attr parse_tag_attributes(std::string_view tag);

/// Returns the Attr of a bracketed span's attribute text, or nothing when it is invalid.
std::optional<ast::Attr> parse_span_attributes(std::string_view text);

/// Returns whether a raw text, trimmed, is exactly one opening div tag.
bool is_opening_div_tag(std::string_view text);

/// A group being filled: the Attr of its opening tag and what stands inside so far.
template <class Item>
struct OpenGroup {
  ast::Attr attr;
  std::vector<Item> items;
};

/// Tags nested past kMaxGroupDepth stay as they are, counted so their closing tags stay too.
template <class Item>
struct GroupStack {
  std::vector<Item> list;              // the list itself
  std::vector<OpenGroup<Item>> open;   // the groups open in it, the innermost last
  std::size_t depth;                   // depth of the list itself
  std::size_t ungrouped = 0;           // open tags past the limit

  explicit GroupStack(std::size_t list_depth) : depth(list_depth) {}
  std::vector<Item>& top() { return open.empty() ? list : open.back().items; }
  bool can_open() const { return ungrouped == 0 && depth + open.size() < kMaxGroupDepth; }
};

/// Makes Div blocks of raw div tags while the blocks of one list arrive in order, so that each
/// block is converted knowing how many divs stand around it. A raw opening div tag, the
/// blocks after it and its closing tag (or all blocks after it when it is not closed) make
/// one Div.
class DivGrouper {
 public:
  /// `depth` is the depth of the list's own blocks in the tree; with `grouping` false every
  /// block is kept as it comes.
  DivGrouper(std::size_t depth, bool grouping);
  /// As above, every block charged to budget's document tree as it comes (see
  /// ast::TreeMark), while it is fresh: for the document's own list, so that each node the
  /// reader makes is charged once whatever made it.
  DivGrouper(std::size_t depth, bool grouping, Budget& budget);
  /// Adds the next block of the list.
  void push(ast::Block block);
  /// Appends a soft break and more inlines to the list's last block, a Plain or Para, which
  /// becomes a Para.
  void join(ast::Inlines more);
  /// Returns the list the next block goes into, for the rules that look at the block before.
  ast::Blocks& current() { return stack_.top(); }
  /// Returns the number of blocks in the list itself so far, not counting those in open divs
  /// (each open div is to become one block there).
  std::size_t size() const { return stack_.list.size(); }
  /// Returns the number of divs that stand around the next block.
  std::size_t open_divs() const { return stack_.open.size(); }
  /// Makes room for `blocks` blocks in the list itself.
  void reserve(std::size_t blocks) { stack_.list.reserve(blocks); }
  /// Closes the divs still open around the last blocks and returns the list.
  ast::Blocks finish();

 private:
  GroupStack<ast::Block> stack_;
  bool grouping_;
  // Charged for what each block costs beyond what was charged while it was built.
  std::optional<ast::TreeMark> mark_;
};

/// Returns the inlines, standing at `depth`, with each raw opening span tag, the inlines after
/// it and its closing tag made into a Span; an unclosed opening tag stays raw.
ast::Inlines group_span_inlines(ast::Inlines inlines, std::size_t depth);

/// Returns the inlines, standing at `depth`, after bracketed spans, quote pairing and span
/// grouping.
ast::Inlines extended_inline_pass(ast::Inlines inlines, std::size_t depth);

}  // namespace vel::markdown
