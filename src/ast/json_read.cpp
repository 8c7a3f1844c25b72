#include "ast/json_read.hpp"

#include "ast/json_read_records.hpp"
#include "ast/json_read_syntax.hpp"

namespace vel::ast {

Result<Pandoc, JsonError> tree_from_json(std::string_view bytes) {
  json::JsonReader r(bytes);
  Pandoc doc;
  if (auto s = json::read_root(r, doc); !s) return Err{std::move(s).error()};
  // White space may follow the root, and nothing else.
  if (r.peek_ws() != json::kEnd) return Err{r.peek_error(JsonFault::TrailingCharacters)};
  return doc;
}

}  // namespace vel::ast
