#pragma once
// Hash maps and sets keyed by text that a string_view can look up without building a string.
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vel {

/// Hashes text keys so that a lookup can take a string_view without building a string.
struct TextKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
  }
};

/// A map from text keys that string_views can look up.
template <class T>
using TextMap = std::unordered_map<std::string, T, TextKeyHash, std::equal_to<>>;

/// A set of texts that string_views can look up.
using TextSet = std::unordered_set<std::string, TextKeyHash, std::equal_to<>>;

}  // namespace vel
