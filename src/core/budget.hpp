#pragma once
// What one conversion may build from its input. A small file must not make a conversion take
// gigabytes: a package that inflates a thousandfold, a note referenced thousands of times, a
// table row padded to a thousand columns. So every structure whose size the input controls
// is charged, where it is built, to one budget per conversion whose limits grow linearly with
// the input's size S; past a limit the conversion fails before the memory is spent.
//
// S is the input's length in bytes; a package reader raises it, once it has read the
// archive's directory, to a sixteenth of the content the archive declares (when that is
// more), since an archive may legitimately inflate to many times its own size.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace vel {

/// What a conversion builds whose size its input controls.
enum class BudgetItem : std::uint8_t {
  DocumentTree,   // the document's nodes and texts (note copies, padded cells, the copies
                  // writers make of parts of it and their table layouts included)
  XmlTree,        // the tree of one XML part of a package
  HtmlTree,       // the HTML parser's tree of one page
  Output,         // the writer's output, and the texts it builds on the way
  TreeAndOutput,  // the two running totals above together: a writer holds its output while
                  // the tree it reads is still there, so the one's room leaves the other's
};
inline constexpr std::size_t kBudgetItemCount = 5;

/// A limit as a function of S: base + per_input_byte × S, saturating.
struct BudgetRule {
  std::uint64_t base = 0;
  std::uint64_t per_input_byte = 0;
};

/// The limit rule of each item, in BudgetItem order. The document tree and the output are
/// running totals over the whole conversion; a parser's tree is limited one tree at a time,
/// since each is dropped once read. The tree and the output together may take no more than
/// the tree alone: with an output growing by reallocation (twice its size for a moment) and
/// a tree measured close to what it takes, a conversion then stays within 256 MiB + 200 S.
inline constexpr std::array<BudgetRule, kBudgetItemCount> kBudgetRules = {{
    {std::uint64_t{128} << 20, 128},  // DocumentTree: 128 MiB + 128 S
    {std::uint64_t{64} << 20, 160},   // XmlTree: 64 MiB + 160 S, each tree
    {std::uint64_t{64} << 20, 64},    // HtmlTree: 64 MiB + 64 S, each page
    {std::uint64_t{16} << 20, 64},    // Output: 16 MiB + 64 S
    {std::uint64_t{128} << 20, 128},  // TreeAndOutput: 128 MiB + 128 S
}};

/// What a node of the document tree is charged: an Inline or a Block is 48 bytes, and the
/// lists that hold them reserve some room beyond.
inline constexpr std::uint64_t kTreeNodeBytes = 64;

/// A limit that a conversion would have passed.
struct BudgetOverrun {
  BudgetItem what = BudgetItem::DocumentTree;
  std::uint64_t limit = 0;
  std::uint64_t input_size = 0;
  bool operator==(const BudgetOverrun&) const = default;
};

/// Returns the text of an overrun: "conversion limit: {what} would pass {limit} bytes for an
/// input of {S} bytes".
std::string budget_overrun_text(const BudgetOverrun& overrun);

/// The limits of one conversion and what it has spent. Handed by reference from the reader
/// to the writer; never shared between conversions.
class Budget {
 public:
  /// A budget for an input of input_size bytes.
  explicit Budget(std::uint64_t input_size);
  /// A budget without limits, for callers that convert trees they built themselves.
  static Budget unlimited();

  /// Returns S.
  std::uint64_t input_size() const { return input_size_; }
  /// Raises S to size when size is larger (a package's declared content over 16).
  void raise_input_size(std::uint64_t size);

  /// Returns the limit of an item for the current S (the largest value when unlimited).
  std::uint64_t limit(BudgetItem what) const { return limits_[static_cast<std::size_t>(what)]; }

  /// Adds bytes to a running total (DocumentTree, Output); returns false, adds nothing and
  /// remembers the overrun when the total, or the two totals together (TreeAndOutput), would
  /// pass the limit. Once an overrun is remembered every charge fails. Writers charge at the
  /// end of every inline list, so the common case is kept to a few comparisons here.
  bool charge(BudgetItem what, std::uint64_t bytes) {
    if (overrun_) return false;
    const auto index = static_cast<std::size_t>(what);
    const std::uint64_t total = saturating_add(spent_[index], bytes);
    if (total > limits_[index]) return refuse(what);
    if (what == BudgetItem::DocumentTree || what == BudgetItem::Output) {
      constexpr auto kBoth = static_cast<std::size_t>(BudgetItem::TreeAndOutput);
      const std::uint64_t both = saturating_add(spent_[kBoth], bytes);
      if (both > limits_[kBoth]) return refuse(BudgetItem::TreeAndOutput);
      spent_[kBoth] = both;
    }
    spent_[index] = total;
    return true;
  }
  /// Returns whether one structure of bytes fits its item's limit (XmlTree, HtmlTree);
  /// remembers the overrun when it does not, as charge does.
  bool fits(BudgetItem what, std::uint64_t bytes);

  /// Returns whether no limit has been passed.
  bool ok() const { return !overrun_; }
  /// Returns the first limit passed, if any.
  const std::optional<BudgetOverrun>& overrun() const { return overrun_; }
  /// Returns a running total (TreeAndOutput: the two together), or the largest structure an
  /// item has fitted.
  std::uint64_t spent(BudgetItem what) const { return spent_[static_cast<std::size_t>(what)]; }

 private:
  Budget() = default;
  static std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t sum = a + b;
    return sum < a ? ~std::uint64_t{0} : sum;
  }
  bool refuse(BudgetItem what);
  // Works out every item's limit for the current S.
  void set_limits();

  std::uint64_t input_size_ = 0;
  bool unlimited_ = false;
  std::array<std::uint64_t, kBudgetItemCount> limits_{};
  std::array<std::uint64_t, kBudgetItemCount> spent_{};
  std::optional<BudgetOverrun> overrun_;
};

/// Where a writer's output stood when it began a block (or a table row). charge() adds what
/// the block wrote beyond what the blocks inside it have charged already: text appended to
/// one string is charged once, and text built apart and copied in (with a prefix on every
/// line, say) is charged for the copy's growth. Texts that are built and thrown away
/// (measuring a table's cells) are charged too: they cost the same work.
class OutputMark {
 public:
  /// Marks an output that holds size bytes now.
  OutputMark(const Budget& budget, std::uint64_t size)
      : size_(size), spent_(budget.spent(BudgetItem::Output)) {}

  /// Charges what the output has grown by to reach size, less what was charged since the
  /// mark; returns whether the budget holds.
  bool charge(Budget& budget, std::uint64_t size) const {
    const std::uint64_t grown = size > size_ ? size - size_ : 0;
    const std::uint64_t inner = budget.spent(BudgetItem::Output) - spent_;
    if (grown <= inner) return budget.ok();
    return budget.charge(BudgetItem::Output, grown - inner);
  }

 private:
  std::uint64_t size_;
  std::uint64_t spent_;
};

/// Charges a text a writer builds inside one block (a paragraph's inlines, written one after
/// another) each time it has grown by a step since the last charge, and at its end. A block's
/// output can be far larger than its input (many links copying one long target), so waiting
/// for the block's end would let it take gigabytes before its OutputMark refused it. What it
/// charges counts as charged inside the block, as a nested block's charge does.
class OutputGrowth {
 public:
  /// Watches a text that holds size bytes now (0 for pieces gathered apart). Once the budget
  /// has refused, the first check fails: a list begun after a refusal builds nothing more.
  OutputGrowth(const Budget& budget, std::uint64_t size)
      : mark_(budget, size), gathered_(size), next_(budget.ok() ? size + kStep : 0) {}

  /// Charges the text's growth when it has reached size past the next step; returns false
  /// from the charge the budget refuses on, so that the writer stops building. Between steps
  /// it only compares sizes: ordinary text pays for no more than that, and a refusal met
  /// elsewhere in the meantime is seen at the next step.
  bool holds(Budget& budget, std::uint64_t size) {
    if (size < next_) return true;
    if (!mark_.charge(budget, size)) {
      next_ = 0;
      return false;
    }
    next_ = size + kStep;
    return true;
  }
  /// The same for a text gathered in pieces before it is joined: adds a piece's bytes.
  bool holds_with(Budget& budget, std::uint64_t piece_bytes) {
    gathered_ += piece_bytes;
    return holds(budget, gathered_);
  }
  /// Charges all the text's growth up to size, a step or not: at the end of its inline list,
  /// so that a block of many short lists (the lines of a line block, the cells of a row) is
  /// charged as it grows too.
  bool settle(Budget& budget, std::uint64_t size) {
    next_ = size + kStep;
    return mark_.charge(budget, size);
  }
  /// The same for a text gathered in pieces, up to the bytes added so far.
  bool settle(Budget& budget) { return settle(budget, gathered_); }

 private:
  // Small beside any limit, large enough that ordinary text is charged rarely.
  static constexpr std::uint64_t kStep = 64 * 1024;
  OutputMark mark_;
  std::uint64_t gathered_;
  std::uint64_t next_;
};

}  // namespace vel
