// The writer's entry: the top-level chunks, the notes listed after them, and the small line
// operations the block and table renderers share.
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "text/plain_writer.hpp"
#include "text/render.hpp"

namespace vel::text {

// Renders a block list to plain text: each top-level block adds chunks, then the notes gathered
// during that pass are rendered as numbered entries, and all chunks are joined with blank lines
// unless a chunk carries its own joint. The joined size is charged to the budget before the join,
// and a refused budget becomes an error. The line helpers here serve the block and table
// renderers.
std::string join_chunks(const Chunks& chunks, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    // The first chunk never gets a separator; a later chunk's own joint, such as "\n" in a tight
    // list, wins over the separator.
    if (i > 0) out += chunks[i].joint.empty() ? separator : chunks[i].joint;
    out += chunks[i].text;
  }
  return out;
}

std::string prefix_lines(std::string_view text, std::string_view prefix) {
  if (prefix.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size() + prefix.size());
  bool first = true;
  for (const std::string_view piece : split_at_line_feeds(text)) {
    if (!first) out += '\n';
    first = false;
    if (piece.empty()) continue;
    out += prefix;
    out += piece;
  }
  return out;
}

std::string strip_first_line_spaces(std::string_view text, std::size_t n, std::size_t k) {
  // Testing size - n < k instead of n + k > size keeps the sum from overflowing. Example: "ab  c"
  // with n = 2, k = 2 gives "abc".
  if (n > text.size() || text.size() - n < k) return std::string(text);
  for (std::size_t i = n; i < n + k; ++i) {
    if (text[i] != ' ') return std::string(text);
  }
  std::string out(text.substr(0, n));
  out += text.substr(n + k);
  return out;
}

std::size_t count_leading_spaces(std::string_view text) {
  const std::size_t end = text.find_first_not_of(' ');
  return end == std::string_view::npos ? text.size() : end;
}

bool starts_with_rule_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  // A '\r' is dropped only when a '\n' followed it, so "--\r\n" still counts as a rule line.
  if (line.ends_with('\r') && line.size() < text.size()) line.remove_suffix(1);
  bool visible = false;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const char32_t c = next_char(line, pos);
    if (c != ' ' && c != '+' && c != '-') return false;
    // Only '+' or '-' set visible, so a line of spaces alone is no rule.
    if (!is_white_space_char(c)) visible = true;
  }
  return visible;
}

Result<std::string, BudgetOverrun> render_plain_document(const ast::Blocks& blocks,
                                                         Budget& budget) {
  PlainWriter w;
  w.budget = &budget;
  Chunks chunks;
  for (const ast::Block& block : blocks) render_plain_block(w, block, chunks, "");
  // Notes met while the notes are written keep their marks but add no entry, so the list
  // does not grow here.
  const std::size_t count = w.pending_notes.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (w.stopped()) break;
    const bool was_in_note = w.in_note;
    w.in_note = true;
    Chunks note_chunks;
    for (const ast::Block& block : *w.pending_notes[i]) {
      // Cleared so that no note block is rendered as if it opened a container.
      w.first_in_container = false;
      render_plain_block(w, block, note_chunks, "");
    }
    w.in_note = was_in_note;
    std::string entry = "[" + std::to_string(i + 1) + "] ";
    entry += join_chunks(note_chunks, "\n\n");
    chunks.push_back({std::move(entry), {}});
  }
  // Stop before charging if rendering has already overrun.
  if (!budget.ok()) return Err{*budget.overrun()};
  // The join copies every chunk once more.
  std::uint64_t total = 0;
  for (const Chunk& chunk : chunks) {
    // A missing joint counts the 2 bytes of "\n\n", so the charge also covers the final '\n'.
    total += chunk.text.size() + (chunk.joint.empty() ? 2 : chunk.joint.size());
  }
  if (!budget.charge(BudgetItem::Output, total)) return Err{*budget.overrun()};
  std::string out = join_chunks(chunks, "\n\n");
  if (!out.empty()) out += '\n';
  return out;
}

std::string write_plain(const ast::Pandoc& document) {
  Budget budget = Budget::unlimited();
  // The header declares this overload cannot fail, so value() is taken without a check.
  return std::move(render_plain_document(document.blocks, budget)).value();
}

Result<std::string, BudgetOverrun> write_plain(const ast::Pandoc& document, Budget& budget) {
  return render_plain_document(document.blocks, budget);
}

}  // namespace vel::text
