#pragma once
// The ODT reader: OpenDocument text packages into the document tree.
#include <string_view>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "media/media.hpp"
#include "odt/error.hpp"

namespace vel::odt {

/// Returns the document of an ODT package, or the first package failure met.
Result<ast::Pandoc, OdtError> read_odt(std::string_view bytes);

/// Returns the document of an ODT package with the bytes of the pictures it shows, keyed by
/// their references; fails as read_odt does.
Result<media::DocumentWithMedia, OdtError> read_odt_with_media(std::string_view bytes);

/// Returns the document, and with keep_media its pictures, of an ODT package.
Result<media::DocumentWithMedia, OdtError> load_odt_package(std::string_view bytes,
                                                           bool keep_media);

// The same entries under a conversion's budget, whose input size the archive's declared
// content raises; they fail too (OverBudget) when a tree would pass one of its limits.
Result<ast::Pandoc, OdtError> read_odt(std::string_view bytes, Budget& budget);
Result<media::DocumentWithMedia, OdtError> read_odt_with_media(std::string_view bytes,
                                                               Budget& budget);
Result<media::DocumentWithMedia, OdtError> load_odt_package(std::string_view bytes,
                                                           bool keep_media, Budget& budget);

}  // namespace vel::odt
