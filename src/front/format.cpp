/*
 * Maps format names that users give to DocFormat ids, and maps ids back to the names that messages
 * show. parse_format_name folds ASCII capitals into a stack buffer and scans kNames.
 * check_format_arg wraps it and, when nothing matches, builds an error listing kRegistryNames.
 * format_display_name indexes kDisplayNames by the enum's fixed values.
 */
#include "front/format.hpp"

#include <cstddef>

#include "ast/debug_text.hpp"

namespace vel::front {
namespace {

// One accepted spelling; several entries share a format, and the scan returns the first entry
// whose name is equal.
struct NameEntry {
  std::string_view name;
  DocFormat format;
};

// Every text that selects a format, lower-case. "markdown" is the extended flavour, not
// CommonMark, and "markdown_github" is that flavour too, not gfm.
constexpr NameEntry kNames[] = {
    {"commonmark", DocFormat::CommonMark},
    {"gfm", DocFormat::Gfm},
    {"markdown", DocFormat::PandocMarkdown},
    {"md", DocFormat::PandocMarkdown},
    {"pandoc_markdown", DocFormat::PandocMarkdown},
    {"pandoc-markdown", DocFormat::PandocMarkdown},
    {"markdown_github", DocFormat::PandocMarkdown},
    {"html", DocFormat::Html},
    {"htm", DocFormat::Html},
    {"html5", DocFormat::Html},
    {"docx", DocFormat::Docx},
    {"odt", DocFormat::Odt},
    {"epub", DocFormat::Epub},
    {"epub2", DocFormat::Epub},
    {"epub3", DocFormat::Epub},
    {"ipynb", DocFormat::Ipynb},
    {"jupyter", DocFormat::Ipynb},
    {"notebook", DocFormat::Ipynb},
    {"latex", DocFormat::Latex},
    {"tex", DocFormat::Latex},
    {"rst", DocFormat::Rst},
    {"rest", DocFormat::Rst},
    {"restructuredtext", DocFormat::Rst},
    {"asciidoc", DocFormat::AsciiDoc},
    {"adoc", DocFormat::AsciiDoc},
    {"asciidoctor", DocFormat::AsciiDoc},
    {"json", DocFormat::Json},
    {"plain", DocFormat::Plain},
    {"text", DocFormat::Plain},
    {"txt", DocFormat::Plain},
};

// No accepted name is longer, so a longer one is refused without copying it.
constexpr std::size_t kLongestName = 16;

// Indexed by DocFormat's numeric value, so the order must follow the enum: CommonMark at 0 shows
// as "markdown" and PandocMarkdown at 2 as "pandoc_markdown".
constexpr std::string_view kDisplayNames[kFormatCount] = {
    "markdown", "gfm",   "pandoc_markdown", "html",     "docx", "odt",   "epub",
    "ipynb",    "latex", "rst",             "asciidoc", "json", "plain",
};

}  // namespace

std::uint8_t parse_format_name(std::string_view name) {
  // The length check also keeps the copy below inside the 16-byte buffer; "restructuredtextx", at
  // 17 bytes, is refused here.
  if (name.empty() || name.size() > kLongestName) return kNoFormat;
  // Only ASCII capitals fold: a name with any other capital letter never matches.
  char lowered[kLongestName];
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  // The key keeps the input's full length, so embedded NULs and non-ASCII bytes stay in it;
  // "json\0" is five bytes and equals no entry.
  const std::string_view key(lowered, name.size());
  for (const NameEntry& entry : kNames) {
    if (entry.name == key) return static_cast<std::uint8_t>(entry.format);
  }
  return kNoFormat;
}

std::string_view format_display_name(DocFormat format) {
  const auto index = static_cast<std::size_t>(format);
  // An id outside 0 to 12 would read past the table, so it is checked rather than trusted.
  VEL_CHECK(index < kFormatCount);
  return kDisplayNames[index];
}

Result<DocFormat, std::string> check_format_arg(std::string_view name,
                                                std::string_view direction) {
  const std::uint8_t id = parse_format_name(name);
  if (id != kNoFormat) return static_cast<DocFormat>(id);
  std::string message = "unknown ";
  message += direction;
  message += " format ";
  // The name is quoted as given, before folding, so capitals survive and quotes and newlines
  // appear escaped.
  ast::debug_quote(name, message);
  message += "; known formats: ";
  // Joins the 14 registry names with ", " in registry order.
  for (std::size_t i = 0; i < kRegistryNames.size(); ++i) {
    if (i > 0) message += ", ";
    message += kRegistryNames[i];
  }
  return Err{std::move(message)};
}

}  // namespace vel::front
