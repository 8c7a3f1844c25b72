#pragma once
// A pre-order walk over DOM nodes with template contents in place of templates, on a work
// list of its own.
#include <vector>

#include "html/read/internal.hpp"

namespace vel::html::read {

enum class Walk : unsigned char { Skip, Descend, Stop };

/// Visits the nodes and their descendants in document order; visit(node) tells whether to
/// go on into the node's children (Descend), pass them over (Skip) or end the walk (Stop).
template <class Visit>
void walk_preorder(const Document& dom, const NodeList& starts, Visit&& visit) {
  std::vector<NodeId> pending(starts.rbegin(), starts.rend());
  while (!pending.empty()) {
    const NodeId node = pending.back();
    pending.pop_back();
    const Walk next = visit(node);
    if (next == Walk::Stop) return;
    if (next == Walk::Skip) continue;
    const NodeList children = element_children(dom, node);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
}

}  // namespace vel::html::read
