#include <algorithm>
#include <cstring>
#include <string>

#include "core/check.hpp"
#include "markdown/parse/internal.hpp"
#include "markdown/parse/parse.hpp"

namespace vel::markdown::parse {

namespace {
// A block's size (a longer text gets a block of its own size): big enough that a block holds
// many texts, small enough that the unused end of the last one costs little.
constexpr std::size_t kTextBlockSize = 64 * 1024;
}  // namespace

void TextStore::reserve(std::size_t bytes) {
  if (bytes <= room_) return;
  // Not zeroed: pages that no text reaches are never touched.
  blocks_.emplace_back(new char[bytes]);
  free_ = blocks_.back().get();
  room_ = bytes;
}

std::string_view TextStore::add(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > room_) reserve(std::max(text.size(), kTextBlockSize));
  char* at = free_;
  std::memcpy(at, text.data(), text.size());
  free_ += text.size();
  room_ -= text.size();
  return {at, text.size()};
}

const NodeExtra& Tree::extra(NodeId id) const {
  static const NodeExtra kNone;
  const std::uint32_t index = nodes[id].extra;
  return index == kNoNode ? kNone : node_extras[index];
}

const Attributes* Tree::attributes(NodeId id) const {
  const std::uint32_t index = extra(id).attributes;
  return index == kNoNode ? nullptr : &attribute_blocks[index];
}

const std::vector<Alignment>& Tree::alignments(NodeId id) const {
  static const std::vector<Alignment> kNone;
  const std::uint32_t index = extra(id).alignments;
  return index == kNoNode ? kNone : column_alignments[index];
}

Tree parse_markdown(std::string_view text, const Options& options) {
  Budget budget = Budget::unlimited();
  return parse_markdown(text, options, budget);
}

Tree parse_markdown(std::string_view text, const Options& options, Budget& budget) {
  // Offsets, lines and columns are 32-bit; a text of 4 GiB is beyond what they can address.
  VEL_CHECK(text.size() < 0xFFFFFFFFu);
  detail::ParseState state(options);
  state.budget = &budget;
  // NUL is replaced by U+FFFD before anything else looks at the text; one character stays
  // one character, so positions do not move. The nodes view the parsed text, so the cleaned
  // copy is kept in the tree's store.
  if (text.find('\0') != std::string_view::npos) {
    std::string cleaned;
    cleaned.reserve(text.size() + 16);
    for (char c : text) {
      if (c == '\0') {
        cleaned += "\xEF\xBF\xBD";
      } else {
        cleaned += c;
      }
    }
    text = state.tree.text_store.add(cleaned);
  }
  // Prose gives a node per 15 to 20 bytes, texts dense in markup one per 8 or 9. Reserving
  // that much spares the arena's regrowth (a copy of every node); pages of the reserve that
  // no node reaches are never touched, so code-heavy texts do not pay for it in memory.
  state.tree.nodes.reserve(text.size() / 8 + 16);
  detail::parse_blocks(state, text);
  detail::parse_inlines(state);
  return std::move(state.tree);
}

namespace detail {

NodeExtra& extra_of(Tree& tree, NodeId id) {
  std::uint32_t& index = tree.nodes[id].extra;
  if (index == kNoNode) {
    index = static_cast<std::uint32_t>(tree.node_extras.size());
    tree.node_extras.emplace_back();
  }
  return tree.node_extras[index];
}

void append_child(Tree& tree, NodeId parent, NodeId child) {
  Node& p = tree.nodes[parent];
  Node& c = tree.nodes[child];
  c.parent = parent;
  c.depth = child_depth(p.depth);
  c.next = kNoNode;
  c.previous = p.last_child;
  if (p.last_child != kNoNode) {
    tree.nodes[p.last_child].next = child;
  } else {
    p.first_child = child;
  }
  p.last_child = child;
}

void insert_after(Tree& tree, NodeId sibling, NodeId node) {
  const NodeId parent = tree.nodes[sibling].parent;
  const NodeId after = tree.nodes[sibling].next;
  Node& n = tree.nodes[node];
  n.parent = parent;
  n.depth = tree.nodes[sibling].depth;
  n.previous = sibling;
  n.next = after;
  tree.nodes[sibling].next = node;
  if (after != kNoNode) {
    tree.nodes[after].previous = node;
  } else {
    tree.nodes[parent].last_child = node;
  }
}

void unlink(Tree& tree, NodeId node) {
  Node& n = tree.nodes[node];
  if (n.previous != kNoNode) {
    tree.nodes[n.previous].next = n.next;
  } else if (n.parent != kNoNode) {
    tree.nodes[n.parent].first_child = n.next;
  }
  if (n.next != kNoNode) {
    tree.nodes[n.next].previous = n.previous;
  } else if (n.parent != kNoNode) {
    tree.nodes[n.parent].last_child = n.previous;
  }
  n.parent = n.previous = n.next = kNoNode;
}

void move_range_into(Tree& tree, NodeId first, NodeId last, NodeId parent) {
  const NodeId old_parent = tree.nodes[first].parent;
  const NodeId before = tree.nodes[first].previous;
  const NodeId after = tree.nodes[last].next;
  // Close the gap the range leaves.
  if (before != kNoNode) {
    tree.nodes[before].next = after;
  } else {
    tree.nodes[old_parent].first_child = after;
  }
  if (after != kNoNode) {
    tree.nodes[after].previous = before;
  } else {
    tree.nodes[old_parent].last_child = before;
  }
  // Hang the range under the new parent, after its existing children.
  Node& p = tree.nodes[parent];
  tree.nodes[first].previous = p.last_child;
  if (p.last_child != kNoNode) {
    tree.nodes[p.last_child].next = first;
  } else {
    p.first_child = first;
  }
  p.last_child = last;
  tree.nodes[last].next = kNoNode;
  for (NodeId id = first;; id = tree.nodes[id].next) {
    tree.nodes[id].parent = parent;
    if (id == last) break;
  }
}

}  // namespace detail
}  // namespace vel::markdown::parse
