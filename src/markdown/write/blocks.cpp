// The block writer: every block kind as Markdown lines under a prefix.
#include <algorithm>
#include <limits>
#include <type_traits>
#include <utility>
#include <variant>

#include "ast/helpers.hpp"
#include "ast/note_budget.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "markdown/read/header_ids.hpp"
#include "markdown/write/internal.hpp"

namespace vel::markdown {
namespace {

using namespace std::string_view_literals;

const std::string kRuleLine(72, '-');

// Blocks after which an indented code block would be read into them. A definition list counts:
// its definitions' lines take an indented line after them as theirs (the extended flavour), or
// stand unindented, so that code ending a definition and code after the list would be read as
// one block (the other flavours).
bool is_container(const ast::Block& block) {
  return std::holds_alternative<ast::BlockQuote>(block) ||
         std::holds_alternative<ast::OrderedList>(block) ||
         std::holds_alternative<ast::BulletList>(block) ||
         std::holds_alternative<ast::DefinitionList>(block);
}

// Whether the extended flavour's reader makes a figure of a paragraph of these inlines: a
// lone picture with a description.
bool reads_as_figure(const ast::Inlines& inlines) {
  if (inlines.size() != 1) return false;
  const auto* image = std::get_if<ast::Image>(&inlines[0]);
  return image != nullptr && !image->inlines.empty();
}

bool is_text_block(const ast::Block& block) {
  return std::holds_alternative<ast::Plain>(block) || std::holds_alternative<ast::Para>(block);
}

// Raw blocks of other formats than HTML have no place in these flavours and are passed over
// as if absent.
bool is_skipped(const MarkdownWriter& w, const ast::Block& block) {
  if (w.extended()) return false;
  const auto* raw = std::get_if<ast::RawBlock>(&block);
  return raw != nullptr && raw->format->text != "html";
}

// Whether a line holds nothing but spaces and tabs (an indented code block drops such lines
// at its start and end).
bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Whether the block is the first of a definition: indented code there would be read as more of
// the term's paragraph (the other flavours write the first definition on it) or as code
// indented past the definition's own indent (the extended flavour).
bool starts_definition(const MarkdownWriter& w, const BlockContext& context) {
  return context.first_in == 1 || context.first_in == 3 ||
         (context.first_in == 2 && !w.extended());
}

bool writes_indented_code(const MarkdownWriter& w, const ast::CodeBlock& code,
                          const BlockContext& context) {
  if (!code.attr->empty() || context.after_container || context.item_start ||
      context.after_tight_block || context.after_indented_code || context.note_start ||
      starts_definition(w, context)) {
    return false;
  }
  const std::string_view text = code.text;
  if (text.empty() || text.front() == '\n' || text.back() == '\n') return false;
  const std::vector<std::string_view> lines = split_at_line_feeds(text);
  return !is_blank_line(lines.front()) && !is_blank_line(lines.back());
}

void write_code_block(MarkdownWriter& w, std::string& out, const ast::CodeBlock& code,
                      std::string_view prefix, const BlockContext& context) {
  std::string text;
  append_document_text(text, code.text);
  if (writes_indented_code(w, code, context)) {
    std::string line;
    for (const std::string_view piece : split_at_line_feeds(text)) {
      line.assign("    ");
      line += piece;
      push_prefixed_line(out, prefix, piece.empty() ? std::string_view() : line);
    }
    return;
  }
  const std::optional<std::size_t> longest = longest_fence_line(text);
  const std::string fence(longest ? std::max<std::size_t>(3, *longest + 1) : 3, '`');
  std::string opening = fence;
  const ast::Attr& attr = *code.attr;
  if (w.extended()) {
    if (attr.classes.size() == 1 && attr.identifier.empty() && attr.attributes.empty()) {
      opening += ' ';
      append_document_text(opening, attr.classes[0]);
    } else if (const std::optional<std::string> block = attribute_block(attr)) {
      opening += ' ';
      opening += *block;
    }
  } else {
    for (const std::string& name : attr.classes) {
      if (name == "sourceCode") continue;
      opening += ' ';
      append_document_text(opening, name);
      break;
    }
  }
  push_prefixed_line(out, prefix, opening);
  if (!text.empty()) {
    for (const std::string_view line : split_at_line_feeds(text)) {
      push_prefixed_line(out, prefix, line);
    }
  }
  push_prefixed_line(out, prefix, fence);
}

void write_horizontal_rule(std::string& out, std::string_view prefix,
                           const BlockContext& context) {
  if (context.item_start) {
    // On the marker line; after a "*" bullet stars would make the whole line a rule.
    push_prefixed_line(out, prefix, context.item_bullet == '*' ? "---" : "***");
    return;
  }
  if (context.after_tight_text) {
    // Dashes right under text make that text a heading.
    push_prefixed_line(out, prefix, "***");
    return;
  }
  if (context.prefixed_first || context.first_in == 1) {
    out += prefix;
    out += '\n';
    push_blank_line(out, prefix);
  } else if (context.first_in == 2) {
    push_blank_line(out, prefix);
  }
  push_prefixed_line(out, prefix, kRuleLine);
}

void write_line_block(MarkdownWriter& w, std::string& out, const ast::LineBlock& block,
                      std::string_view prefix) {
  if (w.extended()) {
    for (const ast::Inlines& line : block.lines) {
      const std::string text = write_inlines(w, line);
      if (text.empty()) {
        out += prefix;
        out += "| \n";
      } else {
        push_prefixed_line(out, prefix, "| " + text);
      }
    }
    return;
  }
  std::string text;
  const bool continued = w.text_continues;
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    if (i > 0) text += "  \n";
    // The lines make one paragraph.
    w.text_continues = continued || i > 0;
    text += write_inlines(w, block.lines[i]);
  }
  w.text_continues = continued;
  write_wrapped_text(out, prefix, text, w.wrap);
}

void write_raw_block(MarkdownWriter& w, std::string& out, const ast::RawBlock& raw,
                     std::string_view prefix) {
  if (!w.extended() && raw.format->text != "html") return;
  std::string text;
  append_document_text(text, raw.text);
  trim_line_ends(text);
  for (const std::string_view line : split_at_line_feeds(text)) {
    push_prefixed_line(out, prefix, line);
  }
}

// ---- Lists ---------------------------------------------------------------------------------

template <class List>
bool list_is_loose(const MarkdownWriter& w, const List& list) {
  for (const ast::Blocks& item : list.items) {
    for (const ast::Block& block : item) {
      if (std::holds_alternative<ast::Para>(block) ||
          std::holds_alternative<Box<ast::Table>>(block) ||
          (w.extended() && std::holds_alternative<ast::HorizontalRule>(block))) {
        return true;
      }
    }
  }
  return false;
}

// Adjacent bullet lists take turns with the bullets, so the second does not continue the
// first when read back.
void toggle_bullet(MarkdownWriter& w) { w.bullet_char = w.bullet_char == '-' ? '*' : '-'; }

// Whether what a block wrote from `start` on is blank lines alone (a paragraph of only a break,
// an empty list, raw content of another format): it shows nothing.
bool wrote_nothing(std::string_view out, std::size_t start, std::string_view prefix) {
  const std::string_view blank = trim_end(prefix);
  std::string_view written = out.substr(start);
  while (!written.empty()) {
    if (!written.starts_with(blank) || written.size() == blank.size() ||
        written[blank.size()] != '\n') {
      return false;
    }
    written.remove_prefix(blank.size() + 1);
  }
  return true;
}

// Takes back a block that showed nothing, with the separator before it (from `start` on): a
// blank line there would end an item that it starts, or part code blocks that then read as one.
// The place it took (an item's start, a definition's, a note's) passes to the next block.
void take_back(MarkdownWriter& w, std::string& out, std::size_t start,
               const BlockContext& context, char bullet) {
  out.resize(start);
  w.item_start = context.item_start;
  w.item_bullet = context.item_bullet;
  w.first_in = context.first_in;
  w.note_start = context.note_start;
  w.bullet_char = bullet;
}

// Whether a block wrote raw HTML that a reader takes to go on to the next blank line: the lines
// right after it would be read into it.
bool leaves_html_open(const ast::Block& block, std::string_view out, std::size_t start,
                      std::string_view prefix) {
  if (std::holds_alternative<ast::RawBlock>(block)) return true;
  if (!std::holds_alternative<ast::Figure>(block) && !std::holds_alternative<ast::Div>(block) &&
      !std::holds_alternative<Box<ast::Table>>(block)) {
    return false;
  }
  std::string_view written = trim_end(out.substr(start));
  written.remove_prefix(std::min(written.size(), written.rfind('\n') + 1));
  return written.substr(std::min(written.size(), prefix.size())).starts_with('<');
}

// The blocks of a tight item, one after another without blank lines.
void write_tight_item_blocks(MarkdownWriter& w, std::string& out, const ast::Blocks& blocks,
                             std::string_view prefix) {
  const ast::Block* previous = nullptr;
  bool previous_indented_code = false;
  bool previous_html = false;
  for (const ast::Block& block : blocks) {
    if (is_skipped(w, block)) continue;
    const std::size_t start = out.size();
    const char bullet = w.bullet_char;
    BlockContext context;
    context.after_container = previous != nullptr && is_container(*previous);
    context.item_start = std::exchange(w.item_start, false);
    context.item_bullet = std::exchange(w.item_bullet, 0);
    context.first_in = std::exchange(w.first_in, 0);
    context.after_tight_block = previous != nullptr;
    context.after_tight_text = previous != nullptr && is_text_block(*previous);
    context.after_indented_code = previous_indented_code;
    if (previous != nullptr) {
      if (std::holds_alternative<ast::BulletList>(*previous) &&
          std::holds_alternative<ast::BulletList>(block)) {
        toggle_bullet(w);
      }
      const auto* ordered = std::get_if<ast::OrderedList>(&block);
      if (previous_html) {
        push_blank_line(out, prefix);
      } else if (ordered != nullptr && ordered->list_attributes.start != 1 &&
                 is_text_block(*previous)) {
        // Only a list starting at 1 may interrupt a paragraph; any other start needs a blank
        // line before it (the item then reads back as a loose one).
        push_blank_line(out, prefix);
      }
    }
    const auto* code = std::get_if<ast::CodeBlock>(&block);
    const bool indented_code = code != nullptr && writes_indented_code(w, *code, context);
    const std::size_t block_start = out.size();
    write_block(w, out, block, prefix, context);
    if (wrote_nothing(out, block_start, prefix)) {
      take_back(w, out, start, context, bullet);
      continue;
    }
    previous = &block;
    previous_indented_code = indented_code;
    previous_html = leaves_html_open(block, out, block_start, prefix);
  }
}

// The check-box state of a bullet item: 0 unchecked, 1 checked, 2 not a task item.
std::uint8_t task_state(const ast::Blocks& item) {
  if (item.empty()) return 2;
  const ast::Inlines* inlines = nullptr;
  if (const auto* plain = std::get_if<ast::Plain>(&item[0])) inlines = &plain->inlines;
  if (const auto* para = std::get_if<ast::Para>(&item[0])) inlines = &para->inlines;
  if (inlines == nullptr || inlines->empty()) return 2;
  const auto* str = std::get_if<ast::Str>(&inlines->front());
  if (str == nullptr) return 2;
  if (str->text == "\u2610") return 0;
  if (str->text == "\u2612") return 1;
  return 2;
}

// The item without its check box: the first Str and a Space after it dropped.
ast::Blocks task_item_blocks(const ast::Blocks& item) {
  ast::Blocks copy = item;
  ast::Inlines& inlines = std::holds_alternative<ast::Plain>(copy[0])
                              ? std::get<ast::Plain>(copy[0]).inlines
                              : std::get<ast::Para>(copy[0]).inlines;
  std::size_t drop = 1;
  if (inlines.size() > 1 && std::holds_alternative<ast::Space>(inlines[1])) drop = 2;
  inlines.erase(inlines.begin(), inlines.begin() + static_cast<std::ptrdiff_t>(drop));
  return copy;
}

void write_item(MarkdownWriter& w, std::string& out, const ast::Blocks& blocks, bool loose,
                std::string_view prefix, std::string_view marker, std::size_t indent_width,
                char bullet) {
  const std::string indent(indent_width, ' ');
  const std::string inner_prefix = w.wrap ? std::string(prefix) + indent : std::string();
  std::string body;
  w.item_start = true;
  w.item_bullet = bullet;
  if (loose) {
    write_blocks(w, body, blocks, inner_prefix);
  } else {
    write_tight_item_blocks(w, body, blocks, inner_prefix);
  }
  // Nothing was written when every block was passed over.
  w.item_start = false;
  w.item_bullet = 0;
  trim_line_ends(body);
  const std::vector<std::string_view> lines = split_at_line_feeds(body);
  std::string_view first = lines.front();
  if (!inner_prefix.empty() && first.starts_with(inner_prefix)) {
    first.remove_prefix(inner_prefix.size());
  }
  std::string line(marker);
  line += first;
  push_prefixed_line(out, prefix, line);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].empty()) {
      push_blank_line(out, prefix);
    } else if (!w.wrap) {
      out += prefix;
      out += indent;
      out += lines[i];
      out += '\n';
    } else {
      out += lines[i];
      out += '\n';
    }
  }
}

void write_ordered_list(MarkdownWriter& w, std::string& out, const ast::OrderedList& list,
                        std::string_view prefix) {
  if (list.items.empty()) return;
  const bool loose = list_is_loose(w, list);
  const ast::ListAttributes& attributes = list.list_attributes;
  const ast::ListNumberStyle style =
      w.extended() ? attributes.style : ast::ListNumberStyle::Decimal;
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i > 0 && loose) push_blank_line(out, prefix);
    std::string marker;
    const std::string number =
        ast::list_marker_number(style, ast::list_item_number(attributes.start, i));
    switch (attributes.delim) {
      case ast::ListNumberDelim::OneParen:
        marker = number + ")";
        break;
      case ast::ListNumberDelim::TwoParens:
        marker = w.extended() ? "(" + number + ")" : number + ")";
        break;
      default:
        marker = number + ".";
    }
    const std::size_t width = std::max<std::size_t>(4, count_chars(marker) + 1);
    marker.resize(marker.size() + (width - count_chars(marker)), ' ');
    write_item(w, out, list.items[i], loose, prefix, marker, width, 0);
  }
}

void write_bullet_list(MarkdownWriter& w, std::string& out, const ast::BulletList& list,
                       std::string_view prefix) {
  if (list.items.empty()) return;
  const bool loose = list_is_loose(w, list);
  // Read once: the items' own lists may toggle it.
  const char bullet = w.bullet_char;
  const bool tasks = !w.is(MarkdownWriteFlavour::CommonMark);
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i > 0 && loose) push_blank_line(out, prefix);
    const ast::Blocks& item = list.items[i];
    const std::uint8_t state = tasks ? task_state(item) : 2;
    std::string marker(1, bullet);
    if (state == 2) {
      marker += ' ';
      write_item(w, out, item, loose, prefix, marker, 2, bullet);
    } else {
      marker += state == 0 ? " [ ] " : " [x] ";
      // The copies are kept to the end (notes in them are written there): a task list
      // nested in another is copied with each item around it.
      if (!ast::charge_copy(*w.budget, item)) return;
      w.item_copies.push_back(std::make_unique<const ast::Blocks>(task_item_blocks(item)));
      write_item(w, out, *w.item_copies.back(), loose, prefix, marker, 2, bullet);
    }
  }
}

// ---- Definition lists, headers, figures, divs -------------------------------------------

void write_definition_list(MarkdownWriter& w, std::string& out, const ast::DefinitionList& list,
                           std::string_view prefix) {
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i > 0) push_blank_line(out, prefix);
    const ast::DefinitionItem& item = list.items[i];
    const std::string term = write_inlines(w, item.term);
    if (w.extended()) {
      write_wrapped_text(out, prefix, term, w.wrap);
      for (const ast::Blocks& definition : item.definitions) {
        const bool tight = !definition.empty() && std::holds_alternative<ast::Plain>(definition[0]);
        if (!tight) push_blank_line(out, prefix);
        std::string text;
        w.first_in = 1;
        write_blocks(w, text, definition, "");
        w.first_in = 0;
        trim_line_ends(text);
        const std::vector<std::string_view> lines = split_at_line_feeds(text);
        push_prefixed_line(out, prefix, ":   " + std::string(lines.front()));
        for (std::size_t j = 1; j < lines.size(); ++j) {
          if (lines[j].empty()) {
            push_blank_line(out, prefix);
          } else {
            push_prefixed_line(out, prefix, "    " + std::string(lines[j]));
          }
        }
      }
      continue;
    }
    if (item.definitions.empty()) {
      write_wrapped_text(out, prefix, term, w.wrap);
      continue;
    }
    std::string first;
    w.first_in = 2;
    // The first definition goes on the term's paragraph.
    const bool continued = std::exchange(w.text_continues, true);
    write_blocks(w, first, item.definitions[0], "");
    w.text_continues = continued;
    w.first_in = 0;
    trim_line_ends(first);
    write_wrapped_text(out, prefix, term + "  \n" + first, w.wrap);
    for (std::size_t j = 1; j < item.definitions.size(); ++j) {
      push_blank_line(out, prefix);
      // Unindented, right after the definition before it: code here would join code there.
      w.first_in = 3;
      write_blocks(w, out, item.definitions[j], prefix);
      w.first_in = 0;
    }
  }
}

void write_header(MarkdownWriter& w, std::string& out, const ast::Header& header,
                  std::string_view prefix) {
  std::string text = write_nested_inlines(w, header.inlines);
  // Breaks and spaces at a header's ends show nothing.
  drop_trailing_breaks(text);
  drop_leading_white_space(text);
  const bool setext =
      (header.level == 1 || header.level == 2) && text.find('\n') != std::string::npos;
  if (!setext) {
    // On the one line of an ATX header a break can only be a space; its backslash would show.
    drop_break_backslashes(text);
    drop_leading_white_space(text);
  }
  while (text.ends_with('\n') || text.ends_with(' ')) text.pop_back();
  if (w.extended()) {
    ast::Attr attr = *header.attr;
    // An identifier the reader would make itself is left out.
    if (attr.identifier ==
        slugify(ast::inlines_to_string(header.inlines), MarkdownReadFlavour::Markdown)) {
      attr.identifier.clear();
    }
    if (const std::optional<std::string> block = attribute_block(attr)) {
      text += ' ';
      text += *block;
    }
  } else if (const std::string& id = header.attr->identifier; !id.empty()) {
    // These flavours give a header no identifier (commonmark) or one made from its text,
    // with "-" and a number after it where an earlier header took it: a link to any other
    // one reaches an anchor before the text.
    bool made = false;
    if (!w.is(MarkdownWriteFlavour::CommonMark)) {
      const std::string slug =
          slugify(ast::inlines_to_string(header.inlines), MarkdownReadFlavour::Gfm);
      if (id.starts_with(slug)) {
        const std::string_view rest = std::string_view(id).substr(slug.size());
        made = rest.empty() ||
               (rest.size() > 1 && rest[0] == '-' &&
                std::all_of(rest.begin() + 1, rest.end(),
                            [](char c) { return c >= '0' && c <= '9'; }));
      }
    }
    if (!made && w.linked(id)) {
      ast::Attr anchor;
      anchor.identifier = id;
      text = "<span" + html_attributes(anchor) + "></span>" + text;
    }
  }
  std::replace(text.begin(), text.end(), '\0', ' ');
  if (setext) {
    write_wrapped_text(out, prefix, text, std::nullopt);
    push_prefixed_line(out, prefix, header.level == 1 ? "===" : "---");
    return;
  }
  std::replace(text.begin(), text.end(), '\n', ' ');
  const std::int64_t level = std::clamp<std::int64_t>(header.level, 1, 6);
  std::string line(static_cast<std::size_t>(level), '#');
  line += ' ';
  line += text;
  push_prefixed_line(out, prefix, line);
}

void write_figure(MarkdownWriter& w, std::string& out, const ast::Block& block,
                  std::string_view prefix) {
  const auto& figure = std::get<ast::Figure>(block);
  const ast::Image* image = nullptr;
  if (w.extended() && figure.blocks.size() == 1) {
    if (const auto* plain = std::get_if<ast::Plain>(&figure.blocks[0])) {
      if (plain->inlines.size() == 1) image = std::get_if<ast::Image>(&plain->inlines[0]);
    }
  }
  if (image == nullptr) {
    write_html_table(w, out, block, prefix);
    return;
  }
  std::string caption;
  // The caption as the picture's description: a reader gives the picture the caption's words
  // without the caption's notes.
  std::string described;
  const ast::Blocks& long_caption = figure.caption->blocks;
  if (long_caption.size() == 1 && is_text_block(long_caption[0])) {
    const ast::Inlines& inlines = *ast::paragraph_inlines(long_caption[0]);
    caption = write_nested_inlines(w, inlines);
    described = write_nested_inlines(w, ast::without_notes(inlines));
  }
  ast::Attr attr = *figure.attr;
  const std::string alt = write_nested_inlines(w, image->inlines);
  if (!alt.empty() && alt != caption && alt != described) attr.attributes.emplace_back("alt", alt);
  std::string line = "![" + caption + "](" + link_destination(image->target->url) + ")";
  if (const std::optional<std::string> attributes = attribute_block(attr)) line += *attributes;
  push_prefixed_line(out, prefix, line);
}

void write_div(MarkdownWriter& w, std::string& out, const ast::Div& div,
               std::string_view prefix) {
  const ast::Attr& attr = *div.attr;
  if (attr.classes.size() == 1 && attr.classes[0] == "sourceCode" && div.blocks.size() == 1 &&
      std::holds_alternative<ast::CodeBlock>(div.blocks[0])) {
    write_blocks(w, out, div.blocks, prefix);
    return;
  }
  if (w.extended()) {
    std::string fence = "::: ";
    if (attr.classes.size() == 1 && attr.identifier.empty() && attr.attributes.empty()) {
      append_document_text(fence, attr.classes[0]);
    } else {
      fence += attribute_block(attr).value_or("{}");
    }
    push_prefixed_line(out, prefix, fence);
    w.first_in = 2;
    write_blocks(w, out, div.blocks, prefix);
    w.first_in = 0;
    push_prefixed_line(out, prefix, ":::");
    return;
  }
  push_prefixed_line(out, prefix, "<div" + html_attributes(attr) + ">");
  push_blank_line(out, prefix);
  write_blocks(w, out, div.blocks, prefix);
  push_blank_line(out, prefix);
  push_prefixed_line(out, prefix, "</div>");
}

}  // namespace

void write_blocks(MarkdownWriter& w, std::string& out, const ast::Blocks& blocks,
                  std::string_view prefix) {
  const ast::Block* previous = nullptr;
  bool previous_indented_code = false;
  for (const ast::Block& block : blocks) {
    if (is_skipped(w, block)) continue;
    const std::size_t start = out.size();
    const char bullet = w.bullet_char;
    if (previous != nullptr) {
      push_blank_line(out, prefix);
      if (std::holds_alternative<ast::BulletList>(*previous) &&
          std::holds_alternative<ast::BulletList>(block)) {
        if (w.extended()) {
          out += prefix;
          out += "<!-- -->\n";
          push_blank_line(out, prefix);
        } else {
          toggle_bullet(w);
        }
      }
      const auto* before = std::get_if<ast::OrderedList>(previous);
      const auto* current = std::get_if<ast::OrderedList>(&block);
      if (before != nullptr && current != nullptr &&
          before->list_attributes.delim == current->list_attributes.delim) {
        out += prefix;
        out += "<!-- -->\n";
        push_blank_line(out, prefix);
      }
    }
    BlockContext context;
    context.after_container = previous != nullptr && is_container(*previous);
    context.item_start = std::exchange(w.item_start, false);
    context.item_bullet = std::exchange(w.item_bullet, 0);
    context.first_in = std::exchange(w.first_in, 0);
    context.note_start = std::exchange(w.note_start, false);
    context.prefixed_first = previous == nullptr && !prefix.empty();
    context.after_indented_code = previous_indented_code;
    const auto* code = std::get_if<ast::CodeBlock>(&block);
    const bool indented_code = code != nullptr && writes_indented_code(w, *code, context);
    const std::size_t block_start = out.size();
    write_block(w, out, block, prefix, context);
    if (wrote_nothing(out, block_start, prefix)) {
      take_back(w, out, start, context, bullet);
      continue;
    }
    previous = &block;
    previous_indented_code = indented_code;
  }
}

void write_block(MarkdownWriter& w, std::string& out, const ast::Block& block,
                 std::string_view prefix, const BlockContext& context) {
  const WriteDepth depth(w);
  if (depth.too_deep() || w.stopped()) return;
  const OutputMark mark = w.mark(out);
  std::visit(
      [&](const auto& node) {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para>) {
          std::string text = write_inlines(w, node.inlines);
          drop_trailing_breaks(text);
          drop_leading_white_space(text);
          if (w.extended() && reads_as_figure(node.inlines)) {
            // An empty HTML comment, which shows nothing, keeps the picture in its paragraph.
            text += "<!-- -->";
          }
          write_wrapped_text(out, prefix, text, w.wrap);
        } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
          write_line_block(w, out, node, prefix);
        } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
          write_code_block(w, out, node, prefix, context);
        } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
          write_raw_block(w, out, node, prefix);
        } else if constexpr (std::is_same_v<T, ast::BlockQuote>) {
          const std::size_t start = out.size();
          write_blocks(w, out, node.blocks, std::string(prefix) + "> ");
          // A quote whose blocks show nothing is still a quote.
          if (out.size() == start) {
            out += prefix;
            out += ">\n";
          }
        } else if constexpr (std::is_same_v<T, ast::OrderedList>) {
          write_ordered_list(w, out, node, prefix);
        } else if constexpr (std::is_same_v<T, ast::BulletList>) {
          write_bullet_list(w, out, node, prefix);
        } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
          write_definition_list(w, out, node, prefix);
        } else if constexpr (std::is_same_v<T, ast::Header>) {
          write_header(w, out, node, prefix);
        } else if constexpr (std::is_same_v<T, ast::HorizontalRule>) {
          write_horizontal_rule(out, prefix, context);
        } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
          write_table(w, out, block, prefix, context);
        } else if constexpr (std::is_same_v<T, ast::Figure>) {
          write_figure(w, out, block, prefix);
        } else {
          static_assert(std::is_same_v<T, ast::Div>);
          write_div(w, out, node, prefix);
        }
      },
      block.variant());
  w.charge(mark, out);
}

}  // namespace vel::markdown
