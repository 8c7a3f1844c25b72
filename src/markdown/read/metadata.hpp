#pragma once
// The extended flavour's metadata block, read into the document's metadata.
#include <string>
#include <string_view>

#include "ast/tree.hpp"
#include "core/result.hpp"

namespace vel::markdown {

/// Returns the metadata value of a `key: value` value or a list item: a boolean, or the text
/// read as CommonMark.
ast::MetaValue read_meta_value(std::string_view text);

/// Reads one front matter text into meta; fails with the first line outside the subset.
Result<Unit, std::string> read_metadata_block(std::string_view text, ast::Meta& meta);

}  // namespace vel::markdown
