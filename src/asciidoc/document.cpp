// The writer's entry: the top-level block loop, the trims of the whole text and the
// layout pass that resolves the marker bytes.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "asciidoc/asciidoc_writer.hpp"
#include "asciidoc/render.hpp"
#include "core/grow_buffer.hpp"
#include "core/text.hpp"

namespace vel::asciidoc {

bool ends_with_empty_line(std::string_view out, const WriterState& state) {
  return out.substr(state.text_start).ends_with("\n\n");
}

void blank_line_rule(std::string& out, std::size_t size_before, const WriterState& state) {
  if (out.size() == size_before) return;
  if (!ends_with_empty_line(out, state)) out += '\n';
}

bool is_list_block(const ast::Block& block) {
  return std::holds_alternative<ast::OrderedList>(block) ||
         std::holds_alternative<ast::BulletList>(block) ||
         std::holds_alternative<ast::DefinitionList>(block);
}

void block_separator(std::string& out, const BlockContext& ctx) {
  out += ctx.attached ? "+\n" : "\n";
}

namespace {

const ast::Block& block_at(const ast::Block& block) { return block; }
const ast::Block& block_at(const ast::Block* block) { return *block; }

// Appends blocks apart by empty lines, with what keeps each apart from a list before it.
template <class Block>
void write_apart(std::span<Block> blocks, std::string& out, const BlockContext& ctx) {
  const ast::Block* last = nullptr;
  for (const auto& entry : blocks) {
    const ast::Block& block = block_at(entry);
    if (ctx.top_level) grow_ahead(out);
    const std::size_t before = out.size();
    // A list right after a list would continue it or nest in its last item.
    if (last != nullptr) out += list_break(*last, block, ctx, true);
    const std::size_t start = out.size();
    asciidoc_block(block, out, ctx);
    if (out.size() == start) {
      out.resize(before);
      continue;
    }
    last = &block;
    // Whether the document begins with a heading decides which heading levels may open
    // its first sections; a division's anchor line is no content of its own.
    if (ctx.top_level && !std::holds_alternative<ast::Header>(block) &&
        !std::holds_alternative<ast::Div>(block)) {
      ctx.state->at_start = false;
    }
    blank_line_rule(out, before, *ctx.state);
  }
}

}  // namespace

void asciidoc_blocks(std::span<const ast::Block> blocks, std::string& out,
                     const BlockContext& ctx) {
  // Each block counts a level of nesting (asciidoc_block), which the list of a container's
  // blocks does not count again.
  if (ctx.attached) {
    // An empty line would end the list item that holds these blocks.
    write_attached_blocks(block_pointers(blocks), Attach::Continued, out, ctx);
    return;
  }
  write_apart(blocks, out, ctx);
}

void append_blocks_in_place(std::span<const ast::Block> blocks, std::string& out,
                            const BlockContext& ctx) {
  const std::size_t saved = std::exchange(ctx.state->text_start, out.size());
  asciidoc_blocks(blocks, out, ctx);
  ctx.state->text_start = saved;
}

void write_blocks_apart(std::span<const ast::Block* const> blocks, std::string& out,
                        const BlockContext& ctx) {
  write_apart(blocks, out, ctx);
}

namespace {

// Whether a soft break stands on a line indented by spaces, where it repeats that indent.
bool breaks_indented_line(std::string_view marked) {
  for (std::size_t start = 0; start < marked.size();) {
    const std::size_t end = std::min(marked.find('\n', start), marked.size());
    if (marked[start] == ' ' &&
        std::memchr(marked.data() + start, kSoftBreakMark, end - start) != nullptr) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string layout_asciidoc(std::string_view marked) {
  std::string out;
  // Soft breaks add their lines' indents, and the caller a last line end: room for them, so
  // that the output is not copied into a buffer twice its size for its last bytes.
  out.reserve(marked.size() + marked.size() / 32 + 1);
  // The spaces that start the line being written, which its soft breaks repeat.
  std::size_t indent = 0;
  std::size_t i = 0;
  bool at_line_start = true;
  std::size_t line_end = std::string_view::npos;
  while (i < marked.size()) {
    if (at_line_start) {
      const std::size_t start = i;
      while (i < marked.size() && marked[i] == ' ') ++i;
      indent = i - start;
      out.append(marked, start, indent);
      at_line_start = false;
      continue;
    }
    // Every other byte up to the line's end or its next soft break is copied in one run,
    // with the spaces' markers made spaces: a marker stands between most two words.
    static_assert(kSoftBreakMark == '\1');
    const std::size_t end = end_of_marked_run(marked, i, line_end);
    const std::size_t run = out.size();
    out.append(marked, i, end - i);
    replace_bytes(out.data() + run, end - i, {{kSpaceMark, ' '}});
    i = end;
    if (i == marked.size()) break;
    // A line end, or a soft break: a line end and the line's indent again.
    at_line_start = marked[i++] == '\n';
    out += '\n';
    if (!at_line_start) out.append(indent, ' ');
  }
  return out;
}

std::string write_asciidoc(const ast::Pandoc& document) {
  Budget budget = Budget::unlimited();
  return std::move(write_asciidoc(document, budget)).value();
}

Result<std::string, BudgetOverrun> write_asciidoc(const ast::Pandoc& document, Budget& budget) {
  const ast::DocumentIds ids(document.blocks, budget);
  const ast::AnchorNames names(ids.held(), anchor_rules(), budget);
  if (!budget.ok()) return Err{*budget.overrun()};
  WriterState state;
  state.budget = &budget;
  state.ids = &ids;
  state.names = &names;
  BlockContext ctx;
  ctx.top_level = true;
  ctx.state = &state;
  std::string buffer;
  asciidoc_blocks(document.blocks, buffer, ctx);
  std::string_view text = buffer;
  text.remove_prefix(std::min(text.find_first_not_of('\n'), text.size()));
  text = trim_end(text);
  // The layout pass writes the text again.
  if (!budget.charge(BudgetItem::Output, text.size())) return Err{*budget.overrun()};
  if (!breaks_indented_line(text)) {
    // Every soft break continues a line that has no indent: the layout is the text with
    // its markers made a space and a line end, made in place.
    const auto start = static_cast<std::size_t>(text.data() - buffer.data());
    buffer.resize(start + text.size());
    buffer.erase(0, start);
    replace_bytes(buffer.data(), buffer.size(), {{kSpaceMark, ' '}, {kSoftBreakMark, '\n'}});
    if (!buffer.empty()) buffer += '\n';
    return buffer;
  }
  std::string out = layout_asciidoc(text);
  if (!out.empty()) out += '\n';
  return out;
}

}  // namespace vel::asciidoc
