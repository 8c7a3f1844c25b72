#pragma once
// The tree as an OpenDocument text package: one ZIP archive built in memory, with the same
// built-in styles for every document and pictures fetched through the resolver.
#include <string>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "media/media.hpp"
#include "package/error.hpp"

namespace vel::odt {

/// Returns the package bytes of a document; fails only when the archive layer does (a Zip
/// error carrying its text).
Result<std::string, package::PackageError> write_odt(const ast::Pandoc& document,
                                                     const media::ResourceResolver& resources);

/// Returns the package bytes as above, the markup charged to a conversion's budget as it
/// grows; fails too (OverBudget) when the budget refuses.
Result<std::string, package::PackageError> write_odt(const ast::Pandoc& document,
                                                     const media::ResourceResolver& resources,
                                                     Budget& budget);

/// Returns the display text of a writer error ("not a readable odt (zip) archive: …").
std::string odt_write_error_text(const package::PackageError& error);

}  // namespace vel::odt
