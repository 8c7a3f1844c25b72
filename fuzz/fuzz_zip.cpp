// The ZIP reader under the size guard: any bytes either fail to open or give an archive whose
// every entry, read once, stays within the guard and comes back at its declared size.
#include <cstdint>
#include <string_view>
#include <unordered_set>

#include "check.hpp"
#include "package/zip_read.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto archive = vel::package::ZipArchive::open(input);
  if (!archive) return 0;
  if (vel::package::check_declared_size(*archive, size)) return 0;
  std::unordered_set<std::string_view> seen;
  for (const auto& entry : archive->entries()) {
    if (!seen.insert(entry.name).second) continue;
    // Reading each entry once never takes the running total past what the guard allowed.
    auto part = vel::package::read_part(*archive, entry.name);
    VEL_FUZZ_REQUIRE(part.has_value());
    if (*part) {
      const auto* first = archive->find(entry.name);
      VEL_FUZZ_REQUIRE((*part)->size() == first->uncompressed_size);
    }
  }
  return 0;
}
