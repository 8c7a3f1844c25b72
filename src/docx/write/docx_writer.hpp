#pragma once
// The DOCX writer: a document tree as a minimal WordprocessingML package.
#include <string>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "docx/error.hpp"
#include "media/media.hpp"

namespace vel::docx {

/// Returns the bytes of a DOCX package holding the document, its images fetched through
/// resources; fails (Zip) only when the archive cannot be written.
Result<std::string, DocxError> write_docx(const ast::Pandoc& document,
                                          const media::ResourceResolver& resources);

/// Returns the package as above, its XML charged to a conversion's budget as it grows; fails
/// too (OverBudget) when the budget refuses.
Result<std::string, DocxError> write_docx(const ast::Pandoc& document,
                                          const media::ResourceResolver& resources,
                                          Budget& budget);

}  // namespace vel::docx
