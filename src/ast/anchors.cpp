#include "ast/anchors.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <variant>

#include "ast/walk.hpp"
#include "core/text.hpp"

namespace vel::ast {

namespace {

// What an entry of the sets and tables below takes: the view or string, the hash node and
// the bucket beside it.
constexpr std::uint64_t kEntryBytes = 64;

const Attr* attr_of(const Block& block) {
  return std::visit(
      [](const auto& x) -> const Attr* {
        using T = std::remove_cvref_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Box<Table>>) {
          return &*x->attr;
        } else if constexpr (requires { x.attr; }) {
          return &*x.attr;
        } else {
          return nullptr;
        }
      },
      block.variant());
}

}  // namespace

const Attr* attr_of(const Inline& inl) {
  return std::visit(
      [](const auto& x) -> const Attr* {
        if constexpr (requires { x.attr; }) {
          return &*x.attr;
        } else {
          return nullptr;
        }
      },
      inl.variant());
}

std::optional<std::string_view> internal_link_id(std::string_view url) {
  if (url.size() < 2 || url[0] != '#') return std::nullopt;
  return url.substr(1);
}

std::optional<std::string_view> DocumentIds::link_target(std::string_view url) const {
  const auto id = internal_link_id(url);
  if (!id) return std::nullopt;
  if (const auto held = held_set_.find(*id); held != held_set_.end()) return *held;
  if (id->find('%') == std::string_view::npos) return std::nullopt;
  const std::string decoded = percent_decode_bytes(*id);
  if (const auto held = held_set_.find(decoded); held != held_set_.end()) return *held;
  return std::nullopt;
}

DocumentIds::DocumentIds(const Blocks& blocks, Budget& budget) {
  const auto on_attr = [&](const Attr& attr) {
    if (!attr.identifier.empty() && held_set_.insert(attr.identifier).second) {
      held_.push_back(attr.identifier);
    }
  };
  // Notes and cells nest as deeply as the input: an explicit stack of the lists still being
  // read, each with its next node, so that every node comes before what it holds.
  struct Frame {
    const Block* block = nullptr;
    const Block* blocks_end = nullptr;
    const Inline* inl = nullptr;
    const Inline* inlines_end = nullptr;
  };
  std::vector<Frame> stack{{blocks.data(), blocks.data() + blocks.size()}};
  std::vector<Frame> children;
  // Targets are matched to the held identifiers once all of them are known.
  std::vector<std::string_view> named;
  const auto on_blocks = [&](const Blocks& list) {
    children.push_back({list.data(), list.data() + list.size()});
  };
  const auto on_inlines = [&](const Inlines& list) {
    children.push_back({nullptr, nullptr, list.data(), list.data() + list.size()});
  };
  while (!stack.empty()) {
    Frame& frame = stack.back();
    children.clear();
    if (frame.block != frame.blocks_end) {
      const Block& block = *frame.block++;
      if (const Attr* attr = attr_of(block)) on_attr(*attr);
      if (const auto* table = std::get_if<Box<Table>>(&block.variant())) {
        table_attrs(**table, on_attr);
      }
      for_each_child_list(block, on_blocks, on_inlines);
    } else if (frame.inl != frame.inlines_end) {
      const Inline& inl = *frame.inl++;
      if (const Attr* attr = attr_of(inl)) on_attr(*attr);
      if (const auto* link = std::get_if<Link>(&inl.variant())) {
        if (internal_link_id(link->target->url)) named.push_back(link->target->url);
      }
      for_each_child_list(inl, on_blocks, on_inlines);
    } else {
      stack.pop_back();
      continue;
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  for (const std::string_view url : named) {
    if (const auto id = link_target(url)) targets_.insert(*id);
  }
  const std::uint64_t entries = held_.size() * 2 + targets_.size();
  if (!budget.charge(BudgetItem::DocumentTree,
                     entries * kEntryBytes + named.size() * sizeof(std::string_view))) {
    held_.clear();
    held_set_.clear();
    targets_.clear();
  }
}

AnchorNames::AnchorNames(const std::vector<std::string_view>& ids, const AnchorRules& rules,
                         Budget& budget) {
  std::unordered_set<std::string> taken;
  std::string key;
  const auto fold = [&](std::string_view name) -> const std::string& {
    key.clear();
    if (rules.fold) {
      rules.fold(name, key);
    } else {
      key = name;
    }
    return key;
  };
  // Usable identifiers keep their names first, so that no made name takes one of them.
  std::vector<std::string_view> renamed;
  std::uint64_t cost = 0;
  for (const std::string_view id : ids) {
    if (!rules.usable(id) || !taken.insert(fold(id)).second) {
      renamed.push_back(id);
      cost += 2 * kEntryBytes + 2 * id.size();
    } else {
      cost += kEntryBytes + id.size();
    }
  }
  if (!budget.charge(BudgetItem::DocumentTree, cost)) return;
  // Many identifiers can make the same names ("a!", "a?"; and where names are cut to fit,
  // all those that start alike): the numbered names fall into families, by the first name of
  // the numbers with as many digits (see AnchorRules::make), and each family remembers the
  // next number to try, so that naming them stays linear.
  std::unordered_map<std::string, std::size_t> next;
  std::string family;
  for (const std::string_view id : renamed) {
    std::string name = rules.make(id, 0);
    if (taken.insert(fold(name)).second) {
      made_.emplace(id, std::move(name));
      continue;
    }
    for (std::size_t first = 1, digits = 1;; first *= 10, ++digits) {
      family.assign(1, static_cast<char>(digits));
      family += fold(rules.make(id, first));
      std::size_t& next_n = next[family];
      std::size_t n = std::max(first, next_n);
      for (; n < first * 10; ++n) {
        name = rules.make(id, n);
        if (taken.insert(fold(name)).second) break;
      }
      next_n = n + 1;
      if (n < first * 10) break;
    }
    made_.emplace(id, std::move(name));
  }
}

std::string_view AnchorNames::name(std::string_view id) const {
  const auto found = made_.find(id);
  return found == made_.end() ? id : std::string_view(found->second);
}

bool is_xml_safe_id(std::string_view id) {
  // Writers ask this of every identifier they write, so it looks at eight bytes at a time
  // first: only a byte below 0x20 or 0xEF (which leads U+FFFE and U+FFFF) needs the exact
  // look below. A byte is below n where (x - n) borrows into its high bit, which was clear.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  bool suspect = false;
  std::size_t at = 0;
  for (; at + 8 <= id.size() && !suspect; at += 8) {
    std::uint64_t x = 0;
    std::memcpy(&x, id.data() + at, 8);
    const std::uint64_t ef = x ^ (kOnes * 0xEF);
    suspect = ((((x - kOnes * 0x20) & ~x) | ((ef - kOnes) & ~ef)) & kHighs) != 0;
  }
  for (; at < id.size() && !suspect; ++at) {
    const auto b = static_cast<unsigned char>(id[at]);
    suspect = b < 0x20 || b == 0xEF;
  }
  if (!suspect) return true;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto b = static_cast<unsigned char>(id[i]);
    if (b < 0x20 || (b == 0xEF && xml_unsafe_char_length(id, i) != 0)) return false;
  }
  return true;
}

std::string xml_safe_id(std::string_view id, std::size_t n) {
  std::string name;
  name.reserve(id.size() + 4);
  for (std::size_t i = 0; i < id.size(); ++i) {
    const auto b = static_cast<unsigned char>(id[i]);
    if (b <= 0x20) {
      name += '_';
    } else if (const std::size_t length = xml_unsafe_char_length(id, i); length != 0) {
      name += '_';
      i += length - 1;
    } else {
      name += id[i];
    }
  }
  if (n > 0) {
    name += '-';
    name += std::to_string(n);
  }
  return name;
}

}  // namespace vel::ast
