/*
 * Defines the tree's equality operators out of line, where the recursive node types are complete,
 * and the key lookup and replacement of Meta over its ordered set of entries. Both lookups search
 * by string_view through the transparent KeyLess, so finding a key copies no text.
 */
#include "ast/tree.hpp"

namespace vel::ast {

// Defined here, where Inline, Block and MetaValue are complete types.
bool Citation::operator==(const Citation&) const = default;
// Each defaulted comparison compares members in order, and a child list compares element by
// element, so equality walks the whole subtree below a node.
bool Emph::operator==(const Emph&) const = default;
bool Underline::operator==(const Underline&) const = default;
bool Strong::operator==(const Strong&) const = default;
bool Strikeout::operator==(const Strikeout&) const = default;
bool Superscript::operator==(const Superscript&) const = default;
bool Subscript::operator==(const Subscript&) const = default;
bool SmallCaps::operator==(const SmallCaps&) const = default;
bool Quoted::operator==(const Quoted&) const = default;
bool Cite::operator==(const Cite&) const = default;
bool Link::operator==(const Link&) const = default;
bool Image::operator==(const Image&) const = default;
bool Note::operator==(const Note&) const = default;
bool Span::operator==(const Span&) const = default;
bool Caption::operator==(const Caption&) const = default;
bool Cell::operator==(const Cell&) const = default;
bool DefinitionItem::operator==(const DefinitionItem&) const = default;
bool Plain::operator==(const Plain&) const = default;
bool Para::operator==(const Para&) const = default;
bool LineBlock::operator==(const LineBlock&) const = default;
bool BlockQuote::operator==(const BlockQuote&) const = default;
bool OrderedList::operator==(const OrderedList&) const = default;
bool BulletList::operator==(const BulletList&) const = default;
bool Header::operator==(const Header&) const = default;
bool Figure::operator==(const Figure&) const = default;
bool Div::operator==(const Div&) const = default;
bool MetaList::operator==(const MetaList&) const = default;
bool MetaInlines::operator==(const MetaInlines&) const = default;
bool MetaBlocks::operator==(const MetaBlocks&) const = default;

// Entries sit in key order whatever order they were inserted in, so two maps with equal keys and
// values compare equal.
bool Meta::operator==(const Meta& other) const { return entries_ == other.entries_; }

void Meta::insert_or_assign(std::string key, MetaValue value) {
  auto it = entries_.find(std::string_view(key));
  // A new key is moved into its entry; on the replace path below, the passed key is dropped and
  // the stored one kept.
  if (it == entries_.end()) {
    entries_.insert(MetaEntry{std::move(key), std::move(value)});
    return;
  }
  // Set elements are const in place; take the node out to replace its value.
  auto node = entries_.extract(it);
  // Only the value changes, so the extracted node goes back into the same place in key order.
  node.value().value = std::move(value);
  entries_.insert(std::move(node));
}

const MetaValue* Meta::find(std::string_view key) const {
  auto it = entries_.find(key);
  // Returns null for an absent key, including on an empty map.
  return it == entries_.end() ? nullptr : &it->value;
}

}  // namespace vel::ast
