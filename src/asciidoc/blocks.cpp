// Blocks and lists: paragraphs, verses, listings, quotes, lists, headings, rules, figures
// and divisions.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "asciidoc/render.hpp"
#include "ast/helpers.hpp"
#include "ast/note_budget.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::asciidoc {
namespace {

using namespace std::string_view_literals;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, is_digit);
}

std::string render_inlines(std::span<const ast::Inline> inlines, WriterState& state) {
  std::string text;
  asciidoc_inlines(inlines, text, state);
  return text;
}

std::string render_block(const ast::Block& block, const BlockContext& ctx) {
  std::string text;
  const FreshText fresh(*ctx.state);
  asciidoc_block(block, text, ctx);
  return text;
}

std::string render_blocks(std::span<const ast::Block> blocks, const BlockContext& ctx) {
  std::string text;
  const FreshText fresh(*ctx.state);
  asciidoc_blocks(blocks, text, ctx);
  return text;
}

// The first line of a text: up to its first line feed, a carriage return before it dropped.
std::string_view first_line(std::string_view text) {
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool is_space_or_mark(std::string_view line, std::size_t i) {
  return i < line.size() && (line[i] == ' ' || line[i] == kSpaceMark);
}

bool is_blank_or_mark(std::string_view line, std::size_t i) {
  return is_space_or_mark(line, i) || (i < line.size() && line[i] == '\t');
}

// Whether a line, blanks at its start aside, opens a list item: "-", "*" to "*****", "•",
// "." to ".....", digits and ".", one letter and ".", or a Roman numeral of "ivxIVX" and ")",
// each followed by a blank.
bool starts_list_marker(std::string_view line) {
  std::size_t i = 0;
  while (is_blank_or_mark(line, i)) ++i;
  line.remove_prefix(i);
  if (line.empty()) return false;
  if (line.starts_with("\u2022")) return is_blank_or_mark(line, 3);
  if (line[0] == '-') return is_blank_or_mark(line, 1);
  std::size_t n = 0;
  if (line[0] == '*' || line[0] == '.') {
    while (n < line.size() && line[n] == line[0]) ++n;
    return n <= 5 && is_blank_or_mark(line, n);
  }
  if (is_digit(line[0])) {
    while (n < line.size() && is_digit(line[n])) ++n;
    return n < line.size() && line[n] == '.' && is_blank_or_mark(line, n + 1);
  }
  if (is_ascii_letter(line[0]) && line.size() > 1 && line[1] == '.') {
    return is_blank_or_mark(line, 2);
  }
  while (n < line.size() && "ivxIVX"sv.find(line[n]) != std::string_view::npos) ++n;
  return n > 0 && n < line.size() && line[n] == ')' && is_blank_or_mark(line, n + 1);
}

// Whether a paragraph's first line would start something else than a paragraph: a list
// item, a comment, a block title, a section, an attribute entry, an admonition, a literal
// paragraph or a block delimiter.
bool starts_other_block(std::string_view line) {
  if (line.empty()) return false;
  constexpr std::string_view kAnyFollower[] = {"//", "--", ".", "'''", "=", ":", " ", "\t",
                                              "\0"sv};
  for (std::string_view prefix : kAnyFollower) {
    if (line.starts_with(prefix)) return true;
  }
  if (starts_list_marker(line)) return true;
  // Digits and ")" open no list item, but are kept apart all the same.
  std::size_t i = 0;
  while (i < line.size() && is_digit(line[i])) ++i;
  if (i > 0 && i < line.size() && line[i] == ')' && is_space_or_mark(line, i + 1)) return true;
  constexpr std::string_view kAdmonitions[] = {"NOTE:", "TIP:", "IMPORTANT:", "WARNING:",
                                               "CAUTION:"};
  for (std::string_view label : kAdmonitions) {
    if (line.starts_with(label) && is_space_or_mark(line, label.size())) return true;
  }
  if (line[0] == '#') {
    i = 0;
    while (i < line.size() && line[i] == '#') ++i;
    return i <= 6 && is_space_or_mark(line, i);
  }
  return false;
}

// Writes text, breaking every run of two or more ":" or ";" on its first line (up to a line
// feed) that ends in a space, a marker or the line's end: such a run makes a description
// term.
void append_breaking_terms(std::string& out, std::string_view text) {
  const std::size_t line_end = std::min(text.find('\n'), text.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < line_end) {
    const char c = text[i];
    if (c != ':' && c != ';') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < line_end && text[end] == c) ++end;
    const bool ends_word = end == line_end || text[end] == ' ' || text[end] == '\t' ||
                           text[end] == kSpaceMark || text[end] == kSoftBreakMark ||
                           (text[end] == '\r' && end + 1 == line_end);
    if (end - i >= 2 && ends_word) {
      out.append(text, copied, end - 1 - copied);
      out += "{empty}";
      copied = end - 1;
    }
    i = end;
  }
  out.append(text, copied);
}

// Whether a line of a paragraph would be read as a block attribute line or a block anchor,
// which would end the paragraph or take its place: any line starting with "[" and another
// character, and a "[[" line that ends with "]]".
bool reads_as_attribute_line(std::string_view line) {
  if (!line.starts_with('[')) return false;
  if (!line.starts_with("[[")) return true;
  while (!line.empty() && (line.back() == ' ' || line.back() == kSpaceMark)) line.remove_suffix(1);
  return line.ends_with("]]");
}

bool is_uniform(std::string_view line, char c) {
  return !line.empty() && line.find_first_not_of(c) == std::string_view::npos;
}

// Whether a line opens or closes a delimited block: "--", four or more of one of "-", ".",
// "=" and "/", or "!", "," or ":" and three or more "=". The other fences are made of
// characters that escaping puts in passthroughs.
bool is_delimiter_line(std::string_view line) {
  if (line == "--") return true;
  if (line.size() < 4) return false;
  if (std::ranges::any_of("-.=/"sv, [&](char c) { return is_uniform(line, c); })) return true;
  return "!,:"sv.find(line[0]) != std::string_view::npos && is_uniform(line.substr(1), '=');
}

// Whether Asciidoctor's preprocessor, which reads every line before anything else, takes a
// line for a directive: "include::", "ifdef::", "ifndef::", "ifeval::" or "endif::" at its
// first column (a backslash before it marks it escaped, which the preprocessor takes off),
// a target and "[...]" ending the line once its trailing blanks are gone. An include's
// target runs to the first "[" and is not empty; a condition's holds no blank.
bool is_preprocessor_line(std::string_view line) {
  while (!line.empty() && " \t\v\f\r\0"sv.find(line.back()) != std::string_view::npos) {
    line.remove_suffix(1);
  }
  if (!line.ends_with(']')) return false;
  if (line.starts_with('\\')) line.remove_prefix(1);
  if (line.starts_with("include::")) {
    const std::string_view target = line.substr(9);
    return !target.starts_with('[') && target.find('[') != std::string_view::npos;
  }
  for (const std::string_view directive : {"ifdef::"sv, "ifndef::"sv, "ifeval::"sv, "endif::"sv}) {
    if (!line.starts_with(directive)) continue;
    const std::string_view rest = line.substr(directive.size());
    const std::size_t open = rest.find('[');
    return open != std::string_view::npos &&
           rest.substr(0, open).find_first_of(" \t\v\f\r"sv) == std::string_view::npos;
  }
  return false;
}

// Returns verbatim text with a backslash before every line the preprocessor would take for
// a directive, which then shows it as written (one that is escaped already keeps its own
// backslash: the preprocessor leaves a line starting with two of them alone).
std::string escape_directives(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (is_preprocessor_line(line)) out += '\\';
    out += line;
    if (end == text.size()) break;
    out += '\n';
    start = end + 1;
  }
  return out;
}

// What else than more text the lines after a text's first may be read as. In a paragraph, a
// comment line, a block delimiter, and an underline that makes the first two lines a
// section title, all of which end the paragraph. In a list item's text, those and a list
// marker or a description term, which start a list of their own. In a definition's text,
// indented, only the last two. A block attribute line ends any of them.
struct LineGuards {
  bool block_lines = true;
  bool list_lines = false;
};

constexpr LineGuards kParagraphLines{true, false};
constexpr LineGuards kItemLines{true, true};
constexpr LineGuards kDefinitionLines{false, true};

// Whether the line at index (from 0) of a text needs guarding; first_length is the length of
// the first line as written, in characters, what precedes it on its output line included.
bool needs_guard(std::string_view line, std::size_t index, std::size_t first_length,
                 LineGuards guards) {
  if (reads_as_attribute_line(line) || is_preprocessor_line(line)) return true;
  if (guards.block_lines) {
    if (line.starts_with("//") && (line.size() == 2 || line[2] != '/')) return true;
    if (is_delimiter_line(line)) return true;
    if (index == 1 && std::ranges::any_of("=-~^"sv, [&](char c) { return is_uniform(line, c); })) {
      const std::size_t length = count_chars(line);
      if (std::max(length, first_length) - std::min(length, first_length) < 2) return true;
    }
  }
  return guards.list_lines && starts_list_marker(line);
}

// Writes text, whose first line follows lead characters on its output line, with "{empty}"
// before every later line that would be read as something else than more text (see
// LineGuards), and, in a list's text, the description terms of the later lines broken.
// Lines end at line feeds and soft breaks.
void append_guarded_lines(std::string_view text, std::size_t lead, LineGuards guards,
                          std::string& out) {
  std::size_t first_length = lead;
  std::size_t start = 0;
  for (std::size_t index = 0;; ++index) {
    const std::size_t end = std::min(find_byte_of(text, "\n\x01"sv, start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (index == 0) {
      first_length += count_chars(line);
      out += line;
    } else {
      if (needs_guard(line, index, first_length, guards)) out += "{empty}";
      if (guards.list_lines) {
        append_breaking_terms(out, line);
      } else {
        out += line;
      }
    }
    if (end == text.size()) return;
    out += text[end];
    start = end + 1;
  }
}

void write_paragraph(const ast::Inlines& inlines, LineGuards guards, std::string& out,
                     WriterState& state) {
  if (inlines.size() == 1) {
    if (const auto* math = std::get_if<ast::Math>(&inlines[0]);
        math != nullptr && math->math_type == ast::MathType::DisplayMath) {
      const std::string fence = delimiter_for(math->text, '+');
      out += "[latexmath]\n";
      out += fence;
      out += '\n';
      out += escape_directives(math->text);
      out += '\n';
      out += fence;
      out += '\n';
      return;
    }
  }
  const std::string rendered = render_inlines(inlines, state);
  const std::string_view text = trim_text(rendered);
  std::string written;
  const std::string_view line = text.substr(0, find_byte_of(text, "\n\x01"sv));
  if (!text.empty() && (starts_other_block(first_line(text)) || reads_as_attribute_line(line) ||
                        is_preprocessor_line(line))) {
    written = "{empty}";
  }
  // The terms of the first line are broken up to its first hard line break.
  append_breaking_terms(written, text);
  append_guarded_lines(written, 0, guards, out);
  out += '\n';
}

bool is_anchor_start(char32_t c) {
  if (c < 0x80) return c == '_' || c == ':' || is_ascii_letter(static_cast<char>(c));
  return unicode::is_alphabetic(c);
}

bool is_anchor_char(char32_t c) {
  if (c == '_' || c == ':' || c == '-' || c == '.' || (c >= '0' && c <= '9')) return true;
  if (c < 0x80) return is_ascii_letter(static_cast<char>(c));
  return unicode::is_alphabetic(c) ||
         unicode::general_category(c) == unicode::GeneralCategory::Nd;
}

// Whether an identifier can stand on an anchor line: a line end would break the line, and
// the attribute list that takes ids other than names takes no double quote.
bool fits_anchor_line(std::string_view id) {
  return !id.empty() && find_byte_of(id, "\"\n\r\0\x01"sv) == std::string_view::npos;
}

// Writes the anchor line of a heading or division, unless an element before wrote the same.
// "[[id]]" takes only ids made of name characters; any other id goes in an attribute list.
void write_anchor(std::string& out, std::string_view id, WriterState& state) {
  if (!claim_anchor(id, state)) return;
  if (is_anchor_name(id)) {
    out += "[[";
    out += id;
    out += "]]\n";
  } else {
    out += "[id=\"";
    out += id;
    out += "\"]\n";
  }
}

// The name on a division's or heading's anchor line: a linked identifier's own, made if it
// needs one, since its links carry that name, and so is one that Asciidoctor's page uses
// for its own parts; any other as it is, when it fits the line. Nothing when an element
// before wrote the same.
std::optional<std::string_view> block_anchor(std::string_view id, const WriterState& state) {
  if (id.empty()) return std::nullopt;
  std::string_view name = id;
  if (state.ids->linked(id) || is_page_id(id)) {
    name = state.names->name(id);
  } else if (!fits_anchor_line(id)) {
    return std::nullopt;
  }
  if (state.written_anchors.count(name) != 0) return std::nullopt;
  return name;
}

std::string automatic_identifier(const ast::Inlines& inlines) {
  std::string id = ast::hyphenated_slug(ast::inlines_to_string(inlines));
  if (id.empty()) id = "section";
  return id;
}

// Whether a top-level heading of this level must be discrete: a section may open at most
// one level below the section it goes in, and the first may open at any level only when
// the document begins with it.
bool needs_discrete(std::int64_t level, WriterState& state) {
  if (state.at_start) {
    state.begins_with_heading = true;
    state.at_start = false;
  }
  auto& open = state.open_sections;
  while (!open.empty() && open.back() >= level) open.pop_back();
  const bool discrete =
      open.empty() ? !state.begins_with_heading && level > 1 : level > open.back() + 1;
  if (!discrete) open.push_back(level);
  return discrete;
}

// Whether a heading's identifier is the one a reader makes from its text (with "-" and a
// number after it for a repeated text), which Asciidoctor's own identifier stands for.
bool has_automatic_id(const ast::Header& header) {
  const std::string& id = header.attr->identifier;
  const std::string automatic = automatic_identifier(header.inlines);
  return id == automatic || (id.starts_with(automatic) && id.size() > automatic.size() + 1 &&
                             id[automatic.size()] == '-' &&
                             is_digits(std::string_view(id).substr(automatic.size() + 1)));
}

// The name on a heading's anchor line, or nothing: an identifier made from its text is left
// to Asciidoctor's own unless a link names it.
std::optional<std::string_view> header_anchor(const ast::Header& header,
                                              const WriterState& state) {
  const std::string& id = header.attr->identifier;
  if (!state.ids->linked(id) && has_automatic_id(header)) return std::nullopt;
  return block_anchor(id, state);
}

// Writes a heading; title_anchor, when not empty, is an inline anchor put before its title
// (a division's identifier, as a heading's anchor line takes only one).
void write_header(const ast::Header& header, std::string& out, const BlockContext& ctx,
                  std::string_view title_anchor = {}) {
  std::string text = render_inlines(header.inlines, *ctx.state);
  if (text.find(" +\n") != std::string::npos) text = join_hard_breaks(text);
  text.resize(trim_end(text).size());
  make_one_line(text);

  if (const auto anchor = header_anchor(header, *ctx.state)) {
    write_anchor(out, *anchor, *ctx.state);
  }

  const std::int64_t level = std::clamp<std::int64_t>(header.level, 1, 6);
  // Six "=" are the deepest heading Asciidoctor reads (seven show as text): the deepest level
  // is a heading of six that opens no section. A section opens only at the top level: inside
  // a list item, a definition or a quote its title shows as text, and inside a table cell it
  // opens a section of the cell's own, whose levels must not skip. A heading there is
  // discrete.
  if (!ctx.top_level) {
    out += "[discrete]\n";
  } else if (level == 6) {
    ctx.state->at_start = false;
    out += "[discrete]\n";
  } else if (needs_discrete(level, *ctx.state)) {
    out += "[discrete]\n";
  }
  out.append(static_cast<std::size_t>(std::min<std::int64_t>(level + 1, 6)), '=');
  out += ' ';
  out += title_anchor;
  // A marker line without a title would be a block delimiter or plain text.
  if (!trim(text).empty()) {
    out += text;
  } else if (title_anchor.empty()) {
    out += "{empty}";
  }
  out += '\n';
}

// Writes a division: its identifier on an anchor line before its blocks. Asciidoctor keeps
// only the last of two anchor lines, so when the first block writes its own, a heading takes
// the division's identifier as an inline anchor in its title, and any other block follows an
// empty paragraph that carries it (as does the end of a division that writes nothing, whose
// anchor line would go to whatever block comes next).
void write_division(const ast::Div& div, std::string& out, const BlockContext& ctx) {
  WriterState& state = *ctx.state;
  const std::string& id = div.attr->identifier;
  const auto anchor = block_anchor(id, state);
  if (!anchor) {
    asciidoc_blocks(div.blocks, out, ctx);
    return;
  }
  const std::span<const ast::Block> blocks = div.blocks;
  const auto* heading = blocks.empty() ? nullptr : std::get_if<ast::Header>(&blocks.front());
  if (heading != nullptr && header_anchor(*heading, state)) {
    const std::string title_anchor = inline_anchor(id, state);
    if (!title_anchor.empty()) {
      const std::size_t before = out.size();
      write_header(*heading, out, ctx, title_anchor);
      const std::size_t heading_end = out.size();
      if (ctx.attached) {
        block_separator(out, ctx);
      } else {
        blank_line_rule(out, before, state);
      }
      const std::size_t rest = out.size();
      asciidoc_blocks(blocks.subspan(1), out, ctx);
      // An attached heading alone takes no "+" line after it.
      if (ctx.attached && out.size() == rest) out.resize(heading_end);
      return;
    }
  }
  write_anchor(out, *anchor, *ctx.state);
  const std::size_t content = out.size();
  asciidoc_blocks(blocks, out, ctx);
  const std::string_view written = std::string_view(out).substr(content);
  const std::string_view first = trim_start(written);
  if (first.empty() || first.starts_with("[[") || first.starts_with("[id=\"")) {
    std::string carrier = "{empty}\n";
    if (!first.empty() || !ctx.attached) block_separator(carrier, ctx);
    out.insert(content, carrier);
    if (ctx.top_level) state.at_start = false;
  }
}

// Writes text trimmed at the end between two fences of c that no line of it matches.
void write_delimited(std::string_view text, char c, std::string& out) {
  const std::string fence = delimiter_for(text, c);
  const std::string_view body = trim_end(text);
  out += fence;
  out += '\n';
  if (!body.empty()) {
    out += body;
    out += '\n';
  }
  out += fence;
  out += '\n';
}

void write_code_block(const ast::CodeBlock& code, std::string& out) {
  char fence_char = '.';
  if (!code.attr->classes.empty()) {
    out += "[source,";
    for (std::size_t i = 0; i < code.attr->classes.size(); ++i) {
      if (i > 0) out += ',';
      out += code.attr->classes[i];
    }
    out += "]\n";
    fence_char = '-';
  }
  write_delimited(escape_directives(code.text), fence_char, out);
}

// Writes a line block as a verse: each line as written, its soft breaks as spaces, except
// that a line the verse's closing "--" would end it, and one the preprocessor would take,
// follow "{empty}".
void write_line_block(const ast::LineBlock& block, std::string& out, WriterState& state) {
  out += "[verse]\n--\n";
  std::string line;
  for (const ast::Inlines& inlines : block.lines) {
    line.clear();
    asciidoc_inlines(inlines, line, state);
    // A verse keeps its line ends: a soft break inside a line is a space there.
    std::ranges::replace(line, kSoftBreakMark, kSpaceMark);
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = std::min(line.find('\n', start), line.size());
      const std::string_view part = std::string_view(line).substr(start, end - start);
      if (trim_end(flatten_markers(part)) == "--" || is_preprocessor_line(part)) {
        out += "{empty}";
      }
      out += part;
      if (end == line.size()) break;
      out += line[end];
      start = end + 1;
    }
    out += '\n';
  }
  out += "--\n";
}

constexpr std::string_view kTaskOpen = "\u2610";
constexpr std::string_view kTaskDone = "\u2612";

// The box of a task item's first paragraph, or nothing.
std::string_view task_box(const ast::Inlines& inlines) {
  if (inlines.size() < 2 || !std::holds_alternative<ast::Space>(inlines[1])) return {};
  const auto* str = std::get_if<ast::Str>(&inlines[0]);
  if (str == nullptr) return {};
  if (str->text == kTaskOpen) return "[ ] ";
  if (str->text == kTaskDone) return "[x] ";
  return {};
}

bool is_list(const ast::Block& block) {
  return std::holds_alternative<ast::OrderedList>(block) ||
         std::holds_alternative<ast::BulletList>(block);
}

// Whether a definition's first block can stand as its indented text: paragraphs can. A
// list goes right under the term, unindented, for the lines of its items' blocks ("+",
// fences) are read only so; any other block follows a "+" line, unindented too, as
// indentation would make it literal.
bool is_definition_text(const ast::Block& block) {
  const ast::Inlines* inlines = ast::paragraph_inlines(block);
  if (inlines == nullptr) return false;
  const auto* math = inlines->size() == 1 ? std::get_if<ast::Math>(&inlines->front()) : nullptr;
  return math == nullptr || math->math_type != ast::MathType::DisplayMath;
}

// A detached continuation: the empty line ends the lists in an item, and the "+" line after
// it attaches the next block to an item that holds them. Asciidoctor gives it to the
// outermost item whose lines hold it as their last one; the items inside read the rest.
constexpr std::string_view kDetachedContinuation = "\n+\n";
// A comment line after it ends the list above, so that a list after it starts anew.
constexpr std::string_view kListBreak = "//\n";

// The blocks of a list item after its text (its first paragraph).
std::vector<const ast::Block*> item_blocks(const ast::Blocks& item) {
  const std::size_t text = !item.empty() && ast::paragraph_inlines(item.front()) != nullptr;
  return block_pointers(std::span<const ast::Block>(item).subspan(text));
}

// The blocks of a definition item, its definitions' one after the other.
std::vector<const ast::Block*> definition_blocks(const ast::DefinitionItem& item) {
  std::vector<const ast::Block*> blocks;
  for (const ast::Blocks& definition : item.definitions) {
    for (const ast::Block& block : definition) blocks.push_back(&block);
  }
  return blocks;
}

// The number of lists (or blocks ending with one) in blocks that more blocks follow.
std::size_t lists_followed(std::span<const ast::Block* const> blocks) {
  std::size_t count = 0;
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) count += ends_in_list(blocks[i]);
  return count;
}

// Where a run of blocks stands: in a list item or definition, in a division, or in a quote
// (whose blocks are not attached).
enum class Run { Item, Division, Quote };

// Calls visit(blocks, run) for the blocks of each list item, definition, division and quote
// in block, nested ones too (tables aside, which are read apart), while it returns true;
// returns whether it always did. A tree too deep counts as a refusal.
template <class Visit>
bool every_run(const ast::Block& block, const Visit& visit, int depth) {
  if (depth > kMaxNesting) return false;
  const auto runs = [&](std::span<const ast::Block* const> blocks, Run run) {
    if (!visit(blocks, run)) return false;
    return std::ranges::all_of(blocks, [&](const ast::Block* inner) {
      return every_run(*inner, visit, depth + 1);
    });
  };
  const auto all_items = [&](const std::vector<ast::Blocks>& items) {
    return std::ranges::all_of(
        items, [&](const ast::Blocks& item) { return runs(item_blocks(item), Run::Item); });
  };
  if (const auto* list = std::get_if<ast::BulletList>(&block)) return all_items(list->items);
  if (const auto* list = std::get_if<ast::OrderedList>(&block)) return all_items(list->items);
  if (const auto* list = std::get_if<ast::DefinitionList>(&block)) {
    return std::ranges::all_of(list->items, [&](const ast::DefinitionItem& item) {
      return runs(definition_blocks(item), Run::Item);
    });
  }
  if (const auto* div = std::get_if<ast::Div>(&block)) {
    return runs(block_pointers(div->blocks), Run::Division);
  }
  if (const auto* quote = std::get_if<ast::BlockQuote>(&block)) {
    return runs(block_pointers(quote->blocks), Run::Quote);
  }
  return true;
}

// Whether an item or division in block holds a list that more blocks follow.
bool holds_list_followed(const ast::Block& block) {
  return !every_run(
      block,
      [](std::span<const ast::Block* const> blocks, Run run) {
        return run == Run::Quote || lists_followed(blocks) == 0;
      },
      0);
}

// Whether the items in block keep their blocks written inside an open block, where each
// attaches the blocks after a list by a detached continuation only (see detached_block):
// one list that more blocks follow at most, one block after it, which holds no "+" line (a
// division of more blocks would) and no such list of its own. A division's blocks are
// attached by the item that holds it, which cannot reach the lists inside.
bool attaches_in_open_block(const ast::Block& block) {
  return every_run(
      block,
      [](std::span<const ast::Block* const> blocks, Run run) {
        const std::size_t followed = lists_followed(blocks);
        if (run == Run::Quote || followed == 0) return true;
        if (run == Run::Division || followed > 1 || !ends_in_list(blocks[blocks.size() - 2])) {
          return false;
        }
        const ast::Block& last = *blocks.back();
        const auto* div = std::get_if<ast::Div>(&last);
        return (div == nullptr || div->blocks.size() < 2) && !holds_list_followed(last);
      },
      0);
}

// Whether the items in block keep their blocks written in an open block that holds block
// among others apart by empty lines: a division's blocks stand there apart too.
bool attaches_apart_in_open_block(const ast::Block& block) {
  if (const auto* div = std::get_if<ast::Div>(&block)) {
    return std::ranges::all_of(div->blocks, [](const ast::Block& inner) {
      return attaches_apart_in_open_block(inner);
    });
  }
  return attaches_in_open_block(block);
}

// The last of blocks when it can stand after the list before it attached by a detached
// continuation, where no open block is around, when an open block would leave blocks of
// the items inside the list unattached, or blocks.size().
std::size_t detached_instead_of_open_block(std::span<const ast::Block* const> blocks) {
  if (blocks.size() < 2 || !ends_in_list(blocks[blocks.size() - 2])) return blocks.size();
  const ast::Block& last = *blocks.back();
  const auto* div = std::get_if<ast::Div>(&last);
  if ((div != nullptr && div->blocks.size() > 1) || holds_list_followed(last) ||
      attaches_in_open_block(*blocks[blocks.size() - 2])) {
    return blocks.size();
  }
  return blocks.size() - 1;
}

// A block of a list item or definition, rendered before any is written: whether the last
// one can be attached by a detached continuation depends on what the blocks write.
struct AttachedBlock {
  std::string text;
  bool enclose = false;
  bool own_text = false;
  // The detached continuations written once the block was rendered.
  std::size_t detached_after = 0;
};

// Whether text holds a "+" line of its own.
bool holds_continuation_line(std::string_view text) {
  return text == "+" || text.starts_with("+\n") || text.ends_with("\n+") ||
         text.find("\n+\n") != std::string_view::npos;
}

// The block after the last list, when a detached continuation can attach it, or
// blocks.size(). It must be the last block, and one that holds no "+" line but for the
// items of a list it begins with and inside a quote: a "+" line after the lists of an item
// stays as text. And it must write no detached continuation of its own, which would be the
// item's last.
std::size_t detached_block(std::span<const ast::Block* const> blocks,
                           const std::vector<AttachedBlock>& parts, const WriterState& state) {
  std::size_t last = blocks.size();
  while (last > 0 && trim_end(parts[last - 1].text).empty()) --last;
  if (last == 0) return blocks.size();
  const std::size_t after = last - 1;
  std::size_t list = after;
  while (list > 0 && trim_end(parts[list - 1].text).empty()) --list;
  // A quote's "+" lines stand between its fences, which the item reads whole.
  const bool fenced = std::holds_alternative<ast::BlockQuote>(*blocks[after]);
  if (list == 0 || !ends_in_list(blocks[list - 1]) ||
      parts[list - 1].detached_after != state.detached_continuations ||
      (!begins_with_list(blocks[after]) && !fenced &&
       holds_continuation_line(trim_end(parts[after].text)))) {
    return blocks.size();
  }
  return after;
}

// Whether a block writes nothing: a raw block of another format.
bool writes_nothing(const ast::Block& block) {
  const auto* raw = std::get_if<ast::RawBlock>(&block);
  return raw != nullptr && raw->format->text != "asciidoc";
}

// The last (or first) block of a division that writes something, or null.
const ast::Block* edge_block(const ast::Div& div, bool last) {
  const std::size_t n = div.blocks.size();
  for (std::size_t i = 0; i < n; ++i) {
    const ast::Block& block = div.blocks[last ? n - 1 - i : i];
    if (!writes_nothing(block)) return &block;
  }
  return nullptr;
}

// How a list item's or definition's blocks are attached, worked out before any is written:
// the item's number, the list that stands where no open block can hold it, and the first
// of the blocks grouped in an open block after a detached continuation (or count).
struct AttachPlan {
  std::size_t item = 0;
  std::size_t standing = 0;
  std::size_t group = 0;
};

// Strips one carriage return before each line end of out from pos on, as splitting a text
// into lines does.
void strip_line_end_returns(std::string& out, std::size_t pos) {
  std::size_t at = out.find('\r', pos);
  if (at == std::string::npos) return;
  std::size_t kept = at;
  for (; at < out.size(); ++at) {
    if (out[at] == '\r' && at + 1 < out.size() && out[at + 1] == '\n') continue;
    out[kept++] = out[at];
  }
  out.resize(kept);
}

// Whether block i, ending with a list that more blocks follow, stands in an open block: a
// block attached after a list would go to its last item, and a list after a list would
// continue it, unless an open block around them holds them already.
bool encloses_list(std::span<const ast::Block* const> blocks, std::size_t i,
                   const AttachPlan& plan, const BlockContext& ctx) {
  return i + 1 < blocks.size() && !ctx.in_open_block && ends_in_list(blocks[i]) &&
         i != plan.standing;
}

// The context of block i of an item's or definition's blocks.
BlockContext attached_block_context(const BlockContext& ctx, const AttachPlan& plan,
                                    Attach first, std::size_t i, std::size_t count,
                                    bool own_text, bool enclose) {
  BlockContext block_ctx = ctx;
  block_ctx.definition_text = own_text;
  block_ctx.in_open_block = ctx.in_open_block || enclose;
  // An open block holds its blocks together: a "+" line between them would be text there.
  block_ctx.attached = ctx.attached && !enclose;
  block_ctx.item = plan.item;
  block_ctx.ends_item = (first != Attach::Continued || ctx.ends_item) && i + 1 == count;
  return block_ctx;
}

// Whether a "+" line attaches the block: a list right after an item's text or a term, or
// after a list, nests or goes on there as it stands; every other block is attached by one,
// but the first of a division's blocks, whose line the division's own attachment wrote, and
// a definition's own text.
bool attaches_by_plus(const ast::Block& block, Attach first, bool wrote, bool open_list,
                      bool own_text, bool enclose) {
  const bool continued = !wrote && first == Attach::Continued;
  const bool stands = is_list(block) && (wrote ? open_list : first != Attach::Continued);
  return !continued && !own_text && (enclose || !stands);
}

// Writes the blocks of a list item or definition where the last one's attachment does not
// hang on what they write: each after the one before, in place, its attachment written
// before it and taken back when it writes nothing.
void write_attached_in_place(std::span<const ast::Block* const> blocks, Attach first,
                             const AttachPlan& plan, std::string& out, const BlockContext& ctx) {
  WriterState& state = *ctx.state;
  const std::size_t count = blocks.size();
  // The block after the lists, grouped with those after it, is attached by a detached
  // continuation; no other is.
  const std::size_t group = plan.group;
  bool wrote = false;
  bool rendered_any = false;
  // Whether the block written last ends with a list that no open block holds.
  bool open_list = false;
  for (std::size_t i = 0; i < std::min(count, group + 1); ++i) {
    const ast::Block& block = *blocks[i];
    const bool own_text =
        i < group && first == Attach::AfterTerm && !rendered_any && is_definition_text(block);
    const bool enclose = i < group && encloses_list(blocks, i, plan, ctx);
    const std::size_t before = out.size();
    if (i == group) {
      out += kDetachedContinuation;
      out += "--\n";
    } else if (attaches_by_plus(block, first, wrote, open_list, own_text, enclose)) {
      out += "+\n";
    }
    if (enclose) out += "--\n";
    const std::size_t text = out.size();
    {
      const std::size_t saved = std::exchange(state.text_start, text);
      // An open block's text counts its detached continuations apart.
      std::optional<DetachedScope> scope;
      if (enclose || i == group) scope.emplace(state);
      if (i < group) {
        asciidoc_block(block, out,
                       attached_block_context(ctx, plan, first, i, count, own_text, enclose));
      } else {
        BlockContext group_ctx = ctx;
        group_ctx.attached = false;
        group_ctx.in_open_block = true;
        group_ctx.definition_text = false;
        write_blocks_apart(blocks.subspan(group), out, group_ctx);
      }
      state.text_start = saved;
    }
    out.resize(text + trim_end(std::string_view(out).substr(text)).size());
    if (i < group) rendered_any = rendered_any || out.size() > text;
    // A "+" line with nothing after it would leave an empty line, which ends the item.
    if (out.size() == text) {
      out.resize(before);
      continue;
    }
    if (i == group) {
      state.detached_item = plan.item;
      state.detached_item_count = ++state.detached_continuations;
    }
    wrote = true;
    open_list = !enclose && ends_in_list(&block);
    // The lines of a definition's blocks lose a carriage return before each line end; its
    // own text is indented.
    if (own_text) {
      const std::string written = out.substr(text);
      out.resize(text);
      for (const std::string_view line : split_text_lines(written)) {
        if (!line.empty()) out += "  ";
        out += line;
        out += '\n';
      }
    } else {
      if (first == Attach::AfterTerm && i != group) strip_line_end_returns(out, text);
      out += '\n';
    }
    if (enclose || i == group) out += "--\n";
  }
}

// Writes the blocks of a list item or definition inside an open block, where the block
// after the item's last list is attached by a detached continuation when its text allows:
// each rendered apart before any is written.
void write_attached_apart(std::span<const ast::Block* const> blocks, Attach first,
                          const AttachPlan& plan, std::string& out, const BlockContext& ctx) {
  WriterState& state = *ctx.state;
  const std::size_t count = blocks.size();
  std::vector<AttachedBlock> parts(count);
  bool rendered_any = false;
  for (std::size_t i = 0; i < count; ++i) {
    AttachedBlock& part = parts[i];
    part.own_text =
        first == Attach::AfterTerm && !rendered_any && is_definition_text(*blocks[i]);
    part.enclose = encloses_list(blocks, i, plan, ctx);
    const BlockContext block_ctx =
        attached_block_context(ctx, plan, first, i, count, part.own_text, part.enclose);
    // An open block's text counts its detached continuations apart.
    std::optional<DetachedScope> scope;
    if (part.enclose) scope.emplace(state);
    part.text = render_block(*blocks[i], block_ctx);
    part.detached_after = state.detached_continuations;
    rendered_any = rendered_any || !trim_end(part.text).empty();
  }
  const std::size_t detached = detached_block(blocks, parts, state);
  bool wrote = false;
  // Whether the block written last ends with a list that no open block holds.
  bool open_list = false;
  // The block written last.
  std::size_t last = count;
  for (std::size_t i = 0; i < count; ++i) {
    const ast::Block& block = *blocks[i];
    const AttachedBlock& part = parts[i];
    const std::string_view text = trim_end(part.text);
    // A "+" line with nothing after it would leave an empty line, which ends the item.
    if (text.empty()) continue;
    if (i == detached) {
      out += kDetachedContinuation;
      if (last < count) out += list_break(*blocks[last], block, ctx, false);
      state.detached_item = plan.item;
      state.detached_item_count = ++state.detached_continuations;
    } else if (attaches_by_plus(block, first, wrote, open_list, part.own_text, part.enclose)) {
      out += "+\n";
    }
    if (part.enclose) out += "--\n";
    wrote = true;
    last = i;
    open_list = !part.enclose && ends_in_list(&block);
    if (first != Attach::AfterTerm) {
      out += text;
      out += '\n';
    } else {
      for (const std::string_view line : split_text_lines(text)) {
        if (part.own_text && !line.empty()) out += "  ";
        out += line;
        out += '\n';
      }
    }
    if (part.enclose) out += "--\n";
  }
}

}  // namespace

bool ends_in_list(const ast::Block* block) {
  while (const auto* div = std::get_if<ast::Div>(block)) {
    block = edge_block(*div, true);
    if (block == nullptr) return false;
  }
  return is_list_block(*block);
}

bool begins_with_list(const ast::Block* block) {
  while (const auto* div = std::get_if<ast::Div>(block)) {
    block = edge_block(*div, false);
    if (block == nullptr) return false;
  }
  return is_list_block(*block);
}

std::string_view list_break(const ast::Block& before, const ast::Block& next,
                            const BlockContext& ctx, bool apart) {
  if (!ends_in_list(&before) || !begins_with_list(&next)) return {};
  // A table drops the comment lines of its cells before it reads them.
  if (ctx.in_table) return "[]\n";
  return apart ? "//\n\n" : "//\n";
}

std::vector<const ast::Block*> block_pointers(std::span<const ast::Block> blocks) {
  std::vector<const ast::Block*> pointers;
  pointers.reserve(blocks.size());
  for (const ast::Block& block : blocks) pointers.push_back(&block);
  return pointers;
}

void write_attached_blocks(std::span<const ast::Block* const> blocks, Attach first,
                           std::string& out, const BlockContext& ctx) {
  WriterState& state = *ctx.state;
  // A division's blocks are the item's own.
  const bool division = first == Attach::Continued;
  const std::size_t item = division ? ctx.item : ++state.items;
  const std::size_t count = blocks.size();
  // Most items hold their text alone.
  if (count == 0) return;
  const std::size_t detached_before = state.detached_continuations;
  // Outside an open block, each list that more blocks follow stands in an open block of its
  // own, after which a "+" line attaches the next block to this item. Open blocks do not
  // nest, so the items inside such a list can attach the blocks after their own lists by a
  // detached continuation only: where one of them needs more, its list stands as it is, and
  // a detached continuation (the item's last) attaches what follows it to this item, the
  // last block alone, or where more follow, an open block holding them, written apart by
  // empty lines as at the top, which the items inside them must do without.
  std::size_t standing = count;
  std::size_t group = count;
  std::size_t instead = count;
  if (!ctx.in_open_block && (!division || ctx.ends_item)) {
    for (std::size_t i = 0; i + 1 < count; ++i) {
      if (ends_in_list(blocks[i]) && !attaches_in_open_block(*blocks[i])) {
        standing = i;
        break;
      }
    }
    if (standing + 2 == count && !division &&
        detached_instead_of_open_block(blocks) + 1 == count) {
      instead = count - 1;
    } else if (standing < count &&
               std::ranges::all_of(blocks.subspan(standing + 1), [](const ast::Block* block) {
                 return attaches_apart_in_open_block(*block);
               })) {
      group = standing + 1;
    } else {
      standing = count;
    }
  }
  // Where the last block's attachment does not hang on what the blocks write, each is
  // written in place after the one before.
  if (group < count || count == 1 ||
      !((ctx.in_open_block && (!division || ctx.ends_item)) || instead < count)) {
    write_attached_in_place(blocks, first, {item, standing, group}, out, ctx);
  } else {
    write_attached_apart(blocks, first, {item, standing, group}, out, ctx);
  }
  // An item whose lines hold another item's detached continuation as their last one would
  // take it: it ends with one of its own that attaches nothing but a comment line.
  const bool own_last = state.detached_item == item &&
                        state.detached_item_count == state.detached_continuations;
  if (!division && !own_last && state.detached_continuations != detached_before) {
    out += kDetachedContinuation;
    out += kListBreak;
    ++state.detached_continuations;
  }
}

namespace {

void asciidoc_list_item(const ast::Blocks& item, std::string_view marker, std::string& out,
                        const BlockContext& ctx) {
  out += marker;
  out += ' ';
  const ast::Inlines* inlines = item.empty() ? nullptr : ast::paragraph_inlines(item.front());
  std::string text;
  if (inlines != nullptr) {
    if (const std::string_view box = task_box(*inlines); !box.empty()) {
      const std::string rest =
          render_inlines(std::span<const ast::Inline>(*inlines).subspan(2), *ctx.state);
      text = box;
      text += trim_start(rest);
    } else {
      text = render_inlines(*inlines, *ctx.state);
    }
  }
  const std::string_view shown = trim_text(text);
  // A marker with nothing after it is no list item: an item whose text shows nothing, or
  // that has none, holds "{blank}".
  if (shows_nothing(shown)) {
    out += "{blank}";
  } else {
    // The first line follows the marker; the lines after it go on with the item's text.
    append_guarded_lines(shown, count_chars(marker) + 1, kItemLines, out);
  }
  out += '\n';
  write_attached_blocks(item_blocks(item), Attach::AfterItemText, out, ctx);
}

std::string_view style_name(ast::ListNumberStyle style) {
  switch (style) {
    case ast::ListNumberStyle::Decimal: return "arabic";
    case ast::ListNumberStyle::LowerRoman: return "lowerroman";
    case ast::ListNumberStyle::UpperRoman: return "upperroman";
    case ast::ListNumberStyle::LowerAlpha: return "loweralpha";
    case ast::ListNumberStyle::UpperAlpha: return "upperalpha";
    case ast::ListNumberStyle::DefaultStyle:
    case ast::ListNumberStyle::Example:
      break;
  }
  return {};
}

void write_ordered_list(const ast::OrderedList& list, std::string& out, const BlockContext& ctx) {
  const std::int64_t start = list.list_attributes.start;
  std::string_view name = style_name(list.list_attributes.style);
  if (name.empty() && start != 1) name = "arabic";
  if (!name.empty()) {
    out += '[';
    out += name;
    if (start != 1) {
      out += ", start=";
      out += std::to_string(start);
    }
    out += "]\n";
  }
  BlockContext inner = ctx;
  inner.top_level = false;
  inner.attached = true;
  ++inner.ordered_depth;
  const std::string marker(inner.ordered_depth, '.');
  for (const ast::Blocks& item : list.items) asciidoc_list_item(item, marker, out, inner);
}

void write_bullet_list(const ast::BulletList& list, std::string& out, const BlockContext& ctx) {
  BlockContext inner = ctx;
  inner.top_level = false;
  inner.attached = true;
  ++inner.bullet_depth;
  const std::string marker(inner.bullet_depth, '*');
  for (const ast::Blocks& item : list.items) asciidoc_list_item(item, marker, out, inner);
}

void write_definition_list(const ast::DefinitionList& list, std::string& out,
                           const BlockContext& ctx) {
  BlockContext inner = ctx;
  inner.top_level = false;
  inner.attached = true;
  ++inner.definition_depth;
  // Asciidoctor tells nested definition lists apart by these four term markers.
  constexpr std::string_view kTermMarkers[] = {"::", ":::", "::::", ";;"};
  const std::string_view term_marker = kTermMarkers[ctx.definition_depth % 4];
  for (const ast::DefinitionItem& item : list.items) {
    // A marker or a line end would cut the term from its "::". The term ends at its first
    // "::" or ";;" before a blank, and a line that starts another block is none.
    const std::string term(trim(one_line(render_inlines(item.term, *ctx.state))));
    if (starts_other_block(term) || reads_as_attribute_line(term) ||
        is_preprocessor_line(term + std::string(term_marker))) {
      out += "{empty}";
    }
    append_breaking_terms(out, term);
    // A ":" or ";" at its end would join the "::" after it.
    if (term.ends_with(':') || term.ends_with(';')) out += "{empty}";
    out += term_marker;
    out += '\n';
    const std::size_t term_end = out.size();
    write_attached_blocks(definition_blocks(item), Attach::AfterTerm, out, inner);
    // Asciidoctor reads the lines after a term without a definition, whatever they are, as
    // its definition, and so does a list item that the term's list is attached to until a
    // line follows the term: an empty definition follows it.
    if (out.size() == term_end) out += "  {blank}\n";
  }
}

void write_figure(const ast::Figure& figure, std::string& out, const BlockContext& ctx) {
  BlockContext caption_ctx = ctx;
  caption_ctx.top_level = false;
  caption_ctx.attached = false;
  const std::string caption(trim(one_line(render_blocks(figure.caption->blocks, caption_ctx))));
  if (!caption.empty()) {
    out += '.';
    out += caption;
    out += '\n';
  }
  // The figure's first paragraph of one image alone becomes a block image. Asciidoctor reads
  // a block image only as a line of its own, so an image amid text stays inline, and text
  // that merely reads "image:" is left as it is.
  const auto lone_image = [](const ast::Block& block) -> const ast::Image* {
    const ast::Inlines* inlines = ast::paragraph_inlines(block);
    if (inlines == nullptr || inlines->size() != 1) return nullptr;
    return std::get_if<ast::Image>(&inlines->front());
  };
  std::size_t first = 0;
  while (first < figure.blocks.size() && lone_image(figure.blocks[first]) == nullptr) ++first;
  if (first == figure.blocks.size()) {
    append_blocks_in_place(figure.blocks, out, ctx);
    return;
  }
  if (figure.blocks.size() == 1) {
    out += asciidoc_block_image(*lone_image(figure.blocks.front()));
    out += '\n';
    return;
  }
  std::optional<ast::Blocks> body = ast::charged_copy(*ctx.state->budget, figure.blocks);
  if (!body) return;
  (*body)[first] = ast::RawBlock{ast::Format{"asciidoc"},
                                 asciidoc_block_image(*lone_image(figure.blocks[first]))};
  append_blocks_in_place(*body, out, ctx);
}

// Whether an anchor name stays as written in inline text, where emphasis marks and
// replacements are read before links and anchors: no "__" (emphasis anywhere), "--" or
// "..." (a dash, an ellipsis), no "_" that could open or close a constrained emphasis with
// another one of the paragraph (first, last, or beside "-", "." or ":"), and no ":" first,
// after which the "#" of a link's target could close a mark.
bool is_inline_anchor_name(std::string_view id) {
  if (!is_anchor_name(id) || id.starts_with(':') || is_page_id(id)) return false;
  for (const std::string_view run : {"__"sv, "--"sv, "..."sv}) {
    if (id.find(run) != std::string_view::npos) return false;
  }
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] != '_') continue;
    if (i == 0 || i + 1 == id.size() || "-."sv.find(id[i - 1]) != std::string_view::npos ||
        "-.:"sv.find(id[i + 1]) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The n-th name made for an identifier inline text cannot keep: its letters and digits, each
// run of other characters one "-" (none at the end), "id-" first unless it starts with a
// letter ("id" for none), and "-n" after it from the second on (from the first on where the
// letters are an id of Asciidoctor's page).
std::string made_anchor_name(std::string_view id, std::size_t n) {
  std::string name;
  std::size_t pos = 0;
  while (pos < id.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(id, pos);
    const bool kept = c < 0x80 ? is_ascii_letter(static_cast<char>(c)) || (c >= '0' && c <= '9')
                               : unicode::is_alphabetic(c) ||
                                     unicode::general_category(c) == unicode::GeneralCategory::Nd;
    if (kept) {
      name.append(id, start, pos - start);
    } else if (!name.empty() && name.back() != '-') {
      name += '-';
    }
  }
  if (name.ends_with('-')) name.pop_back();
  std::size_t first = 0;
  if (name.empty()) {
    name = "id";
  } else if (!unicode::is_alphabetic(next_char(name, first))) {
    name.insert(0, "id-");
  }
  const bool page_id = is_page_id(name);
  if (n > 0 || page_id) {
    name += '-';
    name += std::to_string(page_id ? n + 1 : n);
  }
  return name;
}

}  // namespace

void append_paragraph_lines(std::string_view text, std::size_t lead, std::string& out) {
  append_guarded_lines(text, lead, kParagraphLines, out);
}

bool is_anchor_name(std::string_view id) {
  if (id.empty()) return false;
  std::size_t pos = 0;
  while (pos < id.size()) {
    const bool first = pos == 0;
    // Most identifiers are ASCII: a byte below 0x80 is a character of its own.
    const auto byte = static_cast<unsigned char>(id[pos]);
    const char32_t c = byte < 0x80 ? id[pos++] : next_char(id, pos);
    if (!(first ? is_anchor_start(c) : is_anchor_char(c))) return false;
  }
  return true;
}

const ast::AnchorRules& anchor_rules() {
  static constexpr ast::AnchorRules kRules{&is_inline_anchor_name, nullptr, &made_anchor_name};
  return kRules;
}

bool is_page_id(std::string_view id) {
  constexpr std::string_view kPageIds[] = {"header", "content", "footer", "footer-text",
                                           "footnotes", "toc", "toctitle", "preamble"};
  return std::ranges::find(kPageIds, id) != std::end(kPageIds);
}

bool claim_anchor(std::string_view name, WriterState& state) {
  if (state.written_anchors.count(name) != 0) return false;
  if (!state.budget->charge(BudgetItem::DocumentTree, kWrittenAnchorBytes)) return false;
  state.written_anchors.insert(name);
  return true;
}

std::string inline_anchor(std::string_view id, WriterState& state) {
  if (id.empty() || !(is_anchor_name(id) || state.ids->linked(id))) return {};
  const std::string_view name = state.names->name(id);
  if (!claim_anchor(name, state)) return {};
  std::string anchor = "[[";
  anchor += name;
  anchor += "]]";
  return anchor;
}

std::string linked_anchor(std::string_view id, WriterState& state) {
  return state.ids->linked(id) ? inline_anchor(id, state) : std::string();
}

std::string delimiter_for(std::string_view text, char c) {
  std::size_t longest = 0;
  for (const std::string_view line : split_text_lines(text)) {
    if (!line.empty() && line.find_first_not_of(c) == std::string_view::npos) {
      longest = std::max(longest, line.size());
    }
  }
  return std::string(std::max<std::size_t>(4, longest + 1), c);
}

std::string join_hard_breaks(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t hard_break = text.find(" +\n", i);
    if (hard_break == std::string_view::npos) {
      joined.append(text, i);
      break;
    }
    joined.append(text, i, hard_break - i);
    joined += ' ';
    i = hard_break + 3;
  }
  return joined;
}

void make_one_line(std::string& text) {
  if (text.find(" +\n") != std::string::npos) text = join_hard_breaks(text);
  replace_bytes(text.data(), text.size(), {{kSpaceMark, ' '}, {kSoftBreakMark, ' '}, {'\n', ' '}});
}

std::string one_line(std::string_view text) {
  std::string out(text);
  make_one_line(out);
  return out;
}

std::string_view trim_text(std::string_view text) {
  for (;;) {
    if (text.starts_with(" +\n")) {
      text.remove_prefix(3);
    } else if (text.starts_with(kSoftBreakMark)) {
      text.remove_prefix(1);
    } else {
      break;
    }
  }
  for (;;) {
    text = trim_end(text);
    if (!text.ends_with(kSoftBreakMark)) return text;
    text.remove_suffix(1);
  }
}

bool shows_nothing(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == kSpaceMark || text[i] == kSoftBreakMark || text[i] == '\n') {
      ++i;
    } else if (text.compare(i, 3, " +\n") == 0) {
      i += 3;
    } else if (!is_white_space_char(next_char(text, i))) {
      return false;
    }
  }
  return true;
}

void asciidoc_block(const ast::Block& block, std::string& out, const BlockContext& ctx) {
  const NestingGuard guard(ctx.state->depth);
  if (guard.too_deep() || ctx.state->stopped()) return;
  const OutputMark mark = ctx.state->mark(out);
  // Code blocks, tables and figures carry an identifier only when a link names it.
  const ast::Attr* linked_attr = nullptr;
  if (const auto* code = std::get_if<ast::CodeBlock>(&block)) linked_attr = &*code->attr;
  if (const auto* table = std::get_if<Box<ast::Table>>(&block)) linked_attr = &*(*table)->attr;
  if (const auto* figure = std::get_if<ast::Figure>(&block)) linked_attr = &*figure->attr;
  if (linked_attr != nullptr && ctx.state->ids->linked(linked_attr->identifier)) {
    write_anchor(out, ctx.state->names->name(linked_attr->identifier), *ctx.state);
  }
  std::visit(
      [&](const auto& node) {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para>) {
          write_paragraph(node.inlines, ctx.definition_text ? kDefinitionLines : kParagraphLines,
                          out, *ctx.state);
        } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
          write_line_block(node, out, *ctx.state);
        } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
          write_code_block(node, out);
        } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
          if (node.format->text == "asciidoc") {
            out += node.text;
            out += '\n';
          }
        } else if constexpr (std::is_same_v<T, ast::BlockQuote>) {
          write_block_quote(node, out, ctx);
        } else if constexpr (std::is_same_v<T, ast::OrderedList>) {
          write_ordered_list(node, out, ctx);
        } else if constexpr (std::is_same_v<T, ast::BulletList>) {
          write_bullet_list(node, out, ctx);
        } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
          write_definition_list(node, out, ctx);
        } else if constexpr (std::is_same_v<T, ast::Header>) {
          write_header(node, out, ctx);
        } else if constexpr (std::is_same_v<T, ast::HorizontalRule>) {
          if (!ends_with_empty_line(out, *ctx.state)) out += '\n';
          out += "'''''\n";
        } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
          BlockContext inner = ctx;
          inner.top_level = false;
          asciidoc_table(*node, out, inner);
        } else if constexpr (std::is_same_v<T, ast::Figure>) {
          write_figure(node, out, ctx);
        } else if constexpr (std::is_same_v<T, ast::Div>) {
          write_division(node, out, ctx);
        } else {
          static_assert(!sizeof(T), "every block kind is rendered");
        }
      },
      block.variant());
  ctx.state->charge(mark, out);
}

}  // namespace vel::asciidoc
