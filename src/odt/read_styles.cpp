/*
 * Builds an OdtStyles table from the style trees of a package and answers lookups on it.
 * read_odt_styles walks a root's font-face declarations and style sections in document order: it
 * records fixed-pitch fonts, each named style's span format, parent and left margin, and each list
 * style's levels, and a later definition of a name replaces an earlier one. Because a style checks
 * its font against the fonts recorded so far, declarations must be read before the styles that use
 * them. text_format, is_quotation_style and list_level_style then query the finished table.
 */
#include "odt/read_styles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/number.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vel::odt {
namespace {

using package::XmlElement;

// A style that names itself as an ancestor, or a very long chain, stops after this many looks.
constexpr int kMaxStyleChain = 32;
// Margins of at least this many millimetres mark a quoted paragraph.
constexpr double kQuotationMarginMm = 5.5;
// List levels beyond this are appended rather than placed, so a level number cannot make the
// reader allocate a huge list.
constexpr std::uint64_t kMaxListLevel = 64;

// Style numbers: a decimal float, or the words inf, infinity and nan; a value beyond the
// double range still reads, as an infinity.
std::optional<double> style_number(std::string_view text) {
  // Any status other than Invalid yields the value read.
  const DecimalRead read = read_decimal(text, DecimalWords::Accepted);
  if (read.status == DecimalStatus::Invalid) return std::nullopt;
  return read.value;
}

Toggle toggle(bool on) { return on ? Toggle::On : Toggle::Off; }

// Reads the first token of a position value. "super" and "sub" decide directly; otherwise trailing
// "%" signs are stripped and the sign of the number decides. "-33% 58%" reads -33 and gives
// Subscript, while zero, NaN or an unreadable token gives Normal.
Position text_position(std::string_view value) {
  // The first token, up to the first white space character.
  std::size_t pos = 0;
  while (pos < value.size()) {
    std::size_t next = pos;
    // next_char moves next past one character, and the index takes its new value, so white space
    // is measured in whole characters.
    if (!is_white_space_char(next_char(value, next))) break;
    pos = next;
  }
  std::size_t end = pos;
  while (end < value.size()) {
    std::size_t next = end;
    if (is_white_space_char(next_char(value, next))) break;
    end = next;
  }
  std::string_view token = value.substr(pos, end - pos);
  if (token == "super") return Position::Superscript;
  if (token == "sub") return Position::Subscript;
  while (!token.empty() && token.back() == '%') token.remove_suffix(1);
  const auto number = style_number(token);
  if (!number || std::isnan(*number) || *number == 0) return Position::Normal;
  return *number > 0 ? Position::Superscript : Position::Subscript;
}

// The unit is everything from the first letter or "%". A "%" or an unlisted unit gives no margin.
// "2 cm" trims the number part to "2" and gives 20 mm; "0.5in" gives 12.7 mm.
std::optional<double> margin_mm(std::string_view value) {
  std::size_t unit_at = 0;
  while (unit_at < value.size()) {
    const char c = value[unit_at];
    if (c == '%' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) break;
    ++unit_at;
  }
  const std::string_view unit = value.substr(unit_at);
  double factor = 0;
  if (unit == "mm") {
    factor = 1;
  } else if (unit == "cm") {
    factor = 10;
  } else if (unit == "in") {
    factor = 25.4;
  } else if (unit == "pt") {
    factor = 25.4 / 72;
  } else if (unit == "pc") {
    factor = 25.4 / 6;
  } else if (unit == "px") {
    factor = 25.4 / 96;
  } else {
    return std::nullopt;
  }
  const auto number = style_number(trim(value.substr(0, unit_at)));
  if (!number) return std::nullopt;
  return *number * factor;
}

StyleEntry style_entry(const OdtStyles& table, const XmlElement& style) {
  StyleEntry entry;
  if (const XmlElement* props = style.child("text-properties")) {
    SpanFormat& f = entry.format;
    if (auto weight = props->attr("fo:font-weight")) {
      // "bold" or any readable number as the weight, "400" included, turns bold on; any other word
      // turns it off.
      f.bold = toggle(*weight == "bold" || style_number(*weight).has_value());
    }
    if (auto italic = props->attr("fo:font-style")) {
      f.italic = toggle(*italic == "italic" || *italic == "oblique");
    }
    if (auto underline = props->attr("style:text-underline-style")) {
      // Every underline style other than "none" counts as underlined; line-through below follows
      // the same rule.
      f.underline = toggle(*underline != "none");
    }
    if (auto strike = props->attr("style:text-line-through-style")) {
      f.strikeout = toggle(*strike != "none");
    }
    if (auto position = props->attr("style:text-position")) {
      f.position = text_position(*position);
    }
    if (auto font = props->attr("style:font-name")) {
      // Only the fonts declared so far count: the table is read in document order.
      f.fixed_pitch = toggle(table.fixed_pitch_fonts.find(*font) != table.fixed_pitch_fonts.end());
    }
  }
  if (auto parent = style.attr("style:parent-style-name")) entry.parent = std::string(*parent);
  if (const XmlElement* props = style.child("paragraph-properties")) {
    if (auto margin = props->attr("fo:margin-left")) entry.margin_left_mm = margin_mm(*margin);
  }
  return entry;
}

std::vector<ListLevelStyle> list_levels(const XmlElement& list_style) {
  std::vector<ListLevelStyle> levels;
  for (const auto& node : list_style.children) {
    const XmlElement* level = node.element();
    if (level == nullptr) continue;
    const bool bullet = level->name == "list-level-style-bullet";
    if (!bullet && level->name != "list-level-style-number" &&
        level->name != "list-level-style-image") {
      continue;
    }
    ListLevelStyle style;
    if (!bullet) {
      const auto format = level->attr("style:num-format");
      // A number or image level with a missing or empty num-format stays unnumbered, and odt_list
      // then makes such a list a bullet list.
      if (format && !format->empty()) {
        style.numbered = true;
        style.num_format = std::string(*format);
        style.prefix = std::string(level->attr("style:num-prefix").value_or(""));
        style.suffix = std::string(level->attr("style:num-suffix").value_or(""));
      }
    }
    if (auto start = level->attr("text:start-value")) {
      // An unreadable start value falls back to 1.
      style.start_value = parse_i64(*start).value_or(1);
    }
    std::size_t position = levels.size();
    if (auto number = level->attr("text:level")) {
      const auto n = parse_u64(*number);
      if (n && *n >= 1 && *n <= kMaxListLevel) position = static_cast<std::size_t>(*n - 1);
    }
    // A level with no usable text:level, or with a number outside 1 to 64, goes after the last
    // slot. Placing level 3 first grows the vector to three entries, and the two gaps hold default
    // level styles.
    if (position >= levels.size()) levels.resize(position + 1);
    levels[position] = std::move(style);
  }
  return levels;
}

}  // namespace

void read_odt_styles(OdtStyles& table, const XmlElement& root) {
  for (const auto& node : root.children) {
    const XmlElement* child = node.element();
    if (child == nullptr) continue;
    if (child->name == "font-face-decls") {
      for (const auto& face_node : child->children) {
        const XmlElement* face = face_node.element();
        if (face == nullptr || face->name != "font-face") continue;
        const auto name = face->attr("style:name");
        // Only faces with both a name and the fixed pitch are recorded.
        if (name && face->attr("style:font-pitch") == "fixed") {
          table.fixed_pitch_fonts.emplace(*name);
        }
      }
    } else if (child->name == "styles" || child->name == "automatic-styles") {
      for (const auto& style_node : child->children) {
        const XmlElement* style = style_node.element();
        if (style == nullptr) continue;
        const auto name = style->attr("style:name");
        // Styles without a style:name are skipped, and elements other than list-style and style
        // are ignored.
        if (!name) continue;
        if (style->name == "list-style") {
          table.list_styles.insert_or_assign(std::string(*name), list_levels(*style));
        } else if (style->name == "style") {
          table.styles.insert_or_assign(std::string(*name), style_entry(table, *style));
        }
      }
    }
  }
}

// Returns only the style's own format, with no parent consulted; an unknown name gives an
// all-unset format.
SpanFormat text_format(const OdtStyles& table, std::string_view name) {
  const auto it = table.styles.find(name);
  return it == table.styles.end() ? SpanFormat{} : it->second.format;
}

// Takes the largest left margin along the parent chain, following at most 32 styles and stopping
// at an unknown name. A 3 mm child of a 6 mm parent counts as quoted, since 6 ≥ 5.5; NaN margins
// are ignored.
bool is_quotation_style(const OdtStyles& table, std::string_view name) {
  double margin = 0;
  std::string_view current = name;
  for (int step = 0; step < kMaxStyleChain; ++step) {
    const auto it = table.styles.find(current);
    if (it == table.styles.end()) break;
    const StyleEntry& entry = it->second;
    if (entry.margin_left_mm && !std::isnan(*entry.margin_left_mm)) {
      margin = std::max(margin, *entry.margin_left_mm);
    }
    if (!entry.parent) break;
    current = *entry.parent;
  }
  return margin >= kQuotationMarginMm;
}

const ListLevelStyle* list_level_style(const OdtStyles& table, std::string_view name,
                                       std::uint64_t level) {
  const auto it = table.list_styles.find(name);
  if (it == table.list_styles.end() || it->second.empty()) return nullptr;
  const auto& levels = it->second;
  // Levels are 1-based. Level 0, or one past the last level, falls back to the last level: with
  // three levels, level 5 gets the third.
  if (level >= 1 && level <= levels.size()) return &levels[level - 1];
  return &levels.back();
}

}  // namespace vel::odt
