// Sections, chapters and the navigation documents: headings wrapped into nested section
// Divs, the book cut at level-1 sections, one XHTML page per chapter.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "ast/anchors.hpp"
#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "core/text.hpp"
#include "epub/write_render.hpp"
#include "epub/write_rules.hpp"
#include "html/style.hpp"
#include "html/write/escape.hpp"
#include "html/write/html_writer.hpp"
#include "package/xml_escape.hpp"

namespace vel::epub {
namespace {

using package::escape_xml;
using namespace std::string_view_literals;

// Every heading level below another nests a section, and a tree of nested sections is freed
// and rendered by recursion: past this depth a heading stays a plain heading in its section.
constexpr std::size_t kMaxSectionNesting = 200;

// Gives each section an identifier not used before in the book. A heading's own identifier
// moves to its section; an identifier the writer makes (a heading's words, a number after
// a base already used) is none that the document holds. A counter per base keeps a book of
// many equal headings linear: the candidates below it are known to be taken.
class SectionIds {
 public:
  explicit SectionIds(const std::unordered_set<std::string>& held) : held_(held) {}

  std::string unique(const std::string& base, bool own) {
    if ((own || !held_.contains(base)) && used_.insert(base).second) return base;
    std::size_t& counter = next_[base];
    std::string candidate;
    do {
      ++counter;
      candidate = base + "-" + std::to_string(counter);
    } while (held_.contains(candidate) || !used_.insert(candidate).second);
    return candidate;
  }

 private:
  const std::unordered_set<std::string>& held_;
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, std::size_t> next_;
};

std::string section_slug(const ast::Inlines& inlines) {
  std::string slug = ast::hyphenated_slug(ast::inlines_to_string(inlines));
  if (slug.empty()) slug = "section";
  return slug;
}

// Wraps every heading and what follows it up to the next heading of its level or above
// into a section Div. Open sections live on an explicit stack, so the depth of the result
// costs no stack frames here.
ast::Blocks make_sections(ast::Blocks blocks, const std::unordered_set<std::string>& held) {
  struct Open {
    std::int64_t level;
    ast::Div div;
  };
  SectionIds ids(held);
  ast::Blocks out;
  std::vector<Open> open;
  const auto append = [&](ast::Block block) {
    if (open.empty()) {
      out.push_back(std::move(block));
    } else {
      open.back().div.blocks.push_back(std::move(block));
    }
  };
  const auto close = [&] {
    ast::Div div = std::move(open.back().div);
    open.pop_back();
    append(ast::Block{std::move(div)});
  };
  for (ast::Block& block : blocks) {
    auto* header = std::get_if<ast::Header>(&block.variant());
    if (header == nullptr) {
      append(std::move(block));
      continue;
    }
    const std::int64_t level = header->level;
    while (!open.empty() && open.back().level >= level) close();
    if ((open.empty() && level < 1) || open.size() >= kMaxSectionNesting) {
      append(std::move(block));
      continue;
    }
    Open section{level, {}};
    const bool own = !header->attr->identifier.empty();
    section.div.attr->identifier =
        ids.unique(own ? header->attr->identifier : section_slug(header->inlines), own);
    section.div.attr->classes = {"section", "level" + std::to_string(level)};
    for (const std::string& c : header->attr->classes) section.div.attr->classes.push_back(c);
    ast::Header rebuilt;
    rebuilt.level = level;
    rebuilt.attr->classes = std::move(header->attr->classes);
    rebuilt.inlines = std::move(header->inlines);
    section.div.blocks.push_back(ast::Block{std::move(rebuilt)});
    open.push_back(std::move(section));
  }
  while (!open.empty()) close();
  return out;
}

bool has_class(const ast::Attr& attr, std::string_view name) {
  for (const std::string& c : attr.classes) {
    if (c == name) return true;
  }
  return false;
}

// Visits every block, inline list and inline of a chapter, at any depth, with an explicit
// stack; on_list may rebuild a list before its inlines are visited.
template <class OnBlock, class OnList, class OnInline>
void walk_chapter_lists(ast::Blocks& blocks, OnBlock&& on_block, OnList&& on_list,
                        OnInline&& on_inline) {
  std::vector<std::variant<ast::Blocks*, ast::Inlines*>> stack{&blocks};
  const auto push_blocks = [&](ast::Blocks& list) { stack.emplace_back(&list); };
  const auto push_inlines = [&](ast::Inlines& list) { stack.emplace_back(&list); };
  while (!stack.empty()) {
    const auto work = stack.back();
    stack.pop_back();
    if (auto* const* list = std::get_if<ast::Blocks*>(&work)) {
      for (ast::Block& block : **list) {
        on_block(block);
        ast::for_each_child_list(block, push_blocks, push_inlines);
      }
    } else {
      ast::Inlines& inlines = *std::get<ast::Inlines*>(work);
      on_list(inlines);
      for (ast::Inline& inl : inlines) {
        on_inline(inl);
        ast::for_each_child_list(inl, push_blocks, push_inlines);
      }
    }
  }
}

template <class OnBlock, class OnInline>
void walk_chapter(ast::Blocks& blocks, OnBlock&& on_block, OnInline&& on_inline) {
  walk_chapter_lists(blocks, on_block, [](ast::Inlines&) {}, on_inline);
}

// The element the HTML writer writes a node's Attr on, for the rules of its attributes.
template <class T>
std::string_view attr_element([[maybe_unused]] const T& node) {
  if constexpr (std::is_same_v<T, ast::Div>) return html::div_element(*node.attr);
  if constexpr (std::is_same_v<T, ast::Header>) return "h1";
  if constexpr (std::is_same_v<T, ast::CodeBlock>) return "pre";
  if constexpr (std::is_same_v<T, Box<ast::Table>>) return "table";
  if constexpr (std::is_same_v<T, ast::Figure>) return "figure";
  if constexpr (std::is_same_v<T, ast::Code>) return "code";
  if constexpr (std::is_same_v<T, ast::Image>) return "img";
  return "span";
}

// Calls on_attr with the Attr of every block and inline of a chapter that has one, and the
// element it is written on, in document order (a container before what it holds). A link
// inside a link is written as a span.
template <class OnAttr>
void for_each_attr(ast::Blocks& blocks, OnAttr&& on_attr) {
  struct Item {
    std::variant<ast::Block*, ast::Inline*> node;
    bool in_link = false;
  };
  std::vector<Item> stack;
  std::vector<Item> children;
  bool in_link = false;
  const auto push_blocks = [&](ast::Blocks& list) {
    for (ast::Block& block : list) children.push_back({&block, in_link});
  };
  const auto push_inlines = [&](ast::Inlines& list) {
    for (ast::Inline& inl : list) children.push_back({&inl, in_link});
  };
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.push_back({&*it, false});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    children.clear();
    in_link = item.in_link;
    if (auto* const* block = std::get_if<ast::Block*>(&item.node)) {
      std::visit(
          [&](auto& x) {
            using T = std::remove_cvref_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Box<ast::Table>>) {
              on_attr(*x->attr, attr_element(x));
            } else if constexpr (requires { x.attr; }) {
              on_attr(*x.attr, attr_element(x));
            }
          },
          (*block)->variant());
      ast::for_each_child_list(**block, push_blocks, push_inlines);
    } else {
      ast::Inline& inl = *std::get<ast::Inline*>(item.node);
      std::visit(
          [&](auto& x) {
            using T = std::remove_cvref_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ast::Link>) {
              on_attr(*x.attr, in_link ? "span"sv : "a"sv);
              // A note's text stands apart from the link holding its reference.
              in_link = true;
            } else if constexpr (requires { x.attr; }) {
              on_attr(*x.attr, attr_element(x));
            }
          },
          inl.variant());
      if (std::holds_alternative<ast::Note>(inl.variant())) in_link = false;
      ast::for_each_child_list(inl, push_blocks, push_inlines);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

// The attributes the writer writes itself on an element: a key-value of the same name would
// be a second one.
bool written_by_writer(std::string_view element, std::string_view name) {
  if (name == "id" || name == "class") return true;
  if (element == "img") return name == "src" || name == "alt" || name == "title";
  return false;
}

// Keeps the key-value attributes that the element they are written on takes, with values
// XHTML takes (languages as BCP 47 tags); the others go.
void settle_attributes(ast::Attr& attr, std::string_view element) {
  const bool link = element == "a";
  const ElementRule& rule = *element_rule(element);
  std::unordered_set<std::string> seen;
  std::erase_if(attr.attributes, [&](std::pair<std::string, std::string>& pair) {
    const std::string& key = pair.first;
    std::string name = html::key_value_attribute_name(key);
    if (written_by_writer(element, name) || (link && (name == "href" || name == "title")) ||
        seen.contains(name)) {
      return true;
    }
    std::string value = pair.second;
    if (attribute_fits(rule, name, value, "", "") != AttributeFit::Yes) return true;
    pair.second = std::move(value);
    seen.insert(std::move(name));
    return false;
  });
}

// Makes the tree's own parts of a chapter fit for XHTML: image sizes as XHTML takes them,
// URLs encoded (a link to "#id" waits until every chapter's identifiers are known),
// attributes and values as their elements take them, a definition for every term, one
// element per identifier. The writer's own identifiers (of notes, of numbered code blocks)
// give way to the document's. Returns the identifiers the part then holds, in document order.
std::vector<std::string> settle_tree(ast::Blocks& part) {
  walk_chapter(
      part,
      [&](ast::Block& block) {
        if (auto* list = std::get_if<ast::DefinitionList>(&block.variant())) {
          // A term is followed by a definition in XHTML: an empty one where it has none.
          for (ast::DefinitionItem& item : list->items) {
            if (item.definitions.empty()) item.definitions.emplace_back();
          }
        }
      },
      [&](ast::Inline& inl) {
        if (auto* link = std::get_if<ast::Link>(&inl.variant())) {
          std::string& url = link->target->url;
          if (!url.starts_with('#')) url = encode_url(url);
        } else if (auto* image = std::get_if<ast::Image>(&inl.variant())) {
          move_sizes_to_style(image->attr->attributes);
          image->target->url = encode_url(image->target->url);
        }
      });
  std::unordered_set<std::string> seen;
  std::vector<std::string> ids;
  for_each_attr(part, [&](ast::Attr& attr, std::string_view element) {
    settle_attributes(attr, element);
    if (attr.identifier.empty()) return;
    if (is_usable_identifier(attr.identifier, seen)) {
      seen.insert(attr.identifier);
      ids.push_back(attr.identifier);
    } else {
      attr.identifier.clear();
    }
  });
  return ids;
}

// An identifier a chapter carries as it is: XHTML takes no white space in one, and XML
// markup keeps no control characters as they are.
bool usable_in_book(std::string_view id) {
  return !has_white_space(id) && ast::is_xml_safe_id(id);
}

constexpr ast::AnchorRules kBookIdRules{usable_in_book, nullptr, ast::xml_safe_id};

// What remembering one name takes: the string, the hash node and its bucket.
constexpr std::uint64_t kNameBytes = 64;

// The document's identifiers as the chapters carry them.
struct BookIds {
  // Every identifier the blocks hold, under its name.
  std::unordered_set<std::string> names;
  // The made name of each identifier a chapter cannot carry as it is.
  std::unordered_map<std::string, std::string> renamed;

  // Returns the name of an identifier: the one made for it, or its own.
  std::string name(std::string_view id) const {
    if (!renamed.empty()) {
      if (const auto found = renamed.find(std::string(id)); found != renamed.end()) {
        return found->second;
      }
    }
    return std::string(id);
  }
};

// Gives the identifiers a chapter cannot carry as they are made names. Returns the names of
// all identifiers the blocks hold, charged to the budget (nothing when it refuses them; the
// budget remembers why).
BookIds name_identifiers(ast::Blocks& blocks, Budget& budget) {
  BookIds ids;
  {
    const ast::DocumentIds document(blocks, budget);
    const std::vector<std::string_view>& held = document.held();
    std::uint64_t bytes = 0;
    for (const std::string_view id : held) bytes += kNameBytes + id.size();
    if (!budget.charge(BudgetItem::DocumentTree, bytes)) return {};
    for (const std::string_view id : held) ids.names.emplace(id);
    if (std::all_of(held.begin(), held.end(), usable_in_book)) return ids;
    const ast::AnchorNames made(held, kBookIdRules, budget);
    for (const std::string_view id : held) {
      if (const std::string_view name = made.name(id); name != id) ids.renamed.emplace(id, name);
    }
  }
  for (const auto& [id, name] : ids.renamed) {
    ids.names.erase(id);
    ids.names.insert(name);
  }
  for_each_attr(blocks, [&](ast::Attr& attr, std::string_view) {
    if (const auto found = ids.renamed.find(attr.identifier); found != ids.renamed.end()) {
      attr.identifier = found->second;
    }
  });
  return ids;
}

// Whether a block holds nothing but anchors: an empty division with an identifier, or a
// paragraph of empty spans with identifiers (as a book read from EPUB marks where each of
// its files starts).
bool holds_only_anchors(const ast::Block& block) {
  if (const auto* div = std::get_if<ast::Div>(&block.variant())) {
    return div->blocks.empty() && !div->attr->identifier.empty();
  }
  const ast::Inlines* inlines = nullptr;
  if (const auto* plain = std::get_if<ast::Plain>(&block.variant())) inlines = &plain->inlines;
  if (const auto* para = std::get_if<ast::Para>(&block.variant())) inlines = &para->inlines;
  if (inlines == nullptr || inlines->empty()) return false;
  return std::all_of(inlines->begin(), inlines->end(), [](const ast::Inline& inl) {
    const auto* span = std::get_if<ast::Span>(&inl.variant());
    return span != nullptr && span->inlines.empty() && !span->attr->identifier.empty();
  });
}

// Anchors right before a heading that starts a chapter mark where that chapter starts: they
// go into the heading, ahead of its words, rather than end the chapter before it.
ast::Blocks anchors_into_headings(ast::Blocks blocks) {
  ast::Blocks out;
  out.reserve(blocks.size());
  std::size_t anchors = 0;  // the anchor blocks at the end of out
  for (ast::Block& block : blocks) {
    auto* header = std::get_if<ast::Header>(&block.variant());
    if (header != nullptr && header->level == 1 && anchors > 0) {
      ast::Inlines spans;
      for (std::size_t i = out.size() - anchors; i < out.size(); ++i) {
        if (auto* div = std::get_if<ast::Div>(&out[i].variant())) {
          // A division's classes and attributes belong to a block: the span keeps its id.
          spans.emplace_back(ast::Span{ast::Attr{std::move(div->attr->identifier), {}, {}}, {}});
        } else {
          auto* plain = std::get_if<ast::Plain>(&out[i].variant());
          ast::Inlines& inlines =
              plain != nullptr ? plain->inlines : std::get<ast::Para>(out[i].variant()).inlines;
          for (ast::Inline& span : inlines) spans.push_back(std::move(span));
        }
      }
      out.resize(out.size() - anchors);
      header->inlines.insert(header->inlines.begin(), std::make_move_iterator(spans.begin()),
                             std::make_move_iterator(spans.end()));
    }
    anchors = holds_only_anchors(block) ? anchors + 1 : 0;
    out.push_back(std::move(block));
  }
  return out;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// XHTML takes an image's width and height attributes only as pixel counts; a size with a
// unit ("1.5in", "2cm") is kept as a style instead.
void move_sizes_to_style(std::vector<std::pair<std::string, std::string>>& attributes) {
  std::string style;
  std::vector<std::pair<std::string, std::string>> kept;
  for (auto& [key, value] : attributes) {
    if ((key == "width" || key == "height") && !all_digits(value)) {
      if (!style.empty()) style += "; ";
      style += key;
      style += ": ";
      style += value;
    } else {
      kept.emplace_back(std::move(key), std::move(value));
    }
  }
  if (style.empty()) {
    attributes = std::move(kept);
    return;
  }
  for (auto& [key, value] : kept) {
    if (key == "style") {
      html::append_declarations(value, style);
      attributes = std::move(kept);
      return;
    }
  }
  kept.emplace_back("style", std::move(style));
  attributes = std::move(kept);
}

namespace {

// A link's fragment for an identifier: a "%" in it stands for itself, so it is encoded, as
// readers decode the fragment before they look for the identifier.
std::string fragment_of(std::string_view id) {
  std::string fragment = "#";
  for (const char c : id) {
    if (c == '%') {
      fragment += "%25";
    } else {
      fragment += c;
    }
  }
  return fragment;
}

std::string chapter_file(std::size_t number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "ch%03zu.xhtml", number);
  return buffer;
}

// Renders a chapter's blocks, handing them back afterwards.
Result<std::string, BudgetOverrun> render_part(ast::Blocks& part, Budget& budget) {
  ast::Pandoc document = ast::document_from_blocks(std::move(part));
  auto xhtml = html::write_xhtml(document, budget);
  part = std::move(document.blocks);
  return xhtml;
}

std::string chapter_label(const ChapterRecord& chapter, std::string_view title) {
  if (!chapter.title.empty()) return escape_xml(chapter.title);
  if (!title.empty()) return escape_xml(title);
  return "Untitled";
}

}  // namespace

void meta_text(const ast::MetaValue& value, std::vector<std::string>& out) {
  std::vector<const ast::MetaValue*> stack{&value};
  while (!stack.empty()) {
    const ast::MetaValue* current = stack.back();
    stack.pop_back();
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, ast::MetaList>) {
            for (auto it = v.items.rbegin(); it != v.items.rend(); ++it) stack.push_back(&*it);
          } else if constexpr (std::is_same_v<T, ast::MetaBool>) {
            out.emplace_back(v.value ? "true" : "false");
          } else if constexpr (std::is_same_v<T, ast::MetaString>) {
            out.push_back(v.text);
          } else if constexpr (std::is_same_v<T, ast::MetaInlines>) {
            out.push_back(ast::inlines_to_string(v.inlines));
          } else if constexpr (std::is_same_v<T, ast::MetaBlocks>) {
            for (const ast::Block& block : v.blocks) {
              if (const auto* plain = std::get_if<ast::Plain>(&block.variant())) {
                out.push_back(ast::inlines_to_string(plain->inlines));
              } else if (const auto* para = std::get_if<ast::Para>(&block.variant())) {
                out.push_back(ast::inlines_to_string(para->inlines));
              }
            }
          }
          // A MetaMap gives no text.
        },
        current->variant());
  }
}

std::string meta_plain_text(const ast::Meta& meta, std::string_view key) {
  const ast::MetaValue* value = meta.find(key);
  if (value == nullptr) return {};
  std::vector<std::string> texts;
  meta_text(*value, texts);
  std::string out;
  for (const std::string& text : texts) {
    if (text.empty()) continue;
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

std::string epub_page(std::string_view type, std::string_view body) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE html>\n"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\" />\n"
      "<title>velmoran</title>\n"
      "</head>\n"
      "<body epub:type=\"";
  out += type;
  out += "\">\n";
  out += body;
  out += "</body>\n</html>\n";
  return out;
}

std::vector<ChapterRecord> build_chapters(ast::Blocks blocks, BookMedia& media, Budget& budget) {
  blocks = anchors_into_headings(std::move(blocks));
  const BookIds book_ids = name_identifiers(blocks, budget);
  if (!budget.ok()) return {};
  if (!blocks.empty()) {
    const auto* first = std::get_if<ast::Header>(&blocks.front().variant());
    if (first == nullptr || first->level != 1) {
      ast::Header heading;
      heading.level = 1;
      heading.attr->classes = {"unnumbered"};
      blocks.insert(blocks.begin(), ast::Block{std::move(heading)});
    }
  }
  std::vector<ast::Blocks> parts;
  for (ast::Block& block : make_sections(std::move(blocks), book_ids.names)) {
    const auto* div = std::get_if<ast::Div>(&block.variant());
    if (parts.empty() || (div != nullptr && has_class(*div->attr, "level1"))) parts.emplace_back();
    parts.back().push_back(std::move(block));
  }
  // A book needs one page in its reading order, so an empty document gets an empty chapter.
  if (parts.empty()) parts.emplace_back();

  // Once split, a link to "#id" only reaches an identifier on its own page; one carried by
  // another chapter is reached through that chapter's file, and one no chapter carries
  // cannot be reached at all. Raw HTML shows its identifiers only once parsed (against a
  // first rendering of its chapter), so every chapter is settled before any link is.
  std::vector<ChapterRecord> chapters(parts.size());
  std::vector<RawChapter> raw(parts.size());
  std::vector<bool> has_raw(parts.size(), false);
  std::vector<std::unordered_set<std::string>> own(parts.size());
  std::unordered_map<std::string, std::size_t> first_chapter;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ast::Blocks& part = parts[i];
    ChapterRecord& chapter = chapters[i];
    chapter.file = chapter_file(i + 1);
    std::vector<std::string> ids = settle_tree(part);
    if (!part.empty()) {
      if (const auto* div = std::get_if<ast::Div>(&part.front().variant())) {
        chapter.identifier = div->attr->identifier;
        if (!div->blocks.empty()) {
          if (const auto* h = std::get_if<ast::Header>(&div->blocks.front().variant())) {
            chapter.title = ast::inlines_to_string(h->inlines);
          }
        }
      }
    }
    const bool has_raw_html = raw[i].take(part, budget);
    if (!budget.ok()) return {};
    if (has_raw_html) {
      has_raw[i] = true;
      // The rendering's own identifiers are added as the raw HTML is settled.
      std::unordered_set<std::string> taken(ids.begin(), ids.end());
      auto rendered = render_part(part, budget);
      if (!rendered || !raw[i].settle(*rendered, taken, media, budget)) return {};
      ids.insert(ids.end(), raw[i].identifiers().begin(), raw[i].identifiers().end());
    }
    for (std::string& id : ids) {
      first_chapter.emplace(id, i);
      own[i].insert(std::move(id));
    }
  }

  for (std::size_t i = 0; i < parts.size(); ++i) {
    // A fragment names an identifier as written or else percent-decoded (as browsers read
    // it), under the name it now has; the target written names that name exactly.
    const FragmentLinks links = [&](std::string_view id) -> std::optional<std::string> {
      std::string key = book_ids.name(id);
      const auto found_anywhere = [&] {
        return own[i].contains(key) || first_chapter.contains(key);
      };
      if (!found_anywhere() && id.find('%') != std::string_view::npos) {
        key = book_ids.name(percent_decode_bytes(id));
      }
      if (own[i].contains(key)) return encode_url(fragment_of(key));
      const auto found = first_chapter.find(key);
      if (found == first_chapter.end()) return std::nullopt;
      return encode_url(chapter_file(found->second + 1) + fragment_of(key));
    };
    walk_chapter_lists(parts[i], [](ast::Block&) {}, [&](ast::Inlines& list) {
      ast::Inlines out;
      out.reserve(list.size());
      for (ast::Inline& inl : list) {
        auto* link = std::get_if<ast::Link>(&inl.variant());
        if (link != nullptr && link->target->url.size() > 1 && link->target->url.starts_with('#')) {
          std::optional<std::string> target = links(std::string_view(link->target->url).substr(1));
          if (!target) {
            give_way(*link->attr, link->inlines, out);
            continue;
          }
          link->target->url = std::move(*target);
        }
        out.push_back(std::move(inl));
      }
      list = std::move(out);
    }, [](ast::Inline&) {});
    auto rendered = render_part(parts[i], budget);
    if (!rendered) return {};  // the overrun stays in the budget
    std::string body;
    if (has_raw[i]) {
      body = raw[i].write(*rendered, links, chapters[i].properties);
      raw[i] = RawChapter();
      if (!budget.charge(BudgetItem::Output, body.size())) return {};
    } else {
      body = std::move(rendered).value();
    }
    chapters[i].page = epub_page("bodymatter", body);
  }
  return chapters;
}

std::string epub_nav(const std::vector<ChapterRecord>& chapters, std::string_view title) {
  std::string body =
      "<nav epub:type=\"toc\" id=\"toc\">\n"
      "<h1>Contents</h1>\n"
      "<ol>\n";
  for (const ChapterRecord& chapter : chapters) {
    body += "<li><a href=\"text/";
    body += chapter.file;
    if (!chapter.identifier.empty()) {
      // An identifier may hold "&" or a quote: escaped, the document stays well-formed.
      body += escape_xml(fragment_of(chapter.identifier));
    }
    body += "\">";
    body += chapter_label(chapter, title);
    body += "</a></li>\n";
  }
  body +=
      "</ol>\n"
      "</nav>\n"
      "<nav epub:type=\"landmarks\" id=\"landmarks\" hidden=\"hidden\">\n"
      "<ol>\n"
      "<li><a href=\"text/title_page.xhtml\" epub:type=\"titlepage\">Title Page</a></li>\n"
      "</ol>\n"
      "</nav>\n";
  return epub_page("frontmatter", body);
}

std::string epub_toc_ncx(std::string_view uuid, std::string_view title,
                         const std::vector<ChapterRecord>& chapters) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
      "<head><meta name=\"dtb:uid\" content=\"urn:uuid:";
  out += uuid;
  out += "\"/></head>\n<docTitle><text>";
  out += title.empty() ? std::string("Untitled") : escape_xml(title);
  out += "</text></docTitle>\n<navMap>\n";
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    out += "<navPoint id=\"nav";
    out += n;
    out += "\" playOrder=\"";
    out += n;
    out += "\"><navLabel><text>";
    out += chapter_label(chapters[i], title);
    out += "</text></navLabel><content src=\"text/";
    out += chapters[i].file;
    out += "\"/></navPoint>\n";
  }
  out += "</navMap>\n</ncx>\n";
  return out;
}

std::string epub_title_page(const ast::Meta& meta, std::string_view title) {
  std::string body = "<section epub:type=\"titlepage\" class=\"titlepage\">\n";
  if (!title.empty()) {
    body += "<h1 class=\"title\">";
    body += escape_xml(title);
    body += "</h1>\n";
  }
  if (const ast::MetaValue* authors = meta.find("author")) {
    std::vector<std::string> texts;
    meta_text(*authors, texts);
    for (const std::string& author : texts) {
      if (author.empty()) continue;
      body += "<p class=\"author\">";
      body += escape_xml(author);
      body += "</p>\n";
    }
  }
  body += "</section>\n";
  return epub_page("frontmatter", body);
}

}  // namespace vel::epub
