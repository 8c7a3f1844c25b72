#pragma once
// Test-only: prints a parsed document in the tree format of the html5lib tests.
#include <string>

#include "html/parse/dom.hpp"

namespace vel::html::parse::testing {

/// One line per node ("| " and two spaces per level), attributes sorted by name, template
/// contents under a "content" line; no final line feed.
std::string dump_tree(const Document& document);

}  // namespace vel::html::parse::testing
