// Blocks as WordprocessingML paragraphs: styles, list numbering, code, rules and figures.
#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "core/text.hpp"
#include "docx/write/render.hpp"

namespace vel::docx {
namespace {

using namespace std::string_view_literals;

// The instance that later paragraphs of a list item use: its marker is blank.
constexpr std::uint64_t kContinuationNumId = 1000;
// Each list takes its own numbering instance counting up from here, one past the continuation
// instance, so the two never share an id: the first list written gets 1001, the second 1002.
constexpr std::uint64_t kFirstListNumId = 1001;

// A horizontal rule is written as an empty paragraph whose only visible part is this bottom
// border, passed in as extra paragraph properties.
constexpr std::string_view kRuleProperties =
    "<w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"auto\"/></w:pBdr>";

// Maps the list's number style to a numbering format; any style not named here, the default
// included, is written as "decimal".
std::string_view num_fmt(ast::ListNumberStyle style) {
  switch (style) {
    case ast::ListNumberStyle::LowerRoman:
      return "lowerRoman";
    case ast::ListNumberStyle::UpperRoman:
      return "upperRoman";
    case ast::ListNumberStyle::LowerAlpha:
      return "lowerLetter";
    case ast::ListNumberStyle::UpperAlpha:
      return "upperLetter";
    default:
      return "decimal";
  }
}

// Puts the delimiter around the number placeholder: OneParen gives "%1)", TwoParens "(%1)", and
// every other delimiter a trailing period.
std::string_view lvl_text(ast::ListNumberDelim delim) {
  switch (delim) {
    case ast::ListNumberDelim::OneParen:
      return "%1)";
    case ast::ListNumberDelim::TwoParens:
      return "(%1)";
    default:
      return "%1.";
  }
}

void close_paragraph(std::string& out) { out += "</w:p>"; }

// Each line becomes its own VerbatimChar run with xml:space preserved, so leading spaces survive.
// Lines are joined by break runs, so "a\nb\n" is trimmed to "a\nb" and gives the runs a, break, b.
void write_code_runs(std::string_view code, std::string& out) {
  // One final line feed ends the last line rather than starting an empty one.
  if (!code.empty() && code.back() == '\n') code.remove_suffix(1);
  bool first = true;
  for (const std::string_view line : split_at_line_feeds(code)) {
    if (!first) out += "<w:r><w:br/></w:r>";
    first = false;
    out += "<w:r><w:rPr><w:rStyle w:val=\"VerbatimChar\"/></w:rPr><w:t xml:space=\"preserve\">";
    escape_docx_text(line, out);
    out += "</w:t></w:r>";
  }
}

// A list of items; attributes is null for a bullet list.
void write_docx_list(DocxWriteState& state, const std::vector<ast::Blocks>& items,
                     const ast::ListAttributes* attributes, std::uint64_t level,
                     std::string& out) {
  // A list nested past the allowed depth writes nothing at all, not even its items.
  const NestingGuard guard(state.depth);
  if (guard.too_deep()) return;
  // Registered before its items, so an outer list has a smaller instance than its inner ones.
  ListNumbering numbering{"\xE2\x80\xA2"sv, "bullet"sv, 1};  // U+2022
  if (attributes != nullptr) {
    numbering = {lvl_text(attributes->delim), num_fmt(attributes->style), attributes->start};
  }
  // The id is taken from the number of numberings already registered, so it matches this list's
  // place in state.list_numberings.
  const std::uint64_t num_id = kFirstListNumId + state.list_numberings.size();
  state.list_numberings.push_back(numbering);
  // Restored after the last item, so blocks that follow the list are not written as list
  // paragraphs.
  const ListFields saved = save_list_fields(state);
  for (const ast::Blocks& item : items) {
    // Set again for every item: open_docx_paragraph switches num_id to the continuation instance
    // after the first paragraph, and each new item must show its own number.
    state.list_paragraph = true;
    state.num_id = num_id;
    state.ilvl = level;
    for (const ast::Block& block : item) {
      // Only a list standing directly in the item goes one level deeper.
      const auto* ordered = std::get_if<ast::OrderedList>(&block.variant());
      const auto* bullets = std::get_if<ast::BulletList>(&block.variant());
      if (ordered == nullptr && bullets == nullptr) {
        write_docx_block(state, block, out);
        continue;
      }
      // Saved around a nested list because the nested call sets these fields for its own items;
      // restoring them lets later blocks of this item go on with this item's fields, the blank
      // marker included if its first paragraph is already written.
      const ListFields around = save_list_fields(state);
      state.list_paragraph = false;
      if (ordered != nullptr) {
        write_docx_list(state, ordered->items, &ordered->list_attributes, level + 1, out);
      } else {
        write_docx_list(state, bullets->items, nullptr, level + 1, out);
      }
      restore_list_fields(state, around);
    }
  }
  restore_list_fields(state, saved);
}

// The style is swapped only for the duration of these blocks and then put back, so nested quotes
// or definitions restore each other in turn.
void write_styled_blocks(DocxWriteState& state, const ast::Blocks& blocks,
                         std::string_view body_text_style, std::string& out) {
  const auto saved = state.body_text_style;
  state.body_text_style = body_text_style;
  write_docx_blocks(state, blocks, out);
  state.body_text_style = saved;
}

// Visits a block's variant and writes it to out; a raw block writes nothing.
struct BlockWriter {
  DocxWriteState& state;
  std::string& out;

  void operator()(const ast::Plain& b) { write_inline_paragraph(state, "Compact", b.inlines, out); }
  void operator()(const ast::Para& b) { write_inline_paragraph(state, "BodyText", b.inlines, out); }
  // All lines share one paragraph, separated by break runs rather than new paragraphs.
  void operator()(const ast::LineBlock& b) {
    open_docx_paragraph(state, "BodyText"sv, {}, out);
    for (std::size_t i = 0; i < b.lines.size(); ++i) {
      if (i > 0) out += "<w:r><w:br/></w:r>";
      write_docx_inlines(state, b.lines[i], RunContext{}, out);
    }
    close_paragraph(out);
  }
  void operator()(const ast::CodeBlock& b) {
    // Queued before the paragraph opens, so open_docx_paragraph writes the bookmark at the
    // paragraph's start.
    queue_bookmark(state, *b.attr);
    open_docx_paragraph(state, "SourceCode"sv, {}, out);
    write_code_runs(b.text, out);
    close_paragraph(out);
  }
  void operator()(const ast::RawBlock&) {}
  // Only paragraphs asking for BodyText take the quote's style, so Plain blocks inside still come
  // out as Compact.
  void operator()(const ast::BlockQuote& b) { write_styled_blocks(state, b.blocks, "BlockText", out); }
  void operator()(const ast::OrderedList& b) {
    write_docx_list(state, b.items, &b.list_attributes, 0, out);
  }
  void operator()(const ast::BulletList& b) { write_docx_list(state, b.items, nullptr, 0, out); }
  void operator()(const ast::DefinitionList& b) {
    for (const ast::DefinitionItem& item : b.items) {
      write_inline_paragraph(state, "DefinitionTerm", item.term, out);
      for (const ast::Blocks& definition : item.definitions) {
        write_styled_blocks(state, definition, "Definition", out);
      }
    }
  }
  void operator()(const ast::Header& b) {
    static constexpr std::string_view kStyles[] = {"Heading1", "Heading2", "Heading3",
                                                   "Heading4", "Heading5", "Heading6",
                                                   "Heading7", "Heading8", "Heading9"};
    // Clamped so the index stays inside kStyles: level 0 or below gives Heading1, level 12 gives
    // Heading9.
    const std::int64_t level = std::clamp<std::int64_t>(b.level, 1, 9);
    queue_bookmark(state, *b.attr);
    write_inline_paragraph(state, kStyles[level - 1], b.inlines, out);
  }
  void operator()(const ast::HorizontalRule&) {
    // With no style given, no pStyle element is written.
    open_docx_paragraph(state, std::nullopt, kRuleProperties, out);
    close_paragraph(out);
  }
  void operator()(const Box<ast::Table>& b) {
    queue_bookmark(state, *b->attr);
    write_docx_table(state, *b, out);
  }
  // Plain and Para blocks in the figure and its caption take the two styles; any other block is
  // written as usual.
  void operator()(const ast::Figure& b) {
    queue_bookmark(state, *b.attr);
    write_caption_blocks(state, b.blocks, "CaptionedFigure", out);
    write_caption_blocks(state, b.caption->blocks, "ImageCaption", out);
  }
  void operator()(const ast::Div& b) {
    queue_bookmark(state, *b.attr);
    write_docx_blocks(state, b.blocks, out);
  }
};

}  // namespace

// Writes the paragraph properties in the order WordprocessingML expects them: style, numbering,
// extra properties, then justification.
void open_docx_paragraph(DocxWriteState& state, std::optional<std::string_view> style,
                         std::string_view extra, std::string& out) {
  out += "<w:p><w:pPr>";
  if (style) {
    // Only BodyText is replaced, and only while an enclosing block has set a body text style.
    if (*style == "BodyText" && state.body_text_style) style = state.body_text_style;
    out += "<w:pStyle w:val=\"";
    out += *style;
    out += "\"/>";
  }
  if (state.list_paragraph) {
    out += "<w:numPr><w:ilvl w:val=\"";
    append_decimal(out, state.ilvl);
    out += "\"/><w:numId w:val=\"";
    append_decimal(out, state.num_id);
    out += "\"/></w:numPr>";
    // The first paragraph of an item carries its number, every later one a blank marker.
    state.num_id = kContinuationNumId;
  }
  out += extra;
  if (state.paragraph_alignment) {
    out += "<w:jc w:val=\"";
    out += *state.paragraph_alignment;
    out += "\"/>";
  }
  out += "</w:pPr>";
  // The bookmarks of the blocks this paragraph opens mark its start.
  write_pending_bookmarks(state, out);
}

void write_inline_paragraph(DocxWriteState& state, std::string_view style,
                            const ast::Inlines& inlines, std::string& out) {
  open_docx_paragraph(state, style, {}, out);
  write_docx_inlines(state, inlines, RunContext{}, out);
  close_paragraph(out);
}

// Plain and Para become paragraphs in the given style; every other block goes through
// write_docx_block unchanged.
void write_caption_blocks(DocxWriteState& state, const ast::Blocks& blocks,
                          std::string_view style, std::string& out) {
  for (const ast::Block& block : blocks) {
    if (const auto* plain = std::get_if<ast::Plain>(&block.variant())) {
      write_inline_paragraph(state, style, plain->inlines, out);
    } else if (const auto* para = std::get_if<ast::Para>(&block.variant())) {
      write_inline_paragraph(state, style, para->inlines, out);
    } else {
      write_docx_block(state, block, out);
    }
  }
}

// Writes nothing once the nesting is too deep or the state has stopped; otherwise the output
// appended from the mark on is charged to the state.
void write_docx_block(DocxWriteState& state, const ast::Block& block, std::string& out) {
  const NestingGuard guard(state.depth);
  if (guard.too_deep() || state.stopped()) return;
  const OutputMark mark = state.mark(out);
  std::visit(BlockWriter{state, out}, block.variant());
  state.charge(mark, out);
}

// Each block goes through write_docx_block, so the depth and stop checks apply to every one.
void write_docx_blocks(DocxWriteState& state, const ast::Blocks& blocks, std::string& out) {
  for (const ast::Block& block : blocks) write_docx_block(state, block, out);
}

}  // namespace vel::docx
