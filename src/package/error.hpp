#pragma once
// The error shared by the package readers and writers (DOCX, ODT, EPUB): the same failures
// with the same texts, only the format's name differs in the archive one.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/budget.hpp"
#include "package/xml.hpp"

namespace vel::package {

/// More declared content than an archive of its size may decompress to.
struct TooLarge {
  std::uint64_t total = 0;
  std::uint64_t limit = 0;
  bool operator==(const TooLarge&) const = default;
};

/// A package failure: an unreadable archive, a malformed XML part, too much declared content,
/// a missing part, or a conversion past its budget.
struct PackageError {
  enum class Kind : std::uint8_t { Zip, MalformedXml, TooLarge, MissingPart, OverBudget };
  Kind kind = Kind::Zip;
  std::string text;           // Zip: the archive layer's text; MalformedXml: the XML message
  TooLarge sizes;             // TooLarge only
  std::string_view part;      // MissingPart: a part name or path step, always a static text
  BudgetOverrun overrun{};    // OverBudget only
  bool operator==(const PackageError&) const = default;
};

/// Returns a Zip failure carrying the archive layer's text.
PackageError zip_failure(std::string text);
/// Returns a TooLarge failure with the declared total and the limit.
PackageError too_large(const TooLarge& sizes);
/// Returns a MissingPart failure naming part, which must be a static text.
PackageError missing_part(std::string_view part);
/// Returns an OverBudget failure with the limit passed.
PackageError over_budget(const BudgetOverrun& overrun);
/// Returns the failure an XML scan maps to: MalformedXml, MissingPart with its path step, or
/// OverBudget.
PackageError from_xml_error(XmlError error);

/// Returns the display text of a failure; format names the package in the Zip text ("docx").
std::string package_error_text(const PackageError& error, std::string_view format);

}  // namespace vel::package
