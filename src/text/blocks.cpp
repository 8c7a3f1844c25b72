// Blocks as plain text: paragraphs as lines, code indented, quotes indented by two spaces,
// lists with their markers and hanging indents, definitions indented by four.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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
  // The first block of a container loses the first four spaces after the prefix that sets
  // it apart from its list item: those of its first line, or when that line is empty,
  // wherever they stand in the text behind that prefix.
  const std::size_t item = w.item_prefix <= prefix.size() ? w.item_prefix : 0;
  std::string indent(prefix.substr(item));
  indent += "    ";
  std::string out = prefix_lines(text, indent);
  if (w.first_in_container) out = strip_first_line_spaces(out, prefix.size() - item, 4);
  if (item > 0) out = prefix_lines(out, prefix.substr(0, item));
  chunks.push_back({std::move(out), {}});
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
  if (chunks.size() == before) chunks.push_back({std::move(inner), {}});
}

void render_figure(PlainWriter& w, const ast::Figure& figure, Chunks& chunks,
                   std::string_view prefix) {
  if (figure.caption->blocks.empty()) return render_flow(w, figure.blocks, chunks, prefix);
  const std::string caption = "[" + caption_text(w, figure.caption->blocks) + "]";
  chunks.push_back({prefix_lines(caption, prefix), {}});
}

void render_rule(PlainWriter& w, Chunks& chunks, std::string_view prefix) {
  const std::uint64_t length = w.has_width ? w.width : kDefaultWidth;
  std::string out;
  if (w.first_in_container && prefix.size() > w.item_prefix) {
    out += prefix;
    out += "\n\n";
  }
  out += prefix_lines(std::string(length, '-'), prefix);
  chunks.push_back({std::move(out), {}});
}

void render_table_block(PlainWriter& w, const ast::Table& table, Chunks& chunks,
                        std::string_view prefix) {
  const std::string text = render_plain_table(w, table);
  std::string out;
  if (!text.empty()) {
    out = prefix_lines(text, prefix);
    const bool rule_first = starts_with_rule_line(text);
    if (!rule_first && prefix.size() > w.item_prefix) {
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
  if (!out.empty()) chunks.push_back({std::move(out), {}});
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

// Gives the chunks from first on that start a block (their joint is empty) the joint of
// a list item's or a definition's text: they go on that text.
void join_within(Chunks& chunks, std::size_t first, std::string_view joint) {
  for (std::size_t i = first; i < chunks.size(); ++i) {
    if (chunks[i].joint.empty()) chunks[i].joint = joint;
  }
}

// Renders a list item's blocks into chunks, each behind the prefix and the item's indent:
// apart by an empty line (in a loose list, or after a block that asks for one) or a line
// end, the first with first_in_container. Then the marker takes the place of the indent on
// its first line, or of a line of its own above it when the first block is a rule or a
// table that does not open with a rule line.
void render_item(PlainWriter& w, const ast::Blocks& blocks, bool loose, std::string_view marker,
                 std::size_t indent, std::string_view prefix, Chunks& chunks) {
  std::string inner(prefix);
  inner.append(indent, ' ');
  const std::size_t first = chunks.size();
  const ast::Block* previous = nullptr;
  // Whether the item's text is still empty: blocks of one empty chunk each add nothing, and
  // the next block's text starts it, with nothing before.
  bool empty = true;
  {
    const FirstInContainer restore(w, true);
    const std::size_t saved_prefix = std::exchange(w.item_prefix, inner.size());
    for (const ast::Block& block : blocks) {
      const std::size_t before = chunks.size();
      render_plain_block(w, block, chunks, inner);
      w.first_in_container = false;
      if (chunks.size() == before) continue;
      join_within(chunks, before + 1, "\n\n");
      if (empty) {
        chunks.erase(chunks.begin() + static_cast<std::ptrdiff_t>(first),
                     chunks.begin() + static_cast<std::ptrdiff_t>(before));
      } else {
        chunks[before].joint =
            (loose || wants_blank_line_after(*previous)) ? "\n\n" : "\n";
      }
      empty = chunks.size() == first + 1 && chunks[first].text.empty();
      previous = &block;
    }
    w.item_prefix = saved_prefix;
  }
  std::string marked(prefix);
  marked += marker;
  if (chunks.size() == first) {
    // An empty item is its marker; one whose first block is an empty table, a marker on a
    // line of its own.
    if (!blocks.empty() && std::holds_alternative<Box<ast::Table>>(blocks[0])) marked += '\n';
    chunks.push_back({std::move(marked), {}});
    return;
  }
  std::string& text = chunks[first].text;
  // A rule as the first block stands below its marker, an empty line between; so does a
  // table that does not open with a rule line (the text after it, when it writes nothing).
  const ast::Block* lead = blocks.empty() ? nullptr : &blocks[0];
  if (lead != nullptr && std::holds_alternative<ast::HorizontalRule>(*lead)) {
    marked += "\n\n";
    text.insert(0, marked);
  } else if (lead != nullptr && std::holds_alternative<Box<ast::Table>>(*lead) &&
             !(text.starts_with(inner) &&
               starts_with_rule_line(std::string_view(text).substr(inner.size())))) {
    marked += '\n';
    text.insert(0, marked);
  } else if (text.empty() || text.front() == '\n') {
    text.insert(0, marked);
  } else {
    text.replace(prefix.size(), indent, marker);
  }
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
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string marker = "- ";
    if (attributes != nullptr) {
      marker = ast::ordered_list_marker(*attributes, i);
      marker.append(indent - count_chars(marker), ' ');
    }
    const std::size_t first = chunks.size();
    render_item(w, items[i], loose, marker, indent, prefix, chunks);
    // The items of a tight list go on one text, a line apart; a loose list's stand apart.
    if (!loose && i > 0) chunks[first].joint = "\n";
  }
}

void render_definitions(PlainWriter& w, const ast::DefinitionList& list, Chunks& chunks,
                        std::string_view prefix) {
  std::string inner(prefix);
  inner += "    ";
  for (const ast::DefinitionItem& item : list.items) {
    chunks.push_back({prefix_lines(inline_text(w, item.term), prefix), {}});
    const std::size_t definitions = chunks.size();
    bool tight = true;
    for (const ast::Blocks& definition : item.definitions) {
      if (definition.empty() || !std::holds_alternative<ast::Plain>(definition[0])) tight = false;
      const FirstInContainer restore(w, true);
      for (const ast::Block& block : definition) {
        render_plain_block(w, block, chunks, inner);
        w.first_in_container = false;
      }
    }
    // A tight item's definitions go on its term's text, a line apart.
    if (tight) join_within(chunks, definitions, "\n");
  }
}

}  // namespace

Chunks render_container_blocks(PlainWriter& w, const ast::Blocks& blocks) {
  Chunks chunks;
  // A text of its own, no list item's: its blocks have no prefix yet.
  const std::size_t saved_prefix = std::exchange(w.item_prefix, 0);
  render_flow(w, blocks, chunks, "");
  w.item_prefix = saved_prefix;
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
          chunks.push_back({prefix_lines(inline_text(w, node.inlines), prefix), {}});
        } else if constexpr (std::is_same_v<T, ast::Header>) {
          std::string text = inline_text(w, node.inlines);
          std::ranges::replace(text, '\n', ' ');
          chunks.push_back({prefix_lines(text, prefix), {}});
        } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
          std::string text;
          for (std::size_t i = 0; i < node.lines.size(); ++i) {
            if (i > 0) text += '\n';
            text += inline_text(w, node.lines[i]);
          }
          chunks.push_back({prefix_lines(text, prefix), {}});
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
  for (std::size_t i = first_chunk; i < chunks.size(); ++i) written += chunks[i].text.size();
  mark.charge(*w.budget, written);
}

}  // namespace vel::text
