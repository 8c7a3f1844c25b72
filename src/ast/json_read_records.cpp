/*
 * Reads the tree's records from either input: a live JsonReader or a BufferedValue copy. Every
 * template is written once over In and explicitly instantiated for both. A fixed-length record
 * becomes read_fields with one element reader per position, which read_tuple checks against a
 * TupleShape carrying the size and the two texts used in type and length errors. Citation and the
 * root may be an array of values in key order or an object with named keys in any order. Both
 * forms route each value through one field-indexed switch.
 */
#include "ast/json_read_records.hpp"

#include <array>

#include "ast/json_read_seq.hpp"
#include "ast/json_read_union.hpp"
#include "core/check.hpp"

namespace vel::ast::json {
namespace {

// The generic shapes: size, the expected type text, and the length text shown when elements are
// missing.
constexpr TupleShape kTuple2{2, "a tuple of size 2", "a tuple of size 2"};
constexpr TupleShape kTuple3{3, "a tuple of size 3", "a tuple of size 3"};
constexpr TupleShape kTuple4{4, "a tuple of size 4", "a tuple of size 4"};
constexpr TupleShape kTuple5{5, "a tuple of size 5", "a tuple of size 5"};
constexpr TupleShape kTuple6{6, "a tuple of size 6", "a tuple of size 6"};
constexpr TupleShape kCitationShape{6, "struct Citation", "struct Citation with 6 elements"};
constexpr TupleShape kPandocShape{3, "struct Pandoc", "struct Pandoc with 3 elements"};

// For example, kHeaderShape expects "tuple variant Block::Header" and reports too few elements as
// "tuple variant Block::Header with 3 elements"; #n turns the count into text.
#define VEL_JSON_VARIANT_SHAPE(name, n, type, variant)           \
  constexpr TupleShape name{n, "tuple variant " type "::" variant, \
                            "tuple variant " type "::" variant " with " #n " elements"}

VEL_JSON_VARIANT_SHAPE(kCodeBlockShape, 2, "Block", "CodeBlock");
VEL_JSON_VARIANT_SHAPE(kRawBlockShape, 2, "Block", "RawBlock");
VEL_JSON_VARIANT_SHAPE(kOrderedListShape, 2, "Block", "OrderedList");
VEL_JSON_VARIANT_SHAPE(kHeaderShape, 3, "Block", "Header");
VEL_JSON_VARIANT_SHAPE(kFigureShape, 3, "Block", "Figure");
VEL_JSON_VARIANT_SHAPE(kDivShape, 2, "Block", "Div");
VEL_JSON_VARIANT_SHAPE(kQuotedShape, 2, "Inline", "Quoted");
VEL_JSON_VARIANT_SHAPE(kCiteShape, 2, "Inline", "Cite");
VEL_JSON_VARIANT_SHAPE(kCodeShape, 2, "Inline", "Code");
VEL_JSON_VARIANT_SHAPE(kMathShape, 2, "Inline", "Math");
VEL_JSON_VARIANT_SHAPE(kRawInlineShape, 2, "Inline", "RawInline");
VEL_JSON_VARIANT_SHAPE(kLinkShape, 3, "Inline", "Link");
VEL_JSON_VARIANT_SHAPE(kImageShape, 3, "Inline", "Image");
VEL_JSON_VARIANT_SHAPE(kSpanShape, 2, "Inline", "Span");

#undef VEL_JSON_VARIANT_SHAPE

// The elements of a fixed-length array that are left, in order, one reader each
// (field(In&) -> Status); stops at the first that fails.
template <class Tuple, class Field>
Status next_fields(Tuple& t, Field& last) {
  // Base case: the last reader's status is the result.
  return t.next(last);
}

template <class Tuple, class Field, class... Rest>
Status next_fields(Tuple& t, Field& field, Rest&... rest) {
  // The first failure returns at once, so later elements stay unread and their targets keep their
  // old values.
  VEL_JSON_TRY(t.next(field));
  return next_fields(t, rest...);
}

// A fixed-length array of the given shape whose elements the fields read in order.
template <class In, class... Fields>
Status read_fields(In& in, const TupleShape& shape, Fields&&... fields) {
  // The lambda captures the readers by reference, so each reader is used exactly once, in argument
  // order.
  return read_tuple(in, shape, [&](auto& t) { return next_fields(t, fields...); });
}

// Element readers, usable with either mode.
auto text_into(std::string& out) {
  return [&out](auto& e) { return read_text(e, out); };
}
auto i64_into(std::int64_t& out) {
  return [&out](auto& e) { return read_i64(e, out); };
}
// Read into a fresh Attr and then moved, so that an empty one leaves the Box unallocated.
auto attr_into(Box<Attr>& out) {
  return [&out](auto& e) {
    Attr attr;
    Status status = read_attr(e, attr);
    // The attr is stored even when reading failed, so out may hold a partly read Attr next to the
    // error.
    out = std::move(attr);
    return status;
  };
}
auto inlines_into(Inlines& out) {
  return [&out](auto& e) { return read_inlines(e, out); };
}
auto blocks_into(Blocks& out) {
  return [&out](auto& e) { return read_blocks(e, out); };
}
auto target_into(Target& out) {
  return [&out](auto& e) { return read_target(e, out); };
}
auto rows_into(std::vector<Row>& out) {
  return [&out](auto& e) {
    // Each row goes through read_row, which in turn reads its cells through read_cell.
    return read_list(e, out, [](auto& x, Row& row) { return read_row(x, row); });
  };
}

// TableHead and TableFoot share the shape [attr, rows].
template <class In, class T>
Status read_head_or_foot(In& in, T& out) {
  return read_fields(in, kTuple2, attr_into(out.attr), rows_into(out.rows));
}

// [attr, [inlines], [url, title]], the content of Link and Image.
template <class In, class T>
Status read_link_like(In& in, const TupleShape& shape, T& out) {
  // The target is written through the box, so out.target must already hold a Target.
  return read_fields(in, shape, attr_into(out.attr), inlines_into(out.inlines),
                     target_into(*out.target));
}

// ---- Records with named keys (Citation and the root) -----------------------------------------
// Each is an array of its values in the keys' order, or an object of its keys in any order;
// read_field(in, i) reads the value of keys[i] in either form.

// The index of key in keys, or -1.
template <std::size_t N>
int key_index(const std::array<std::string_view, N>& keys, std::string_view key) {
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// The first key, in the record's order, that the object did not hold.
template <std::size_t N>
const std::string_view* first_missing(const std::array<std::string_view, N>& keys,
                                      const bool (&seen)[N]) {
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i]) return &keys[i];
  }
  return nullptr;
}

template <class In, class F>
Status read_keyed_array(In& in, const TupleShape& shape, F&& read_field) {
  return read_tuple(in, shape, [&](auto& t) -> Status {
    for (int field = 0; field < static_cast<int>(shape.size); ++field) {
      // The field index equals the element position: element 0 fills keys[0], and so on.
      VEL_JSON_TRY(t.next([&](auto& e) { return read_field(e, field); }));
    }
    return ok();
  });
}

// The object form from the text, at its "{": unknown keys are passed over, a repeated key
// fails at once, and a missing one once the object has closed.
template <std::size_t N, class F>
Status read_keyed_object(JsonReader& r, const std::array<std::string_view, N>& keys,
                         F&& read_field) {
  VEL_JSON_TRY(r.enter());
  bool seen[N] = {};
  VEL_JSON_TRY(read_members(r, [&](std::string_view key) -> Status {
    const int field = key_index(keys, key);
    // A duplicate is reported as soon as its key is read, before its value is touched. Unknown
    // keys are not tracked, so they may repeat.
    if (field >= 0 && seen[field]) return Err{r.duplicate_field(keys[field])};
    VEL_JSON_TRY(r.colon());
    // The value of an unknown key is skipped, so it is still checked as JSON.
    if (field < 0) return r.skip_value();
    VEL_JSON_TRY(read_field(r, field));
    // A field is marked only after its value has read successfully.
    seen[field] = true;
    return ok();
  }));
  // Missing keys are checked only after the whole object has been read, and the first absent key
  // in keys order is named. So {"meta":{}} reports pandoc-api-version before blocks.
  if (const auto* missing = first_missing(keys, seen)) {
    return Err{r.message(missing_field_text(*missing))};
  }
  return ok();
}

// The keys of a citation object, in the order missing ones are reported.
constexpr std::array<std::string_view, 6> kCitationKeys = {
    "citationId", "citationPrefix", "citationSuffix", "citationMode", "citationNoteNum",
    "citationHash"};

template <class In>
Status read_citation_field(In& in, int field, Citation& out) {
  switch (field) {
    case 0: return read_text(in, out.citation_id);
    case 1: return read_inlines(in, out.citation_prefix);
    case 2: return read_inlines(in, out.citation_suffix);
    case 3: return read_citation_mode(in, out.citation_mode);
    case 4: return read_i64(in, out.citation_note_num);
    case 5: return read_i64(in, out.citation_hash);
    default: break;
  }
  // field always comes from key_index or from a loop below the shape's size, so the default is
  // never reached.
  VEL_CHECK(false);
  return ok();
}

auto citation_fields(Citation& out) {
  return [&out](auto& e, int field) { return read_citation_field(e, field, out); };
}

constexpr std::array<std::string_view, 3> kRootKeys = {"pandoc-api-version", "meta", "blocks"};

// Takes only JsonReader: the root is always read from the text, never from a buffered copy.
Status read_root_field(JsonReader& r, int field, Pandoc& out) {
  switch (field) {
    case 0: return read_api_version(r, out.api_version);
    case 1: return read_meta(r, out.meta);
    case 2: return read_blocks(r, out.blocks);
    default: break;
  }
  VEL_CHECK(false);
  return ok();
}

}  // namespace

// ---- Fixed-length records ------------------------------------------------------------------

template <class In>
Status read_attr(In& in, Attr& out) {
  // Attr is [identifier, [classes], [[key, value], ...]].
  return read_fields(in, kTuple3, text_into(out.identifier),
                     [&](auto& e) { return read_texts(e, out.classes); },
                     [&](auto& e) {
                       return read_list(e, out.attributes,
                                        [](auto& x, std::pair<std::string, std::string>& kv) {
                                          return read_attr_pair(x, kv);
                                        });
                     });
}

template <class In>
Status read_attr_pair(In& in, std::pair<std::string, std::string>& out) {
  return read_fields(in, kTuple2, text_into(out.first), text_into(out.second));
}

template <class In>
Status read_target(In& in, Target& out) {
  return read_fields(in, kTuple2, text_into(out.url), text_into(out.title));
}

template <class In>
Status read_list_attributes(In& in, ListAttributes& out) {
  // ListAttributes is [start, style, delim]; start is any int64.
  return read_fields(in, kTuple3, i64_into(out.start),
                     [&](auto& e) { return read_list_number_style(e, out.style); },
                     [&](auto& e) { return read_list_number_delim(e, out.delim); });
}

template <class In>
Status read_caption(In& in, Caption& out) {
  return read_fields(in, kTuple2,
                     [&](auto& e) { return read_short_caption(e, out.short_caption); },
                     blocks_into(out.blocks));
}

template <class In>
Status read_col_spec(In& in, ColSpec& out) {
  return read_fields(in, kTuple2, [&](auto& e) { return read_alignment(e, out.alignment); },
                     [&](auto& e) { return read_col_width(e, out.width); });
}

template <class In>
Status read_table_head(In& in, TableHead& out) {
  return read_head_or_foot(in, out);
}

template <class In>
Status read_table_foot(In& in, TableFoot& out) {
  return read_head_or_foot(in, out);
}

template <class In>
Status read_table_body(In& in, TableBody& out) {
  // TableBody is [attr, row-head column count, head rows, body rows].
  return read_fields(in, kTuple4, attr_into(out.attr), i64_into(out.row_head_columns),
                     rows_into(out.head), rows_into(out.body));
}

template <class In>
Status read_row(In& in, Row& out) {
  return read_fields(in, kTuple2, attr_into(out.attr), [&](auto& e) {
    return read_list(e, out.cells, [](auto& x, Cell& cell) { return read_cell(x, cell); });
  });
}

template <class In>
Status read_cell(In& in, Cell& out) {
  // Cell is [attr, alignment, row span, column span, blocks]; spans are read as plain int64
  // values.
  return read_fields(in, kTuple5, attr_into(out.attr),
                     [&](auto& e) { return read_alignment(e, out.alignment); },
                     i64_into(out.row_span), i64_into(out.col_span), blocks_into(out.blocks));
}

template <class In>
Status read_table(In& in, Table& out) {
  // Table is [attr, caption, colspecs, head, bodies, foot], the order in which its parts are read.
  return read_fields(
      in, kTuple6, attr_into(out.attr), [&](auto& e) { return read_caption(e, out.caption); },
      [&](auto& e) {
        return read_list(e, out.colspecs,
                         [](auto& x, ColSpec& c) { return read_col_spec(x, c); });
      },
      [&](auto& e) { return read_table_head(e, out.head); },
      [&](auto& e) {
        return read_list(e, out.bodies,
                         [](auto& x, TableBody& b) { return read_table_body(x, b); });
      },
      [&](auto& e) { return read_table_foot(e, out.foot); });
}

template <class In>
Status read_definition_item(In& in, DefinitionItem& out) {
  return read_fields(in, kTuple2, inlines_into(out.term),
                     [&](auto& e) { return read_block_lists(e, out.definitions); });
}

// ---- Citation -------------------------------------------------------------------------------

Status read_citation(JsonReader& r, Citation& out) {
  const int c = r.peek_ws();
  // The array form must hold the six values in kCitationKeys order.
  if (c == '[') return read_keyed_array(r, kCitationShape, citation_fields(out));
  if (c != '{') return Err{r.invalid_type("struct Citation")};
  return read_keyed_object(r, kCitationKeys, citation_fields(out));
}

Status read_citation(BufferedValue& v, Citation& out) {
  if (v.kind == BufferedValue::Kind::Array) {
    return read_keyed_array(v, kCitationShape, citation_fields(out));
  }
  if (v.kind != BufferedValue::Kind::Object) return Err{buffered_invalid_type(v, "struct Citation")};
  bool seen[6] = {};
  // Pairs are walked as stored, so the members are handled in input order. k+1 < size guards
  // against a trailing key with no value.
  for (std::size_t k = 0; k + 1 < v.items.size(); k += 2) {
    const int field = key_index(kCitationKeys, v.items[k].text());
    // Unknown keys are passed over without any check of their values, since the copy has already
    // validated them.
    if (field < 0) continue;
    // No position here: the enclosing union object attaches one.
    if (seen[field]) return Err{message_error(duplicate_field_text(kCitationKeys[field]))};
    VEL_JSON_TRY(read_citation_field(v.items[k + 1], field, out));
    seen[field] = true;
  }
  if (const auto* missing = first_missing(kCitationKeys, seen)) {
    return Err{message_error(missing_field_text(*missing))};
  }
  return ok();
}

// ---- Contents of the variants with several payloads -------------------------------------------

template <class In>
Status read_content(In& in, CodeBlock& out) {
  return read_fields(in, kCodeBlockShape, attr_into(out.attr), text_into(out.text));
}

template <class In>
Status read_content(In& in, RawBlock& out) {
  return read_fields(in, kRawBlockShape, text_into(out.format->text), text_into(out.text));
}

template <class In>
Status read_content(In& in, OrderedList& out) {
  return read_fields(in, kOrderedListShape,
                     [&](auto& e) { return read_list_attributes(e, out.list_attributes); },
                     [&](auto& e) { return read_block_lists(e, out.items); });
}

template <class In>
Status read_content(In& in, Header& out) {
  return read_fields(in, kHeaderShape, i64_into(out.level), attr_into(out.attr),
                     inlines_into(out.inlines));
}

template <class In>
Status read_content(In& in, Figure& out) {
  // The caption is read through the box, so out.caption must already hold a Caption.
  return read_fields(in, kFigureShape, attr_into(out.attr),
                     [&](auto& e) { return read_caption(e, *out.caption); },
                     blocks_into(out.blocks));
}

template <class In>
Status read_content(In& in, Div& out) {
  return read_fields(in, kDivShape, attr_into(out.attr), blocks_into(out.blocks));
}

template <class In>
Status read_content(In& in, Quoted& out) {
  return read_fields(in, kQuotedShape,
                     [&](auto& e) { return read_quote_type(e, out.quote_type); },
                     inlines_into(out.inlines));
}

template <class In>
Status read_content(In& in, Cite& out) {
  return read_fields(
      in, kCiteShape,
      [&](auto& e) {
        // The citations are read through the box; each element may use either form handled by
        // read_citation.
        return read_list(e, *out.citations,
                         [](auto& x, Citation& c) { return read_citation(x, c); });
      },
      inlines_into(out.inlines));
}

template <class In>
Status read_content(In& in, Code& out) {
  return read_fields(in, kCodeShape, attr_into(out.attr), text_into(out.text));
}

template <class In>
Status read_content(In& in, Math& out) {
  return read_fields(in, kMathShape, [&](auto& e) { return read_math_type(e, out.math_type); },
                     text_into(out.text));
}

template <class In>
Status read_content(In& in, RawInline& out) {
  // The format text is written inside the boxed Format, so out.format must already hold one.
  return read_fields(in, kRawInlineShape, text_into(out.format->text), text_into(out.text));
}

template <class In>
Status read_content(In& in, Link& out) {
  return read_link_like(in, kLinkShape, out);
}

template <class In>
Status read_content(In& in, Image& out) {
  return read_link_like(in, kImageShape, out);
}

template <class In>
Status read_content(In& in, Span& out) {
  return read_fields(in, kSpanShape, attr_into(out.attr), inlines_into(out.inlines));
}

// ---- The root -------------------------------------------------------------------------------

Status read_root(JsonReader& r, Pandoc& out) {
  const auto root_fields = [&out](JsonReader& e, int field) {
    return read_root_field(e, field, out);
  };
  const int c = r.peek_ws();
  // The array form is [api version, meta, blocks].
  if (c == '[') return read_keyed_array(r, kPandocShape, root_fields);
  if (c != '{') return Err{r.invalid_type("struct Pandoc")};
  return read_keyed_object(r, kRootKeys, root_fields);
}

// Explicit instantiations for both inputs, so callers elsewhere can use these templates through
// their declarations alone. A new record reader needs a line here, or it fails to link.
#define VEL_JSON_BOTH_MODES(fn, ...)                          \
  template Status fn<JsonReader>(JsonReader&, __VA_ARGS__&); \
  template Status fn<BufferedValue>(BufferedValue&, __VA_ARGS__&)

VEL_JSON_BOTH_MODES(read_attr, Attr);
VEL_JSON_BOTH_MODES(read_attr_pair, std::pair<std::string, std::string>);
VEL_JSON_BOTH_MODES(read_target, Target);
VEL_JSON_BOTH_MODES(read_list_attributes, ListAttributes);
VEL_JSON_BOTH_MODES(read_caption, Caption);
VEL_JSON_BOTH_MODES(read_col_spec, ColSpec);
VEL_JSON_BOTH_MODES(read_table_head, TableHead);
VEL_JSON_BOTH_MODES(read_table_foot, TableFoot);
VEL_JSON_BOTH_MODES(read_table_body, TableBody);
VEL_JSON_BOTH_MODES(read_row, Row);
VEL_JSON_BOTH_MODES(read_cell, Cell);
VEL_JSON_BOTH_MODES(read_table, Table);
VEL_JSON_BOTH_MODES(read_definition_item, DefinitionItem);
VEL_JSON_BOTH_MODES(read_content, CodeBlock);
VEL_JSON_BOTH_MODES(read_content, RawBlock);
VEL_JSON_BOTH_MODES(read_content, OrderedList);
VEL_JSON_BOTH_MODES(read_content, Header);
VEL_JSON_BOTH_MODES(read_content, Figure);
VEL_JSON_BOTH_MODES(read_content, Div);
VEL_JSON_BOTH_MODES(read_content, Quoted);
VEL_JSON_BOTH_MODES(read_content, Cite);
VEL_JSON_BOTH_MODES(read_content, Code);
VEL_JSON_BOTH_MODES(read_content, Math);
VEL_JSON_BOTH_MODES(read_content, RawInline);
VEL_JSON_BOTH_MODES(read_content, Link);
VEL_JSON_BOTH_MODES(read_content, Image);
VEL_JSON_BOTH_MODES(read_content, Span);

#undef VEL_JSON_BOTH_MODES

}  // namespace vel::ast::json
