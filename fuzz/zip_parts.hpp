#pragma once
// The package fuzz targets' input form: parts split at each byte 0x01, zipped with our
// writer, part i named by the target.
#include <cstddef>
#include <string>
#include <string_view>

#include "check.hpp"
#include "package/zip_write.hpp"

namespace vel::fuzz {

/// Returns an archive holding the input's parts (split at each byte 0x01, every piece kept),
/// part i stored under part_name(i).
template <typename PartName>
std::string zip_parts(std::string_view input, PartName part_name) {
  package::ZipWriter writer;
  std::size_t index = 0;
  std::size_t start = 0;
  while (start <= input.size()) {
    std::size_t end = input.find('\x01', start);
    if (end == std::string_view::npos) end = input.size();
    VEL_FUZZ_REQUIRE(!package::add_zip_entry(writer, package::deflated_entry_options(),
                                             part_name(index), input.substr(start, end - start)));
    ++index;
    start = end + 1;
  }
  auto archive = writer.finish();
  VEL_FUZZ_REQUIRE(archive.has_value());
  return std::move(*archive);
}

}  // namespace vel::fuzz
