/*
 * Serializes the document tree to compact JSON in one recursive Writer pass that appends tokens
 * straight into a caller-owned string. Each tree node becomes an object tagged with "t" and, when
 * it has payload, a "c" member; records such as attrs, targets and table parts become fixed-order
 * JSON arrays. Block writes are measured against a shared Budget and stop once it refuses, and
 * inline lists ask an OutputGrowth before each element. The free functions escape strings and
 * format doubles, and the three tree_to_json overloads differ only in whether a caller's budget
 * limits the output.
 */
#include "ast/json_write.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "ast/enum_names.hpp"
#include "core/number.hpp"

namespace vel::ast {
namespace {

// One walk over the tree, emitting tokens straight into the buffer. The recursion follows
// the tree's nesting, which every reader bounds with its own limit.
class Writer {
 public:
  // Holds references only, so out and budget must outlive the Writer; every write appends after
  // whatever out already held.
  Writer(std::string& out, Budget& budget) : out_(out), budget_(budget) {}

  // Key order is fixed: version, meta, blocks. With api_version {1,22} this writes [1,22], and an
  // empty version writes [].
  void document(const Pandoc& doc) {
    out_ += "{\"pandoc-api-version\":[";
    for (std::size_t i = 0; i < doc.api_version.size(); ++i) {
      if (i) out_ += ',';
      integer(doc.api_version[i]);
    }
    out_ += "],\"meta\":";
    meta(doc.meta);
    out_ += ",\"blocks\":";
    blocks(doc.blocks);
    out_ += '}';
  }

 private:
  void raw(std::string_view s) { out_ += s; }
  void str(std::string_view s) { append_json_string(s, out_); }

  // 24 bytes fit any 64-bit value: the longest, -9223372036854775808, is 20 characters. Only the
  // end pointer of the to_chars result is used.
  template <class I>
  void integer(I value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, r.ptr);
  }

  // Writes items as a JSON array, calling each for every element with commas between; an empty
  // vector gives [].
  template <class T, class F>
  void list(const std::vector<T>& items, F&& each) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out_ += ',';
      each(items[i]);
    }
    out_ += ']';
  }

  // {"t":"Name"} for a variant without payload.
  void unit(std::string_view name) {
    // The name goes in unescaped, so it must contain no quote or backslash; the same holds for
    // open.
    out_ += "{\"t\":\"";
    out_ += name;
    out_ += "\"}";
  }
  // {"t":"Name","c": ... the caller writes the content, then close() ...
  void open(std::string_view name) {
    out_ += "{\"t\":\"";
    out_ += name;
    out_ += "\",\"c\":";
  }
  void close() { out_ += '}'; }

  // Indexes names by the enum's underlying value, so enumerators must run from 0 to N-1 in the
  // order of the names array; operator[] does no range check.
  template <class E, std::size_t N>
  void enumeration(E value, const std::array<std::string_view, N>& names) {
    unit(names[static_cast<std::size_t>(value)]);
  }

  void texts(const std::vector<std::string>& items) {
    list(items, [&](const std::string& s) { str(s); });
  }
  // An OutputGrowth taken at the list's start is asked before each element whether output may
  // still grow; when it says no, that element's content is not written. settle is then called with
  // the final size.
  void inlines(const Inlines& items) {
    OutputGrowth growth(budget_, out_.size());
    list(items, [&](const Inline& i) {
      if (growth.holds(budget_, out_.size())) inline_(i);
    });
    growth.settle(budget_, out_.size());
  }
  void blocks(const Blocks& items) {
    list(items, [&](const Block& b) { block(b); });
  }
  // Each item is its own array of blocks, so a list holding one empty item writes [[]].
  void block_lists(const std::vector<Blocks>& items) {
    list(items, [&](const Blocks& b) { blocks(b); });
  }

  // Always three slots: [identifier, [classes], [[key, value], ...]]; an empty Attr gives
  // ["",[],[]]. Pairs are written in stored order, duplicates included.
  void attr(const Attr& a) {
    out_ += '[';
    str(a.identifier);
    out_ += ',';
    texts(a.classes);
    out_ += ',';
    list(a.attributes, [&](const std::pair<std::string, std::string>& kv) {
      out_ += '[';
      str(kv.first);
      out_ += ',';
      str(kv.second);
      out_ += ']';
    });
    out_ += ']';
  }

  void target(const Target& t) {
    out_ += '[';
    str(t.url);
    out_ += ',';
    str(t.title);
    out_ += ']';
  }

  // An absent short caption writes null while a present but empty one writes [], so the two stay
  // distinguishable.
  void caption(const Caption& c) {
    out_ += '[';
    if (c.short_caption) {
      inlines(*c.short_caption);
    } else {
      out_ += "null";
    }
    out_ += ',';
    blocks(c.blocks);
    out_ += ']';
  }

  // No width gives {"t":"ColWidthDefault"}; a width of 0.5 gives {"t":"ColWidth","c":0.5} through
  // append_json_double.
  void col_width(const ColWidth& w) {
    if (!w.width) return unit("ColWidthDefault");
    open("ColWidth");
    append_json_double(*w.width, out_);
    close();
  }

  // Each row is [attr, [cells]] and each cell is [attr, alignment, row span, column span,
  // [blocks]]. Row and cell attrs are dereferenced, so they must hold a value.
  void rows(const std::vector<Row>& items) {
    list(items, [&](const Row& r) {
      out_ += '[';
      attr(*r.attr);
      out_ += ',';
      list(r.cells, [&](const Cell& c) {
        out_ += '[';
        attr(*c.attr);
        out_ += ',';
        enumeration(c.alignment, kAlignmentNames);
        out_ += ',';
        integer(c.row_span);
        out_ += ',';
        integer(c.col_span);
        out_ += ',';
        blocks(c.blocks);
        out_ += ']';
      });
      out_ += ']';
    });
  }

  // TableHead and TableFoot share the shape [attr, rows].
  void head_or_foot(const Attr& a, const std::vector<Row>& r) {
    out_ += '[';
    attr(a);
    out_ += ',';
    rows(r);
    out_ += ']';
  }

  // Six slots in order: attr, caption, column specs, head, bodies, foot. Each body is [attr,
  // row-head column count, head rows, body rows].
  void table(const Table& t) {
    out_ += '[';
    attr(*t.attr);
    out_ += ',';
    caption(t.caption);
    out_ += ',';
    list(t.colspecs, [&](const ColSpec& c) {
      out_ += '[';
      enumeration(c.alignment, kAlignmentNames);
      out_ += ',';
      col_width(c.width);
      out_ += ']';
    });
    out_ += ',';
    head_or_foot(*t.head.attr, t.head.rows);
    out_ += ',';
    list(t.bodies, [&](const TableBody& b) {
      out_ += '[';
      attr(*b.attr);
      out_ += ',';
      integer(b.row_head_columns);
      out_ += ',';
      rows(b.head);
      out_ += ',';
      rows(b.body);
      out_ += ']';
    });
    out_ += ',';
    head_or_foot(*t.foot.attr, t.foot.rows);
    out_ += ']';
  }

  // Keys are written in this fixed order; the hash goes through integer, so even the int64 minimum
  // prints in full.
  void citation(const Citation& c) {
    out_ += "{\"citationId\":";
    str(c.citation_id);
    out_ += ",\"citationPrefix\":";
    inlines(c.citation_prefix);
    out_ += ",\"citationSuffix\":";
    inlines(c.citation_suffix);
    out_ += ",\"citationMode\":";
    enumeration(c.citation_mode, kCitationModeNames);
    out_ += ",\"citationNoteNum\":";
    integer(c.citation_note_num);
    out_ += ",\"citationHash\":";
    integer(c.citation_hash);
    out_ += '}';
  }

  // [attr, [inlines], [url, title]]: the content of Link and Image.
  void link_like(std::string_view name, const Attr& a, const Inlines& text, const Target& t) {
    open(name);
    out_ += '[';
    attr(a);
    out_ += ',';
    inlines(text);
    out_ += ',';
    target(t);
    out_ += ']';
    close();
  }

  void inlines_variant(std::string_view name, const Inlines& items) {
    open(name);
    inlines(items);
    close();
  }

  // Dispatches on the alternative's type at compile time; the static_assert in the last branch
  // stops the build if the variant gains an alternative no branch handles. Attr, citations, target
  // and format are dereferenced with *, so they must hold a value.
  void inline_(const Inline& node) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          // Str's content is the bare string, not an array.
          if constexpr (std::is_same_v<T, Str>) {
            open("Str");
            str(v.text);
            close();
          } else if constexpr (std::is_same_v<T, Emph>) {
            inlines_variant("Emph", v.inlines);
          } else if constexpr (std::is_same_v<T, Underline>) {
            inlines_variant("Underline", v.inlines);
          } else if constexpr (std::is_same_v<T, Strong>) {
            inlines_variant("Strong", v.inlines);
          } else if constexpr (std::is_same_v<T, Strikeout>) {
            inlines_variant("Strikeout", v.inlines);
          } else if constexpr (std::is_same_v<T, Superscript>) {
            inlines_variant("Superscript", v.inlines);
          } else if constexpr (std::is_same_v<T, Subscript>) {
            inlines_variant("Subscript", v.inlines);
          } else if constexpr (std::is_same_v<T, SmallCaps>) {
            inlines_variant("SmallCaps", v.inlines);
          } else if constexpr (std::is_same_v<T, Quoted>) {
            open("Quoted");
            out_ += '[';
            enumeration(v.quote_type, kQuoteNames);
            out_ += ',';
            inlines(v.inlines);
            out_ += ']';
            close();
          } else if constexpr (std::is_same_v<T, Cite>) {
            open("Cite");
            out_ += '[';
            list(*v.citations, [&](const Citation& c) { citation(c); });
            out_ += ',';
            inlines(v.inlines);
            out_ += ']';
            close();
          } else if constexpr (std::is_same_v<T, Code>) {
            open("Code");
            out_ += '[';
            attr(*v.attr);
            out_ += ',';
            str(v.text);
            out_ += ']';
            close();
          } else if constexpr (std::is_same_v<T, Space>) {
            unit("Space");
          } else if constexpr (std::is_same_v<T, SoftBreak>) {
            unit("SoftBreak");
          } else if constexpr (std::is_same_v<T, LineBreak>) {
            unit("LineBreak");
          } else if constexpr (std::is_same_v<T, Math>) {
            open("Math");
            out_ += '[';
            enumeration(v.math_type, kMathNames);
            out_ += ',';
            str(v.text);
            out_ += ']';
            close();
          } else if constexpr (std::is_same_v<T, RawInline>) {
            open("RawInline");
            out_ += '[';
            str(v.format->text);
            out_ += ',';
            str(v.text);
            out_ += ']';
            close();
          } else if constexpr (std::is_same_v<T, Link>) {
            link_like("Link", *v.attr, v.inlines, *v.target);
          } else if constexpr (std::is_same_v<T, Image>) {
            link_like("Image", *v.attr, v.inlines, *v.target);
          } else if constexpr (std::is_same_v<T, Note>) {
            open("Note");
            blocks(v.blocks);
            close();
          } else {
            static_assert(std::is_same_v<T, Span>);
            open("Span");
            out_ += '[';
            attr(*v.attr);
            out_ += ',';
            inlines(v.inlines);
            out_ += ']';
            close();
          }
        },
        node.variant());
  }

  void block(const Block& node) {
    // Charged block by block, so that a tree of many note copies is refused as its text
    // grows; once the budget refuses, nothing more is written.
    if (!budget_.ok()) return;
    // Records the size before this block so that charge is given what the block and everything
    // nested in it appended.
    const OutputMark mark(budget_, out_.size());
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, Plain>) {
            inlines_variant("Plain", v.inlines);
          } else if constexpr (std::is_same_v<T, Para>) {
            inlines_variant("Para", v.inlines);
          } else if constexpr (std::is_same_v<T, LineBlock>) {
            open("LineBlock");
            list(v.lines, [&](const Inlines& line) { inlines(line); });
            close();
          } else if constexpr (std::is_same_v<T, CodeBlock>) {
            open("CodeBlock");
            out_ += '[';
            attr(*v.attr);
            out_ += ',';
            str(v.text);
            out_ += ']';
            close();
          } else if constexpr (std::is_same_v<T, RawBlock>) {
            open("RawBlock");
            out_ += '[';
            str(v.format->text);
            out_ += ',';
            str(v.text);
            out_ += ']';
            close();
          } else if constexpr (std::is_same_v<T, BlockQuote>) {
            open("BlockQuote");
            blocks(v.blocks);
            close();
          } else if constexpr (std::is_same_v<T, OrderedList>) {
            open("OrderedList");
            // The list attributes form an inner array [start, style, delim], followed by the items
            // array.
            out_ += "[[";
            integer(v.list_attributes.start);
            out_ += ',';
            enumeration(v.list_attributes.style, kStyleNames);
            out_ += ',';
            enumeration(v.list_attributes.delim, kDelimNames);
            out_ += "],";
            block_lists(v.items);
            out_ += ']';
            close();
          } else if constexpr (std::is_same_v<T, BulletList>) {
            open("BulletList");
            block_lists(v.items);
            close();
          } else if constexpr (std::is_same_v<T, DefinitionList>) {
            open("DefinitionList");
            list(v.items, [&](const DefinitionItem& item) {
              out_ += '[';
              inlines(item.term);
              out_ += ',';
              block_lists(item.definitions);
              out_ += ']';
            });
            close();
          } else if constexpr (std::is_same_v<T, Header>) {
            open("Header");
            out_ += '[';
            integer(v.level);
            out_ += ',';
            attr(*v.attr);
            out_ += ',';
            inlines(v.inlines);
            out_ += ']';
            close();
          } else if constexpr (std::is_same_v<T, HorizontalRule>) {
            unit("HorizontalRule");
          } else if constexpr (std::is_same_v<T, Box<Table>>) {
            open("Table");
            table(*v);
            close();
          } else if constexpr (std::is_same_v<T, Figure>) {
            open("Figure");
            out_ += '[';
            attr(*v.attr);
            out_ += ',';
            caption(*v.caption);
            out_ += ',';
            blocks(v.blocks);
            out_ += ']';
            close();
          } else {
            static_assert(std::is_same_v<T, Div>);
            open("Div");
            out_ += '[';
            attr(*v.attr);
            out_ += ',';
            blocks(v.blocks);
            out_ += ']';
            close();
          }
        },
        node.variant());
    mark.charge(budget_, out_.size());
  }

  // Keys come out in Meta's iteration order; an empty Meta gives {}.
  void meta(const Meta& m) {
    out_ += '{';
    bool first = true;
    for (const MetaEntry& e : m) {
      if (!first) out_ += ',';
      first = false;
      str(e.key);
      out_ += ':';
      meta_value(e.value);
    }
    out_ += '}';
  }

  // Every branch calls open, so the single close after the if chain balances all six. MetaMap's
  // content is a JSON object, not an array.
  void meta_value(const MetaValue& node) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, MetaMap>) {
            open("MetaMap");
            meta(v.map);
          } else if constexpr (std::is_same_v<T, MetaList>) {
            open("MetaList");
            list(v.items, [&](const MetaValue& item) { meta_value(item); });
          } else if constexpr (std::is_same_v<T, MetaBool>) {
            open("MetaBool");
            raw(v.value ? "true" : "false");
          } else if constexpr (std::is_same_v<T, MetaString>) {
            open("MetaString");
            str(v.text);
          } else if constexpr (std::is_same_v<T, MetaInlines>) {
            open("MetaInlines");
            inlines(v.inlines);
          } else {
            static_assert(std::is_same_v<T, MetaBlocks>);
            open("MetaBlocks");
            blocks(v.blocks);
          }
          close();
        },
        node.variant());
  }

  std::string& out_;
  Budget& budget_;
};

constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string_view text, std::string& out) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != '"' && b != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    out += '\\';
    switch (b) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '\b': out += 'b'; break;
      case '\t': out += 't'; break;
      case '\n': out += 'n'; break;
      case '\f': out += 'f'; break;
      case '\r': out += 'r'; break;
      default:
        out += "u00";
        out += kHexDigits[b >> 4];
        out += kHexDigits[b & 0xF];
    }
  }
  // Flushes the tail after the last escape, or the whole text when nothing needed escaping.
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void append_json_double(double value, std::string& out) {
  // NaN and the infinities have no JSON number form, so they become null.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Both 0.0 and -0.0 compare equal to 0 and are handled before shortest_double; signbit keeps
  // their signs apart.
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  const ShortestDouble d = shortest_double(value);
  if (d.negative) out += '-';
  const int e = d.exponent;
  const int n = static_cast<int>(d.digits.size());
  // Exponents from -5 to 15 are written positionally: 1e-5 as 0.00001 and 1e15 as
  // 1000000000000000.0, while 1e-6 and 1e16 fall through to scientific form.
  if (e >= -5 && e <= 15) {
    append_positional(d, out);
    return;
  }
  // Scientific form is the first digit, a point and the remaining digits only when there are more,
  // then an always-signed exponent. Digits 15 with 1.5e16 give 1.5e+16; the single digit of 1e16
  // gives 1e+16 with no point.
  out += d.digits[0];
  if (n > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  out += e < 0 ? "e-" : "e+";
  out += std::to_string(e < 0 ? -e : e);
}

void tree_to_json(const Pandoc& doc, std::string& out) {
  // An unlimited budget lets the same Writer run without a caller's limit; the result is not
  // inspected.
  Budget budget = Budget::unlimited();
  Writer(out, budget).document(doc);
}

bool tree_to_json(const Pandoc& doc, std::string& out, Budget& budget) {
  // The mark takes the size before writing, so its charge covers everything this call appended,
  // and that charge's result is the return value. On false, out keeps the partial text.
  const OutputMark whole(budget, out.size());
  Writer(out, budget).document(doc);
  return whole.charge(budget, out.size());
}

std::string tree_to_json(const Pandoc& doc) {
  // Starts empty, so the result is exactly the document's JSON.
  std::string out;
  tree_to_json(doc, out);
  return out;
}

}  // namespace vel::ast
