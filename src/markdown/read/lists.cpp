// Lists: runs of task and plain items in gfm, tightness, and the check-box markers.
#include <utility>
#include <variant>
#include <vector>

#include "markdown/read/convert.hpp"
#include "markdown/read/spans.hpp"

namespace vel::markdown {

namespace {

// One Space inline, copied into every task marker that needs a space.
const ast::Inline kSpace = ast::Space{};

// A run of items of one kind: `count` items from `first`.
struct Run {
  // Whether the run's items are TaskItem nodes; count is the number of siblings, followed through
  // next.
  bool tasks = false;
  NodeId first = parse::kNoNode;
  std::size_t count = 0;
};

// A blank line between two items of the run, or between two parts of one item.
bool items_are_loose(const Converter& c, const Run& run) {
  const auto blank_between = [&](std::uint32_t after, std::uint32_t before) {
    for (std::size_t n = std::size_t{after} + 1; n < before; ++n) {
      if (is_blank_quote_line(c.lines, n)) return true;
    }
    return false;
  };
  NodeId id = run.first;
  for (std::size_t i = 0; i < run.count; ++i, id = c.node(id).next) {
    const parse::Node& item = c.node(id);
    // The gap after the run's last item is not checked, because the next run's looseness is its
    // own.
    if (i + 1 < run.count && blank_between(item.last_line, c.node(item.next).first_line)) {
      return true;
    }
    // Gaps between consecutive children of one item make the run loose too.
    for (NodeId child = item.first_child; child != parse::kNoNode; child = c.node(child).next) {
      const NodeId next = c.node(child).next;
      if (next != parse::kNoNode &&
          blank_between(c.node(child).last_line, c.node(next).first_line)) {
        return true;
      }
    }
  }
  return false;
}

// True for no blocks at all, or only Plain and Para blocks with no inlines; any other block kind
// counts as content.
bool is_empty_item(const ast::Blocks& blocks) {
  for (const ast::Block& block : blocks) {
    if (const auto* plain = std::get_if<ast::Plain>(&block)) {
      if (!plain->inlines.empty()) return false;
    } else if (const auto* para = std::get_if<ast::Para>(&block)) {
      if (!para->inlines.empty()) return false;
    } else {
      return false;
    }
  }
  return true;
}

ast::Inlines task_marker_inlines(char check, bool ordered, MarkdownReadFlavour flavour,
                                 bool item_is_empty) {
  // The text form is used for gfm ordered lists and for Markdown-flavour empty items; everything
  // else gets a ballot-box character.
  const bool text_form = (flavour == MarkdownReadFlavour::Gfm && ordered) ||
                         (flavour == MarkdownReadFlavour::Markdown && item_is_empty);
  if (!text_form) {
    return {ast::Str{check == 0 ? "\u2610" : "\u2612"}, kSpace};
  }
  // A check of 0 is unchecked; any other check character sits inside brackets, so 'x' gives Str
  // "[x]" then a space.
  if (check == 0) return {ast::Str{"["}, kSpace, ast::Str{"]"}, kSpace};
  return {ast::Str{std::string("[") + check + "]"}, kSpace};
}

void prepend_task_marker(ast::Blocks& blocks, ast::Inlines marker, bool tight) {
  ast::Inlines* first = nullptr;
  if (!blocks.empty()) {
    if (auto* plain = std::get_if<ast::Plain>(&blocks[0])) first = &plain->inlines;
    if (auto* para = std::get_if<ast::Para>(&blocks[0])) first = &para->inlines;
  }
  // The marker's trailing spaces go unless the first inlines are non-empty and do not already
  // begin with a Space.
  const bool keep_space = first != nullptr && !first->empty() &&
                          !std::holds_alternative<ast::Space>(first->front());
  if (!keep_space) {
    while (!marker.empty() && std::holds_alternative<ast::Space>(marker.back())) marker.pop_back();
  }
  if (first != nullptr) {
    first->insert(first->begin(), std::make_move_iterator(marker.begin()),
                  std::make_move_iterator(marker.end()));
  } else if (tight) {
    // With no Plain or Para to prefix, the marker becomes its own first block, following the
    // item's tightness.
    blocks.insert(blocks.begin(), ast::Plain{std::move(marker)});
  } else {
    blocks.insert(blocks.begin(), ast::Para{std::move(marker)});
  }
}

ast::Blocks convert_list_item(const Converter& c, NodeId id, bool tight, bool ordered,
                              bool in_container) {
  const parse::Node& item = c.node(id);
  ast::Blocks blocks = convert_blocks(c, item.first_child, in_container);
  // Tight items turn Para into Plain before the marker is added, so is_empty_item and
  // prepend_task_marker see the final kinds.
  if (tight) {
    for (ast::Block& block : blocks) {
      if (auto* para = std::get_if<ast::Para>(&block)) block = ast::Plain{std::move(para->inlines)};
    }
  }
  if (item.kind == NodeKind::TaskItem) {
    const char check = c.tree.extra(id).task_check;
    prepend_task_marker(
        blocks, task_marker_inlines(check, ordered, c.flavour, is_empty_item(blocks)), tight);
  }
  return blocks;
}

}  // namespace

// Items are grouped into runs, and each run is pushed to out as a list of its own. Only gfm bullet
// lists can give more than one run.
void convert_list(const Converter& c, NodeId id, bool in_container, DivGrouper& out) {
  const parse::Node& list = c.node(id);
  const bool ordered = list.list_type == parse::ListType::Ordered;
  // In gfm a bullet list splits where items change between task items and plain ones.
  const bool split = c.flavour == MarkdownReadFlavour::Gfm && !ordered;
  std::vector<Run> runs;
  for (NodeId item = list.first_child; item != parse::kNoNode; item = c.node(item).next) {
    const bool task = c.node(item).kind == NodeKind::TaskItem;
    // In a gfm bullet list, items task, task, plain, task give runs of 2, 1 and 1.
    if (runs.empty() || (split && runs.back().tasks != task)) runs.push_back(Run{task, item, 0});
    ++runs.back().count;
  }
  for (const Run& run : runs) {
    bool tight = list.tight;
    // A loose gfm list that was split has its tightness judged run by run: a run with no blank
    // gaps becomes tight.
    if (c.flavour == MarkdownReadFlavour::Gfm && !list.tight && runs.size() >= 2) {
      tight = !items_are_loose(c, run);
    }
    std::vector<ast::Blocks> items;
    items.reserve(run.count);
    NodeId item = run.first;
    for (std::size_t i = 0; i < run.count; ++i, item = c.node(item).next) {
      items.push_back(convert_list_item(c, item, tight, ordered, in_container));
    }
    if (ordered) {
      ast::ListAttributes attributes;
      // Ordered lists are never split, so the start number is used once.
      attributes.start = c.tree.extra(id).list_start;
      attributes.style = ast::ListNumberStyle::Decimal;
      attributes.delim = list.list_delimiter == parse::ListDelimiter::Paren
                             ? ast::ListNumberDelim::OneParen
                             : ast::ListNumberDelim::Period;
      out.push(ast::OrderedList{attributes, std::move(items)});
    } else {
      out.push(ast::BulletList{std::move(items)});
    }
  }
}

}  // namespace vel::markdown
