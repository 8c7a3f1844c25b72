// Inlines as plain text: content without markup, with textual stand-ins for quotes,
// strike-through, scripts, small capitals, images and note marks.
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "ast/math/tex.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "text/render.hpp"

namespace vel::text {
namespace {

using CharMap = std::optional<char32_t> (*)(char32_t);

// The content mapped character by character when every character has a counterpart;
// otherwise marker "(" content ")", so "x^n" reads as "^(n)" rather than losing the script.
// The content is written in place behind the marker: the search for a character without a
// counterpart stops at the first, and no counterpart has one of its own, so a script nested
// in scripts does not read or copy the text of those inside it again.
void render_script(PlainWriter& w, const ast::Inlines& inlines, std::string& out, char marker,
                   CharMap map) {
  const std::size_t start = out.size();
  out += marker;
  out += '(';
  const std::size_t content = out.size();
  render_plain_inlines(w, inlines, out);
  std::size_t pos = content;
  while (pos < out.size()) {
    if (!map(next_char(out, pos))) {
      out += ')';
      return;
    }
  }
  std::string mapped;
  pos = content;
  while (pos < out.size()) append_utf8(mapped, *map(next_char(out, pos)));
  out.resize(start);
  out += mapped;
}

// Small capitals as capitals. Inside other small capitals the content is left as it is, for
// the outermost capitalises it all once (capitalising twice gives what capitalising once
// does).
void render_small_caps(PlainWriter& w, const ast::Inlines& inlines, std::string& out) {
  if (w.in_small_caps) {
    render_plain_inlines(w, inlines, out);
    return;
  }
  std::string content;
  w.in_small_caps = true;
  render_plain_inlines(w, inlines, content);
  w.in_small_caps = false;
  std::size_t pos = 0;
  while (pos < content.size()) unicode::append_uppercase(out, next_char(content, pos));
}

void render_note(PlainWriter& w, const ast::Note& note, std::string& out) {
  ++w.note_counter;
  out += '[';
  out += std::to_string(w.note_counter);
  out += ']';
  if (!w.in_note) w.pending_notes.push_back(&note.blocks);
}

void render_math(PlainWriter& w, const ast::Math& math, std::string& out) {
  if (const std::optional<ast::Inlines> inlines = ast::tex_to_inlines(math.text)) {
    render_plain_inlines(w, *inlines, out);
    return;
  }
  const std::string_view delimiter = math.math_type == ast::MathType::DisplayMath ? "$$" : "$";
  out += delimiter;
  out += math.text;
  out += delimiter;
}

void render_inline(PlainWriter& w, const ast::Inline& inline_, std::string& out) {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Str> || std::is_same_v<T, ast::Code>) {
          out += node.text;
        } else if constexpr (std::is_same_v<T, ast::Strikeout>) {
          out += "~~";
          render_plain_inlines(w, node.inlines, out);
          out += "~~";
        } else if constexpr (std::is_same_v<T, ast::Superscript>) {
          render_script(w, node.inlines, out, '^', superscript_char);
        } else if constexpr (std::is_same_v<T, ast::Subscript>) {
          render_script(w, node.inlines, out, '_', subscript_char);
        } else if constexpr (std::is_same_v<T, ast::SmallCaps>) {
          render_small_caps(w, node.inlines, out);
        } else if constexpr (std::is_same_v<T, ast::Quoted>) {
          const bool double_quote = node.quote_type == ast::QuoteType::DoubleQuote;
          out += double_quote ? "\u201C" : "\u2018";
          render_plain_inlines(w, node.inlines, out);
          out += double_quote ? "\u201D" : "\u2019";
        } else if constexpr (std::is_same_v<T, ast::Space>) {
          out += kSpaceMark;
        } else if constexpr (std::is_same_v<T, ast::SoftBreak>) {
          out += kSoftBreakMark;
        } else if constexpr (std::is_same_v<T, ast::LineBreak>) {
          out += '\n';
        } else if constexpr (std::is_same_v<T, ast::Math>) {
          render_math(w, node, out);
        } else if constexpr (std::is_same_v<T, ast::RawInline>) {
          // Raw markup of any format means nothing in plain text.
        } else if constexpr (std::is_same_v<T, ast::Image>) {
          out += '[';
          render_plain_inlines(w, node.inlines, out);
          out += ']';
        } else if constexpr (std::is_same_v<T, ast::Note>) {
          render_note(w, node, out);
        } else {
          // Emph, Underline, Strong, Cite, Link, Span: the content alone.
          render_plain_inlines(w, node.inlines, out);
        }
      },
      inline_.variant());
}

bool is_space_like(const ast::Inline& inline_) {
  return std::holds_alternative<ast::Space>(inline_) ||
         std::holds_alternative<ast::SoftBreak>(inline_);
}

}  // namespace

void render_plain_inlines(PlainWriter& w, std::span<const ast::Inline> inlines,
                          std::string& out) {
  const NestingGuard guard(w.depth);
  if (guard.too_deep()) return;
  // Runs of spaces collapse to their first; an inline that writes nothing ends no run.
  bool after_space = false;
  OutputGrowth growth(*w.budget, out.size());
  for (const ast::Inline& inline_ : inlines) {
    if (!growth.holds(*w.budget, out.size())) return;
    const bool space_like = is_space_like(inline_);
    if (space_like && after_space) continue;
    const std::size_t before = out.size();
    render_inline(w, inline_, out);
    if (out.size() != before) after_space = space_like;
  }
  growth.settle(*w.budget, out.size());
}

std::optional<char32_t> superscript_char(char32_t c) {
  switch (c) {
    case U'0': return U'\u2070';
    case U'1': return U'\u00B9';
    case U'2': return U'\u00B2';
    case U'3': return U'\u00B3';
    case U'+': return U'\u207A';
    case U'-':
    case U'\u2212': return U'\u207B';
    case U'=': return U'\u207C';
    case U'(': return U'\u207D';
    case U')': return U'\u207E';
    default:
      if (c >= U'4' && c <= U'9') return U'\u2074' + (c - U'4');
      return std::nullopt;
  }
}

std::optional<char32_t> subscript_char(char32_t c) {
  switch (c) {
    case U'+': return U'\u208A';
    case U'-':
    case U'\u2212': return U'\u208B';
    case U'=': return U'\u208C';
    case U'(': return U'\u208D';
    case U')': return U'\u208E';
    default:
      if (c >= U'0' && c <= U'9') return U'\u2080' + (c - U'0');
      return std::nullopt;
  }
}

}  // namespace vel::text
