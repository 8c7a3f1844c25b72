// The writer's entry, the block-sequence rules, the notes and substitutions after the body,
// the trims and the layout pass that turns the marker bytes into spaces and line ends.
#include <string>
#include <string_view>
#include <variant>

#include "core/text.hpp"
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

// Writes a block list one block after another. At the top level it also places
// transitions: docutils refuses one first in the document or a section, next to another,
// or last, so a rule writes only after a block that showed text and was not a title or a
// rule, and a rule that ends the body is taken out again.
void write_block_sequence(const ast::Blocks& blocks, std::string& out, RstState& state) {
  const ast::Block* previous = nullptr;
  const ast::Block* previous_visible = nullptr;
  std::size_t rule_start = 0;
  for (const ast::Block& block : blocks) {
    const bool is_rule = std::holds_alternative<ast::HorizontalRule>(block);
    if (is_rule) {
      if (state.nested || previous_visible == nullptr ||
          std::holds_alternative<ast::Header>(*previous_visible) ||
          std::holds_alternative<ast::HorizontalRule>(*previous_visible)) {
        continue;
      }
    }
    const std::size_t before = out.size();
    if (std::holds_alternative<ast::BlockQuote>(block) && previous != nullptr &&
        quote_needs_separator(*previous, state.nested)) {
      out += "..\n\n";
    }
    const std::size_t start = out.size();
    rst_block(block, out, state);
    if (out.size() == start) {
      out.resize(before);
      continue;
    }
    if (!out.ends_with("\n\n")) out.push_back('\n');
    previous = &block;
    if (has_visible_text(std::string_view(out).substr(start))) {
      previous_visible = &block;
      if (is_rule) rule_start = before;
    }
  }
  if (!state.nested && previous_visible != nullptr &&
      std::holds_alternative<ast::HorizontalRule>(*previous_visible)) {
    out.resize(rule_start);
  }
}

void remove_final_line_feeds(std::string& out) {
  while (!out.empty() && out.back() == '\n') out.pop_back();
}

void render_rst_document(const ast::Pandoc& document, std::string& out, Budget& budget) {
  RstState state;
  state.budget = &budget;
  std::string body;
  write_block_sequence(document.blocks, body, state);

  // Notes met while notes are rendered are numbered but not collected, so the list stays
  // as the body left it.
  const bool saved_in_notes = state.in_notes;
  state.in_notes = true;
  for (std::size_t i = 0; i < state.pending_notes.size(); ++i) {
    if (state.stopped()) return;
    const ast::Blocks blocks = std::move(state.pending_notes[i]);
    std::string text;
    rst_blocks(blocks, text, state);
    state.notes.emplace_back(trim_markers_and_space(text));
  }
  state.in_notes = saved_in_notes;

  for (std::size_t k = 0; k < state.notes.size(); ++k) {
    if (!body.empty()) {
      remove_final_line_feeds(body);
      body += "\n\n";
    }
    body += ".. [";
    body += std::to_string(k + 1);
    body += "]\n";
    append_indented_lines(state.notes[k], "   ", body);
  }

  if (!state.substitutions.empty()) {
    if (!body.empty()) {
      remove_final_line_feeds(body);
      body += "\n\n";
    }
    for (const ImageSubstitution& sub : state.substitutions) {
      body += ".. |";
      body += sub.name;
      body += "| image:: ";
      body += escape_uri(sub.url);
      body += '\n';
      if (sub.target) {
        body += "   :target: ";
        body += escape_uri(*sub.target);
        body += '\n';
      }
    }
  }

  // The notes and substitutions joined to the body, then the layout pass's copy of it all.
  if (!budget.charge(BudgetItem::Output, body.size())) return;
  const std::size_t start = out.size();
  layout_rst(trim_end(body), out);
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

void rst_blocks(const ast::Blocks& blocks, std::string& out, RstState& state) {
  NestingGuard guard(state.depth);
  if (guard.too_deep()) return;
  const bool saved = state.nested;
  state.nested = true;
  write_block_sequence(blocks, out, state);
  state.nested = saved;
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

std::string indent_rst_block(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + 4);
  append_indented_lines(text, "   ", out);
  out.push_back('\n');
  return out;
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
  for (char c : text) {
    if (c == kBreakMarker) {
      out.push_back('\n');
      out.append(indent, ' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void layout_rst(std::string_view text, std::string& out) {
  out.reserve(out.size() + text.size());
  std::size_t line_start = 0;
  std::size_t indent = 0;
  bool at_line_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (at_line_start) {
      // A soft break continues at the line's own indent; renderers that need a deeper
      // one (list items, line blocks) break their lines themselves.
      line_start = i;
      while (line_start < text.size() && text[line_start] == ' ') ++line_start;
      indent = line_start - i;
      at_line_start = false;
    }
    if (c == kSpaceMarker) {
      out.push_back(' ');
    } else if (c == kBreakMarker) {
      out.push_back('\n');
      out.append(indent, ' ');
    } else {
      out.push_back(c);
      if (c == '\n') at_line_start = true;
    }
  }
}

}  // namespace vel::rst
