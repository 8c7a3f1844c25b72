// Helpers the tree's test files share (header only, for the GoogleTest suites).
#pragma once

#include <string>
#include <string_view>

#include "ast/json_read.hpp"
#include "ast/tree.hpp"

namespace vel::ast::test_support {

// One Str inline holding s.
inline Inlines strs(std::string_view s) { return Inlines{Str{std::string(s)}}; }

// The error text of reading input as the tree's JSON form, or "ok" when it reads.
inline std::string read_error(std::string_view input) {
  auto result = tree_from_json(input);
  if (result) return "ok";
  return json_error_text(result.error());
}

}  // namespace vel::ast::test_support
