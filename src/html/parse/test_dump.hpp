#pragma once
// Test-only: prints a parsed document in the tree format of the html5lib tests, and checks
// the links of its nodes.
#include <string>

#include "html/parse/dom.hpp"

namespace vel::html::parse::testing {

/// One line per node ("| " and two spaces per level), attributes sorted by name, template
/// contents under a "content" line; no final line feed.
std::string dump_tree(const Document& document);

/// The same lines for the children of one node (a fragment's nodes under fragment_root).
std::string dump_children(const Document& document, NodeId parent);

/// The first broken link found in the document ("" when none): children and parents disagree,
/// a sibling chain is broken, a node is reached twice, or template contents hang
/// anywhere but under an HTML `template`.
std::string tree_fault(const Document& document);

}  // namespace vel::html::parse::testing
