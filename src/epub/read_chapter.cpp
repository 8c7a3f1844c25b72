// One chapter of a book: its XHTML through the HTML reader, its footnote asides turned into
// notes, and its identifiers, links and image paths rewritten so chapters can sit side by side.
#include <algorithm>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/walk.hpp"
#include "core/text.hpp"
#include "epub/epub_reader.hpp"
#include "epub/svg_images.hpp"
#include "html/read/reader.hpp"
#include "media/media.hpp"
#include "package/zip_read.hpp"

namespace vel::epub {
namespace {

bool has_class(const ast::Attr& attr, std::string_view name) {
  return std::find(attr.classes.begin(), attr.classes.end(), name) != attr.classes.end();
}

// Pushes the lists a block holds. A table's caption and a figure's short caption are left
// out: they are titles, not chapter content, and keep what the reader gave them.
void push_block_children(ast::Block& block, std::vector<ast::Blocks*>& blocks,
                         std::vector<ast::Inlines*>& inlines) {
  const auto on_blocks = [&](ast::Blocks& list) { blocks.push_back(&list); };
  const auto on_inlines = [&](ast::Inlines& list) { inlines.push_back(&list); };
  if (auto* table = std::get_if<Box<ast::Table>>(&block.variant())) {
    const auto rows = [&](std::vector<ast::Row>& list) {
      for (auto& row : list) {
        for (auto& cell : row.cells) blocks.push_back(&cell.blocks);
      }
    };
    rows((*table)->head.rows);
    for (auto& body : (*table)->bodies) {
      rows(body.head);
      rows(body.body);
    }
    rows((*table)->foot.rows);
    return;
  }
  if (auto* figure = std::get_if<ast::Figure>(&block.variant())) {
    blocks.push_back(&figure->caption->blocks);
    blocks.push_back(&figure->blocks);
    return;
  }
  ast::for_each_child_list(block, on_blocks, on_inlines);
}

// Visits every block and inline under root with explicit stacks. on_inline returns whether to
// walk into the inline (false after replacing it); a failure of either callback ends the walk.
template <class OnBlock, class OnInline>
bool walk_tree(ast::Blocks& root, OnBlock&& on_block, OnInline&& on_inline) {
  std::vector<ast::Blocks*> block_lists{&root};
  std::vector<ast::Inlines*> inline_lists;
  const auto on_blocks = [&](ast::Blocks& list) { block_lists.push_back(&list); };
  const auto on_inlines = [&](ast::Inlines& list) { inline_lists.push_back(&list); };
  while (!block_lists.empty() || !inline_lists.empty()) {
    if (!inline_lists.empty()) {
      ast::Inlines* list = inline_lists.back();
      inline_lists.pop_back();
      for (ast::Inline& item : *list) {
        bool descend = true;
        if (!on_inline(item, descend)) return false;
        if (descend) ast::for_each_child_list(item, on_blocks, on_inlines);
      }
      continue;
    }
    ast::Blocks* list = block_lists.back();
    block_lists.pop_back();
    for (ast::Block& block : *list) {
      on_block(block);
      push_block_children(block, block_lists, inline_lists);
    }
  }
  return true;
}

template <class OnInline>
void walk_inlines(ast::Blocks& root, OnInline&& on_inline) {
  walk_tree(root, [](ast::Block&) {}, [&](ast::Inline& item, bool&) {
    on_inline(item);
    return true;
  });
}

// Removes the back links of a note: a reader of the whole book has no place to go back to.
void strip_footnote_backlinks(ast::Blocks& root) {
  std::vector<ast::Blocks*> lists{&root};
  while (!lists.empty()) {
    ast::Blocks* list = lists.back();
    lists.pop_back();
    for (ast::Block& block : *list) {
      ast::Inlines* inlines = nullptr;
      if (auto* plain = std::get_if<ast::Plain>(&block.variant())) inlines = &plain->inlines;
      if (auto* para = std::get_if<ast::Para>(&block.variant())) inlines = &para->inlines;
      if (inlines != nullptr) {
        std::erase_if(*inlines, [](const ast::Inline& item) {
          const auto* link = std::get_if<ast::Link>(&item.variant());
          return link != nullptr && has_class(*link->attr, "footnote-back");
        });
        for (ast::Inline& item : *inlines) {
          if (auto* note = std::get_if<ast::Note>(&item.variant())) lists.push_back(&note->blocks);
        }
      } else if (auto* quote = std::get_if<ast::BlockQuote>(&block.variant())) {
        lists.push_back(&quote->blocks);
      } else if (auto* div = std::get_if<ast::Div>(&block.variant())) {
        lists.push_back(&div->blocks);
      } else if (auto* ordered = std::get_if<ast::OrderedList>(&block.variant())) {
        for (auto& item : ordered->items) lists.push_back(&item);
      } else if (auto* bullets = std::get_if<ast::BulletList>(&block.variant())) {
        for (auto& item : bullets->items) lists.push_back(&item);
      }
    }
  }
}

// Replaces each "footnote-ref" link to a known note by a copy of it, charging every copy to
// the book's budget, and records the ids of the notes copied in called. The copy is not
// walked: a note referring to itself would never end.
bool attach_footnotes(ast::Blocks& blocks, const NotesMap& notes, ast::NoteBudget& budget,
                      std::unordered_set<std::string_view>& called) {
  if (notes.empty()) return true;
  std::unordered_map<std::string_view, ast::NoteCost> costs;
  const bool attached = walk_tree(blocks, [](ast::Block&) {}, [&](ast::Inline& item, bool& descend) {
    auto* link = std::get_if<ast::Link>(&item.variant());
    if (link == nullptr || !has_class(*link->attr, "footnote-ref")) return true;
    const std::string_view target = link->target->url;
    if (target.empty() || target[0] != '#') return true;
    const auto found = notes.find(std::string(target.substr(1)));
    if (found == notes.end()) return true;
    auto cost = costs.find(found->first);
    if (cost == costs.end()) cost = costs.emplace(found->first, ast::note_cost(found->second)).first;
    if (!budget.charge(cost->second)) return false;
    item = ast::Note{found->second};
    descend = false;
    return true;
  });
  for (const auto& entry : costs) called.insert(entry.first);
  return attached;
}

// Whether blocks hold the place of a note of called: the identifier of a footnote aside
// stays on an empty Div before its blocks, or on a Span starting its first paragraph.
bool holds_called_note(ast::Blocks& blocks, const std::unordered_set<std::string_view>& called) {
  bool found = false;
  walk_tree(
      blocks,
      [&](ast::Block& block) {
        if (const auto* div = std::get_if<ast::Div>(&block.variant())) {
          found = found || called.contains(div->attr->identifier);
        }
      },
      [&](ast::Inline& item, bool&) {
        if (const auto* span = std::get_if<ast::Span>(&item.variant())) {
          found = found || called.contains(span->attr->identifier);
        }
        return !found;
      });
  return found;
}

bool is_marked_div(const ast::Block& block, std::string_view kind) {
  const auto* div = std::get_if<ast::Div>(&block.variant());
  if (div == nullptr) return false;
  for (const auto& [key, value] : div->attr->attributes) {
    if (key == "epub:type" && value == kind) return true;
  }
  return has_class(*div->attr, kind);
}

void prefix_identifier(ast::Attr& attr, std::string_view anchor) {
  if (attr.identifier.empty()) return;
  std::string prefixed(anchor);
  prefixed += '_';
  prefixed += attr.identifier;
  attr.identifier = std::move(prefixed);
}

void prefix_identifiers(ast::Blocks& blocks, std::string_view anchor) {
  walk_tree(
      blocks,
      [&](ast::Block& block) {
        std::visit(
            [&](auto& x) {
              using T = std::remove_cvref_t<decltype(x)>;
              if constexpr (std::is_same_v<T, Box<ast::Table>>) {
                prefix_identifier(*x->attr, anchor);
              } else if constexpr (std::is_same_v<T, ast::CodeBlock> ||
                                   std::is_same_v<T, ast::Header> ||
                                   std::is_same_v<T, ast::Figure> || std::is_same_v<T, ast::Div>) {
                prefix_identifier(*x.attr, anchor);
              }
            },
            block.variant());
      },
      [&](ast::Inline& item, bool&) {
        std::visit(
            [&](auto& x) {
              using T = std::remove_cvref_t<decltype(x)>;
              if constexpr (std::is_same_v<T, ast::Code> || std::is_same_v<T, ast::Link> ||
                            std::is_same_v<T, ast::Image> || std::is_same_v<T, ast::Span>) {
                prefix_identifier(*x.attr, anchor);
              }
            },
            item.variant());
        return true;
      });
}

void resolve_image_sources(ast::Blocks& blocks, std::string_view directory) {
  walk_inlines(blocks, [&](ast::Inline& item) {
    auto* image = std::get_if<ast::Image>(&item.variant());
    if (image == nullptr) return;
    std::string& url = image->target->url;
    if (url.empty() || url[0] == '#' || url[0] == '/' || has_uri_scheme(url)) return;
    const std::size_t hash = url.find('#');
    // The file is named by its path decoded, as the book's files are; an escaped "#" would
    // end the name when the target is read, so such a path stays as written.
    std::string file = package::percent_decode(std::string_view(url).substr(0, hash),
                                               package::EntryReference::Link);
    if (file.find('#') != std::string::npos) file = url.substr(0, hash);
    std::string resolved = resolve_href(directory, file);
    if (hash != std::string::npos && hash + 1 < url.size()) {
      resolved += '#';
      resolved += std::string_view(url).substr(hash + 1);
    }
    url = std::move(resolved);
  });
}

// Links into the book point at identifiers of the joined document: a place in a chapter at
// that chapter's prefixed identifier, a whole chapter at its anchor. The path of a link names
// its chapter as a file beside the linking one, so that files of one name in different folders
// are told apart; a path that names no chapter keeps the chapter its file name suggests.
void rewrite_fragment_links(ast::Blocks& blocks, const ChapterPlace& place) {
  walk_inlines(blocks, [&](ast::Inline& item) {
    auto* link = std::get_if<ast::Link>(&item.variant());
    if (link == nullptr) return;
    std::string& url = link->target->url;
    if (has_uri_scheme(url)) return;
    const std::size_t hash = url.find('#');
    const std::string_view path = std::string_view(url).substr(0, hash);
    std::string rewritten = "#";
    if (hash == std::string::npos) {
      const auto chapter = path.empty() ? std::nullopt : place.chapter_of(path);
      if (!chapter) return;
      rewritten += *chapter;
    } else {
      rewritten += path.empty() ? place.anchor
                                : place.chapter_of(path).value_or(chapter_anchor(path));
      rewritten += '_';
      rewritten += package::percent_decode(std::string_view(url).substr(hash + 1),
                                           package::EntryReference::Link);
    }
    url = std::move(rewritten);
  });
}

constexpr std::string_view kSvgDataUri = "data:image/svg+xml;base64,";

// Charges what a text grows by beyond what was charged as it was made.
bool charge_growth(Budget& budget, std::size_t before, std::size_t after, std::uint64_t charged) {
  return after <= before + charged ||
         budget.charge(BudgetItem::DocumentTree, after - before - charged);
}

// The id of a footnote's opening tag: the value after id=" (or, failing that, id='), found
// by plain search so data-id counts too.
std::optional<std::string_view> aside_id(std::string_view tag) {
  for (const char quote : {'"', '\''}) {
    const std::string opener = std::string("id=") + quote;
    const std::size_t at = tag.find(opener);
    if (at == std::string_view::npos) continue;
    const std::size_t start = at + opener.size();
    const std::size_t end = tag.find(quote, start);
    if (end == std::string_view::npos) continue;
    return tag.substr(start, end - start);
  }
  return std::nullopt;
}

// A chapter's failure that fails the book: note copies past a cap, or the conversion's
// budget passed (its overrun stays in the budget the note budget is bound to).
std::optional<ast::NoteCap> note_cap_of(const html::HtmlError& error) {
  if (error.kind == html::HtmlError::Kind::TooManyNoteCopies) return error.note_cap;
  if (error.kind == html::HtmlError::Kind::OverBudget) return ast::NoteCap::OverBudget;
  return std::nullopt;
}

}  // namespace

std::string_view chapter_anchor(std::string_view href) {
  href = href.substr(0, href.find('#'));
  const std::size_t slash = href.rfind('/');
  return slash == std::string_view::npos ? href : href.substr(slash + 1);
}

std::string resolve_href(std::string_view base, std::string_view href) {
  return package::join_entry_path(base, href.substr(0, href.find('#')));
}

Result<NotesMap, ast::NoteCap> extract_footnote_asides(std::string_view text,
                                                       ast::NoteBudget& budget) {
  NotesMap notes;
  // Every "<aside" and "</aside" in text order, each opening paired with its closing in one
  // pass, so a text of many unclosed asides is not rescanned to its end once per tag.
  constexpr std::string_view kOpen = "<aside";
  constexpr std::string_view kClose = "</aside";
  std::vector<std::size_t> opens;
  std::vector<std::size_t> match_of_open;  // parallel to opens; npos: no match
  {
    std::vector<std::size_t> stack;  // indexes into opens
    // Each search resumes after its own last find, never rescanning what it passed.
    std::size_t open = text.find(kOpen);
    std::size_t close = text.find(kClose);
    while (open != std::string_view::npos || close != std::string_view::npos) {
      if (open < close) {
        stack.push_back(opens.size());
        opens.push_back(open);
        match_of_open.push_back(std::string_view::npos);
        open = text.find(kOpen, open + kOpen.size());
      } else {
        if (!stack.empty()) {
          match_of_open[stack.back()] = close;
          stack.pop_back();
        }
        close = text.find(kClose, close + kClose.size());
      }
    }
  }
  std::size_t cursor = 0;
  std::size_t next_open = 0;
  std::size_t known_gt = std::string_view::npos;  // the first ">" at or after the last search
  std::size_t known_gt_from = 0;
  while (true) {
    while (next_open < opens.size() && opens[next_open] < cursor) ++next_open;
    if (next_open == opens.size()) break;
    const std::size_t start = opens[next_open];
    const std::size_t close = match_of_open[next_open];
    ++next_open;
    if (known_gt == std::string_view::npos || start < known_gt_from || start > known_gt) {
      known_gt_from = start;
      known_gt = text.find('>', start);
    }
    const std::size_t gt = known_gt;
    if (gt == std::string_view::npos) break;
    if (close == std::string_view::npos) {
      cursor = gt;
      continue;
    }
    const std::string_view tag = text.substr(start, gt - start + 1);
    if (tag.find("epub:type=\"footnote\"") != std::string_view::npos && close > gt) {
      if (const auto id = aside_id(tag)) {
        auto read = html::read_epub_chapter(text.substr(gt + 1, close - gt - 1), budget);
        if (read) {
          strip_footnote_backlinks(read->blocks);
          notes.insert_or_assign(std::string(*id), std::move(read->blocks));
        } else if (const auto cap = note_cap_of(read.error())) {
          return Err{*cap};
        }
      }
    }
    cursor = close;
  }
  return notes;
}

Result<std::optional<ast::Blocks>, ast::NoteCap> process_chapter(std::string_view text,
                                                                 const ChapterPlace& place,
                                                                 ast::NoteBudget& budget) {
  auto read = html::read_epub_chapter(text, budget);
  if (!read) {
    if (const auto cap = note_cap_of(read.error())) return Err{*cap};
    return std::optional<ast::Blocks>{};
  }
  ast::Blocks blocks = std::move(read->blocks);
  auto notes = extract_footnote_asides(text, budget);
  if (!notes) return Err{notes.error()};
  std::unordered_set<std::string_view> called;
  if (!attach_footnotes(blocks, *notes, budget, called)) return Err{budget.passed()};
  // A footnotes section none of whose notes this chapter calls is the book's notes chapter
  // (or part of it), which references of other chapters link to: it stays.
  std::erase_if(blocks, [&](ast::Block& b) {
    return is_marked_div(b, "footnotes") &&
           holds_called_note(std::get<ast::Div>(b.variant()).blocks, called);
  });
  std::erase_if(blocks, [](const ast::Block& b) { return is_marked_div(b, "titlepage"); });
  prefix_identifiers(blocks, place.anchor);
  resolve_image_sources(blocks, place.directory);
  rewrite_fragment_links(blocks, place);
  return std::optional<ast::Blocks>{std::move(blocks)};
}

Result<std::optional<std::string>, Unit> embed_svg_files(std::string_view markup,
                                                         const SvgPicture& picture,
                                                         Budget& budget) {
  bool failed = false;
  std::uint64_t charged = 0;
  auto changed = change_svg_images(
      markup,
      [&](std::string_view target) -> SvgImageChange {
        if (failed) return {};
        auto uri = picture(target);
        // Each copy of a file is charged before it is made: one file named by a thousand
        // pictures costs a thousand copies.
        if (!uri || (*uri != nullptr && !budget.charge(BudgetItem::DocumentTree, (*uri)->size()))) {
          failed = true;
          return {};
        }
        if (*uri == nullptr) return {};
        charged += (*uri)->size();
        return {SvgImageChange::Kind::Replace, **uri};
      },
      budget);
  if (failed || !budget.ok()) return Err{Unit{}};
  if (changed && !charge_growth(budget, markup.size(), changed->size(), charged)) {
    return Err{Unit{}};
  }
  return changed;
}

bool embed_svg_pictures(ast::Blocks& blocks, const SvgPicture& picture, Budget& budget) {
  bool failed = false;
  walk_tree(blocks, [](ast::Block&) {}, [&](ast::Inline& item, bool&) {
    auto* image = std::get_if<ast::Image>(&item.variant());
    if (image == nullptr || !image->target->url.starts_with(kSvgDataUri)) return true;
    std::string& url = image->target->url;
    const std::optional<std::string> markup = media::decode_data_uri(url);
    if (!markup) return true;
    auto changed = embed_svg_files(*markup, picture, budget);
    if (!changed) {
      failed = true;
    } else if (*changed) {
      // What the markup grew by is charged; so is what encoding it adds.
      const std::size_t grown = (*changed)->size() - std::min((*changed)->size(), markup->size());
      std::string target = media::encode_data_uri("image/svg+xml", **changed);
      failed = !charge_growth(budget, url.size(), target.size(), grown);
      if (!failed) url = std::move(target);
    }
    return !failed;
  });
  return !failed;
}

}  // namespace vel::epub
