#pragma once
// The loader's steps that tests reach on their own: the page text width and the media step.
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ast/tree.hpp"
#include "core/result.hpp"
#include "docx/error.hpp"
#include "media/media.hpp"
#include "package/zip_read.hpp"

namespace vel::docx {

/// Returns the page text width of the last section properties of a document part (9360
/// without usable ones); fails when their snippet does not parse, unless it belongs to a
/// tracked section change.
Result<double, DocxError> document_text_width(std::string_view document);

/// Returns document_text_width, the snippet's tree charged to the budget (failing with
/// OverBudget past its limit).
Result<double, DocxError> document_text_width(std::string_view document, Budget& budget);

/// Returns the target of every Image of blocks, repeats included (in no set order).
std::vector<std::string> collect_image_targets(const ast::Blocks& blocks);

/// Returns the bytes of each image target that is an image relationship, keyed by the target
/// as written and read from the entry it names relative to folder (the main part's); fails
/// with TooLarge when the reads pass the archive's guard.
Result<media::MediaMap, DocxError> collect_media(package::ZipArchive& archive,
                                                 const ast::Blocks& blocks,
                                                 const std::unordered_set<std::string>& images,
                                                 std::string_view folder);

}  // namespace vel::docx
