// Endnotes: read into the notes table before the main conversion, copied into each reference.
#include <algorithm>
#include <utility>

#include "ast/walk.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "html/read/internal.hpp"
#include "html/read/walk.hpp"

namespace vel::html::read {
namespace {

using namespace vel::ast;

// Splits classes at white space, decoded one character at a time by next_char, and compares each
// run whole with word. For "a footnote-back", the space ends "a" (no match), word_start moves past
// the space, and the run compared after the loop matches. Part of a run, as in
// "footnote-backlink", never matches.
bool has_class_word(std::string_view classes, std::string_view word) {
  std::size_t pos = 0;
  std::size_t word_start = 0;
  const auto is_word = [&](std::size_t end) { return classes.substr(word_start, end - word_start) == word; };
  while (pos < classes.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(classes, pos);
    if (is_white_space_char(c)) {
      if (is_word(start)) return true;
      word_start = pos;
    }
  }
  return is_word(classes.size());
}

// An element is a back-link when its role is exactly doc-backlink, or when footnote-back is one of
// its class words.
bool is_footnote_backlink(const Document& dom, NodeId node) {
  if (attribute_value(dom, node, "role") == "doc-backlink") return true;
  const auto classes = attribute_value(dom, node, "class");
  return classes && has_class_word(*classes, "footnote-back");
}

// The tree-side test, for back-links that are still there after conversion: a Link whose classes
// include footnote-back, or whose attributes hold the exact pair role=doc-backlink. Any other
// inline is not one.
bool is_backlink_inline(const Inline& inline_) {
  const auto* link = std::get_if<Link>(&inline_);
  if (link == nullptr) return false;
  const Attr& attr = *link->attr;
  if (std::find(attr.classes.begin(), attr.classes.end(), "footnote-back") != attr.classes.end()) {
    return true;
  }
  return std::find(attr.attributes.begin(), attr.attributes.end(),
                   std::pair<std::string, std::string>("role", "doc-backlink")) !=
         attr.attributes.end();
}

// Back-links the note's last paragraph ends with, and the spaces before them, go.
void drop_trailing_backlinks(Blocks& body) {
  if (body.empty()) return;
  Inlines* inlines = nullptr;
  if (auto* plain = std::get_if<Plain>(&body.back())) inlines = &plain->inlines;
  if (auto* para = std::get_if<Para>(&body.back())) inlines = &para->inlines;
  // Only a last block that is Plain or Para is trimmed; a note ending in a list keeps its links.
  if (inlines == nullptr) return;
  while (!inlines->empty() && is_backlink_inline(inlines->back())) inlines->pop_back();
  while (!inlines->empty() && (std::holds_alternative<Space>(inlines->back()) ||
                               std::holds_alternative<SoftBreak>(inlines->back()))) {
    inlines->pop_back();
  }
}

// Visits the notes of an endnotes container (its entries with an id; an entry without one
// stands for its children), last entry first.
template <class OnNote>
void for_each_note(const Document& dom, NodeId container, OnNote&& on_note) {
  // Uses an explicit stack instead of recursion. Children are taken from the back, and an id-less
  // entry's children are pushed on top, so they are visited next. With children p#a, div, p#b,
  // where the div holds p#c and p#d, the order is b, d, c, a. An empty id counts as none.
  NodeList work = element_children(dom, container);
  while (!work.empty()) {
    const NodeId entry = work.back();
    work.pop_back();
    const auto id = attribute_value(dom, entry, "id");
    if (!id || id->empty()) {
      const NodeList children = element_children(dom, entry);
      work.insert(work.end(), children.begin(), children.end());
      continue;
    }
    on_note(entry, *id);
  }
}

void read_container(Context& notes, NodeId container, NotesTable& table) {
  const Document& dom = *notes.dom;
  // Taken last entry first, each body replacing one stored under the same id: of two notes
  // with one id, the first in the container wins.
  for_each_note(dom, container, [&](NodeId entry, std::string_view id) {
    NodeList children = element_children(dom, entry);
    // Back-link elements are removed before conversion; links left inside paragraphs are trimmed
    // from the converted body afterwards.
    std::erase_if(children, [&](NodeId child) { return is_footnote_backlink(dom, child); });
    auto body = convert_children(notes, children, ChildMode::Body);
    // A note nested past the limit is left out; the rest of the document still reads.
    if (!body) return;
    drop_trailing_backlinks(body.value());
    table.insert_or_assign(std::string(id), std::move(body).value());
  });
}

}  // namespace

NotesTable fill_notes_table(Context& notes, NodeId root) {
  NotesTable table;
  const Document& dom = *notes.dom;
  // Skip keeps a container's descendants from being taken again by this walk.
  walk_preorder(dom, NodeList{root}, [&](NodeId node) {
    if (attribute_value(dom, node, "role") != "doc-endnotes") return Walk::Descend;
    read_container(notes, node, table);
    return Walk::Skip;
  });
  return table;
}

CalledNotes called_notes(const Document& dom) {
  std::unordered_set<std::string_view> called;
  NodeList containers;
  // One walk gathers both the containers and the ids that doc-noteref anchors point at. Only `a`
  // elements count, and only an href starting with '#', whose remainder is the id.
  walk_preorder(dom, NodeList{dom.root()}, [&](NodeId node) {
    const auto role = attribute_value(dom, node, "role");
    if (role == "doc-endnotes") containers.push_back(node);
    if (role == "doc-noteref" && element_name(dom, node) == "a") {
      const auto href = url_attribute(dom, node, "href");
      if (href && href->starts_with('#')) called.insert(href->substr(1));
    }
    return Walk::Descend;
  });
  CalledNotes found;
  // A container is marked only when it has at least one note and every note is called. With notes
  // a and b and a reference to a alone, entry a is marked but the container is not. An empty
  // container is never marked.
  for (const NodeId container : containers) {
    bool all_called = true;
    bool any_called = false;
    for_each_note(dom, container, [&](NodeId entry, std::string_view id) {
      if (called.contains(id)) {
        found.entries.insert(entry);
        any_called = true;
      } else {
        all_called = false;
      }
    });
    if (any_called && all_called) found.containers.insert(container);
  }
  return found;
}

bool drops_notes_container(const Context& context, NodeId element) {
  return context.called.containers.contains(element);
}

bool is_called_note(const Context& context, NodeId node) {
  return !context.called.entries.empty() && context.called.entries.contains(node);
}

// Unlike called_notes, this does not check the element name. An href of "#n" looks up "n"; a
// missing role, an href not starting with '#', or an unknown id gives null.
const Blocks* note_reference(const Context& context, NodeId anchor) {
  const Document& dom = *context.dom;
  if (attribute_value(dom, anchor, "role") != "doc-noteref") return nullptr;
  const auto href = url_attribute(dom, anchor, "href");
  if (!href || !href->starts_with('#')) return nullptr;
  const auto found = context.notes.find(std::string(href->substr(1)));
  return found == context.notes.end() ? nullptr : &found->second;
}

// Headers inside a note that carry a non-empty identifier not in explicit_ids get one newly
// generated from their text. Headers outside notes, and headers without an identifier, are left as
// they are.
void identify_note_headers(Context& context, const std::unordered_set<std::string>& explicit_ids,
                           Blocks& blocks) {
  // Document order, so that the notes' headers number on from the body's as a reader meets
  // them; explicit stacks, as notes and cells nest deeply.
  struct Item {
    // Exactly one of blocks and inlines is set; in_note records whether a Note inline encloses the
    // list.
    Blocks* blocks = nullptr;
    Inlines* inlines = nullptr;
    bool in_note = false;
  };
  std::vector<Item> stack{{&blocks, nullptr, false}};
  std::vector<Item> children;
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    children.clear();
    bool in_note = item.in_note;
    // Both lambdas read in_note by reference, so each child list takes the flag as it stands when
    // its parent is visited.
    const auto on_blocks = [&](Blocks& list) { children.push_back({&list, nullptr, in_note}); };
    const auto on_inlines = [&](Inlines& list) { children.push_back({nullptr, &list, in_note}); };
    if (item.blocks != nullptr) {
      for (Block& block : *item.blocks) {
        auto* header = std::get_if<Header>(&block);
        if (item.in_note && header != nullptr && !header->attr->identifier.empty() &&
            !explicit_ids.contains(header->attr->identifier)) {
          header->attr->identifier = header_identifier(context, Attr{}, header->inlines, {});
        }
        for_each_child_list(block, on_blocks, on_inlines);
      }
    } else {
      for (Inline& inline_ : *item.inlines) {
        // Reset for every inline, so only lists under a Note are marked, and a sibling after the
        // note is not.
        in_note = item.in_note || std::holds_alternative<Note>(inline_);
        for_each_child_list(inline_, on_blocks, on_inlines);
      }
    }
    // Reversed, so the first child list is popped first and document order is kept.
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
}

}  // namespace vel::html::read
