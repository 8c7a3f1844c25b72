// Inline conversion: text words, code, raw HTML, containers, links, notes and math.
#include <utility>
#include <variant>

#include "core/utf8.hpp"
#include "markdown/read/convert.hpp"
#include "markdown/read/spans.hpp"

namespace vel::markdown {

namespace {

bool needs_percent_escape(char32_t c) {
  switch (c) {
    case 0x20: case 0x22: case 0x3C: case 0x3E: case 0x5B: case 0x5D: case 0x5E: case 0x60:
    case 0x7B: case 0x7C: case 0x7D:
      return true;
    default:
      return (c >= 0x09 && c <= 0x0D) || is_white_space_char(c);
  }
}

// The extended flavour writes unsafe URL characters as percent escapes of their UTF-8 bytes.
std::string escape_url(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  std::size_t pos = 0;
  while (pos < url.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(url, pos);
    if (!needs_percent_escape(c)) {
      out.append(url, start, pos - start);
      continue;
    }
    for (std::size_t i = start; i < pos; ++i) {
      const auto byte = static_cast<unsigned char>(url[i]);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  return out;
}

ast::Inline convert_link(const Converter& c, NodeId id) {
  const parse::Node& node = c.node(id);
  ast::Inlines inlines = convert_inlines(c, node.first_child);
  ast::Attr attr = attr_of(c, id);
  if (attr.empty() && c.extended() && inlines.size() == 1) {
    // A link whose text is its own address is marked as such.
    if (const auto* str = std::get_if<ast::Str>(&inlines[0])) {
      if (str->text == node.url) {
        attr.classes.emplace_back("uri");
      } else if (node.url == "mailto:" + str->text) {
        attr.classes.emplace_back("email");
      }
    }
  }
  const std::string url = c.extended() ? escape_url(node.url) : node.url;
  return ast::Link{Box<ast::Attr>(std::move(attr)), std::move(inlines),
                   Box<ast::Target>(ast::Target{url, node.title})};
}

ast::Inline convert_note_reference(const Converter& c, const parse::Node& node) {
  const auto found = c.notes.find(node.name);
  if (found == c.notes.end()) return ast::Str{};
  const FootnoteEntry& entry = found->second;
  // Every reference copies its note; past the cap the read fails, so stop copying.
  if (c.state.too_many_note_copies ||
      entry.nodes > kMaxNoteCopyNodes - c.state.note_copy_nodes) {
    c.state.too_many_note_copies = true;
    return ast::Str{};
  }
  c.state.note_copy_nodes += entry.nodes;
  return ast::Note{entry.blocks};
}

void merge_adjacent_emphasis(ast::Inlines& inlines) {
  ast::Inlines out;
  out.reserve(inlines.size());
  for (ast::Inline& inl : inlines) {
    if (!out.empty()) {
      if (auto* emph = std::get_if<ast::Emph>(&inl)) {
        if (auto* previous = std::get_if<ast::Emph>(&out.back())) {
          previous->inlines.insert(previous->inlines.end(),
                                   std::make_move_iterator(emph->inlines.begin()),
                                   std::make_move_iterator(emph->inlines.end()));
          continue;
        }
      } else if (auto* strong = std::get_if<ast::Strong>(&inl)) {
        if (auto* previous = std::get_if<ast::Strong>(&out.back())) {
          previous->inlines.insert(previous->inlines.end(),
                                   std::make_move_iterator(strong->inlines.begin()),
                                   std::make_move_iterator(strong->inlines.end()));
          continue;
        }
      }
    }
    out.push_back(std::move(inl));
  }
  inlines = std::move(out);
}

}  // namespace

ast::Inlines convert_inlines(const Converter& c, NodeId first) {
  ast::Inlines out;
  for (NodeId id = first; id != parse::kNoNode; id = c.node(id).next) {
    const parse::Node& node = c.node(id);
    switch (node.kind) {
      case NodeKind::Text:
        push_text_words(node.literal, out);
        break;
      case NodeKind::SoftBreak:
        out.emplace_back(ast::SoftBreak{});
        break;
      case NodeKind::LineBreak:
        out.emplace_back(ast::LineBreak{});
        break;
      case NodeKind::Code:
        out.emplace_back(ast::Code{Box<ast::Attr>(attr_of(c, id)),
                                   std::string(c.extended() ? trim_ascii(node.literal)
                                                            : std::string_view(node.literal))});
        break;
      case NodeKind::HtmlInline: {
        const std::string_view literal = node.literal;
        if (c.extended() && literal.size() >= 2 && literal.substr(0, 2) == "<!" &&
            literal.substr(0, 4) != "<!--") {
          // Declarations are not HTML the extended flavour passes on: they read as text.
          const SourceLines pieces = split_source_lines(literal);
          for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) out.emplace_back(ast::SoftBreak{});
            push_text_words(pieces[i], out);
          }
          if (!literal.empty() && literal.back() == '\n') out.emplace_back(ast::SoftBreak{});
        } else {
          out.emplace_back(ast::RawInline{Box<ast::Format>(ast::Format{"html"}), node.literal});
        }
        break;
      }
      case NodeKind::Emphasis:
        out.emplace_back(ast::Emph{convert_inlines(c, node.first_child)});
        break;
      case NodeKind::Strong:
        out.emplace_back(ast::Strong{convert_inlines(c, node.first_child)});
        break;
      case NodeKind::Strikethrough:
        out.emplace_back(ast::Strikeout{convert_inlines(c, node.first_child)});
        break;
      case NodeKind::Superscript:
        out.emplace_back(ast::Superscript{convert_inlines(c, node.first_child)});
        break;
      case NodeKind::Subscript:
        out.emplace_back(ast::Subscript{convert_inlines(c, node.first_child)});
        break;
      case NodeKind::Link:
        out.push_back(convert_link(c, id));
        break;
      case NodeKind::Image: {
        const std::string url = c.extended() ? escape_url(node.url) : node.url;
        out.emplace_back(ast::Image{Box<ast::Attr>(attr_of(c, id)),
                                    convert_inlines(c, node.first_child),
                                    Box<ast::Target>(ast::Target{url, node.title})});
        break;
      }
      case NodeKind::FootnoteReference:
        out.push_back(convert_note_reference(c, node));
        break;
      case NodeKind::Math:
        out.emplace_back(ast::Math{node.display ? ast::MathType::DisplayMath
                                                : ast::MathType::InlineMath,
                                   node.literal});
        break;
      default:
        break;
    }
  }
  merge_adjacent_emphasis(out);
  if (c.extended()) out = extended_inline_pass(std::move(out));
  return out;
}

}  // namespace vel::markdown
