#include "odt/read_ids.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "ast/helpers.hpp"
#include "core/number.hpp"

namespace vel::odt {
namespace {

// Numbers above this are never asked for, and keeping below it leaves room for n + 1.
constexpr std::uint64_t kMaxIdNumber = std::numeric_limits<std::uint64_t>::max() / 2;

std::string numbered(const std::string& base, std::uint64_t n) {
  if (n == 0) return base;
  return base + "-" + std::to_string(n);
}

// The base and number an identifier is the numbered form of, when its text after the last
// "-" is a number written as numbered() writes it.
std::optional<std::pair<std::string_view, std::uint64_t>> numbered_parts(std::string_view id) {
  const std::size_t dash = id.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view digits = id.substr(dash + 1);
  if (digits.empty() || digits[0] < '1' || digits[0] > '9') return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto n = parse_u64(digits);
  if (!n || *n > kMaxIdNumber) return std::nullopt;
  return std::pair{id.substr(0, dash), *n};
}

constexpr std::string_view kOutline = "|outline";

// The fragment of a link to a heading without the outline number before its text: digits
// and dots ("1.2." or "1.2"), and a space after them.
std::string_view without_outline_number(std::string_view fragment) {
  const std::size_t i = std::min(fragment.find_first_not_of("0123456789."), fragment.size());
  if (i == 0 || fragment[0] == '.') return fragment;
  return fragment.substr(i < fragment.size() && fragment[i] == ' ' ? i + 1 : i);
}

}  // namespace

std::string slug_id(std::string_view text) {
  return ast::hyphenated_slug(text);
}

std::string IdRegistry::heading_id(std::string_view text) {
  std::string id = unique_id(ast::slugify(text));
  hold(id);
  std::string fragment(text);
  fragment += kOutline;
  element_ids_.try_emplace(std::move(fragment), id);
  return id;
}

std::string IdRegistry::anchor_id(std::string_view name) {
  if (const auto it = anchor_ids_.find(name); it != anchor_ids_.end()) return it->second;
  std::string id = new_anchor();
  anchor_ids_.emplace(std::string(name), id);
  return id;
}

std::pair<std::string, bool> IdRegistry::target_id(std::string_view name) {
  // A second target of a name (two sections of one name) is an element of its own.
  if (target_ids_.find(name) != target_ids_.end()) return {new_anchor(), false};
  std::string id = anchor_id(name);
  target_ids_.emplace(std::string(name), id);
  return {std::move(id), true};
}

std::string IdRegistry::element_id(std::string_view name,
                                   std::span<const std::string_view> kinds) {
  std::string id = new_anchor();
  for (const std::string_view kind : kinds) {
    std::string fragment(name);
    fragment += kind;
    element_ids_.try_emplace(std::move(fragment), id);
  }
  return id;
}

const std::string* IdRegistry::link_target(std::string_view fragment) const {
  if (const auto it = target_ids_.find(fragment); it != target_ids_.end()) return &it->second;
  if (const auto it = element_ids_.find(fragment); it != element_ids_.end()) return &it->second;
  if (fragment.ends_with(kOutline)) {
    // LibreOffice may name a heading by its outline number and its text ("1.2.Text").
    const std::string_view text = without_outline_number(fragment);
    // A number alone names no heading by its text.
    if (text.size() == fragment.size() || text.size() == kOutline.size()) return nullptr;
    const auto it = element_ids_.find(text);
    return it != element_ids_.end() ? &it->second : nullptr;
  }
  constexpr std::string_view kSection = "|region";
  if (!fragment.ends_with(kSection)) return nullptr;
  fragment.remove_suffix(kSection.size());
  const auto it = target_ids_.find(fragment);
  return it != target_ids_.end() ? &it->second : nullptr;
}

std::string IdRegistry::unique_id(const std::string& base) {
  const auto counter = id_counters_.find(base);
  std::uint64_t n = counter == id_counters_.end() ? 0 : counter->second;
  if (const auto runs = held_numbers_.find(base); runs != held_numbers_.end()) {
    // The run holding n, if any, ends just before the first free number.
    auto it = runs->second.upper_bound(n);
    if (it != runs->second.begin()) {
      --it;
      if (it->first <= n && n <= it->second) n = it->second + 1;
    }
  }
  const auto next = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(n + 1, std::numeric_limits<std::uint32_t>::max()));
  if (counter == id_counters_.end()) {
    id_counters_.emplace(base, next);
  } else {
    counter->second = next;
  }
  return numbered(base, n);
}

std::string IdRegistry::new_anchor() {
  std::string id = unique_id("anchor");
  hold(id);
  return id;
}

void IdRegistry::hold(const std::string& id) {
  // An identifier is number 0 of itself, and number n of base when it reads base-n.
  const auto update = [&](std::string_view base, std::uint64_t n) {
    Runs& runs = held_numbers_[std::string(base)];
    std::uint64_t last = n;
    if (const auto after = runs.find(n + 1); after != runs.end()) {
      last = after->second;
      runs.erase(after);
    }
    const auto it = runs.lower_bound(n);
    if (it != runs.begin() && std::prev(it)->second + 1 == n) {
      std::prev(it)->second = last;
      return;
    }
    runs.emplace(n, last);
  };
  update(id, 0);
  if (const auto parts = numbered_parts(id)) update(parts->first, parts->second);
}

}  // namespace vel::odt
