#pragma once
// Identifiers for headers: slugs of their text, made unique within a document.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"
#include "markdown/read/reader.hpp"

namespace vel::markdown {

/// How often each identifier was handed out so far in one document.
using IdCounts = HeaderIdCounts;

/// Returns the identifier itself the first time, then "{id}-{n}" for its n-th repeat.
std::string unique_identifier(IdCounts& counts, const std::string& identifier);

/// Returns the slug of a header's plain text: the extended flavour's rules for Markdown,
/// GitHub's for every other flavour.
std::string slugify(std::string_view text, MarkdownReadFlavour flavour);

/// Gives every header outside tables, figures, definition lists and notes an identifier,
/// unique with those counts holds already; with `holds_headers`, only the blocks of the list
/// it marks are looked into (the others hold none).
void assign_header_ids(ast::Blocks& blocks, MarkdownReadFlavour flavour, IdCounts& counts,
                       const std::vector<bool>* holds_headers = nullptr);

}  // namespace vel::markdown
