// The reader's entries: prepare the text, parse it, read the notes, convert the body (or its
// main element) and take the metadata from the head.
#include <utility>

#include "ast/helpers.hpp"
#include "core/text.hpp"
#include "html/read/internal.hpp"
#include "html/read/walk.hpp"

namespace vel::html {
namespace {

using namespace vel::html::read;
using parse::NodeKind;

NodeId find_body(const Document& dom) {
  for (const NodeId html : element_children(dom, dom.root())) {
    if (element_name(dom, html) != "html") continue;
    for (const NodeId body : element_children(dom, html)) {
      if (element_name(dom, body) == "body") return body;
    }
  }
  // A frameset page has no body; the document stands for it.
  return dom.root();
}

NodeId find_main(const Document& dom, NodeId body) {
  NodeId found = parse::kNoNode;
  walk_preorder(dom, NodeList{body}, [&](NodeId node) {
    if (dom.kind(node) != NodeKind::Element) return Walk::Skip;
    if (dom.local_name(node) == "main" || attribute_value(dom, node, "role") == "main") {
      found = node;
      return Walk::Stop;
    }
    return Walk::Descend;
  });
  return found;
}

// The identifiers the page's elements carry themselves (`id`, and an anchor's `name`),
// wherever they stand: a generated header identifier keeps apart from all of them, those after
// the header too. The markup inside an `svg` is kept whole in an image, so its identifiers
// are not the document's.
std::unordered_set<std::string> explicit_identifiers(const Document& dom) {
  std::unordered_set<std::string> ids;
  walk_preorder(dom, NodeList{dom.root()}, [&](NodeId node) {
    if (dom.kind(node) != NodeKind::Element) return Walk::Descend;
    const std::string_view name = dom.local_name(node);
    if (name == "svg") return Walk::Skip;
    if (const auto id = anchor_id(dom, node)) ids.emplace(*id);
    if (name == "a") {
      if (const auto anchor = attribute_value(dom, node, "name"); anchor && !anchor->empty()) {
        ids.emplace(*anchor);
      }
    }
    return Walk::Descend;
  });
  return ids;
}

// Repeated keys collect their values in document order.
void add_meta_value(ast::Meta& meta, std::string_view key, std::string_view value) {
  ast::Inlines inlines;
  ast::text_to_inlines(value, inlines);
  ast::MetaValue added = ast::MetaInlines{std::move(inlines)};
  const ast::MetaValue* old = meta.find(key);
  if (old == nullptr) {
    meta.insert_or_assign(std::string(key), std::move(added));
    return;
  }
  ast::MetaList list;
  if (const auto* old_list = std::get_if<ast::MetaList>(old)) {
    list = *old_list;
  } else {
    list.items.push_back(*old);
  }
  list.items.push_back(std::move(added));
  meta.insert_or_assign(std::string(key), std::move(list));
}

ast::Meta read_metadata(const Document& dom) {
  ast::Meta meta;
  walk_preorder(dom, NodeList{dom.root()}, [&](NodeId node) {
    const std::string_view name = element_name(dom, node);
    if (name == "html") {
      if (const auto lang = attribute_value(dom, node, "lang"); lang && !lang->empty()) {
        add_meta_value(meta, "lang", *lang);
      }
    } else if (name == "meta") {
      const auto key = attribute_value(dom, node, "name");
      const auto content = attribute_value(dom, node, "content");
      if (key && content && !key->empty()) add_meta_value(meta, *key, *content);
      return Walk::Skip;
    } else if (name == "title") {
      const std::string title = text_content(dom, node);
      if (!trim(title).empty()) add_meta_value(meta, "title", title);
      return Walk::Skip;
    } else if (name == "body") {
      return Walk::Skip;
    }
    return Walk::Descend;
  });
  return meta;
}

// What is read: a page, or a chapter of an EPUB book.
enum class HtmlSource { Page, EpubChapter };

// A conversion's context for a source. A page's headers are given identifiers, its comments
// dropped and its blocks charged as they come; a chapter's headers keep only the identifiers
// they carry, its inline comments stay as raw HTML, and the book's reader charges the chapter
// whole once it has erased what it does not keep.
Context context_for(const Document& dom, HtmlSource source, ast::NoteBudget& budget,
                    Budget& conversion) {
  Context context;
  context.dom = &dom;
  context.budget = &budget;
  context.conversion = &conversion;
  context.auto_identifiers = source == HtmlSource::Page;
  context.keep_comments = source == HtmlSource::EpubChapter;
  context.settle_blocks = source == HtmlSource::Page;
  return context;
}

Result<ast::Pandoc, HtmlError> parse_html_document(std::string_view text, HtmlSource source,
                                                   ast::NoteBudget& budget, Budget& conversion) {
  const std::string prepared = prepare_html_source(text);
  const Document dom = parse::parse_html(prepared, conversion);
  if (!conversion.ok()) return over_budget(conversion);

  Context notes = context_for(dom, source, budget, conversion);
  std::unordered_set<std::string> taken;
  if (notes.auto_identifiers) taken = explicit_identifiers(dom);
  notes.used_ids = taken;
  notes.called = called_notes(dom);
  NotesTable table = fill_notes_table(notes, dom.root());

  Context context = context_for(dom, source, budget, conversion);
  context.used_ids = taken;
  context.notes = std::move(table);
  context.called = notes.called;
  const NodeId body = find_body(dom);
  const NodeId main = find_main(dom, body);
  auto blocks = main != parse::kNoNode
                    ? convert_children(context, element_children(dom, main), ChildMode::Keep)
                    : convert_children(context, element_children(dom, body), ChildMode::Body);
  if (!blocks) return Err{blocks.error()};
  // Identifiers the notes generated for their headers were chosen apart from the explicit
  // ones only: those of the body, and of other copies of the same note, may repeat them.
  if (!notes.id_counters.empty()) identify_note_headers(context, taken, blocks.value());

  ast::Pandoc document = ast::empty_document();
  document.meta = read_metadata(dom);
  document.blocks = std::move(blocks).value();
  return document;
}

}  // namespace

std::string html_error_text(const HtmlError& error) {
  if (error.kind == HtmlError::Kind::TooManyNoteCopies) return ast::note_cap_text(error.note_cap);
  if (error.kind == HtmlError::Kind::OverBudget) return budget_overrun_text(error.overrun);
  return "html nests deeper than " + std::to_string(kMaxNesting) + " levels";
}

Result<ast::Pandoc, HtmlError> read_html(std::string_view text) {
  Budget budget = Budget::unlimited();
  return read_html(text, budget);
}

Result<ast::Pandoc, HtmlError> read_html(std::string_view text, Budget& budget) {
  ast::NoteBudget notes(budget);
  return parse_html_document(text, HtmlSource::Page, notes, budget);
}

Result<ast::Pandoc, HtmlError> read_epub_chapter(std::string_view text, ast::NoteBudget& budget) {
  if (Budget* conversion = budget.conversion()) {
    return parse_html_document(text, HtmlSource::EpubChapter, budget, *conversion);
  }
  Budget unlimited = Budget::unlimited();
  return parse_html_document(text, HtmlSource::EpubChapter, budget, unlimited);
}

}  // namespace vel::html
