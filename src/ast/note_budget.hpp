#pragma once
// The cap on what copying footnotes may cost one read. Readers that give every reference its
// own copy of the note (Markdown, HTML, DOCX, EPUB) charge each copy here, so a short input of
// many references to one large note cannot demand gigabytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ast/tree.hpp"
#include "core/budget.hpp"

namespace vel::ast {

// Each copied node costs an allocation or more; ten million of them are far beyond any real
// document's notes.
inline constexpr std::uint64_t kMaxNoteCopyNodes = 10'000'000;
// A few nodes can hold long texts, so the bytes of text copied are capped too: 256 MiB.
inline constexpr std::uint64_t kMaxNoteCopyBytes = 268'435'456;

/// What one copy of some blocks costs: its nodes and the bytes of text they hold.
struct NoteCost {
  std::uint64_t nodes = 0;
  std::uint64_t bytes = 0;
  bool operator==(const NoteCost&) const = default;
};

/// Returns the cost of copying blocks: the nodes (blocks, inlines, list and definition items,
/// table rows and cells, the boxes of non-empty attributes, targets, formats, captions and
/// tables, a node per two column specifications) and every byte of text they hold (texts,
/// attributes, formats, targets, citation ids).
NoteCost note_cost(const Blocks& blocks);

/// The cap that a read's note copies passed, if any: one of the note budget's own, or the
/// conversion's budget for its document tree (OverBudget; the conversion's budget says which
/// limit).
enum class NoteCap : std::uint8_t { None, Nodes, Bytes, OverBudget };

/// Returns the error text of a passed cap ("footnote references copy more than ..."); "" for
/// None and OverBudget.
std::string note_cap_text(NoteCap cap);

/// Returns what the document tree is charged for a copy: its nodes and its text.
std::uint64_t note_tree_bytes(const NoteCost& cost);

/// Returns what the document tree is charged for blocks: note_tree_bytes of their cost, every
/// node and every text, a note's blocks included.
std::uint64_t tree_bytes(std::span<const Block> blocks);
/// Returns tree_bytes of inlines.
std::uint64_t tree_bytes(std::span<const Inline> inlines);

/// The lists a cost walk still has to visit. Trees nest as deeply as their input, so the
/// walk keeps its own stacks; one that walks often keeps them, and their room, between walks.
struct CostStacks {
  std::vector<std::span<const Block>> blocks;
  std::vector<std::span<const Inline>> inlines;
};

/// Charges a copy of blocks that a writer is about to make to the budget's document tree;
/// returns whether the budget holds (when it does not, the copy is not to be made). A writer
/// that copies part of the tree to change it (notes held until the end, items without their
/// check box) takes that much memory again.
inline bool charge_copy(Budget& budget, std::span<const Block> blocks) {
  return budget.charge(BudgetItem::DocumentTree, tree_bytes(blocks));
}
/// Charges a copy of blocks as charge_copy does, then makes it; nothing when the budget
/// refuses it.
inline std::optional<Blocks> charged_copy(Budget& budget, std::span<const Block> blocks) {
  if (!charge_copy(budget, blocks)) return std::nullopt;
  return Blocks(blocks.begin(), blocks.end());
}

/// Where the document tree's charges stood when a reader began to build a part of the tree
/// (a paragraph, a page's block, a chapter). settle() charges what the finished part costs
/// beyond what was charged since: a reader charges words as it splits them and copies as it
/// makes them, before they take memory, and whatever it made without charging it (spaces a
/// count asks for, tabs, breaks, empty paragraphs and cells, formatting) is charged there,
/// by one measure for every reader.
class TreeMark {
 public:
  explicit TreeMark(Budget& budget)
      : budget_(&budget), spent_(budget.spent(BudgetItem::DocumentTree)) {}

  /// Charges what built costs (tree_bytes) beyond what was charged since the mark, then
  /// marks where the charges stand for the next part; returns whether the budget holds.
  bool settle(std::span<const Block> built);
  /// Settles inlines as above.
  bool settle(std::span<const Inline> built);

 private:
  bool settle_bytes(std::uint64_t cost);
  Budget* budget_;
  std::uint64_t spent_;
  CostStacks stacks_;
};

/// What one read may still spend on note copies. A reader that reads in parts (EPUB chapters)
/// carries one budget from part to part.
class NoteBudget {
 public:
  NoteBudget() = default;
  /// A note budget whose copies are charged to a conversion's document tree as well.
  explicit NoteBudget(Budget& conversion) : conversion_(&conversion) {}
  /// Starts from what an earlier budget had left (see remaining()).
  explicit NoteBudget(NoteCost remaining) : remaining_(remaining) {}

  /// Charges one copy; returns false and charges nothing when the copy would pass a cap, or
  /// the conversion's budget refuses it, which is then remembered (and every later charge
  /// fails too). The caps hold whatever the conversion's budget would allow.
  bool charge(const NoteCost& cost);
  /// Returns the first cap that a charge would have passed, or NoteCap::None.
  NoteCap passed() const { return passed_; }
  /// Returns the nodes and bytes still allowed.
  NoteCost remaining() const { return remaining_; }
  /// Returns the conversion budget copies are charged to as well, or null.
  Budget* conversion() const { return conversion_; }

 private:
  NoteCost remaining_{kMaxNoteCopyNodes, kMaxNoteCopyBytes};
  NoteCap passed_ = NoteCap::None;
  Budget* conversion_ = nullptr;
};

}  // namespace vel::ast
