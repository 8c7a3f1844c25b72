#pragma once
// Tests only: ZIP archives assembled byte by byte, so each test can bend the one field it is
// about (sizes, flags, method, CRC, ZIP64 records, disk numbers).
#include <libdeflate.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "package/bytes.hpp"

namespace vel::package::testing {

struct TestEntry {
  std::string name = {};
  std::string content = {};               // what the entry holds, uncompressed
  std::uint16_t method = 8;               // 8 deflates content; any other stores it as is
  std::optional<std::string> data = {};   // replaces the stored or deflated bytes
  std::optional<std::uint32_t> crc = {};  // replaces the CRC-32 of content
  std::optional<std::uint64_t> declared = {};  // replaces the uncompressed size
  std::uint16_t flags = 0;
  bool zip64 = false;            // sizes and offset through a ZIP64 extra field
  bool data_descriptor = false;  // local header sizes 0, a descriptor after the data
  bool bad_local_header = false;  // the local header's signature is damaged
};

struct TestArchive {
  bool zip64_end = false;     // ZIP64 end record and locator before the end record
  std::uint16_t disk = 0;     // number of this disk in the end record
  std::string comment = {};
};

inline std::string deflate(const std::string& content) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::string out(libdeflate_deflate_compress_bound(c, content.size()), '\0');
  out.resize(libdeflate_deflate_compress(c, content.data(), content.size(), out.data(),
                                         out.size()));
  libdeflate_free_compressor(c);
  return out;
}

inline std::string build_archive(const std::vector<TestEntry>& entries,
                                 const TestArchive& options = {}) {
  std::string out;
  std::string directory;
  for (const auto& e : entries) {
    const std::string data = e.data ? *e.data : e.method == 8 ? deflate(e.content) : e.content;
    const std::uint32_t crc =
        e.crc ? *e.crc : libdeflate_crc32(0, e.content.data(), e.content.size());
    const std::uint64_t size = e.declared ? *e.declared : e.content.size();
    const std::uint64_t offset = out.size();
    const std::uint16_t flags = e.flags | (e.data_descriptor ? 0x0008 : 0);
    std::string extra;
    if (e.zip64) {
      append_le(extra, 0x0001, 2);
      append_le(extra, 24, 2);
      append_le(extra, size, 8);
      append_le(extra, data.size(), 8);
      append_le(extra, offset, 8);
    }
    // Local header.
    append_le(out, e.bad_local_header ? 0x04034b51 : 0x04034b50, 4);
    append_le(out, 20, 2);
    append_le(out, flags, 2);
    append_le(out, e.method, 2);
    append_le(out, 0, 2);
    append_le(out, 0x21, 2);
    const bool hide = e.data_descriptor;
    append_le(out, hide ? 0 : crc, 4);
    append_le(out, hide ? 0 : e.zip64 ? 0xFFFFFFFF : data.size(), 4);
    append_le(out, hide ? 0 : e.zip64 ? 0xFFFFFFFF : size, 4);
    append_le(out, e.name.size(), 2);
    append_le(out, 0, 2);
    out += e.name;
    out += data;
    if (e.data_descriptor) {
      append_le(out, 0x08074b50, 4);
      append_le(out, crc, 4);
      append_le(out, data.size(), 4);
      append_le(out, size, 4);
    }
    // Central directory entry.
    append_le(directory, 0x02014b50, 4);
    append_le(directory, 0x031E, 2);
    append_le(directory, 20, 2);
    append_le(directory, flags, 2);
    append_le(directory, e.method, 2);
    append_le(directory, 0, 2);
    append_le(directory, 0x21, 2);
    append_le(directory, crc, 4);
    append_le(directory, e.zip64 ? 0xFFFFFFFF : data.size(), 4);
    append_le(directory, e.zip64 ? 0xFFFFFFFF : size, 4);
    append_le(directory, e.name.size(), 2);
    append_le(directory, extra.size(), 2);
    append_le(directory, 0, 2);
    append_le(directory, 0, 2);
    append_le(directory, 0, 2);
    append_le(directory, 0, 4);
    append_le(directory, e.zip64 ? 0xFFFFFFFF : offset, 4);
    directory += e.name;
    directory += extra;
  }
  const std::uint64_t directory_offset = out.size();
  out += directory;
  if (options.zip64_end) {
    const std::uint64_t record = out.size();
    append_le(out, 0x06064b50, 4);
    append_le(out, 44, 8);
    append_le(out, 45, 2);
    append_le(out, 45, 2);
    append_le(out, options.disk, 4);
    append_le(out, 0, 4);
    append_le(out, entries.size(), 8);
    append_le(out, entries.size(), 8);
    append_le(out, directory.size(), 8);
    append_le(out, directory_offset, 8);
    append_le(out, 0x07064b50, 4);
    append_le(out, 0, 4);
    append_le(out, record, 8);
    append_le(out, 1, 4);
  }
  append_le(out, 0x06054b50, 4);
  append_le(out, options.zip64_end ? 0xFFFF : options.disk, 2);
  append_le(out, options.zip64_end ? 0xFFFF : 0, 2);
  append_le(out, options.zip64_end ? 0xFFFF : entries.size(), 2);
  append_le(out, options.zip64_end ? 0xFFFF : entries.size(), 2);
  append_le(out, options.zip64_end ? 0xFFFFFFFF : directory.size(), 4);
  append_le(out, options.zip64_end ? 0xFFFFFFFF : directory_offset, 4);
  append_le(out, options.comment.size(), 2);
  out += options.comment;
  return out;
}

}  // namespace vel::package::testing
