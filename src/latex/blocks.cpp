// The block renderer: paragraphs, line blocks, code, lists, headers, figures, divisions.
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "highlight/highlight.hpp"
#include "latex/render.hpp"

namespace vel::latex {
namespace {

using namespace std::string_view_literals;

// The enumerate counter of a level: "enum" and the level plus one in LaTeX's own lower-case
// numerals (only i, v, x, l and c; one c per hundred).
std::string enumerate_counter(unsigned level) {
  std::string out = "enum";
  std::uint64_t n = std::uint64_t{level} + 1;
  out.append(n / 100, 'c');
  n %= 100;
  static constexpr std::string_view kTens[] = {"", "x", "xx", "xxx", "xl",
                                               "l", "lx", "lxx", "lxxx", "xc"};
  static constexpr std::string_view kOnes[] = {"", "i", "ii", "iii", "iv",
                                               "v", "vi", "vii", "viii", "ix"};
  out += kTens[n / 10];
  out += kOnes[n % 10];
  return out;
}

std::string_view counter_command(ast::ListNumberStyle style) {
  switch (style) {
    case ast::ListNumberStyle::LowerRoman: return "roman";
    case ast::ListNumberStyle::UpperRoman: return "Roman";
    case ast::ListNumberStyle::LowerAlpha: return "alph";
    case ast::ListNumberStyle::UpperAlpha: return "Alph";
    default: return "arabic";
  }
}

std::string_view section_command(std::int64_t level) {
  switch (level) {
    case 2: return "subsection";
    case 3: return "subsubsection";
    case 4: return "paragraph";
    case 5: return "subparagraph";
    default: return "section";
  }
}

// Counts one list-like environment, and one of its own kind when kind is given, while it
// lives.
class ListEnvironment {
 public:
  ListEnvironment(LatexContext& ctx, unsigned* kind) : ctx_(ctx), kind_(kind) {
    ++ctx_.list_depth;
    if (kind_ != nullptr) ++*kind_;
  }
  ListEnvironment(const ListEnvironment&) = delete;
  ListEnvironment& operator=(const ListEnvironment&) = delete;
  ~ListEnvironment() {
    --ctx_.list_depth;
    if (kind_ != nullptr) --*kind_;
  }

 private:
  LatexContext& ctx_;
  unsigned* kind_;
};

bool can_open_list(const LatexContext& ctx) { return ctx.list_depth < kMaxListDepth; }

bool is_blank_rendering(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if (c != kSpaceMark && c != kSoftBreakMark && !is_white_space_char(c)) return false;
  }
  return true;
}

void append_line_block(const ast::LineBlock& block, LatexContext& ctx, std::string& out) {
  std::string line;
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    if (i > 0) out += ctx.in_cell ? "\\newline{}\n"sv : "\\\\\n"sv;
    line.clear();
    latex_inlines(block.lines[i], ctx, line);
    // "\\" with nothing before it has no line to end.
    if (i == 0 && block.lines.size() > 1 && is_blank_rendering(line)) line = "~";
    out += line;
  }
  out += "\n\n";
}

void append_code_block(const ast::CodeBlock& block, LatexContext& ctx, std::string& out) {
  if (append_label(block.attr->identifier, ctx, out)) out += "%\n";
  std::string scratch;
  const std::string_view text = trim_end(printable_text(block.text, scratch));
  // Shaded's Verbatim is a list-like environment; past the limit the code goes without its
  // highlighting.
  if (!ctx.highlight || block.attr->classes.empty() || !can_open_list(ctx)) {
    out += "\\begin{verbatim}\n";
    out += text;
    out += "\n\\end{verbatim}\n";
    return;
  }
  std::string_view language;
  for (const std::string& name : block.attr->classes) {
    if (highlight::is_supported_language(name)) {
      language = highlight::language_name(name);
      break;
    }
  }
  out += "\\begin{Shaded}\n\\begin{Highlighting}[]\n";
  highlight::HighlightState state;
  std::string line;
  for (const std::string_view source : split_at_line_feeds(text)) {
    // Verbatim lines have no tab stops.
    line.clear();
    for (const char c : source) {
      if (c == '\t') {
        line += "    ";
      } else {
        line += c;
      }
    }
    out += highlight::render_latex_tokens(highlight::highlight_line(line, language, state));
    out += '\n';
  }
  out += "\\end{Highlighting}\n\\end{Shaded}\n";
}

// A task item's box ("$\square$" or "$\boxtimes$") and its blocks without the box, kept in
// rest; any other item has no box and its own blocks.
const ast::Blocks& task_item(const ast::Blocks& item, std::string_view& box, ast::Blocks& rest) {
  if (item.empty()) return item;
  const ast::Inlines* first = nullptr;
  if (const auto* plain = std::get_if<ast::Plain>(&item.front())) first = &plain->inlines;
  if (const auto* para = std::get_if<ast::Para>(&item.front())) first = &para->inlines;
  if (first == nullptr || first->size() < 2 || !std::holds_alternative<ast::Space>((*first)[1])) {
    return item;
  }
  const auto* str = std::get_if<ast::Str>(&first->front());
  if (str == nullptr || (str->text != "\u2610" && str->text != "\u2612")) return item;
  box = str->text == "\u2610" ? "$\\square$"sv : "$\\boxtimes$"sv;
  ast::Inlines inlines(first->begin() + 2, first->end());
  rest.reserve(item.size());
  if (std::holds_alternative<ast::Plain>(item.front())) {
    rest.push_back(ast::Plain{std::move(inlines)});
  } else {
    rest.push_back(ast::Para{std::move(inlines)});
  }
  rest.insert(rest.end(), item.begin() + 1, item.end());
  return rest;
}

void latex_list_item(const ast::Blocks& item, unsigned level, LatexContext& ctx,
                     std::string& out) {
  std::string_view box;
  ast::Blocks rest;
  const ast::Blocks& blocks = task_item(item, box, rest);
  out += "\\item";
  if (!box.empty()) {
    out += '[';
    out += box;
    out += ']';
  }
  if (!blocks.empty() && std::holds_alternative<ast::Header>(blocks.front())) out += " ~";
  out += '\n';
  std::string body;
  latex_blocks(blocks, level, ctx, body);
  append_indented_lines(body, false, out);
  if (!body.empty()) out += '\n';
}

// Past LaTeX's nesting limits a list opens no environment: each item is written as a block
// led by its label, at the level of the list around it, so its content keeps its order.
void append_flat_item(const ast::Blocks& blocks, std::string_view label, unsigned level,
                      LatexContext& ctx, bool& wrote, std::string& out) {
  const std::size_t before = begin_block(out, wrote);
  if (!label.empty()) {
    // "{}" ends a control word; the line end is the space before the item's text.
    out += label;
    out += "{}\n";
  }
  latex_blocks(blocks, level, ctx, out);
  append_block_end(out, before, wrote);
}

void append_flat_list_item(const ast::Blocks& item, std::string_view label, unsigned level,
                           LatexContext& ctx, bool& wrote, std::string& out) {
  std::string_view box;
  ast::Blocks rest;
  const ast::Blocks& blocks = task_item(item, box, rest);
  append_flat_item(blocks, box.empty() ? label : box, level, ctx, wrote, out);
}

bool all_compact(const std::vector<ast::Blocks>& items) {
  for (const ast::Blocks& item : items) {
    if (!is_compact_blocks(item)) return false;
  }
  return !items.empty();
}

void append_ordered_list(const ast::OrderedList& list, unsigned level, LatexContext& ctx,
                         std::string& out) {
  // An enumerate without items is fatal ("perhaps a missing \item").
  if (list.items.empty()) return;
  const ast::ListAttributes& attributes = list.list_attributes;
  if (!can_open_list(ctx) || ctx.enumerate_depth >= kMaxEnumerateDepth) {
    bool wrote = false;
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      append_flat_list_item(list.items[i], ast::ordered_list_marker(attributes, i), level, ctx,
                            wrote, out);
    }
    return;
  }
  const ListEnvironment environment(ctx, &ctx.enumerate_depth);
  out += "\\begin{enumerate}\n";
  const std::string counter = enumerate_counter(level);
  if (attributes.start != 1) {
    out += "\\setcounter{";
    out += counter;
    out += "}{";
    // Wraps around in two's complement: the smallest start gives the largest number.
    const std::uint64_t before_start = static_cast<std::uint64_t>(attributes.start) - 1;
    out += std::to_string(static_cast<std::int64_t>(before_start));
    out += "}\n";
  }
  if (attributes.style != ast::ListNumberStyle::DefaultStyle ||
      attributes.delim != ast::ListNumberDelim::DefaultDelim) {
    std::string label = "\\";
    label += counter_command(attributes.style);
    label += '{';
    label += counter;
    label += '}';
    switch (attributes.delim) {
      case ast::ListNumberDelim::OneParen: label += ')'; break;
      case ast::ListNumberDelim::TwoParens: label = "(" + label + ")"; break;
      default: label += '.'; break;
    }
    out += "\\def\\label";
    out += counter;
    out += '{';
    out += label;
    out += "}\n";
  }
  if (all_compact(list.items)) out += "\\tightlist\n";
  for (const ast::Blocks& item : list.items) latex_list_item(item, level + 1, ctx, out);
  out += "\\end{enumerate}\n";
}

void append_bullet_list(const ast::BulletList& list, unsigned level, LatexContext& ctx,
                        std::string& out) {
  if (list.items.empty()) return;
  if (!can_open_list(ctx) || ctx.itemize_depth >= kMaxItemizeDepth) {
    bool wrote = false;
    for (const ast::Blocks& item : list.items) {
      append_flat_list_item(item, "\\textbullet", level, ctx, wrote, out);
    }
    return;
  }
  const ListEnvironment environment(ctx, &ctx.itemize_depth);
  out += "\\begin{itemize}\n";
  if (all_compact(list.items)) out += "\\tightlist\n";
  for (const ast::Blocks& item : list.items) latex_list_item(item, level, ctx, out);
  out += "\\end{itemize}\n";
}

void append_flat_definition_list(const ast::DefinitionList& list, unsigned level,
                                 LatexContext& ctx, std::string& out) {
  bool wrote = false;
  for (const ast::DefinitionItem& item : list.items) {
    // A description's terms are set in bold.
    std::string label = "\\textbf{";
    latex_inlines(item.term, ctx, label);
    label += '}';
    if (item.definitions.empty()) {
      append_flat_item({}, label, level, ctx, wrote, out);
      continue;
    }
    for (std::size_t i = 0; i < item.definitions.size(); ++i) {
      append_flat_item(item.definitions[i], i == 0 ? std::string_view(label) : ""sv, level, ctx,
                       wrote, out);
    }
  }
}

// Writes a description's term up to its "]": a label is set in a box, where a line break
// cannot end a line, so each line of the term is a label of its own, on consecutive items.
void append_term_items(const ast::Inlines& term, LatexContext& ctx, std::string& out) {
  const bool was_in_argument = std::exchange(ctx.in_argument, true);
  const bool was_in_term = std::exchange(ctx.in_term, true);
  bool first = true;
  for (const std::span<const ast::Inline> line : line_pieces(term)) {
    if (!first) out += "]\n";
    first = false;
    out += "\\item[";
    latex_inlines(line, ctx, out);
  }
  ctx.in_argument = was_in_argument;
  ctx.in_term = was_in_term;
}

void append_definition_list(const ast::DefinitionList& list, unsigned level, LatexContext& ctx,
                            std::string& out) {
  if (list.items.empty()) return;
  if (!can_open_list(ctx)) {
    append_flat_definition_list(list, level, ctx, out);
    return;
  }
  const ListEnvironment environment(ctx, nullptr);
  out += "\\begin{description}\n";
  bool any = false;
  bool every = true;
  for (const ast::DefinitionItem& item : list.items) {
    for (const ast::Blocks& definition : item.definitions) {
      any = true;
      every = every && is_compact_blocks(definition);
    }
  }
  if (any && every) out += "\\tightlist\n";
  for (const ast::DefinitionItem& item : list.items) {
    // A term is set in a box, which drops a footnote's text: its notes leave their marks
    // there, and their texts follow the term.
    DeferredNotes notes;
    NoteScope note_scope(ctx, &notes);
    append_term_items(item.term, ctx, out);
    note_scope.release();
    const ast::Block* first = nullptr;
    if (!item.definitions.empty() && !item.definitions.front().empty()) {
      first = &item.definitions.front().front();
    }
    const bool spaced = first != nullptr && (std::holds_alternative<ast::CodeBlock>(*first) ||
                                             std::holds_alternative<ast::Header>(*first));
    out += spaced ? "] ~ \n"sv : "]\n"sv;
    if (first != nullptr && (std::holds_alternative<ast::OrderedList>(*first) ||
                             std::holds_alternative<ast::BulletList>(*first))) {
      out += "\\hfill\n";
    }
    write_deferred_notes(notes, ctx, out);
    for (std::size_t i = 0; i < item.definitions.size(); ++i) {
      if (i > 0) out += '\n';
      latex_blocks(item.definitions[i], level, ctx, out);
    }
  }
  out += "\\end{description}\n";
}

// Whether text starts with \paragraph or \subparagraph, after any labels.
bool starts_with_run_in_heading(std::string_view text) {
  constexpr std::string_view kLabel = "\\protect\\phantomsection\\label{";
  while (true) {
    text = trim_start(text);
    if (!text.starts_with(kLabel)) break;
    const std::size_t close = text.find('}');
    if (close == std::string_view::npos) return false;
    text.remove_prefix(close + 1);
  }
  for (const std::string_view command : {"\\paragraph"sv, "\\subparagraph"sv}) {
    if (text.starts_with(command) && text.size() > command.size() &&
        (text[command.size()] == '{' || text[command.size()] == '[')) {
      return true;
    }
  }
  return false;
}

void append_block_quote(const ast::BlockQuote& quote, unsigned level, LatexContext& ctx,
                        std::string& out) {
  if (!can_open_list(ctx)) {
    latex_blocks(quote.blocks, level, ctx, out);
    return;
  }
  const ListEnvironment environment(ctx, nullptr);
  out += "\\begin{quote}\n";
  std::string body;
  latex_blocks(quote.blocks, level, ctx, body);
  // A run-in heading cannot open the quote's item ("perhaps a missing \item"): a paragraph
  // is started before it, as a list item's is.
  if (starts_with_run_in_heading(body)) out += "~\n";
  out += body;
  out += "\\end{quote}\n";
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

void append_sectioning_command(const ast::Header& header, LatexContext& ctx, std::string& out) {
  std::string title;
  latex_inlines(header.inlines, ctx, title);
  out += '\\';
  out += section_command(header.level);
  bool has_image_or_note_inline = false;
  for (const ast::Inline& inline_ : header.inlines) {
    if (has_image_or_note(inline_)) {
      has_image_or_note_inline = true;
      break;
    }
  }
  if (has_image_or_note_inline) {
    // The table of contents and the page heads get the title without them.
    ast::Inlines short_inlines;
    for (const ast::Inline& inline_ : header.inlines) {
      if (!std::holds_alternative<ast::Image>(inline_) &&
          !std::holds_alternative<ast::Note>(inline_)) {
        short_inlines.push_back(inline_);
      }
    }
    std::string short_title;
    // Notes held deeper stand in the title already.
    const bool was_omitting = std::exchange(ctx.omit_notes, true);
    latex_inlines(short_inlines, ctx, short_title);
    ctx.omit_notes = was_omitting;
    if (!short_title.empty()) {
      out += '[';
      out += short_title;
      out += ']';
    }
  }
  out += '{';
  replace_all(title, "\\pandocbounded{"sv, "\\protect\\pandocbounded{"sv);
  std::string scratch;
  const std::string plain_title =
      escape_latex_text(printable_text(ast::inlines_to_string(header.inlines), scratch));
  if (plain_title != flatten_markers(title)) {
    // PDF bookmarks take only plain text.
    out += "\\texorpdfstring{";
    out += title;
    out += "}{";
    out += plain_title;
    out += '}';
  } else {
    out += title;
  }
  out += '}';
  if (claim_label(header.attr->identifier, ctx)) {
    out += "\\label{";
    out += label_name(header.attr->identifier, ctx);
    out += '}';
  }
  out += '\n';
}

void append_header(const ast::Header& header, LatexContext& ctx, std::string& out) {
  // Sectioning commands have no level beyond five, and are fatal in a table cell.
  if (header.level >= 6 || ctx.in_cell) {
    if (!header.attr->identifier.empty()) append_label(header.attr->identifier, ctx, out);
    latex_inlines(header.inlines, ctx, out);
    out += '\n';
    return;
  }
  // The title is a moving argument, and so is the short title.
  const bool was_in_argument = std::exchange(ctx.in_argument, true);
  append_sectioning_command(header, ctx, out);
  ctx.in_argument = was_in_argument;
}

void append_figure(const ast::Figure& figure, unsigned level, LatexContext& ctx,
                   std::string& out) {
  out += "\\begin{figure}\n\\centering\n";
  // The label stands inside the float, which takes it to wherever the figure is set.
  if (append_label(figure.attr->identifier, ctx, out)) out += '\n';
  // A float loses the text of a footnote set inside it: the notes of its body and caption
  // leave their marks, and their texts follow it.
  DeferredNotes notes;
  NoteScope note_scope(ctx, &notes);
  latex_blocks(figure.blocks, level, ctx, out);
  if (!figure.caption->blocks.empty()) {
    const CaptionScope scope(ctx, notes);
    out += "\\caption{";
    latex_caption_blocks(figure.caption->blocks, ctx, out);
    out += "}\n";
  }
  out += "\\end{figure}\n";
  note_scope.release();
  write_deferred_notes(notes, ctx, out);
}

void append_div(const ast::Div& div, unsigned level, LatexContext& ctx, std::string& out) {
  if (append_label(div.attr->identifier, ctx, out)) out += '\n';
  latex_blocks(div.blocks, level, ctx, out);
}

}  // namespace

void latex_block(const ast::Block& block, unsigned level, LatexContext& ctx, std::string& out) {
  const NestingGuard guard(ctx.depth);
  if (guard.too_deep() || ctx.stopped()) return;
  const OutputMark mark = ctx.mark(out);
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para>) {
          latex_inlines(node.inlines, ctx, out);
          out += '\n';
        } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
          append_line_block(node, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
          append_code_block(node, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
          if (node.format->text == "tex" || node.format->text == "latex") {
            std::string scratch;
            out += printable_text(node.text, scratch);
            out += '\n';
          }
        } else if constexpr (std::is_same_v<T, ast::BlockQuote>) {
          append_block_quote(node, level, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::OrderedList>) {
          append_ordered_list(node, level, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::BulletList>) {
          append_bullet_list(node, level, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
          append_definition_list(node, level, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Header>) {
          append_header(node, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::HorizontalRule>) {
          out += "\\begin{center}\\rule{0.5\\linewidth}{0.5pt}\\end{center}\n";
        } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
          latex_table(*node, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Figure>) {
          append_figure(node, level, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Div>) {
          append_div(node, level, ctx, out);
        } else {
          static_assert(!sizeof(T), "every block kind is rendered");
        }
      },
      block.variant());
  ctx.charge(mark, out);
}

bool is_compact_blocks(const ast::Blocks& blocks) {
  // Nested lists are followed with an explicit stack: a list item can hold a list of lists
  // as deep as the document goes.
  std::vector<const ast::Blocks*> stack{&blocks};
  while (!stack.empty()) {
    const ast::Blocks& top = *stack.back();
    stack.pop_back();
    if (top.empty()) return false;
    if (std::holds_alternative<ast::Plain>(top.front())) continue;
    if (top.size() != 1) return false;
    const std::vector<ast::Blocks>* items = nullptr;
    if (const auto* ordered = std::get_if<ast::OrderedList>(&top.front())) items = &ordered->items;
    if (const auto* bullets = std::get_if<ast::BulletList>(&top.front())) items = &bullets->items;
    if (items == nullptr || items->empty()) return false;
    for (const ast::Blocks& item : *items) stack.push_back(&item);
  }
  return true;
}

void latex_caption_blocks(const ast::Blocks& blocks, LatexContext& ctx, std::string& out) {
  // A caption is set as one paragraph in a moving argument, where lists, quotes, verbatim
  // code and tables cannot stand: every block gives its text, one space after another, and
  // the identifiers of divisions, headings and code become labels.
  bool wrote = false;
  std::string piece;
  const auto add_piece = [&]() {
    if (piece.empty()) return;
    if (wrote) out += kSpaceMark;
    out += piece;
    wrote = true;
  };
  const auto on_inlines = [&](const ast::Inlines& inlines) {
    piece.clear();
    latex_inlines(inlines, ctx, piece);
    add_piece();
  };
  const auto on_block = [&](const ast::Block& block) {
    piece.clear();
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para>) {
            latex_inlines(node.inlines, ctx, piece);
          } else if constexpr (std::is_same_v<T, ast::Header>) {
            if (!node.attr->identifier.empty()) append_label(node.attr->identifier, ctx, piece);
            latex_inlines(node.inlines, ctx, piece);
          } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
            if (!node.attr->identifier.empty()) append_label(node.attr->identifier, ctx, piece);
            // A blank line would end the caption's paragraph: the lines run on.
            const ast::Inline code{ast::Code{Box<ast::Attr>(), join_code_lines(node.text)}};
            latex_inlines(std::span(&code, 1), ctx, piece);
          } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
            if (node.format->text == "tex" || node.format->text == "latex") {
              std::string scratch;
              piece += printable_text(node.text, scratch);
            }
          } else if constexpr (std::is_same_v<T, ast::Div> || std::is_same_v<T, ast::Figure>) {
            if (!node.attr->identifier.empty()) append_label(node.attr->identifier, ctx, piece);
          } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
            append_table_labels(*node, ctx, piece);
          }
          // The other blocks have no text of their own: what they hold follows them.
        },
        block.variant());
    add_piece();
  };
  ast::walk_block_text(blocks, ast::FigureCaption::Last, on_block, on_inlines);
}

NoteScope::NoteScope(LatexContext& ctx, DeferredNotes* notes)
    : ctx_(ctx), owner_(notes != nullptr && ctx.deferred_notes == nullptr) {
  if (owner_) ctx_.deferred_notes = notes;
}

void NoteScope::release() {
  if (owner_) ctx_.deferred_notes = nullptr;
  owner_ = false;
}

CaptionScope::CaptionScope(LatexContext& ctx, DeferredNotes& notes)
    : ctx_(ctx),
      notes_(ctx, &notes),
      was_in_argument_(ctx.in_argument),
      was_in_caption_(ctx.in_caption) {
  ctx_.in_argument = true;
  ctx_.in_caption = true;
}

CaptionScope::~CaptionScope() {
  ctx_.in_argument = was_in_argument_;
  ctx_.in_caption = was_in_caption_;
}

void write_deferred_notes(const DeferredNotes& notes, LatexContext& ctx,
                          std::string& out) {
  // The marks left the counter as it was: each text steps it to its mark's number, through a
  // mark set in a box that is never shown. That mark also gives the text a link target of
  // its own, where a text alone would take that of the last mark shown, defined already; and
  // a text given its number ("\footnotetext[...]") cannot hold verbatim text.
  for (const ast::Blocks& note : notes) {
    out += "\\sbox0{\\footnotemark}\\footnotetext{";
    append_copied_note_body(note, ctx, out);
    out += "}\n";
  }
}

}  // namespace vel::latex
