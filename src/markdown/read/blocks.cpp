// Block conversion: the sibling chain, code blocks, definition lists and the extended
// flavour's joining rules.
#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "markdown/read/convert.hpp"
#include "markdown/read/html_tags.hpp"
#include "markdown/read/spans.hpp"

namespace vel::markdown {

namespace {

bool is_plain_or_para(const ast::Block& block) {
  return std::holds_alternative<ast::Plain>(block) || std::holds_alternative<ast::Para>(block);
}

ast::Inlines& inlines_of(ast::Block& block) {
  if (auto* plain = std::get_if<ast::Plain>(&block)) return plain->inlines;
  return std::get<ast::Para>(block).inlines;
}

void append_all(DivGrouper& out, ast::Blocks more) {
  for (ast::Block& block : more) out.push(std::move(block));
}

// A finished paragraph-like block goes in; in the extended flavour one that begins with a
// block-level raw tag is split at its tags first.
void append_block(const Converter& c, DivGrouper& out, ast::Block block) {
  if (c.extended() && is_plain_or_para(block)) {
    append_all(out, regroup_raw_html_paragraph(std::move(block)));
  } else {
    out.push(std::move(block));
  }
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    std::size_t next = pos;
    if (is_white_space_char(next_char(text, next))) {
      pos = next;
      continue;
    }
    while (pos < text.size()) {
      next = pos;
      if (is_white_space_char(next_char(text, next))) break;
      pos = next;
    }
    words.push_back(text.substr(start, pos - start));
  }
  return words;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) unicode::append_lowercase(out, next_char(text, pos));
  return out;
}

// The lines of a literal; a final line end does not start another line.
std::vector<std::string_view> literal_lines(std::string_view literal) {
  SourceLines lines = split_source_lines(literal);
  return {lines.begin(), lines.end()};
}

// A fenced block with a closing fence, a multi-word info string and no blank line reads as
// inline code in the extended flavour.
bool inline_code_fence(const Converter& c, NodeId id) {
  const parse::Node& node = c.node(id);
  if (c.tree.attributes(id) != nullptr || !node.fenced || !node.closed) return false;
  if (words_of(c.tree.texts(id).info).size() < 2) return false;
  for (const std::string_view line : literal_lines(node.literal)) {
    if (is_blank(line)) return false;
  }
  return true;
}

ast::Block convert_code_block(const Converter& c, NodeId id, bool in_container,
                              bool& is_inline_fence) {
  const parse::Node& node = c.node(id);
  is_inline_fence = false;
  if (c.extended() && node.fenced && !node.closed) {
    // An unclosed fence is text: the fence line and the lines after it.
    ast::Inlines inlines;
    const std::string_view first = source_line(c.lines, node.first_line).value_or("");
    push_text_words(trim_end(first.substr(column_offset(first, node.first_column))), inlines);
    std::string_view literal = node.literal;
    while (!literal.empty() && literal.back() == '\n') literal.remove_suffix(1);
    if (!literal.empty()) {
      for (std::string_view line : split_source_lines(literal)) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        inlines.emplace_back(ast::SoftBreak{});
        push_text_words(line, inlines);
      }
    }
    return ast::Para{std::move(inlines)};
  }
  if (c.extended() && inline_code_fence(c, id)) {
    is_inline_fence = true;
    std::string text(trim(c.tree.texts(id).info));
    text.push_back(' ');
    text.append(node.literal);
    for (char& ch : text) {
      if (ch == '\n') ch = ' ';
    }
    text.resize(trim_end(text).size());
    return ast::Para{ast::Inlines{ast::Code{Box<ast::Attr>(), std::move(text)}}};
  }
  ast::CodeBlock block;
  std::string_view literal = node.literal;
  bool whole = false;
  if (!c.extended() && node.fenced && !node.closed && !in_container) {
    // An unclosed fence runs to the end of the document when only blank lines follow its
    // content; its text then stays whole.
    const std::size_t pieces =
        static_cast<std::size_t>(std::count(literal.begin(), literal.end(), '\n')) + 1;
    const bool ends_line = literal.empty() || literal.back() == '\n';
    const std::size_t last_content = node.first_line + pieces - (ends_line ? 1 : 0);
    whole = true;
    for (std::size_t n = last_content + 1; n <= c.lines.size(); ++n) {
      if (!is_blank(c.lines[n - 1])) {
        whole = false;
        break;
      }
    }
  }
  if (!whole && !literal.empty() && literal.back() == '\n') literal.remove_suffix(1);
  block.text = std::string(literal);
  if (c.tree.attributes(id) != nullptr) {
    block.attr = attr_of(c, id);
  } else if (const auto words = words_of(c.tree.texts(id).info); !words.empty()) {
    block.attr->classes.push_back(c.extended() ? unicode_lower(words[0]) : std::string(words[0]));
  }
  return block;
}

ast::Block convert_definition_list(const Converter& c, NodeId id, bool in_container) {
  ast::DefinitionList list;
  for (NodeId item = c.node(id).first_child; item != parse::kNoNode; item = c.node(item).next) {
    const parse::Node& item_node = c.node(item);
    const bool tight = item_node.kind == NodeKind::DescriptionItem && item_node.tight;
    ast::Inlines term;
    std::vector<ast::Blocks> definitions;
    for (NodeId part = item_node.first_child; part != parse::kNoNode; part = c.node(part).next) {
      const parse::Node& part_node = c.node(part);
      if (part_node.kind == NodeKind::DescriptionTerm) {
        const NodeId holder = part_node.first_child;
        term = holder == parse::kNoNode ? ast::Inlines{}
                                        : convert_inlines(c, c.node(holder).first_child);
      } else if (part_node.kind == NodeKind::DescriptionDetails) {
        ast::Blocks blocks = convert_blocks(c, part_node.first_child, in_container);
        if (tight) {
          for (ast::Block& block : blocks) {
            if (auto* para = std::get_if<ast::Para>(&block)) {
              block = ast::Plain{std::move(para->inlines)};
            }
          }
        }
        definitions.push_back(std::move(blocks));
      }
    }
    if (term.empty() && !list.items.empty()) {
      auto& previous = list.items.back().definitions;
      previous.insert(previous.end(), std::make_move_iterator(definitions.begin()),
                      std::make_move_iterator(definitions.end()));
    } else {
      list.items.push_back(ast::DefinitionItem{std::move(term), std::move(definitions)});
    }
  }
  return list;
}

// Rule 1 of the extended flavour: a block quote right after a paragraph is that paragraph's
// continuation when its lines, with their quote markers escaped, read as one paragraph.
std::optional<ast::Inlines> joined_quote(const Converter& c, NodeId id) {
  const parse::Node& node = c.node(id);
  std::string text;
  for (std::size_t n = node.first_line; n <= node.last_line; ++n) {
    std::string_view line = source_line(c.lines, n).value_or("");
    line = line.substr(column_offset(line, node.first_column));
    const std::size_t marker = line.find('>');
    if (marker != std::string_view::npos && is_blank(line.substr(0, marker))) {
      text.append(line.substr(0, marker));
      text.append("\\>");
      text.append(line.substr(marker + 1));
    } else {
      text.append(line);
    }
    text.push_back('\n');
  }
  auto blocks = parse_fragment(text, c.notes, c.flavour, c.state, c.depth(id));
  // Too deep to read again: the quote stays a quote, as when it is not one paragraph.
  if (!blocks || blocks->size() != 1) return std::nullopt;
  auto* para = std::get_if<ast::Para>(&(*blocks)[0]);
  if (para == nullptr) return std::nullopt;
  return std::move(para->inlines);
}

// Marks blocks [from, to) of a list.
void mark(std::vector<bool>& flags, std::size_t from, std::size_t to) {
  if (flags.size() < to) flags.resize(to, false);
  for (std::size_t i = from; i < to; ++i) flags[i] = true;
}

}  // namespace

ast::Attr attr_of(const Converter& c, NodeId id) {
  ast::Attr attr;
  if (const parse::Attributes* block = c.tree.attributes(id)) {
    attr.identifier = block->identifier;
    attr.classes = block->classes;
    attr.attributes = block->pairs;
  }
  return attr;
}

bool is_blank_quote_line(const SourceLines& lines, std::size_t n) {
  const auto line = source_line(lines, n);
  return !line || line->find_first_not_of("> ") == std::string_view::npos;
}

ast::Blocks convert_blocks(const Converter& c, NodeId first, bool in_container,
                           TopLevelContents* contents) {
  if (first == parse::kNoNode) return {};
  // Raw div tags are grouped as the blocks arrive, and each node is converted as deep as the
  // divs open before it put it, so that lists nested in groups count those groups too.
  // The document's own blocks are charged as they come; the blocks inside them with them.
  DivGrouper out = contents != nullptr && c.state.budget != nullptr
                       ? DivGrouper(c.depth(first), c.extended(), *c.state.budget)
                       : DivGrouper(c.depth(first), c.extended());
  // Most nodes give one block: room for that many spares the list its regrowth.
  std::size_t nodes = 0;
  for (NodeId id = first; id != parse::kNoNode; id = c.node(id).next) ++nodes;
  out.reserve(nodes);
  bool joined = false;
  std::optional<std::uint32_t> previous_last;
  for (NodeId id = first; id != parse::kNoNode; id = c.node(id).next) {
    const Converter at = c.deeper(out.open_divs());
    const parse::Node& node = c.node(id);
    // The joining rules look at a node that starts right below the previous one when the
    // last block so far is a paragraph.
    const bool adjacent = c.extended() && previous_last && node.first_line == *previous_last + 1 &&
                          !out.current().empty() && is_plain_or_para(out.current().back());
    previous_last = node.last_line;
    bool now_joined = false;
    // A node's blocks go after the list's last block, or are joined into it, or go into the
    // divs still open, which become the list's next block.
    const std::size_t touched_from = out.size() > 0 ? out.size() - 1 : 0;
    const std::size_t notes_before = c.state.notes.size();
    const std::size_t headers_before = c.state.headers;
    switch (node.kind) {
      case NodeKind::BlockQuote:
        if (adjacent) {
          if (auto inlines = joined_quote(at, id)) {
            out.join(std::move(*inlines));
            now_joined = true;
            break;
          }
        }
        out.push(ast::BlockQuote{convert_blocks(at, node.first_child, true)});
        break;
      case NodeKind::List:
        convert_list(at, id, in_container, out);
        break;
      case NodeKind::DescriptionList:
        out.push(convert_definition_list(at, id, in_container));
        break;
      case NodeKind::CodeBlock: {
        bool is_inline_fence = false;
        ast::Block block = convert_code_block(at, id, in_container, is_inline_fence);
        if (is_inline_fence && adjacent) {
          out.join(std::move(std::get<ast::Para>(block).inlines));
        } else {
          append_block(at, out, std::move(block));
        }
        break;
      }
      case NodeKind::HtmlBlock: {
        std::string raw = html_block_text(node.literal, node.html_block_type, node.first_line,
                                          c.lines, in_container);
        if (c.extended()) {
          reread_html_block(at, raw, at.depth(id), out);
        } else {
          out.push(ast::RawBlock{ast::Format{"html"}, std::move(raw)});
        }
        break;
      }
      case NodeKind::Paragraph: {
        ast::Block block = convert_paragraph(at, id);
        if (joined && adjacent && is_plain_or_para(block)) {
          out.join(std::move(inlines_of(block)));
          now_joined = true;
        } else {
          append_block(at, out, std::move(block));
        }
        break;
      }
      case NodeKind::Heading:
        ++c.state.headers;
        out.push(ast::Header{node.heading_level, attr_of(at, id),
                             convert_inlines(at, node.first_child)});
        break;
      case NodeKind::ThematicBreak:
        out.push(ast::HorizontalRule{});
        break;
      case NodeKind::Table:
        out.push(convert_table(at, id));
        break;
      default:
        break;  // footnote definitions are collected beforehand; front matter is metadata
    }
    joined = now_joined;
    if (contents != nullptr) {
      const std::size_t touched_to = out.size() + (out.open_divs() > 0 ? 1 : 0);
      if (c.state.notes.size() != notes_before) mark(contents->notes, touched_from, touched_to);
      if (c.state.headers != headers_before) mark(contents->headers, touched_from, touched_to);
    }
  }
  return out.finish();
}

}  // namespace vel::markdown
