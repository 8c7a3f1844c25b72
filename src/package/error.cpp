#include "package/error.hpp"

#include <utility>

namespace vel::package {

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

PackageError missing_part(std::string_view part) {
  PackageError error;
  error.kind = PackageError::Kind::MissingPart;
  error.part = part;
  return error;
}

PackageError over_budget(const BudgetOverrun& overrun) {
  PackageError error;
  error.kind = PackageError::Kind::OverBudget;
  error.overrun = overrun;
  return error;
}

PackageError from_xml_error(XmlError xml) {
  if (xml.kind == XmlError::Kind::MissingStep) return missing_part(xml.missing_step);
  if (xml.kind == XmlError::Kind::OverBudget) return over_budget(xml.overrun);
  PackageError error;
  error.kind = PackageError::Kind::MalformedXml;
  error.text = std::move(xml.message);
  return error;
}

std::string package_error_text(const PackageError& error, std::string_view format) {
  switch (error.kind) {
    case PackageError::Kind::Zip:
      return "not a readable " + std::string(format) + " (zip) archive: " + error.text;
    case PackageError::Kind::MalformedXml:
      return "malformed XML part: " + error.text;
    case PackageError::Kind::TooLarge:
      return "archive declares " + std::to_string(error.sizes.total) +
             " bytes of content, more than the " + std::to_string(error.sizes.limit) +
             " an archive this size may decompress to";
    case PackageError::Kind::MissingPart:
      return "missing required part: " + std::string(error.part);
    case PackageError::Kind::OverBudget:
      return budget_overrun_text(error.overrun);
  }
  return {};
}

}  // namespace vel::package
