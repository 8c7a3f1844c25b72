// The block walk over a container's paragraphs and tables, and the body around it: the
// element stream, the metadata phase and the final anchor passes.
#include <algorithm>
#include <deque>
#include <memory>
#include <utility>

#include "ast/helpers.hpp"
#include "docx/read/read.hpp"

namespace vel::docx {

using ast::Block;
using ast::Blocks;

namespace {

// A container's elements, already collected.
class ElementList {
 public:
  // Holds a reference, so the element list must outlive this object; next_ is the index that at(0)
  // returns.
  explicit ElementList(const ElementRefs& elements) : elements_(elements) {}
  const XmlElement* at(std::size_t ahead) const {
    // Positions past the end give nullptr, which the walk treats as the end of the container.
    return next_ + ahead < elements_.size() ? elements_[next_ + ahead] : nullptr;
  }
  void advance(std::size_t n) { next_ += n; }

 private:
  const ElementRefs& elements_;
  std::size_t next_ = 0;
};

// The body's elements, parsed one top-level element at a time; content controls unwrapped.
class BodyStream {
 public:
  // A null budget makes fill parse without one.
  BodyStream(package::XmlBodyCursor& cursor, DocxReadState& state, Budget* budget)
      : cursor_(cursor), state_(state), budget_(budget) {}

  // Parses top-level elements lazily until the queue holds ahead + 1 entries or the body ends; one
  // sdt can queue several entries at once.
  const XmlElement* at(std::size_t ahead) {
    while (queue_.size() <= ahead && fill()) {
    }
    return ahead < queue_.size() ? queue_[ahead].element : nullptr;
  }
  void advance(std::size_t n) {
    // Advancing past the queue's end stops at empty rather than running on.
    for (; n > 0 && !queue_.empty(); --n) queue_.pop_front();
  }

 private:
  struct Entry {
    // Shared ownership keeps a parsed top-level element alive while any queued pointer into it
    // remains; entries from one sdt share one owner.
    std::shared_ptr<const XmlElement> owner;
    const XmlElement* element = nullptr;
  };

  // Parses the next top-level element and queues what it yields; false at the end.
  bool fill() {
    if (ended_) return false;
    auto next = budget_ != nullptr ? package::parse_xml_body(cursor_, *budget_)
                                   : package::parse_xml_body(cursor_);
    if (!next) {
      // Only the first failure is kept, and ended_ stops later reparsing; the walk sees
      // state.failure and stops.
      if (!state_.failure) state_.failure = DocxError(package::from_xml_error(next.error()));
      ended_ = true;
      return false;
    }
    // A success holding no element means the body has no more top-level elements.
    if (!*next) {
      ended_ = true;
      return false;
    }
    auto owner = std::make_shared<const XmlElement>(std::move(**next));
    flatten(owner, *owner, 0);
    return true;
  }

  void flatten(const std::shared_ptr<const XmlElement>& owner, const XmlElement& element,
               std::size_t depth) {
    // Elements nested deeper than kMaxDocxDepth are dropped without a failure.
    if (depth > kMaxDocxDepth) return;
    // Only paragraphs and tables are queued; an sdt is opened up and any other element is skipped.
    if (element.name == "p" || element.name == "tbl") {
      queue_.push_back({owner, &element});
    } else if (element.name == "sdt") {
      for (const auto& node : element.children) {
        const XmlElement* content = node.element();
        // Only an sdt's sdtContent children are read; its other children are passed over.
        if (!content || content->name != "sdtContent") continue;
        for (const auto& inner : content->children) {
          if (const XmlElement* child = inner.element()) flatten(owner, *child, depth + 1);
        }
      }
    }
  }

  package::XmlBodyCursor& cursor_;
  DocxReadState& state_;
  Budget* budget_;
  std::deque<Entry> queue_;
  bool ended_ = false;
};

std::optional<Block> accumulate_definition(const DocxContext& context,
                                           const XmlElement& paragraph, int kind,
                                           std::vector<ast::DefinitionItem>& pending,
                                           DocxReadState& state) {
  // Kind 1 adds the paragraph to the last pending item's last definition; any other kind starts a
  // new item whose term is the paragraph's inlines. With no pending item, the block is handed back
  // to be placed as an ordinary block.
  if (kind == 1) {
    auto block = paragraph_to_block(context, paragraph, state);
    if (!block || pending.empty()) return block;
    auto& definitions = pending.back().definitions;
    // The first body paragraph of an item opens its first definition; later ones extend that same
    // definition.
    if (definitions.empty()) definitions.emplace_back();
    definitions.back().push_back(std::move(*block));
    return std::nullopt;
  }
  ast::DefinitionItem item;
  item.term = trim_inline_breaks(read_inlines(context, paragraph, state));
  pending.push_back(std::move(item));
  return std::nullopt;
}

// A paragraph that the walk offers as a list item: numbered, and no heading.
bool is_numbered_paragraph(const DocxContext& context, const XmlElement& element) {
  // A heading is never offered as a list item, even if it is numbered.
  return element.name == "p" && has_numbering(element) && !heading_level(context, element);
}

bool keeps_with_next(const XmlElement& paragraph) {
  const XmlElement* properties = paragraph.child("pPr");
  return properties && properties->child("keepNext");
}

// Pending list items and definition items, and the chunks the walk has made.
struct WalkOutput {
  BlockChunks chunks;
  std::vector<NumberedItem> items;
  std::vector<ast::DefinitionItem> definitions;

  // Pending items are nested by their levels, starting from level 0, into one chunk.
  void flush_items() {
    if (items.empty()) return;
    chunks.push_back(nest_numbered_paragraphs(items, 0));
    items.clear();
  }
  void flush_definitions() {
    if (definitions.empty()) return;
    Blocks chunk;
    chunk.push_back(ast::DefinitionList{std::move(definitions)});
    // Cleared after the move, since a moved-from vector's contents are unspecified.
    definitions.clear();
    chunks.push_back(std::move(chunk));
  }
  void push(Block block) {
    Blocks chunk;
    chunk.push_back(std::move(block));
    chunks.push_back(std::move(chunk));
  }
};

template <class Source>
Blocks walk_blocks(const DocxContext& context, Source& source, DocxReadState& state,
                   bool lists_on) {
  WalkOutput out;
  while (!state.failure) {
    const XmlElement* p = source.at(0);
    if (!p) break;
    if (const XmlElement* o = source.at(1)) {
      // No pairing happens when the second element is numbered, or when lists are on and the first
      // is.
      const bool no_pairing = (lists_on && is_numbered_paragraph(context, *p)) ||
                              is_numbered_paragraph(context, *o);
      const XmlElement* caption = nullptr;
      const XmlElement* target = nullptr;
      if (!no_pairing) {
        // A caption before its target is tried first; a caption after its target pairs only when
        // it does not keep with the next element.
        if (is_caption_paragraph(context, *p) && is_table_or_image_paragraph(context, *o)) {
          caption = p;
          target = o;
        } else if (is_caption_paragraph(context, *o) && !keeps_with_next(*o) &&
                   is_table_or_image_paragraph(context, *p)) {
          caption = o;
          target = p;
        }
      }
      if (caption) {
        out.flush_items();
        out.flush_definitions();
        out.chunks.push_back(pair_caption(context, *caption, *target, state));
        // Both the caption and its target are consumed.
        source.advance(2);
        continue;
      }
    }
    if (p->name == "p") {
      if (is_rule_paragraph(*p)) {
        out.flush_items();
        out.flush_definitions();
        out.push(ast::HorizontalRule{});
        source.advance(1);
        continue;
      }
      if (lists_on) {
        const int kind = definition_kind(context, *p);
        // Unless definition_kind gives 2 or the paragraph is numbered, it goes to the definition
        // list; kind 2 and numbered paragraphs try the list-item path.
        if (kind != 2 && !is_numbered_paragraph(context, *p)) {
          out.flush_items();
          if (auto block = accumulate_definition(context, *p, kind, out.definitions, state)) {
            out.flush_definitions();
            out.push(std::move(*block));
          }
          source.advance(1);
          continue;
        }
        // When read_list_item gives nothing, the paragraph falls through and is read as an
        // ordinary one below.
        if (auto item = read_list_item(context, *p, state)) {
          out.items.push_back(std::move(*item));
          source.advance(1);
          continue;
        }
      }
      out.flush_definitions();
      out.flush_items();
      Blocks chunk;
      if (auto block = read_paragraph(context, *p, state)) chunk.push_back(std::move(*block));
      // A single bottom border adds a rule right after the paragraph, in the same chunk.
      if (has_single_bottom_border(*p)) chunk.push_back(ast::HorizontalRule{});
      // A paragraph that reads to nothing and has no border adds no chunk.
      if (!chunk.empty()) out.chunks.push_back(std::move(chunk));
    } else {
      out.flush_items();
      out.flush_definitions();
      if (auto table = read_table(context, *p, state)) out.push(std::move(*table));
    }
    // Ordinary paragraphs and tables share this single advance.
    source.advance(1);
  }
  out.flush_items();
  out.flush_definitions();
  // Whatever is still pending is flushed, so nothing read is lost at the end of a container.
  return combine_blocks(std::move(out.chunks));
}

// Runs a walk one level deeper, or gives nothing when kMaxBlockDepth levels are open.
template <class Source>
Blocks read_sequence(const DocxContext& context, Source& source, DocxReadState& state,
                     bool lists_on) {
  // Past kMaxBlockDepth, the content is dropped as empty rather than failing; depth is restored
  // after the walk so sibling containers see the same level.
  if (state.depth >= kMaxBlockDepth) return {};
  ++state.depth;
  Blocks blocks = walk_blocks(context, source, state, lists_on);
  --state.depth;
  return blocks;
}

// Style names are matched case-insensitively along a paragraph's style chain and give the metadata
// key.
constexpr std::pair<std::string_view, std::string_view> kMetadataStyles[] = {
    {"Title", "title"}, {"Subtitle", "subtitle"}, {"Author", "author"},
    {"Date", "date"},   {"Abstract", "abstract"},
};

std::optional<std::string_view> metadata_key(const DocxContext& context,
                                             const XmlElement& paragraph) {
  // The first style in the chain that matches any name wins.
  for (const StyleEntry* style : style_chain(context, paragraph)) {
    for (const auto& [name, key] : kMetadataStyles) {
      if (eq_ignore_ascii_case(style->name, name)) return key;
    }
  }
  return std::nullopt;
}

// Keys keep first-seen order, and each key's values keep reading order. Title and subtitle keep
// only their last value; a single value of any key is inlines; several authors become a list;
// several values of another key become paragraphs. For example, Author "A" then Author "B" give a
// MetaList of two items, and two Abstract paragraphs give MetaBlocks with two Para.
ast::Meta assemble_metadata(std::vector<std::pair<std::string_view, ast::Inlines>> entries) {
  ast::Meta meta;
  std::vector<std::string_view> keys;
  for (const auto& entry : entries) {
    // A linear search is enough: keys come only from kMetadataStyles, so there are at most five.
    if (std::find(keys.begin(), keys.end(), entry.first) == keys.end()) {
      keys.push_back(entry.first);
    }
  }
  for (std::string_view key : keys) {
    std::vector<ast::Inlines> values;
    for (auto& entry : entries) {
      // Entries moved out here are never read again, since each key is handled once.
      if (entry.first == key) values.push_back(std::move(entry.second));
    }
    // Each value is built right in the call: gcc 12 misreads a moved MetaValue's set.
    if (key == "title" || key == "subtitle" || values.size() == 1) {
      meta.insert_or_assign(std::string(key),
                            ast::MetaValue(ast::MetaInlines{std::move(values.back())}));
    } else if (key == "author") {
      ast::MetaList list;
      for (auto& inlines : values) list.items.emplace_back(ast::MetaInlines{std::move(inlines)});
      meta.insert_or_assign(std::string(key), ast::MetaValue(std::move(list)));
    } else {
      ast::MetaBlocks paragraphs;
      for (auto& inlines : values) paragraphs.blocks.push_back(ast::Para{std::move(inlines)});
      meta.insert_or_assign(std::string(key), ast::MetaValue(std::move(paragraphs)));
    }
  }
  return meta;
}

}  // namespace

Blocks pair_caption(const DocxContext& context, const XmlElement& caption,
                    const XmlElement& target, DocxReadState& state) {
  // The caption is copied into read_caption rather than moved, because caption_block itself is
  // still emitted below when the target cannot take a caption.
  auto caption_block = read_paragraph(context, caption, state);
  ast::Caption read_caption;
  if (caption_block) read_caption.blocks.push_back(*caption_block);
  auto target_block = target.name == "tbl" ? read_table(context, target, state)
                                           : read_paragraph(context, target, state);
  Blocks out;
  if (target_block) {
    // A paragraph holding nothing but one image becomes a Figure whose content is that image as
    // Plain.
    if (auto* para = std::get_if<ast::Para>(&target_block->variant());
        para && para->inlines.size() == 1 &&
        std::holds_alternative<ast::Image>(para->inlines.front())) {
      Blocks content;
      content.push_back(ast::Plain{std::move(para->inlines)});
      out.push_back(ast::Figure{{}, std::move(read_caption), std::move(content)});
      return out;
    }
    // A table takes the caption in place and replaces the caption paragraph.
    if (auto* table = std::get_if<Box<ast::Table>>(&target_block->variant())) {
      (*table)->caption = std::move(read_caption);
      out.push_back(std::move(*target_block));
      return out;
    }
    if (auto* figure = std::get_if<ast::Figure>(&target_block->variant())) {
      figure->caption = std::move(read_caption);
      out.push_back(std::move(*target_block));
      return out;
    }
    const auto* code = std::get_if<ast::CodeBlock>(&target_block->variant());
    // An empty code block target is dropped; any other block that cannot take a caption is kept,
    // followed by the caption as its own paragraph.
    if (!code || !code->text.empty()) out.push_back(std::move(*target_block));
  }
  if (caption_block) out.push_back(std::move(*caption_block));
  return out;
}

Blocks read_blocks(const DocxContext& context, const ElementRefs& elements, DocxReadState& state,
                   bool lists_on) {
  // Goes through read_sequence so that nested containers count toward the depth limit.
  ElementList source(elements);
  return read_sequence(context, source, state, lists_on);
}

ast::Pandoc read_document_body(const DocxContext& context, package::XmlBodyCursor& cursor,
                               DocxReadState& state) {
  // Leading paragraphs styled as metadata are collected and empty ones between them are skipped;
  // the first other element ends the phase and stays in the stream for the body walk.
  BodyStream stream(cursor, state, context.budget);
  std::vector<std::pair<std::string_view, ast::Inlines>> entries;
  while (!state.failure) {
    const XmlElement* element = stream.at(0);
    // A table or the end of the body also ends the metadata phase.
    if (!element || element->name != "p") break;
    if (const auto key = metadata_key(context, *element)) {
      entries.emplace_back(*key, read_inlines(context, *element, state));
    } else if (!is_empty_paragraph(*element)) {
      break;
    }
    stream.advance(1);
  }
  ast::Pandoc document = ast::empty_document();
  document.meta = assemble_metadata(std::move(entries));
  // Lists are on for the body itself.
  document.blocks = read_sequence(context, stream, state, true);
  // The anchor passes are skipped once a failure is recorded.
  if (state.failure) return document;
  // Links are renamed first, so the collected targets and the kept anchors use the same
  // identifiers.
  rewrite_bookmark_links(document.blocks, state.bookmark_map);
  std::unordered_set<std::string> targets;
  collect_link_targets(document.blocks, targets);
  drop_unreferenced_anchors(document.blocks, targets);
  return document;
}

}  // namespace vel::docx
