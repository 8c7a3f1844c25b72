#pragma once
// The JSON round trip a tree must survive: written, read back, equal.
#include <string>

#include "ast/json.hpp"
#include "check.hpp"

namespace vel::fuzz {

// Non-finite widths are written as null, which reads back as no width: skip those trees.
inline bool has_non_finite_width(const std::string& json) {
  return json.find("\"ColWidth\",\"c\":null") != std::string::npos;
}

inline void require_json_round_trip(const ast::Pandoc& tree) {
  std::string json;
  ast::tree_to_json(tree, json);
  if (has_non_finite_width(json)) return;
  auto again = ast::tree_from_json(json);
  if (!again) {
    // A tree may nest deeper than the JSON reader's 127 levels; that is the only
    // acceptable failure.
    const std::string message = ast::json_error_text(again.error());
    VEL_FUZZ_REQUIRE(message.find("recursion limit exceeded") != std::string::npos);
    return;
  }
  VEL_FUZZ_REQUIRE(*again == tree);
}

}  // namespace vel::fuzz
