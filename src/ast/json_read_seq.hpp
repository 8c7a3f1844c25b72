#pragma once
// Lists of the tree's JSON form, the optional short caption, Meta and the MetaValue payloads,
// each for the text and for a copy.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "ast/json_read_buffered.hpp"
#include "ast/json_read_syntax.hpp"
#include "ast/tree.hpp"

namespace vel::ast::json {

// A copied array announces its length; reserving for it at once is capped so that a huge
// array cannot make the reader reserve more than this before its elements are read.
inline constexpr std::size_t kMaxListReserveBytes = std::size_t{1} << 20;

/// Reads an array from the text, each element with elem(JsonReader&, T&).
template <class T, class F>
Status read_list(JsonReader& r, std::vector<T>& out, F&& elem) {
  VEL_JSON_TRY(r.open_array("a sequence"));
  bool first = true;
  bool more = false;
  while (true) {
    VEL_JSON_TRY(r.next_element(first, more));
    if (!more) break;
    out.emplace_back();
    VEL_JSON_TRY(elem(r, out.back()));
  }
  return r.close_array();
}

/// Reads a copied array, each element with elem(BufferedValue&, T&).
template <class T, class F>
Status read_list(BufferedValue& v, std::vector<T>& out, F&& elem) {
  if (v.kind != BufferedValue::Kind::Array) return Err{buffered_invalid_type(v, "a sequence")};
  out.reserve(std::min(v.items.size(), kMaxListReserveBytes / sizeof(T)));
  for (BufferedValue& item : v.items) {
    out.emplace_back();
    VEL_JSON_TRY(elem(item, out.back()));
    item = BufferedValue{};  // what has been read is released at once
  }
  return ok();
}

template <class In> Status read_inlines(In& in, Inlines& out);
template <class In> Status read_blocks(In& in, Blocks& out);
template <class In> Status read_inline_lists(In& in, std::vector<Inlines>& out);
template <class In> Status read_block_lists(In& in, std::vector<Blocks>& out);
template <class In> Status read_texts(In& in, std::vector<std::string>& out);
template <class In> Status read_definition_items(In& in, std::vector<DefinitionItem>& out);
/// null for no short caption, else a list of inlines.
Status read_short_caption(JsonReader& r, std::optional<Inlines>& out);
Status read_short_caption(BufferedValue& v, std::optional<Inlines>& out);
/// An object of any keys; the last of repeated keys wins.
Status read_meta(JsonReader& r, Meta& out);
Status read_meta(BufferedValue& v, Meta& out);
/// The content of MetaValue variant number variant.
template <class In> Status read_meta_payload(In& in, std::size_t variant, MetaValue& out);

/// The root's "pandoc-api-version": an array of u32, read from the text only.
Status read_api_version(JsonReader& r, std::vector<std::uint32_t>& out);

}  // namespace vel::ast::json
