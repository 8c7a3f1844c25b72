// The inline renderer, footnotes and the walks over inline content.
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "ast/note_budget.hpp"
#include "ast/walk.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "highlight/highlight.hpp"
#include "package/zip_read.hpp"
#include "latex/render.hpp"

namespace vel::latex {
namespace {

using namespace std::string_view_literals;

// What remembering one identifier as labelled takes beside its text: the string, the hash
// node and its bucket.
constexpr std::uint64_t kLabelledEntryBytes = 64;

// Collects the notes met while it lives, unless an enclosing scope already does; write_notes
// then writes them after the text that held them, where their texts survive.
class LiftScope {
 public:
  explicit LiftScope(LatexContext& ctx) : ctx_(ctx), owner_(ctx.lifted_notes == nullptr) {
    if (owner_) ctx_.lifted_notes = &notes_;
    start_ = ctx_.lifted_notes->size();
  }
  LiftScope(const LiftScope&) = delete;
  LiftScope& operator=(const LiftScope&) = delete;
  ~LiftScope() { release(); }
  /// Returns whether a note was met since the scope began.
  bool lifted() const {
    return ctx_.lifted_notes != nullptr && ctx_.lifted_notes->size() != start_;
  }
  /// Stops collecting and appends the notes collected, when this scope collects them.
  void write_notes(std::string& out);

 private:
  void release() {
    if (owner_) ctx_.lifted_notes = nullptr;
    owner_ = false;
  }
  LatexContext& ctx_;
  bool owner_;
  std::size_t start_ = 0;
  std::vector<const ast::Note*> notes_;
};

void append_note(const ast::Note& note, LatexContext& ctx, std::string& out);

void LiftScope::write_notes(std::string& out) {
  release();
  for (const ast::Note* note : notes_) append_note(*note, ctx_, out);
}

// A command's argument: its text is read before the command runs, where \VERB cannot
// change how the code inside it is read.
void append_argument(std::string_view open, const ast::Inlines& inlines, LatexContext& ctx,
                     std::string& out) {
  out += open;
  const bool was_in_argument = std::exchange(ctx.in_argument, true);
  latex_inlines(inlines, ctx, out);
  ctx.in_argument = was_in_argument;
  out += '}';
}

// A superscript or subscript: its notes follow it, and it is left out when they were all it
// held.
void append_script(std::string_view open, const ast::Inlines& inlines, LatexContext& ctx,
                   std::string& out) {
  LiftScope notes(ctx);
  // The content is written where it stands, after the command: a script nested in scripts
  // is then copied once, not once for every script around it.
  const std::size_t start = out.size();
  out += open;
  const std::size_t content = out.size();
  const bool was_in_argument = std::exchange(ctx.in_argument, true);
  latex_inlines(inlines, ctx, out);
  ctx.in_argument = was_in_argument;
  if (out.size() == content && notes.lifted()) {
    out.resize(start);
  } else {
    out += '}';
  }
  notes.write_notes(out);
}

// Code with a class, through the highlighter as one line: \VERB cannot hold a line end.
void append_highlighted_code(const ast::Code& code, std::string_view text, std::string& out) {
  std::string_view language;
  for (const std::string& name : code.attr->classes) {
    if (highlight::is_supported_language(name)) {
      language = highlight::language_name(name);
      break;
    }
  }
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      line += ' ';
    } else {
      line += text[i] == '\n' ? ' ' : text[i];
    }
  }
  highlight::HighlightState state;
  out += "\\VERB|";
  out += highlight::render_latex_tokens(highlight::highlight_line(line, language, state));
  out += '|';
}

void append_plain_code(std::string_view text, std::string& out) {
  out += "\\texttt{";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if (c == ' ') {
      out += "\\ ";
    } else if (c == '`') {
      out += "\\textasciigrave{}";
    } else {
      std::optional<char32_t> next;
      if (pos < text.size()) {
        std::size_t ahead = pos;
        next = next_char(text, ahead);
      }
      if (escape_latex_char(c, next, false, out)) out += "{}";
    }
  }
  out += '}';
}

void append_code(const ast::Code& code, LatexContext& ctx, std::string& out) {
  if (!code.attr->identifier.empty()) append_label(code.attr->identifier, ctx, out);
  std::string scratch;
  const std::string_view text = printable_text(code.text, scratch);
  // \VERB cannot stand in another command's argument: there the code is written as other
  // code is.
  if (ctx.highlight && !ctx.in_argument && !code.attr->classes.empty()) {
    append_highlighted_code(code, text, out);
  } else {
    append_plain_code(text, out);
  }
}

void append_link(const ast::Link& link, LatexContext& ctx, std::string& out) {
  if (!link.attr->identifier.empty()) append_label(link.attr->identifier, ctx, out);
  // A link to an identifier of the document goes to its label: \href would name a PDF
  // destination that no label makes.
  if (const auto id = ctx.ids->link_target(link.target->url)) {
    // In another command's argument, which may be an optional one (a description term, a
    // short title), the bracket of \hyperref's own would end it.
    const bool braced = ctx.in_argument;
    if (braced) out += '{';
    out += "\\hyperref[";
    out += label_name(*id, ctx);
    out += "]{";
    const bool was_in_argument = std::exchange(ctx.in_argument, true);
    latex_inlines(link.inlines, ctx, out);
    ctx.in_argument = was_in_argument;
    out += '}';
    if (braced) out += '}';
    return;
  }
  std::string scratch;
  const std::string_view url = printable_text(link.target->url, scratch);
  if (link.inlines.size() == 1) {
    if (const auto* str = std::get_if<ast::Str>(&link.inlines.front())) {
      if (str->text == link.target->url) {
        out += "\\url{";
        append_escaped_url(url, out);
        out += '}';
        return;
      }
      if (link.target->url.size() == 7 + str->text.size() &&
          link.target->url.starts_with("mailto:"sv) && link.target->url.ends_with(str->text)) {
        out += "\\href{";
        append_escaped_url(url, out);
        out += "}{\\nolinkurl{";
        append_escaped_url(url.substr(7), out);
        out += "}}";
        return;
      }
    }
  }
  out += "\\href{";
  append_escaped_url(url, out);
  out += "}{";
  const bool was_in_argument = std::exchange(ctx.in_argument, true);
  latex_inlines(link.inlines, ctx, out);
  ctx.in_argument = was_in_argument;
  out += '}';
}

// A picture's target as the name of the file graphicx opens. A target without a scheme is a
// path, its escapes naming the file's own characters ("my%20pic.png" is "my pic.png").
void append_picture_name(std::string_view url, std::string& out) {
  std::string decoded;
  if (!has_uri_scheme(url)) {
    decoded = package::percent_decode(url, package::EntryReference::Relationship);
    // No file name holds a control character: such an escape is kept as written.
    for (const char c : decoded) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
        decoded = url;
        break;
      }
    }
    url = decoded;
  }
  std::string scratch;
  // graphicx takes the file name as it stands: "\%" and the like would name no file. The
  // characters TeX would read as a comment, a parameter, a command or a group are written as
  // the strings LaTeX keeps of them; spaces, "~", "_", "&" and the rest pass as they are.
  // Each such control word ends with a space, which TeX drops, and so it would drop a space
  // of the name that follows: that one is written as \space.
  bool after_control_word = false;
  for (const char c : printable_text(url, scratch)) {
    std::string_view control_word;
    switch (c) {
      case '%': control_word = "\\csname @percentchar\\endcsname "; break;
      case '#': control_word = "\\csname c_hash_str\\endcsname "; break;
      case '\\': control_word = "\\csname c_backslash_str\\endcsname "; break;
      case '{': control_word = "\\csname c_left_brace_str\\endcsname "; break;
      case '}': control_word = "\\csname c_right_brace_str\\endcsname "; break;
      case ' ':
        if (after_control_word) control_word = "\\space ";
        break;
      default: break;
    }
    if (control_word.empty()) {
      out += c;
    } else {
      out += control_word;
    }
    after_control_word = !control_word.empty();
  }
}

void append_image(const ast::Image& image, LatexContext& ctx, std::string& out) {
  if (!image.attr->identifier.empty()) append_label(image.attr->identifier, ctx, out);
  // No file can bear the name of a data: URI (the scheme matched in lower case, as the
  // media resolver matches it), so the picture gives way to its description.
  if (image.target->url.starts_with("data:"sv)) {
    latex_inlines(image.inlines, ctx, out);
    return;
  }
  // The description is the picture's alternative text, which is never set: its notes follow
  // the picture.
  LiftScope notes(ctx);
  std::string alt;
  latex_inlines(image.inlines, ctx, alt);
  out += "\\pandocbounded{\\includegraphics[keepaspectratio";
  if (!alt.empty()) {
    out += ",alt={";
    out += flatten_markers(alt);
    out += '}';
  }
  out += "]{";
  append_picture_name(image.target->url, out);
  out += "}}";
  notes.write_notes(out);
}

void append_note(const ast::Note& note, LatexContext& ctx, std::string& out) {
  if (ctx.lifted_notes != nullptr) {
    ctx.lifted_notes->push_back(&note);
    return;
  }
  if (ctx.omit_notes) return;
  if (ctx.deferred_notes != nullptr) {
    std::optional<ast::Blocks> copy = copy_note_blocks(note.blocks, ctx);
    if (!copy) return;
    ctx.deferred_notes->push_back(std::move(*copy));
    // The mark bears the number its text will take, counted from the counter as it stands,
    // and leaves the counter alone: text set in a box may be set twice (a caption too wide
    // for one line), and a mark that stepped it would step it twice. A numbered mark and
    // text are not linked, where a mark held back from its text would link to another's.
    // Braces keep its bracket from ending an optional argument around it.
    out += "{\\protect\\footnotemark[\\numexpr\\value{footnote}+";
    out += std::to_string(ctx.deferred_notes->size());
    out += "\\relax]}";
    return;
  }
  out += "\\footnote{";
  append_note_body(note.blocks, ctx, out);
  out += '}';
}

void append_inline(const ast::Inline& inline_, bool written, LatexContext& ctx,
                   std::string& out) {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        std::string scratch;
        if constexpr (std::is_same_v<T, ast::Str>) {
          append_escaped_text(printable_text(node.text, scratch), out);
        } else if constexpr (std::is_same_v<T, ast::Emph>) {
          append_argument("\\emph{", node.inlines, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Underline>) {
          append_argument("\\ul{", node.inlines, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Strong>) {
          append_argument("\\textbf{", node.inlines, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Strikeout>) {
          append_argument("\\st{", node.inlines, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Superscript>) {
          append_script("\\textsuperscript{", node.inlines, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Subscript>) {
          append_script("\\textsubscript{", node.inlines, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::SmallCaps>) {
          append_argument("\\textsc{", node.inlines, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Quoted>) {
          const bool single = node.quote_type == ast::QuoteType::SingleQuote;
          out += single ? "`" : "``";
          latex_inlines(node.inlines, ctx, out);
          out += single ? "'" : "''";
        } else if constexpr (std::is_same_v<T, ast::Cite>) {
          latex_inlines(node.inlines, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Code>) {
          append_code(node, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Space>) {
          out += kSpaceMark;
        } else if constexpr (std::is_same_v<T, ast::SoftBreak>) {
          out += kSoftBreakMark;
        } else if constexpr (std::is_same_v<T, ast::LineBreak>) {
          // A break before anything is written has no line to end; in a table cell "\\"
          // would end the row; a description's term is set in a box, where no line ends.
          if (ctx.in_term) {
            out += kSpaceMark;
          } else {
            out += !written ? "\\hfill\\break\n"sv : ctx.in_cell ? "\\newline{}\n"sv : "\\\\\n"sv;
          }
        } else if constexpr (std::is_same_v<T, ast::Math>) {
          // A caption's box takes no display: there the formula is set inline.
          const bool display =
              node.math_type == ast::MathType::DisplayMath && !ctx.in_caption;
          out += display ? "\\[" : "\\(";
          out += printable_text(node.text, scratch);
          out += display ? "\\]" : "\\)";
        } else if constexpr (std::is_same_v<T, ast::RawInline>) {
          if (node.format->text == "tex" || node.format->text == "latex") {
            out += printable_text(node.text, scratch);
          }
        } else if constexpr (std::is_same_v<T, ast::Link>) {
          append_link(node, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Image>) {
          append_image(node, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Note>) {
          append_note(node, ctx, out);
        } else if constexpr (std::is_same_v<T, ast::Span>) {
          if (!node.attr->identifier.empty()) append_label(node.attr->identifier, ctx, out);
          out += '{';
          latex_inlines(node.inlines, ctx, out);
          out += '}';
        } else {
          static_assert(!sizeof(T), "every inline kind is rendered");
        }
      },
      inline_.variant());
}

}  // namespace

std::string label_name(std::string_view identifier, const LatexContext& ctx) {
  // A name the table made is already sanitized; sanitizing keeps it as it is.
  return sanitize_label(ctx.labels->name(identifier));
}

std::vector<std::span<const ast::Inline>> line_pieces(std::span<const ast::Inline> inlines) {
  std::vector<std::span<const ast::Inline>> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= inlines.size(); ++i) {
    if (i < inlines.size() && !std::holds_alternative<ast::LineBreak>(inlines[i])) continue;
    pieces.push_back(inlines.subspan(start, i - start));
    start = i + 1;
  }
  if (pieces.size() > 1 && pieces.back().empty()) pieces.pop_back();
  return pieces;
}

bool claim_label(std::string_view identifier, LatexContext& ctx) {
  if (identifier.empty() || ctx.labelled.count(identifier) != 0) return false;
  if (!ctx.budget->charge(BudgetItem::Output, kLabelledEntryBytes + identifier.size())) {
    return false;
  }
  ctx.labelled.emplace(identifier);
  return true;
}

bool append_label(std::string_view identifier, LatexContext& ctx, std::string& out) {
  if (!claim_label(identifier, ctx)) return false;
  out += "\\protect\\phantomsection\\label{";
  out += label_name(identifier, ctx);
  out += '}';
  return true;
}

void latex_inlines(std::span<const ast::Inline> inlines, LatexContext& ctx, std::string& out) {
  const NestingGuard guard(ctx.depth);
  if (guard.too_deep()) return;
  bool last_was_space = false;
  bool written = false;
  OutputGrowth growth(*ctx.budget, out.size());
  for (const ast::Inline& inline_ : inlines) {
    if (!growth.holds(*ctx.budget, out.size())) return;
    const bool is_space = std::holds_alternative<ast::Space>(inline_) ||
                          std::holds_alternative<ast::SoftBreak>(inline_);
    // Only the first of a run of spaces and soft breaks counts.
    if (is_space && last_was_space) continue;
    const std::size_t before = out.size();
    append_inline(inline_, written, ctx, out);
    // A piece that renders empty (raw text of another format) changes neither flag.
    if (out.size() != before) {
      written = true;
      last_was_space = is_space;
    }
  }
  growth.settle(*ctx.budget, out.size());
}

std::optional<ast::Blocks> copy_note_blocks(const ast::Blocks& blocks, LatexContext& ctx) {
  std::optional<ast::Blocks> copy = ast::charged_copy(*ctx.budget, blocks);
  if (copy) replace_nested_notes(*copy);
  return copy;
}

void append_note_body(const ast::Blocks& blocks, LatexContext& ctx, std::string& out) {
  if (const std::optional<ast::Blocks> copy = copy_note_blocks(blocks, ctx)) {
    append_copied_note_body(*copy, ctx, out);
  }
}

void append_copied_note_body(const ast::Blocks& copy, LatexContext& ctx, std::string& out) {
  std::string rendered;
  DeferredNotes* const deferred = std::exchange(ctx.deferred_notes, nullptr);
  std::vector<const ast::Note*>* const lifted = std::exchange(ctx.lifted_notes, nullptr);
  // A note's text is set apart from the term that holds its mark, where lines can end.
  const bool was_in_term = std::exchange(ctx.in_term, false);
  latex_blocks(copy, 0, ctx, rendered);
  ctx.in_term = was_in_term;
  ctx.deferred_notes = deferred;
  ctx.lifted_notes = lifted;
  const std::string_view body = trim(rendered);
  out += kGroupOpen;
  append_indented_lines(body, true, out);
  // The closing brace may not stand on the line that ends a verbatim environment, and
  // needs a line of its own after a forced line break.
  if (ends_with_verbatim_env(body) || body.ends_with("\\\\"sv) ||
      body.ends_with("\\hfill\\break"sv)) {
    out += '\n';
  }
  out += kGroupClose;
}

void replace_nested_notes(ast::Blocks& blocks) {
  // Content nests as deep as the document does, so the lists are walked with an explicit
  // stack. A caption is a moving argument, where a bare \footnotemark is fatal.
  struct Pending {
    ast::Blocks* blocks;
    ast::Inlines* inlines;
    bool in_caption;
  };
  std::vector<Pending> stack{{&blocks, nullptr, false}};
  while (!stack.empty()) {
    const Pending top = stack.back();
    stack.pop_back();
    if (top.blocks != nullptr) {
      for (ast::Block& block : *top.blocks) {
        const ast::Caption* caption = nullptr;
        if (const auto* figure = std::get_if<ast::Figure>(&block)) caption = &*figure->caption;
        if (auto* table = std::get_if<Box<ast::Table>>(&block)) caption = &(*table)->caption;
        const auto in_caption = [&](const void* list) {
          return top.in_caption ||
                 (caption != nullptr &&
                  (list == &caption->blocks ||
                   (caption->short_caption && list == &*caption->short_caption)));
        };
        ast::for_each_child_list(
            block,
            [&](ast::Blocks& list) { stack.push_back({&list, nullptr, in_caption(&list)}); },
            [&](ast::Inlines& list) { stack.push_back({nullptr, &list, in_caption(&list)}); });
      }
      continue;
    }
    for (ast::Inline& inline_ : *top.inlines) {
      if (std::holds_alternative<ast::Note>(inline_)) {
        inline_ = ast::RawInline{Box<ast::Format>(ast::Format{"latex"}),
                                 top.in_caption ? "\\protect\\footnotemark{}" : "\\footnotemark{}"};
        continue;
      }
      ast::for_each_child_list(
          inline_, [&](ast::Blocks& list) { stack.push_back({&list, nullptr, top.in_caption}); },
          [&](ast::Inlines& list) { stack.push_back({nullptr, &list, top.in_caption}); });
    }
  }
}

bool has_image_or_note(const ast::Inline& inline_) {
  std::vector<const ast::Inline*> stack{&inline_};
  while (!stack.empty()) {
    const ast::Inline& top = *stack.back();
    stack.pop_back();
    if (std::holds_alternative<ast::Image>(top) || std::holds_alternative<ast::Note>(top)) {
      return true;
    }
    const ast::Inlines* children = std::visit(
        [](const auto& node) -> const ast::Inlines* {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, ast::Emph> || std::is_same_v<T, ast::Underline> ||
                        std::is_same_v<T, ast::Strong> || std::is_same_v<T, ast::Strikeout> ||
                        std::is_same_v<T, ast::Superscript> ||
                        std::is_same_v<T, ast::Subscript> || std::is_same_v<T, ast::SmallCaps> ||
                        std::is_same_v<T, ast::Quoted> || std::is_same_v<T, ast::Cite> ||
                        std::is_same_v<T, ast::Span> || std::is_same_v<T, ast::Link>) {
            return &node.inlines;
          } else {
            return nullptr;
          }
        },
        top.variant());
    if (children != nullptr) {
      for (const ast::Inline& child : *children) stack.push_back(&child);
    }
  }
  return false;
}

}  // namespace vel::latex
