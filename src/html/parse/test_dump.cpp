/*
 * Renders a parsed tree as the indented lines used by html5lib tests, and checks the parent, child
 * and sibling links between nodes. Both walks are iterative and driven by an explicit stack, so a
 * deep tree does not deepen the call stack. dump_children pushes siblings in reverse so the first
 * child pops first, which gives document order. Elements add their sorted attributes and, for
 * templates, a content line. tree_fault walks from the root, marks each node as it is discovered,
 * and returns a message for the first inconsistency it meets.
 */
#include "html/parse/test_dump.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace vel::html::parse::testing {
namespace {

// A line feed goes only between entries, so the result never ends in one. At depth 2 the line
// starts with the bar, its space, then four more spaces.
void line(std::string& out, int depth, std::string_view text) {
  if (!out.empty()) out += '\n';
  out += "| ";
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += text;
}

// Foreign elements carry their namespace as a leading word, so an SVG path prints as "<svg path>".
// HTML elements show only the local name.
std::string element_line(const Document& d, NodeId n) {
  std::string s = "<";
  if (d.element_namespace(n) == Namespace::Svg) s += "svg ";
  if (d.element_namespace(n) == Namespace::MathMl) s += "math ";
  s += d.local_name(n);
  s += '>';
  return s;
}

}  // namespace

std::string dump_tree(const Document& d) { return dump_children(d, d.root()); }

std::string dump_children(const Document& d, NodeId parent) {
  std::string out;
  // (node, depth) pairs still to print, the next one on top.
  std::vector<std::pair<NodeId, int>> stack;
  // Pushing children in reverse puts the first child on top of the stack. That child and its whole
  // subtree then print before its next sibling.
  const auto push_children = [&](NodeId parent, int depth) {
    std::vector<NodeId> children(d.children(parent).begin(), d.children(parent).end());
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth);
  };
  push_children(parent, 0);
  while (!stack.empty()) {
    // The pair is copied out, not referenced, because pop_back and the pushes below would
    // invalidate any reference into the stack.
    const auto [n, depth] = stack.back();
    stack.pop_back();
    switch (d.kind(n)) {
      case NodeKind::Doctype: {
        std::string s = "<!DOCTYPE ";
        s += d.local_name(n);
        // An absent identifier prints as empty. Both identifiers print whenever either is
        // non-empty, so a public id "x" alone gives <!DOCTYPE html "x" "">.
        const std::string public_id = d.doctype_public_id().value_or("");
        const std::string system_id = d.doctype_system_id().value_or("");
        if (!public_id.empty() || !system_id.empty()) {
          s += " \"" + public_id + "\" \"" + system_id + "\"";
        }
        s += '>';
        line(out, depth, s);
        break;
      }
      case NodeKind::Text:
        line(out, depth, "\"" + std::string(d.text(n)) + "\"");
        break;
      case NodeKind::Comment:
        line(out, depth, "<!-- " + std::string(d.text(n)) + " -->");
        break;
      case NodeKind::Element: {
        line(out, depth, element_line(d, n));
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const Attribute& a : d.attributes(n)) {
          // A namespaced attribute prints as prefix, space, local name, as in "xlink href". An
          // xmlns attribute always uses the word xmlns, whatever attribute_prefix would give.
          const std::string_view prefix =
              a.ns == AttributeNamespace::Xmlns ? std::string_view("xmlns") : attribute_prefix(a);
          std::string name = prefix.empty() ? a.local_name : std::string(prefix) + " " + a.local_name;
          attributes.emplace_back(std::move(name), a.value);
        }
        // Sorting the pairs orders them by name, then by value, so the output does not depend on
        // source order.
        std::sort(attributes.begin(), attributes.end());
        for (const auto& [name, value] : attributes) line(out, depth + 1, name + "=\"" + value + "\"");
        // The contents' children are pushed last, so they pop first and print directly under the
        // content line at depth + 2. Any children the template element itself has follow at depth
        // + 1.
        if (d.template_contents(n) != kNoNode) {
          line(out, depth + 1, "content");
          push_children(n, depth + 1);
          push_children(d.template_contents(n), depth + 2);
        } else {
          push_children(n, depth + 1);
        }
        break;
      }
      // These kinds print nothing and push no children. A document node found as a child is
      // reported by tree_fault, not here.
      case NodeKind::Document:
      case NodeKind::DocumentFragment:
        break;
    }
  }
  return out;
}

// One flag per node. The root is marked before the walk, so a child link leading back to it counts
// as reaching it twice.
std::string tree_fault(const Document& d) {
  std::vector<bool> seen(d.node_count(), false);
  std::vector<NodeId> stack{d.root()};
  seen[d.root()] = true;
  // Checks the id range before indexing seen, then marks and queues the node. Marking on discovery
  // rather than on pop catches a node listed under two parents. It also stops a sibling chain that
  // loops back on itself, which would otherwise run forever.
  const auto visit = [&](NodeId n) -> std::string {
    if (n >= d.node_count()) return "link out of range";
    if (seen[n]) return "node " + std::to_string(n) + " reached twice";
    seen[n] = true;
    stack.push_back(n);
    return {};
  };
  while (!stack.empty()) {
    const NodeId n = stack.back();
    stack.pop_back();
    // previous is the child visited last. Each child's previous_sibling must name it, so the first
    // child's must be kNoNode, and after the loop it must equal last_child.
    NodeId previous = kNoNode;
    for (NodeId c = d.first_child(n); c != kNoNode; c = d.next_sibling(c)) {
      if (std::string fault = visit(c); !fault.empty()) return fault;
      if (d.parent(c) != n) return "child " + std::to_string(c) + " names another parent";
      if (d.previous_sibling(c) != previous) return "sibling links of " + std::to_string(c) + " disagree";
      if (d.kind(c) == NodeKind::Document || d.kind(c) == NodeKind::DocumentFragment) {
        return "document node " + std::to_string(c) + " has a parent";
      }
      previous = c;
    }
    if (d.last_child(n) != previous) return "last child of " + std::to_string(n) + " is wrong";
    const NodeId contents = d.template_contents(n);
    // Template contents have no parent link, so this is the only path that reaches them. They are
    // still visited once, like any child, so their own subtree gets checked.
    if (contents != kNoNode) {
      if (d.kind(n) != NodeKind::Element || d.element_namespace(n) != Namespace::Html ||
          d.local_name(n) != "template") {
        return "contents under a node that is not a template: " + std::to_string(n);
      }
      if (d.kind(contents) != NodeKind::DocumentFragment || d.parent(contents) != kNoNode) {
        return "template contents of " + std::to_string(n) + " are not a loose fragment";
      }
      if (std::string fault = visit(contents); !fault.empty()) return fault;
    }
  }
  return {};
}

}  // namespace vel::html::parse::testing
