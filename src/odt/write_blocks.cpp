// Blocks as the body of content.xml: paragraphs, headings with bookmarks, code as
// preformatted paragraphs, line blocks, definition lists and rules. Block quotes have no
// element: they indent their paragraphs through automatic P styles.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "core/grow_buffer.hpp"
#include "core/text.hpp"
#include "odt/write_render.hpp"
#include "package/xml_escape.hpp"

namespace vel::odt {
namespace {

// Deeper quotes share the indent of the last Quotations style.
constexpr unsigned kMaxQuoteLevel = 6;
constexpr std::int64_t kMaxHeadingLevel = 10;
// What remembering one written bookmark takes: the view, the hash node and its bucket.
constexpr std::uint64_t kBookmarkEntryBytes = 64;

// Makes room in out for more bytes at once, doubling its room as a string does. Markup far
// larger than out so far would otherwise fill the room exactly, and the closing tag after it
// copy it again to a room twice as large, the markup itself still held beside both.
void make_room(std::string& out, std::size_t more) {
  const std::size_t needed = out.size() + more;
  if (needed > out.capacity()) out.reserve(std::max(needed, 2 * out.capacity()));
}

// More than the tags around a paragraph's or a heading's markup take, their style names and
// numbers included.
constexpr std::size_t kTagRoom = 128;

void append_paragraph(std::string& out, std::string_view style, std::string_view markup) {
  make_room(out, style.size() + markup.size() + kTagRoom);
  out += "<text:p text:style-name=\"";
  out += style;
  if (markup.empty()) {
    out += "\"/>";
    return;
  }
  out += "\">";
  out += markup;
  out += "</text:p>";
}

void append_inline_paragraph(OdtWriter& writer, std::string& out, const ast::Inlines& inlines,
                             std::string_view base) {
  // Bookmarks waiting for a paragraph are this one's, not those of a note's paragraphs
  // within it.
  std::string markup = take_pending_bookmarks(writer);
  // The inlines first: styles met inside them (a note's) take their numbers before the
  // paragraph's own. Most paragraphs have no bookmark: their markup is taken, not copied.
  if (markup.empty()) {
    markup = odt_inline_xml(writer, inlines, TextFormat{});
  } else {
    markup += odt_inline_xml(writer, inlines, TextFormat{});
  }
  append_paragraph(out, paragraph_style(writer, base), markup);
}

void append_heading(OdtWriter& writer, std::string& out, const ast::Header& header) {
  const std::int64_t level = std::clamp<std::int64_t>(header.level, 1, kMaxHeadingLevel);
  const std::string pending = take_pending_bookmarks(writer);
  const bool own = claim_bookmark(writer, header.attr->identifier, true);
  const std::string markup = odt_inline_xml(writer, header.inlines, TextFormat{});
  const std::string n = std::to_string(level);
  make_room(out, pending.size() + markup.size() + kTagRoom);
  out += "<text:h text:style-name=\"Heading_20_";
  out += n;
  out += "\" text:outline-level=\"";
  out += n;
  out += "\">";
  out += pending;
  if (own) {
    append_bookmark_range(out, writer, header.attr->identifier, markup);
  } else {
    out += markup;
  }
  out += "</text:h>";
}

void append_block(OdtWriter& writer, std::string& out, const ast::Block& block) {
  if (writer.stopped()) return;
  const OutputMark mark = writer.mark(out);
  std::visit(
      [&](const auto& b) {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para>) {
          append_inline_paragraph(writer, out, b.inlines, "Text_20_body");
        } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
          std::string markup = take_pending_bookmarks(writer);
          for (std::size_t i = 0; i < b.lines.size(); ++i) {
            if (i > 0) markup += "<text:line-break/>";
            markup += odt_inline_xml(writer, b.lines[i], TextFormat{});
          }
          append_paragraph(out, paragraph_style(writer, "Text_20_body"), markup);
        } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
          queue_bookmark(writer, *b.attr);
          const std::string style = paragraph_style(writer, "Preformatted_20_Text");
          for (std::string_view line : split_text_lines(b.text)) {
            std::string markup = take_pending_bookmarks(writer);
            append_odt_spaces(markup, line);
            append_paragraph(out, style, markup);
          }
        } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
          // Raw content of any format has no place in the package.
        } else if constexpr (std::is_same_v<T, ast::BlockQuote>) {
          ++writer.quote_depth;
          append_blocks_xml(writer, b.blocks, out);
          --writer.quote_depth;
        } else if constexpr (std::is_same_v<T, ast::OrderedList>) {
          append_list_xml(writer, ListKind{true, b.list_attributes}, b.items, out);
        } else if constexpr (std::is_same_v<T, ast::BulletList>) {
          append_list_xml(writer, ListKind{}, b.items, out);
        } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
          for (const ast::DefinitionItem& item : b.items) {
            if (writer.stopped()) break;
            append_inline_paragraph(writer, out, item.term, "Definition_20_Term");
            for (const ast::Blocks& definition : item.definitions) {
              append_blocks_xml(writer, definition, out);
            }
          }
        } else if constexpr (std::is_same_v<T, ast::Header>) {
          append_heading(writer, out, b);
        } else if constexpr (std::is_same_v<T, ast::HorizontalRule>) {
          out += "<text:p text:style-name=\"Horizontal_20_Line\"/>";
        } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
          append_table_xml(writer, *b, out);
        } else if constexpr (std::is_same_v<T, ast::Figure>) {
          queue_bookmark(writer, *b.attr);
          append_blocks_xml(writer, b.blocks, out);
          append_blocks_xml(writer, b.caption->blocks, out);
        } else if constexpr (std::is_same_v<T, ast::Div>) {
          queue_bookmark(writer, *b.attr);
          append_blocks_xml(writer, b.blocks, out);
        }
      },
      block.variant());
  writer.charge(mark, out);
}

}  // namespace

bool claim_bookmark(OdtWriter& writer, std::string_view id, bool always) {
  if (id.empty() || (!always && !writer.ids->linked(id))) return false;
  if (!writer.bookmarked.insert(id).second) return false;
  writer.budget->charge(BudgetItem::DocumentTree, kBookmarkEntryBytes);
  return true;
}

void append_bookmark(std::string& out, const OdtWriter& writer, std::string_view id) {
  out += "<text:bookmark text:name=\"";
  package::append_escaped_xml(out, writer.bookmark_names->name(id));
  out += "\"/>";
}

void append_bookmark_start(std::string& out, const OdtWriter& writer, std::string_view id) {
  out += "<text:bookmark-start text:name=\"";
  package::append_escaped_xml(out, writer.bookmark_names->name(id));
  out += "\"/>";
}

void append_bookmark_end(std::string& out, const OdtWriter& writer, std::string_view id) {
  out += "<text:bookmark-end text:name=\"";
  package::append_escaped_xml(out, writer.bookmark_names->name(id));
  out += "\"/>";
}

void append_bookmark_range(std::string& out, const OdtWriter& writer, std::string_view id,
                           std::string_view markup) {
  append_bookmark_start(out, writer, id);
  out += markup;
  append_bookmark_end(out, writer, id);
}

void queue_bookmark(OdtWriter& writer, const ast::Attr& attr) {
  if (claim_bookmark(writer, attr.identifier)) writer.pending_bookmarks.push_back(attr.identifier);
}

std::string take_pending_bookmarks(OdtWriter& writer) {
  std::string out;
  for (const std::string_view id : writer.pending_bookmarks) append_bookmark(out, writer, id);
  writer.pending_bookmarks.clear();
  return out;
}

std::string paragraph_style(OdtWriter& writer, std::string_view base) {
  if (writer.quote_depth == 0) return std::string(base);
  const unsigned level = std::min(writer.quote_depth, kMaxQuoteLevel);
  auto& styles = writer.paragraph_styles;
  auto found = std::find_if(styles.begin(), styles.end(), [&](const ParagraphStyle& s) {
    return s.base == base && s.level == level;
  });
  if (found == styles.end()) {
    styles.push_back(ParagraphStyle{base, level});
    found = styles.end() - 1;
  }
  return "P" + std::to_string(found - styles.begin() + 1);
}

namespace {

// A block that wrote no paragraph (an empty division) still holds its bookmark: in one of its
// own, where the block stands.
void append_pending_bookmarks(OdtWriter& writer, std::string& out) {
  if (!writer.pending_bookmarks.empty()) {
    append_paragraph(out, paragraph_style(writer, "Text_20_body"), take_pending_bookmarks(writer));
  }
}

}  // namespace

void append_blocks_xml(OdtWriter& writer, const ast::Blocks& blocks, std::string& out) {
  NestingGuard guard(writer.nesting);
  if (guard.too_deep()) return;
  for (const ast::Block& block : blocks) append_block(writer, out, block);
  append_pending_bookmarks(writer, out);
}

void append_body_xml(OdtWriter& writer, const ast::Blocks& blocks, GrowBuffer& out) {
  NestingGuard guard(writer.nesting);
  if (guard.too_deep()) return;
  std::string piece;
  for (const ast::Block& block : blocks) {
    append_block(writer, piece, block);
    if (piece.size() >= kGrowPieceBytes) {
      out.append(piece);
      piece.clear();
    }
  }
  append_pending_bookmarks(writer, piece);
  out.append(piece);
}

}  // namespace vel::odt
