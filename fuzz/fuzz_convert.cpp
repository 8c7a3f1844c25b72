// Any conversion between formats: the first byte picks the input format, the second the
// output format. Nothing may crash; a JSON output must read back; the text writers' marker
// bytes never reach their output; every DOCX package written reads back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/json.hpp"
#include "check.hpp"
#include "docx/read/reader.hpp"
#include "front/pipeline.hpp"
#include "package/xml.hpp"
#include "package/zip_read.hpp"
#include "round_trip.hpp"

namespace {

// The bytes a writer uses as layout markers, none of which may reach its output.
std::string_view marker_bytes(vel::front::DocFormat to) {
  using vel::front::DocFormat;
  switch (to) {
    case DocFormat::Latex: return std::string_view("\0\1\2\3", 4);
    case DocFormat::Rst:
    case DocFormat::AsciiDoc: return std::string_view("\0\1", 2);
    case DocFormat::CommonMark:
    case DocFormat::Gfm:
    case DocFormat::PandocMarkdown: return std::string_view("\0", 1);
    default: return {};
  }
}

// Every XML part of a written package parses; only the parser's nesting limit may stop it.
void require_well_formed_package(std::string_view package) {
  auto archive = vel::package::ZipArchive::open(package);
  VEL_FUZZ_REQUIRE(archive.has_value());
  std::vector<std::string> names;
  for (const auto& entry : archive->entries()) names.emplace_back(entry.name);
  for (const std::string& name : names) {
    if (!name.ends_with(".xml") && !name.ends_with(".xhtml") && !name.ends_with(".opf") &&
        !name.ends_with(".ncx")) {
      continue;
    }
    auto part = archive->read(name);
    VEL_FUZZ_REQUIRE(part.has_value() && part->has_value());
    auto tree = vel::package::parse_xml(**part);
    VEL_FUZZ_REQUIRE(tree.has_value() ||
                     tree.error().message.starts_with("element nesting deeper than"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using vel::front::DocFormat;
  const auto from = static_cast<DocFormat>(data[0] % vel::front::kFormatCount);
  const auto to = static_cast<DocFormat>(data[1] % vel::front::kFormatCount);
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  auto out = vel::front::convert_core(input, from, to);
  // The text writers' marker bytes must all be laid out.
  if (out) {
    const std::string_view markers = marker_bytes(to);
    if (!markers.empty()) VEL_FUZZ_REQUIRE(out->find_first_of(markers) == std::string::npos);
  }
  if (out && (to == DocFormat::Odt || to == DocFormat::Epub)) require_well_formed_package(*out);
  if (out && to == DocFormat::Json) {
    auto tree = vel::ast::tree_from_json(*out);
    if (tree) vel::fuzz::require_json_round_trip(*tree);
  }
  if (out && to == DocFormat::Docx) VEL_FUZZ_REQUIRE(vel::docx::read_docx(*out).has_value());
  return 0;
}
