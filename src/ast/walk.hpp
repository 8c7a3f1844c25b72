#pragma once

#include <type_traits>
#include <variant>
#include <vector>

#include "ast/tree.hpp"

namespace vel::ast {

// These visit one level only, so that a caller walking a deep tree keeps its own explicit
// stack of lists rather than recursing.

/// Calls `on_blocks` for every block list and `on_inlines` for every inline list that `block`
/// holds directly (not those further down), in document order. `BlockT` is `Block` or
/// `const Block`, and the lists are passed as references with the same constness.
template <class BlockT, class OnBlocks, class OnInlines>
  requires std::is_same_v<std::remove_const_t<BlockT>, Block>
void for_each_child_list(BlockT& block, OnBlocks&& on_blocks, OnInlines&& on_inlines) {
  const auto caption = [&](auto& c) {
    if (c.short_caption) on_inlines(*c.short_caption);
    on_blocks(c.blocks);
  };
  const auto rows = [&](auto& list) {
    for (auto& row : list) {
      for (auto& cell : row.cells) on_blocks(cell.blocks);
    }
  };
  std::visit(
      [&](auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, LineBlock>) {
          for (auto& line : x.lines) on_inlines(line);
        } else if constexpr (std::is_same_v<T, OrderedList> || std::is_same_v<T, BulletList>) {
          for (auto& item : x.items) on_blocks(item);
        } else if constexpr (std::is_same_v<T, DefinitionList>) {
          for (auto& item : x.items) {
            on_inlines(item.term);
            for (auto& definition : item.definitions) on_blocks(definition);
          }
        } else if constexpr (std::is_same_v<T, Box<Table>>) {
          auto& table = *x;
          caption(table.caption);
          rows(table.head.rows);
          for (auto& body : table.bodies) {
            rows(body.head);
            rows(body.body);
          }
          rows(table.foot.rows);
        } else if constexpr (std::is_same_v<T, Figure>) {
          caption(*x.caption);
          on_blocks(x.blocks);
        } else if constexpr (requires { x.blocks; }) {
          on_blocks(x.blocks);
        } else if constexpr (requires { x.inlines; }) {
          on_inlines(x.inlines);
        }
      },
      block.variant());
}

/// Calls `on_blocks` for every block list and `on_inlines` for every inline list that `inl`
/// holds directly (a note's blocks, a citation's prefix and suffix, a container's inlines), in
/// document order. `InlineT` is `Inline` or `const Inline`.
template <class InlineT, class OnBlocks, class OnInlines>
  requires std::is_same_v<std::remove_const_t<InlineT>, Inline>
void for_each_child_list(InlineT& inl, OnBlocks&& on_blocks, OnInlines&& on_inlines) {
  std::visit(
      [&](auto& x) {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Note>) {
          on_blocks(x.blocks);
        } else if constexpr (std::is_same_v<T, Cite>) {
          for (auto& citation : *x.citations) {
            on_inlines(citation.citation_prefix);
            on_inlines(citation.citation_suffix);
          }
          on_inlines(x.inlines);
        } else if constexpr (requires { x.inlines; }) {
          on_inlines(x.inlines);
        }
      },
      inl.variant());
}

/// Calls `visit_blocks` for every block list and `visit_inlines` for every inline list below
/// blocks (blocks itself included), in document order: each list before the lists inside its
/// nodes. `BlocksT` is `Blocks` or `const Blocks`. Explicit stacks: notes and cells nest as
/// deeply as the input.
template <class BlocksT, class VisitBlocks, class VisitInlines>
void for_each_list(BlocksT& blocks, VisitBlocks&& visit_blocks, VisitInlines&& visit_inlines) {
  using InlinesT = std::conditional_t<std::is_const_v<BlocksT>, const Inlines, Inlines>;
  struct Item {
    BlocksT* blocks = nullptr;
    InlinesT* inlines = nullptr;
  };
  std::vector<Item> stack{{&blocks, nullptr}};
  std::vector<Item> children;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    children.clear();
    const auto on_blocks = [&](BlocksT& list) { children.push_back({&list, nullptr}); };
    const auto on_inlines = [&](InlinesT& list) { children.push_back({nullptr, &list}); };
    if (item.blocks) {
      visit_blocks(*item.blocks);
      for (auto& block : *item.blocks) for_each_child_list(block, on_blocks, on_inlines);
    } else {
      visit_inlines(*item.inlines);
      for (auto& inl : *item.inlines) for_each_child_list(inl, on_blocks, on_inlines);
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

/// Calls `visit` for every inline list below blocks, in document order: each list before the
/// lists inside its inlines. `BlocksT` is `Blocks` or `const Blocks`.
template <class BlocksT, class Visit>
void for_each_inline_list(BlocksT& blocks, Visit&& visit) {
  for_each_list(blocks, [](BlocksT&) {}, visit);
}

/// Where a figure's caption stands among its text: before its body or after it.
enum class FigureCaption { First, Last };

/// Walks blocks in reading order as a text that holds them on one line would: calls
/// `on_block` for every block, the ones it holds following it (a quote's, a division's, list
/// items', definitions', table cells' after the table's caption, a figure's body and caption
/// in the order asked), and `on_inlines` for the inline lists held outside any block (a line
/// block's lines, a definition's term), each in its place. Deep nesting is followed with an
/// explicit stack.
template <class OnBlock, class OnInlines>
void walk_block_text(const Blocks& blocks, FigureCaption caption, OnBlock&& on_block,
                     OnInlines&& on_inlines) {
  struct Item {
    const Block* block = nullptr;
    const Inlines* inlines = nullptr;
  };
  std::vector<Item> stack;
  std::vector<Item> children;
  const auto add_blocks = [&](const Blocks& list) {
    for (const Block& block : list) children.push_back({&block, nullptr});
  };
  const auto push_children = [&]() {
    stack.insert(stack.end(), children.rbegin(), children.rend());
    children.clear();
  };
  add_blocks(blocks);
  push_children();
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.inlines != nullptr) {
      on_inlines(*item.inlines);
      continue;
    }
    on_block(*item.block);
    std::visit(
        [&](const auto& node) {
          using T = std::remove_cvref_t<decltype(node)>;
          if constexpr (std::is_same_v<T, LineBlock>) {
            for (const Inlines& line : node.lines) children.push_back({nullptr, &line});
          } else if constexpr (std::is_same_v<T, BlockQuote> || std::is_same_v<T, Div>) {
            add_blocks(node.blocks);
          } else if constexpr (std::is_same_v<T, OrderedList> || std::is_same_v<T, BulletList>) {
            for (const Blocks& item_blocks : node.items) add_blocks(item_blocks);
          } else if constexpr (std::is_same_v<T, DefinitionList>) {
            for (const DefinitionItem& entry : node.items) {
              children.push_back({nullptr, &entry.term});
              for (const Blocks& definition : entry.definitions) add_blocks(definition);
            }
          } else if constexpr (std::is_same_v<T, Box<Table>>) {
            add_blocks(node->caption.blocks);
            // The rows in reading order: the head's, each body's head and body, the foot's.
            const auto rows = [&](const std::vector<Row>& list) {
              for (const Row& row : list) {
                for (const Cell& cell : row.cells) add_blocks(cell.blocks);
              }
            };
            rows(node->head.rows);
            for (const TableBody& body : node->bodies) {
              rows(body.head);
              rows(body.body);
            }
            rows(node->foot.rows);
          } else if constexpr (std::is_same_v<T, Figure>) {
            if (caption == FigureCaption::First) add_blocks(node.caption->blocks);
            add_blocks(node.blocks);
            if (caption == FigureCaption::Last) add_blocks(node.caption->blocks);
          }
        },
        item.block->variant());
    push_children();
  }
}

}  // namespace vel::ast
