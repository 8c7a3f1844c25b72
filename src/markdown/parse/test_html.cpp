/*
 * Renders a parsed Tree as reference HTML, to compare the parser's output with the conformance
 * examples. run first walks the whole tree in number_footnotes to number footnote names by first
 * reference and to index their definitions. It then makes an iterative depth-first pass in which
 * enter writes opening markup (or a whole leaf) and exit writes closing markup, and finally
 * appends the footnote definitions in reference order. Numbering has to come first because
 * references print numbers taken from notes_. backref_paragraph_ and backref_name_ let exit put
 * back-links inside the last paragraph of a definition.
 */
#include "markdown/parse/test_html.hpp"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vel::markdown::parse::testing {
namespace {

// Escapes &, <, > and the double quote; the single quote is left as it is.
void escape_html(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

// Letters, digits and the listed URL punctuation stay literal; "%" is in the set, so escapes that
// are already present are not encoded a second time.
bool href_safe(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.!~*'();/?:@&=+$,%#").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

// Every other byte, including each byte of a multi-byte UTF-8 character, becomes %XX in upper-case
// hex, so "a b" gives "a%20b" and "é" (C3 A9) gives "%C3%A9". "&" and "'" are tested before
// href_safe and become character references instead.
void escape_href(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\'') {
      out += "&#x27;";
    } else if (href_safe(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

class Renderer {
 public:
  explicit Renderer(const Tree& tree) : t_(tree) {}

  std::string run();

 private:
  const Node& n(NodeId id) const { return t_.nodes[id]; }
  // Starts block markup on a fresh line without ever writing a blank line or a leading newline.
  void cr() {
    if (!out_.empty() && out_.back() != '\n') out_ += '\n';
  }
  void render(NodeId root, bool skip_root_tags);
  // Returns false when the node's children are not to be rendered.
  bool enter(NodeId id);
  void exit(NodeId id);
  bool in_tight_list(NodeId paragraph) const;
  void plain_text(NodeId id);
  void number_footnotes();
  void footnotes_section();
  void backrefs(std::string_view name);

  const Tree& t_;
  std::string out_;
  // Footnote names in order of first reference, their numbers and reference counts.
  // Note names view the tree's texts, which outlive the renderer.
  std::vector<std::string_view> note_order_;
  // Maps each name to its footnote number and the number of references to it.
  std::unordered_map<std::string_view, std::pair<int, int>> notes_;
  // Counts how many references to each name have been written so far, which sets the "-k" suffix
  // of their ids.
  std::unordered_map<std::string_view, int> refs_rendered_;
  // Holds the first definition node met for each name.
  std::unordered_map<std::string_view, NodeId> definitions_;
  // The paragraph whose exit appends back-links before "</p>", or kNoNode.
  NodeId backref_paragraph_ = kNoNode;
  std::size_t cell_column_ = 0;  // column of the cell being rendered
  std::string backref_name_;
};

// A paragraph counts as tight only when its grandparent is a List with tight set; such paragraphs
// are written without <p> tags.
bool Renderer::in_tight_list(NodeId paragraph) const {
  const NodeId item = n(paragraph).parent;
  if (item == kNoNode) return false;
  const NodeId list = n(item).parent;
  return list != kNoNode && n(list).kind == NodeKind::List && n(list).tight;
}

// Writes only the escaped literal text of the descendants, dropping all markup; both break kinds
// become "\n". Children are pushed last to first so they pop in document order, and the root
// itself writes nothing.
void Renderer::plain_text(NodeId root) {
  std::vector<NodeId> stack;
  for (NodeId c = n(root).last_child; c != kNoNode; c = n(c).previous) stack.push_back(c);
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const Node& node = n(id);
    switch (node.kind) {
      case NodeKind::Text:
      case NodeKind::Code:
      case NodeKind::HtmlInline:
      case NodeKind::Math:
        escape_html(out_, node.literal);
        break;
      case NodeKind::SoftBreak:
      case NodeKind::LineBreak:
        out_ += '\n';
        break;
      default:
        for (NodeId c = node.last_child; c != kNoNode; c = n(c).previous) stack.push_back(c);
    }
  }
}

// Returns true when the children should be visited and exit called afterwards; leaves and nodes
// whose content is written here return false.
bool Renderer::enter(NodeId id) {
  const Node& node = n(id);
  switch (node.kind) {
    case NodeKind::Document:
      return true;
    case NodeKind::BlockQuote:
      cr();
      out_ += "<blockquote>\n";
      return true;
    case NodeKind::List:
      cr();
      if (node.list_type == ListType::Bullet) {
        out_ += "<ul>\n";
      } else if (t_.extra(id).list_start == 1) {
        out_ += "<ol>\n";
      } else {
        out_ += "<ol start=\"" + std::to_string(t_.extra(id).list_start) + "\">\n";
      }
      return true;
    case NodeKind::Item:
      cr();
      out_ += "<li>";
      return true;
    case NodeKind::TaskItem:
      cr();
      out_ += t_.extra(id).task_check
                  ? "<li><input type=\"checkbox\" checked=\"\" disabled=\"\" /> "
                  : "<li><input type=\"checkbox\" disabled=\"\" /> ";
      return true;
    case NodeKind::DescriptionList:
      cr();
      out_ += "<dl>\n";
      return true;
    case NodeKind::DescriptionItem:
      return true;
    case NodeKind::DescriptionTerm:
      cr();
      out_ += "<dt>";
      return true;
    case NodeKind::DescriptionDetails:
      cr();
      out_ += "<dd>";
      return true;
    case NodeKind::CodeBlock: {
      cr();
      out_ += "<pre><code";
      // Only the first word of the info string becomes the class: info "rust ignore" gives
      // class="language-rust".
      const std::string_view info = t_.texts(id).info;
      const std::size_t word_end = info.find_first_of(" \t");
      const std::string_view word = info.substr(0, word_end);
      if (!word.empty()) {
        out_ += " class=\"language-";
        escape_html(out_, word);
        out_ += '"';
      }
      out_ += '>';
      escape_html(out_, node.literal);
      out_ += "</code></pre>\n";
      return false;
    }
    case NodeKind::HtmlBlock:
      cr();
      out_ += node.literal;
      cr();
      return false;
    case NodeKind::Paragraph:
      if (!in_tight_list(id)) {
        cr();
        out_ += "<p>";
      }
      return true;
    case NodeKind::Heading:
      cr();
      out_ += "<h" + std::to_string(node.heading_level) + ">";
      return true;
    case NodeKind::ThematicBreak:
      cr();
      out_ += "<hr />\n";
      return false;
    case NodeKind::Table:
      cr();
      out_ += "<table>\n";
      return true;
    case NodeKind::TableRow:
      // <tbody> opens before a body row that is either the table's first row or directly follows a
      // header row; a header row is wrapped in <thead>.
      if (!node.header_row && (node.previous == kNoNode || n(node.previous).header_row)) {
        out_ += "<tbody>\n";
      }
      if (node.header_row) out_ += "<thead>\n";
      out_ += "<tr>\n";
      return true;
    case NodeKind::TableCell: {
      const NodeId row = node.parent;
      const NodeId table = n(row).parent;
      // The first cell of a row is column 0 and each later cell is one more than the one before,
      // which works because cells are entered in order. Columns past the alignment list get no
      // align attribute.
      const std::size_t column = node.previous == kNoNode ? 0 : cell_column_ + 1;
      cell_column_ = column;
      out_ += n(row).header_row ? "<th" : "<td";
      const auto& alignments = t_.alignments(table);
      if (column < alignments.size()) {
        switch (alignments[column]) {
          case Alignment::Left:
            out_ += " align=\"left\"";
            break;
          case Alignment::Center:
            out_ += " align=\"center\"";
            break;
          case Alignment::Right:
            out_ += " align=\"right\"";
            break;
          case Alignment::None:
            break;
        }
      }
      out_ += '>';
      return true;
    }
    case NodeKind::FootnoteDefinition:
    // Definitions are written only by footnotes_section; front matter is never output.
    case NodeKind::FrontMatter:
      return false;
    case NodeKind::Text:
      escape_html(out_, node.literal);
      return false;
    case NodeKind::SoftBreak:
      out_ += '\n';
      return false;
    case NodeKind::LineBreak:
      out_ += "<br />\n";
      return false;
    case NodeKind::Code:
      out_ += "<code>";
      escape_html(out_, node.literal);
      out_ += "</code>";
      return false;
    case NodeKind::HtmlInline:
      out_ += node.literal;
      return false;
    case NodeKind::Emphasis:
      out_ += "<em>";
      return true;
    case NodeKind::Strong:
      out_ += "<strong>";
      return true;
    case NodeKind::Strikethrough:
      out_ += "<del>";
      return true;
    case NodeKind::Superscript:
      out_ += "<sup>";
      return true;
    case NodeKind::Subscript:
      out_ += "<sub>";
      return true;
    case NodeKind::Link:
      out_ += "<a href=\"";
      escape_href(out_, t_.texts(id).url);
      out_ += '"';
      if (!t_.texts(id).title.empty()) {
        out_ += " title=\"";
        escape_html(out_, t_.texts(id).title);
        out_ += '"';
      }
      out_ += '>';
      return true;
    case NodeKind::Image:
      out_ += "<img src=\"";
      escape_href(out_, t_.texts(id).url);
      out_ += "\" alt=\"";
      // The alt text is the children's plain text, and returning false keeps those children from
      // being rendered again as markup.
      plain_text(id);
      out_ += '"';
      if (!t_.texts(id).title.empty()) {
        out_ += " title=\"";
        escape_html(out_, t_.texts(id).title);
        out_ += '"';
      }
      out_ += " />";
      return false;
    case NodeKind::FootnoteReference: {
      auto it = notes_.find(t_.texts(id).name);
      // The number comes from notes_, with 0 for a name that is not there.
      const int number = it == notes_.end() ? 0 : it->second.first;
      const int k = ++refs_rendered_[t_.texts(id).name];
      std::string escaped;
      escape_href(escaped, t_.texts(id).name);
      out_ += "<sup class=\"footnote-ref\"><a href=\"#fn-" + escaped + "\" id=\"fnref-" + escaped;
      // The k-th reference to the same name gets the id suffix "-k", so the second reference to
      // "a" has id "fnref-a-2", which backrefs links back to.
      if (k > 1) out_ += "-" + std::to_string(k);
      out_ += "\" data-footnote-ref>" + std::to_string(number) + "</a></sup>";
      return false;
    }
    case NodeKind::Math:
      out_ += node.display ? "<span class=\"math display\">\\[" : "<span class=\"math inline\">\\(";
      escape_html(out_, node.literal);
      out_ += node.display ? "\\]</span>" : "\\)</span>";
      return false;
  }
  return false;
}

void Renderer::exit(NodeId id) {
  const Node& node = n(id);
  switch (node.kind) {
    case NodeKind::BlockQuote:
      cr();
      out_ += "</blockquote>\n";
      break;
    case NodeKind::List:
      cr();
      out_ += node.list_type == ListType::Bullet ? "</ul>\n" : "</ol>\n";
      break;
    case NodeKind::Item:
    case NodeKind::TaskItem:
      // No cr() here, so the text of a tight item stays on the same line as its closing tag.
      out_ += "</li>\n";
      break;
    case NodeKind::DescriptionList:
      cr();
      out_ += "</dl>\n";
      break;
    case NodeKind::DescriptionTerm:
      out_ += "</dt>\n";
      break;
    case NodeKind::DescriptionDetails:
      out_ += "</dd>\n";
      break;
    case NodeKind::Paragraph:
      // Back-links go inside the paragraph, before its closing tag.
      if (id == backref_paragraph_) backrefs(backref_name_);
      if (!in_tight_list(id)) out_ += "</p>\n";
      break;
    case NodeKind::Heading:
      out_ += "</h" + std::to_string(node.heading_level) + ">\n";
      break;
    case NodeKind::Table:
      // </tbody> is closed only when the last row is a body row, so a table with only a header row
      // has no tbody.
      if (node.last_child != kNoNode && !n(node.last_child).header_row) out_ += "</tbody>\n";
      out_ += "</table>\n";
      break;
    case NodeKind::TableRow:
      out_ += "</tr>\n";
      if (node.header_row) out_ += "</thead>\n";
      break;
    case NodeKind::TableCell:
      out_ += n(node.parent).header_row ? "</th>\n" : "</td>\n";
      break;
    case NodeKind::Emphasis:
      out_ += "</em>";
      break;
    case NodeKind::Strong:
      out_ += "</strong>";
      break;
    case NodeKind::Strikethrough:
      out_ += "</del>";
      break;
    case NodeKind::Superscript:
      out_ += "</sup>";
      break;
    case NodeKind::Subscript:
      out_ += "</sub>";
      break;
    case NodeKind::Link:
      out_ += "</a>";
      break;
    default:
      break;
  }
}

// Uses an explicit stack of (node, entering) pairs. The exit marker is pushed before the children,
// so it pops after all of them, and children are pushed in reverse so they pop in order.
// skip_root_tags renders only the children; a footnote definition needs it because enter returns
// false for that node kind and would write nothing.
void Renderer::render(NodeId root, bool skip_root_tags) {
  std::vector<std::pair<NodeId, bool>> stack;
  auto push_children = [&](NodeId id) {
    for (NodeId c = n(id).last_child; c != kNoNode; c = n(c).previous) stack.emplace_back(c, true);
  };
  if (skip_root_tags) {
    push_children(root);
  } else {
    stack.emplace_back(root, true);
  }
  while (!stack.empty()) {
    const auto [id, entering] = stack.back();
    stack.pop_back();
    if (!entering) {
      exit(id);
      continue;
    }
    if (enter(id)) {
      stack.emplace_back(id, false);
      push_children(id);
    }
  }
}

// A preorder walk, so footnote numbers follow document order, with the first distinct name
// numbered 1. The walk does not go into definitions, and for a duplicated name try_emplace keeps
// the first definition found.
void Renderer::number_footnotes() {
  std::vector<NodeId> stack{t_.root()};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const Node& node = n(id);
    if (node.kind == NodeKind::FootnoteDefinition) {
      definitions_.try_emplace(t_.texts(id).name, id);
      continue;
    }
    if (node.kind == NodeKind::FootnoteReference) {
      auto [it, inserted] = notes_.try_emplace(t_.texts(id).name, 0, 0);
      if (inserted) {
        note_order_.push_back(t_.texts(id).name);
        it->second.first = static_cast<int>(note_order_.size());
      }
      ++it->second.second;
    }
    for (NodeId c = node.last_child; c != kNoNode; c = n(c).previous) stack.push_back(c);
  }
}

void Renderer::backrefs(std::string_view name) {
  std::string escaped;
  escape_href(escaped, name);
  // Writes one back-link per reference, each pointing at the matching "fnref" id that enter
  // produced.
  const int count = notes_[name].second;
  for (int k = 1; k <= count; ++k) {
    if (k > 1 || out_.back() != '\n') out_ += ' ';
    out_ += "<a href=\"#fnref-" + escaped;
    if (k > 1) out_ += "-" + std::to_string(k);
    out_ += "\" class=\"footnote-backref\" data-footnote-backref aria-label=\"Back to content\">↩";
    if (k > 1) out_ += "<sup class=\"footnote-ref\">" + std::to_string(k) + "</sup>";
    out_ += "</a>";
  }
}

void Renderer::footnotes_section() {
  // Names without a definition are skipped but keep their number, so the list can have gaps.
  if (note_order_.empty()) return;
  cr();
  out_ += "<section class=\"footnotes\" data-footnotes>\n<ol>\n";
  for (const std::string_view name : note_order_) {
    auto it = definitions_.find(name);
    if (it == definitions_.end()) continue;
    std::string escaped;
    escape_href(escaped, name);
    out_ += "<li id=\"fn-" + escaped + "\">\n";
    const NodeId last = n(it->second).last_child;
    // When the definition ends in a paragraph, exit adds the back-links inside it; otherwise they
    // follow the rendered content on a line of their own.
    if (last != kNoNode && n(last).kind == NodeKind::Paragraph) {
      backref_paragraph_ = last;
      backref_name_ = name;
      render(it->second, true);
    } else {
      render(it->second, true);
      backrefs(name);
      out_ += '\n';
    }
    // Cleared so that no later paragraph, including one from another definition, receives these
    // back-links.
    backref_paragraph_ = kNoNode;
    cr();
    out_ += "</li>\n";
  }
  out_ += "</ol>\n</section>\n";
}

std::string Renderer::run() {
  // Numbering has to run before rendering, because references print the numbers it assigns.
  number_footnotes();
  render(t_.root(), false);
  footnotes_section();
  return out_;
}

}  // namespace

std::string render_reference_html(const Tree& tree) { return Renderer(tree).run(); }

}  // namespace vel::markdown::parse::testing
