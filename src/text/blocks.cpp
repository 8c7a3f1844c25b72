// Blocks as plain text: paragraphs as lines, code indented, quotes indented by two spaces,
// lists with their markers and hanging indents, definitions indented by four.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "ast/helpers.hpp"
#include "core/box.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "text/render.hpp"

namespace vel::text {
namespace {

// Sets first_in_container for as long as it lives and then gives back the old value.
class FirstInContainer {
 public:
  FirstInContainer(PlainWriter& w, bool value) : w_(w), saved_(w.first_in_container) {
    w.first_in_container = value;
  }
  FirstInContainer(const FirstInContainer&) = delete;
  FirstInContainer& operator=(const FirstInContainer&) = delete;
  ~FirstInContainer() { w_.first_in_container = saved_; }

 private:
  PlainWriter& w_;
  bool saved_;
};

std::string inline_text(PlainWriter& w, const ast::Inlines& inlines) {
  std::string out;
  render_plain_inlines(w, inlines, out);
  return flatten_markers(out);
}

// Renders blocks with prefix straight into chunks: the first keeps first_in_container,
// every other is rendered with it cleared.
void render_flow(PlainWriter& w, const ast::Blocks& blocks, Chunks& chunks,
                 std::string_view prefix) {
  const FirstInContainer restore(w, w.first_in_container);
  for (const ast::Block& block : blocks) {
    render_plain_block(w, block, chunks, prefix);
    w.first_in_container = false;
  }
}

// A caption's blocks on one trimmed text, as figures and tables show it.
std::string caption_text(PlainWriter& w, const ast::Blocks& blocks) {
  return std::string(trim(join_chunks(render_container_blocks(w, blocks), "\n")));
}

void render_code(PlainWriter& w, const ast::CodeBlock& code, Chunks& chunks,
                 std::string_view prefix) {
  std::string_view text = code.text;
  while (text.ends_with('\n')) text.remove_suffix(1);
  std::string indent(prefix);
  indent += "    ";
  std::string out = prefix_lines(text, indent);
  if (w.first_in_container) out = strip_first_line_spaces(out, prefix.size(), 4);
  chunks.push_back(std::move(out));
}

void render_quote(PlainWriter& w, const ast::BlockQuote& quote, Chunks& chunks,
                  std::string_view prefix) {
  std::string inner(prefix);
  inner += "  ";
  const std::size_t before = chunks.size();
  {
    const FirstInContainer restore(w, true);
    for (const ast::Block& block : quote.blocks) {
      render_plain_block(w, block, chunks, inner);
      w.first_in_container = false;
    }
  }
  if (chunks.size() == before) chunks.push_back(std::move(inner));
}

void render_figure(PlainWriter& w, const ast::Figure& figure, Chunks& chunks,
                   std::string_view prefix) {
  if (figure.caption->blocks.empty()) return render_flow(w, figure.blocks, chunks, prefix);
  const std::string caption = "[" + caption_text(w, figure.caption->blocks) + "]";
  chunks.push_back(prefix_lines(caption, prefix));
}

void render_rule(PlainWriter& w, Chunks& chunks, std::string_view prefix) {
  const std::uint64_t length = w.has_width ? w.width : kDefaultWidth;
  std::string out;
  if (w.first_in_container && !prefix.empty()) {
    out += prefix;
    out += "\n\n";
  }
  out += prefix_lines(std::string(length, '-'), prefix);
  chunks.push_back(std::move(out));
}

void render_table_block(PlainWriter& w, const ast::Table& table, Chunks& chunks,
                        std::string_view prefix) {
  const std::string text = render_plain_table(w, table);
  std::string out;
  if (!text.empty()) {
    out = prefix_lines(text, prefix);
    const bool rule_first = starts_with_rule_line(text);
    if (!rule_first && !prefix.empty()) {
      std::string lead(prefix);
      lead += '\n';
      out.insert(0, lead);
    } else if (rule_first && w.first_in_container) {
      out = strip_first_line_spaces(out, prefix.size(), count_leading_spaces(text));
    }
  }
  if (!table.caption.blocks.empty()) {
    const std::string caption = "  : " + caption_text(w, table.caption.blocks);
    if (!out.empty()) out += "\n\n";
    out += prefix_lines(caption, prefix);
  }
  if (!out.empty()) chunks.push_back(std::move(out));
}

// ---- lists ----

bool holds_para(const ast::Blocks& blocks) {
  return std::ranges::any_of(
      blocks, [](const ast::Block& b) { return std::holds_alternative<ast::Para>(b); });
}

// Blocks after which an item's next block stands behind a blank line even in a tight list.
bool wants_blank_line_after(const ast::Block& block) {
  return std::holds_alternative<ast::CodeBlock>(block) ||
         std::holds_alternative<ast::BlockQuote>(block) ||
         std::holds_alternative<ast::OrderedList>(block) ||
         std::holds_alternative<ast::BulletList>(block) ||
         std::holds_alternative<Box<ast::Table>>(block);
}

std::string item_text(PlainWriter& w, const ast::Blocks& blocks, bool loose) {
  std::string text;
  const ast::Block* previous = nullptr;
  const FirstInContainer restore(w, true);
  for (const ast::Block& block : blocks) {
    Chunks chunks;
    render_plain_block(w, block, chunks, "");
    w.first_in_container = false;
    if (chunks.empty()) continue;
    if (!text.empty()) {
      text += (loose || (previous != nullptr && wants_blank_line_after(*previous))) ? "\n\n"
                                                                                     : "\n";
    }
    text += join_chunks(chunks, "\n\n");
    previous = &block;
  }
  return text;
}

// The marker before the item's first line and every further line behind the indent. A
// rule, or a table that does not open with a rule line, starts below a marker of its own.
std::string mark_item(const ast::Blocks& blocks, std::string_view text, std::string_view marker,
                      std::size_t indent) {
  const std::vector<std::string_view> pieces = split_at_line_feeds(text);
  std::string out(marker);
  std::size_t next = 0;
  const bool marker_alone =
      !blocks.empty() && (std::holds_alternative<ast::HorizontalRule>(blocks[0]) ||
                          (std::holds_alternative<Box<ast::Table>>(blocks[0]) &&
                           !starts_with_rule_line(text)));
  if (!blocks.empty() && std::holds_alternative<ast::HorizontalRule>(blocks[0])) out += '\n';
  if (!marker_alone) {
    out += pieces[0];
    next = 1;
  }
  for (std::size_t i = next; i < pieces.size(); ++i) {
    out += '\n';
    if (pieces[i].empty()) continue;
    out.append(indent, ' ');
    out += pieces[i];
  }
  return out;
}

void render_list(PlainWriter& w, const std::vector<ast::Blocks>& items,
                 const ast::ListAttributes* attributes, Chunks& chunks,
                 std::string_view prefix) {
  if (items.empty()) return;
  std::size_t indent = 2;
  if (attributes != nullptr) {
    std::size_t widest = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      widest = std::max(widest, count_chars(ast::ordered_list_marker(*attributes, i)));
    }
    indent = std::max<std::size_t>(widest + 1, 4);
  }
  const bool loose = std::ranges::any_of(items, holds_para);
  std::string tight;
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string marker = "- ";
    if (attributes != nullptr) {
      marker = ast::ordered_list_marker(*attributes, i);
      marker.append(indent - count_chars(marker), ' ');
    }
    const std::string text = item_text(w, items[i], loose);
    std::string marked = prefix_lines(mark_item(items[i], text, marker, indent), prefix);
    if (loose) {
      chunks.push_back(std::move(marked));
    } else {
      if (i > 0) tight += '\n';
      tight += marked;
    }
  }
  if (!loose) chunks.push_back(std::move(tight));
}

void render_definitions(PlainWriter& w, const ast::DefinitionList& list, Chunks& chunks,
                        std::string_view prefix) {
  std::string inner(prefix);
  inner += "    ";
  for (const ast::DefinitionItem& item : list.items) {
    std::string term = prefix_lines(inline_text(w, item.term), prefix);
    Chunks definitions;
    bool tight = true;
    for (const ast::Blocks& definition : item.definitions) {
      if (definition.empty() || !std::holds_alternative<ast::Plain>(definition[0])) tight = false;
      const FirstInContainer restore(w, true);
      for (const ast::Block& block : definition) {
        render_plain_block(w, block, definitions, inner);
        w.first_in_container = false;
      }
    }
    if (tight) {
      for (const std::string& chunk : definitions) {
        term += '\n';
        term += chunk;
      }
      chunks.push_back(std::move(term));
    } else {
      chunks.push_back(std::move(term));
      for (std::string& chunk : definitions) chunks.push_back(std::move(chunk));
    }
  }
}

}  // namespace

Chunks render_container_blocks(PlainWriter& w, const ast::Blocks& blocks) {
  Chunks chunks;
  render_flow(w, blocks, chunks, "");
  return chunks;
}

void render_plain_block(PlainWriter& w, const ast::Block& block, Chunks& chunks,
                        std::string_view prefix) {
  const NestingGuard guard(w.depth);
  if (guard.too_deep() || w.stopped()) return;
  const OutputMark mark(*w.budget, 0);
  const std::size_t first_chunk = chunks.size();
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para>) {
          chunks.push_back(prefix_lines(inline_text(w, node.inlines), prefix));
        } else if constexpr (std::is_same_v<T, ast::Header>) {
          std::string text = inline_text(w, node.inlines);
          std::ranges::replace(text, '\n', ' ');
          chunks.push_back(prefix_lines(text, prefix));
        } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
          std::string text;
          for (std::size_t i = 0; i < node.lines.size(); ++i) {
            if (i > 0) text += '\n';
            text += inline_text(w, node.lines[i]);
          }
          chunks.push_back(prefix_lines(text, prefix));
        } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
          render_code(w, node, chunks, prefix);
        } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
          // Raw markup of any format means nothing in plain text.
        } else if constexpr (std::is_same_v<T, ast::BlockQuote>) {
          render_quote(w, node, chunks, prefix);
        } else if constexpr (std::is_same_v<T, ast::OrderedList>) {
          render_list(w, node.items, &node.list_attributes, chunks, prefix);
        } else if constexpr (std::is_same_v<T, ast::BulletList>) {
          render_list(w, node.items, nullptr, chunks, prefix);
        } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
          render_definitions(w, node, chunks, prefix);
        } else if constexpr (std::is_same_v<T, ast::HorizontalRule>) {
          render_rule(w, chunks, prefix);
        } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
          render_table_block(w, *node, chunks, prefix);
        } else if constexpr (std::is_same_v<T, ast::Figure>) {
          render_figure(w, node, chunks, prefix);
        } else {
          static_assert(std::is_same_v<T, ast::Div>);
          render_flow(w, node.blocks, chunks, prefix);
        }
      },
      block.variant());
  std::uint64_t written = 0;
  for (std::size_t i = first_chunk; i < chunks.size(); ++i) written += chunks[i].size();
  mark.charge(*w.budget, written);
}

}  // namespace vel::text
