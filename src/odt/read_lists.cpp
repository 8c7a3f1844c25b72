// Lists: bullet or numbered from their style's level, numbering continued across lists.
#include <limits>
#include <optional>
#include <utility>

#include "odt/read_convert.hpp"

namespace vel::odt {
namespace {

using package::XmlElement;

// Maps a level's num-format to a number style: only "1", "a", "A", "i" and "I" are recognised, and
// any other format gives DefaultStyle.
ast::ListNumberStyle number_style(std::string_view format) {
  if (format == "1") return ast::ListNumberStyle::Decimal;
  if (format == "a") return ast::ListNumberStyle::LowerAlpha;
  if (format == "A") return ast::ListNumberStyle::UpperAlpha;
  if (format == "i") return ast::ListNumberStyle::LowerRoman;
  if (format == "I") return ast::ListNumberStyle::UpperRoman;
  return ast::ListNumberStyle::DefaultStyle;
}

// The suffix alone decides, except for ")": prefix "(" with suffix ")" (as in "(1)") gives
// TwoParens, and any other prefix gives OneParen. A suffix that is neither "." nor ")" gives
// DefaultDelim.
ast::ListNumberDelim number_delim(std::string_view prefix, std::string_view suffix) {
  if (suffix == ".") return ast::ListNumberDelim::Period;
  if (suffix == ")") {
    return prefix == "(" ? ast::ListNumberDelim::TwoParens : ast::ListNumberDelim::OneParen;
  }
  return ast::ListNumberDelim::DefaultDelim;
}

// Adds an item count to a signed start and caps the result at the int64 maximum instead of
// overflowing.
std::int64_t saturating_add(std::int64_t a, std::uint64_t b) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (a < 0) {
    // From a negative start the sum passes the maximum only when b exceeds kMax - a, which
    // is computed in unsigned arithmetic since it does not fit a signed one.
    const std::uint64_t room =
        static_cast<std::uint64_t>(kMax) + static_cast<std::uint64_t>(-(a + 1)) + 1;
    // When b is below room the true sum fits. The unsigned addition wraps to its two's-complement
    // bits: for a = -3 and b = 5 it yields 2.
    if (b >= room) return kMax;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + b);
  }
  // For a non-negative a, kMax - a cannot overflow, so it bounds b directly.
  if (b > static_cast<std::uint64_t>(kMax - a)) return kMax;
  return a + static_cast<std::int64_t>(b);
}

}  // namespace

// The list's own style name wins over the enclosing list's. Level is 1-based and grows by one per
// nested list.
ast::Block odt_list(const OdtStyles& styles, const XmlElement& list,
                    const std::string* inherited_style, std::uint64_t level,
                    ReaderContext& context) {
  std::optional<std::string> name;
  if (auto own = list.attr("text:style-name")) {
    name = std::string(*own);
  } else if (inherited_style != nullptr) {
    name = *inherited_style;
  }
  // Null when no style name applies or the style table has no such list style with levels.
  const ListLevelStyle* level_style =
      name ? list_level_style(styles, *name, level) : nullptr;

  // The depth and the in_list flag are restored after the items, so the enclosing content sees its
  // own values again.
  ++context.depth;
  const bool was_in_list = std::exchange(context.in_list, true);
  std::vector<ast::Blocks> items;
  for (const auto& node : list.children) {
    const XmlElement* item = node.element();
    if (item == nullptr || (item->name != "list-item" && item->name != "list-header")) continue;
    // Once the budget is exceeded, no further items are read, but the items already built are
    // kept.
    if (over_budget(context)) break;
    ast::Blocks blocks;
    for (const auto& child_node : item->children) {
      const XmlElement* child = child_node.element();
      if (child == nullptr) continue;
      if (child->name == "list") {
        // Nested lists are built however deep; only their other content meets the limit.
        blocks.push_back(odt_list(styles, *child, name ? &*name : nullptr, level + 1, context));
      } else {
        odt_block(styles, *child, context, blocks);
      }
    }
    items.push_back(single_para_to_plain(std::move(blocks)));
  }
  context.in_list = was_in_list;
  --context.depth;
  // Charges one tree node for the list itself plus one for each item.
  charge_tree(context, (1 + items.size()) * kTreeNodeBytes);

  // With no level style, the list becomes an ordered list with default attributes.
  if (level_style == nullptr) {
    return ast::OrderedList{ast::ListAttributes{}, std::move(items)};
  }
  if (!level_style->numbered) return ast::BulletList{std::move(items)};
  std::int64_t start = level_style->start_value;
  // Continued numbering picks up the counter stored under the same style name, whatever level
  // stored it. Without a stored counter, the level's start value applies.
  if (list.attr("text:continue-numbering") == "true") {
    if (const auto it = context.list_counters.find(*name); it != context.list_counters.end()) {
      start = it->second;
    }
  }
  // Stores the number after the last item: start 3 with 4 items stores 7, so a later continued
  // list of this style starts at 7.
  context.list_counters.insert_or_assign(*name, saturating_add(start, items.size()));
  const ast::ListAttributes attributes{start, number_style(level_style->num_format),
                                       number_delim(level_style->prefix, level_style->suffix)};
  return ast::OrderedList{attributes, std::move(items)};
}

}  // namespace vel::odt
