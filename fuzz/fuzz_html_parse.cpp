// The HTML parser: any bytes must parse into a document whose links agree (parents, children
// and siblings), whose template contents hang only under `template`, and whose builder never
// opens more than the limit of elements (a breach throws, which the fuzzer reports).
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "check.hpp"
#include "html/parse/dom.hpp"
#include "html/parse/test_dump.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view html(reinterpret_cast<const char*>(data), size);
  const vel::html::parse::Document document = vel::html::parse::parse_html(html);
  const std::string fault = vel::html::parse::testing::tree_fault(document);
  if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
  VEL_FUZZ_REQUIRE(fault.empty());
  return 0;
}
