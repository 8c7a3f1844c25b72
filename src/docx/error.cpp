/*
 * Picks a DOCX failure's display text: the note-cap message when a cap is set, otherwise the
 * package layer's text naming the format docx.
 */
#include "docx/error.hpp"

namespace vel::docx {

std::string docx_error_text(const DocxError& error) {
  if (error.kind() == DocxError::Kind::TooManyNoteCopies) return ast::note_cap_text(error.note_cap);
  return package::package_error_text(error.package, "docx");
}

}  // namespace vel::docx
