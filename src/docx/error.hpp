#pragma once
// The failure of the DOCX reader and writer: the package layer's four variants and texts.
#include <string>

#include "package/error.hpp"

namespace vel::docx {

/// A DOCX failure: Zip, MalformedXml, TooLarge or MissingPart, as every package format has.
using DocxError = package::PackageError;

/// Returns the display text of a DOCX failure ("not a readable docx (zip) archive: …", …).
std::string docx_error_text(const DocxError& error);

}  // namespace vel::docx
