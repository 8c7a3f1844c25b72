#include "html/write/layout.hpp"

#include <algorithm>

namespace vel::html {

std::string layout_pass(std::string marked) {
  // Space markers become spaces where they stand: a scan the compiler can vectorise.
  for (char& c : marked) c = c == kBreakableSpace || c == kSoftBreakMark ? ' ' : c;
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
