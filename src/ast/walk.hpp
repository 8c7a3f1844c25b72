#pragma once

#include <type_traits>
#include <variant>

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

}  // namespace vel::ast
