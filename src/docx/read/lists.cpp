// Numbered paragraphs: the numbering lookup, the item reader and the nesting into lists.
#include <limits>
#include <utility>

#include "core/number.hpp"
#include "core/text.hpp"
#include "docx/read/read.hpp"

namespace vel::docx {

using ast::Block;
using ast::Blocks;

namespace {

// "%" and level + 1 in decimal, computed without wrapping at the largest level.
std::string level_placeholder(std::uint64_t level) {
  // level + 1 would wrap to 0 at the largest level, so that one case is written as a literal.
  if (level == std::numeric_limits<std::uint64_t>::max()) return "%18446744073709551616";
  return "%" + std::to_string(level + 1);
}

// Matches the empty Plain that read_list_item uses when the paragraph gives no block.
bool is_empty_plain(const Block& block) {
  const auto* plain = std::get_if<ast::Plain>(&block.variant());
  return plain && plain->inlines.empty();
}

// The fallback past the depth limit: the item blocks in order with no list structure, and empty
// placeholders dropped.
Blocks flatten_numbered_items(std::span<NumberedItem> items) {
  Blocks out;
  for (NumberedItem& item : items) {
    if (!is_empty_plain(item.block)) out.push_back(std::move(item.block));
  }
  return out;
}

}  // namespace

// The instance must name an abstract definition that has the level. A startOverride on the
// instance's level wins over the level's own start. An override that does not parse counts as
// absent, while a start that does not parse gives 1. A level without numFmt gives nullopt.
std::optional<NumberingLevel> read_numbering(const DocxContext& context, std::string_view num_id,
                                             std::uint64_t level) {
  if (!context.numbering) return std::nullopt;
  const NumberingIndex& index = context.numbering_index;
  const auto instance = index.instances.find(num_id);
  if (instance == index.instances.end() || !instance->second.abstract_id) return std::nullopt;
  std::optional<std::int64_t> start_override;
  if (const auto found = instance->second.overrides.find(level);
      found != instance->second.overrides.end()) {
    if (const XmlElement* start = found->second->child("startOverride")) {
      if (const auto value = start->attr("w:val")) start_override = parse_i64(*value);
    }
  }
  const auto definition = index.definitions.find(*instance->second.abstract_id);
  if (definition == index.definitions.end()) return std::nullopt;
  const auto found_level = definition->second.find(level);
  if (found_level == definition->second.end()) return std::nullopt;
  const XmlElement& lvl = *found_level->second;
  NumberingLevel out;
  if (start_override) {
    out.start = *start_override;
  } else if (const XmlElement* start = lvl.child("start")) {
    const auto value = start->attr("w:val");
    out.start = value ? parse_i64(*value).value_or(1) : 1;
  }
  const XmlElement* format = lvl.child("numFmt");
  const auto format_value = format ? format->attr("w:val") : std::nullopt;
  if (!format_value) return std::nullopt;
  out.num_fmt = *format_value;
  if (const XmlElement* text = lvl.child("lvlText")) out.lvl_text = text->attr("w:val").value_or("");
  return out;
}

std::optional<NumberedItem> read_list_item(const DocxContext& context, const XmlElement& paragraph,
                                           DocxReadState& state) {
  // Headings and paragraphs with no children are never list items. Each missing or unparsable
  // piece below also gives nullopt, so the caller reads the paragraph some other way.
  if (heading_level(context, paragraph) || paragraph.children.empty()) return std::nullopt;
  const XmlElement* properties = paragraph.child("pPr");
  const XmlElement* numbering = properties ? properties->child("numPr") : nullptr;
  if (!numbering) return std::nullopt;
  const XmlElement* level_element = numbering->child("ilvl");
  const auto level_text = level_element ? level_element->attr("w:val") : std::nullopt;
  const auto level = level_text ? parse_u64(*level_text) : std::nullopt;
  if (!level) return std::nullopt;
  const XmlElement* id_element = numbering->child("numId");
  const auto num_id = id_element ? id_element->attr("w:val") : std::nullopt;
  if (!num_id) return std::nullopt;
  const auto found = read_numbering(context, *num_id, *level);
  if (!found) return std::nullopt;

  NumberedItem item;
  item.num_id = std::string(*num_id);
  item.level = *level;
  // The counter advances before the body is read, so an item whose body turns out empty still uses
  // up its number.
  item.number = next_list_number(state, item.num_id, *level, found->start);
  using Style = ast::ListNumberStyle;
  const std::string_view format = found->num_fmt;
  // Every format other than "bullet" is ordered; unknown ones get DefaultStyle.
  item.ordered = format != "bullet";
  item.style = format == "decimal"       ? Style::Decimal
               : format == "lowerRoman"  ? Style::LowerRoman
               : format == "upperRoman"  ? Style::UpperRoman
               : format == "lowerLetter" ? Style::LowerAlpha
               : format == "upperLetter" ? Style::UpperAlpha
                                         : Style::DefaultStyle;
  if (item.ordered) {
    const std::string placeholder = level_placeholder(*level);
    const std::string_view text = found->lvl_text;
    using Delim = ast::ListNumberDelim;
    // At level 0 the placeholder is "%1": "%1." gives Period, "%1)" gives OneParen and "(%1)"
    // gives TwoParens. Anything else, such as "%1.%2", gives DefaultDelim.
    item.delim = text == placeholder + "."         ? Delim::Period
                 : text == placeholder + ")"       ? Delim::OneParen
                 : text == "(" + placeholder + ")" ? Delim::TwoParens
                                                   : Delim::DefaultDelim;
  }
  // Blank level text means the paragraph continues the previous item instead of opening a new one.
  item.continuation = trim(found->lvl_text).empty();
  auto block = paragraph_to_block(context, paragraph, state);
  // An empty Plain keeps the item's place and number; nesting drops it later.
  item.block = block ? std::move(*block) : Block{ast::Plain{}};
  return item;
}

// One list runs from item i while the items after it are deeper, or at the same level with the
// same num_id. For example, levels and ids (0,A), (1,A), (0,A), (0,B) give one list of the first
// three and a second list for (0,B). Its attributes come from its first item.
Blocks nest_numbered_paragraphs(std::span<NumberedItem> items, std::size_t depth) {
  if (depth > kMaxDocxDepth) return flatten_numbered_items(items);
  Blocks out;
  std::size_t i = 0;
  while (i < items.size()) {
    const std::uint64_t base = items[i].level;
    const std::string& num_id = items[i].num_id;
    std::size_t end = i + 1;
    while (end < items.size() &&
           (items[end].level > base || (items[end].level == base && items[end].num_id == num_id))) {
      ++end;
    }
    std::vector<Blocks> list_items;
    std::size_t k = i;
    while (k < end) {
      if (items[k].level == base) {
        NumberedItem& item = items[k];
        const bool keep = !is_empty_plain(item.block);
        // A continuation joins the previous entry. A leading continuation opens an entry instead,
        // and an empty placeholder still opens one.
        if (item.continuation && !list_items.empty()) {
          if (keep) list_items.back().push_back(std::move(item.block));
        } else {
          list_items.emplace_back();
          if (keep) list_items.back().push_back(std::move(item.block));
        }
        ++k;
        continue;
      }
      std::size_t run_end = k;
      while (run_end < end && items[run_end].level != base) ++run_end;
      // Depth is bounded by kMaxDocxDepth, past which items are read flat.
      Blocks nested = nest_numbered_paragraphs(items.subspan(k, run_end - k), depth + 1);
      // A deeper run before any base-level item gets an empty entry to hang on.
      if (list_items.empty()) list_items.emplace_back();
      for (Block& block : nested) list_items.back().push_back(std::move(block));
      k = run_end;
    }
    const NumberedItem& first = items[i];
    if (first.ordered) {
      out.push_back(ast::OrderedList{ast::ListAttributes{first.number, first.style, first.delim},
                                     std::move(list_items)});
    } else {
      out.push_back(ast::BulletList{std::move(list_items)});
    }
    i = end;
  }
  return out;
}

}  // namespace vel::docx
