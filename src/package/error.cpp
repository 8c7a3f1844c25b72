/*
 * Builds PackageError values, each setting its kind and only the fields that kind reads, and turns
 * any of them into one line of display text. from_xml_error folds the XML scanner's failures into
 * the same kinds. package_error_text picks the wording by kind, names the format only in archive
 * failures, and hands the too-large and over-budget texts to their own helpers.
 */
#include "package/error.hpp"

#include <string>
#include <utility>

namespace vel::package {
namespace {

// Words the total by what was counted and ends with the limit: a Read total of 67117112 against
// 67108864 gives "parts read from the archive add up to 67117112 bytes, more than the 67108864 an
// archive this size may decompress to".
std::string too_large_text(const TooLarge& sizes) {
  const std::string total = std::to_string(sizes.total);
  std::string counted;
  switch (sizes.counted) {
    case TooLarge::Counted::Declared:
      counted = "archive declares " + total + " bytes of content";
      break;
    case TooLarge::Counted::Read:
      counted = "parts read from the archive add up to " + total + " bytes";
      break;
    case TooLarge::Counted::NoteReads:
      counted = "notes read for their references add up to " + total +
                " elements and bytes of text";
      break;
  }
  return counted + ", more than the " + std::to_string(sizes.limit) +
         " an archive this size may decompress to";
}

}  // namespace

PackageError zip_failure(std::string text) {
  PackageError error;
  error.kind = PackageError::Kind::Zip;
  error.text = std::move(text);
  return error;
}

PackageError too_large(const TooLarge& sizes) {
  PackageError error;
  error.kind = PackageError::Kind::TooLarge;
  error.sizes = sizes;
  return error;
}

// Keeps only a view of part, so the text must outlive the error; the header asks for a static
// text.
PackageError missing_part(std::string_view part) {
  PackageError error;
  error.kind = PackageError::Kind::MissingPart;
  error.part = part;
  return error;
}

// The part's name goes in text, the field the other per-part kinds also use for it, and the reason
// in a field of its own.
PackageError damaged_part(std::string name, std::string reason) {
  PackageError error;
  error.kind = PackageError::Kind::DamagedPart;
  error.text = std::move(name);
  error.reason = std::move(reason);
  return error;
}

PackageError not_utf8(std::string name) {
  PackageError error;
  error.kind = PackageError::Kind::NotUtf8;
  error.text = std::move(name);
  return error;
}

PackageError encrypted_part(std::string name) {
  PackageError error;
  error.kind = PackageError::Kind::Encrypted;
  error.text = std::move(name);
  return error;
}

PackageError over_budget(const BudgetOverrun& overrun) {
  PackageError error;
  error.kind = PackageError::Kind::OverBudget;
  error.overrun = overrun;
  return error;
}

// A missing path step becomes a MissingPart naming that step, and an overrun keeps its figures;
// only the remaining kinds carry the XML message, as MalformedXml.
PackageError from_xml_error(XmlError xml) {
  if (xml.kind == XmlError::Kind::MissingStep) return missing_part(xml.missing_step);
  if (xml.kind == XmlError::Kind::OverBudget) return over_budget(xml.overrun);
  PackageError error;
  error.kind = PackageError::Kind::MalformedXml;
  error.text = std::move(xml.message);
  return error;
}

// format appears only in the Zip text; every other kind reads the same for each package format.
std::string package_error_text(const PackageError& error, std::string_view format) {
  switch (error.kind) {
    case PackageError::Kind::Zip:
      return "not a readable " + std::string(format) + " (zip) archive: " + error.text;
    case PackageError::Kind::MalformedXml:
      return "malformed XML part: " + error.text;
    case PackageError::Kind::TooLarge:
      return too_large_text(error.sizes);
    case PackageError::Kind::MissingPart:
      return "missing required part: " + std::string(error.part);
    case PackageError::Kind::DamagedPart:
      return "damaged part: " + error.text + ": " + error.reason;
    case PackageError::Kind::NotUtf8:
      return "part is not UTF-8: " + error.text;
    case PackageError::Kind::OverBudget:
      return budget_overrun_text(error.overrun);
    case PackageError::Kind::Encrypted:
      return "encrypted package: " + error.text +
             " is encrypted (the document is protected by a password, which this reader "
             "cannot take)";
  }
  return {};
}

}  // namespace vel::package
