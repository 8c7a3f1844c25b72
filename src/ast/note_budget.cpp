#include "ast/note_budget.hpp"

#include <limits>
#include <type_traits>
#include <variant>
#include <vector>

#include "ast/walk.hpp"

namespace vel::ast {

namespace {

// What the tree's boxes cost: the heap block of a non-empty one, counted in nodes (an Attr
// takes two), and the text it holds. Links and pictures pointing at a short target cost half
// as much again as their nodes, so a measure that left the boxes out would let a tree of
// them pass its limit by half.
NoteCost attr_cost(const Attr& attr) {
  NoteCost cost{attr.empty() ? 0U : 2U, attr.identifier.size()};
  for (const std::string& name : attr.classes) cost.bytes += name.size();
  for (const auto& [key, value] : attr.attributes) cost.bytes += key.size() + value.size();
  return cost;
}

NoteCost format_cost(const Format& format) {
  return {format.empty() ? 0U : 1U, format.text.size()};
}

NoteCost target_cost(const Target& target) {
  return {1, target.url.size() + target.title.size()};
}

NoteCost operator+(NoteCost a, const NoteCost& b) {
  a.nodes += b.nodes;
  a.bytes += b.bytes;
  return a;
}

// What an inline costs besides itself and the lists it holds: its boxes and its own text.
NoteCost own_cost(const Inline& inl) {
  return std::visit(
      [](const auto& x) -> NoteCost {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Str> || std::is_same_v<T, Math>) {
          return {0, x.text.size()};
        } else if constexpr (std::is_same_v<T, Code>) {
          return attr_cost(*x.attr) + NoteCost{0, x.text.size()};
        } else if constexpr (std::is_same_v<T, RawInline>) {
          return format_cost(*x.format) + NoteCost{0, x.text.size()};
        } else if constexpr (std::is_same_v<T, Link> || std::is_same_v<T, Image>) {
          return attr_cost(*x.attr) + target_cost(*x.target);
        } else if constexpr (std::is_same_v<T, Span>) {
          return attr_cost(*x.attr);
        } else if constexpr (std::is_same_v<T, Cite>) {
          // The box of the list, and each citation (two nodes' room).
          NoteCost cost{1 + 2 * x.citations->size(), 0};
          for (const Citation& citation : *x.citations) cost.bytes += citation.citation_id.size();
          return cost;
        } else {
          return {};
        }
      },
      inl.variant());
}

// What a block costs besides itself and the blocks and inlines it holds: its list items,
// lines, terms and definitions, table rows and cells, its boxes and the text it holds itself.
NoteCost own_cost(const Block& block) {
  return std::visit(
      [](const auto& x) -> NoteCost {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, LineBlock>) {
          return {x.lines.size(), 0};
        } else if constexpr (std::is_same_v<T, OrderedList> || std::is_same_v<T, BulletList>) {
          return {x.items.size(), 0};
        } else if constexpr (std::is_same_v<T, DefinitionList>) {
          NoteCost cost;
          for (const DefinitionItem& item : x.items) cost.nodes += 1 + item.definitions.size();
          return cost;
        } else if constexpr (std::is_same_v<T, Box<Table>>) {
          // The table's box is three nodes' room; a column's specification half of one.
          NoteCost cost = NoteCost{3 + (x->colspecs.size() + 1) / 2, 0} + attr_cost(*x->attr);
          const auto rows = [&](const std::vector<Row>& list) {
            for (const Row& row : list) {
              cost = cost + NoteCost{1 + row.cells.size(), 0} + attr_cost(*row.attr);
              for (const Cell& cell : row.cells) cost = cost + attr_cost(*cell.attr);
            }
          };
          cost = cost + attr_cost(*x->head.attr) + attr_cost(*x->foot.attr);
          rows(x->head.rows);
          for (const TableBody& body : x->bodies) {
            cost = cost + NoteCost{1, 0} + attr_cost(*body.attr);
            rows(body.head);
            rows(body.body);
          }
          rows(x->foot.rows);
          return cost;
        } else if constexpr (std::is_same_v<T, CodeBlock>) {
          return attr_cost(*x.attr) + NoteCost{0, x.text.size()};
        } else if constexpr (std::is_same_v<T, RawBlock>) {
          return format_cost(*x.format) + NoteCost{0, x.text.size()};
        } else if constexpr (std::is_same_v<T, Figure>) {
          return attr_cost(*x.attr) + NoteCost{x.caption->empty() ? 0U : 1U, 0};
        } else if constexpr (requires { x.attr; }) {
          return attr_cost(*x.attr);  // Header, Div
        } else {
          return {};
        }
      },
      block.variant());
}

// Adds what the lists on the stacks cost, and what they hold, to cost; leaves the stacks
// empty.
void walk_cost(CostStacks& stacks, NoteCost& cost) {
  auto& block_lists = stacks.blocks;
  auto& inline_lists = stacks.inlines;
  const auto push_blocks = [&](const Blocks& list) { block_lists.emplace_back(list); };
  const auto push_inlines = [&](const Inlines& list) { inline_lists.emplace_back(list); };
  while (!block_lists.empty() || !inline_lists.empty()) {
    if (!inline_lists.empty()) {
      const std::span<const Inline> list = inline_lists.back();
      inline_lists.pop_back();
      cost.nodes += list.size();
      for (const Inline& inl : list) {
        // Words and the spaces between them are most of a tree: they hold no lists.
        if (const auto* str = std::get_if<Str>(&inl.variant())) {
          cost.bytes += str->text.size();
          continue;
        }
        if (std::holds_alternative<Space>(inl) || std::holds_alternative<SoftBreak>(inl)) continue;
        const NoteCost own = own_cost(inl);
        cost.nodes += own.nodes;
        cost.bytes += own.bytes;
        for_each_child_list(inl, push_blocks, push_inlines);
      }
      continue;
    }
    const std::span<const Block> list = block_lists.back();
    block_lists.pop_back();
    for (const Block& block : list) {
      const NoteCost own = own_cost(block);
      cost.nodes += 1 + own.nodes;
      cost.bytes += own.bytes;
      for_each_child_list(block, push_blocks, push_inlines);
    }
  }
}

void push_list(CostStacks& stacks, std::span<const Block> list) { stacks.blocks.push_back(list); }
void push_list(CostStacks& stacks, std::span<const Inline> list) { stacks.inlines.push_back(list); }

// What a list and everything below it cost, walked from the given stacks.
template <class Node>
NoteCost list_cost(CostStacks& stacks, std::span<const Node> list) {
  push_list(stacks, list);
  NoteCost cost;
  walk_cost(stacks, cost);
  return cost;
}

}  // namespace

NoteCost note_cost(const Blocks& blocks) {
  CostStacks stacks;
  return list_cost(stacks, std::span<const Block>(blocks));
}

std::uint64_t tree_bytes(std::span<const Block> blocks) {
  CostStacks stacks;
  return note_tree_bytes(list_cost(stacks, blocks));
}

std::uint64_t tree_bytes(std::span<const Inline> inlines) {
  CostStacks stacks;
  return note_tree_bytes(list_cost(stacks, inlines));
}

bool TreeMark::settle(std::span<const Block> built) {
  return settle_bytes(note_tree_bytes(list_cost(stacks_, built)));
}

bool TreeMark::settle(std::span<const Inline> built) {
  return settle_bytes(note_tree_bytes(list_cost(stacks_, built)));
}

bool TreeMark::settle_bytes(std::uint64_t cost) {
  const std::uint64_t charged = budget_->spent(BudgetItem::DocumentTree) - spent_;
  const bool holds = cost <= charged ? budget_->ok()
                                     : budget_->charge(BudgetItem::DocumentTree, cost - charged);
  spent_ = budget_->spent(BudgetItem::DocumentTree);
  return holds;
}

std::uint64_t note_tree_bytes(const NoteCost& cost) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t nodes =
      cost.nodes > max / kTreeNodeBytes ? max : cost.nodes * kTreeNodeBytes;
  return nodes > max - cost.bytes ? max : nodes + cost.bytes;
}

std::string note_cap_text(NoteCap cap) {
  switch (cap) {
    case NoteCap::None:
    case NoteCap::OverBudget:
      return {};
    case NoteCap::Nodes:
      return "footnote references copy more than " + std::to_string(kMaxNoteCopyNodes) +
             " nodes";
    case NoteCap::Bytes:
      return "footnote references copy more than " + std::to_string(kMaxNoteCopyBytes) +
             " bytes of text";
  }
  return {};
}

bool NoteBudget::charge(const NoteCost& cost) {
  if (passed_ != NoteCap::None) return false;
  if (cost.nodes > remaining_.nodes) {
    passed_ = NoteCap::Nodes;
  } else if (cost.bytes > remaining_.bytes) {
    passed_ = NoteCap::Bytes;
  } else if (conversion_ != nullptr &&
             !conversion_->charge(BudgetItem::DocumentTree, note_tree_bytes(cost))) {
    passed_ = NoteCap::OverBudget;
  } else {
    remaining_.nodes -= cost.nodes;
    remaining_.bytes -= cost.bytes;
    return true;
  }
  return false;
}

}  // namespace vel::ast
