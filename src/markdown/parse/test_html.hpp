#pragma once
// Test-only: renders a parse tree as the reference HTML of the CommonMark and GFM
// conformance examples, so the parser can be checked example by example. It is not the
// project's HTML writer and is linked into the tests only.
#include <string>

#include "markdown/parse/parse.hpp"

namespace vel::markdown::parse::testing {

/// Renders the tree the way the conformance examples expect.
std::string render_reference_html(const Tree& tree);

}  // namespace vel::markdown::parse::testing
