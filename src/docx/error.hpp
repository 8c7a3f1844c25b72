#pragma once
// The failure of the DOCX reader and writer: the package layer's variants and texts, and the
// reader's own last one, note copies past the shared budget.
#include <string>

#include "ast/note_budget.hpp"
#include "package/error.hpp"

namespace vel::docx {

/// A DOCX failure: one that every package format has (Zip, MalformedXml, TooLarge,
/// MissingPart, DamagedPart, NotUtf8, OverBudget, Encrypted), or TooManyNoteCopies when footnote
/// references copy more than the note budget allows.
struct DocxError {
  // The package layer's kinds first, in its order: a package failure converts by number.
  enum class Kind : std::uint8_t {
    Zip, MalformedXml, TooLarge, MissingPart, DamagedPart, NotUtf8, OverBudget, Encrypted,
    TooManyNoteCopies
  };

  DocxError() = default;
  // A package failure is a DOCX failure of the same kind.
  DocxError(package::PackageError error) : package(std::move(error)) {}  // NOLINT
  explicit DocxError(ast::NoteCap cap) : note_cap(cap) {}

  /// Returns which failure this is.
  Kind kind() const {
    return note_cap != ast::NoteCap::None ? Kind::TooManyNoteCopies
                                          : static_cast<Kind>(package.kind);
  }

  package::PackageError package;             // the package layer's kinds
  ast::NoteCap note_cap = ast::NoteCap::None;  // TooManyNoteCopies: the cap passed
  bool operator==(const DocxError&) const = default;
};

/// Returns the display text of a DOCX failure ("not a readable docx (zip) archive: …", …).
std::string docx_error_text(const DocxError& error);

}  // namespace vel::docx
