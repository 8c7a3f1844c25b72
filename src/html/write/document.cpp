// The writer's entries and document steps: note check, code numbering, note lifting,
// body and footnotes section.
#include "html/write/document.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "ast/anchors.hpp"
#include "ast/note_budget.hpp"
#include "core/grow_buffer.hpp"
#include "html/write/escape.hpp"
#include "html/write/html_writer.hpp"
#include "html/write/render.hpp"

namespace vel::html {
namespace {

using namespace std::literals;

// ---- The note walk ---------------------------------------------------------------------
// Visits blocks in list order and, inside them, everything that may hold a note, in the
// order notes are numbered: a figure's caption before its content, a table's caption,
// head, bodies and foot. The visitor sees code blocks and notes; a walk
// stops early when the visitor's note step returns false. Lists deeper than kMaxNesting
// go to the visitor's too_deep step instead of being entered.

template <class V, class InlinesT>
bool walk_inlines(V& visitor, InlinesT& inlines, int depth);

// What gathers the identifiers and link targets of the nodes a walk meets, when its visitor
// has one: the note walk runs over the whole tree anyway.
template <class V>
ast::DocumentIdsBuilder* gatherer(V& visitor) {
  if constexpr (requires { visitor.gather; }) {
    return visitor.gather;
  } else {
    return nullptr;
  }
}

// Gathers a block's own attributes (a table's row groups', rows' and cells' with its own)
// and the short captions the walk does not enter.
template <class T>
void gather_block(ast::DocumentIdsBuilder& gather, const T& node) {
  if constexpr (std::is_same_v<T, Box<ast::Table>>) {
    gather.add_attr(*node->attr);
    ast::table_attrs(*node, [&](const ast::Attr& attr) { gather.add_attr(attr); });
    if (node->caption.short_caption) gather.add(*node->caption.short_caption);
  } else if constexpr (requires { node.attr; }) {
    gather.add_attr(*node.attr);
  }
  if constexpr (std::is_same_v<T, ast::Figure>) {
    if (node.caption->short_caption) gather.add(*node.caption->short_caption);
  }
}

// The depth of the blocks of the main text, the first list a walk enters.
constexpr int kTopDepth = 1;

template <class V, class BlocksT>
bool walk_blocks(V& visitor, BlocksT& blocks, int depth);

template <class V, class RowsT>
bool walk_rows(V& visitor, RowsT& rows, int depth) {
  for (auto& row : rows) {
    for (auto& cell : row.cells) {
      if (!walk_blocks(visitor, cell.blocks, depth)) return false;
    }
  }
  return true;
}

template <class V, class BlockT>
bool walk_block(V& visitor, BlockT& block, int depth) {
  return std::visit(
      [&](auto& node) -> bool {
        using T = std::remove_cvref_t<decltype(node)>;
        if (ast::DocumentIdsBuilder* gather = gatherer(visitor)) gather_block(*gather, node);
        if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para> ||
                      std::is_same_v<T, ast::Header>) {
          return walk_inlines(visitor, node.inlines, depth);
        } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
          for (auto& line : node.lines) {
            if (!walk_inlines(visitor, line, depth)) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
          visitor.code_block(node);
          return true;
        } else if constexpr (std::is_same_v<T, ast::RawBlock> ||
                             std::is_same_v<T, ast::HorizontalRule>) {
          return true;
        } else if constexpr (std::is_same_v<T, ast::BlockQuote> || std::is_same_v<T, ast::Div>) {
          return walk_blocks(visitor, node.blocks, depth);
        } else if constexpr (std::is_same_v<T, ast::OrderedList> ||
                             std::is_same_v<T, ast::BulletList>) {
          for (auto& item : node.items) {
            if (!walk_blocks(visitor, item, depth)) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
          for (auto& item : node.items) {
            if (!walk_inlines(visitor, item.term, depth)) return false;
            for (auto& definition : item.definitions) {
              if (!walk_blocks(visitor, definition, depth)) return false;
            }
          }
          return true;
        } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
          auto& table = *node;
          if (!walk_blocks(visitor, table.caption.blocks, depth)) return false;
          if (!walk_rows(visitor, table.head.rows, depth)) return false;
          for (auto& body : table.bodies) {
            if (!walk_rows(visitor, body.head, depth)) return false;
            if (!walk_rows(visitor, body.body, depth)) return false;
          }
          return walk_rows(visitor, table.foot.rows, depth);
        } else if constexpr (std::is_same_v<T, ast::Figure>) {
          return walk_blocks(visitor, node.caption->blocks, depth) &&
                 walk_blocks(visitor, node.blocks, depth);
        } else {
          static_assert(!sizeof(T), "every block kind is walked");
        }
      },
      block.variant());
}

template <class V, class BlocksT>
bool walk_blocks(V& visitor, BlocksT& blocks, int depth) {
  if (++depth > kMaxNesting) {
    visitor.too_deep(blocks);
    return true;
  }
  for (auto& block : blocks) {
    if (!walk_block(visitor, block, depth)) return false;
  }
  return true;
}

template <class... Kinds>
constexpr std::uint32_t inline_kind_set() {
  return ((std::uint32_t{1} << ast::kInlineKind<Kinds>) | ...);
}

// The inline kinds whose content may hold a note. Every other kind but Note itself is a
// leaf to the walk, skipped by its number without a visit: most inlines are words and
// spaces.
constexpr std::uint32_t kInlineContainers =
    inline_kind_set<ast::Emph, ast::Underline, ast::Strong, ast::Strikeout, ast::Superscript,
                    ast::Subscript, ast::SmallCaps, ast::Quoted, ast::Cite, ast::Link,
                    ast::Image, ast::Span>();
static_assert(std::variant_size_v<ast::InlineVariant> <= 32);

// The leaf kinds a walk that gathers identifiers visits too.
constexpr std::uint32_t kInlineLeavesWithAttr = inline_kind_set<ast::Code>();

template <class V, class InlinesT>
bool walk_inlines(V& visitor, InlinesT& inlines, int depth) {
  if (++depth > kMaxNesting) {
    visitor.too_deep(inlines);
    return true;
  }
  ast::DocumentIdsBuilder* const gather = gatherer(visitor);
  const std::uint32_t visited =
      gather != nullptr ? kInlineContainers | kInlineLeavesWithAttr : kInlineContainers;
  for (auto& inline_ : inlines) {
    const std::size_t kind = inline_.index();
    // The visitor may replace the note, so it is handled outside any visit of it.
    if (kind == ast::kInlineKind<ast::Note>) {
      if (!visitor.note(inline_, depth)) return false;
      continue;
    }
    if ((visited >> kind & 1) == 0) continue;
    const bool go_on = std::visit(
        [&](auto& node) -> bool {
          using T = std::remove_cvref_t<decltype(node)>;
          if (gather != nullptr) {
            if constexpr (requires { node.attr; }) gather->add_attr(*node.attr);
            if constexpr (std::is_same_v<T, ast::Link>) gather->add_link(node);
            if constexpr (std::is_same_v<T, ast::Cite>) {
              for (const ast::Citation& citation : *node.citations) {
                gather->add(citation.citation_prefix);
                gather->add(citation.citation_suffix);
              }
            }
          }
          if constexpr ((kInlineContainers >> ast::kInlineKind<T> & 1) != 0) {
            return walk_inlines(visitor, node.inlines, depth);
          } else {
            return true;
          }
        },
        inline_.variant());
    if (!go_on) return false;
  }
  return true;
}

// ---- Visitors ----------------------------------------------------------------------------

// Stops at the first note.
struct NoteFinder {
  void code_block(const ast::CodeBlock&) {}
  bool note(const ast::Inline&, int) { return false; }
  template <class List>
  void too_deep(const List&) {}
};

// Numbers identifier-less code blocks and finds the notes in one walk. A note's blocks are
// walked where its reference stands, into a group of their own, so that listing the groups
// breadth first gives both the notes in number order and the code numbers in rendering
// order.
struct NoteNumberer {
  struct Group {
    const ast::Note* note = nullptr;  // none for the main text
    std::vector<std::uint64_t> numbers;
    std::vector<std::size_t> subgroups;
  };
  std::vector<Group> groups{1};
  std::size_t current = 0;
  std::uint64_t counter = 0;
  bool cut = false;
  // Gathers the identifiers and link targets met, when set.
  ast::DocumentIdsBuilder* gather = nullptr;

  void code_block(const ast::CodeBlock& block) {
    if (block.attr->identifier.empty()) groups[current].numbers.push_back(++counter);
  }
  bool note(const ast::Inline& inline_, int depth) {
    const auto& note = std::get<ast::Note>(inline_);
    const std::size_t group = groups.size();
    groups.push_back(Group{&note, {}, {}});
    groups[current].subgroups.push_back(group);
    const std::size_t outer = current;
    current = group;
    walk_blocks(*this, note.blocks, depth);
    current = outer;
    return true;
  }
  template <class List>
  void too_deep(const List&) {
    cut = true;
  }

  // Lists the groups breadth first: the main text, then each note in turn.
  NoteWalk result() const {
    NoteWalk walk;
    std::vector<std::size_t> queue{0};
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const Group& group = groups[queue[next]];
      if (group.note != nullptr) walk.notes.push_back(group.note);
      walk.code_numbers.insert(walk.code_numbers.end(), group.numbers.begin(),
                               group.numbers.end());
      queue.insert(queue.end(), group.subgroups.begin(), group.subgroups.end());
    }
    return walk;
  }
};

// Lists the notes of a tree breadth first, each note body walked from depth 0 as the main
// text is, and empties every list the walk cannot reach: that content is left out of the
// output rather than rendered past the limit.
struct NotePruner {
  std::vector<ast::Note*> notes;

  void code_block(const ast::CodeBlock&) {}
  bool note(ast::Inline& inline_, int) {
    notes.push_back(&std::get<ast::Note>(inline_));
    return true;
  }
  template <class List>
  void too_deep(List& list) {
    list.clear();
  }
};

// ---- Body and footnotes ---------------------------------------------------------------------

// Appends the body; before(block) runs ahead of each block's rendering and may stop the
// rendering by returning false, as render_body then does.
template <class Before>
bool render_body(std::string& out, const ast::Blocks& blocks, HtmlRenderContext& ctx,
                 Before before) {
  if (blocks.empty()) {
    out += '\n';
    return true;
  }
  for (const ast::Block& block : blocks) {
    if (ctx.stopped()) break;
    if (!before(block)) return false;
    grow_ahead(out);
    render_blocks(out, block, ctx);
    out += '\n';
  }
  // A last block that renders to nothing leaves one newline too many.
  if (out.ends_with("\n\n")) out.pop_back();
  return true;
}

bool no_step(const ast::Block&) { return true; }

void number_notes(HtmlRenderContext& ctx, std::span<const ast::Note* const> notes) {
  for (std::size_t i = 0; i < notes.size(); ++i) ctx.note_numbers.emplace(notes[i], i + 1);
}

void append_back_link(std::string& out, std::string_view id_prefix, std::size_t n) {
  out += "<a href=\"#"sv;
  out += id_prefix;
  out += "fnref";
  append_decimal(out, n);
  out += "\" class=\"footnote-back\" role=\"doc-backlink\">\u21A9\uFE0E</a>"sv;
}

void render_footnotes(std::string& out, std::span<const ast::Note* const> notes,
                      HtmlRenderContext& ctx) {
  const std::string_view id_prefix = note_id_prefix(ctx);
  out += "<section id=\""sv;
  out += id_prefix;
  out += "footnotes\" class=\"footnotes footnotes-end-of-document\" role=\"doc-endnotes\">"
         "\n<hr />\n<ol>\n"sv;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    out += "<li id=\""sv;
    out += id_prefix;
    out += "fn";
    append_decimal(out, i + 1);
    out += "\">";
    const std::size_t text_start = out.size();
    const ast::Blocks& blocks = notes[i]->blocks;
    for (const ast::Block& block : blocks) {
      render_blocks(out, block, ctx);
      out += '\n';
    }
    while (out.size() > text_start && out.back() == '\n') out.pop_back();
    const std::string_view text = std::string_view(out).substr(text_start);

    constexpr std::string_view kParaEnd = "</p>";
    if (text.empty()) {
      // Nothing to link back from.
    } else if (std::holds_alternative<ast::Para>(blocks.back()) && text.ends_with(kParaEnd)) {
      // The back link goes inside the last paragraph.
      out.resize(out.size() - kParaEnd.size());
      append_back_link(out, id_prefix, i + 1);
      out += kParaEnd;
    } else if (std::holds_alternative<ast::Plain>(blocks.back())) {
      append_back_link(out, id_prefix, i + 1);
    } else {
      out += '\n';
      append_back_link(out, id_prefix, i + 1);
    }
    out += "</li>\n";
  }
  out += "</ol>\n</section>\n";
}

// Whether the writer's own prefixes guessed while the document was rendered are the ones
// its identifiers, all gathered, give; the gathered identifiers are charged as a walk's are.
bool guess_holds(const ast::DocumentIdsBuilder& gathered, HtmlRenderContext& ctx) {
  if (!ctx.budget->ok()) return false;
  const OwnIdPrefixes found = own_id_prefixes_for(gathered.finish(*ctx.budget), ctx);
  return ctx.budget->ok() && !found.names && found.notes == ctx.own_ids->notes &&
         found.code == ctx.own_ids->code;
}

// Renders a document in which some list lies beyond the walk's reach. Without notes the
// blocks are rendered as they are. With notes, the code numbers come from a walk of the
// whole tree, and the notes are numbered on a copy in which every note body is walked from
// depth 0 and the lists out of reach are emptied; the code numbers stand, since whatever
// was emptied lay beyond the numbering walk too.
std::string render_cut_document(const ast::Blocks& blocks, HtmlRenderContext& ctx) {
  NoteWalk walk = walk_notes(blocks);
  std::string out;
  if (walk.notes.empty()) {
    render_body(out, blocks, ctx, no_step);
    return out;
  }
  ctx.code_numbers = std::move(walk.code_numbers);
  std::optional<ast::Blocks> pruned = ast::charged_copy(*ctx.budget, blocks);
  if (!pruned) return out;
  const std::vector<const ast::Note*> notes = prune_notes(*pruned);
  number_notes(ctx, notes);
  render_body(out, *pruned, ctx, no_step);
  render_footnotes(out, notes, ctx);
  return out;
}

// ---- The writer's own identifiers --------------------------------------------------------

// Adds to taken what would have to come before a writer's identifier for it to be id:
// the start of a note identifier ("footnotes", "fn3", "fnref3") or of a code block's
// ("cb2", "cb2-7").
void note_starts(std::string_view id, std::unordered_set<std::string_view>& taken) {
  if (id.ends_with("footnotes")) taken.insert(id.substr(0, id.size() - 9));
  const std::optional<std::string_view> head = before_number(id);
  if (!head) return;
  if (head->ends_with("fnref")) {
    taken.insert(head->substr(0, head->size() - 5));
  } else if (head->ends_with("fn")) {
    taken.insert(head->substr(0, head->size() - 2));
  }
}

void code_starts(std::string_view id, std::unordered_set<std::string_view>& taken) {
  std::optional<std::string_view> head = before_number(id);
  if (!head) return;
  if (head->ends_with('-')) {
    head = before_number(head->substr(0, head->size() - 1));
    if (!head) return;
  }
  if (head->ends_with("cb")) taken.insert(head->substr(0, head->size() - 2));
}

// Returns the first of "", word + "-", word + "2-", word + "3-" ... that taken does not
// hold. Each identifier takes one start at most, so the search ends within their number.
std::string free_start(std::string_view word, const std::unordered_set<std::string_view>& taken) {
  std::string start;
  for (std::size_t n = 1; taken.contains(start); ++n) {
    start = word;
    if (n > 1) start += std::to_string(n);
    start += '-';
  }
  return start;
}

}  // namespace

OwnIdPrefixes own_id_prefixes_for(ast::DocumentIds ids, HtmlRenderContext& ctx) {
  OwnIdPrefixes prefixes;
  prefixes.names = made_names(ids, *ctx.budget);
  std::unordered_set<std::string_view> notes;
  std::unordered_set<std::string_view> code;
  for (const std::string_view held : ids.held()) {
    // The writer's identifiers stand beside the names the document's take in the output.
    const std::string_view id = prefixes.names ? prefixes.names->name(held) : held;
    if (id.starts_with(ctx.id_prefix)) note_starts(id.substr(ctx.id_prefix.size()), notes);
    code_starts(id, code);
  }
  prefixes.notes = std::string(ctx.id_prefix) + free_start("note", notes);
  prefixes.code = free_start("code", code);
  // Links to the identifiers renamed are found through them while the document renders.
  if (prefixes.names) prefixes.ids = std::move(ids);
  return prefixes;
}

const OwnIdPrefixes& own_id_prefixes(HtmlRenderContext& ctx) {
  if (ctx.own_ids) return *ctx.own_ids;
  if (ctx.guess_own_ids) {
    // What the prefixes are when no identifier of the document meets them.
    OwnIdPrefixes plain;
    plain.notes = ctx.id_prefix;
    ctx.own_ids = std::move(plain);
    ctx.own_ids_guessed = true;
    return *ctx.own_ids;
  }
  ctx.own_ids = own_id_prefixes_for(ast::DocumentIds(*ctx.document, *ctx.budget), ctx);
  return *ctx.own_ids;
}

std::string_view note_id_prefix(HtmlRenderContext& ctx) { return own_id_prefixes(ctx).notes; }

std::string_view code_id_prefix(HtmlRenderContext& ctx) { return own_id_prefixes(ctx).code; }

bool blocks_have_note(const ast::Blocks& blocks) {
  NoteFinder finder;
  return !walk_blocks(finder, blocks, 0);
}

bool inline_has_note(const ast::Inline& inline_) {
  NoteFinder finder;
  const std::span<const ast::Inline> one(&inline_, 1);
  return !walk_inlines(finder, one, 0);
}

NoteWalk walk_notes(const ast::Blocks& blocks) {
  NoteNumberer numberer;
  walk_blocks(numberer, blocks, 0);
  return numberer.result();
}

std::vector<const ast::Note*> prune_notes(ast::Blocks& blocks) {
  NotePruner pruner;
  walk_blocks(pruner, blocks, 0);
  // Notes found in note bodies join the end of the list, so the order is breadth first.
  // Each body is a list of its own, apart from the others, so emptying lists in one never
  // removes a note already listed.
  for (std::size_t i = 0; i < pruner.notes.size(); ++i) {
    walk_blocks(pruner, pruner.notes[i]->blocks, 0);
  }
  return {pruner.notes.begin(), pruner.notes.end()};
}

std::vector<std::uint64_t> collect_code_numbers(const ast::Blocks& blocks) {
  return walk_notes(blocks).code_numbers;
}

std::string render_document(const ast::Blocks& blocks, std::string_view id_prefix, bool xhtml,
                            bool highlighting_off) {
  Budget budget = Budget::unlimited();
  return std::move(render_document(blocks, id_prefix, xhtml, highlighting_off, budget)).value();
}

Result<std::string, BudgetOverrun> render_document(const ast::Blocks& blocks,
                                                   std::string_view id_prefix, bool xhtml,
                                                   bool highlighting_off, Budget& budget) {
  const auto fresh_context = [&] {
    HtmlRenderContext ctx;
    ctx.document = &blocks;
    ctx.id_prefix = id_prefix;
    ctx.xhtml = xhtml;
    ctx.highlighting_off = highlighting_off;
    ctx.budget = &budget;
    return ctx;
  };
  // The first rendering guesses the writer's own prefixes (see guess_own_ids); when the
  // document's identifiers prove the guess wrong, or cannot prove it, the document is
  // rendered again from the budget as it was, finding them by a walk at their first use.
  const Budget at_start = budget;
  for (bool guess = true;; guess = false) {
    const OutputMark whole(budget, 0);
    HtmlRenderContext ctx = fresh_context();
    ast::DocumentIdsBuilder gathered;
    ctx.guess_own_ids = guess;
    // The note walk runs one top-level block ahead of the rendering, so that each block is
    // rendered while the walk has just brought its nodes into the cache. Numbers given so
    // far never change: the main text's notes are numbered in walk order before any note
    // found in a note body, and a code block's number counts only what the walk met before
    // it; and a block renders exactly the notes and code blocks its walk met, unless the
    // walk was cut short by depth. Without notes the code numbers simply count up in
    // rendering order.
    NoteNumberer numberer;
    if (guess) numberer.gather = &gathered;
    std::size_t body_notes = 0;
    const auto walk_ahead = [&](const ast::Block& block) {
      walk_block(numberer, block, kTopDepth);
      if (numberer.cut) return false;
      const NoteNumberer::Group& body = numberer.groups[0];
      ctx.code_numbers.insert(ctx.code_numbers.end(),
                              body.numbers.begin() + ctx.code_numbers.size(), body.numbers.end());
      for (; body_notes < body.subgroups.size(); ++body_notes) {
        ctx.note_numbers.emplace(numberer.groups[body.subgroups[body_notes]].note,
                                 body_notes + 1);
      }
      return true;
    };
    std::string out;
    const bool whole_body = render_body(out, blocks, ctx, walk_ahead);
    if (whole_body && numberer.groups.size() > 1) {
      NoteWalk walk = numberer.result();
      ctx.code_numbers = std::move(walk.code_numbers);
      number_notes(ctx, walk.notes);
      render_footnotes(out, walk.notes, ctx);
    }
    if (ctx.own_ids_guessed && !(whole_body && guess_holds(gathered, ctx))) {
      budget = at_start;
      continue;
    }
    if (!whole_body) {
      // Rare: only trees built by code nest that deep.
      HtmlRenderContext cut_ctx = fresh_context();
      // The writer's own prefixes depend on the document alone: chosen once per conversion.
      cut_ctx.own_ids = std::move(ctx.own_ids);
      out = render_cut_document(blocks, cut_ctx);
    }
    // The footnotes section and the separators between blocks.
    whole.charge(budget, out.size());
    if (!budget.ok()) return Err{*budget.overrun()};
    return out;
  }
}

std::string write_html(const ast::Pandoc& document) {
  return render_document(document.blocks, "", false, false);
}

std::string write_xhtml(const ast::Pandoc& document) {
  return render_document(document.blocks, "", true, false);
}

Result<std::string, BudgetOverrun> write_html(const ast::Pandoc& document, Budget& budget) {
  return render_document(document.blocks, "", false, false, budget);
}

Result<std::string, BudgetOverrun> write_xhtml(const ast::Pandoc& document, Budget& budget) {
  return render_document(document.blocks, "", true, false, budget);
}

}  // namespace vel::html
