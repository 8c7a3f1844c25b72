// Sections, chapters and the navigation documents: headings wrapped into nested section
// Divs, the book cut at level-1 sections, one XHTML page per chapter.
#include <cstdio>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "epub/write_render.hpp"
#include "html/write/html_writer.hpp"
#include "package/xml_escape.hpp"

namespace vel::epub {
namespace {

using package::escape_xml;

// Every heading level below another nests a section, and a tree of nested sections is freed
// and rendered by recursion: past this depth a heading stays a plain heading in its section.
constexpr std::size_t kMaxSectionNesting = 200;

// Gives each section an identifier not used before in the book. A counter per base keeps a
// book of many equal headings linear: the candidates below it are known to be taken.
class SectionIds {
 public:
  std::string unique(const std::string& base) {
    if (used_.insert(base).second) return base;
    std::size_t& counter = next_[base];
    std::string candidate;
    do {
      ++counter;
      candidate = base + "-" + std::to_string(counter);
    } while (!used_.insert(candidate).second);
    return candidate;
  }

 private:
  std::unordered_set<std::string> used_;
  std::unordered_map<std::string, std::size_t> next_;
};

std::string section_slug(const ast::Inlines& inlines) {
  std::string slug =
      ast::join_words_with_hyphens(ast::slug_chars(ast::inlines_to_string(inlines)));
  if (slug.empty()) slug = "section";
  return slug;
}

// Wraps every heading and what follows it up to the next heading of its level or above
// into a section Div. Open sections live on an explicit stack, so the depth of the result
// costs no stack frames here.
ast::Blocks make_sections(ast::Blocks blocks) {
  struct Open {
    std::int64_t level;
    ast::Div div;
  };
  SectionIds ids;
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
    section.div.attr->identifier = ids.unique(header->attr->identifier.empty()
                                                 ? section_slug(header->inlines)
                                                 : header->attr->identifier);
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

// Visits every block and inline of a chapter, at any depth, with an explicit stack.
template <class OnBlock, class OnInline>
void walk_chapter(ast::Blocks& blocks, OnBlock&& on_block, OnInline&& on_inline) {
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
      for (ast::Inline& inl : *std::get<ast::Inlines*>(work)) {
        on_inline(inl);
        ast::for_each_child_list(inl, push_blocks, push_inlines);
      }
    }
  }
}

// Calls on_identifier with every identifier a chapter's markup carries.
template <class OnIdentifier>
void chapter_identifiers(ast::Blocks& blocks, OnIdentifier&& on_identifier) {
  const auto attribute = [&](const ast::Attr& attr) {
    if (!attr.identifier.empty()) on_identifier(attr.identifier);
  };
  walk_chapter(
      blocks,
      [&](ast::Block& block) {
        std::visit(
            [&](auto& x) {
              using T = std::remove_cvref_t<decltype(x)>;
              if constexpr (std::is_same_v<T, Box<ast::Table>>) {
                attribute(*std::as_const(x)->attr);
              } else if constexpr (requires { x.attr; }) {
                attribute(*std::as_const(x).attr);
              }
            },
            block.variant());
      },
      [&](ast::Inline& inl) {
        std::visit(
            [&](auto& x) {
              if constexpr (requires { x.attr; }) attribute(*std::as_const(x).attr);
            },
            inl.variant());
      });
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// XHTML takes an image's width and height attributes only as pixel counts; a size with a
// unit ("1.5in", "2cm") is kept as a style instead.
void move_sizes_to_style(ast::Attr& attr) {
  std::string style;
  std::vector<std::pair<std::string, std::string>> kept;
  for (auto& [key, value] : attr.attributes) {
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
    attr.attributes = std::move(kept);
    return;
  }
  for (auto& [key, value] : kept) {
    if (key == "style") {
      if (!value.empty() && !value.ends_with(';')) value += ';';
      if (!value.empty()) value += ' ';
      value += style;
      attr.attributes = std::move(kept);
      return;
    }
  }
  kept.emplace_back("style", std::move(style));
  attr.attributes = std::move(kept);
}

std::string chapter_file(std::size_t number) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "ch%03zu.xhtml", number);
  return buffer;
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

std::vector<ChapterRecord> build_chapters(ast::Blocks blocks, Budget& budget) {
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
  for (ast::Block& block : make_sections(std::move(blocks))) {
    const auto* div = std::get_if<ast::Div>(&block.variant());
    if (parts.empty() || (div != nullptr && has_class(*div->attr, "level1"))) parts.emplace_back();
    parts.back().push_back(std::move(block));
  }
  // A book needs one page in its reading order, so an empty document gets an empty chapter.
  if (parts.empty()) parts.emplace_back();

  // Once split, a link to "#id" only reaches an identifier on its own page; one carried by
  // another chapter is reached through that chapter's file.
  std::unordered_map<std::string, std::size_t> first_chapter;
  std::vector<std::unordered_set<std::string>> own(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    chapter_identifiers(parts[i], [&](const std::string& id) {
      own[i].insert(id);
      first_chapter.emplace(id, i);
    });
  }

  std::vector<ChapterRecord> chapters;
  chapters.reserve(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    ast::Blocks& part = parts[i];
    ChapterRecord chapter;
    chapter.file = chapter_file(i + 1);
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
    walk_chapter(
        part, [](ast::Block&) {},
        [&](ast::Inline& inl) {
          if (auto* link = std::get_if<ast::Link>(&inl.variant())) {
            std::string& url = link->target->url;
            if (!url.starts_with('#')) return;
            const std::string id = url.substr(1);
            if (own[i].contains(id)) return;
            const auto found = first_chapter.find(id);
            if (found != first_chapter.end()) {
              url = chapter_file(found->second + 1) + url;
            }
          } else if (auto* image = std::get_if<ast::Image>(&inl.variant())) {
            move_sizes_to_style(*image->attr);
          }
        });
    auto xhtml = html::write_xhtml(ast::document_from_blocks(std::move(part)), budget);
    if (!xhtml) break;  // the overrun stays in the budget
    chapter.page = epub_page("bodymatter", *xhtml);
    chapters.push_back(std::move(chapter));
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
      body += '#';
      // An identifier may hold "&" or a quote: escaped, the document stays well-formed.
      body += escape_xml(chapter.identifier);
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
