// Tables: column widths from `col` elements, alignments from the cells, one head, one body
// and one foot.
#include <algorithm>
#include <charconv>
#include <utility>

#include "ast/helpers.hpp"
#include "core/text.hpp"
#include "html/read/internal.hpp"
#include "html/style.hpp"
#include "table/layout.hpp"

namespace vel::html::read {
namespace {

using namespace vel::ast;

// The HTML standard's bounds on spans: a document cannot ask for more columns or rows than
// these from one cell.
constexpr std::int64_t kMaxColSpan = 1000;
constexpr std::int64_t kMaxRowSpan = 65534;

struct ReadRow {
  Row row;
  bool is_header_row = false;
};

std::int64_t read_span_attribute(const Document& dom, NodeId cell, std::string_view name,
                                 std::int64_t max) {
  const auto value = attribute_value(dom, cell, name);
  if (!value) return 1;
  const auto number = parse_integer_attribute(*value);
  if (!number || *number < 2) return 1;
  return *number > max ? max : *number;
}

std::optional<Alignment> alignment_of(std::string_view value) {
  value = trim(value);
  if (value == "left") return Alignment::AlignLeft;
  if (value == "right") return Alignment::AlignRight;
  if (value == "center") return Alignment::AlignCenter;
  return std::nullopt;
}

ColWidth width_entry(const Document& dom, NodeId col) {
  std::optional<std::string> text;
  if (const auto width = attribute_value(dom, col, "width")) {
    text = std::string(*width);
  } else if (const auto style = attribute_value(dom, col, "style")) {
    for_each_declaration(*style, [&](std::string_view property, std::string_view value) {
      if (property != "width") return true;
      text = std::string(value);
      return false;
    });
  }
  if (!text) return ColWidth{};
  std::string_view number = trim(*text);
  if (!number.ends_with('%')) return ColWidth{};
  number = trim(number.substr(0, number.size() - 1));
  // A decimal number only: no "inf", "nan" or hexadecimal forms.
  for (const char c : number) {
    const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'e' || c == 'E' || c == '+';
    if (!allowed) return ColWidth{};
  }
  if (number.starts_with('+')) number.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
    return ColWidth{};
  }
  return ColWidth{value / 100};
}

Result<Cell, HtmlError> convert_cell(Context& context, NodeId element) {
  const Document& dom = *context.dom;
  Cell cell;
  cell.attr = element_attr(dom, element);
  drop_attribute(*cell.attr, "rowspan");
  drop_attribute(*cell.attr, "colspan");
  std::optional<Alignment> alignment;
  if (const std::string* align = find_attribute(*cell.attr, "align")) alignment = alignment_of(*align);
  drop_attribute(*cell.attr, "align");
  for (auto& [name, value] : cell.attr->attributes) {
    if (name != "style") continue;
    std::string rewritten;
    for_each_declaration(value, [&](std::string_view property, std::string_view declared) {
      if (property == "text-align") {
        if (const auto found = alignment_of(declared)) alignment = found;
        return true;
      }
      if (!rewritten.empty()) rewritten += "; ";
      rewritten += property;
      rewritten += ": ";
      rewritten += declared;
      return true;
    });
    value = std::move(rewritten);
    break;
  }
  std::erase_if(cell.attr->attributes,
                [](const auto& pair) { return pair.first == "style" && pair.second.empty(); });
  cell.alignment = alignment.value_or(Alignment::AlignDefault);
  cell.row_span = read_span_attribute(dom, element, "rowspan", kMaxRowSpan);
  cell.col_span = read_span_attribute(dom, element, "colspan", kMaxColSpan);
  auto blocks = convert_children_guarded(context, element_children(dom, element), ChildMode::Item);
  if (!blocks) return Err{blocks.error()};
  cell.blocks = std::move(blocks).value();
  // Writers leave a cell's Attr out, so its identifier moves into the content.
  if (!cell.attr->identifier.empty()) {
    anchor_blocks(cell.attr->identifier, cell.blocks);
    cell.attr->identifier.clear();
  }
  return cell;
}

// Identifiers of row groups and of rows without cells wait in pending for the next row with
// cells, whose first cell carries them before the row's own.
Status convert_table_rows(Context& context, const NodeList& nodes, std::vector<ReadRow>& out,
                          std::vector<std::string_view>& pending) {
  const Document& dom = *context.dom;
  const std::size_t first = out.size();
  for (const NodeId tr : nodes) {
    if (element_name(dom, tr) != "tr") continue;
    ReadRow read;
    bool has_td = false;
    for (const NodeId child : element_children(dom, tr)) {
      const std::string_view name = element_name(dom, child);
      if (name != "td" && name != "th") continue;
      has_td = has_td || name == "td";
      auto cell = convert_cell(context, child);
      if (!cell) return Err{cell.error()};
      read.row.cells.push_back(std::move(cell).value());
    }
    // Writers leave a row's Attr out, so its identifier moves into its first cell, before
    // the cell's own.
    if (const auto id = anchor_id(dom, tr)) pending.push_back(*id);
    if (!read.row.cells.empty()) {
      for (auto id = pending.rbegin(); id != pending.rend(); ++id) {
        anchor_blocks(*id, read.row.cells.front().blocks);
      }
      pending.clear();
    }
    read.is_header_row = !read.row.cells.empty() && !has_td;
    out.push_back(std::move(read));
  }
  // A row span ends with its row group, as in HTML: the groups of one kind become one.
  for (std::size_t r = first; r < out.size(); ++r) {
    const auto left = static_cast<std::int64_t>(out.size() - r);
    for (Cell& cell : out[r].row.cells) cell.row_span = std::min(cell.row_span, left);
  }
  return Unit{};
}

std::vector<Row> rows_of(std::vector<ReadRow>& rows) {
  std::vector<Row> out;
  out.reserve(rows.size());
  for (ReadRow& row : rows) out.push_back(std::move(row.row));
  return out;
}

bool is_complex(const Block& block) {
  const Inlines* inlines = nullptr;
  if (const auto* plain = std::get_if<Plain>(&block)) inlines = &plain->inlines;
  if (const auto* para = std::get_if<Para>(&block)) inlines = &para->inlines;
  if (inlines == nullptr) return true;
  for (const Inline& inline_ : *inlines) {
    if (std::holds_alternative<LineBreak>(inline_)) return true;
  }
  return false;
}

}  // namespace

Status convert_table(Context& context, NodeId table, Blocks& out) {
  const Document& dom = *context.dom;
  std::vector<ColWidth> widths;
  NodeList loose_rows;
  NodeList groups;
  for (const NodeId child : element_children(dom, table)) {
    const std::string_view name = element_name(dom, child);
    if (name == "colgroup") {
      for (const NodeId col : element_children(dom, child)) {
        if (element_name(dom, col) == "col") widths.push_back(width_entry(dom, col));
      }
    } else if (name == "tr") {
      loose_rows.push_back(child);
    } else if (name == "thead" || name == "tfoot" || name == "tbody" || name == "caption") {
      groups.push_back(child);
    }
  }
  std::vector<ReadRow> head;
  std::vector<ReadRow> body;
  std::vector<ReadRow> foot;
  Caption caption;
  std::vector<std::string_view> pending;  // see convert_table_rows
  for (const NodeId group : groups) {
    const std::string_view name = element_name(dom, group);
    const NodeList children = element_children(dom, group);
    Status status = Unit{};
    if (name != "caption") {
      if (const auto id = anchor_id(dom, group)) pending.push_back(*id);
    }
    if (name == "thead") {
      status = convert_table_rows(context, children, head, pending);
    } else if (name == "tfoot") {
      status = convert_table_rows(context, children, foot, pending);
    } else if (name == "tbody") {
      status = convert_table_rows(context, children, body, pending);
    } else {
      auto blocks = convert_children_guarded(context, children, ChildMode::Item);
      if (!blocks) return Err{blocks.error()};
      caption.blocks = std::move(blocks).value();
      if (const auto id = anchor_id(dom, group)) anchor_blocks(*id, caption.blocks);
    }
    if (!status) return status;
  }
  // Loose rows (a template in the table gives them) come after every tbody's rows.
  if (const Status status = convert_table_rows(context, loose_rows, body, pending); !status) {
    return status;
  }
  if (head.empty() && !body.empty() && body.front().is_header_row) {
    head.push_back(std::move(body.front()));
    body.erase(body.begin());
  }

  Table result;
  result.attr = element_attr(dom, table);
  result.caption = std::move(caption);
  result.head.rows = rows_of(head);
  TableBody table_body;
  table_body.body = rows_of(body);
  result.bodies.push_back(std::move(table_body));
  result.foot.rows = rows_of(foot);

  std::size_t widest = 0;  // the most cells in a row
  bool complex = false;
  ast::for_each_table_row(result, [&](const Row& row) {
    for (const Cell& cell : row.cells) {
      for (const Block& block : cell.blocks) complex = complex || is_complex(block);
    }
    widest = std::max(widest, row.cells.size());
  });
  std::size_t count = widths.size();
  if (widths.empty()) {
    // A row is as wide as the positions it fills, those that cells of rows above span down
    // over included, as HTML lays a table out. Every cell has its column; the columns spans
    // add beyond those draw on the conversion's allowance.
    const std::size_t spanned = table::spanned_width(result);
    const std::size_t added = static_cast<std::size_t>(
        std::min<std::uint64_t>(spanned - widest, context.span_columns_left));
    context.span_columns_left -= added;
    count = widest + added;
  }
  const std::vector<Row>& first_rows =
      !result.bodies[0].body.empty() ? result.bodies[0].body : result.head.rows;
  const Row* reference = !first_rows.empty() ? &first_rows.front() : nullptr;
  std::vector<ColSpec> colspecs;
  colspecs.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ColSpec spec;
    if (reference != nullptr && i < reference->cells.size()) spec.alignment = reference->cells[i].alignment;
    if (i < widths.size()) {
      spec.width = widths[i];
    } else if (complex) {
      spec.width = ColWidth{1.0 / static_cast<double>(count)};
    }
    colspecs.push_back(spec);
  }
  result.colspecs = std::move(colspecs);
  // The spans as every writer places them: one running past the columns or into a cell
  // from above is cut there, so that the table reads back as it is written.
  table::cut_spans(result);
  // Identifiers that no later row with cells took stay at the table: the first as its own
  // when it has none, the others on empty divisions before it.
  const std::size_t from = out.size();
  if (!pending.empty() && result.attr->identifier.empty()) {
    result.attr->identifier = pending.front();
    pending.erase(pending.begin());
  }
  out.emplace_back(Box<Table>(std::move(result)));
  for (auto id = pending.rbegin(); id != pending.rend(); ++id) {
    anchor_blocks(*id, out, from, false);
  }
  return Unit{};
}

}  // namespace vel::html::read
