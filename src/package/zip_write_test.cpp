#include "package/zip_write.hpp"

#include <gtest/gtest.h>

#include "package/bytes.hpp"
#include "package/zip_read.hpp"

namespace vel::package {
namespace {

std::string package(const std::vector<std::pair<std::string, std::string>>& entries) {
  ZipWriter writer;
  // A stored "mimetype" first, as ODT and EPUB packages start.
  EXPECT_EQ(add_zip_entry(writer, stored_entry_options(), "mimetype", "application/epub+zip"),
            std::nullopt);
  for (const auto& [name, bytes] : entries) {
    EXPECT_EQ(add_zip_entry(writer, deflated_entry_options(), name, bytes), std::nullopt);
  }
  auto archive = writer.finish();
  EXPECT_TRUE(archive);
  return archive ? *archive : std::string();
}

const std::vector<std::pair<std::string, std::string>> kEntries = {
    {"word/document.xml", std::string(3000, 'w') + "<end/>"},
    {"empty", ""},
    {"media/caf\xC3\xA9.png", "\x89PNG bytes"},
};

TEST(ZipWrite, ArchivesReadBack) {
  const std::string bytes = package(kEntries);
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entries().size(), 4u);
  EXPECT_EQ(read_part(*archive, "mimetype")->value(), "application/epub+zip");
  for (const auto& [name, content] : kEntries) {
    EXPECT_EQ(read_part(*archive, name)->value(), content) << name;
  }
  // The empty entry is still deflated, with a stream of its own.
  const ZipEntry* empty = archive->find("empty");
  EXPECT_EQ(empty->method, 8);
  EXPECT_EQ(empty->uncompressed_size, 0u);
  EXPECT_GT(empty->compressed_size, 0u);
}

TEST(ZipWrite, WritesFixedHeaders) {
  const std::string bytes = package(kEntries);
  EXPECT_EQ(bytes, package(kEntries));  // no clock: identical bytes every time
  // The stored mimetype comes first, its content right after the 38-byte header and name.
  EXPECT_EQ(le32(bytes, 0), 0x04034b50u);
  EXPECT_EQ(le16(bytes, 8), 0);
  EXPECT_EQ(bytes.substr(30, 8), "mimetype");
  EXPECT_EQ(bytes.substr(38, 20), "application/epub+zip");
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive);
  // Every entry, in both headers: 1980-01-01 00:00:00, no extra fields, no ZIP64 values.
  const std::size_t directory = bytes.size() - 22 - [&] {
    std::size_t size = 0;
    for (const auto& entry : archive->entries()) size += 46 + entry.name.size();
    return size;
  }();
  std::size_t at = directory;
  for (const auto& entry : archive->entries()) {
    SCOPED_TRACE(std::string(entry.name));
    const std::size_t local = entry.local_header_offset;
    EXPECT_EQ(le16(bytes, local + 10), 0x0000);  // time
    EXPECT_EQ(le16(bytes, local + 12), 0x0021);  // date
    EXPECT_EQ(le16(bytes, local + 28), 0);       // extra length
    EXPECT_EQ(le32(bytes, at), 0x02014b50u);
    EXPECT_EQ(le16(bytes, at + 12), 0x0000);
    EXPECT_EQ(le16(bytes, at + 14), 0x0021);
    EXPECT_EQ(le16(bytes, at + 30), 0);  // extra length
    EXPECT_EQ(le32(bytes, at + 38) >> 16, 33188u);
    EXPECT_NE(le32(bytes, at + 20), 0xFFFFFFFFu);
    EXPECT_EQ(le16(bytes, at + 10), entry.name == "mimetype" ? 0 : 8);
    // Non-ASCII names are marked as UTF-8.
    EXPECT_EQ(le16(bytes, at + 8), entry.name == "media/caf\xC3\xA9.png" ? 0x0800 : 0);
    at += 46 + entry.name.size();
  }
  EXPECT_EQ(le32(bytes, at), 0x06054b50u);
}

TEST(ZipWrite, RefusesFieldsTooSmallForTheirValues) {
  // With the size field lowered to 100: 100 bytes fit, the 101st does not.
  {
    ZipWriter writer(ZipFieldLimits{100, 0xFFFF});
    ASSERT_TRUE(writer.start_entry("a", stored_entry_options()));
    EXPECT_TRUE(writer.write(std::string(100, 'a')));
    EXPECT_EQ(writer.write("b").error().message,
              "entry a is larger than 100 bytes, which needs ZIP64");
    // A whole entry is stored at once: none stays open to write more to.
    ZipWriter whole(ZipFieldLimits{100, 0xFFFF});
    EXPECT_EQ(add_zip_entry(whole, stored_entry_options(), "a", std::string(100, 'a')),
              std::nullopt);
    EXPECT_EQ(whole.write("b").error().message, "no entry is open to write to");
  }
  {
    ZipWriter writer(ZipFieldLimits{100, 0xFFFF});
    EXPECT_EQ(add_zip_entry(writer, stored_entry_options(), "a", std::string(101, 'a')),
              "entry a is larger than 100 bytes, which needs ZIP64");
  }
  {
    // The second entry's header starts past byte 100.
    ZipWriter writer(ZipFieldLimits{100, 0xFFFF});
    EXPECT_EQ(add_zip_entry(writer, stored_entry_options(), "a", std::string(70, 'a')),
              std::nullopt);
    EXPECT_EQ(add_zip_entry(writer, stored_entry_options(), "b", "b"),
              "entry b ends past byte 100, which needs ZIP64");
  }
  {
    ZipWriter writer(ZipFieldLimits{0xFFFFFFFF, 2});
    EXPECT_EQ(add_zip_entry(writer, deflated_entry_options(), "a", ""), std::nullopt);
    EXPECT_EQ(add_zip_entry(writer, deflated_entry_options(), "b", ""), std::nullopt);
    EXPECT_EQ(add_zip_entry(writer, deflated_entry_options(), "c", ""),
              "more than 2 entries need ZIP64, which this archive does not use");
  }
  {
    ZipWriter writer;
    EXPECT_EQ(add_zip_entry(writer, deflated_entry_options(), std::string(65536, 'n'), ""),
              "entry name longer than 65535 bytes");
    EXPECT_EQ(writer.write("x").error().message, "no entry is open to write to");
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(writer.finish().error().message, "the archive is already finished");
  }
}

}  // namespace
}  // namespace vel::package
