// The tree's JSON reader: any bytes either fail cleanly or give a tree whose JSON form
// reads back to the same tree.
#include <cstdint>
#include <string_view>

#include "ast/json.hpp"
#include "check.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto tree = vel::ast::tree_from_json(input);
  if (!tree) {
    (void)vel::ast::json_error_text(tree.error());
    return 0;
  }
  vel::fuzz::require_json_round_trip(*tree);
  return 0;
}
