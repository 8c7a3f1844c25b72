// The writer's entry, block lists with their separators, and the reflow pass that turns
// the marker bytes into the final layout.
#include <algorithm>
#include <cstddef>
#include <limits>

#include "core/text.hpp"
#include "latex/latex_writer.hpp"
#include "latex/render.hpp"

namespace vel::latex {
namespace {

using namespace std::string_view_literals;

// A soft break starts its line at the indentation of its source line, or deeper inside
// footnotes. Marker bytes in the document's own text can ask for any depth, and a line
// can start with any number of spaces, so one soft break could otherwise write a line of
// millions of spaces. Legitimate indentation stays far below this (lists nest four deep
// in LaTeX, footnotes do not nest).
constexpr std::size_t kMaxBreakIndent = 64;

}  // namespace

std::string write_latex(const ast::Pandoc& document) {
  Budget budget = Budget::unlimited();
  return std::move(write_latex(document, budget)).value();
}

Result<std::string, BudgetOverrun> write_latex(const ast::Pandoc& document, Budget& budget) {
  LatexContext ctx;
  ctx.budget = &budget;
  const ast::DocumentIds ids(document.blocks, budget);
  const ast::AnchorNames labels(ids.held(), kLabelRules, budget);
  ctx.ids = &ids;
  ctx.labels = &labels;
  std::string body;
  latex_blocks(document.blocks, 0, ctx, body);
  // The reflow writes the text again: charged before it runs.
  if (!budget.charge(BudgetItem::Output, body.size())) return Err{*budget.overrun()};
  std::string out = latex_reflow(trim_end(body));
  out += '\n';
  return out;
}

std::size_t begin_block(std::string& out, bool wrote) {
  const std::size_t before = out.size();
  if (wrote) out += '\n';
  return before;
}

void append_block_end(std::string& out, std::size_t before, bool& wrote) {
  const std::size_t start = wrote ? before + 1 : before;
  std::size_t end = out.size();
  while (end > start && out[end - 1] == '\n') --end;
  if (end == start) {
    out.resize(before);
    return;
  }
  out.resize(end);
  out += '\n';
  wrote = true;
}

void latex_blocks(const ast::Blocks& blocks, unsigned level, LatexContext& ctx,
                  std::string& out) {
  bool wrote = false;
  for (const ast::Block& block : blocks) {
    if (ctx.stopped()) return;
    // Each block is written where it stands, after an empty line when one came before it:
    // a block nested in blocks is then written once, not copied by every block around it.
    const std::size_t before = begin_block(out, wrote);
    latex_block(block, level, ctx, out);
    if (ctx.stopped()) return;
    append_block_end(out, before, wrote);
  }
}

bool opens_verbatim_env(std::string_view line) {
  return line == "\\begin{Shaded}"sv || line == "\\begin{verbatim}"sv;
}

bool closes_verbatim_env(std::string_view line) {
  return line == "\\end{Shaded}"sv || line == "\\end{verbatim}"sv;
}

bool ends_with_verbatim_env(std::string_view text) {
  const std::vector<std::string_view> lines = split_text_lines(text);
  return !lines.empty() && closes_verbatim_env(lines.back());
}

void append_indented_lines(std::string_view text, bool keep_first, std::string& out) {
  bool in_verbatim = false;
  bool first = true;
  for (const std::string_view line : split_text_lines(text)) {
    if (!first) out += '\n';
    // Indenting a verbatim line would change the code it shows.
    bool indent = !(first && keep_first) && !line.empty() && !in_verbatim;
    if (opens_verbatim_env(line)) {
      in_verbatim = true;
      indent = false;
    } else if (closes_verbatim_env(line)) {
      in_verbatim = false;
      indent = false;
    }
    if (indent) out += "  ";
    out += line;
    first = false;
  }
}

std::string latex_reflow(std::string_view text) {
  std::string out;
  // Soft breaks add indents, and the caller a last line end: room for them, so that the
  // output is not copied into a buffer twice its size for its last bytes.
  out.reserve(text.size() + text.size() / 32 + 1);
  std::size_t depth = 0;  // open footnote groups, carried from line to line
  std::size_t line_start = 0;
  for (;;) {
    const std::size_t line_end = std::min(text.find('\n', line_start), text.size());
    const std::string_view line = text.substr(line_start, line_end - line_start);
    const std::size_t lead = std::min(line.find_first_not_of(' '), line.size());
    // The words of a line lie between its markers; the groups a word opens and closes count
    // once it is written, for the breaks after it.
    bool closed = false;
    std::size_t opened = 0;
    std::size_t closed_here = 0;
    const auto end_word = [&] {
      if (closed_here != 0) closed = true;
      depth = depth > std::numeric_limits<std::size_t>::max() - opened
                  ? std::numeric_limits<std::size_t>::max()
                  : depth + opened;
      depth = depth > closed_here ? depth - closed_here : 0;
      opened = 0;
      closed_here = 0;
    };
    // Bytes above the four marks are copied in runs.
    std::size_t run = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (static_cast<unsigned char>(c) > static_cast<unsigned char>(kGroupClose)) continue;
      out.append(line, run, i - run);
      run = i + 1;
      if (c == kGroupOpen) {
        ++opened;
      } else if (c == kGroupClose) {
        ++closed_here;
      } else {
        end_word();
        if (c == kSoftBreakMark) {
          out += '\n';
          if (depth != 0 || !closed) {
            const std::size_t groups = std::min(depth, kMaxBreakIndent / 2);
            out.append(std::min(std::max(lead, 2 * groups), kMaxBreakIndent), ' ');
          }
        } else {
          out += ' ';
        }
      }
    }
    out.append(line, run);
    end_word();
    if (line_end == text.size()) break;
    out += '\n';
    line_start = line_end + 1;
  }
  return out;
}

}  // namespace vel::latex
