#pragma once
// The error shared by the package readers and writers (DOCX, ODT, EPUB): the same four
// failures with the same texts, only the format's name differs in the archive one.
#include <cstdint>
#include <string>
#include <string_view>

#include "package/xml.hpp"

namespace vel::package {

/// More declared content than an archive of its size may decompress to.
struct TooLarge {
  std::uint64_t total = 0;
  std::uint64_t limit = 0;
  bool operator==(const TooLarge&) const = default;
};

/// A package failure: an unreadable archive, a malformed XML part, too much declared content,
/// or a missing part.
struct PackageError {
  enum class Kind : std::uint8_t { Zip, MalformedXml, TooLarge, MissingPart };
  Kind kind = Kind::Zip;
  std::string text;           // Zip: the archive layer's text; MalformedXml: the XML message
  TooLarge sizes;             // TooLarge only
  std::string_view part;      // MissingPart: a part name or path step, always a static text
  bool operator==(const PackageError&) const = default;
};

/// Returns a Zip failure carrying the archive layer's text.
PackageError zip_failure(std::string text);
/// Returns a TooLarge failure with the declared total and the limit.
PackageError too_large(const TooLarge& sizes);
/// Returns a MissingPart failure naming part, which must be a static text.
PackageError missing_part(std::string_view part);
/// Returns the failure an XML scan maps to: MalformedXml, or MissingPart with its path step.
PackageError from_xml_error(XmlError error);

/// Returns the display text of a failure; format names the package in the Zip text ("docx").
std::string package_error_text(const PackageError& error, std::string_view format);

}  // namespace vel::package
