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

}  // namespace

std::string slug_id(std::string_view text) {
  return ast::join_words_with_hyphens(ast::slug_chars(text));
}

std::string IdRegistry::heading_id(std::string_view text) {
  std::string id = unique_id(ast::slugify(text));
  assign_id(id, id);
  return id;
}

std::string IdRegistry::anchor_id(std::string_view name) {
  if (const auto it = anchor_ids_.find(name); it != anchor_ids_.end()) return it->second;
  std::string id = unique_id("anchor");
  assign_id(std::string(name), id);
  return id;
}

std::pair<std::string, bool> IdRegistry::target_id(std::string_view name) {
  std::string id = anchor_id(name);
  const bool first = target_ids_.try_emplace(std::string(name), id).second;
  return {std::move(id), first};
}

const std::string* IdRegistry::link_target(std::string_view fragment) const {
  if (const auto it = target_ids_.find(fragment); it != target_ids_.end()) return &it->second;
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

void IdRegistry::assign_id(const std::string& key, const std::string& id) {
  auto [it, inserted] = anchor_ids_.try_emplace(key, id);
  if (!inserted) {
    std::string old = std::exchange(it->second, id);
    release(old);
  }
  hold(id);
}

void IdRegistry::hold(const std::string& id) {
  auto [it, inserted] = used_ids_.try_emplace(id, 0);
  if (++it->second == 1) mark(id, true);
}

void IdRegistry::release(const std::string& id) {
  const auto it = used_ids_.find(id);
  if (it == used_ids_.end()) return;
  if (--it->second > 0) return;
  used_ids_.erase(it);
  mark(id, false);
  // Offer the released number again: the text after the last "-" as a number (a "+" allowed),
  // else the whole identifier as the base with number 0.
  std::string_view base = id;
  std::uint32_t k = 0;
  if (const std::size_t dash = id.rfind('-'); dash != std::string::npos) {
    const auto n = parse_u64(std::string_view(id).substr(dash + 1));
    if (n && *n <= std::numeric_limits<std::uint32_t>::max()) {
      base = std::string_view(id).substr(0, dash);
      k = static_cast<std::uint32_t>(*n);
    }
  }
  const auto counter = id_counters_.find(base);
  if (counter == id_counters_.end()) {
    id_counters_.emplace(std::string(base), k);
  } else {
    counter->second = std::min(counter->second, k);
  }
}

void IdRegistry::mark(const std::string& id, bool held) {
  // An identifier is number 0 of itself, and number n of base when it reads base-n.
  const auto update = [&](std::string_view base, std::uint64_t n) {
    if (held) {
      Runs& runs = held_numbers_[std::string(base)];
      std::uint64_t first = n;
      std::uint64_t last = n;
      auto after = runs.find(n + 1);
      if (after != runs.end()) {
        last = after->second;
        runs.erase(after);
      }
      auto it = runs.lower_bound(n);
      if (it != runs.begin() && std::prev(it)->second + 1 == n) {
        std::prev(it)->second = last;
        return;
      }
      runs.emplace(first, last);
      return;
    }
    const auto found = held_numbers_.find(base);
    if (found == held_numbers_.end()) return;
    Runs& runs = found->second;
    auto it = runs.upper_bound(n);
    if (it == runs.begin()) return;
    --it;
    if (n > it->second) return;
    const std::uint64_t first = it->first;
    const std::uint64_t last = it->second;
    runs.erase(it);
    if (first < n) runs.emplace(first, n - 1);
    if (n < last) runs.emplace(n + 1, last);
    if (runs.empty()) held_numbers_.erase(found);
  };
  update(id, 0);
  if (const auto parts = numbered_parts(id)) update(parts->first, parts->second);
}

}  // namespace vel::odt
