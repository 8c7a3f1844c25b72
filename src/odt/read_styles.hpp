#pragma once
// What the ODT reader keeps of a package's styles: each named style's own character
// formatting, left margin and parent; each list style's level markers; the fixed-pitch fonts.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/text_map.hpp"
#include "package/xml.hpp"

namespace vel::odt {

/// A formatting switch a style may set, clear or leave to its surroundings.
enum class Toggle : std::uint8_t { Unset, Off, On };

/// A vertical text position; Normal is set explicitly to neither raised nor lowered.
enum class Position : std::uint8_t { Unset, Normal, Superscript, Subscript };

/// The character formatting of a style, or the formatting in force around some text.
struct SpanFormat {
  Toggle bold = Toggle::Unset;
  Toggle italic = Toggle::Unset;
  Toggle underline = Toggle::Unset;
  Toggle strikeout = Toggle::Unset;
  Toggle fixed_pitch = Toggle::Unset;
  Position position = Position::Unset;
  bool operator==(const SpanFormat&) const = default;
};

/// One style:style element as the reader needs it.
struct StyleEntry {
  std::optional<double> margin_left_mm;
  std::optional<std::string> parent;
  SpanFormat format;
};

/// One level of a list style: a bullet, or a number with its format and affixes.
struct ListLevelStyle {
  bool numbered = false;
  std::string num_format;
  std::string prefix;
  std::string suffix;
  std::int64_t start_value = 1;
  bool operator==(const ListLevelStyle&) const = default;
};


/// The style table of one document.
struct OdtStyles {
  TextMap<StyleEntry> styles;
  TextMap<std::vector<ListLevelStyle>> list_styles;
  std::unordered_set<std::string, TextKeyHash, std::equal_to<>> fixed_pitch_fonts;
};

/// Adds the font faces, styles and list styles that root's style containers define; later
/// definitions replace earlier ones of the same name whole. Never fails.
void read_odt_styles(OdtStyles& table, const package::XmlElement& root);

/// Returns the style's own formatting (its parents are not consulted), all unset when unknown.
SpanFormat text_format(const OdtStyles& table, std::string_view name);

/// Returns whether the style or one of its first 31 ancestors has a left margin of 5.5 mm or
/// more: the indented paragraphs that read as quotations.
bool is_quotation_style(const OdtStyles& table, std::string_view name);

/// Returns the style of a list level (1 for the outermost), the style's deepest level for one
/// deeper than it defines, or null when the list style is unknown or has no levels.
const ListLevelStyle* list_level_style(const OdtStyles& table, std::string_view name,
                                       std::uint64_t level);

}  // namespace vel::odt
