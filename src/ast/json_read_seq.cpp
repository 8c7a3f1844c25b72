/*
 * Reads the tree's list-shaped parts and its metadata, each defined once as a template and
 * compiled for both inputs: straight from the text through JsonReader, and from a BufferedValue
 * copy. Every list reader hands an element reader to read_list, so nested lists are built by
 * passing one list reader into another. Metadata members are first gathered in input order and
 * then turned into the map by fill_meta, which makes the last of repeated keys win.
 * read_meta_payload fills the MetaValue alternative picked by a variant index that its caller has
 * already chosen.
 */
#include "ast/json_read_seq.hpp"

#include <algorithm>
#include <utility>

#include "ast/json_read_records.hpp"
#include "ast/json_read_union.hpp"
#include "core/check.hpp"

namespace vel::ast::json {

template <class In>
Status read_inlines(In& in, Inlines& out) {
  return read_list(in, out, [](auto& e, Inline& x) { return read_inline(e, x); });
}

template <class In>
Status read_blocks(In& in, Blocks& out) {
  return read_list(in, out, [](auto& e, Block& x) { return read_block(e, x); });
}

template <class In>
Status read_inline_lists(In& in, std::vector<Inlines>& out) {
  return read_list(in, out, [](auto& e, Inlines& x) { return read_inlines(e, x); });
}

template <class In>
Status read_block_lists(In& in, std::vector<Blocks>& out) {
  return read_list(in, out, [](auto& e, Blocks& x) { return read_blocks(e, x); });
}

template <class In>
Status read_texts(In& in, std::vector<std::string>& out) {
  return read_list(in, out, [](auto& e, std::string& x) { return read_text(e, x); });
}

template <class In>
Status read_definition_items(In& in, std::vector<DefinitionItem>& out) {
  return read_list(in, out, [](auto& e, DefinitionItem& x) { return read_definition_item(e, x); });
}

// Seeing 'n' only picks the branch. parse_literal still checks the whole word, so "nil" fails as
// an expected ident.
Status read_short_caption(JsonReader& r, std::optional<Inlines>& out) {
  if (r.peek_ws() == 'n') {
    out.reset();
    return r.parse_literal("null");
  }
  return read_inlines(r, out.emplace());
}

// A copy already records null as its own kind, so there is nothing left to check.
Status read_short_caption(BufferedValue& v, std::optional<Inlines>& out) {
  if (v.kind == BufferedValue::Kind::Null) {
    out.reset();
    return ok();
  }
  return read_inlines(v, out.emplace());
}

namespace {

// Builds the map from its members in input order. Sorting once and keeping the last of
// each key gives what inserting one by one would, without a quadratic cost on many keys.
void fill_meta(std::vector<MetaEntry>& entries, Meta& out) {
  // stable_sort keeps equal keys in input order, so the last of each run of equal keys is the one
  // given last. For example, a=1, b=2, a=3 sorts to a=1, a=3, b=2, and only a=3 and b=2 are
  // inserted.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const MetaEntry& a, const MetaEntry& b) { return a.key < b.key; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i + 1 < entries.size() && entries[i + 1].key == entries[i].key) continue;
    out.insert_or_assign(std::move(entries[i].key), std::move(entries[i].value));
  }
}

}  // namespace

Status read_meta(JsonReader& r, Meta& out) {
  VEL_JSON_TRY(r.open_object("a map"));
  std::vector<MetaEntry> entries;
  // The key is copied before the value is read. An escaped key's view lies in the reader's scratch
  // buffer, which parsing the value's strings overwrites.
  VEL_JSON_TRY(read_members(r, [&](std::string_view key) -> Status {
    MetaEntry& entry = entries.emplace_back();
    entry.key.assign(key);
    VEL_JSON_TRY(r.colon());
    return read_meta_value(r, entry.value);
  }));
  fill_meta(entries, out);
  return ok();
}

Status read_meta(BufferedValue& v, Meta& out) {
  if (v.kind != BufferedValue::Kind::Object) return Err{buffered_invalid_type(v, "a map")};
  std::vector<MetaEntry> entries;
  // items alternates key, value, key, value. The reservation is capped at kMaxListReserveBytes
  // worth of entries, however many members the copy announces.
  entries.reserve(std::min(v.member_count(), kMaxListReserveBytes / sizeof(MetaEntry)));
  // The k + 1 bound means a last key without a value is never read.
  for (std::size_t k = 0; k + 1 < v.items.size(); k += 2) {
    MetaEntry& entry = entries.emplace_back();
    entry.key = v.items[k].take_text();
    VEL_JSON_TRY(read_meta_value(v.items[k + 1], entry.value));
  }
  fill_meta(entries, out);
  return ok();
}

template <class In>
Status read_meta_payload(In& in, std::size_t variant, MetaValue& out) {
  // Indices 0 to 5 map in order to map, list, bool, string, inlines and blocks. Any other index
  // reaches VEL_CHECK.
  switch (variant) {
    case 0: return read_meta(in, out.emplace<MetaMap>().map);
    case 1:
      return read_list(in, out.emplace<MetaList>().items,
                       [](auto& e, MetaValue& x) { return read_meta_value(e, x); });
    case 2: return read_bool(in, out.emplace<MetaBool>().value);
    case 3: return read_text(in, out.emplace<MetaString>().text);
    case 4: return read_inlines(in, out.emplace<MetaInlines>().inlines);
    case 5: return read_blocks(in, out.emplace<MetaBlocks>().blocks);
    default: break;
  }
  VEL_CHECK(false);
  return ok();
}

// Only the text form exists. Each element goes through read_u32, so negative, fractional or
// too-large numbers fail.
Status read_api_version(JsonReader& r, std::vector<std::uint32_t>& out) {
  return read_list(r, out, [](JsonReader& e, std::uint32_t& x) { return read_u32(e, x); });
}

// The templates are defined only in this file, so each one is instantiated explicitly for both
// input kinds for callers in other files.
#define VEL_JSON_BOTH_MODES(fn, T)                  \
  template Status fn<JsonReader>(JsonReader&, T&); \
  template Status fn<BufferedValue>(BufferedValue&, T&)

VEL_JSON_BOTH_MODES(read_inlines, Inlines);
VEL_JSON_BOTH_MODES(read_blocks, Blocks);
VEL_JSON_BOTH_MODES(read_inline_lists, std::vector<Inlines>);
VEL_JSON_BOTH_MODES(read_block_lists, std::vector<Blocks>);
VEL_JSON_BOTH_MODES(read_texts, std::vector<std::string>);
VEL_JSON_BOTH_MODES(read_definition_items, std::vector<DefinitionItem>);

#undef VEL_JSON_BOTH_MODES

template Status read_meta_payload<JsonReader>(JsonReader&, std::size_t, MetaValue&);
template Status read_meta_payload<BufferedValue>(BufferedValue&, std::size_t, MetaValue&);

}  // namespace vel::ast::json
