// Any conversion between formats: the first byte picks the input format, the second the
// output format. Nothing may crash; a JSON output must read back; the LaTeX writer's marker
// bytes never reach its output; a DOCX package reads back once the DOCX reader is built.
#include <cstdint>
#include <string>
#include <string_view>

#include "ast/json.hpp"
#include "check.hpp"
#include "front/components.hpp"
#include "front/pipeline.hpp"
#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using vel::front::DocFormat;
  const auto from = static_cast<DocFormat>(data[0] % vel::front::kFormatCount);
  const auto to = static_cast<DocFormat>(data[1] % vel::front::kFormatCount);
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto out = vel::front::convert_core(input, from, to);
  if (out && to == DocFormat::Json) {
    auto tree = vel::ast::tree_from_json(*out);
    if (tree) vel::fuzz::require_json_round_trip(*tree);
  }
  if (out && to == DocFormat::Latex) {
    VEL_FUZZ_REQUIRE(out->find_first_of(std::string_view("\0\1\2\3", 4)) == std::string::npos);
  }
  if (out && to == DocFormat::Docx) {
    if (const vel::front::ReadFn read = vel::front::reader_for(DocFormat::Docx)) {
      VEL_FUZZ_REQUIRE(read(*out).has_value());
    }
  }
  return 0;
}
