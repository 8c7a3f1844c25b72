#include "core/budget.hpp"

#include <limits>

namespace vel {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kMax - b ? kMax : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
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

Budget::Budget(std::uint64_t input_size) : input_size_(input_size) {}

Budget Budget::unlimited() {
  Budget budget;
  budget.unlimited_ = true;
  return budget;
}

void Budget::raise_input_size(std::uint64_t size) {
  if (size > input_size_) input_size_ = size;
}

std::uint64_t Budget::limit(BudgetItem what) const {
  if (unlimited_) return kMax;
  const BudgetRule& rule = kBudgetRules[static_cast<std::size_t>(what)];
  return saturating_add(rule.base, saturating_mul(rule.per_input_byte, input_size_));
}

bool Budget::refuse(BudgetItem what) {
  if (!overrun_) overrun_ = BudgetOverrun{what, limit(what), input_size_};
  return false;
}

bool Budget::charge(BudgetItem what, std::uint64_t bytes) {
  if (overrun_) return false;
  std::uint64_t& spent = spent_[static_cast<std::size_t>(what)];
  const std::uint64_t total = saturating_add(spent, bytes);
  if (total > limit(what)) return refuse(what);
  std::uint64_t& together = spent_[static_cast<std::size_t>(BudgetItem::TreeAndOutput)];
  const bool shared = what == BudgetItem::DocumentTree || what == BudgetItem::Output;
  if (shared) {
    const std::uint64_t both = saturating_add(together, bytes);
    if (both > limit(BudgetItem::TreeAndOutput)) return refuse(BudgetItem::TreeAndOutput);
    together = both;
  }
  spent = total;
  return true;
}

bool Budget::fits(BudgetItem what, std::uint64_t bytes) {
  if (overrun_) return false;
  if (bytes > limit(what)) return refuse(what);
  std::uint64_t& largest = spent_[static_cast<std::size_t>(what)];
  if (bytes > largest) largest = bytes;
  return true;
}

bool OutputMark::charge(Budget& budget, std::uint64_t size) const {
  const std::uint64_t grown = size > size_ ? size - size_ : 0;
  const std::uint64_t inner = budget.spent(BudgetItem::Output) - spent_;
  if (grown <= inner) return budget.ok();
  return budget.charge(BudgetItem::Output, grown - inner);
}

}  // namespace vel
