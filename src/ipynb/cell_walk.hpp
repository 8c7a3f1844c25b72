#pragma once
// The walk over a Markdown cell's blocks that the reader and the writer share: ordered lists
// renumbered from 1 in the default style, and a callback for every link and image met.
#include <type_traits>
#include <variant>
#include <vector>

#include "ast/tree.hpp"

namespace vel::ipynb {

/// Visits the blocks of paragraphs, headings, quotes, Divs and list items (and of figures
/// and definition lists when asked), and inside their inlines the children of emphasis,
/// underline, strong, strikeout, spans, links and images. Work lists instead of recursion,
/// so the depth of the Markdown costs no stack.
template <class OnLink, class OnImage>
void walk_cell_markdown(ast::Blocks& blocks, bool enter_figures_and_definitions,
                        OnLink&& on_link, OnImage&& on_image) {
  std::vector<ast::Blocks*> block_lists{&blocks};
  std::vector<ast::Inlines*> inline_lists;
  while (!block_lists.empty() || !inline_lists.empty()) {
    if (!inline_lists.empty()) {
      ast::Inlines* list = inline_lists.back();
      inline_lists.pop_back();
      for (ast::Inline& node : *list) {
        std::visit(
            [&](auto& x) {
              using T = std::decay_t<decltype(x)>;
              if constexpr (std::is_same_v<T, ast::Emph> || std::is_same_v<T, ast::Underline> ||
                            std::is_same_v<T, ast::Strong> ||
                            std::is_same_v<T, ast::Strikeout> || std::is_same_v<T, ast::Span>) {
                inline_lists.push_back(&x.inlines);
              } else if constexpr (std::is_same_v<T, ast::Link>) {
                on_link(x);
                inline_lists.push_back(&x.inlines);
              } else if constexpr (std::is_same_v<T, ast::Image>) {
                on_image(x);
                inline_lists.push_back(&x.inlines);
              }
            },
            node.variant());
      }
      continue;
    }
    ast::Blocks* list = block_lists.back();
    block_lists.pop_back();
    for (ast::Block& block : *list) {
      std::visit(
          [&](auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para> ||
                          std::is_same_v<T, ast::Header>) {
              inline_lists.push_back(&x.inlines);
            } else if constexpr (std::is_same_v<T, ast::BlockQuote> ||
                                 std::is_same_v<T, ast::Div>) {
              block_lists.push_back(&x.blocks);
            } else if constexpr (std::is_same_v<T, ast::OrderedList>) {
              x.list_attributes = ast::ListAttributes{};
              for (ast::Blocks& item : x.items) block_lists.push_back(&item);
            } else if constexpr (std::is_same_v<T, ast::BulletList>) {
              for (ast::Blocks& item : x.items) block_lists.push_back(&item);
            } else if constexpr (std::is_same_v<T, ast::Figure>) {
              if (enter_figures_and_definitions) block_lists.push_back(&x.blocks);
            } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
              if (!enter_figures_and_definitions) return;
              for (ast::DefinitionItem& item : x.items) {
                inline_lists.push_back(&item.term);
                for (ast::Blocks& definition : item.definitions) {
                  block_lists.push_back(&definition);
                }
              }
            }
          },
          block.variant());
    }
  }
}

}  // namespace vel::ipynb
