// One block as reStructuredText: paragraphs and line blocks, literal and raw blocks, quotes,
// lists, definition lists, titles and rubrics, transitions, figures and containers.
#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "ast/helpers.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "rst/render.hpp"

namespace vel::rst {
namespace {

using namespace std::literals;

bool ends_word(std::string_view text, std::size_t i) {
  if (i >= text.size()) return true;
  const char c = text[i];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == kSpaceMarker ||
         c == kBreakMarker;
}

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// The length of an enumerator at the start of text: ASCII digits, "#", a run of roman
// letters of one case, or one ASCII letter; 0 when there is none.
std::size_t enumerator_length(std::string_view text) {
  if (text.empty()) return 0;
  const char c = text[0];
  std::size_t n = 0;
  if (c >= '0' && c <= '9') {
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
    return n;
  }
  if (c == '#') return 1;
  for (std::string_view roman : {"ivxlcdm"sv, "IVXLCDM"sv}) {
    while (n < text.size() && roman.find(text[n]) != std::string_view::npos) ++n;
    if (n > 0) return n;
  }
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ? 1 : 0;
}

bool starts_with_enumerator(std::string_view text) {
  if (text.starts_with('(')) {
    const std::size_t n = enumerator_length(text.substr(1));
    return n > 0 && text.size() > n + 1 && text[n + 1] == ')' && ends_word(text, n + 2);
  }
  const std::size_t n = enumerator_length(text);
  return n > 0 && text.size() > n && (text[n] == '.' || text[n] == ')') && ends_word(text, n + 1);
}

// A field marker: ":", a name that neither starts nor ends with a space, ":", then a space
// or the end of the line. A colon followed by a backtick ends the search (a role).
bool starts_with_field_marker(std::string_view text) {
  if (text.size() < 3 || text[0] != ':' || text[1] == ':' || text[1] == ' ') return false;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == kBreakMarker) return false;
    if (c == '\\') {
      ++i;
      continue;
    }
    if (c != ':') continue;
    if (ends_word(text, i + 1)) return text[i - 1] != ' ';
    if (text[i + 1] == '`') return false;
  }
  return false;
}

// The end of the line that starts at from: a line feed, a soft break or the text's end. A
// paragraph's first line often runs to its end: searched for each byte at full speed.
std::size_t line_end(std::string_view text, std::size_t from) {
  const std::size_t feed = std::min(text.find('\n', from), text.size());
  const std::size_t soft = text.substr(0, feed).find(kBreakMarker, from);
  return std::min(feed, soft);
}

// A line of min_length or more of one punctuation character: first in a block it reads
// as a transition or a title's overline (from four), second as a title's underline.
bool starts_with_rule_line(std::string_view text, std::size_t min_length) {
  // Most lines start with a letter: no need to find their end.
  if (text.empty() || !is_ascii_punctuation(text[0])) return false;
  std::string_view line = text.substr(0, line_end(text, 0));
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' ||
                           line.back() == kSpaceMarker)) {
    line.remove_suffix(1);
  }
  if (line.size() < min_length || !is_ascii_punctuation(line[0])) return false;
  return std::all_of(line.begin(), line.end(), [&](char c) { return c == line[0]; });
}

bool needs_start_escape(std::string_view text) {
  if (text.empty()) return false;
  const char c = text[0];
  if (c == ' ' || c == '\t' || c == kSpaceMarker) return true;
  for (std::string_view bullet : {"-"sv, "+"sv, "\u2022"sv, "\u2023"sv, "\u2043"sv, ".."sv}) {
    if (text.starts_with(bullet) && ends_word(text, bullet.size())) return true;
  }
  return starts_with_enumerator(text) || text.starts_with(">>>") ||
         starts_with_field_marker(text) || starts_with_rule_line(text, 4);
}

// ---- Paragraphs ------------------------------------------------------------------------

// One line-block line: "| " and the text, a further line (from a line break inside
// markup) or a soft break continuing two spaces further in.
void write_line_block_line(std::string_view text, std::string& out) {
  const auto lines = split_text_lines(text);
  out += "| ";
  if (!lines.empty()) out += break_soft_lines(lines[0], 2);
  out.push_back('\n');
  for (std::size_t k = 1; k < lines.size(); ++k) {
    out += "  ";
    out += break_soft_lines(lines[k], 2);
    out.push_back('\n');
  }
}

void write_display_math(std::string_view tex, std::string& out) {
  // An empty directive is refused ("Content block expected").
  if (trim_markers_and_space(tex).empty()) return;
  if (tex.find('\n') == std::string_view::npos) {
    out += ".. math:: ";
    out += tex;
    out.push_back('\n');
    return;
  }
  // A multi-line argument would end at its second line: put the TeX in the content.
  out += ".. math::\n\n";
  append_indented_lines(tex, "   ", out);
}

// Appends rendered inline text as a paragraph, guarded against the starts and the end that
// docutils would read as other blocks.
void append_paragraph_text(std::string text, std::string& out) {
  text.resize(trim_end(text).size());
  out += escape_literal_marker(escape_block_start(std::move(text)));
  out.push_back('\n');
}

// Whether a text that must stay on one line (a title, a term) would pass docutils' line
// length limit; such a text is written as a paragraph, which can break.
bool too_long_for_one_line(std::string_view text) {
  return count_chars(text) > kMaxLineChars - kIndentRoom;
}

void rst_paragraph(const ast::Inlines& inlines, bool plain, std::string& out, RstState& state) {
  const bool has_break = std::any_of(inlines.begin(), inlines.end(), [](const ast::Inline& i) {
    return std::holds_alternative<ast::LineBreak>(i);
  });
  if (!plain && has_break) {
    const auto segments = ast::split_at_line_breaks(inlines);
    for (std::size_t j = 0; j < segments.size(); ++j) {
      std::string text;
      rst_inlines(segments[j], text, state);
      const std::string_view trimmed = trim_end(text);
      if (trimmed.empty() && j > 0 && j + 1 == segments.size()) continue;
      write_line_block_line(trimmed, out);
    }
    return;
  }
  if (is_display_math(inlines)) {
    write_display_math(std::get<ast::Math>(inlines[0]).text, out);
    return;
  }
  std::string text;
  rst_inlines(inlines, text, state);
  append_paragraph_text(std::move(text), out);
}

// ---- Literal and raw blocks --------------------------------------------------------------

// A literal line has no form that docutils reads past its line length limit, and such a
// line would cost the whole document: it is cut into lines that fit.
std::string cut_long_lines(std::string_view code) {
  constexpr std::size_t kLongest = kMaxLineChars - kIndentRoom;
  if (code.size() <= kLongest) return std::string(code);
  std::string out;
  out.reserve(code.size());
  std::size_t start = 0;
  while (start < code.size()) {
    std::size_t end = code.find('\n', start);
    if (end == std::string_view::npos) end = code.size();
    const std::string_view line = code.substr(start, end - start);
    out += count_chars(line) > kLongest ? join_pieces(line, kLongest, "\n", PieceCut::Literal)
                                        : std::string(line);
    if (end < code.size()) out.push_back('\n');
    start = end + 1;
  }
  return out;
}

void write_code_block(const ast::CodeBlock& block, std::string& out) {
  // An empty literal block or code directive is refused.
  if (trim_markers_and_space(block.text).empty()) return;
  const auto& classes = block.attr->classes;
  const auto language = std::find_if(classes.begin(), classes.end(),
                                     [](const std::string& c) { return c != "sourceCode"; });
  if (language != classes.end()) {
    out += ".. code:: ";
    out += one_line(*language);
    out += "\n\n";
  } else {
    out += "::\n\n";
  }
  append_indented_lines(cut_long_lines(block.text), "   ", out);
  out.push_back('\n');
}

void write_raw_block(const ast::RawBlock& block, std::string& out) {
  if (block.format->text == "rst") {
    out += block.text;
    out.push_back('\n');
    return;
  }
  if (trim_markers_and_space(block.text).empty()) return;
  out += ".. raw:: ";
  out += block.format->text == "tex" ? "latex"sv : std::string_view(block.format->text);
  out += "\n\n";
  for (std::string_view line : split_text_lines(block.text)) {
    if (!line.empty()) {
      out += "   ";
      out += line;
    }
    out.push_back('\n');
  }
}

// ---- Lists ---------------------------------------------------------------------------

void rst_list_item(const ast::Blocks& blocks, std::string_view marker, bool tight,
                   std::string& out, RstState& state) {
  const std::size_t indent = count_chars(marker) + 1;
  // A marker with nothing after it on its line opens a bullet item, but docutils takes an
  // enumerator alone for text, which ends the list: there an empty comment holds the place
  // of the item's first line.
  const std::string_view alone = marker == "-" ? " \n\n" : " ..\n\n";
  const std::size_t item_start = out.size();
  out += marker;
  bool marker_alone = false;
  if (!blocks.empty()) {
    const ast::Block& first = blocks.front();
    if (std::holds_alternative<ast::OrderedList>(first) ||
        std::holds_alternative<ast::BulletList>(first) ||
        std::holds_alternative<ast::DefinitionList>(first) ||
        std::holds_alternative<ast::HorizontalRule>(first) ||
        std::holds_alternative<Box<ast::Table>>(first)) {
      out += alone;
      marker_alone = true;
    } else if (std::holds_alternative<ast::BlockQuote>(first)) {
      out += " ..\n\n";
      marker_alone = true;
    }
  }
  // The item's text follows the marker on its line (its first line not indented, whose soft
  // breaks go on under the text), or the lines after a marker alone.
  if (!marker_alone) out.push_back(' ');
  std::size_t body_start = out.size();
  const std::size_t span =
      open_indent(marker_alone ? body_start : item_start, indent, !marker_alone, state);
  const std::size_t saved = std::exchange(state.text_start, body_start);
  rst_blocks(blocks, out, state);
  state.text_start = saved;
  trim_text_end(out, body_start, state);
  const auto body = [&] { return std::string_view(out).substr(body_start); };
  // A directive of more than one line cannot follow the marker: the marker goes alone. A
  // text that begins with a container's indented lines begins with spaces.
  const bool indented_first = span + 1 < state.indents.size() &&
                              state.indents[span + 1].begin == body_start &&
                              !state.indents[span + 1].hangs;
  if (!marker_alone && !indented_first && body().size() > 2 && body().starts_with(".. ") &&
      body().find('\n') != std::string_view::npos) {
    replace_text(out, body_start - 1, 1, alone, state);
    body_start += alone.size() - 1;
    state.indents[span].begin = body_start;
    state.indents[span].hangs = false;
    marker_alone = true;
  }
  if (body().empty()) {
    state.indents.resize(span);
    // An item that shows nothing keeps its place with an empty comment: a bare marker
    // would end a numbered list.
    if (!marker_alone) out += "..\n";
    if (!tight) out.push_back('\n');
    return;
  }
  const std::size_t body_end = out.size();
  close_indent(span, out, state);
  out.push_back('\n');
  if (!tight || holds_blank_line(out, span + 1, body_start, body_end, state)) {
    out.push_back('\n');
  }
}

bool is_loose(const std::vector<ast::Blocks>& items) {
  return std::any_of(items.begin(), items.end(), [](const ast::Blocks& item) {
    return std::any_of(item.begin(), item.end(), [](const ast::Block& b) {
      return std::holds_alternative<ast::Para>(b);
    });
  });
}

std::string ordered_marker(const ast::ListAttributes& list, std::size_t i) {
  if (list.style == ast::ListNumberStyle::DefaultStyle &&
      list.delim == ast::ListNumberDelim::DefaultDelim) {
    return "#.";
  }
  return ast::ordered_list_marker(list, i);
}

// ---- Definition lists ------------------------------------------------------------------

// The longest term given an inline target of its own text.
constexpr std::size_t kMaxTermName = 300;

// Appends the plain text of a term made of words alone (spans and citations around words
// included); returns false for a term holding anything else.
bool append_plain_term(std::span<const ast::Inline> inlines, std::string& out, int depth) {
  if (depth > kMaxNesting) return false;
  for (const ast::Inline& inline_ : inlines) {
    if (const auto* str = std::get_if<ast::Str>(&inline_)) {
      out += str->text;
    } else if (std::holds_alternative<ast::Space>(inline_) ||
               std::holds_alternative<ast::SoftBreak>(inline_)) {
      out.push_back(' ');
    } else if (const auto* span = std::get_if<ast::Span>(&inline_)) {
      if (!append_plain_term(span->inlines, out, depth + 1)) return false;
    } else if (const auto* cite = std::get_if<ast::Cite>(&inline_)) {
      if (!append_plain_term(cite->inlines, out, depth + 1)) return false;
    } else {
      return false;
    }
    if (out.size() > kMaxTermName) return false;
  }
  return true;
}

// The text of a term that can be its own inline target: plain words whose name (its words,
// folded as docutils folds names) no other target holds, which neither backslashes nor
// backquotes nor angle brackets change, and which is no note's number.
std::optional<std::string> term_target_text(const ast::Inlines& term, RstState& state) {
  std::string text;
  if (!append_plain_term(term, text, 0)) return std::nullopt;
  std::string words(trim(text));
  bool digits = true;
  for (std::size_t pos = 0; pos < words.size();) {
    const char32_t c = next_char(words, pos);
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '`' || c == '<' || c == '>') {
      return std::nullopt;
    }
    if (c < '0' || c > '9') digits = false;
  }
  if (words.empty() || digits || !take_name(words, state)) return std::nullopt;
  return words;
}

void write_definition_list(const ast::DefinitionList& list, std::string& out, RstState& state) {
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    const ast::DefinitionItem& item = list.items[i];
    const std::size_t target_mark = state.pending_targets.size();
    std::string term;
    rst_inlines(item.term, term, state);
    term.resize(trim_end(term).size());
    // The targets of a term's identifiers: the first term's go before the list, which starts
    // with it. A later term becomes an inline target of its own text, which the identifiers'
    // targets lead to; or the list ends before it, its targets between.
    if (i > 0 && state.pending_targets.size() > target_mark && !state.keep_targets_pending) {
      const std::vector<std::string> ids(state.pending_targets.begin() + target_mark,
                                         state.pending_targets.end());
      state.pending_targets.resize(target_mark);
      if (const auto text = term_target_text(item.term, state)) {
        term = "_`" + *text + "`";
        for (const std::string& id : ids) {
          state.trailing_targets.push_back(".. _" + escaped_target_name(id, state) + ": `" +
                                           *text + "`_");
        }
      } else {
        for (const std::string& id : ids) {
          append_target(id, out, state);
          out += "\n\n";
        }
      }
    }
    // A term is one line, which docutils refuses past its length limit: such a term is
    // written as a paragraph, which can break, and its definitions as a quote under it.
    const bool long_term = too_long_for_one_line(term);
    if (long_term) {
      append_paragraph_text(std::move(term), out);
      out.push_back('\n');
    } else {
      out += escape_block_start(one_line(term));
      out.push_back('\n');
    }

    const std::size_t definitions = out.size();
    bool any_text = false;
    for (const ast::Blocks& definition : item.definitions) {
      const bool quote_first =
          !definition.empty() && std::holds_alternative<ast::BlockQuote>(definition.front());
      any_text |= rst_indented_blocks(definition, quote_first ? "..\n\n" : "", true, out, state);
    }
    if (any_text) continue;
    truncate_text(out, definitions, state);
    // Without a definition the next term would read as this one's indented text.
    if (!long_term) out += "   ..\n\n";
  }
}

// ---- Titles ----------------------------------------------------------------------------

std::string auto_identifier(const ast::Inlines& inlines) {
  std::string plain;
  ast::stringify_inlines(inlines, plain);
  std::string id = ast::hyphenated_slug(plain);
  return id.empty() ? "section" : id;
}

char level_character(std::int64_t level) {
  switch (level) {
    case 2: return '-';
    case 3: return '~';
    case 4: return '^';
    case 5: return '"';
    default: return level <= 1 ? '=' : '\'';
  }
}

// docutils numbers section levels by the order in which underline characters first appear
// and refuses a title more than one level below the last one: a title whose character would
// skip levels takes the character of the level right below the last title.
char title_character(char wanted, RstState& state) {
  const std::size_t known = state.title_chars.size();
  const std::size_t pos = state.title_chars.find(wanted);
  if (pos != std::string::npos && pos + 1 <= state.title_depth + 1) {
    state.title_depth = pos + 1;
    return wanted;
  }
  if (pos == std::string::npos && known == state.title_depth) {
    state.title_chars.push_back(wanted);
    state.title_depth = state.title_chars.size();
    return wanted;
  }
  const char c = state.title_chars[state.title_depth];
  ++state.title_depth;
  return c;
}

void write_header(const ast::Header& header, std::string& out, RstState& state) {
  std::string rendered;
  rst_inlines(header.inlines, rendered, state);
  rendered.resize(trim_end_markers_and_space(rendered).size());
  const std::string title = escape_block_start(one_line(rendered));

  // A title's own name is its text, which no link names: a link to the title's identifier
  // needs a target even where docutils makes that identifier itself.
  const std::string& id = header.attr->identifier;
  if (!id.empty() && state.targeted.count(id) == 0 &&
      (id != auto_identifier(header.inlines) || needs_target(id, state))) {
    append_target(id, out, state);
    out += "\n\n";
  }
  if (too_long_for_one_line(title)) {
    append_paragraph_text(std::move(rendered), out);
    return;
  }
  if (state.nested) {
    // An empty rubric is refused; its target above stays.
    if (title.empty()) return;
    out += ".. rubric:: ";
    out += title;
    out.push_back('\n');
    return;
  }
  out += title;
  out.push_back('\n');
  if (!title.empty()) {
    const char c = title_character(level_character(header.level), state);
    // docutils wants the underline as long as the title's columns: a wide character takes
    // two, a combining one none.
    out.append(column_width(title), c);
  }
  out.push_back('\n');
}

// ---- Figures and containers ------------------------------------------------------------

const ast::Image* single_image(const ast::Blocks& blocks) {
  if (blocks.size() != 1) return nullptr;
  const ast::Inlines* inlines = nullptr;
  if (const auto* p = std::get_if<ast::Plain>(&blocks[0])) inlines = &p->inlines;
  if (const auto* p = std::get_if<ast::Para>(&blocks[0])) inlines = &p->inlines;
  if (inlines == nullptr || inlines->size() != 1) return nullptr;
  const auto* image = std::get_if<ast::Image>(&inlines->front());
  // A figure directive needs a URI; without one the body is written as it stands.
  if (image == nullptr || trim_markers_and_space(image->target->url).empty()) return nullptr;
  return image;
}

void write_figure(const ast::Figure& figure, std::string& out, RstState& state) {
  const ast::Image* image = single_image(figure.blocks);
  if (image == nullptr) {
    rst_blocks(figure.blocks, out, state);
  } else {
    out += ".. figure:: ";
    append_directive_uri(escape_uri(image->target->url), 12, 3, out);
    out.push_back('\n');
    // The description is rendered for the notes and targets it holds; the option shows it as
    // plain text, since docutils takes an option's text as written.
    std::string alt;
    rst_inlines(image->inlines, alt, state);
    const std::string alt_line = picture_description(image->inlines);
    if (!alt_line.empty()) {
      out += "   :alt: ";
      append_option_text(alt_line, out);
      out.push_back('\n');
    }
    if (!figure.caption->blocks.empty()) out.push_back('\n');
  }
  if (!figure.caption->blocks.empty()) {
    const bool saved = std::exchange(state.keep_targets_pending, true);
    rst_indented_blocks(figure.caption->blocks, {}, true, out, state);
    state.keep_targets_pending = saved;
  }
}

void write_div(const ast::Div& div, std::string& out, RstState& state) {
  const std::string& id = div.attr->identifier;
  const std::size_t start = out.size();
  std::string directive = ".. container::";
  for (const std::string& c : div.attr->classes) {
    directive.push_back(' ');
    directive += one_line(c);
  }
  out += trim_end(directive);
  out.push_back('\n');
  // The option's value is taken as written, escapes and all. The identifier's target is the
  // first written: an element inside that takes it first leaves the option out.
  const bool named = !id.empty() && state.targeted.count(id) == 0;
  const std::size_t name_line = out.size();
  if (named) {
    out += "   :name: ";
    out += one_line(state.anchors->name(id));
    out.push_back('\n');
  }
  const std::size_t name_end = out.size();
  out.push_back('\n');
  const bool quote_first =
      !div.blocks.empty() && std::holds_alternative<ast::BlockQuote>(div.blocks.front());
  const std::string_view lead = quote_first ? "..\n\n" : "";
  const std::size_t content = out.size();
  const std::size_t span = state.indents.size();
  const bool wrote = rst_indented_blocks(div.blocks, lead, false, out, state);
  if (!wrote || trim_markers_and_space(std::string_view(out).substr(content + lead.size())).empty()) {
    // An empty container is refused; a target keeps the identifier.
    state.indents.resize(span);
    out.resize(start);
    if (!id.empty() && state.targeted.count(id) == 0) {
      append_target(id, out, state);
      out += '\n';
    }
    return;
  }
  if (!named) return;
  if (state.targeted.count(id) == 0) {
    state.targeted.emplace(id);
  } else {
    replace_text(out, name_line, name_end - name_line, {}, state);
  }
}

}  // namespace

bool is_display_math(const ast::Inlines& inlines) {
  if (inlines.size() != 1) return false;
  const auto* math = std::get_if<ast::Math>(&inlines[0]);
  return math != nullptr && math->math_type == ast::MathType::DisplayMath;
}

std::string escape_block_start(std::string text) {
  // A backslash before a line of (escaped) backslashes would escape the first of them;
  // an escaped space reads as nothing there.
  const auto escape_at = [&](std::size_t pos) {
    text.insert(pos, text[pos] == '\\' ? "\\ " : "\\");
  };
  // Leading soft breaks only end empty lines; the block starts after them.
  std::size_t i = 0;
  while (i < text.size() && text[i] == kBreakMarker) ++i;
  // A second line of one punctuation character would underline the first as a title.
  const std::size_t end = line_end(text, i);
  if (end < text.size() && starts_with_rule_line(std::string_view(text).substr(end + 1), 1)) {
    escape_at(end + 1);
  }
  if (needs_start_escape(std::string_view(text).substr(i))) escape_at(i);
  return text;
}

std::string escape_literal_marker(std::string text) {
  // docutils reads a paragraph ending in "::" (after an even run of backslashes) as the
  // marker of a literal block: it drops a colon, or both after a space, takes the block
  // that follows as literal text, and warns when none follows. An escaped last colon is
  // read as the colon alone.
  const std::string_view visible = trim_end_markers_and_space(text);
  if (!visible.ends_with("::")) return text;
  std::size_t backslashes = 0;
  while (backslashes + 2 < visible.size() &&
         visible[visible.size() - 3 - backslashes] == '\\') {
    ++backslashes;
  }
  if (backslashes % 2 == 0) text.insert(visible.size() - 1, 1, '\\');
  return text;
}

void rst_block(const ast::Block& block, std::string& out, RstState& state) {
  if (state.stopped()) return;
  const OutputMark mark = state.mark(out);
  std::visit(
      [&](const auto& node) {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Plain>) {
          rst_paragraph(node.inlines, true, out, state);
        } else if constexpr (std::is_same_v<T, ast::Para>) {
          rst_paragraph(node.inlines, false, out, state);
        } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
          for (const ast::Inlines& line : node.lines) {
            std::string text;
            rst_inlines(line, text, state);
            write_line_block_line(text, out);
          }
        } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
          write_code_block(node, out);
        } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
          write_raw_block(node, out);
        } else if constexpr (std::is_same_v<T, ast::BlockQuote>) {
          rst_indented_blocks(node.blocks, {}, true, out, state);
        } else if constexpr (std::is_same_v<T, ast::OrderedList> ||
                             std::is_same_v<T, ast::BulletList>) {
          const bool tight = !is_loose(node.items);
          for (std::size_t i = 0; i < node.items.size(); ++i) {
            std::string marker = "-";
            if constexpr (std::is_same_v<T, ast::OrderedList>) {
              marker = ordered_marker(node.list_attributes, i);
            }
            rst_list_item(node.items[i], marker, tight, out, state);
          }
        } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
          write_definition_list(node, out, state);
        } else if constexpr (std::is_same_v<T, ast::Header>) {
          write_header(node, out, state);
        } else if constexpr (std::is_same_v<T, ast::HorizontalRule>) {
          if (!state.nested) out += "--------------\n";
        } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
          rst_table(*node, out, state);
        } else if constexpr (std::is_same_v<T, ast::Figure>) {
          write_figure(node, out, state);
        } else if constexpr (std::is_same_v<T, ast::Div>) {
          write_div(node, out, state);
        } else {
          static_assert(!sizeof(T), "every block kind is written");
        }
      },
      block.variant());
  state.charge(mark, out);
}

}  // namespace vel::rst
