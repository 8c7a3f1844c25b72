// The block renderer.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

#include "ast/helpers.hpp"
#include "highlight/highlight.hpp"
#include "highlight/language.hpp"
#include "highlight/token.hpp"
#include "html/style.hpp"
#include "html/write/escape.hpp"
#include "html/write/html_writer.hpp"
#include "html/write/render.hpp"
#include "table/layout.hpp"

namespace vel::html {
namespace {

using namespace std::string_view_literals;

// Compares each entry by string equality and stops at the first match; it serves class lists here,
// both for the "numberLines" and "section" checks and for keeping duplicates out when render_div
// merges classes.
bool contains(const std::vector<std::string>& list, std::string_view item) {
  for (const std::string& entry : list) {
    if (entry == item) return true;
  }
  return false;
}

// HTML has heading elements for levels 1 to 6 only. A header at any other level is a
// paragraph that assistive technology reads as a heading of its level; levels below 1,
// which no heading has, are read as level 1.
bool has_heading_element(std::int64_t level) { return level >= 1 && level <= 6; }

// The identifier comes in apart from header.attr, so render_div can give a section's identifier to
// its leading header. Example: level 7 writes <p role="heading" aria-level="7">, level 0 writes
// aria-level="1", and level 3 writes <h3>.
void render_header(std::string& out, const ast::Header& header, std::string_view identifier,
                   HtmlRenderContext& ctx) {
  const bool element = has_heading_element(header.level);
  if (element) {
    out += "<h";
    append_decimal(out, header.level);
  } else {
    out += "<p role=\"heading\" aria-level=\"";
    append_decimal(out, header.level < 1 ? std::int64_t{1} : header.level);
    out += '"';
  }
  // Classes come first, then the "number" pair, the other pairs, and the identifier last.
  write_class_attribute(out, header.attr->classes);
  // The paragraph's role and level are the writer's: pairs of those names would repeat them.
  const auto writes_pair = [&](const std::string& key) {
    if (element) return true;
    const std::string name = key_value_attribute_name(key);
    return name != "role" && name != "aria-level";
  };
  // The section number leads the pairs; only its first occurrence is written.
  const std::pair<std::string, std::string>* number = nullptr;
  // The break keeps a later "number" pair from replacing the first one found.
  for (const auto& pair : header.attr->attributes) {
    if (pair.first == "number") {
      number = &pair;
      break;
    }
  }
  if (number != nullptr) write_key_value_attribute(out, number->first, number->second);
  // Every "number" pair, the first included, is passed over here because it was written above. A
  // paragraph heading also drops pairs named role or aria-level.
  for (const auto& [key, value] : header.attr->attributes) {
    if (key != "number" && writes_pair(key)) write_key_value_attribute(out, key, value);
  }
  if (!identifier.empty()) write_id_attribute(out, identifier, ctx);
  out += '>';
  render_inlines(out, header.inlines, ctx);
  if (element) {
    out += "</h";
    append_decimal(out, header.level);
    out += '>';
  } else {
    out += "</p>";
  }
}

void render_ordered_list(std::string& out, const ast::OrderedList& list,
                         HtmlRenderContext& ctx) {
  out += "<ol";
  const ast::ListAttributes& attributes = list.list_attributes;
  // HTML numbers an ol from 1 when start is absent, so start is written only when it differs.
  // Example: start 3 writes <ol start="3">.
  if (attributes.start != 1) {
    out += " start=\""sv;
    append_decimal(out, attributes.start);
    out += '"';
  }
  switch (attributes.style) {
    // DefaultStyle writes no type. Example keeps the decimal type and adds the class that marks
    // example lists.
    case ast::ListNumberStyle::DefaultStyle:
      break;
    case ast::ListNumberStyle::Example:
      out += " class=\"example\" type=\"1\""sv;
      break;
    case ast::ListNumberStyle::Decimal:
      out += " type=\"1\""sv;
      break;
    case ast::ListNumberStyle::LowerRoman:
      out += " type=\"i\""sv;
      break;
    case ast::ListNumberStyle::UpperRoman:
      out += " type=\"I\""sv;
      break;
    case ast::ListNumberStyle::LowerAlpha:
      out += " type=\"a\""sv;
      break;
    case ast::ListNumberStyle::UpperAlpha:
      out += " type=\"A\""sv;
      break;
  }
  out += ">\n";
  render_list_items(out, list.items, ctx);
  out += "</ol>";
}

void render_bullet_list(std::string& out, const ast::BulletList& list, HtmlRenderContext& ctx) {
  // all_tasks starts true, so a list with no items also gets the task-list class.
  bool all_tasks = true;
  for (const ast::Blocks& item : list.items) all_tasks = all_tasks && is_task_item(item);
  out += all_tasks ? "<ul class=\"task-list\">\n"sv : "<ul>\n"sv;
  render_list_items(out, list.items, ctx);
  out += "</ul>";
}

void render_definition_list(std::string& out, const ast::DefinitionList& list,
                            HtmlRenderContext& ctx) {
  out += "<dl>\n";
  // Each term gets one dt, then one dd per definition; a term with no definitions leaves a lone
  // dt.
  for (const ast::DefinitionItem& item : list.items) {
    out += "<dt>";
    render_inlines(out, item.term, ctx);
    out += "</dt>\n";
    for (const ast::Blocks& definition : item.definitions) {
      out += "<dd>\n";
      render_blocks_joined(out, definition, ctx);
      out += "\n</dd>\n";
    }
  }
  out += "</dl>";
}

void render_line_block(std::string& out, const ast::LineBlock& block, HtmlRenderContext& ctx) {
  out += "<div class=\"line-block\">";
  // Lines are joined by a break and a newline, with none after the last; a block with no lines
  // writes an empty div.
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    if (i > 0) out += "<br />\n";
    render_inlines(out, block.lines[i], ctx);
  }
  out += "</div>";
}

// ---- Code blocks -----------------------------------------------------------------------

void render_highlighted_code(std::string& out, const ast::CodeBlock& block,
                             const highlight::LanguageSpec& language, std::uint64_t number,
                             HtmlRenderContext& ctx) {
  std::string_view text = block.text;
  // Without this trim, a final newline would give an extra empty numbered line. Example: "a\nb\n"
  // gives two lines.
  if (text.ends_with('\n')) text.remove_suffix(1);
  // The identifier as it stands in attributes: the block's own, or "cb" and the number; and
  // what comes between it and each line's number in the lines' identifiers.
  std::string escaped_id;
  std::string_view separator = "-";
  // An id-less block gets the context's prefix, then "cb" and its number, with "-" as separator.
  // Example: number 3 gives the prefix followed by "cb3".
  if (block.attr->identifier.empty()) {
    escaped_id = code_id_prefix(ctx);
    escaped_id += "cb";
    append_decimal(escaped_id, number);
  } else {
    const std::string_view name = id_name(ctx, block.attr->identifier);
    escape_attribute(escaped_id, name);
    // The line count is the number of breaks plus one; "a\nb" has one break and two lines. Empty
    // text keeps "-".
    if (!text.empty()) {
      const auto breaks = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
      separator = code_line_separator(ctx, name, breaks + 1);
    }
  }
  // numberLines adds the numberSource class and leaves the line links reachable by assistive
  // technology and tab.
  const bool number_lines = contains(block.attr->classes, "numberLines");

  out += "<div class=\"sourceCode\" id=\""sv;
  out += escaped_id;
  out += '"';
  for (const auto& [key, value] : block.attr->attributes) write_key_value_attribute(out, key, value);
  out += '>';

  out += "<pre class=\"sourceCode"sv;
  if (number_lines) out += " numberSource";
  for (const std::string& name : block.attr->classes) {
    // sourceCode is already written first, so repeating it would give a duplicate class.
    if (name == "sourceCode") continue;
    out += ' ';
    escape_attribute(out, name);
  }
  out += "\"><code class=\"sourceCode ";
  out += language.name;
  out += "\">";

  // The pieces of each line's anchor that stay the same from line to line.
  const std::string line_start = "<span id=\"" + escaped_id + std::string(separator);
  const std::string link_start = "\"><a href=\"#" + escaped_id + std::string(separator);
  // Without numberLines, the empty link is hidden from assistive technology and taken out of the
  // tab order.
  const std::string_view link_end =
      number_lines ? "\"></a>"sv : "\" aria-hidden=\"true\" tabindex=\"-1\"></a>"sv;

  // The state carries from line to line, so a construct that spans lines keeps its highlighting.
  // tokens is one buffer refilled for each line.
  highlight::HighlightState state;
  highlight::TokenLine tokens;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // The loop runs once per line, and empty text writes no lines. The last line ends at
  // text.size(), after which start passes the end and the loop stops.
  while (!text.empty() && start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    ++line_number;
    // The newline goes between lines, never before the first, so the pre content does not open
    // with a blank line.
    if (line_number > 1) out += '\n';
    out += line_start;
    append_decimal(out, line_number);
    out += link_start;
    append_decimal(out, line_number);
    out += link_end;
    highlight::highlight_line_into(line, language, state, tokens);
    for (const highlight::HighlightToken& token : tokens) {
      // Normal tokens are escaped bare; every other token is wrapped in a span of its class name.
      if (token.token_class == highlight::TokenClass::NormalTok) {
        escape_attribute(out, token.text);
      } else {
        out += "<span class=\"";
        out += highlight::html_class_name(token.token_class);
        out += "\">";
        escape_attribute(out, token.text);
        out += "</span>";
      }
    }
    out += "</span>";
    start = end + 1;
  }
  out += "</code></pre></div>";
}

void render_code_block(std::string& out, const ast::CodeBlock& block, HtmlRenderContext& ctx) {
  std::uint64_t number = 0;
  // Only id-less blocks take a number. The n-th such block takes code_numbers[n] while that list
  // lasts, and n+1 beyond it. Example: with code_numbers {4, 9}, the third id-less block gets 3.
  if (block.attr->identifier.empty()) {
    number = ctx.code_cursor < ctx.code_numbers.size() ? ctx.code_numbers[ctx.code_cursor]
                                                       : ctx.code_cursor + 1;
    ++ctx.code_cursor;
  }
  if (!ctx.highlighting_off) {
    // The first class that names a known language decides the highlighting. When highlighting is
    // off or no class matches, a plain pre and code with all the block's attributes are written.
    for (const std::string& name : block.attr->classes) {
      if (const highlight::LanguageSpec* language = highlight::find_language(name)) {
        render_highlighted_code(out, block, *language, number, ctx);
        return;
      }
    }
  }
  out += "<pre";
  write_attributes(out, *block.attr, ctx);
  out += "><code>";
  escape_attribute(out, block.text);
  out += "</code></pre>";
}

// ---- Tables ------------------------------------------------------------------------------

// Percentages are written as integers; a fraction outside the integer range (or NaN, which
// has no integer) must not reach a conversion whose result would be undefined.
std::int64_t saturating_int(double value) {
  if (std::isnan(value)) return 0;
  // 2^63 is exact in a double. No value at or above it fits an int64, while -2^63 itself fits,
  // hence the >= test above and the < test below.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  if (value >= kLimit) return std::numeric_limits<std::int64_t>::max();
  if (value < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

bool head_has_content(const ast::TableHead& head) {
  // Rows whose cells all have no blocks leave the thead unwritten.
  for (const ast::Row& row : head.rows) {
    for (const ast::Cell& cell : row.cells) {
      if (!cell.blocks.empty()) return true;
    }
  }
  return false;
}

// HTML keeps only the first of two style attributes, so the width that the columns add up
// to goes into the table's own style when it has one. A width that style sets itself is the
// one that showed so far, and stays.
ast::Attr with_width_style(const ast::Attr& attr, std::string_view width) {
  // Only the first style pair is changed; the return after it leaves any later style pair as it
  // was.
  ast::Attr merged = attr;
  for (auto& [key, value] : merged.attributes) {
    if (key != "style") continue;
    if (!declares_width(value)) append_declarations(value, width);
    return merged;
  }
  // With no style pair, the width becomes a new one.
  merged.attributes.emplace_back("style", width);
  return merged;
}

// Writes rows [first, first + count) of the layout; each cell takes the alignment of the
// column it starts in when it has none of its own.
void render_rows(std::string& out, const table::TableLayout& layout, std::size_t first,
                 std::size_t count, bool header_cells, const std::vector<ast::ColSpec>& colspecs,
                 HtmlRenderContext& ctx) {
  // Each row is charged on its own, so a stopped context ends the table between rows.
  for (std::size_t r = first; r < first + count; ++r) {
    if (ctx.stopped()) return;
    const OutputMark mark = ctx.mark(out);
    render_table_row(out, layout.runs(r), header_cells, colspecs, ctx);
    ctx.charge(mark, out);
  }
}

void render_table(std::string& out, const ast::Table& table, HtmlRenderContext& ctx) {
  out += "<table";
  double width_sum = 0;
  bool any_width = false;
  for (const ast::ColSpec& spec : table.colspecs) {
    if (spec.width.width) {
      any_width = true;
      width_sum += *spec.width.width;
    }
  }
  // Only a sum strictly between 0 and 1 sizes the table. Example: widths 0.25 and 0.25 give
  // "width:50%;". A sum of 1 or more writes the attributes unchanged.
  if (width_sum > 0 && width_sum < 1) {
    std::string width = "width:";
    // The table's percentage is rounded, but each column's percentage is truncated; 0.336 gives 34
    // here and 34 for a col, and 0.333 gives 33.
    append_decimal(width, saturating_int(std::round(width_sum * 100)));
    width += "%;";
    write_attributes(out, with_width_style(*table.attr, width), ctx);
  } else {
    write_attributes(out, *table.attr, ctx);
  }
  out += '>';
  if (!table.caption.blocks.empty()) {
    out += "\n<caption>";
    render_blocks_joined(out, table.caption.blocks, ctx);
    out += "</caption>";
  }
  // Once any column has a width, every column gets a col, so that each one keeps its position in
  // the colgroup.
  if (any_width) {
    out += "\n<colgroup>";
    for (const ast::ColSpec& spec : table.colspecs) {
      if (spec.width.width) {
        out += "\n<col style=\"width: ";
        append_decimal(out, saturating_int(std::trunc(*spec.width.width * 100)));
        out += "%\" />";
      } else {
        out += "\n<col />";
      }
    }
    out += "\n</colgroup>";
  }
  // The layout holds the rows in the order they are written here; a budget that refused
  // it leaves rows out, so nothing more is written.
  const table::TableLayout layout(table, *ctx.budget);
  if (ctx.stopped()) return;
  // The row cursor starts past the head rows even when no thead is written, because the layout
  // counts them.
  std::size_t row = table.head.rows.size();
  if (head_has_content(table.head)) {
    out += "\n<thead>";
    render_rows(out, layout, 0, row, true, table.colspecs, ctx);
    out += "\n</thead>";
  }
  for (const ast::TableBody& body : table.bodies) {
    out += "\n<tbody>";
    // A body's head rows come before its other rows in the layout. Both sit in the same tbody and
    // use data cells.
    const std::size_t rows = body.head.size() + body.body.size();
    render_rows(out, layout, row, rows, false, table.colspecs, ctx);
    row += rows;
    out += "\n</tbody>";
  }
  // The tfoot is written only when the foot has rows.
  if (!table.foot.rows.empty()) {
    out += "\n<tfoot>";
    render_rows(out, layout, row, table.foot.rows.size(), false, table.colspecs, ctx);
    out += "\n</tfoot>";
  }
  out += "\n</table>";
}

// ---- Figures and divs ----------------------------------------------------------------------

// The caption repeats the image's alternative text, so assistive technology should skip it.
bool caption_repeats_alt(const ast::Figure& figure) {
  // Only a figure whose single block is a Plain holding one image, with a caption of one block,
  // can match.
  if (figure.blocks.size() != 1 || figure.caption->blocks.size() != 1) return false;
  const auto* plain = std::get_if<ast::Plain>(&figure.blocks.front());
  if (plain == nullptr || plain->inlines.size() != 1) return false;
  const auto* image = std::get_if<ast::Image>(&plain->inlines.front());
  if (image == nullptr) return false;
  const ast::Block& caption = figure.caption->blocks.front();
  const ast::Inlines* caption_inlines = nullptr;
  if (const auto* caption_plain = std::get_if<ast::Plain>(&caption)) {
    caption_inlines = &caption_plain->inlines;
  } else if (const auto* caption_para = std::get_if<ast::Para>(&caption)) {
    caption_inlines = &caption_para->inlines;
  }
  // The image's inlines are its alternative text, compared as plain strings with the caption's
  // text.
  return caption_inlines != nullptr &&
         ast::inlines_to_string(image->inlines) == ast::inlines_to_string(*caption_inlines);
}

void render_figure(std::string& out, const ast::Figure& figure, HtmlRenderContext& ctx) {
  out += "<figure";
  write_attributes(out, *figure.attr, ctx);
  out += ">\n";
  render_blocks_joined(out, figure.blocks, ctx);
  // An empty caption writes no figcaption.
  if (!figure.caption->blocks.empty()) {
    out += caption_repeats_alt(figure) ? "\n<figcaption aria-hidden=\"true\">"
                                       : "\n<figcaption>";
    render_blocks_joined(out, figure.caption->blocks, ctx);
    out += "</figcaption>";
  }
  out += "\n</figure>";
}

void render_div(std::string& out, const ast::Div& div, HtmlRenderContext& ctx) {
  // In HTML a div that opens with an id-less header is the header's section; XHTML output
  // keeps the div as written.
  const ast::Header* candidate = nullptr;
  if (!ctx.xhtml && !div.blocks.empty()) {
    const auto* header = std::get_if<ast::Header>(&div.blocks.front());
    if (header != nullptr && header->attr->identifier.empty()) candidate = header;
  }
  std::vector<std::string> other_classes;
  for (const std::string& name : div.attr->classes) {
    if (name != "section") other_classes.push_back(name);
  }

  // When "section" is the only class, the header is written with the div's identifier and the rest
  // follows after it. The div's other pairs are not written in this case.
  if (candidate != nullptr && other_classes.empty()) {
    render_header(out, *candidate, div.attr->identifier, ctx);
    for (std::size_t i = 1; i < div.blocks.size(); ++i) {
      out += '\n';
      render_blocks(out, div.blocks[i], ctx);
    }
    return;
  }

  // An id-less leading header that cannot stand for the div makes a section element; otherwise the
  // section class decides.
  const std::string_view name = candidate != nullptr ? "section"sv : div_element(*div.attr);
  ast::Attr attr;
  attr.identifier = div.attr->identifier;
  // The header's classes come first, then the div's, without repeats.
  if (candidate != nullptr) {
    for (const std::string& cls : candidate->attr->classes) {
      if (!contains(attr.classes, cls)) attr.classes.push_back(cls);
    }
  }
  for (const std::string& cls : other_classes) {
    if (!contains(attr.classes, cls)) attr.classes.push_back(cls);
  }
  attr.attributes = div.attr->attributes;
  if (candidate != nullptr) {
    // A header pair replaces the div's pair of the same key, and any other key is appended.
    for (const auto& [key, value] : candidate->attr->attributes) {
      bool replaced = false;
      for (auto& pair : attr.attributes) {
        if (pair.first == key) {
          pair.second = value;
          replaced = true;
          break;
        }
      }
      if (!replaced) attr.attributes.emplace_back(key, value);
    }
  }
  out += '<';
  out += name;
  write_attributes(out, attr, ctx);
  out += ">\n";
  // All the div's blocks are written inside it, the leading header included, which keeps its empty
  // identifier.
  render_blocks_joined(out, div.blocks, ctx);
  out += "\n</";
  out += name;
  out += '>';
}

}  // namespace

std::string_view div_element(const ast::Attr& attr) {
  // A section class gives a section element; anything else gives a div.
  return contains(attr.classes, "section") ? "section" : "div";
}

void render_blocks(std::string& out, const ast::Block& block, HtmlRenderContext& ctx) {
  // The guard counts nesting depth; a block that is too deep, or comes after the context stopped,
  // writes nothing.
  const NestingGuard guard(ctx.depth);
  if (guard.too_deep() || ctx.stopped()) return;
  const OutputMark mark = ctx.mark(out);
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Plain>) {
          render_inlines(out, node.inlines, ctx);
        } else if constexpr (std::is_same_v<T, ast::Para>) {
          out += "<p>";
          render_inlines(out, node.inlines, ctx);
          out += "</p>";
        } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
          render_line_block(out, node, ctx);
        } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
          render_code_block(out, node, ctx);
        } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
          // Raw blocks are written only for the html format, through append_clean; raw blocks of
          // any other format are dropped.
          if (node.format->text == "html") append_clean(out, node.text);
        } else if constexpr (std::is_same_v<T, ast::BlockQuote>) {
          out += "<blockquote>\n";
          render_blocks_joined(out, node.blocks, ctx);
          out += "\n</blockquote>";
        } else if constexpr (std::is_same_v<T, ast::OrderedList>) {
          render_ordered_list(out, node, ctx);
        } else if constexpr (std::is_same_v<T, ast::BulletList>) {
          render_bullet_list(out, node, ctx);
        } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
          render_definition_list(out, node, ctx);
        } else if constexpr (std::is_same_v<T, ast::Header>) {
          render_header(out, node, node.attr->identifier, ctx);
        } else if constexpr (std::is_same_v<T, ast::HorizontalRule>) {
          out += "<hr />";
        } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
          render_table(out, *node, ctx);
        } else if constexpr (std::is_same_v<T, ast::Figure>) {
          render_figure(out, node, ctx);
        } else if constexpr (std::is_same_v<T, ast::Div>) {
          render_div(out, node, ctx);
        } else {
          // A block kind without a branch fails to compile here.
          static_assert(!sizeof(T), "every block kind is rendered");
        }
      },
      block.variant());
  // The output written since the mark is charged to the context.
  ctx.charge(mark, out);
}

void render_blocks_joined(std::string& out, const ast::Blocks& blocks, HtmlRenderContext& ctx) {
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // A newline goes between blocks, never before the first or after the last.
    if (i > 0) out += '\n';
    render_blocks(out, blocks[i], ctx);
  }
}

}  // namespace vel::html
