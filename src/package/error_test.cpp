/*
 * Checks package_error_text for each failure kind, built through the constructor functions and
 * from_xml_error, against its full display text.
 */
#include "package/error.hpp"

#include <gtest/gtest.h>

namespace vel::package {
namespace {

// The format argument changes only the archive texts, as the first two cases show. The three
// too-large cases cover each Counted value, the MissingStep case shows a path step reported as a
// missing part, and the Malformed case shows the scanner's message passed through unchanged.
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
      {too_large({67117112, 67108864, TooLarge::Counted::Read}), "epub",
       "parts read from the archive add up to 67117112 bytes, more than the 67108864 an "
       "archive this size may decompress to"},
      {too_large({70000000, 67108864, TooLarge::Counted::NoteReads}), "docx",
       "notes read for their references add up to 70000000 elements and bytes of text, more "
       "than the 67108864 an archive this size may decompress to"},
      {missing_part("word/document.xml"), "docx", "missing required part: word/document.xml"},
      {damaged_part("content.xml", "CRC-32 mismatch"), "odt",
       "damaged part: content.xml: CRC-32 mismatch"},
      {not_utf8("OEBPS/content.opf"), "epub", "part is not UTF-8: OEBPS/content.opf"},
      {encrypted_part("content.xml"), "odt",
       "encrypted package: content.xml is encrypted (the document is protected by a "
       "password, which this reader cannot take)"},
      {from_xml_error({XmlError::Kind::MissingStep, "", "body"}), "odt",
       "missing required part: body"},
  };
  for (const auto& c : cases) EXPECT_EQ(package_error_text(c.error, c.format), c.text);
}

}  // namespace
}  // namespace vel::package
