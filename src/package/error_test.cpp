#include "package/error.hpp"

#include <gtest/gtest.h>

namespace vel::package {
namespace {

TEST(PackageError, DisplaysTheSharedTexts) {
  const struct {
    PackageError error;
    std::string_view format, text;
  } cases[] = {
      {zip_failure("invalid Zip archive: x"), "docx",
       "not a readable docx (zip) archive: invalid Zip archive: x"},
      {zip_failure("y"), "epub", "not a readable epub (zip) archive: y"},
      {from_xml_error({XmlError::Kind::Malformed, "document has no root element", {}}), "odt",
       "malformed XML part: document has no root element"},
      {too_large({67108865, 67108864}), "docx",
       "archive declares 67108865 bytes of content, more than the 67108864 an archive this "
       "size may decompress to"},
      {missing_part("word/document.xml"), "docx", "missing required part: word/document.xml"},
      {from_xml_error({XmlError::Kind::MissingStep, "", "body"}), "odt",
       "missing required part: body"},
  };
  for (const auto& c : cases) EXPECT_EQ(package_error_text(c.error, c.format), c.text);
}

}  // namespace
}  // namespace vel::package
