#pragma once
// The tree as an EPUB 3 book: one ZIP archive built in memory holding the package document,
// the navigation documents, a title page, one XHTML page per chapter and the images.
#include <string>
#include <string_view>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "media/media.hpp"
#include "package/error.hpp"

namespace vel::epub {

/// Returns the book's bytes; fails only when the archive layer does (a Zip error carrying
/// its text).
Result<std::string, package::PackageError> write_epub(const ast::Pandoc& document,
                                                      const media::ResourceResolver& resources);

/// Returns the book's bytes as above, its pages charged to a conversion's budget as they
/// grow; fails too (OverBudget) when the budget refuses.
Result<std::string, package::PackageError> write_epub(const ast::Pandoc& document,
                                                      const media::ResourceResolver& resources,
                                                      Budget& budget);

/// Returns the display text of a writer error ("not a readable epub (zip) archive: …").
std::string epub_write_error_text(const package::PackageError& error);

/// Returns the book identifier of a document: a 128-bit FNV-1a hash of its blocks' debug
/// text, as 36 characters of grouped lowercase hexadecimal. Cannot fail.
std::string epub_uuid(const ast::Pandoc& document);

/// Returns the identifier that epub_uuid gives for the bytes of text. Cannot fail.
std::string epub_uuid_of_text(std::string_view text);

/// Returns raw HTML with every comment XHTML cannot hold ("--" inside) dropped and an
/// unclosed comment closed. Cannot fail.
std::string epub_raw_html(std::string_view text);

}  // namespace vel::epub
