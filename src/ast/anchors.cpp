#include "ast/anchors.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <span>
#include <type_traits>
#include <utility>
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

// The inline kinds that hold neither attributes nor other nodes: words and spaces, most of a
// document's nodes.
template <class... Ts>
constexpr std::uint64_t inline_kinds() {
  return ((std::uint64_t{1} << kInlineKind<Ts>) | ...);
}
constexpr std::uint64_t kBareInlines =
    inline_kinds<Str, Space, SoftBreak, LineBreak, Math, RawInline>();
static_assert(std::variant_size_v<InlineVariant> < 64);

// A node whose variant holds no value has an index of all ones: not bare, so that reading it
// fails as anywhere else.
bool is_bare(const Inline& inl) { return ((kBareInlines >> (inl.index() & 63)) & 1U) != 0; }

// Returns the first inline from `from` on that is not bare, or end.
const Inline* skip_bare(const Inline* from, const Inline* end) {
  while (from != end && is_bare(*from)) ++from;
  return from;
}

// Calls on_attr for every attribute below blocks (blocks, inlines, table rows, row groups and
// cells, notes' and captions' content included) and on_link for every link, each node before
// what it holds. This runs once per conversion over every node, so the common kinds are
// read in place and words and spaces are passed over without a look inside.
template <class OnAttr, class OnLink>
void walk_attrs(std::span<const Block> blocks, const Inlines* inlines,
                detail::AttrWalkStacks& stacks, OnAttr&& on_attr, OnLink&& on_link) {
  // Notes and cells nest as deeply as the input: an explicit stack of the lists still being
  // read, each with its next node. A list of inlines is kept only while it holds a node that
  // is not bare, and its next node is always one.
  using Frame = detail::AttrWalkStacks::Frame;
  std::vector<Frame>& stack = stacks.stack;
  std::vector<Frame>& children = stacks.children;
  stack.clear();
  const auto inlines_frame = [](const Inlines& list) -> std::optional<Frame> {
    const Inline* end = list.data() + list.size();
    const Inline* first = skip_bare(list.data(), end);
    if (first == end) return std::nullopt;
    return Frame{nullptr, nullptr, first, end};
  };
  const auto on_blocks = [&](const Blocks& list) {
    if (!list.empty()) children.push_back({list.data(), list.data() + list.size()});
  };
  const auto on_inlines = [&](const Inlines& list) {
    if (const auto frame = inlines_frame(list)) children.push_back(*frame);
  };
  // Each of these may move the stack: the frame being read is not used after them.
  const auto push_inlines = [&](const Inlines& list) {
    if (const auto frame = inlines_frame(list)) stack.push_back(*frame);
  };
  // A node with attributes and inlines.
  const auto push_holder = [&](const auto& node) {
    on_attr(*node.attr);
    push_inlines(node.inlines);
  };
  // Pushes a list's items so that the first of them is read next.
  const auto push_items = [&](const std::vector<Blocks>& items) {
    for (auto item = items.rbegin(); item != items.rend(); ++item) {
      if (!item->empty()) stack.push_back({item->data(), item->data() + item->size()});
    }
  };
  // Pushes the lists a node holds so that the first of them is read next.
  const auto push_child_lists = [&](const auto& node) {
    children.clear();
    for_each_child_list(node, on_blocks, on_inlines);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  };
  if (!blocks.empty()) stack.push_back({blocks.data(), blocks.data() + blocks.size()});
  if (inlines != nullptr) push_inlines(*inlines);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.inl == nullptr) {
      if (frame.block == frame.blocks_end) {
        stack.pop_back();
        continue;
      }
      const Block& block = *frame.block++;
      const BlockVariant& node = block.variant();
      switch (block.index()) {
        case kBlockKind<Para>:
          push_inlines(std::get_if<Para>(&node)->inlines);
          break;
        case kBlockKind<Plain>:
          push_inlines(std::get_if<Plain>(&node)->inlines);
          break;
        case kBlockKind<Header>:
          push_holder(*std::get_if<Header>(&node));
          break;
        case kBlockKind<CodeBlock>:
          on_attr(*std::get_if<CodeBlock>(&node)->attr);
          break;
        case kBlockKind<BulletList>:
          push_items(std::get_if<BulletList>(&node)->items);
          break;
        case kBlockKind<OrderedList>:
          push_items(std::get_if<OrderedList>(&node)->items);
          break;
        default:
          if (const Attr* attr = attr_of(block)) on_attr(*attr);
          if (const auto* table = std::get_if<Box<Table>>(&node)) table_attrs(**table, on_attr);
          push_child_lists(block);
          break;
      }
      continue;
    }
    const Inline& inl = *frame.inl;
    frame.inl = skip_bare(frame.inl + 1, frame.inlines_end);
    // The list is done once nothing but bare nodes is left: what this node holds is read
    // next either way.
    if (frame.inl == frame.inlines_end) stack.pop_back();
    const InlineVariant& node = inl.variant();
    switch (inl.index()) {
      case kInlineKind<Code>:
        on_attr(*std::get_if<Code>(&node)->attr);
        break;
      case kInlineKind<Link>:
        on_link(*std::get_if<Link>(&node));
        push_holder(*std::get_if<Link>(&node));
        break;
      case kInlineKind<Image>:
        push_holder(*std::get_if<Image>(&node));
        break;
      case kInlineKind<Span>:
        push_holder(*std::get_if<Span>(&node));
        break;
      case kInlineKind<Emph>:
        push_inlines(std::get_if<Emph>(&node)->inlines);
        break;
      case kInlineKind<Strong>:
        push_inlines(std::get_if<Strong>(&node)->inlines);
        break;
      default:
        if (const Attr* attr = attr_of(inl)) on_attr(*attr);
        push_child_lists(inl);
        break;
    }
  }
}

}  // namespace

std::optional<std::string_view> internal_link_id(std::string_view url) {
  if (url.size() < 2 || url[0] != '#') return std::nullopt;
  return url.substr(1);
}

namespace detail {

void ViewSet::reserve(std::size_t n) {
  std::size_t capacity = 8;
  while (capacity < 2 * n) capacity *= 2;
  if (capacity <= slots_.size()) return;
  std::vector<std::string_view> old = std::exchange(slots_, {});
  slots_.resize(capacity);
  size_ = 0;
  for (const std::string_view text : old) {
    if (text.data() != nullptr) insert(text);
  }
}

bool ViewSet::insert(std::string_view text) {
  // A slot without data is free: an empty text goes in as a view that has some.
  if (text.data() == nullptr) text = std::string_view("", 0);
  if (2 * (size_ + 1) > slots_.size()) reserve(size_ + 1);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(text) & mask;; i = (i + 1) & mask) {
    if (slots_[i].data() == nullptr) {
      slots_[i] = text;
      ++size_;
      return true;
    }
    if (slots_[i] == text) return false;
  }
}

std::string_view ViewSet::find(std::string_view text) const {
  if (slots_.empty()) return {};
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(text) & mask;; i = (i + 1) & mask) {
    if (slots_[i].data() == nullptr || slots_[i] == text) return slots_[i];
  }
}

void ViewSet::clear() {
  slots_.clear();
  size_ = 0;
}

}  // namespace detail

std::optional<std::string_view> DocumentIds::link_target(std::string_view url) const {
  const auto id = internal_link_id(url);
  if (!id) return std::nullopt;
  if (const std::string_view held = held_set_.find(*id); held.data() != nullptr) return held;
  if (id->find('%') == std::string_view::npos) return std::nullopt;
  const std::string decoded = percent_decode_bytes(*id);
  if (const std::string_view held = held_set_.find(decoded); held.data() != nullptr) return held;
  return std::nullopt;
}

namespace {

// Appends an internal link's target, to be matched to the held identifiers once all of them
// are known.
void add_named(const Link& link, std::vector<std::string_view>& named) {
  if (internal_link_id(link.target->url)) named.push_back(link.target->url);
}

// Appends the identifiers of blocks as met, repeats included, so that the set is made at its
// size once, and the targets of their internal links, matched to the held identifiers once
// all of them are known.
void gather_ids(std::span<const Block> blocks, const Inlines* inlines,
                detail::AttrWalkStacks& stacks, std::vector<std::string_view>& met,
                std::vector<std::string_view>& named) {
  walk_attrs(
      blocks, inlines, stacks,
      [&](const Attr& attr) {
        if (!attr.identifier.empty()) met.push_back(attr.identifier);
      },
      [&](const Link& link) { add_named(link, named); });
}

}  // namespace

DocumentIds::DocumentIds(const Blocks& blocks, Budget& budget) {
  detail::AttrWalkStacks stacks;
  std::vector<std::string_view> met;
  std::vector<std::string_view> named;
  gather_ids(blocks, nullptr, stacks, met, named);
  *this = DocumentIds(met, named, budget);
}

DocumentIds::DocumentIds(const std::vector<std::string_view>& met,
                         const std::vector<std::string_view>& named, Budget& budget) {
  held_set_.reserve(met.size());
  for (const std::string_view id : met) {
    if (held_set_.insert(id)) held_.push_back(id);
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

void DocumentIdsBuilder::add(const Inlines& inlines) {
  gather_ids({}, &inlines, stacks_, met_, named_);
}

void DocumentIdsBuilder::add_link(const Link& link) { add_named(link, named_); }

DocumentIds DocumentIdsBuilder::finish(Budget& budget) const {
  return DocumentIds(met_, named_, budget);
}

AnchorNames::AnchorNames(const std::vector<std::string_view>& ids, const AnchorRules& rules,
                         Budget& budget) {
  // The keys names clash under: a name itself where names clash only when equal (a view of
  // the identifier, which outlives this, or of a made name in names_), else its folded form
  // (a view of the identifier where folding leaves it as it is, which is common, else of a
  // key kept in keys_).
  std::string folded;
  const auto folded_key = [&](std::string_view name) -> std::string_view {
    folded.clear();
    rules.fold(name, folded);
    if (folded == name) return name;
    return keys_.emplace_back(folded);
  };
  taken_.reserve(ids.size());
  // Usable identifiers keep their names first, so that no made name takes one of them.
  std::vector<std::string_view> renamed;
  std::uint64_t cost = 0;
  for (const std::string_view id : ids) {
    if (!rules.usable(id) || !taken_.insert(rules.fold ? folded_key(id) : id)) {
      renamed.push_back(id);
      cost += 2 * kEntryBytes + 2 * id.size();
    } else {
      cost += kEntryBytes + id.size();
    }
  }
  if (!budget.charge(BudgetItem::DocumentTree, cost)) return;
  made_.reserve(renamed.size());
  // Takes a made name, kept last in names_, when no name taken yet clashes with it.
  const auto take = [&](std::string name) {
    const std::string_view kept_name = names_.emplace_back(std::move(name));
    if (taken_.insert(rules.fold ? folded_key(kept_name) : kept_name)) return true;
    names_.pop_back();
    return false;
  };
  // Many identifiers can make the same names ("a!", "a?"; and where names are cut to fit,
  // all those that start alike): the numbered names fall into families, by the first name of
  // the numbers with as many digits (see AnchorRules::make), and each family remembers the
  // next number to try, so that naming them stays linear.
  std::unordered_map<std::string, std::size_t> next;
  std::string family;
  for (const std::string_view id : renamed) {
    if (!take(rules.make(id, 0))) {
      for (std::size_t first = 1, digits = 1;; first *= 10, ++digits) {
        family.assign(1, static_cast<char>(digits));
        const std::string first_name = rules.make(id, first);
        if (rules.fold) {
          rules.fold(first_name, family);
        } else {
          family += first_name;
        }
        std::size_t& next_n = next[family];
        std::size_t n = std::max(first, next_n);
        while (n < first * 10 && !take(rules.make(id, n))) ++n;
        next_n = n + 1;
        if (n < first * 10) break;
      }
    }
    made_.emplace(id, names_.back());
  }
}

std::string_view AnchorNames::name(std::string_view id) const {
  if (made_.empty()) return id;
  const auto found = made_.find(id);
  return found == made_.end() ? id : found->second;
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
