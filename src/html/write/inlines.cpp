// The inline renderer.
#include <string>
#include <type_traits>
#include <variant>

#include "ast/helpers.hpp"
#include "ast/math/tex.hpp"
#include "html/write/escape.hpp"
#include "html/write/render.hpp"

namespace vel::html {
namespace {

using namespace std::string_view_literals;

// Declared ahead because render_inline and render_inline_list call each other for nested inlines.
void render_inline_list(std::string& out, std::span<const ast::Inline> inlines,
                        HtmlRenderContext& ctx);

// The name is appended without escaping, so callers pass only fixed tag names.
void render_wrapped(std::string& out, std::string_view name, const ast::Inlines& inlines,
                    HtmlRenderContext& ctx) {
  out += '<';
  out += name;
  out += '>';
  render_inline_list(out, inlines, ctx);
  out += "</";
  out += name;
  out += '>';
}

// The attribute order depends on the classes. With no classes the shared writer puts the id first.
// With classes, "sourceCode" leads the class list and the id comes after it. For example, classes
// {"cpp"} and id "x" give <code class="sourceCode cpp" id="x">.
void render_code(std::string& out, const ast::Code& code, HtmlRenderContext& ctx) {
  const ast::Attr& attr = *code.attr;
  out += "<code";
  if (attr.classes.empty()) {
    write_attributes(out, attr, ctx);
  } else {
    out += " class=\"sourceCode"sv;
    for (const std::string& name : attr.classes) {
      out += ' ';
      escape_attribute(out, name);
    }
    out += '"';
    if (!attr.identifier.empty()) write_id_attribute(out, attr.identifier, ctx);
    for (const auto& [key, value] : attr.attributes) write_key_value_attribute(out, key, value);
  }
  out += '>';
  escape_html(out, code.text);
  out += "</code>";
}

void render_math(std::string& out, const ast::Math& math, HtmlRenderContext& ctx) {
  const bool display = math.math_type == ast::MathType::DisplayMath;
  out += display ? "<span class=\"math display\">" : "<span class=\"math inline\">";
  // Laid-out formulas go through render_inline_list, so the nesting and budget checks apply to
  // them as well.
  if (const std::optional<ast::Inlines> rendered = ast::tex_to_inlines(math.text)) {
    render_inline_list(out, *rendered, ctx);
  } else {
    // Formulas the converter cannot lay out are shown as their TeX source.
    const std::string_view delimiter = display ? "$$" : "$";
    out += delimiter;
    escape_html(out, math.text);
    out += delimiter;
  }
  out += "</span>";
}

// The note's body goes to the footnotes section; its place in the text links there.
void render_note_reference(std::string& out, const ast::Note& note, HtmlRenderContext& ctx) {
  // The lookup is keyed by the node's address, so only notes numbered beforehand in this same tree
  // get a reference. Any other note writes nothing.
  const auto found = ctx.note_numbers.find(&note);
  if (found == ctx.note_numbers.end()) return;
  const std::size_t n = found->second;
  // The prefix goes before both "fn" and "fnref" so that each reference stays paired with its list
  // item. With an empty prefix, note 2 gives href "#fn2", id "fnref2" and the text 2.
  const std::string_view prefix = note_id_prefix(ctx);
  out += "<a href=\"#"sv;
  out += prefix;
  out += "fn";
  append_decimal(out, n);
  out += "\" class=\"footnote-ref\" id=\""sv;
  out += prefix;
  out += "fnref";
  append_decimal(out, n);
  out += "\" role=\"doc-noteref\"><sup>"sv;
  append_decimal(out, n);
  out += "</sup></a>";
}

void render_link(std::string& out, const ast::Link& link, HtmlRenderContext& ctx) {
  out += "<a href=\""sv;
  write_link_target(out, link.target->url, ctx);
  out += '"';
  if (!link.target->title.empty()) {
    out += " title=\""sv;
    escape_attribute(out, link.target->title);
    out += '"';
  }
  write_attributes(out, *link.attr, ctx);
  out += '>';
  // While this flag is set, a nested Link becomes a span and notes are queued. Because nested
  // links never reach render_link, the flag needs no saving and is simply reset afterwards.
  ctx.in_link = true;
  render_inline_list(out, link.inlines, ctx);
  ctx.in_link = false;
  out += "</a>";
  // HTML does not allow a link inside a link: the references of the notes in its text
  // follow it.
  for (const ast::Note* note : ctx.notes_after_link) render_note_reference(out, *note, ctx);
  ctx.notes_after_link.clear();
}

void render_image(std::string& out, const ast::Image& image, HtmlRenderContext& ctx) {
  out += "<img src=\""sv;
  escape_attribute(out, image.target->url);
  out += '"';
  if (!image.target->title.empty()) {
    out += " title=\""sv;
    escape_attribute(out, image.target->title);
    out += '"';
  }
  if (!image.inlines.empty()) {
    out += " alt=\""sv;
    // The alt text is the description flattened to a string and escaped, so no markup reaches the
    // attribute. An empty description writes no alt at all.
    escape_attribute(out, ast::inlines_to_string(image.inlines));
    out += '"';
  }
  write_attributes(out, *image.attr, ctx);
  out += " />";
}

void render_span(std::string& out, const ast::Attr& attr, const ast::Inlines& inlines,
                 HtmlRenderContext& ctx) {
  out += "<span";
  write_attributes(out, attr, ctx);
  out += '>';
  render_inline_list(out, inlines, ctx);
  out += "</span>";
}

void render_inline(std::string& out, const ast::Inline& inline_, HtmlRenderContext& ctx) {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Str>) {
          escape_html(out, node.text);
        } else if constexpr (std::is_same_v<T, ast::Emph>) {
          render_wrapped(out, "em", node.inlines, ctx);
        } else if constexpr (std::is_same_v<T, ast::Underline>) {
          render_wrapped(out, "u", node.inlines, ctx);
        } else if constexpr (std::is_same_v<T, ast::Strong>) {
          render_wrapped(out, "strong", node.inlines, ctx);
        } else if constexpr (std::is_same_v<T, ast::Strikeout>) {
          render_wrapped(out, "del", node.inlines, ctx);
        } else if constexpr (std::is_same_v<T, ast::Superscript>) {
          render_wrapped(out, "sup", node.inlines, ctx);
        } else if constexpr (std::is_same_v<T, ast::Subscript>) {
          render_wrapped(out, "sub", node.inlines, ctx);
        } else if constexpr (std::is_same_v<T, ast::SmallCaps>) {
          out += "<span class=\"smallcaps\">";
          render_inline_list(out, node.inlines, ctx);
          out += "</span>";
        } else if constexpr (std::is_same_v<T, ast::Quoted>) {
          const bool single = node.quote_type == ast::QuoteType::SingleQuote;
          // The curly quotes are written as UTF-8 characters, not entities.
          out += single ? "\u2018" : "\u201C";
          render_inline_list(out, node.inlines, ctx);
          out += single ? "\u2019" : "\u201D";
        } else if constexpr (std::is_same_v<T, ast::Cite>) {
          out += "<span class=\"citation\" data-cites=\""sv;
          bool first = true;
          // The citation ids are joined by single spaces, and each one is escaped for the
          // attribute.
          for (const ast::Citation& citation : *node.citations) {
            if (!first) out += ' ';
            first = false;
            escape_attribute(out, citation.citation_id);
          }
          out += "\">";
          render_inline_list(out, node.inlines, ctx);
          out += "</span>";
        } else if constexpr (std::is_same_v<T, ast::Code>) {
          render_code(out, node, ctx);
        } else if constexpr (std::is_same_v<T, ast::Space>) {
          out += ' ';
        } else if constexpr (std::is_same_v<T, ast::SoftBreak>) {
          // A soft break becomes a plain space, the same as Space.
          out += ' ';
        } else if constexpr (std::is_same_v<T, ast::LineBreak>) {
          out += "<br />\n";
        } else if constexpr (std::is_same_v<T, ast::Math>) {
          render_math(out, node, ctx);
        } else if constexpr (std::is_same_v<T, ast::RawInline>) {
          // Raw inlines in any other format are dropped. HTML ones are written unescaped, with
          // only their controls replaced.
          if (node.format->text == "html") append_clean(out, node.text);
        } else if constexpr (std::is_same_v<T, ast::Link>) {
          // A link inside a link is written as a span: HTML does not allow it.
          if (ctx.in_link) {
            render_span(out, *node.attr, node.inlines, ctx);
          } else {
            render_link(out, node, ctx);
          }
        } else if constexpr (std::is_same_v<T, ast::Image>) {
          render_image(out, node, ctx);
        } else if constexpr (std::is_same_v<T, ast::Note>) {
          if (ctx.in_link) {
            ctx.notes_after_link.push_back(&node);
          } else {
            render_note_reference(out, node, ctx);
          }
        } else if constexpr (std::is_same_v<T, ast::Span>) {
          render_span(out, *node.attr, node.inlines, ctx);
        } else {
          // Makes any variant alternative without a branch a compile error.
          static_assert(!sizeof(T), "every inline kind is rendered");
        }
      },
      inline_.variant());
}

void render_inline_list(std::string& out, std::span<const ast::Inline> inlines,
                        HtmlRenderContext& ctx) {
  // The guard raises ctx.depth for this list and lowers it again on exit. Past the limit the whole
  // list is skipped, while the caller's tags are still written.
  const NestingGuard guard(ctx.depth);
  if (guard.too_deep()) return;
  // The output size is checked against the budget before each inline. Once holds fails, the rest
  // of the list is left out and settle is not reached.
  OutputGrowth growth(*ctx.budget, out.size());
  for (const ast::Inline& inline_ : inlines) {
    if (!growth.holds(*ctx.budget, out.size())) return;
    // Words and the spaces between them make up most of a text: they are written here,
    // without a visit.
    if (const auto* str = std::get_if<ast::Str>(&inline_.variant())) {
      escape_html(out, str->text);
    } else if (std::holds_alternative<ast::Space>(inline_) ||
               std::holds_alternative<ast::SoftBreak>(inline_)) {
      out += ' ';
    } else {
      render_inline(out, inline_, ctx);
    }
  }
  growth.settle(*ctx.budget, out.size());
}

}  // namespace

// Notes reached here write a reference only if they were numbered beforehand in ctx.note_numbers.
void render_inlines(std::string& out, std::span<const ast::Inline> inlines,
                    HtmlRenderContext& ctx) {
  render_inline_list(out, inlines, ctx);
}

}  // namespace vel::html
