#pragma once
// The DOCX reader: a WordprocessingML package to the document tree, with or without the
// images it carries.
#include <string_view>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "docx/error.hpp"
#include "media/media.hpp"

namespace vel::docx {

/// Returns the document of a package; fails on an unreadable archive, too much declared
/// content, a missing document part or body, malformed XML, or note copies past the budget.
Result<ast::Pandoc, DocxError> read_docx(std::string_view bytes);

/// Returns the document and the bytes of the images it shows, keyed by each image's target;
/// fails as read_docx does, or with TooLarge when reading the images passes the guard.
Result<media::DocumentWithMedia, DocxError> read_docx_with_media(std::string_view bytes);

/// Returns the document and, when with_media, its images (an empty map otherwise).
Result<media::DocumentWithMedia, DocxError> load_docx_package(std::string_view bytes,
                                                              bool with_media);

// The same entries under a conversion's budget, whose input size the archive's declared
// content raises; they fail too (OverBudget) when a tree would pass one of its limits.
Result<ast::Pandoc, DocxError> read_docx(std::string_view bytes, Budget& budget);
Result<media::DocumentWithMedia, DocxError> read_docx_with_media(std::string_view bytes,
                                                                 Budget& budget);
Result<media::DocumentWithMedia, DocxError> load_docx_package(std::string_view bytes,
                                                              bool with_media, Budget& budget);

}  // namespace vel::docx
