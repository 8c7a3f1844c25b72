#pragma once
// The failure of the ODT reader and writer: the package layer's variants and texts.
#include <string>

#include "package/error.hpp"

namespace vel::odt {

/// An ODT failure: Zip, MalformedXml, TooLarge, MissingPart, DamagedPart or NotUtf8, as every
/// package format has.
using OdtError = package::PackageError;

/// Returns the display text of an ODT failure ("not a readable odt (zip) archive: …", …).
std::string odt_error_text(const OdtError& error);

}  // namespace vel::odt
