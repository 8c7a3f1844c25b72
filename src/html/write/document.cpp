// The writer's entries and document steps: note check, code numbering, note lifting,
// body, footnotes section and layout.
#include "html/write/document.hpp"

#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "html/write/escape.hpp"
#include "html/write/html_writer.hpp"
#include "html/write/layout.hpp"
#include "html/write/render.hpp"

namespace vel::html {
namespace {

using namespace std::literals;

// ---- The note walk ---------------------------------------------------------------------
// Visits blocks in list order and, inside them, everything that may hold a note, in the
// order notes are numbered: a figure's caption before its content, a table's caption,
// head, bodies and foot. The visitor sees code blocks, raw content and notes; a walk
// stops early when the visitor's note step returns false. Lists deeper than kMaxNesting
// go to the visitor's too_deep step instead of being entered.

template <class V, class InlinesT>
bool walk_inlines(V& visitor, InlinesT& inlines, int depth);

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
        } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
          visitor.raw(node.format.text, node.text);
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
        } else if constexpr (std::is_same_v<T, ast::HorizontalRule>) {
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
          return walk_blocks(visitor, node.caption.blocks, depth) &&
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

template <class V, class InlinesT>
bool walk_inlines(V& visitor, InlinesT& inlines, int depth) {
  if (++depth > kMaxNesting) {
    visitor.too_deep(inlines);
    return true;
  }
  for (auto& inline_ : inlines) {
    // The visitor may replace the note, so it is handled outside any visit of it.
    if (std::holds_alternative<ast::Note>(inline_)) {
      if (!visitor.note(inline_, depth)) return false;
      continue;
    }
    const bool go_on = std::visit(
        [&](auto& node) -> bool {
          using T = std::remove_cvref_t<decltype(node)>;
          if constexpr (std::is_same_v<T, ast::Emph> || std::is_same_v<T, ast::Underline> ||
                        std::is_same_v<T, ast::Strong> || std::is_same_v<T, ast::Strikeout> ||
                        std::is_same_v<T, ast::Superscript> ||
                        std::is_same_v<T, ast::Subscript> || std::is_same_v<T, ast::SmallCaps> ||
                        std::is_same_v<T, ast::Quoted> || std::is_same_v<T, ast::Cite> ||
                        std::is_same_v<T, ast::Link> || std::is_same_v<T, ast::Image> ||
                        std::is_same_v<T, ast::Span>) {
            return walk_inlines(visitor, node.inlines, depth);
          } else if constexpr (std::is_same_v<T, ast::RawInline>) {
            visitor.raw(node.format->text, node.text);
            return true;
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
  void raw(const std::string&, const std::string&) {}
  bool note(const ast::Inline&, int) { return false; }
  template <class List>
  void too_deep(const List&) {}
};

// Numbers identifier-less code blocks; a note's blocks are numbered where its reference
// stands, into a group of their own so the numbers can be listed in note order.
struct CodeNumberer {
  struct Group {
    std::vector<std::uint64_t> numbers;
    std::vector<std::size_t> subgroups;
  };
  std::vector<Group> groups{1};
  std::size_t current = 0;
  std::uint64_t counter = 0;

  void code_block(const ast::CodeBlock& block) {
    if (block.attr.identifier.empty()) groups[current].numbers.push_back(++counter);
  }
  void raw(const std::string&, const std::string&) {}
  bool note(const ast::Inline& inline_, int depth) {
    const std::size_t group = groups.size();
    groups.emplace_back();
    groups[current].subgroups.push_back(group);
    const std::size_t outer = current;
    current = group;
    walk_blocks(*this, std::get<ast::Note>(inline_).blocks, depth);
    current = outer;
    return true;
  }
  template <class List>
  void too_deep(const List&) {}
};

std::string note_reference(std::string_view id_prefix, std::size_t n) {
  const std::string number = std::to_string(n);
  std::string out = "<a\0href=\"#"s;
  out += id_prefix;
  out += "fn";
  out += number;
  out += "\"\0class=\"footnote-ref\"\0id=\""sv;
  out += id_prefix;
  out += "fnref";
  out += number;
  out += "\"\0role=\"doc-noteref\"><sup>"sv;
  out += number;
  out += "</sup></a>";
  return out;
}

// Moves notes out, leaving references, and cleans raw HTML on the way so that the
// references are the only raw HTML carrying marker bytes.
struct NoteLifter {
  std::string_view id_prefix;
  std::vector<ast::Blocks>& notes;

  void code_block(const ast::CodeBlock&) {}
  void raw(const std::string& format, std::string& text) {
    if (format == "html") text = clean_text(text);
  }
  bool note(ast::Inline& inline_, int) {
    notes.push_back(std::move(std::get<ast::Note>(inline_).blocks));
    ast::RawInline reference;
    reference.format->text = "html";
    reference.text = note_reference(id_prefix, notes.size());
    inline_ = std::move(reference);
    return true;
  }
  // The renderer trusts lifted content to be clean, so content beyond the walk's reach is
  // dropped rather than rendered uncleaned.
  template <class List>
  void too_deep(List& list) {
    list.clear();
  }
};

// ---- Body and footnotes ---------------------------------------------------------------------

void render_body(std::string& out, const ast::Blocks& blocks, HtmlRenderContext& ctx) {
  if (blocks.empty()) {
    out += '\n';
    return;
  }
  for (const ast::Block& block : blocks) {
    render_blocks(out, block, ctx);
    out += '\n';
  }
  // A last block that renders to nothing leaves one newline too many.
  if (out.ends_with("\n\n")) out.pop_back();
}

void render_footnotes(std::string& out, const std::vector<ast::Blocks>& notes,
                      std::string_view id_prefix, HtmlRenderContext& ctx) {
  out += "<section\0id=\""sv;
  out += id_prefix;
  out += "footnotes\"\0class=\"footnotes footnotes-end-of-document\"\0role=\"doc-endnotes\">"
         "\n<hr />\n<ol>\n"sv;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const std::string number = std::to_string(i + 1);
    std::string back_link = "<a\0href=\"#"s;
    back_link += id_prefix;
    back_link += "fnref";
    back_link += number;
    back_link += "\"\0class=\"footnote-back\"\0role=\"doc-backlink\">\u21A9\uFE0E</a>"sv;

    out += "<li\0id=\""sv;
    out += id_prefix;
    out += "fn";
    out += number;
    out += "\">";
    const ast::Blocks& blocks = notes[i];
    std::string text;
    for (const ast::Block& block : blocks) {
      render_blocks(text, block, ctx);
      text += '\n';
    }
    while (text.ends_with('\n')) text.pop_back();

    constexpr std::string_view kParaEnd = "</p>";
    if (text.empty()) {
      // Nothing to link back from.
    } else if (std::holds_alternative<ast::Para>(blocks.back()) && text.ends_with(kParaEnd)) {
      // The back link goes inside the last paragraph.
      out.append(text, 0, text.size() - kParaEnd.size());
      out += back_link;
      out += kParaEnd;
    } else if (std::holds_alternative<ast::Plain>(blocks.back())) {
      out += text;
      out += back_link;
    } else {
      out += text;
      out += '\n';
      out += back_link;
    }
    out += "</li>\n";
  }
  out += "</ol>\n</section>\n";
}

}  // namespace

bool blocks_have_note(const ast::Blocks& blocks) {
  NoteFinder finder;
  return !walk_blocks(finder, blocks, 0);
}

bool inline_has_note(const ast::Inline& inline_) {
  NoteFinder finder;
  const std::span<const ast::Inline> one(&inline_, 1);
  return !walk_inlines(finder, one, 0);
}

void lift_notes(ast::Blocks& blocks, std::string_view id_prefix,
                std::vector<ast::Blocks>& notes) {
  NoteLifter lifter{id_prefix, notes};
  walk_blocks(lifter, blocks, 0);
}

std::vector<std::uint64_t> collect_code_numbers(const ast::Blocks& blocks) {
  CodeNumberer numberer;
  walk_blocks(numberer, blocks, 0);
  // Breadth first over the groups: the body's numbers, then each note's in note order.
  std::vector<std::uint64_t> numbers;
  std::vector<std::size_t> queue{0};
  for (std::size_t next = 0; next < queue.size(); ++next) {
    const CodeNumberer::Group& group = numberer.groups[queue[next]];
    numbers.insert(numbers.end(), group.numbers.begin(), group.numbers.end());
    queue.insert(queue.end(), group.subgroups.begin(), group.subgroups.end());
  }
  return numbers;
}

std::string render_document(const ast::Blocks& blocks, std::string_view id_prefix, bool xhtml,
                            bool highlighting_off) {
  HtmlRenderContext ctx;
  ctx.xhtml = xhtml;
  ctx.highlighting_off = highlighting_off;
  std::string out;
  if (!blocks_have_note(blocks)) {
    render_body(out, blocks, ctx);
    return layout_pass(out);
  }

  ctx.code_numbers = collect_code_numbers(blocks);
  ast::Blocks lifted = blocks;
  std::vector<ast::Blocks> notes;
  lift_notes(lifted, id_prefix, notes);
  // Notes found in note bodies join the end of the list, so numbering is breadth first.
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // Lifting appends to notes, so the body being walked is held outside the list.
    ast::Blocks body = std::move(notes[i]);
    lift_notes(body, id_prefix, notes);
    notes[i] = std::move(body);
  }
  ctx.raw_html_clean = true;
  render_body(out, lifted, ctx);
  render_footnotes(out, notes, id_prefix, ctx);
  return layout_pass(out);
}

std::string write_html(const ast::Pandoc& document) {
  return render_document(document.blocks, "", false, false);
}

std::string write_xhtml(const ast::Pandoc& document) {
  return render_document(document.blocks, "", true, false);
}

}  // namespace vel::html
