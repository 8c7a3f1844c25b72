#include "ast/json_read_records.hpp"

#include <array>

#include "ast/json_read_seq.hpp"
#include "ast/json_read_union.hpp"
#include "core/check.hpp"

namespace vel::ast::json {
namespace {

constexpr TupleShape kTuple2{2, "a tuple of size 2", "a tuple of size 2"};
constexpr TupleShape kTuple3{3, "a tuple of size 3", "a tuple of size 3"};
constexpr TupleShape kTuple4{4, "a tuple of size 4", "a tuple of size 4"};
constexpr TupleShape kTuple5{5, "a tuple of size 5", "a tuple of size 5"};
constexpr TupleShape kTuple6{6, "a tuple of size 6", "a tuple of size 6"};
constexpr TupleShape kCitationShape{6, "struct Citation", "struct Citation with 6 elements"};
constexpr TupleShape kPandocShape{3, "struct Pandoc", "struct Pandoc with 3 elements"};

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

// Element readers, usable with either mode.
auto text_into(std::string& out) {
  return [&out](auto& e) { return read_text(e, out); };
}
auto i64_into(std::int64_t& out) {
  return [&out](auto& e) { return read_i64(e, out); };
}
auto attr_into(Attr& out) {
  return [&out](auto& e) { return read_attr(e, out); };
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
    return read_list(e, out, [](auto& x, Row& row) { return read_row(x, row); });
  };
}

// TableHead and TableFoot share the shape [attr, rows].
template <class In, class T>
Status read_head_or_foot(In& in, T& out) {
  return read_tuple(in, kTuple2, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(out.attr)));
    return t.next(rows_into(out.rows));
  });
}

// [attr, [inlines], [url, title]], the content of Link and Image.
template <class In, class T>
Status read_link_like(In& in, const TupleShape& shape, T& out) {
  return read_tuple(in, shape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(*out.attr)));
    VEL_JSON_TRY(t.next(inlines_into(out.inlines)));
    return t.next(target_into(*out.target));
  });
}

// The keys of a citation object, in the order missing ones are reported.
constexpr std::array<std::string_view, 6> kCitationKeys = {
    "citationId", "citationPrefix", "citationSuffix", "citationMode", "citationNoteNum",
    "citationHash"};

int citation_key_index(std::string_view key) {
  for (std::size_t i = 0; i < kCitationKeys.size(); ++i) {
    if (kCitationKeys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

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
  VEL_CHECK(false);
  return ok();
}

template <class In>
Status read_citation_array(In& in, Citation& out) {
  return read_tuple(in, kCitationShape, [&](auto& t) -> Status {
    for (int field = 0; field < 6; ++field) {
      VEL_JSON_TRY(t.next([&](auto& e) { return read_citation_field(e, field, out); }));
    }
    return ok();
  });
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

constexpr std::array<std::string_view, 3> kRootKeys = {"pandoc-api-version", "meta", "blocks"};

}  // namespace

// ---- Fixed-length records ------------------------------------------------------------------

template <class In>
Status read_attr(In& in, Attr& out) {
  return read_tuple(in, kTuple3, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(text_into(out.identifier)));
    VEL_JSON_TRY(t.next([&](auto& e) { return read_texts(e, out.classes); }));
    return t.next([&](auto& e) {
      return read_list(e, out.attributes, [](auto& x, std::pair<std::string, std::string>& kv) {
        return read_attr_pair(x, kv);
      });
    });
  });
}

template <class In>
Status read_attr_pair(In& in, std::pair<std::string, std::string>& out) {
  return read_tuple(in, kTuple2, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(text_into(out.first)));
    return t.next(text_into(out.second));
  });
}

template <class In>
Status read_target(In& in, Target& out) {
  return read_tuple(in, kTuple2, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(text_into(out.url)));
    return t.next(text_into(out.title));
  });
}

template <class In>
Status read_list_attributes(In& in, ListAttributes& out) {
  return read_tuple(in, kTuple3, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(i64_into(out.start)));
    VEL_JSON_TRY(t.next([&](auto& e) { return read_list_number_style(e, out.style); }));
    return t.next([&](auto& e) { return read_list_number_delim(e, out.delim); });
  });
}

template <class In>
Status read_caption(In& in, Caption& out) {
  return read_tuple(in, kTuple2, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next([&](auto& e) { return read_short_caption(e, out.short_caption); }));
    return t.next(blocks_into(out.blocks));
  });
}

template <class In>
Status read_col_spec(In& in, ColSpec& out) {
  return read_tuple(in, kTuple2, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next([&](auto& e) { return read_alignment(e, out.alignment); }));
    return t.next([&](auto& e) { return read_col_width(e, out.width); });
  });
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
  return read_tuple(in, kTuple4, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(out.attr)));
    VEL_JSON_TRY(t.next(i64_into(out.row_head_columns)));
    VEL_JSON_TRY(t.next(rows_into(out.head)));
    return t.next(rows_into(out.body));
  });
}

template <class In>
Status read_row(In& in, Row& out) {
  return read_tuple(in, kTuple2, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(out.attr)));
    return t.next([&](auto& e) {
      return read_list(e, out.cells, [](auto& x, Cell& cell) { return read_cell(x, cell); });
    });
  });
}

template <class In>
Status read_cell(In& in, Cell& out) {
  return read_tuple(in, kTuple5, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(out.attr)));
    VEL_JSON_TRY(t.next([&](auto& e) { return read_alignment(e, out.alignment); }));
    VEL_JSON_TRY(t.next(i64_into(out.row_span)));
    VEL_JSON_TRY(t.next(i64_into(out.col_span)));
    return t.next(blocks_into(out.blocks));
  });
}

template <class In>
Status read_table(In& in, Table& out) {
  return read_tuple(in, kTuple6, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(out.attr)));
    VEL_JSON_TRY(t.next([&](auto& e) { return read_caption(e, out.caption); }));
    VEL_JSON_TRY(t.next([&](auto& e) {
      return read_list(e, out.colspecs, [](auto& x, ColSpec& c) { return read_col_spec(x, c); });
    }));
    VEL_JSON_TRY(t.next([&](auto& e) { return read_table_head(e, out.head); }));
    VEL_JSON_TRY(t.next([&](auto& e) {
      return read_list(e, out.bodies,
                       [](auto& x, TableBody& b) { return read_table_body(x, b); });
    }));
    return t.next([&](auto& e) { return read_table_foot(e, out.foot); });
  });
}

template <class In>
Status read_definition_item(In& in, DefinitionItem& out) {
  return read_tuple(in, kTuple2, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(inlines_into(out.term)));
    return t.next([&](auto& e) { return read_block_lists(e, out.definitions); });
  });
}

// ---- Citation -------------------------------------------------------------------------------

Status read_citation(JsonReader& r, Citation& out) {
  const int c = r.peek_ws();
  if (c == '[') return read_citation_array(r, out);
  if (c != '{') return Err{r.invalid_type("struct Citation")};
  VEL_JSON_TRY(r.enter());
  bool seen[6] = {};
  bool first = true;
  bool more = false;
  while (true) {
    std::string_view key;
    VEL_JSON_TRY(r.next_key(first, more, key));
    if (!more) break;
    const int field = citation_key_index(key);
    if (field >= 0 && seen[field]) return Err{r.duplicate_field(kCitationKeys[field])};
    VEL_JSON_TRY(r.colon());
    if (field < 0) {
      VEL_JSON_TRY(r.skip_value());
      continue;
    }
    VEL_JSON_TRY(read_citation_field(r, field, out));
    seen[field] = true;
  }
  VEL_JSON_TRY(r.close_object());
  if (const auto* missing = first_missing(kCitationKeys, seen)) {
    return Err{r.message(missing_field_text(*missing))};
  }
  return ok();
}

Status read_citation(BufferedValue& v, Citation& out) {
  if (v.kind == BufferedValue::Kind::Array) return read_citation_array(v, out);
  if (v.kind != BufferedValue::Kind::Object) return Err{buffered_invalid_type(v, "struct Citation")};
  bool seen[6] = {};
  for (std::size_t k = 0; k + 1 < v.items.size(); k += 2) {
    const int field = citation_key_index(v.items[k].text());
    if (field < 0) continue;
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
  return read_tuple(in, kCodeBlockShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(out.attr)));
    return t.next(text_into(out.text));
  });
}

template <class In>
Status read_content(In& in, RawBlock& out) {
  return read_tuple(in, kRawBlockShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(text_into(out.format.text)));
    return t.next(text_into(out.text));
  });
}

template <class In>
Status read_content(In& in, OrderedList& out) {
  return read_tuple(in, kOrderedListShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next([&](auto& e) { return read_list_attributes(e, out.list_attributes); }));
    return t.next([&](auto& e) { return read_block_lists(e, out.items); });
  });
}

template <class In>
Status read_content(In& in, Header& out) {
  return read_tuple(in, kHeaderShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(i64_into(out.level)));
    VEL_JSON_TRY(t.next(attr_into(out.attr)));
    return t.next(inlines_into(out.inlines));
  });
}

template <class In>
Status read_content(In& in, Figure& out) {
  return read_tuple(in, kFigureShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(out.attr)));
    VEL_JSON_TRY(t.next([&](auto& e) { return read_caption(e, out.caption); }));
    return t.next(blocks_into(out.blocks));
  });
}

template <class In>
Status read_content(In& in, Div& out) {
  return read_tuple(in, kDivShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(out.attr)));
    return t.next(blocks_into(out.blocks));
  });
}

template <class In>
Status read_content(In& in, Quoted& out) {
  return read_tuple(in, kQuotedShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next([&](auto& e) { return read_quote_type(e, out.quote_type); }));
    return t.next(inlines_into(out.inlines));
  });
}

template <class In>
Status read_content(In& in, Cite& out) {
  return read_tuple(in, kCiteShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next([&](auto& e) {
      return read_list(e, *out.citations,
                       [](auto& x, Citation& c) { return read_citation(x, c); });
    }));
    return t.next(inlines_into(out.inlines));
  });
}

template <class In>
Status read_content(In& in, Code& out) {
  return read_tuple(in, kCodeShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(*out.attr)));
    return t.next(text_into(out.text));
  });
}

template <class In>
Status read_content(In& in, Math& out) {
  return read_tuple(in, kMathShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next([&](auto& e) { return read_math_type(e, out.math_type); }));
    return t.next(text_into(out.text));
  });
}

template <class In>
Status read_content(In& in, RawInline& out) {
  return read_tuple(in, kRawInlineShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(text_into(out.format->text)));
    return t.next(text_into(out.text));
  });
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
  return read_tuple(in, kSpanShape, [&](auto& t) -> Status {
    VEL_JSON_TRY(t.next(attr_into(*out.attr)));
    return t.next(inlines_into(out.inlines));
  });
}

// ---- The root -------------------------------------------------------------------------------

Status read_root(JsonReader& r, Pandoc& out) {
  const int c = r.peek_ws();
  if (c == '[') {
    return read_tuple(r, kPandocShape, [&](TextTuple& t) -> Status {
      VEL_JSON_TRY(t.next([&](JsonReader& e) { return read_api_version(e, out.api_version); }));
      VEL_JSON_TRY(t.next([&](JsonReader& e) { return read_meta(e, out.meta); }));
      return t.next([&](JsonReader& e) { return read_blocks(e, out.blocks); });
    });
  }
  if (c != '{') return Err{r.invalid_type("struct Pandoc")};
  VEL_JSON_TRY(r.enter());
  bool seen[3] = {};
  bool first = true;
  bool more = false;
  while (true) {
    std::string_view key;
    VEL_JSON_TRY(r.next_key(first, more, key));
    if (!more) break;
    int field = -1;
    for (int i = 0; i < 3; ++i) {
      if (kRootKeys[static_cast<std::size_t>(i)] == key) field = i;
    }
    if (field >= 0 && seen[field]) return Err{r.duplicate_field(kRootKeys[field])};
    VEL_JSON_TRY(r.colon());
    switch (field) {
      case 0: VEL_JSON_TRY(read_api_version(r, out.api_version)); break;
      case 1: VEL_JSON_TRY(read_meta(r, out.meta)); break;
      case 2: VEL_JSON_TRY(read_blocks(r, out.blocks)); break;
      default: VEL_JSON_TRY(r.skip_value()); continue;
    }
    seen[field] = true;
  }
  VEL_JSON_TRY(r.close_object());
  if (const auto* missing = first_missing(kRootKeys, seen)) {
    return Err{r.message(missing_field_text(*missing))};
  }
  return ok();
}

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
