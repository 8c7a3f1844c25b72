#include "html/write/layout.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vel::html {

std::string layout_pass(std::string marked) {
  // Space markers become spaces where they stand. They are bytes 0 and 1 and rare next to
  // the text, so the scan skips eight bytes at a time while none of them is below 2.
  static_assert(kBreakableSpace < 2 && kSoftBreakMark < 2 && kUnmeasuredStart >= 2);
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  const std::size_t size = marked.size();
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, marked.data() + i, 8);
    if (((w - 2 * ones) & ~w & high) == 0) continue;
    for (std::size_t k = i; k < i + 8; ++k) {
      if (marked[k] == kBreakableSpace || marked[k] == kSoftBreakMark) marked[k] = ' ';
    }
  }
  for (; i < size; ++i) {
    if (marked[i] == kBreakableSpace || marked[i] == kSoftBreakMark) marked[i] = ' ';
  }
  // Code-start markers are few, one per code block: the text between them moves down in
  // whole runs.
  std::size_t kept = marked.find(kUnmeasuredStart);
  if (kept == std::string::npos) return marked;
  std::size_t read = kept + 1;
  while (read < marked.size()) {
    const std::size_t end = std::min(marked.find(kUnmeasuredStart, read), marked.size());
    std::copy(marked.begin() + read, marked.begin() + end, marked.begin() + kept);
    kept += end - read;
    read = end + 1;
  }
  marked.resize(kept);
  return marked;
}

}  // namespace vel::html
