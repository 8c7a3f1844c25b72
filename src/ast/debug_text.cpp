/*
 * Prints a document tree as text: records as `Name { field: value, ... }`, variants as
 * `Name(payload, ...)`, lists in brackets, strings quoted with escapes, and doubles from the
 * digits shortest_double gives. Printer does all the walking and appends to a string the caller
 * owns. The public functions make one for a block list, a single block or a single inline.
 * debug_text_pieces runs the same walk but hands the text to a sink in pieces of about 64 KiB, so
 * the pieces joined equal what debug_text returns for the same blocks.
 */
#include "ast/debug_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "ast/enum_names.hpp"
#include "core/number.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::ast {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool needs_unicode_escape(char32_t c) {
  using unicode::GeneralCategory;
  if (unicode::is_grapheme_extend(c)) return true;
  switch (unicode::general_category(c)) {
    case GeneralCategory::Cc:
    case GeneralCategory::Cf:
    case GeneralCategory::Cs:
    case GeneralCategory::Co:
    case GeneralCategory::Cn:
    case GeneralCategory::Zl:
    case GeneralCategory::Zp:
      return true;
    case GeneralCategory::Zs:
      return c != U' ';
    default:
      return false;
  }
}

void unicode_escape(char32_t c, std::string& out) {
  out += "\\u{";
  int shift = 20;
  while (shift > 0 && ((c >> shift) & 0xF) == 0) shift -= 4;
  for (; shift >= 0; shift -= 4) out += kHexDigits[(c >> shift) & 0xF];
  out += '}';
}

// Records print as `Name { field: value, ... }`; variants as `Name(payload, ...)`. The walk
// recurses along the tree, whose depth the reader that built it has bounded.
class Printer {
 public:
  // Without a sink, all the text stays in out until the caller takes it.
  explicit Printer(std::string& out) : out_(out) {}
  // A printer that hands out what it has printed whenever it holds kPieceBytes or more.
  Printer(std::string& out, const std::function<void(std::string_view)>& sink)
      : out_(out), sink_(&sink) {}

  void blocks(const Blocks& items) {
    list(items, [&](const Block& b) { block(b); });
  }

  // Each kind prints its fields in the order the node holds them, separated by sep. A kind without
  // fields prints its bare name with no parentheses. The last branch asserts that the remaining
  // kind is Div, so a kind added to the variant without its own branch here fails to compile.
  void block(const Block& node) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Plain>) {
            variant("Plain", [&] { inlines(v.inlines); });
          } else if constexpr (std::is_same_v<T, Para>) {
            variant("Para", [&] { inlines(v.inlines); });
          } else if constexpr (std::is_same_v<T, LineBlock>) {
            variant("LineBlock", [&] { list(v.lines, [&](const Inlines& l) { inlines(l); }); });
          } else if constexpr (std::is_same_v<T, CodeBlock>) {
            variant("CodeBlock", [&] {
              attr(*v.attr);
              sep();
              text(v.text);
            });
          } else if constexpr (std::is_same_v<T, RawBlock>) {
            variant("RawBlock", [&] {
              format(*v.format);
              sep();
              text(v.text);
            });
          } else if constexpr (std::is_same_v<T, BlockQuote>) {
            variant("BlockQuote", [&] { blocks(v.blocks); });
          } else if constexpr (std::is_same_v<T, OrderedList>) {
            variant("OrderedList", [&] {
              // The enum values index the name tables directly. The record sits inside the
              // variant's parentheses, ahead of the items.
              const ListAttributes& la = v.list_attributes;
              out_ += "ListAttributes { start: ";
              integer(la.start);
              out_ += ", style: ";
              out_ += kStyleNames[static_cast<std::size_t>(la.style)];
              out_ += ", delim: ";
              out_ += kDelimNames[static_cast<std::size_t>(la.delim)];
              out_ += " }";
              sep();
              block_lists(v.items);
            });
          } else if constexpr (std::is_same_v<T, BulletList>) {
            variant("BulletList", [&] { block_lists(v.items); });
          } else if constexpr (std::is_same_v<T, DefinitionList>) {
            variant("DefinitionList", [&] {
              // Each item prints as a pair: its term, then its list of definitions, each of which
              // is a block list.
              list(v.items, [&](const DefinitionItem& item) {
                out_ += '(';
                inlines(item.term);
                sep();
                block_lists(item.definitions);
                out_ += ')';
              });
            });
          } else if constexpr (std::is_same_v<T, Header>) {
            variant("Header", [&] {
              integer(v.level);
              sep();
              attr(*v.attr);
              sep();
              inlines(v.inlines);
            });
          } else if constexpr (std::is_same_v<T, HorizontalRule>) {
            out_ += "HorizontalRule";
          } else if constexpr (std::is_same_v<T, Box<Table>>) {
            // The table is boxed in the variant, so it is dereferenced before printing.
            variant("Table", [&] { table(*v); });
          } else if constexpr (std::is_same_v<T, Figure>) {
            variant("Figure", [&] {
              attr(*v.attr);
              sep();
              caption(*v.caption);
              sep();
              blocks(v.blocks);
            });
          } else {
            static_assert(std::is_same_v<T, Div>);
            variant("Div", [&] {
              attr(*v.attr);
              sep();
              blocks(v.blocks);
            });
          }
        },
        node.variant());
  }

  // Same scheme as block: Space, SoftBreak and LineBreak print as bare names, and the closing
  // static_assert makes an unhandled inline kind a compile error.
  void inline_(const Inline& node) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Str>) {
            variant("Str", [&] { text(v.text); });
          } else if constexpr (std::is_same_v<T, Emph>) {
            variant("Emph", [&] { inlines(v.inlines); });
          } else if constexpr (std::is_same_v<T, Underline>) {
            variant("Underline", [&] { inlines(v.inlines); });
          } else if constexpr (std::is_same_v<T, Strong>) {
            variant("Strong", [&] { inlines(v.inlines); });
          } else if constexpr (std::is_same_v<T, Strikeout>) {
            variant("Strikeout", [&] { inlines(v.inlines); });
          } else if constexpr (std::is_same_v<T, Superscript>) {
            variant("Superscript", [&] { inlines(v.inlines); });
          } else if constexpr (std::is_same_v<T, Subscript>) {
            variant("Subscript", [&] { inlines(v.inlines); });
          } else if constexpr (std::is_same_v<T, SmallCaps>) {
            variant("SmallCaps", [&] { inlines(v.inlines); });
          } else if constexpr (std::is_same_v<T, Quoted>) {
            variant("Quoted", [&] {
              out_ += kQuoteNames[static_cast<std::size_t>(v.quote_type)];
              sep();
              inlines(v.inlines);
            });
          } else if constexpr (std::is_same_v<T, Cite>) {
            variant("Cite", [&] {
              list(*v.citations, [&](const Citation& c) { citation(c); });
              sep();
              inlines(v.inlines);
            });
          } else if constexpr (std::is_same_v<T, Code>) {
            variant("Code", [&] {
              attr(*v.attr);
              sep();
              text(v.text);
            });
          } else if constexpr (std::is_same_v<T, Space>) {
            out_ += "Space";
          } else if constexpr (std::is_same_v<T, SoftBreak>) {
            out_ += "SoftBreak";
          } else if constexpr (std::is_same_v<T, LineBreak>) {
            out_ += "LineBreak";
          } else if constexpr (std::is_same_v<T, Math>) {
            variant("Math", [&] {
              out_ += kMathNames[static_cast<std::size_t>(v.math_type)];
              sep();
              text(v.text);
            });
          } else if constexpr (std::is_same_v<T, RawInline>) {
            variant("RawInline", [&] {
              format(*v.format);
              sep();
              text(v.text);
            });
          } else if constexpr (std::is_same_v<T, Link>) {
            // Link and Image share one printer for attributes, content and target and differ only
            // in the name written.
            variant("Link", [&] { link_like(*v.attr, v.inlines, *v.target); });
          } else if constexpr (std::is_same_v<T, Image>) {
            variant("Image", [&] { link_like(*v.attr, v.inlines, *v.target); });
          } else if constexpr (std::is_same_v<T, Note>) {
            variant("Note", [&] { blocks(v.blocks); });
          } else {
            static_assert(std::is_same_v<T, Span>);
            variant("Span", [&] {
              attr(*v.attr);
              sep();
              inlines(v.inlines);
            });
          }
        },
        node.variant());
  }

 private:
  // Pieces are cut only after a list item, so a piece can exceed this by the text of the item just
  // finished.
  static constexpr std::size_t kPieceBytes = 1 << 16;

  void sep() { out_ += ", "; }
  void text(std::string_view s) { debug_quote(s, out_); }

  // 24 bytes hold any integer of up to 64 bits: 20 digits and a sign.
  template <class I>
  void integer(I value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
  }

  // Writes the items in brackets with ", " between them. With a sink, after each item at any
  // depth, the text so far is handed out and dropped once it reaches kPieceBytes. The cut never
  // splits a quoted string, since text() writes one whole, but it may fall inside an unfinished
  // record.
  template <class T, class F>
  void list(const std::vector<T>& items, F&& each) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) sep();
      each(items[i]);
      if (sink_ != nullptr && out_.size() >= kPieceBytes) {
        (*sink_)(out_);
        out_.clear();
      }
    }
    out_ += ']';
  }

  template <class F>
  void variant(std::string_view name, F&& payloads) {
    out_ += name;
    out_ += '(';
    payloads();
    out_ += ')';
  }

  void inlines(const Inlines& items) {
    list(items, [&](const Inline& i) { inline_(i); });
  }
  void block_lists(const std::vector<Blocks>& items) {
    list(items, [&](const Blocks& b) { blocks(b); });
  }

  void format(const Format& f) {
    variant("Format", [&] { text(f.text); });
  }

  // Classes print as a list of quoted strings, and key-value attributes as a list of (key, value)
  // pairs.
  void attr(const Attr& a) {
    out_ += "Attr { identifier: ";
    text(a.identifier);
    out_ += ", classes: ";
    list(a.classes, [&](const std::string& c) { text(c); });
    out_ += ", attributes: ";
    list(a.attributes, [&](const std::pair<std::string, std::string>& kv) {
      out_ += '(';
      text(kv.first);
      sep();
      text(kv.second);
      out_ += ')';
    });
    out_ += " }";
  }

  void link_like(const Attr& a, const Inlines& content, const Target& t) {
    attr(a);
    sep();
    inlines(content);
    out_ += ", Target { url: ";
    text(t.url);
    out_ += ", title: ";
    text(t.title);
    out_ += " }";
  }

  void citation(const Citation& c) {
    out_ += "Citation { citation_id: ";
    text(c.citation_id);
    out_ += ", citation_prefix: ";
    inlines(c.citation_prefix);
    out_ += ", citation_suffix: ";
    inlines(c.citation_suffix);
    out_ += ", citation_mode: ";
    out_ += kCitationModeNames[static_cast<std::size_t>(c.citation_mode)];
    out_ += ", citation_note_num: ";
    integer(c.citation_note_num);
    out_ += ", citation_hash: ";
    integer(c.citation_hash);
    out_ += " }";
  }

  // The short caption is optional: it prints as Some(...) around its inlines, or as None.
  void caption(const Caption& c) {
    out_ += "Caption { short: ";
    if (c.short_caption) {
      out_ += "Some(";
      inlines(*c.short_caption);
      out_ += ')';
    } else {
      out_ += "None";
    }
    out_ += ", blocks: ";
    blocks(c.blocks);
    out_ += " }";
  }

  // Each row prints its attributes and then its cells. Each cell prints alignment, spans and
  // content, so a cell's blocks nest a whole block printer inside the row record.
  void rows(const std::vector<Row>& items) {
    list(items, [&](const Row& r) {
      out_ += "Row { attr: ";
      attr(*r.attr);
      out_ += ", cells: ";
      list(r.cells, [&](const Cell& c) {
        out_ += "Cell { attr: ";
        attr(*c.attr);
        out_ += ", alignment: ";
        out_ += kAlignmentNames[static_cast<std::size_t>(c.alignment)];
        out_ += ", row_span: ";
        integer(c.row_span);
        out_ += ", col_span: ";
        integer(c.col_span);
        out_ += ", blocks: ";
        blocks(c.blocks);
        out_ += " }";
      });
      out_ += " }";
    });
  }

  void table(const Table& t) {
    out_ += "Table { attr: ";
    attr(*t.attr);
    out_ += ", caption: ";
    caption(t.caption);
    out_ += ", colspecs: ";
    list(t.colspecs, [&](const ColSpec& c) {
      out_ += "ColSpec { alignment: ";
      out_ += kAlignmentNames[static_cast<std::size_t>(c.alignment)];
      out_ += ", width: ";
      // An absent width prints as ColWidthDefault, and a present one as ColWidth around the double
      // as append_debug_double writes it.
      if (c.width.width) {
        out_ += "ColWidth(";
        append_debug_double(*c.width.width, out_);
        out_ += ')';
      } else {
        out_ += "ColWidthDefault";
      }
      out_ += " }";
    });
    out_ += ", head: TableHead { attr: ";
    attr(*t.head.attr);
    out_ += ", rows: ";
    rows(t.head.rows);
    out_ += " }, bodies: ";
    list(t.bodies, [&](const TableBody& b) {
      out_ += "TableBody { attr: ";
      attr(*b.attr);
      out_ += ", row_head_columns: ";
      integer(b.row_head_columns);
      out_ += ", head: ";
      rows(b.head);
      out_ += ", body: ";
      rows(b.body);
      out_ += " }";
    });
    out_ += ", foot: TableFoot { attr: ";
    attr(*t.foot.attr);
    out_ += ", rows: ";
    rows(t.foot.rows);
    // Closes the foot's record and then the table's own.
    out_ += " } }";
  }

  // Owned by the caller. The printer only appends to it, and with a sink it clears it after
  // handing over each piece.
  std::string& out_;
  // Null when there is no sink, and then list never hands anything out.
  const std::function<void(std::string_view)>* sink_ = nullptr;
};

}  // namespace

void debug_quote(std::string_view text, std::string& out) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    switch (c) {
      // continue here goes on with the while loop and skips the copy below.
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\\': out += "\\\\"; continue;
      case '"': out += "\\\""; continue;
      default: break;
    }
    if ((c >= 0x20 && c < 0x7F) || !needs_unicode_escape(c)) {
      // Copies the bytes that next_char consumed rather than re-encoding c.
      out.append(text.data() + start, pos - start);
    } else {
      unicode_escape(c, out);
    }
  }
  out += '"';
}

// Writes NaN, the infinities and zero as fixed words, keeping the sign of zero. Magnitudes from
// 1e-4 up to but not including 1e16 go to append_positional, and all others are written in
// exponent form.
void append_debug_double(double value, std::string& out) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // value == 0 also holds for -0.0, so signbit tells the two apart.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  const ShortestDouble d = shortest_double(value);
  if (d.negative) out += '-';
  const int e = d.exponent;
  const int n = static_cast<int>(d.digits.size());
  const double magnitude = std::fabs(value);
  // Outside [1e-4, 1e16) the digits are written as d.ddd, followed by e and d.exponent as the
  // power of ten of the first digit. A single digit gets no point, so digits "1" with exponent 16
  // print as 1e16, and "25" with exponent -5 print as 2.5e-5.
  if (magnitude >= 1e16 || magnitude < 1e-4) {
    out += d.digits[0];
    if (n > 1) {
      out += '.';
      out.append(d.digits, 1);
    }
    out += 'e';
    out += std::to_string(e);
    return;
  }
  append_positional(d, out);
}

std::string debug_text(const std::vector<Block>& blocks) {
  std::string out;
  Printer(out).blocks(blocks);
  return out;
}

void debug_text_pieces(const std::vector<Block>& blocks,
                       const std::function<void(std::string_view)>& sink) {
  std::string out;
  Printer(out, sink).blocks(blocks);
  // Hands over whatever the walk left after its last piece. This is never empty, since the outer
  // list's closing bracket is written after any cut, so the sink is called at least once.
  sink(out);
}

std::string debug_text(const Block& block) {
  std::string out;
  // A single block or inline prints without surrounding brackets.
  Printer(out).block(block);
  return out;
}

std::string debug_text(const Inline& node) {
  std::string out;
  Printer(out).inline_(node);
  return out;
}

}  // namespace vel::ast
