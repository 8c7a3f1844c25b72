// Inline conversion: text words, code, raw HTML, containers, links, notes and math.
#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "core/check.hpp"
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

// Walks a URL as the extended flavour writes it: keep(start, end) for each run of bytes copied
// as they are, escape(start, end) for each character written as percent escapes of its UTF-8
// bytes.
template <class Keep, class Escape>
void walk_url(std::string_view url, Keep keep, Escape escape) {
  std::size_t pos = 0;
  while (pos < url.size()) {
    const std::size_t start = pos;
    // Most of any URL is ASCII that needs no escape: copied in runs.
    while (pos < url.size() && static_cast<unsigned char>(url[pos]) < 0x80 &&
           !needs_percent_escape(static_cast<unsigned char>(url[pos]))) {
      ++pos;
    }
    if (pos > start) {
      keep(start, pos);
      continue;
    }
    const char32_t c = next_char(url, pos);
    if (needs_percent_escape(c)) {
      escape(start, pos);
    } else {
      keep(start, pos);
    }
  }
}

// The extended flavour writes unsafe URL characters as percent escapes of their UTF-8 bytes.
std::string escape_url(std::string_view url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  walk_url(
      url, [&](std::size_t start, std::size_t end) { out.append(url, start, end - start); },
      [&](std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i) {
          const auto byte = static_cast<unsigned char>(url[i]);
          out.push_back('%');
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xF]);
        }
      });
  return out;
}

// The length of escape_url's result, worked out without building it: each escaped byte
// becomes three.
std::size_t escaped_url_size(std::string_view url) {
  std::size_t size = url.size();
  walk_url(
      url, [](std::size_t, std::size_t) {},
      [&](std::size_t start, std::size_t end) { size += 2 * (end - start); });
  return size;
}

// The target of a link or image. A reference copies its definition's destination and title
// for every use, so a long one used many times is charged copy by copy, before the copy is
// made; once the budget refuses, nothing more is copied or escaped (the read then fails).
Box<ast::Target> link_target(const Converter& c, const parse::NodeTexts& texts) {
  if (!c.extended()) {
    if (!charge_tree(c.state, texts.url.size() + texts.title.size())) return Box<ast::Target>();
    return Box<ast::Target>(ast::Target{std::string(texts.url), std::string(texts.title)});
  }
  ReadState& state = c.state;
  if (state.budget != nullptr && !state.budget->ok()) return Box<ast::Target>();
  // Escaping may make a target three times as long: the copy is charged at its own length.
  // The references to one definition share its text, so it is measured once, and escaped
  // once more for the second use, kept (and charged) for every later one to copy; a target
  // used once is escaped straight into its copy.
  EscapedUrl& last = state.last_escaped_url;
  const bool same = last.url.data() == texts.url.data() && last.url.size() == texts.url.size();
  if (!same) {
    last.url = texts.url;
    last.size = escaped_url_size(texts.url);
    last.escaped.clear();
  }
  // Escaping only ever lengthens a URL: one of the same length has nothing to escape.
  const bool escapes = last.size != texts.url.size();
  if (same && escapes && last.escaped.empty()) {
    if (!charge_tree(state, last.size)) return Box<ast::Target>();
    last.escaped = escape_url(texts.url);
  }
  if (!charge_tree(state, last.size + texts.title.size())) return Box<ast::Target>();
  std::string url = !escapes          ? std::string(texts.url)
                    : same            ? last.escaped
                                      : escape_url(texts.url);
  return Box<ast::Target>(ast::Target{std::move(url), std::string(texts.title)});
}

ast::Inline convert_link(const Converter& c, NodeId id) {
  const parse::Node& node = c.node(id);
  const parse::NodeTexts& texts = c.tree.texts(id);
  ast::Inlines inlines = convert_inlines(c, node.first_child);
  ast::Attr attr = attr_of(c, id);
  if (attr.empty() && c.extended() && inlines.size() == 1) {
    // A link whose text is its own address is marked as such.
    if (const auto* str = std::get_if<ast::Str>(&inlines[0])) {
      if (str->text == texts.url) {
        attr.classes.emplace_back("uri");
      } else if (texts.url == "mailto:" + str->text) {
        attr.classes.emplace_back("email");
      }
    }
  }
  return ast::Link{Box<ast::Attr>(std::move(attr)), std::move(inlines), link_target(c, texts)};
}

// The Note of a reference whose definition exists. Its blocks stand one level below it; they
// are converted at the end of the read (see fill_notes), as deep as they stand.
ast::Inline convert_note_reference(const Converter& c, NodeId id) {
  const auto found = c.notes.find(c.tree.texts(id).name);
  VEL_CHECK(found != c.notes.end());
  c.state.notes.push_back(PendingNote{found->second, c.depth(id) + 1});
  return note_placeholder(c.state.notes.size() - 1);
}

bool is_container(NodeKind kind) {
  switch (kind) {
    case NodeKind::FootnoteReference:
    case NodeKind::Emphasis:
    case NodeKind::Strong:
    case NodeKind::Strikethrough:
    case NodeKind::Superscript:
    case NodeKind::Subscript:
    case NodeKind::Link:
    case NodeKind::Image:
      return true;
    default:
      return false;
  }
}

ast::Inline convert_container(const Converter& c, const DeferredContainer& d) {
  const NodeId id = d.first;
  const parse::Node& node = c.node(id);
  switch (d.kind) {
    case NodeKind::Emphasis:
    case NodeKind::Strong: {
      ast::Inlines inlines = convert_inlines(c, node.first_child);
      for (NodeId part = id; part != d.last;) {
        part = c.node(part).next;
        if (c.node(part).kind != d.kind) continue;
        ast::Inlines more = convert_inlines(c, c.node(part).first_child);
        inlines.insert(inlines.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
      }
      if (d.kind == NodeKind::Emphasis) return ast::Emph{std::move(inlines)};
      return ast::Strong{std::move(inlines)};
    }
    case NodeKind::Strikethrough:
      return ast::Strikeout{convert_inlines(c, node.first_child)};
    case NodeKind::Superscript:
      return ast::Superscript{convert_inlines(c, node.first_child)};
    case NodeKind::Subscript:
      return ast::Subscript{convert_inlines(c, node.first_child)};
    case NodeKind::Link:
      return convert_link(c, id);
    case NodeKind::FootnoteReference:
      return convert_note_reference(c, id);
    default: {
      VEL_CHECK(d.kind == NodeKind::Image);
      return ast::Image{Box<ast::Attr>(attr_of(c, id)), convert_inlines(c, node.first_child),
                        link_target(c, c.tree.texts(id))};
    }
  }
}

// Puts the converted containers in place of their stand-ins (empty Emph items: the list holds
// no other Emph before this), in document order: those of c.state.deferred from `base` on,
// which are then taken off it. The passes wrap stand-ins only in Span, SmallCaps and Quoted,
// each one level deeper, and keep their order.
void fill_containers(const Converter& c, ast::Inlines& list, std::size_t base) {
  std::vector<DeferredContainer>& deferred = c.state.deferred;
  const std::size_t end = deferred.size();
  if (base == end) return;
  std::size_t taken = base;
  const auto fill = [&](ast::Inline& item, std::size_t levels) {
    if (!std::holds_alternative<ast::Emph>(item)) return;
    VEL_CHECK(taken < end);
    // A copy: the lists inside the container wait on the same stack, which may move as it grows.
    const DeferredContainer container = deferred[taken++];
    item = convert_container(c.deeper(levels), container);
  };
  if (c.extended()) {
    for_each_unwrapped<ast::Span, ast::SmallCaps, ast::Quoted>(list, 0, fill);
  } else {
    // Without the passes nothing wraps a stand-in.
    for (ast::Inline& item : list) fill(item, 0);
  }
  VEL_CHECK(taken == end && deferred.size() == end);
  deferred.resize(base);
}

}  // namespace

ast::Inlines convert_inlines(const Converter& c, NodeId first) {
  ast::Inlines out;
  if (first == parse::kNoNode) return out;
  // Room for every inline the chain can give, so the list is never moved as it grows: a text
  // gives at most a word and a space per run of spaces, and one more word.
  std::size_t room = 0;
  for (NodeId id = first; id != parse::kNoNode; id = c.node(id).next) {
    const parse::Node& node = c.node(id);
    room += node.kind == NodeKind::Text ? 2 * count_byte(node.literal, ' ') + 1 : 1;
  }
  out.reserve(room);
  std::vector<DeferredContainer>& deferred = c.state.deferred;
  const std::size_t base = deferred.size();  // this list's containers wait above it
  std::size_t last_deferred = 0;  // index in `out` of the latest stand-in, when any
  for (NodeId id = first; id != parse::kNoNode; id = c.node(id).next) {
    const parse::Node& node = c.node(id);
    // A reference without a definition reads as an empty Str, which the passes do look at.
    if (is_container(node.kind) &&
        (node.kind != NodeKind::FootnoteReference || c.notes.contains(c.tree.texts(id).name))) {
      const bool merges = (node.kind == NodeKind::Emphasis || node.kind == NodeKind::Strong) &&
                          deferred.size() > base && last_deferred + 1 == out.size() &&
                          deferred.back().kind == node.kind;
      if (merges) {
        deferred.back().last = id;
      } else {
        deferred.push_back(DeferredContainer{node.kind, id, id});
        last_deferred = out.size();
        out.emplace_back(ast::Emph{});
      }
      continue;
    }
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
          out.emplace_back(
              ast::RawInline{Box<ast::Format>(ast::Format{"html"}), std::string(node.literal)});
        }
        break;
      }
      case NodeKind::FootnoteReference:
        out.emplace_back(ast::Str{});
        break;
      case NodeKind::Math:
        out.emplace_back(ast::Math{node.display ? ast::MathType::DisplayMath
                                                : ast::MathType::InlineMath,
                                   std::string(node.literal)});
        break;
      default:
        break;
    }
  }
  // The passes see each container as one opaque item, as they would the converted one.
  if (c.extended()) out = extended_inline_pass(std::move(out), c.depth(first));
  fill_containers(c, out, base);
  return out;
}

}  // namespace vel::markdown
