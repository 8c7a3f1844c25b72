#pragma once
// Records of the tree's JSON form (fixed-length arrays, and Citation and the root as
// objects) and the contents of the variants with several payloads, for the text and a copy.
#include <string>
#include <utility>

#include "ast/json_read_buffered.hpp"
#include "ast/json_read_syntax.hpp"
#include "ast/tree.hpp"

namespace vel::ast::json {

template <class In> Status read_attr(In& in, Attr& out);
template <class In> Status read_attr_pair(In& in, std::pair<std::string, std::string>& out);
template <class In> Status read_target(In& in, Target& out);
template <class In> Status read_list_attributes(In& in, ListAttributes& out);
template <class In> Status read_caption(In& in, Caption& out);
template <class In> Status read_col_spec(In& in, ColSpec& out);
template <class In> Status read_table_head(In& in, TableHead& out);
template <class In> Status read_table_foot(In& in, TableFoot& out);
template <class In> Status read_table_body(In& in, TableBody& out);
template <class In> Status read_row(In& in, Row& out);
template <class In> Status read_cell(In& in, Cell& out);
template <class In> Status read_table(In& in, Table& out);
template <class In> Status read_definition_item(In& in, DefinitionItem& out);

/// A citation as an object of its six keys in any order, or as an array of the six values.
Status read_citation(JsonReader& r, Citation& out);
Status read_citation(BufferedValue& v, Citation& out);

// The contents of the variants with several payloads: arrays of exactly those payloads.
template <class In> Status read_content(In& in, CodeBlock& out);
template <class In> Status read_content(In& in, RawBlock& out);
template <class In> Status read_content(In& in, OrderedList& out);
template <class In> Status read_content(In& in, Header& out);
template <class In> Status read_content(In& in, Figure& out);
template <class In> Status read_content(In& in, Div& out);
template <class In> Status read_content(In& in, Quoted& out);
template <class In> Status read_content(In& in, Cite& out);
template <class In> Status read_content(In& in, Code& out);
template <class In> Status read_content(In& in, Math& out);
template <class In> Status read_content(In& in, RawInline& out);
template <class In> Status read_content(In& in, Link& out);
template <class In> Status read_content(In& in, Image& out);
template <class In> Status read_content(In& in, Span& out);

/// The root: an object with "pandoc-api-version", "meta" and "blocks", or their 3-array.
Status read_root(JsonReader& r, Pandoc& out);

}  // namespace vel::ast::json
