#pragma once
// The error shared by the package readers and writers (DOCX, ODT, EPUB): the same failures
// with the same texts, only the format's name differs in the archive one.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/budget.hpp"
#include "package/xml.hpp"

namespace vel::package {

/// More content than an archive of its size may decompress to, and what the total counts.
struct TooLarge {
  // What was added up: the sizes the central directory declares, the declared sizes of the
  // parts read so far (a part read again counts again), or the notes read for references.
  enum class Counted : std::uint8_t { Declared, Read, NoteReads };
  std::uint64_t total = 0;
  std::uint64_t limit = 0;
  Counted counted = Counted::Declared;
  bool operator==(const TooLarge&) const = default;
};

/// A package failure: an unreadable archive, a malformed XML part, too much content, a
/// missing part, a required part that exists but cannot be read, one that is not UTF-8, a
/// conversion past its budget, or a required part that the package encrypts.
struct PackageError {
  enum class Kind : std::uint8_t {
    Zip,
    MalformedXml,
    TooLarge,
    MissingPart,
    DamagedPart,
    NotUtf8,
    OverBudget,
    Encrypted,
  };
  Kind kind = Kind::Zip;
  std::string text;    // Zip: the archive layer's text; MalformedXml: the XML message;
                       // DamagedPart, NotUtf8, Encrypted: the part's name
  TooLarge sizes;      // TooLarge only
  std::string_view part;  // MissingPart: a part name or path step, always a static text
  std::string reason;     // DamagedPart: why the archive cannot give the part
  BudgetOverrun overrun{};  // OverBudget only
  bool operator==(const PackageError&) const = default;
};

/// Returns a Zip failure carrying the archive layer's text.
PackageError zip_failure(std::string text);
/// Returns a TooLarge failure with the declared total and the limit.
PackageError too_large(const TooLarge& sizes);
/// Returns a MissingPart failure naming part, which must be a static text.
PackageError missing_part(std::string_view part);
/// Returns a DamagedPart failure: the part is in the archive but cannot be read.
PackageError damaged_part(std::string name, std::string reason);
/// Returns a NotUtf8 failure naming a required part.
PackageError not_utf8(std::string name);
/// Returns an Encrypted failure naming a required part that the package holds encrypted.
PackageError encrypted_part(std::string name);
/// Returns an OverBudget failure with the limit passed.
PackageError over_budget(const BudgetOverrun& overrun);
/// Returns the failure an XML scan maps to: MalformedXml, MissingPart with its path step, or
/// OverBudget.
PackageError from_xml_error(XmlError error);

/// Returns the display text of a failure; format names the package in the Zip text ("docx").
std::string package_error_text(const PackageError& error, std::string_view format);

}  // namespace vel::package
