// Paragraphs (rules, figures, pipe tables, Plain against Para) and GFM tables.
#include <utility>
#include <variant>

#include "ast/helpers.hpp"
#include "markdown/read/convert.hpp"
#include "markdown/read/spans.hpp"
#include "markdown/read/tables.hpp"

namespace vel::markdown {

namespace {

bool is_dash_rule(const ast::Inlines& inlines) {
  if (inlines.size() != 1) return false;
  const auto* str = std::get_if<ast::Str>(&inlines[0]);
  return str != nullptr && str->text.size() >= 3 &&
         str->text.find_first_not_of('-') == std::string::npos;
}

// A lone image with a description is a figure; the image's identifier moves to the figure.
// The description is the caption's too, but its notes are the caption's alone: each is
// called once, where the caption shows it. The caption takes the description read; the
// picture's copy is charged before it is made, as it may be as large as the paragraph.
std::optional<ast::Block> implicit_figure(const Converter& c, ast::Inlines& inlines) {
  if (inlines.size() != 1) return std::nullopt;
  auto* image = std::get_if<ast::Image>(&inlines[0]);
  if (image == nullptr || image->inlines.empty()) return std::nullopt;
  ast::Figure figure;
  figure.attr->identifier = image->attr->identifier;
  image->attr->identifier.clear();
  ast::Inlines description;
  if (charge_tree(c.state, ast::tree_bytes(image->inlines))) {
    description = ast::without_notes(image->inlines);
  }
  figure.caption->blocks.emplace_back(ast::Plain{std::move(image->inlines)});
  image->inlines = std::move(description);
  figure.blocks.emplace_back(ast::Plain{std::move(inlines)});
  return ast::Block(std::move(figure));
}

// The inlines of a text read on its own when it reads as exactly one paragraph (or, for
// table rows holding code, a figure of one paragraph); nothing otherwise.
std::optional<ast::Inlines> fragment_inlines(const Converter& c, std::string_view text,
                                             std::size_t depth, bool figures) {
  auto blocks = parse_fragment(text, c.notes, c.flavour, c.state, depth);
  if (!blocks) {
    // Too deep to read again: the cell keeps its text as plain words.
    ast::Inlines words;
    push_text_words(text, words);
    return words;
  }
  if (blocks->size() != 1) return std::nullopt;
  ast::Block& block = (*blocks)[0];
  if (figures) {
    if (auto* figure = std::get_if<ast::Figure>(&block)) {
      if (figure->blocks.size() != 1) return std::nullopt;
      block = std::move(figure->blocks[0]);
    }
  }
  if (auto* plain = std::get_if<ast::Plain>(&block)) return std::move(plain->inlines);
  if (auto* para = std::get_if<ast::Para>(&block)) return std::move(para->inlines);
  return std::nullopt;
}

ast::Cell text_cell(const Converter& c, std::string_view text, std::size_t depth, bool figures) {
  auto inlines = fragment_inlines(c, trim(text), depth, figures);
  return inlines ? inline_cell(std::move(*inlines)) : ast::Cell{};
}

// A paragraph whose second line is a row of delimiter cells is a pipe table.
std::optional<ast::Block> pipe_table(const Converter& c, NodeId id) {
  const parse::Node& node = c.node(id);
  if (node.last_line <= node.first_line) return std::nullopt;
  const auto line = [&](std::size_t n) { return source_line(c.lines, n).value_or(""); };
  const std::string_view header_line = line(node.first_line);
  if (header_line.find('|') == std::string_view::npos) return std::nullopt;
  std::vector<ast::ColSpec> colspecs;
  for (const std::string& cell : split_table_row(line(node.first_line + 1))) {
    const auto alignment = delimiter_alignment(cell);
    if (!alignment) return std::nullopt;
    colspecs.push_back(ast::ColSpec{*alignment, {}});
  }
  if (colspecs.empty()) return std::nullopt;
  const std::size_t depth = c.depth(id) + 1;
  const auto row = [&](std::string_view text) {
    std::vector<std::string> cells = split_table_row(text);
    cells.resize(colspecs.size());
    ast::Row result;
    for (const std::string& cell : cells) result.cells.push_back(text_cell(c, cell, depth, false));
    return result;
  };
  std::vector<ast::Row> head{row(header_line)};
  std::vector<ast::Row> body;
  for (std::size_t n = std::size_t{node.first_line} + 2; n <= node.last_line; ++n) {
    body.push_back(row(line(n)));
  }
  return make_table(std::move(colspecs), std::move(head), std::move(body));
}

// In the extended flavour a paragraph that the next line does not end with a blank line (or
// a quote, fence or closing div) is Plain, except inside items, terms, details and notes.
bool ends_as_para(const Converter& c, const parse::Node& node) {
  if (node.parent != parse::kNoNode) {
    switch (c.node(node.parent).kind) {
      case NodeKind::Item:
      case NodeKind::TaskItem:
      case NodeKind::DescriptionTerm:
      case NodeKind::DescriptionDetails:
      case NodeKind::FootnoteDefinition:
        return true;
      default:
        break;
    }
  }
  const auto next = source_line(c.lines, std::size_t{node.last_line} + 1);
  if (!next || is_blank(*next)) return true;
  if (next->find_first_not_of("> ") == std::string_view::npos) return true;
  const std::string_view trimmed = trim(*next);
  return trimmed.substr(0, 3) == "```" || trimmed.substr(0, 3) == "~~~" ||
         equals_ascii_ci(trimmed, "</div>");
}

// A paragraph that begins with a raw block-level tag is split at its tags afterwards, and its
// text may then stand inside as many divs as it holds opening div tags: convert it as deep.
std::size_t divs_opened_within(const Converter& c, const parse::Node& paragraph) {
  std::size_t count = 0;
  for (NodeId id = paragraph.first_child; id != parse::kNoNode; id = c.node(id).next) {
    if (c.node(id).kind == NodeKind::HtmlInline && is_opening_div_tag(c.node(id).literal)) ++count;
  }
  return count;
}

}  // namespace

ast::Block convert_paragraph(const Converter& c, NodeId id) {
  const parse::Node& node = c.node(id);
  const std::size_t divs = c.extended() ? divs_opened_within(c, node) : 0;
  ast::Inlines inlines = convert_inlines(c.deeper(divs), node.first_child);
  if (is_dash_rule(inlines)) {
    const std::string_view first = source_line(c.lines, node.first_line).value_or("");
    const std::size_t start = first.find_first_not_of("> ");
    if (start != std::string_view::npos && first[start] == '[') return ast::HorizontalRule{};
  }
  if (!c.extended()) return ast::Para{std::move(inlines)};
  if (auto figure = implicit_figure(c, inlines)) return std::move(*figure);
  if (auto table = pipe_table(c, id)) return std::move(*table);
  if (ends_as_para(c, node)) return ast::Para{std::move(inlines)};
  return ast::Plain{std::move(inlines)};
}

ast::Block convert_table(const Converter& c, NodeId id) {
  std::vector<ast::ColSpec> colspecs;
  colspecs.reserve(c.tree.alignments(id).size());
  for (const parse::Alignment alignment : c.tree.alignments(id)) {
    ast::Alignment a = ast::Alignment::AlignDefault;
    if (alignment == parse::Alignment::Left) a = ast::Alignment::AlignLeft;
    if (alignment == parse::Alignment::Center) a = ast::Alignment::AlignCenter;
    if (alignment == parse::Alignment::Right) a = ast::Alignment::AlignRight;
    colspecs.push_back(ast::ColSpec{a, {}});
  }
  std::vector<ast::Row> head;
  std::vector<ast::Row> body;
  std::size_t head_rows = 0;
  std::size_t body_rows = 0;
  for (NodeId row_id = c.node(id).first_child; row_id != parse::kNoNode;
       row_id = c.node(row_id).next) {
    ++(c.node(row_id).header_row ? head_rows : body_rows);
  }
  head.reserve(head_rows);
  body.reserve(body_rows);
  for (NodeId row_id = c.node(id).first_child; row_id != parse::kNoNode;
       row_id = c.node(row_id).next) {
    const parse::Node& row_node = c.node(row_id);
    ast::Row row;
    row.cells.reserve(colspecs.size());
    const std::string_view line = source_line(c.lines, row_node.first_line).value_or("");
    if (c.extended() && line.find('`') != std::string_view::npos) {
      // Code spans may hide or add pipes the parser split at; split the line again.
      for (const std::string& cell : split_table_row(line)) {
        row.cells.push_back(text_cell(c, cell, c.depth(row_id) + 1, true));
      }
    } else {
      for (NodeId cell = row_node.first_child; cell != parse::kNoNode; cell = c.node(cell).next) {
        row.cells.push_back(inline_cell(convert_inlines(c, c.node(cell).first_child)));
      }
    }
    (row_node.header_row ? head : body).push_back(std::move(row));
  }
  return make_table(std::move(colspecs), std::move(head), std::move(body));
}

}  // namespace vel::markdown
