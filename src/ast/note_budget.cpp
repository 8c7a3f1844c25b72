#include "ast/note_budget.hpp"

#include <limits>
#include <type_traits>
#include <variant>
#include <vector>

#include "ast/walk.hpp"

namespace vel::ast {

namespace {

std::uint64_t attr_bytes(const Attr& attr) {
  std::uint64_t bytes = attr.identifier.size();
  for (const std::string& name : attr.classes) bytes += name.size();
  for (const auto& [key, value] : attr.attributes) bytes += key.size() + value.size();
  return bytes;
}

std::uint64_t target_bytes(const Target& target) {
  return target.url.size() + target.title.size();
}

// The text an inline holds itself, not in its child lists.
std::uint64_t own_bytes(const Inline& inl) {
  return std::visit(
      [](const auto& x) -> std::uint64_t {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Str> || std::is_same_v<T, Math>) {
          return x.text.size();
        } else if constexpr (std::is_same_v<T, Code>) {
          return attr_bytes(*x.attr) + x.text.size();
        } else if constexpr (std::is_same_v<T, RawInline>) {
          return x.format->text.size() + x.text.size();
        } else if constexpr (std::is_same_v<T, Link> || std::is_same_v<T, Image>) {
          return attr_bytes(*x.attr) + target_bytes(*x.target);
        } else if constexpr (std::is_same_v<T, Span>) {
          return attr_bytes(*x.attr);
        } else if constexpr (std::is_same_v<T, Cite>) {
          std::uint64_t bytes = 0;
          for (const Citation& citation : *x.citations) bytes += citation.citation_id.size();
          return bytes;
        } else {
          return 0;
        }
      },
      inl.variant());
}

// What a copy of a block costs besides the blocks and inlines it holds: its list items, lines,
// terms and definitions, table rows and cells, and the text it holds itself.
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
          NoteCost cost{0, attr_bytes(*x->attr)};
          const auto rows = [&](const std::vector<Row>& list) {
            for (const Row& row : list) {
              cost.nodes += 1 + row.cells.size();
              cost.bytes += attr_bytes(*row.attr);
              for (const Cell& cell : row.cells) cost.bytes += attr_bytes(*cell.attr);
            }
          };
          cost.bytes += attr_bytes(*x->head.attr) + attr_bytes(*x->foot.attr);
          rows(x->head.rows);
          for (const TableBody& body : x->bodies) {
            cost.bytes += attr_bytes(*body.attr);
            rows(body.head);
            rows(body.body);
          }
          rows(x->foot.rows);
          return cost;
        } else if constexpr (std::is_same_v<T, CodeBlock>) {
          return {0, attr_bytes(*x.attr) + x.text.size()};
        } else if constexpr (std::is_same_v<T, RawBlock>) {
          return {0, x.format->text.size() + x.text.size()};
        } else if constexpr (requires { x.attr; }) {
          return {0, attr_bytes(*x.attr)};  // Header, Figure, Div
        } else {
          return {};
        }
      },
      block.variant());
}

// The nodes and texts below some lists: words (Str, Space and SoftBreak) left out unless
// `words`, and a note's blocks left out unless `notes`.
NoteCost list_cost(const Blocks* blocks, const Inlines* inlines, bool words, bool notes) {
  NoteCost cost;
  // Notes can nest as deeply as the input, so the walk keeps its own stacks.
  std::vector<const Blocks*> block_lists;
  std::vector<const Inlines*> inline_lists;
  if (blocks != nullptr) block_lists.push_back(blocks);
  if (inlines != nullptr) inline_lists.push_back(inlines);
  const auto push_blocks = [&](const Blocks& list) { block_lists.push_back(&list); };
  const auto push_inlines = [&](const Inlines& list) { inline_lists.push_back(&list); };
  while (!block_lists.empty() || !inline_lists.empty()) {
    if (!inline_lists.empty()) {
      const Inlines* list = inline_lists.back();
      inline_lists.pop_back();
      for (const Inline& inl : *list) {
        if (!words && (std::holds_alternative<Str>(inl) || std::holds_alternative<Space>(inl) ||
                       std::holds_alternative<SoftBreak>(inl))) {
          continue;
        }
        ++cost.nodes;
        cost.bytes += own_bytes(inl);
        if (notes || !std::holds_alternative<Note>(inl)) {
          for_each_child_list(inl, push_blocks, push_inlines);
        }
      }
      continue;
    }
    const Blocks* list = block_lists.back();
    block_lists.pop_back();
    for (const Block& block : *list) {
      const NoteCost own = own_cost(block);
      cost.nodes += 1 + own.nodes;
      cost.bytes += own.bytes;
      for_each_child_list(block, push_blocks, push_inlines);
    }
  }
  return cost;
}

}  // namespace

NoteCost note_cost(const Blocks& blocks) { return list_cost(&blocks, nullptr, true, true); }

std::uint64_t structure_bytes(const Blocks& blocks) {
  return note_tree_bytes(list_cost(&blocks, nullptr, false, false));
}

std::uint64_t structure_bytes(const Inlines& inlines) {
  return note_tree_bytes(list_cost(nullptr, &inlines, false, false));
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
