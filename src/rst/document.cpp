// The writer's entry, the block-sequence rules, the notes and substitutions after the body,
// the trims and the layout pass that turns the marker bytes into spaces and line ends.
#include <algorithm>
#include <string>
#include <string_view>
#include <variant>

#include "ast/anchors.hpp"
#include "core/budget.hpp"
#include "core/grow_buffer.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "rst/render.hpp"
#include "rst/rst_writer.hpp"

namespace vel::rst {
namespace {

bool is_marker(char c) { return c == kSpaceMarker || c == kBreakMarker; }

bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Removes white space and (when markers_too) marker bytes from the start.
std::string_view trim_start_of(std::string_view text, bool space_too) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_marker(text[i])) {
      ++i;
      continue;
    }
    if (!space_too) break;
    std::size_t next = i;
    if (!is_white_space_char(next_char(text, next))) break;
    i = next;
  }
  return text.substr(i);
}

std::string_view trim_end_of(std::string_view text, bool space_too) {
  while (!text.empty()) {
    if (is_marker(text.back())) {
      text.remove_suffix(1);
      continue;
    }
    if (!space_too) break;
    std::size_t start = text.size() - 1;
    while (start > 0 && !is_lead_byte(text[start])) --start;
    std::size_t pos = start;
    if (!is_white_space_char(next_char(text, pos))) break;
    text = text.substr(0, start);
  }
  return text;
}

// ---- Target names ------------------------------------------------------------------------

// The longest target name written: longer identifiers get a name made from their start.
constexpr std::size_t kMaxNameBytes = 1000;

// A character a target name cannot hold as written: white space would be folded, a
// backslash or backquote read as markup, an angle bracket ends an embedded reference.
bool breaks_target_name(char32_t c) {
  return c < 0x20 || c == 0x7F || is_white_space_char(c) || c == '\\' || c == '`' ||
         c == '<' || c == '>';
}

// A name of digits alone is a footnote's label ("[1]"), which the notes take. A name much
// longer than a line leaves no room on the lines that hold it.
bool is_target_name(std::string_view id) {
  if (id.empty() || id.size() > kMaxNameBytes) return false;
  bool digits = true;
  for (std::size_t pos = 0; pos < id.size();) {
    const char32_t c = next_char(id, pos);
    if (breaks_target_name(c)) return false;
    if (c < '0' || c > '9') digits = false;
  }
  return !digits;
}

void fold_target_name(std::string_view name, std::string& key) { key = fold_name(name); }

std::string make_target_name(std::string_view id, std::size_t n) {
  std::string name;
  bool digits = true;
  for (std::size_t pos = 0; pos < id.size() && name.size() < kMaxNameBytes - 24;) {
    const char32_t c = next_char(id, pos);
    if (c < '0' || c > '9') digits = false;
    append_utf8(name, breaks_target_name(c) ? U'-' : c);
  }
  if (digits) name.insert(0, "id-");
  if (n > 0) {
    name.push_back('-');
    name += std::to_string(n);
  }
  return name;
}

constexpr ast::AnchorRules kTargetRules{is_target_name, fold_target_name, make_target_name};

// The targets of the identifiers met while a block was written (from mark on), in one text,
// each as its own block.
std::string take_pending_targets(std::size_t mark, RstState& state) {
  std::string text;
  for (std::size_t i = mark; i < state.pending_targets.size(); ++i) {
    append_target(state.pending_targets[i], text, state);
    text += "\n\n";
  }
  state.pending_targets.resize(mark);
  return text;
}

// Asks for targets of the identifiers a block holds that its own text does not write: a
// code block's, a figure's, a table's and those of its row groups, rows and cells.
void ask_block_targets(const ast::Block& block, RstState& state) {
  const auto ask = [&](const ast::Attr& attr) { ask_target(attr.identifier, state); };
  if (const auto* code = std::get_if<ast::CodeBlock>(&block)) {
    ask(*code->attr);
  } else if (const auto* figure = std::get_if<ast::Figure>(&block)) {
    ask(*figure->attr);
  } else if (const auto* boxed = std::get_if<Box<ast::Table>>(&block)) {
    ask(*(*boxed)->attr);
    ast::table_attrs(**boxed, ask);
  }
}

// ---- Line length ------------------------------------------------------------------------

// What a byte adds to a line's length as docutils counts it: characters, a tab expanded to
// (at most) eight.
std::size_t char_columns(char c) {
  if (c == '\t') return 8;
  return is_lead_byte(c) ? 1 : 0;
}

// The bytes from a position to the next marker or line end, and the columns they take.
struct WordRun {
  std::size_t end = 0;
  std::size_t columns = 0;
};

WordRun word_run(std::string_view text, std::size_t pos) {
  std::size_t n = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (is_marker(c) || c == '\n') break;
    n += char_columns(c);
  }
  return {pos, n};
}

// The length of a list item's or line block line's marker and its space at the start of a
// line ("- ", "| ", "#. ", "12) ", "(iv) "), 0 for any other start: a line broken for length
// continues under the item's text.
std::size_t item_prefix_length(std::string_view line) {
  if (line.starts_with("- ") || line.starts_with("| ")) return 2;
  const bool parenthesised = line.starts_with('(');
  std::size_t i = parenthesised ? 1 : 0;
  const std::size_t first = i;
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (i < line.size() && line[i] == '#') {
    ++i;
  } else if (i < line.size() && is_digit(line[i])) {
    while (i < line.size() && is_digit(line[i])) ++i;
  } else {
    // A run of roman digits of one case, or one letter: what docutils takes for an
    // enumerator, and what a paragraph's start has escaped.
    for (const std::string_view roman : {std::string_view("ivxlcdm"), std::string_view("IVXLCDM")}) {
      while (i < line.size() && roman.find(line[i]) != std::string_view::npos) ++i;
      if (i > first) break;
    }
    if (i == first && i < line.size() && is_letter(line[i])) ++i;
  }
  if (i == first || i + 1 >= line.size()) return 0;
  const bool closed = parenthesised ? line[i] == ')' : (line[i] == '.' || line[i] == ')');
  return closed && line[i + 1] == ' ' ? i + 2 : 0;
}

// Whether text holds a character other than white space and markers.
bool has_visible_text(std::string_view text) { return !trim_markers_and_space(text).empty(); }

// Blocks after which a block quote would be read as part of the block before: an indented
// block after a directive (a figure, math, raw text, a container, a captioned table, or
// inside another block a heading's rubric) is the directive's content, and one after a
// list, a literal or a quote continues it.
bool quote_needs_separator(const ast::Block& previous, bool nested) {
  if (const auto* para = std::get_if<ast::Para>(&previous)) return is_display_math(para->inlines);
  if (const auto* plain = std::get_if<ast::Plain>(&previous)) {
    return is_display_math(plain->inlines);
  }
  if (const auto* table = std::get_if<Box<ast::Table>>(&previous)) {
    return !(*table)->caption.blocks.empty();
  }
  return (nested && std::holds_alternative<ast::Header>(previous)) ||
         std::holds_alternative<ast::LineBlock>(previous) ||
         std::holds_alternative<ast::CodeBlock>(previous) ||
         std::holds_alternative<ast::RawBlock>(previous) ||
         std::holds_alternative<ast::BlockQuote>(previous) ||
         std::holds_alternative<ast::OrderedList>(previous) ||
         std::holds_alternative<ast::BulletList>(previous) ||
         std::holds_alternative<ast::DefinitionList>(previous) ||
         std::holds_alternative<ast::Figure>(previous) ||
         std::holds_alternative<ast::Div>(previous);
}

// Whether docutils would read a list as more items of the list of the same kind before it.
bool continues_list(const ast::Block& previous, const ast::Block& block) {
  return previous.index() == block.index() &&
         (std::holds_alternative<ast::BulletList>(block) ||
          std::holds_alternative<ast::OrderedList>(block) ||
          std::holds_alternative<ast::DefinitionList>(block));
}

// Writes a block list one block after another. At the top level it also places
// transitions: docutils refuses one first in the document or a section, next to another,
// or last, so a rule writes only after a block that showed text and was not a title or a
// rule, and a rule that ends the body is taken out again.
void write_block_sequence(const ast::Blocks& blocks, std::string& out, RstState& state) {
  const ast::Block* previous = nullptr;
  const ast::Block* previous_visible = nullptr;
  std::size_t rule_start = 0;
  // A target alone (of a block that wrote nothing else) takes an indented block after it
  // as its URI.
  bool after_target = false;
  for (const ast::Block& block : blocks) {
    const bool is_rule = std::holds_alternative<ast::HorizontalRule>(block);
    if (is_rule) {
      if (state.nested || previous_visible == nullptr ||
          std::holds_alternative<ast::Header>(*previous_visible) ||
          std::holds_alternative<ast::HorizontalRule>(*previous_visible)) {
        continue;
      }
    }
    if (!state.nested) grow_ahead(out);
    const std::size_t before = out.size();
    if ((std::holds_alternative<ast::BlockQuote>(block) &&
         (after_target ||
          (previous != nullptr && quote_needs_separator(*previous, state.nested)))) ||
        (previous != nullptr && continues_list(*previous, block))) {
      out += "..\n\n";
    }
    const std::size_t start = out.size();
    const std::size_t target_mark = state.pending_targets.size();
    ask_block_targets(block, state);
    rst_block(block, out, state);
    const std::string targets =
        state.keep_targets_pending ? std::string() : take_pending_targets(target_mark, state);
    if (out.size() == start) {
      truncate_text(out, before, state);
      // The identifiers stay reachable: their targets point at what follows.
      if (!targets.empty()) {
        out += targets;
        after_target = true;
      }
      continue;
    }
    after_target = false;
    if (!targets.empty()) replace_text(out, start, 0, targets, state);
    if (!std::string_view(out).substr(state.text_start).ends_with("\n\n")) out.push_back('\n');
    previous = &block;
    if (has_visible_text(std::string_view(out).substr(start))) {
      previous_visible = &block;
      if (is_rule) rule_start = before;
    }
  }
  if (!state.nested && previous_visible != nullptr &&
      std::holds_alternative<ast::HorizontalRule>(*previous_visible)) {
    truncate_text(out, rule_start, state);
  }
}

void append_substitution(const Substitution& sub, std::string& out) {
  const std::size_t line = out.size();
  out += ".. |";
  out += sub.name;
  if (sub.replacement) {
    // The text on lines of its own, where its line breaks continue the directive.
    out += "| replace::\n";
    append_indented_lines(*sub.replacement, "   ", out);
    out += ".. _";
    out += sub.name;
    out += ": ";
    append_directive_uri(sub.url, count_chars(sub.name) + 6, 3, out);
    out += '\n';
    return;
  }
  out += "| image:: ";
  append_directive_uri(escape_uri(sub.url), count_chars(std::string_view(out).substr(line)), 3,
                       out);
  out += '\n';
  if (sub.alt) {
    out += "   :alt: ";
    append_option_text(*sub.alt, out);
    out += '\n';
  }
  if (sub.target) {
    out += "   :target: ";
    append_directive_uri(*sub.target, 12, 6, out);
    out += '\n';
  }
}

void remove_final_line_feeds(std::string& out) {
  while (!out.empty() && out.back() == '\n') out.pop_back();
}

void render_rst_document(const ast::Pandoc& document, std::string& out, Budget& budget) {
  RstState state;
  state.budget = &budget;
  const ast::DocumentIds ids(document.blocks, budget);
  const ast::AnchorNames anchors(ids.held(), kTargetRules, budget);
  state.ids = &ids;
  state.anchors = &anchors;
  std::string body;
  write_block_sequence(document.blocks, body, state);
  apply_indents(body, state);

  // Notes met while notes are rendered are numbered but not collected, so the list stays
  // as the body left it.
  const bool saved_in_notes = state.in_notes;
  state.in_notes = true;
  for (std::size_t i = 0; i < state.pending_notes.size(); ++i) {
    if (state.stopped()) return;
    const ast::Blocks blocks = std::move(state.pending_notes[i]);
    std::string text;
    const ApartText apart(state);
    rst_blocks(blocks, text, state);
    apply_indents(text, state);
    state.notes.emplace_back(trim_markers_and_space(text));
  }
  state.in_notes = saved_in_notes;

  // The notes and substitutions go after the body, in a text of their own: appended to the
  // body they would copy it once more into a larger buffer.
  std::string tail;
  const auto separate = [&] {
    if (!tail.empty()) {
      remove_final_line_feeds(tail);
      tail += "\n\n";
    } else if (!body.empty()) {
      remove_final_line_feeds(body);
      tail += "\n\n";
    }
  };
  for (std::size_t k = 0; k < state.notes.size(); ++k) {
    separate();
    tail += ".. [";
    tail += std::to_string(k + 1);
    tail += "]\n";
    append_indented_lines(state.notes[k], "   ", tail);
  }

  if (!state.substitutions.empty() || !state.trailing_targets.empty()) {
    separate();
    for (const Substitution& sub : state.substitutions) append_substitution(sub, tail);
    for (const std::string& target : state.trailing_targets) {
      tail += target;
      tail += '\n';
    }
  }

  // The layout pass's copy of it all. The tail, when there is one, starts a line and holds
  // more than white space: the body needs no trimming then, and the layout of the two texts
  // one after the other is the layout of them joined.
  if (!budget.charge(BudgetItem::Output, body.size() + tail.size())) return;
  const std::size_t start = out.size();
  const std::string_view body_text = tail.empty() ? trim_end(body) : std::string_view(body);
  const std::string_view tail_text = trim_end(tail);
  // Broken lines add their indents: room for a few, so that the output is not copied into a
  // buffer twice its size for the last bytes.
  const std::size_t text_size = body_text.size() + tail_text.size();
  out.reserve(out.size() + text_size + text_size / 32 + 1);
  layout_rst(body_text, out);
  layout_rst(tail_text, out);
  if (out.size() > start) out.push_back('\n');
}

}  // namespace

void write_rst(const ast::Pandoc& document, std::string& out) {
  Budget budget = Budget::unlimited();
  render_rst_document(document, out, budget);
}

Result<std::string, BudgetOverrun> write_rst(const ast::Pandoc& document, Budget& budget) {
  std::string out;
  render_rst_document(document, out, budget);
  if (!budget.ok()) return Err{*budget.overrun()};
  return out;
}

std::optional<std::string_view> held_link_id(std::string_view url, const RstState& state) {
  return state.ids->link_target(url);
}

bool needs_target(std::string_view id, const RstState& state) {
  return state.ids->linked(id) && state.targeted.count(std::string(id)) == 0;
}

std::string escaped_target_name(std::string_view id, const RstState& state) {
  const std::string_view name = state.anchors->name(id);
  std::string out;
  out.reserve(name.size() + 2);
  // ".. __" is an anonymous target.
  if (name.starts_with('_')) out.push_back('\\');
  for (const char c : name) {
    if (c == ':' || c == '@') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string fold_name(std::string_view name) {
  // Most names are ASCII without white space: lowered byte by byte, nothing to join.
  if (std::all_of(name.begin(), name.end(), [](char c) {
        return c > ' ' && static_cast<unsigned char>(c) < 0x80;
      })) {
    std::string key(name);
    for (char& c : key) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return key;
  }
  std::string lower;
  lower.reserve(name.size());
  unicode::append_lowercase_text(lower, name);
  return join_white_space(lower);
}

std::string join_white_space(std::string_view text) {
  // Python's str.split takes the separators below U+0020 for white space too.
  const auto is_space = [](char32_t c) {
    return (c >= 0x1C && c <= 0x1F) || is_white_space_char(c);
  };
  std::string joined;
  joined.reserve(text.size());
  bool space = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    if (is_space(c)) {
      space = !joined.empty();
      continue;
    }
    if (space) joined.push_back(' ');
    space = false;
    joined.append(text, start, pos - start);
  }
  return joined;
}

bool take_name(std::string_view name, RstState& state) {
  std::string key = fold_name(name);
  // The identifiers' target names are held by their table.
  if (state.anchors->clashes(key)) return false;
  const bool free = state.names.insert(std::move(key)).second;
  if (free) state.budget->charge(BudgetItem::DocumentTree, name.size() + sizeof(std::string));
  return free;
}

void release_name(std::string_view name, RstState& state) { state.names.erase(fold_name(name)); }

void ask_target(std::string_view id, RstState& state) {
  if (!needs_target(id, state)) return;
  state.targeted.emplace(id);
  state.pending_targets.emplace_back(id);
}

void append_target(std::string_view id, std::string& out, RstState& state) {
  out += ".. _";
  out += escaped_target_name(id, state);
  out.push_back(':');
  state.targeted.emplace(id);
}

void append_directive_uri(std::string_view uri, std::size_t line_chars, std::size_t indent,
                          std::string& out) {
  if (line_chars + count_chars(uri) <= kMaxLineChars) {
    out += uri;
    return;
  }
  std::string separator = "\n";
  separator.append(indent, ' ');
  out += join_pieces(uri, kPieceBytes, separator, PieceCut::Anywhere);
}

// An option's text, continued on lines indented past the option's name when it would pass
// the line length limit: cut at its spaces, and a word longer than a line where a line end
// changes no markup.
void append_option_text(std::string_view text, std::string& out) {
  if (count_chars(text) + 12 <= kMaxLineChars) {
    out += text;
    return;
  }
  std::size_t line = 0;
  for (std::string_view word : split_at_byte(text, ' ')) {
    if (word.empty()) continue;
    if (line > 0 && line + word.size() + 1 > kPieceBytes) {
      out += "\n      ";
      line = 0;
    } else if (line > 0) {
      out.push_back(' ');
      ++line;
    }
    if (word.size() > kPieceBytes) {
      out += join_pieces(word, kPieceBytes, "\n      ", PieceCut::OutsideMarkup);
      line = kPieceBytes;
    } else {
      out += word;
      line += word.size();
    }
  }
}

std::string join_pieces(std::string_view text, std::size_t piece, std::string_view separator,
                        PieceCut cut) {
  const bool escapes = cut != PieceCut::Literal;
  const auto is_markup_char = [](char c) { return c == '*' || c == '_' || c == '`' || c == '|'; };
  std::string out;
  out.reserve(text.size() + (text.size() / piece + 1) * separator.size());
  std::size_t piece_start = 0;
  // Whether the unit before the position is a markup character that is not escaped.
  bool after_markup_char = false;
  // The text goes unit by unit: a character, or a backslash and the character it escapes.
  for (std::size_t i = 0; i < text.size();) {
    const bool escaped = escapes && text[i] == '\\' && i + 1 < text.size();
    std::size_t end = escaped ? i + 1 : i;
    next_char(text, end);
    const bool markup_char = !escaped && is_markup_char(text[i]);
    if (i > 0 && i - piece_start >= piece) {
      bool may_cut = true;
      if (cut == PieceCut::BetweenEscapes || cut == PieceCut::OutsideMarkup) {
        std::size_t pos = i;
        const char32_t c = next_char(text, pos);
        may_cut = !is_marker(text[i]) && !is_white_space_char(c);
      }
      if (cut == PieceCut::OutsideMarkup && (markup_char || after_markup_char)) may_cut = false;
      if (may_cut) {
        out += separator;
        piece_start = i;
      }
    }
    out.append(text, i, end - i);
    after_markup_char = markup_char;
    i = end;
  }
  return out;
}

void rst_blocks(const ast::Blocks& blocks, std::string& out, RstState& state) {
  NestingGuard guard(state.depth);
  if (guard.too_deep()) return;
  const bool saved = state.nested;
  state.nested = true;
  write_block_sequence(blocks, out, state);
  state.nested = saved;
}

void rst_caption_blocks(const ast::Blocks& blocks, std::string& out, RstState& state) {
  const bool saved = state.keep_targets_pending;
  state.keep_targets_pending = true;
  rst_blocks(blocks, out, state);
  state.keep_targets_pending = saved;
}

void append_indented_lines(std::string_view text, std::string_view prefix, std::string& out) {
  for (std::string_view line : split_text_lines(trim_end(text))) {
    if (!line.empty()) {
      out += prefix;
      out += line;
    }
    out.push_back('\n');
  }
}

std::size_t text_width(std::string_view text, CombiningColumn combining) {
  std::size_t width = 0;
  for (std::string_view line : split_text_lines(text)) {
    const std::size_t n = column_width(line, combining);
    if (n > width) width = n;
  }
  return width;
}

std::string_view trim_markers_and_space(std::string_view text) {
  return trim_end_of(trim_start_of(text, true), true);
}

std::string_view trim_markers(std::string_view text) {
  return trim_end_of(trim_start_of(text, false), false);
}

std::string_view trim_end_markers_and_space(std::string_view text) {
  return trim_end_of(text, true);
}

std::string one_line(std::string_view text) {
  std::string out = flatten_markers(text);
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

std::string break_soft_lines(std::string_view text, std::size_t indent) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(kBreakMarker, start), text.size());
    out.append(text.substr(start, end - start));
    if (end == text.size()) break;
    out.push_back('\n');
    out.append(indent, ' ');
    start = end + 1;
  }
  return out;
}

void layout_rst(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  std::size_t indent = 0;
  std::size_t hanging = 0;
  std::size_t column = 0;
  bool at_line_start = true;
  // The text goes out a word at a time; the word after a space, measured to decide on a
  // break there, is not measured again.
  WordRun next;
  bool next_measured = false;
  // Where the line being written ends (see end_of_marked_run), and up to where its text goes
  // a word at a time.
  std::size_t line_end = std::string_view::npos;
  std::size_t by_words_until = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (at_line_start) {
      // A soft break continues at the line's own indent; renderers that need a deeper
      // one (list items, line blocks) break their lines themselves.
      std::size_t line_start = i;
      while (line_start < text.size() && text[line_start] == ' ') ++line_start;
      indent = line_start - i;
      hanging = indent + item_prefix_length(text.substr(line_start));
      column = 0;
      at_line_start = false;
    }
    // Most lines are far shorter than the limit: the text up to the line's end or its next
    // soft break, when it fits whole and holds no tab, breaks at none of its spaces and is
    // copied in one run, its spaces' markers made spaces. Its end is written below.
    if (i >= by_words_until) {
      static_assert(kBreakMarker == '\1');
      const std::size_t end = end_of_marked_run(text, i, line_end);
      const std::string_view run = text.substr(i, end - i);
      const std::size_t columns = count_chars(run);
      if (column + columns <= kMaxLineChars && run.find('\t') == std::string_view::npos) {
        const std::size_t at = out.size();
        out += run;
        replace_bytes(out.data() + at, run.size(), {{kSpaceMarker, ' '}});
        column += columns;
        i = end;
        next_measured = false;
      } else {
        by_words_until = end;
      }
    }
    const WordRun word = next_measured ? next : word_run(text, i);
    next_measured = false;
    out.append(text.substr(i, word.end - i));
    column += word.columns;
    i = word.end;
    if (i == text.size()) break;
    const char c = text[i++];
    if (c == kSpaceMarker) {
      // A line that would pass docutils' limit breaks at the space, continuing under the
      // text of its block.
      if (column > hanging) {
        next = word_run(text, i);
        next_measured = true;
      }
      if (column > hanging && column + 1 + next.columns > kMaxLineChars) {
        out.push_back('\n');
        out.append(hanging, ' ');
        column = hanging;
      } else {
        out.push_back(' ');
        ++column;
      }
    } else if (c == kBreakMarker) {
      out.push_back('\n');
      out.append(indent, ' ');
      column = indent;
    } else {
      out.push_back(c);
      if (c == '\n') at_line_start = true;
      column += char_columns(c);
    }
  }
}

}  // namespace vel::rst
