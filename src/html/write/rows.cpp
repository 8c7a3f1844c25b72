// Table rows and list items.
#include <span>
#include <string>

#include "ast/helpers.hpp"
#include "html/write/escape.hpp"
#include "html/write/render.hpp"

namespace vel::html {
namespace {

using namespace std::string_view_literals;

// The UTF-8 bytes of the two ballot boxes; a Str must equal one of them exactly to count as a
// checkbox.
constexpr std::string_view kUnchecked = "\xE2\x98\x90";  // U+2610 BALLOT BOX
constexpr std::string_view kChecked = "\xE2\x98\x92";    // U+2612 BALLOT BOX WITH X

// Returns the inlines of an item's first block when it is Plain or Para; an empty item or any
// other first block gives null, and such an item is never a task item.
const ast::Inlines* first_block_inlines(const ast::Blocks& item) {
  if (item.empty()) return nullptr;
  if (const auto* plain = std::get_if<ast::Plain>(&item.front())) return &plain->inlines;
  if (const auto* para = std::get_if<ast::Para>(&item.front())) return &para->inlines;
  return nullptr;
}

}  // namespace

// The box must be a Str of its own followed by a Space: "☐ x" counts, but "☐x" in one Str, or a
// box with no Space after it, does not.
bool is_task_item(const ast::Blocks& item) {
  const ast::Inlines* inlines = first_block_inlines(item);
  if (inlines == nullptr || inlines->size() < 2) return false;
  const auto* box = std::get_if<ast::Str>(&(*inlines)[0]);
  return box != nullptr && (box->text == kUnchecked || box->text == kChecked) &&
         std::holds_alternative<ast::Space>((*inlines)[1]);
}

void render_table_row(std::string& out, std::span<const table::Run> runs, bool header_cells,
                      const std::vector<ast::ColSpec>& colspecs, HtmlRenderContext& ctx) {
  out += "\n<tr>";
  for (const table::Run& run : runs) {
    // A run that does not start a cell is covered by a span from an earlier run or row and writes
    // nothing.
    if (run.fill != table::Fill::Cell) continue;
    const ast::Cell& cell = *run.cell;
    out += header_cells ? "\n<th"sv : "\n<td"sv;
    // The spans as the layout cut them: HTML takes no span of 0 or less, and one past the
    // table's last column or its section's last row would place the cells after it apart
    // from where every other writer puts them.
    if (run.rows != 1) {
      out += " rowspan=\""sv;
      append_decimal(out, run.rows);
      out += '"';
    }
    if (run.width != 1) {
      out += " colspan=\""sv;
      append_decimal(out, run.width);
      out += '"';
    }
    ast::Alignment alignment = cell.alignment;
    // A cell with default alignment takes its column's, e.g. column 1 of a table with colspecs
    // left, right, center writes text-align: right; a column past the colspecs keeps the default.
    if (alignment == ast::Alignment::AlignDefault && run.column < colspecs.size()) {
      alignment = colspecs[run.column].alignment;
    }
    // An empty keyword writes no style attribute at all.
    if (const std::string_view name = ast::alignment_keyword(alignment); !name.empty()) {
      out += " style=\"text-align: "sv;
      out += name;
      out += ";\">"sv;
    } else {
      out += '>';
    }
    render_blocks_joined(out, cell.blocks, ctx);
    out += header_cells ? "</th>"sv : "</td>"sv;
  }
  out += "\n</tr>";
}

void render_list_items(std::string& out, const std::vector<ast::Blocks>& items,
                       HtmlRenderContext& ctx) {
  for (const ast::Blocks& item : items) {
    out += "<li>";
    if (!is_task_item(item)) {
      render_blocks_joined(out, item, ctx);
    } else {
      // A Para item keeps its p around the label and a Plain item does not, so the checkbox stays
      // inside the same block as its text.
      const bool is_para = std::holds_alternative<ast::Para>(item.front());
      const ast::Inlines& inlines = *first_block_inlines(item);
      if (is_para) out += "<p>";
      out += "<label><input type=\"checkbox\""sv;
      if (std::get<ast::Str>(inlines[0]).text == kChecked) out += " checked=\"\""sv;
      out += " />";
      // subspan(2) drops the box and the Space; the box is shown by the checkbox and its checked
      // attribute instead.
      render_inlines(out, std::span<const ast::Inline>(inlines).subspan(2), ctx);
      out += "</label>";
      if (is_para) out += "</p>";
      // The item's other blocks follow the label, each on its own line.
      for (std::size_t i = 1; i < item.size(); ++i) {
        out += '\n';
        render_blocks(out, item[i], ctx);
      }
    }
    out += "</li>\n";
  }
}

}  // namespace vel::html
