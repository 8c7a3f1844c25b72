#include "html/write/layout.hpp"

namespace vel::html {

std::string layout_pass(std::string_view marked) {
  std::string out;
  out.reserve(marked.size());
  for (const char c : marked) {
    switch (c) {
      case kBreakableSpace:
      case kSoftBreakMark:
        out.push_back(' ');
        break;
      case kUnmeasuredStart:
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace vel::html
