// Inlines and their escaping: each inline becomes a piece of text, and the pieces are
// joined with the emphasis marks doubled wherever a single mark would not be recognised.
#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "asciidoc/render.hpp"
#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::asciidoc {
namespace {

using namespace std::string_view_literals;

bool is_special(char c) {
  switch (c) {
    case '`': case '*': case '<': case '>': case '[': case '\\': case ']': case '_':
    case '{': case '|':
      return true;
    default:
      return false;
  }
}

// Text that reads as nothing but, unlike "{empty}", is no character when marks are read:
// "++++" could pair with a later "+++".
constexpr std::string_view kEmptyPassthrough = "$$$$";

bool is_white_space_inline(const ast::Inline& inline_) {
  return std::holds_alternative<ast::Space>(inline_) ||
         std::holds_alternative<ast::SoftBreak>(inline_);
}

// One inline's text; emphasis and strong pieces may get their marks doubled when joined,
// and so may a role mark: "[.role]#" from role_open on, its content from role_content up
// to the closing "#" that ends the text.
struct Piece {
  std::string text;
  bool emphasis = false;
  std::size_t role_open = std::string::npos;
  std::size_t role_content = 0;
};

// A piece of prefix followed by the role mark of attributes around content; with no
// content the mark is left out, as "[.role]##" would be read as text.
Piece role_piece(std::string prefix, std::string_view attributes, std::string_view content) {
  Piece piece{std::move(prefix)};
  if (content.empty()) return piece;
  piece.role_open = piece.text.size();
  piece.text += attributes;
  piece.text += '#';
  piece.role_content = piece.text.size();
  piece.text += content;
  piece.text += '#';
  return piece;
}

// Marks the text rendered while it lives as standing inside a macro's brackets, and
// whether those are a link's (an image's description or a note's text in a link's are not).
class BracketScope {
 public:
  BracketScope(WriterState& state, bool link)
      : state_(state), link_text_(state.link_text) {
    ++state_.bracketed;
    state_.link_text = link;
  }
  BracketScope(const BracketScope&) = delete;
  BracketScope& operator=(const BracketScope&) = delete;
  ~BracketScope() {
    --state_.bracketed;
    state_.link_text = link_text_;
  }

 private:
  WriterState& state_;
  bool link_text_;
};

// Returns escaped text of a link's text with every "=" as "&#61;": Asciidoctor reads a link's
// text holding "=" as an attribute list, which takes the words before a "=" for a name.
std::string escape_link_equals(std::string text) {
  if (text.find('=') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (c == '=') {
      out += "&#61;";
    } else {
      out += c;
    }
  }
  return out;
}

// Returns the escaped text of a Str or Code, its "=" escaped too inside a link's text.
std::string escape_inline_text(std::string_view text, const WriterState& state) {
  std::string escaped = escape_asciidoc_text(text, state.bracketed > 0);
  if (state.link_text) return escape_link_equals(std::move(escaped));
  return escaped;
}

// Returns an inline's anchor to write in place; inside a link's text it goes before the
// link instead, and nothing is left in place.
std::string place_anchor(std::string anchor, WriterState& state) {
  if (!state.link_text) return anchor;
  state.link_anchors += anchor;
  return {};
}

std::string render_children(const ast::Inlines& inlines, WriterState& state) {
  std::string text;
  asciidoc_inlines(inlines, text, state);
  strip_trailing_newlines(text);
  return text;
}

std::string marked(std::string_view open, const ast::Inlines& inlines, std::string_view close,
                   WriterState& state) {
  std::string piece(open);
  piece += render_children(inlines, state);
  piece += close;
  return piece;
}

bool is_white_space_ascii(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string render_link(const ast::Link& link, WriterState& state) {
  std::string url = link.target->url;
  // A link into the document leads to the name its target's anchor carries.
  if (const auto id = state.ids->link_target(link.target->url)) {
    url = "#";
    url += state.names->name(*id);
  }
  std::string text;
  std::string anchors;
  {
    const BracketScope scope(state, true);
    std::swap(anchors, state.link_anchors);
    text = render_children(link.inlines, state);
    std::swap(anchors, state.link_anchors);
  }
  // Asciidoctor takes a "^" that ends a link's text for a request of a new window and drops
  // it: an empty passthrough after it keeps it text.
  if (text.ends_with('^')) text += kEmptyPassthrough;
  const std::string plain = ast::inlines_to_string(link.inlines);
  std::string piece = std::move(anchors);
  // A URL with white space or brackets ends the macro's target early: only a passthrough
  // keeps it.
  if (std::ranges::any_of(url, [](char c) {
        return is_white_space_ascii(c) || c == '[' || c == ']';
      })) {
    piece += "link:++";
    piece += url;
    piece += "++[";
    piece += text;
    piece += ']';
    return piece;
  }
  constexpr std::string_view kKnownSchemes[] = {"http:", "https:", "ftp:", "irc:", "mailto:"};
  const bool known = std::ranges::any_of(
      kKnownSchemes, [&](std::string_view scheme) { return url.starts_with(scheme); });
  // Only a URL of a known scheme is a link on its own; a bare relative path is plain text.
  if (known && link.inlines.size() == 1 && std::holds_alternative<ast::Str>(link.inlines[0]) &&
      (plain == url || (url.starts_with("mailto:") && url.substr(7) == plain))) {
    piece += plain;
    return piece;
  }
  if (!known) piece += "link:";
  piece += url;
  piece += '[';
  piece += text;
  piece += ']';
  return piece;
}

// Appends text in double quotes with each double quote escaped, as an attribute value. A
// backslash right before the closing quote would escape it: a space keeps them apart.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  if (text.ends_with('\\')) out += ' ';
  out += '"';
}

// Appends an image's description as the first value of its attribute list: in quotes when
// a comma or an equals sign would make the rest of it attributes, or when a quote it
// starts with would be taken for the value's own.
void append_alt_value(std::string& out, std::string_view alt) {
  if (alt.find_first_of(",=") != std::string_view::npos || alt.starts_with('"') ||
      alt.starts_with('\'')) {
    append_quoted(out, alt);
  } else {
    out += alt;
  }
}

// The description of an image that has none: its file name without the extension.
std::string_view file_stem(std::string_view url) {
  if (const std::size_t slash = url.rfind('/'); slash != std::string_view::npos) {
    url.remove_prefix(slash + 1);
  }
  if (const std::size_t dot = url.rfind('.'); dot != std::string_view::npos) {
    url = url.substr(0, dot);
  }
  return url;
}

// Appends the title attribute and the closing bracket of an image macro. The title is read
// with the paragraph's or the block title's substitutions, so it is escaped as text is.
void close_image_macro(const ast::Image& image, std::string& piece) {
  if (!image.target->title.empty()) {
    piece += ",title=";
    append_quoted(piece, escape_asciidoc_text(image.target->title, true));
  }
  piece += ']';
}

std::string render_image(const ast::Image& image, WriterState& state) {
  const std::string& url = image.target->url;
  std::string rendered;
  {
    const BracketScope scope(state, false);
    asciidoc_inlines(image.inlines, rendered, state);
  }
  // Markers and line ends would cut the macro in two.
  std::string alt(trim(one_line(rendered)));
  if (alt.empty()) alt = file_stem(url);
  std::string piece = "image:";
  piece += url;
  piece += '[';
  append_alt_value(piece, alt);
  close_image_macro(image, piece);
  return piece;
}

// Whether the attribute reference "{name}" (or "{set:...}", "{counter:...}") starts at i.
bool starts_attribute_reference(std::string_view text, std::size_t i) {
  const std::size_t close = text.find('}', i);
  if (close == std::string_view::npos) return false;
  const std::string_view name = text.substr(i + 1, close - i - 1);
  for (const std::string_view directive : {"set:"sv, "counter:"sv, "counter2:"sv}) {
    if (name.starts_with(directive) && name.size() > directive.size()) return true;
  }
  std::size_t pos = 0;
  while (pos < name.size()) {
    const bool first = pos == 0;
    const char32_t c = next_char(name, pos);
    const bool word = c == '_' || unicode::is_alphabetic(c) ||
                      unicode::general_category(c) == unicode::GeneralCategory::Nd;
    if (!word && (first || c != '-')) return false;
  }
  return !name.empty();
}

bool is_space_or_marker_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == kSpaceMark ||
         c == kSoftBreakMark;
}

// The end of the passthrough "++...++" that starts at i, or i when none starts there.
std::size_t passthrough_end(std::string_view text, std::size_t i) {
  if (!text.substr(i).starts_with("++")) return i;
  const std::size_t close = text.find("++", i + 2);
  return close == std::string_view::npos ? i : close + 2;
}

// The length of the macro name at i whose target and brackets Asciidoctor turns into HTML
// before it looks for a footnote's end, or 0: "link:", "mailto:", "image:" (not the block
// form "image::") anywhere, and a URL of a known scheme after white space or punctuation.
std::size_t macro_name_length(std::string_view text, std::size_t i) {
  const std::string_view rest = text.substr(i);
  for (const std::string_view name : {"link:"sv, "mailto:"sv, "image:"sv}) {
    if (rest.starts_with(name) && !rest.substr(name.size()).starts_with(':')) return name.size();
  }
  if (i > 0 && !is_space_or_marker_byte(text[i - 1]) &&
      std::string_view(">()[];\"'").find(text[i - 1]) == std::string_view::npos) {
    return 0;
  }
  for (const std::string_view scheme : {"http://"sv, "https://"sv, "ftp://"sv, "irc://"sv}) {
    if (rest.starts_with(scheme)) return scheme.size();
  }
  return 0;
}

// Returns a footnote's text with every "]" that would end the footnote escaped as "\]",
// which Asciidoctor reads back as "]". It looks for the end only after it has taken out
// the passthroughs and math and turned anchors, role marks, links and images into HTML:
// the brackets of those stay, but a "]" in a macro's target stays in the HTML and is
// escaped too, as is every other one (block attribute lines, literal text, a note's mark
// inside a note).
std::string escape_note_brackets(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  const auto copy_to = [&](std::size_t end) {
    out += text.substr(i, end - i);
    i = end;
  };
  while (i < text.size()) {
    if (const std::size_t end = passthrough_end(text, i); end != i) {
      copy_to(end);
    } else if (text.substr(i).starts_with("latexmath:[")) {
      std::size_t close = text.find(']', i + 11);
      while (close != std::string_view::npos && text[close - 1] == '\\') {
        close = text.find(']', close + 1);
      }
      copy_to(close == std::string_view::npos ? text.size() : close + 1);
    } else if (text.substr(i).starts_with("[[")) {
      const std::size_t close = text.find("]]", i + 2);
      const std::string_view name = text.substr(i + 2, close - std::min(close, i + 2));
      if (close != std::string_view::npos && is_anchor_name(name)) {
        copy_to(close + 2);
      } else {
        copy_to(i + 1);
      }
    } else if (const std::size_t name = macro_name_length(text, i); name > 0) {
      copy_to(i + name);
      // The target runs to the brackets or to white space; passthroughs count as text.
      while (i < text.size() && text[i] != '[' && !is_space_or_marker_byte(text[i])) {
        if (const std::size_t end = passthrough_end(text, i); end != i) {
          copy_to(end);
        } else if (text[i] == ']') {
          out += "\\]";
          ++i;
        } else {
          copy_to(i + 1);
        }
      }
      if (i == text.size() || text[i] != '[') continue;
      // The brackets close at the "]" that balances them (an image in a link's text is
      // turned into HTML first).
      std::size_t depth = 0;
      while (i < text.size()) {
        if (const std::size_t end = passthrough_end(text, i); end != i) {
          copy_to(end);
          continue;
        }
        const char c = text[i];
        copy_to(i + 1);
        if (c == '[') ++depth;
        if (c == ']' && text[i - 2] != '\\' && --depth == 0) break;
      }
    } else if (text[i] == '[') {
      // A role mark's attributes, "[.role]#", are read with the quotes before macros.
      const std::size_t close = text.find_first_of("[]\n", i + 1);
      const bool role = close != std::string_view::npos && text[close] == ']' &&
                        close + 1 < text.size() && text[close + 1] == '#';
      copy_to(role ? close + 1 : i + 1);
    } else if (text[i] == ']' && (i == 0 || text[i - 1] != '\\')) {
      out += "\\]";
      ++i;
    } else {
      copy_to(i + 1);
    }
  }
  return out;
}

// Whether blocks are paragraphs alone, none of them a display formula alone (which is
// written as a block of its own).
bool holds_paragraphs_only(const ast::Blocks& blocks) {
  return std::ranges::all_of(blocks, [](const ast::Block& block) {
    const ast::Inlines* inlines = ast::paragraph_inlines(block);
    if (inlines == nullptr) return false;
    const auto* math = inlines->size() == 1 ? std::get_if<ast::Math>(&inlines->front()) : nullptr;
    return math == nullptr || math->math_type != ast::MathType::DisplayMath;
  });
}

// A footnote holds inline text only: in it a listing's fence, a table's, a quote's or a
// formula's, an attribute line or a list marker would end the paragraph around the
// footnote or show as text. So a note holding other blocks than paragraphs gives their
// text, one space apart, in the order the blocks are written: paragraphs, headings and
// verse lines as inline text, code as inline code on one line, raw AsciiDoc as it is, and
// the text inside quotes, lists, definitions, divisions, tables and figures (each caption
// first).
std::string flatten_note_blocks(const ast::Blocks& blocks, WriterState& state) {
  std::string out;
  std::string piece;
  const auto add_piece = [&]() {
    const std::string line = one_line(piece);
    if (trim(line).empty()) return;
    if (!out.empty()) out += ' ';
    out += line;
  };
  const auto on_inlines = [&](const ast::Inlines& inlines) {
    if (state.stopped()) return;
    piece.clear();
    asciidoc_inlines(inlines, piece, state);
    add_piece();
  };
  const auto on_block = [&](const ast::Block& block) {
    if (state.stopped()) return;
    piece.clear();
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para> ||
                        std::is_same_v<T, ast::Header>) {
            asciidoc_inlines(node.inlines, piece, state);
          } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
            const ast::Inline code{ast::Code{Box<ast::Attr>(), join_code_lines(node.text)}};
            asciidoc_inlines(std::span(&code, 1), piece, state);
          } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
            if (node.format->text == "asciidoc") piece = node.text;
          }
          // The other blocks have no text of their own: what they hold follows them.
        },
        block.variant());
    add_piece();
  };
  ast::walk_block_text(blocks, ast::FigureCaption::First, on_block, on_inlines);
  return out;
}

std::string render_note(const ast::Note& note, WriterState& state) {
  std::string body;
  bool joined = true;
  {
    const BracketScope scope(state, false);
    if (holds_paragraphs_only(note.blocks)) {
      BlockContext ctx;
      ctx.state = &state;
      asciidoc_blocks(note.blocks, body, ctx);
      strip_trailing_newlines(body);
      joined = body.find("\n\n") != std::string::npos;
    } else {
      body = flatten_note_blocks(note.blocks, state);
    }
  }
  std::string piece = "footnote:[";
  if (!joined) {
    piece += escape_note_brackets(body);
  } else {
    // The macro holds one paragraph: its words are joined on one line.
    std::string words;
    append_joined_words(words, body, ' ');
    piece += escape_note_brackets(words);
  }
  piece += ']';
  return piece;
}

// A span's identifier is an inline anchor before its text (an attribute list on a span
// reads a "." in the identifier as a role, and takes no named id); its classes are roles.
// An identifier an anchor cannot hold is left out unless a link names it.
Piece render_span(const ast::Span& span, WriterState& state) {
  const ast::Attr& attr = *span.attr;
  std::string anchor = place_anchor(inline_anchor(attr.identifier, state), state);
  if (attr.classes.empty()) {
    Piece piece{std::move(anchor)};
    asciidoc_inlines(span.inlines, piece.text, state);
    return piece;
  }
  std::string roles = "[";
  for (const std::string& name : attr.classes) {
    roles += '.';
    roles += name;
  }
  roles += ']';
  std::string content;
  asciidoc_inlines(span.inlines, content, state);
  return role_piece(std::move(anchor), roles, content);
}

bool is_space_or_mark(char32_t c) {
  return c == static_cast<char32_t>(kSpaceMark) || c == static_cast<char32_t>(kSoftBreakMark) ||
         is_white_space_char(c);
}

// Writes a role piece, its mark doubled wherever a single "#" would not be recognised: next
// to a word character, after ";", ":", "}" or "&" (an entity's end), around content that
// starts or ends with white space, and at the start of a text, which may be a line start
// that takes "{empty}" first.
//
// Inside a macro's brackets the doubled mark's attribute list would reach back to the
// macro's own "[" and take it, so the mark stays single there: an empty passthrough stands
// between it and a character it may not touch (the start of the text included), and white
// space at either end of the content goes outside the mark.
void append_role_piece(const Piece& piece, std::optional<char32_t> after, bool bracketed,
                       std::string& out) {
  const std::string_view text = piece.text;
  out += text.substr(0, piece.role_open);
  std::string_view content =
      text.substr(piece.role_content, text.size() - 1 - piece.role_content);
  std::string_view trailing;
  if (bracketed) {
    const auto is_blank = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == kSpaceMark || c == kSoftBreakMark;
    };
    std::size_t start = 0;
    while (start < content.size() && is_blank(content[start])) ++start;
    out += content.substr(0, start);
    content.remove_prefix(start);
    std::size_t end = content.size();
    while (end > 0 && is_blank(content[end - 1])) --end;
    trailing = content.substr(end);
    content = content.substr(0, end);
    if (content.empty()) {
      out += trailing;
      return;
    }
    if (!trailing.empty()) after = first_char(trailing);
  }
  const std::optional<char32_t> before = last_char(out);
  const std::optional<char32_t> first = first_char(content);
  const std::optional<char32_t> last = last_char(content);
  const bool at_line_start =
      !before || *before == '\n' || *before == static_cast<char32_t>(kSoftBreakMark);
  const bool after_stop =
      before && std::u32string_view(U";:}&").find(*before) != std::u32string_view::npos;
  const std::string_view attributes =
      text.substr(piece.role_open, piece.role_content - 1 - piece.role_open);
  if (bracketed) {
    // A passthrough's closing "++" or "$$" reads as no character at all; the closing "#" of
    // a mark just before is taken with that mark.
    const bool after_passthrough = out.ends_with("++") || out.ends_with("$$");
    if (at_line_start || after_stop || before == U'#' ||
        (is_word_char(before) && !after_passthrough)) {
      out += kEmptyPassthrough;
    }
    out += attributes;
    out += '#';
    out += content;
    out += '#';
    if (is_word_char(after)) out += kEmptyPassthrough;
    out += trailing;
    return;
  }
  const bool spaced = (first && is_space_or_mark(*first)) || (last && is_space_or_mark(*last));
  const bool doubled = at_line_start || after_stop || is_word_char(before) ||
                       is_word_char(after) || spaced;
  out += attributes;
  out += doubled ? "##"sv : "#"sv;
  out += content;
  out += doubled ? "##"sv : "#"sv;
}

std::string render_math(std::string_view tex) {
  std::string piece = "latexmath:[";
  // The macro ends at the first bracket without a backslash before it.
  for (const char c : tex) {
    if (c == ']') piece += '\\';
    piece += c;
  }
  // A closing bracket right after a backslash counts as escaped: a space keeps them apart
  // and means nothing to TeX.
  if (tex.ends_with('\\')) piece += ' ';
  piece += ']';
  return piece;
}

// Returns a superscript or subscript between its marks. Asciidoctor reads one only when it
// holds no white space, which a note's text nearly always has, so the notes in it are
// written after it (a footnote shows raised anyway); with nothing else in it, only they are.
std::string render_script(const ast::Inlines& inlines, char mark, WriterState& state) {
  std::string content;
  std::string notes;
  std::size_t start = 0;
  const std::span<const ast::Inline> all(inlines);
  for (std::size_t i = 0; i <= all.size(); ++i) {
    const ast::Note* note = i < all.size() ? std::get_if<ast::Note>(&all[i]) : nullptr;
    if (note == nullptr && i < all.size()) continue;
    asciidoc_inlines(all.subspan(start, i - start), content, state);
    if (note != nullptr) notes += render_note(*note, state);
    start = i + 1;
  }
  strip_trailing_newlines(content);
  std::string piece;
  if (!content.empty()) {
    piece += mark;
    piece += content;
    piece += mark;
  }
  piece += notes;
  return piece;
}

Piece render_piece(const ast::Inline& inline_, WriterState& state) {
  return std::visit(
      [&](const auto& node) -> Piece {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Str>) {
          return {escape_inline_text(node.text, state)};
        } else if constexpr (std::is_same_v<T, ast::Emph>) {
          return {marked("_", node.inlines, "_", state), true};
        } else if constexpr (std::is_same_v<T, ast::Strong>) {
          return {marked("*", node.inlines, "*", state), true};
        } else if constexpr (std::is_same_v<T, ast::Underline>) {
          return role_piece("", "[.underline]", render_children(node.inlines, state));
        } else if constexpr (std::is_same_v<T, ast::Strikeout>) {
          return role_piece("", "[line-through]", render_children(node.inlines, state));
        } else if constexpr (std::is_same_v<T, ast::Superscript>) {
          return {render_script(node.inlines, '^', state)};
        } else if constexpr (std::is_same_v<T, ast::Subscript>) {
          return {render_script(node.inlines, '~', state)};
        } else if constexpr (std::is_same_v<T, ast::SmallCaps> || std::is_same_v<T, ast::Cite>) {
          Piece piece;
          asciidoc_inlines(node.inlines, piece.text, state);
          return piece;
        } else if constexpr (std::is_same_v<T, ast::Quoted>) {
          const bool single = node.quote_type == ast::QuoteType::SingleQuote;
          Piece piece{single ? "'`" : "\"`"};
          asciidoc_inlines(node.inlines, piece.text, state);
          piece.text += single ? "`'" : "`\"";
          return piece;
        } else if constexpr (std::is_same_v<T, ast::Code>) {
          Piece piece{place_anchor(linked_anchor(node.attr->identifier, state), state)};
          piece.text += '`';
          piece.text += escape_inline_text(node.text, state);
          piece.text += '`';
          return piece;
        } else if constexpr (std::is_same_v<T, ast::Space>) {
          return {std::string(1, kSpaceMark)};
        } else if constexpr (std::is_same_v<T, ast::SoftBreak>) {
          return {std::string(1, kSoftBreakMark)};
        } else if constexpr (std::is_same_v<T, ast::LineBreak>) {
          return {" +\n"};
        } else if constexpr (std::is_same_v<T, ast::Math>) {
          return {render_math(node.text)};
        } else if constexpr (std::is_same_v<T, ast::RawInline>) {
          return {node.format->text == "asciidoc" ? node.text : std::string()};
        } else if constexpr (std::is_same_v<T, ast::Link>) {
          std::string piece = inline_anchor(node.attr->identifier, state);
          piece += render_link(node, state);
          return {std::move(piece)};
        } else if constexpr (std::is_same_v<T, ast::Image>) {
          std::string piece = place_anchor(linked_anchor(node.attr->identifier, state), state);
          piece += render_image(node, state);
          return {std::move(piece)};
        } else if constexpr (std::is_same_v<T, ast::Note>) {
          return {render_note(node, state)};
        } else if constexpr (std::is_same_v<T, ast::Span>) {
          return render_span(node, state);
        } else {
          static_assert(!sizeof(T), "every inline kind is rendered");
        }
      },
      inline_.variant());
}

// Returns the first mark at or after from that Asciidoctor reads as opening a superscript
// ("^") or subscript ("~") pair: the next same mark at least two characters on, with no
// blank between; or npos. resume is set past its closing mark, where the reading goes on.
// The two marks are read in passes of their own, so each is looked for in the text alone.
std::size_t next_pair_opener(std::string_view text, char mark, std::size_t from,
                             std::size_t& resume) {
  std::size_t open = text.find(mark, from);
  while (open != std::string_view::npos) {
    std::size_t j = open + 1;
    for (; j < text.size() && " \t\n\v\f\r"sv.find(text[j]) == std::string_view::npos; ++j) {
      if (text[j] == mark && j >= open + 2) {
        resume = j + 1;
        return open;
      }
    }
    // Every mark before the blank meets the same blank.
    if (j >= text.size()) return std::string_view::npos;
    open = text.find(mark, j + 1);
  }
  return std::string_view::npos;
}

}  // namespace

std::string escape_asciidoc_text(std::string_view text, bool bracketed) {
  // Most texts (words) hold nothing to escape and no mark of a pair: copied as they are.
  if (std::ranges::none_of(text, [](char c) {
        return c == '+' || c == '^' || c == '~' || is_special(c);
      })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  // A backslash before the opening mark of a pair shows the pair as written.
  std::size_t sup_resume = 0;
  std::size_t sub_resume = 0;
  std::size_t sup_open = next_pair_opener(text, '^', 0, sup_resume);
  std::size_t sub_open = next_pair_opener(text, '~', 0, sub_resume);
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (i == sup_open) {
      out += '\\';
      sup_open = next_pair_opener(text, '^', sup_resume, sup_resume);
    } else if (i == sub_open) {
      out += '\\';
      sub_open = next_pair_opener(text, '~', sub_resume, sub_resume);
    }
    if (c == '+') {
      out += "{plus}";
      ++i;
    } else if (bracketed && c == ']') {
      // After the "[" of a macro, a passthrough ending in "]" reads as an attribute list
      // with the next passthrough as its text; a character reference reads as "]".
      out += "&#93;";
      ++i;
    } else if (is_special(c)) {
      std::size_t end = i + 1;
      while (end < text.size() && is_special(text[end]) && !(bracketed && text[end] == ']')) {
        ++end;
      }
      out += "++";
      out += text.substr(i, end - i);
      out += "++";
      i = end;
    } else {
      // Bytes that need nothing, up to the next that does or a pair's mark, go at once.
      std::size_t end = i + 1;
      while (end < text.size() && end != sup_open && end != sub_open && text[end] != '+' &&
             !is_special(text[end])) {
        ++end;
      }
      out.append(text.substr(i, end - i));
      i = end;
    }
  }
  return out;
}

std::string asciidoc_block_image(const ast::Image& image) {
  // A block macro's attribute list runs to the last "]" of its line and takes neither
  // passthroughs nor inline marks: the description is written as its plain text, with
  // only the attribute references, which are replaced there, escaped.
  const std::string text = one_line(ast::inlines_to_string(image.inlines));
  const std::string_view described = trim(text);
  std::string alt;
  for (std::size_t i = 0; i < described.size(); ++i) {
    if (described[i] == '{' && starts_attribute_reference(described, i)) alt += '\\';
    alt += described[i];
  }
  if (alt.empty()) alt = file_stem(image.target->url);
  std::string piece = "image::";
  piece += image.target->url;
  piece += '[';
  append_alt_value(piece, alt);
  close_image_macro(image, piece);
  return piece;
}

void strip_trailing_newlines(std::string& text) {
  while (text.ends_with('\n')) text.pop_back();
  if (text.size() >= 2 && text.ends_with(" +")) text += '\n';
}

bool is_word_char(std::optional<char32_t> c) {
  if (!c) return false;
  const char32_t ch = *c;
  if (ch < 0x80) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           std::u32string_view(U"$+<=>^|~").find(ch) != std::u32string_view::npos;
  }
  if (unicode::is_alphabetic(ch)) return true;
  const unicode::GeneralCategory category = unicode::general_category(ch);
  return category == unicode::GeneralCategory::Nd || category == unicode::GeneralCategory::Nl ||
         category == unicode::GeneralCategory::No;
}

void append_joined_words(std::string& out, std::string_view text, char separator) {
  std::string_view rest = trim(text);
  const std::size_t start = out.size();
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size()) {
      std::size_t next = end;
      if (is_white_space_char(next_char(rest, next))) break;
      end = next;
    }
    if (out.size() > start) out += separator;
    out += rest.substr(0, end);
    rest = trim_start(rest.substr(end));
  }
}

void asciidoc_inlines(std::span<const ast::Inline> inlines, std::string& out,
                      WriterState& state) {
  const NestingGuard guard(state.depth);
  if (guard.too_deep()) return;
  std::vector<Piece> pieces;
  pieces.reserve(inlines.size());
  // A run of spaces and soft breaks is written as its first one.
  bool space_allowed = true;
  for (const ast::Inline& inline_ : inlines) {
    const bool white = is_white_space_inline(inline_);
    if (white && !space_allowed) continue;
    Piece piece = render_piece(inline_, state);
    if (piece.text.empty()) continue;
    pieces.push_back(std::move(piece));
    space_allowed = !white;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    const std::optional<char32_t> after =
        i + 1 < pieces.size() ? first_char(pieces[i + 1].text) : std::nullopt;
    if (piece.role_open != std::string::npos) {
      append_role_piece(piece, after, state.bracketed > 0, out);
      continue;
    }
    if (!piece.emphasis) {
      // A bracketed text right before a passthrough, a superscript or a subscript would be
      // read as its attributes (an anchor's double bracket cannot be).
      if (out.ends_with(']') && !out.ends_with("]]") &&
          (piece.text.starts_with("++") || piece.text.starts_with('^') ||
           piece.text.starts_with('~'))) {
        out += "{empty}";
      }
      out += piece.text;
      continue;
    }
    const std::optional<char32_t> before = last_char(out);
    if (!is_word_char(before) && !is_word_char(after)) {
      out += piece.text;
      continue;
    }
    // Next to a word character only the doubled (unconstrained) marks are recognised.
    const char mark = piece.text[0];
    std::string_view inner = piece.text;
    inner.remove_prefix(std::min(inner.find_first_not_of(mark), inner.size()));
    inner.remove_suffix(inner.size() - (inner.find_last_not_of(mark) + 1));
    out += mark;
    out += mark;
    out += inner;
    out += mark;
    out += mark;
  }
}

}  // namespace vel::asciidoc
