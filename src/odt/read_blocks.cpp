// Block-level content of office:text: paragraphs, quotations, headings, sections, and the
// entries of lists and tables.
#include <optional>
#include <utility>

#include "ast/helpers.hpp"
#include "ast/note_budget.hpp"
#include "core/number.hpp"
#include "odt/read_convert.hpp"

namespace vel::odt {
namespace {

using package::XmlElement;

// The spaces of one paragraph or heading draw on a budget of their own; a note's paragraphs,
// converted in the middle of another, get theirs and hand the outer one back afterwards.
ast::Inlines paragraph_inlines(const OdtStyles& styles, const XmlElement& element,
                               ReaderContext& context) {
  const std::uint64_t outer = std::exchange(context.paragraph_spaces_left, kMaxSpacesPerParagraph);
  // The words were charged as their texts were split; the rest of what the paragraph holds
  // (the spaces its space elements ask for, tabs, breaks, links, pictures, formatting) is
  // charged once it is built.
  std::optional<ast::TreeMark> mark;
  if (context.budget != nullptr) mark.emplace(*context.budget);
  ast::Inlines inlines = odt_inlines(styles, element, SpanFormat{}, context);
  context.paragraph_spaces_left = outer;
  if (mark) mark->settle(inlines);  // a refusal stays in the budget
  return inlines;
}

}  // namespace

void odt_block(const OdtStyles& styles, const XmlElement& element, ReaderContext& context,
               ast::Blocks& out) {
  if (context.depth > kMaxOdtDepth || over_budget(context)) return;
  const std::string& name = element.name;
  if (context.in_note && name != "p") return;
  if (name == "p") {
    ast::Inlines inlines = paragraph_inlines(styles, element, context);
    charge_tree(context, 2 * kTreeNodeBytes);  // the paragraph, and a quotation around it
    const auto style = element.attr("text:style-name");
    if (!context.in_list && style && is_quotation_style(styles, *style)) {
      ast::Blocks quoted;
      quoted.emplace_back(ast::Para{std::move(inlines)});
      out.emplace_back(ast::BlockQuote{std::move(quoted)});
    } else {
      out.emplace_back(ast::Para{std::move(inlines)});
    }
  } else if (name == "h") {
    ast::Inlines inlines = paragraph_inlines(styles, element, context);
    std::int64_t level = 1;
    if (auto outline = element.attr("text:outline-level")) level = parse_i64(*outline).value_or(1);
    ast::Attr attr;
    const std::string text = ast::inlines_to_string(inlines);
    attr.identifier = context.ids.heading_id(text);
    // The heading, its attributes (a box of their own), and its identifier, which the
    // registry holds too in an entry of its own, and again beside the heading's text in the
    // entry that links to the heading by its text reach it through.
    charge_tree(context, 3 * kTreeNodeBytes + sizeof(ast::Attr) + 3 * attr.identifier.size() +
                             text.size());
    out.emplace_back(ast::Header{level, std::move(attr), std::move(inlines)});
  } else if (name == "list") {
    out.push_back(odt_list(styles, element, nullptr, 1, context));
  } else if (name == "table") {
    ++context.depth;
    ast::Block table = odt_table(styles, element, context);
    --context.depth;
    if (const auto table_name = element.attr("table:name")) {
      mark_named_element(*std::get<Box<ast::Table>>(table)->attr, *table_name, context);
    }
    out.push_back(std::move(table));
  } else if (name == "section") {
    // A section's name is a target of links as a bookmark's is; it stands before its content.
    ast::Attr attr;
    if (auto section_name = element.attr("text:name")) {
      attr.identifier = target_identifier(*section_name, context);
      charge_tree(context, attr.identifier.size());
    }
    ++context.depth;
    ast::Blocks blocks;
    for (const auto& node : element.children) {
      if (const XmlElement* child = node.element()) odt_block(styles, *child, context, blocks);
    }
    --context.depth;
    charge_tree(context, kTreeNodeBytes);
    out.emplace_back(ast::Div{std::move(attr), std::move(blocks)});
  }
}

ast::Blocks single_para_to_plain(ast::Blocks blocks) {
  if (blocks.size() == 1) {
    if (auto* para = std::get_if<ast::Para>(&blocks.front())) {
      blocks.front() = ast::Plain{std::move(para->inlines)};
    }
  }
  return blocks;
}

Result<ast::Blocks, package::XmlError> read_odt_body(const OdtStyles& styles,
                                                    package::XmlBodyCursor& cursor,
                                                    ReaderContext& context) {
  ast::Blocks blocks;
  Budget unlimited = Budget::unlimited();
  Budget& budget = context.budget != nullptr ? *context.budget : unlimited;
  while (true) {
    auto next = package::parse_xml_body(cursor, budget);
    if (!next) return Err{std::move(next).error()};
    if (!*next) break;
    odt_block(styles, **next, context, blocks);
    if (!budget.ok()) {
      package::XmlError error;
      error.kind = package::XmlError::Kind::OverBudget;
      error.overrun = *budget.overrun();
      return Err{std::move(error)};
    }
  }
  settle_links(blocks, context);
  return blocks;
}

}  // namespace vel::odt
