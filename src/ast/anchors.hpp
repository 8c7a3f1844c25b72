#pragma once
// Internal links and the identifiers they lead to. A link whose target is "#" and an
// identifier must reach the element holding it in every output, so a writer needs to know
// which identifiers the document holds, which of them links name, and (where its format's
// anchors take only some names, or fold some together) a name for each that the format keeps
// as written.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "ast/tree.hpp"
#include "core/budget.hpp"

namespace vel::ast {

/// Calls on_attr for the attributes of a table's row groups, rows and cells, in reading order
/// (the cells' content is walked with the rest of the table's child lists).
template <class OnAttr>
void table_attrs(const Table& table, OnAttr&& on_attr) {
  const auto rows = [&](const std::vector<Row>& list) {
    for (const Row& row : list) {
      on_attr(*row.attr);
      for (const Cell& cell : row.cells) on_attr(*cell.attr);
    }
  };
  on_attr(*table.head.attr);
  rows(table.head.rows);
  for (const TableBody& body : table.bodies) {
    on_attr(*body.attr);
    rows(body.head);
    rows(body.body);
  }
  on_attr(*table.foot.attr);
  rows(table.foot.rows);
}

namespace detail {
template <class Kind>
constexpr bool kHasAttr = requires(const Kind& k) { k.attr; };
template <class... Kinds>
constexpr std::size_t kinds_with_attr(const std::variant<Kinds...>*) {
  return (std::size_t{kHasAttr<Kinds>} + ...);
}
}  // namespace detail

/// Returns an inline's attributes, or null for a kind that has none.
inline const Attr* attr_of(const Inline& inl) {
  // Writers ask this of every inline, most of which are words and spaces: a few checks of
  // the kind, in place, rather than a visit.
  static_assert(detail::kinds_with_attr(static_cast<const InlineVariant*>(nullptr)) == 4,
                "every inline kind with attributes is listed here");
  const InlineVariant& node = inl.variant();
  if (const auto* link = std::get_if<Link>(&node)) return &*link->attr;
  if (const auto* code = std::get_if<Code>(&node)) return &*code->attr;
  if (const auto* span = std::get_if<Span>(&node)) return &*span->attr;
  if (const auto* image = std::get_if<Image>(&node)) return &*image->attr;
  return nullptr;
}

/// Returns the identifier an internal link's target names (the text after a leading "#"), or
/// nothing for any other target and for "#" alone.
std::optional<std::string_view> internal_link_id(std::string_view url);

namespace detail {
/// A set of views of texts, in one table without an allocation per entry: the identifier
/// sets below hold one entry per identifier of a document. The texts must outlive it.
class ViewSet {
 public:
  /// Makes room for n entries.
  void reserve(std::size_t n);
  /// Adds text; returns whether it was not held yet.
  bool insert(std::string_view text);
  /// Returns the held view equal to text, or a view without data when none is.
  std::string_view find(std::string_view text) const;
  bool contains(std::string_view text) const { return find(text).data() != nullptr; }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  void clear();

 private:
  // Views without data are free slots; the size is a power of two, at most half of it in
  // use.
  std::vector<std::string_view> slots_;
  std::size_t size_ = 0;
};

/// The stacks of the walk that gathers identifiers: the lists still being read, each with
/// its next node, kept from one walk to the next.
struct AttrWalkStacks {
  struct Frame {
    const Block* block = nullptr;
    const Block* blocks_end = nullptr;
    const Inline* inl = nullptr;
    const Inline* inlines_end = nullptr;
  };
  std::vector<Frame> stack;
  std::vector<Frame> children;
};
}  // namespace detail

/// The identifiers that a document's elements hold and the ones its internal links name.
/// Views into the tree it was made from, which must outlive it.
class DocumentIds {
 public:
  /// Collects them from blocks: every attribute (blocks, inlines, table rows, row groups and
  /// cells, notes' and captions' content included) and every link target. The sets are
  /// charged to the budget's document tree; when it refuses them the result is empty and the
  /// budget remembers why.
  DocumentIds(const Blocks& blocks, Budget& budget);

  /// Returns the held identifier that an internal link's target names: the text after its
  /// "#" as written, or else that text percent-decoded (as browsers read a fragment); nothing
  /// when no element holds either.
  std::optional<std::string_view> link_target(std::string_view url) const;

  /// Returns whether some element holds id.
  bool holds(std::string_view id) const { return !id.empty() && held_set_.contains(id); }
  /// Returns whether some element holds id and an internal link names it (as link_target
  /// finds it).
  bool linked(std::string_view id) const {
    // Writers ask this of every element with an identifier, and most documents link to
    // none or few of them: the named ones, all held, are the smaller set to look in.
    return !targets_.empty() && !id.empty() && targets_.contains(id);
  }
  /// Returns the identifiers elements hold, each once, in document order.
  const std::vector<std::string_view>& held() const { return held_; }

 private:
  friend class DocumentIdsBuilder;
  // Makes the sets from the identifiers as met (repeats included) and the internal links'
  // targets.
  DocumentIds(const std::vector<std::string_view>& met, const std::vector<std::string_view>& named,
              Budget& budget);

  std::vector<std::string_view> held_;
  detail::ViewSet held_set_;
  // The held identifiers that internal links name (a subset of held_set_).
  detail::ViewSet targets_;
};

/// Gathers what DocumentIds holds piece by piece: a writer that reads the tree anyway gathers
/// its identifiers while each node is at hand, rather than walking the whole tree once more.
/// The order of what is added matters only to held().
class DocumentIdsBuilder {
 public:
  /// Gathers the identifiers and link targets of everything below an inline list.
  void add(const Inlines& inlines);
  /// Gathers one node's identifier.
  void add_attr(const Attr& attr) {
    if (!attr.identifier.empty()) met_.push_back(attr.identifier);
  }
  /// Gathers one link's target, the link's own attributes and content left to the caller.
  void add_link(const Link& link);
  /// Returns the sets DocumentIds holds for what was gathered, held() in the order added.
  DocumentIds finish(Budget& budget) const;

 private:
  std::vector<std::string_view> met_;
  std::vector<std::string_view> named_;
  detail::AttrWalkStacks stacks_;
};

/// How a format's anchors take names.
struct AnchorRules {
  /// Whether an identifier can be written as an anchor's name as it is.
  bool (*usable)(std::string_view id) = nullptr;
  /// Appends to key what two names clash under in the format (docutils ignores case, for
  /// one); null when names clash only when equal.
  void (*fold)(std::string_view name, std::string& key) = nullptr;
  /// Returns the n-th candidate name for an identifier that cannot keep its own (n from 0):
  /// usable, and different for different n. Two identifiers whose candidates 1, 10, 100, ...
  /// fold alike have candidates that fold alike for every n of as many digits (a name cut to
  /// make room for its number is cut the same for numbers as long).
  std::string (*make)(std::string_view id, std::size_t n) = nullptr;
};

/// The names under which an output's anchors carry identifiers: an identifier that is usable
/// and folds to no earlier one's key keeps its own name; any other gets one made from it, the
/// same wherever it is asked for and distinct from every other name.
class AnchorNames {
 public:
  /// Names ids (in document order, each once). The table is charged to the budget's
  /// document tree; when it refuses it every identifier keeps its own name.
  AnchorNames(const std::vector<std::string_view>& ids, const AnchorRules& rules,
              Budget& budget);
  // The table holds views of the names it keeps: a move keeps them where they are, a copy
  // would not.
  AnchorNames(AnchorNames&&) noexcept = default;
  AnchorNames& operator=(AnchorNames&&) noexcept = default;
  AnchorNames(const AnchorNames&) = delete;
  AnchorNames& operator=(const AnchorNames&) = delete;

  /// Returns the name of id: its own, the one made for it, or id itself when it was not
  /// among those named.
  std::string_view name(std::string_view id) const;

  /// Returns whether some identifier's name clashes under key, a name as the rules fold it
  /// (the name itself where they do not): a name made apart must not.
  bool clashes(std::string_view key) const { return taken_.contains(key); }

 private:
  // The names made and the folded keys that are no view of a name, which stay where they
  // are when the table moves; made_ maps each renamed identifier to its name among them, and
  // taken_ holds the key of every identifier's name.
  std::deque<std::string> names_;
  std::deque<std::string> keys_;
  std::unordered_map<std::string_view, std::string_view> made_;
  detail::ViewSet taken_;
};

/// Returns whether id can stand as it is in an XML attribute value (or an HTML one) and read
/// back the same: it holds no control character (XML reads tabs and line ends there as
/// spaces, HTML a carriage return as a line feed, and neither can hold the others), U+FFFE
/// or U+FFFF.
bool is_xml_safe_id(std::string_view id);

/// Returns the n-th candidate name (n from 0) for an identifier that cannot keep its own in
/// XML markup: the identifier with white space, control characters, U+FFFE and U+FFFF each
/// replaced by "_", and "-" and n after it from the second candidate on.
std::string xml_safe_id(std::string_view id, std::size_t n);

}  // namespace vel::ast
