#pragma once
// Tagged unions of the tree's JSON form: the object form with "t" and "c" in any order (a
// "c" before its "t" is copied and read once the tag is known), the [tag, content] array
// form, and the variant tables. Each reader exists for the text and for a copy.
#include "ast/json_read_buffered.hpp"
#include "ast/json_read_syntax.hpp"
#include "ast/tree.hpp"

namespace vel::ast::json {

template <class In> Status read_inline(In& in, Inline& out);
template <class In> Status read_block(In& in, Block& out);
template <class In> Status read_meta_value(In& in, MetaValue& out);
template <class In> Status read_quote_type(In& in, QuoteType& out);
template <class In> Status read_math_type(In& in, MathType& out);
template <class In> Status read_citation_mode(In& in, CitationMode& out);
template <class In> Status read_list_number_style(In& in, ListNumberStyle& out);
template <class In> Status read_list_number_delim(In& in, ListNumberDelim& out);
template <class In> Status read_alignment(In& in, Alignment& out);
template <class In> Status read_col_width(In& in, ColWidth& out);

}  // namespace vel::ast::json
