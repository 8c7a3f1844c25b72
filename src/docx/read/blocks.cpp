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
  explicit ElementList(const ElementRefs& elements) : elements_(elements) {}
  const XmlElement* at(std::size_t ahead) const {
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
  BodyStream(package::XmlBodyCursor& cursor, DocxReadState& state)
      : cursor_(cursor), state_(state) {}

  const XmlElement* at(std::size_t ahead) {
    while (queue_.size() <= ahead && fill()) {
    }
    return ahead < queue_.size() ? queue_[ahead].element : nullptr;
  }
  void advance(std::size_t n) {
    for (; n > 0 && !queue_.empty(); --n) queue_.pop_front();
  }

 private:
  struct Entry {
    std::shared_ptr<const XmlElement> owner;
    const XmlElement* element = nullptr;
  };

  // Parses the next top-level element and queues what it yields; false at the end.
  bool fill() {
    if (ended_) return false;
    auto next = package::parse_xml_body(cursor_);
    if (!next) {
      if (!state_.failure) state_.failure = DocxError(package::from_xml_error(next.error()));
      ended_ = true;
      return false;
    }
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
    if (depth > kMaxDocxDepth) return;
    if (element.name == "p" || element.name == "tbl") {
      queue_.push_back({owner, &element});
    } else if (element.name == "sdt") {
      for (const auto& node : element.children) {
        const XmlElement* content = node.element();
        if (!content || content->name != "sdtContent") continue;
        for (const auto& inner : content->children) {
          if (const XmlElement* child = inner.element()) flatten(owner, *child, depth + 1);
        }
      }
    }
  }

  package::XmlBodyCursor& cursor_;
  DocxReadState& state_;
  std::deque<Entry> queue_;
  bool ended_ = false;
};

template <class Source>
Blocks walk_blocks(const DocxContext& context, Source& source, DocxReadState& state,
                   bool lists_on) {
  (void)lists_on;
  BlockChunks chunks;
  while (!state.failure) {
    const XmlElement* p = source.at(0);
    if (!p) break;
    if (p->name == "p") {
      if (auto block = read_paragraph(context, *p, state)) {
        Blocks chunk;
        chunk.push_back(std::move(*block));
        chunks.push_back(std::move(chunk));
      }
    }
    source.advance(1);
  }
  return combine_blocks(std::move(chunks));
}

// Runs a walk one level deeper, or gives nothing when kMaxBlockDepth levels are open.
template <class Source>
Blocks read_sequence(const DocxContext& context, Source& source, DocxReadState& state,
                     bool lists_on) {
  if (state.depth >= kMaxBlockDepth) return {};
  ++state.depth;
  Blocks blocks = walk_blocks(context, source, state, lists_on);
  --state.depth;
  return blocks;
}

constexpr std::pair<std::string_view, std::string_view> kMetadataStyles[] = {
    {"Title", "title"}, {"Subtitle", "subtitle"}, {"Author", "author"},
    {"Date", "date"},   {"Abstract", "abstract"},
};

std::optional<std::string_view> metadata_key(const DocxContext& context,
                                             const XmlElement& paragraph) {
  for (const StyleEntry* style : style_chain(context, paragraph)) {
    for (const auto& [name, key] : kMetadataStyles) {
      if (eq_ignore_ascii_case(style->name, name)) return key;
    }
  }
  return std::nullopt;
}

ast::Meta assemble_metadata(std::vector<std::pair<std::string_view, ast::Inlines>> entries) {
  ast::Meta meta;
  std::vector<std::string_view> keys;
  for (const auto& entry : entries) {
    if (std::find(keys.begin(), keys.end(), entry.first) == keys.end()) {
      keys.push_back(entry.first);
    }
  }
  for (std::string_view key : keys) {
    std::vector<ast::Inlines> values;
    for (auto& entry : entries) {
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

Blocks read_blocks(const DocxContext& context, const ElementRefs& elements, DocxReadState& state,
                   bool lists_on) {
  ElementList source(elements);
  return read_sequence(context, source, state, lists_on);
}

ast::Pandoc read_document_body(const DocxContext& context, package::XmlBodyCursor& cursor,
                               DocxReadState& state) {
  BodyStream stream(cursor, state);
  std::vector<std::pair<std::string_view, ast::Inlines>> entries;
  while (!state.failure) {
    const XmlElement* element = stream.at(0);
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
  document.blocks = read_sequence(context, stream, state, true);
  if (state.failure) return document;
  rewrite_bookmark_links(document.blocks, state.bookmark_map);
  std::unordered_set<std::string> targets;
  collect_link_targets(document.blocks, targets);
  drop_unreferenced_anchors(document.blocks, targets);
  return document;
}

}  // namespace vel::docx
