#pragma once
// The formats a conversion can name, the names that select them and how messages show them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace vel::front {

/// A format id; the values are fixed because messages and tables index by them.
enum class DocFormat : std::uint8_t {
  CommonMark = 0,
  Gfm = 1,
  PandocMarkdown = 2,
  Html = 3,
  Docx = 4,
  Odt = 5,
  Epub = 6,
  Ipynb = 7,
  Latex = 8,
  Rst = 9,
  AsciiDoc = 10,
  Json = 11,
  Plain = 12,
};

/// The number of formats; ids run from 0 to kFormatCount - 1.
inline constexpr std::size_t kFormatCount = 13;

/// The answer of the name parser for a name that selects no format.
inline constexpr std::uint8_t kNoFormat = 255;

/// The public names, in the order `formats()` lists them and messages quote them.
inline constexpr std::array<std::string_view, 14> kRegistryNames = {
    "markdown", "commonmark", "gfm", "pandoc_markdown", "html",     "docx", "odt",
    "epub",     "ipynb",      "latex", "rst",           "asciidoc", "json", "plain",
};

/// Returns the format a name selects after ASCII lower-casing, or kNoFormat.
std::uint8_t parse_format_name(std::string_view name);

/// Returns the name under which messages show a format.
std::string_view format_display_name(DocFormat format);

/// Returns true for the formats that can be written but not read.
constexpr bool is_output_only(DocFormat format) {
  return format == DocFormat::Latex || format == DocFormat::Rst ||
         format == DocFormat::AsciiDoc || format == DocFormat::Plain;
}

/// Returns true for the formats whose output is bytes rather than text.
constexpr bool has_binary_output(DocFormat format) {
  return format == DocFormat::Docx || format == DocFormat::Odt || format == DocFormat::Epub;
}

/// Returns the format a name selects, or the "unknown {} format" message naming the
/// direction ("input" or "output") and the name as given.
Result<DocFormat, std::string> check_format_arg(std::string_view name, std::string_view direction);

}  // namespace vel::front
