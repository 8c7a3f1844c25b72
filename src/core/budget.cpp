/*
 * Works out a conversion's limits from its input size S and records the first limit it passes,
 * with the text that reports it. Limits are worked out again from the rule table whenever S grows.
 * An unlimited budget sets every limit to the largest value.
 */
#include "core/budget.hpp"

#include <limits>

namespace vel {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  // Saturates rather than wrapping round: 128 × 2^63 would wrap to 0, so the largest value is
  // returned instead.
  return a != 0 && b > kMax / a ? kMax : a * b;
}

std::string_view item_text(BudgetItem what) {
  switch (what) {
    case BudgetItem::DocumentTree:
      return "the document tree";
    case BudgetItem::XmlTree:
      return "the XML tree of a package part";
    case BudgetItem::HtmlTree:
      return "the HTML parser's tree";
    case BudgetItem::Output:
      return "the output";
    case BudgetItem::TreeAndOutput:
      return "the document tree and the output together";
  }
  // Reached only for a value that is none of the enum's members.
  return {};
}

}  // namespace

std::string budget_overrun_text(const BudgetOverrun& overrun) {
  std::string text = "conversion limit: ";
  text += item_text(overrun.what);
  text += " would pass ";
  text += std::to_string(overrun.limit);
  text += " bytes for an input of ";
  text += std::to_string(overrun.input_size);
  text += " bytes";
  return text;
}

Budget::Budget(std::uint64_t input_size) : input_size_(input_size) { set_limits(); }

Budget Budget::unlimited() {
  Budget budget;
  budget.unlimited_ = true;
  budget.set_limits();
  return budget;
}

void Budget::raise_input_size(std::uint64_t size) {
  // A smaller size changes nothing, so limits only ever grow.
  if (size <= input_size_) return;
  input_size_ = size;
  set_limits();
}

void Budget::set_limits() {
  for (std::size_t i = 0; i < kBudgetItemCount; ++i) {
    const BudgetRule& rule = kBudgetRules[i];
    const std::uint64_t grown = saturating_mul(rule.per_input_byte, input_size_);
    limits_[i] = unlimited_ ? kMax : saturating_add(rule.base, grown);
  }
}

bool Budget::refuse(BudgetItem what) {
  // Only the first overrun is kept. Returning false lets callers write return refuse(what).
  if (!overrun_) overrun_ = BudgetOverrun{what, limit(what), input_size_};
  return false;
}

bool Budget::fits(BudgetItem what, std::uint64_t bytes) {
  if (overrun_) return false;
  // A structure is measured on its own, not added to a total; spent keeps only the largest one
  // that fitted.
  if (bytes > limit(what)) return refuse(what);
  std::uint64_t& largest = spent_[static_cast<std::size_t>(what)];
  if (bytes > largest) largest = bytes;
  return true;
}

}  // namespace vel
