#include "html/known_attributes.hpp"

#include <algorithm>

namespace vel::html {
namespace {

constexpr bool sorted_and_unique() {
  for (std::size_t i = 1; i < KnownHtmlAttributes.size(); ++i) {
    if (!(KnownHtmlAttributes[i - 1] < KnownHtmlAttributes[i])) return false;
  }
  return true;
}
// The lookup is a binary search, which needs strictly ascending entries.
static_assert(sorted_and_unique());

}  // namespace

bool is_known_attribute(std::string_view name) {
  return std::binary_search(KnownHtmlAttributes.begin(), KnownHtmlAttributes.end(), name);
}

}  // namespace vel::html
