// Attributes of elements as the tree's Attr.
#include <algorithm>
#include <utility>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "html/known_attributes.hpp"
#include "html/read/internal.hpp"

namespace vel::html::read {
namespace {

// Calls add for every word of text, words being separated by Unicode white space.
template <class Add>
void for_each_word(std::string_view text, Add&& add) {
  // pos is the byte offset of the next character, and word_start is where the current word began.
  std::size_t pos = 0;
  std::size_t word_start = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(text, pos);
    if (is_white_space_char(c)) {
      // start is the offset before the white-space character, so the word ends there. A run of
      // white space adds no empty word: for "a  b" the second space has start equal to word_start
      // and adds nothing.
      if (start > word_start) add(text.substr(word_start, start - word_start));
      word_start = pos;
    }
  }
  // Adds the last word when no white space follows it. Empty text adds nothing.
  if (text.size() > word_start) add(text.substr(word_start));
}

}  // namespace

// Nodes that are not elements give an empty Attr.
ast::Attr element_attr(const Document& dom, NodeId node) {
  ast::Attr attr;
  if (dom.kind(node) != parse::NodeKind::Element) return attr;
  for (const parse::Attribute& attribute : dom.attributes(node)) {
    const std::string& name = attribute.local_name;
    if (name == "class") {
      for_each_word(attribute.value, [&](std::string_view word) { attr.classes.emplace_back(word); });
    } else if (name == "id") {
      // When `id` repeats, the later value wins.
      attr.identifier = attribute.value;
    } else if (count_chars(name) >= 5 && name.starts_with("data-") &&
               !is_known_attribute(std::string_view(name).substr(5))) {
      // The writer prefixes names HTML does not know with "data-"; take it off again.
      attr.attributes.emplace_back(name.substr(5), attribute.value);
    } else {
      // This includes "data-" names whose remainder is a known attribute, which are kept whole.
      attr.attributes.emplace_back(name, attribute.value);
    }
  }
  // epub:type stays among the attributes. Its words are also appended after the class words,
  // skipping any already present.
  if (const std::string* epub_type = find_attribute(attr, "epub:type")) {
    const std::string types = *epub_type;
    for_each_word(types, [&](std::string_view word) {
      if (std::find(attr.classes.begin(), attr.classes.end(), word) == attr.classes.end()) {
        attr.classes.emplace_back(word);
      }
    });
  }
  return attr;
}

std::optional<std::string_view> anchor_id(const Document& dom, NodeId node) {
  const auto id = attribute_value(dom, node, "id");
  // An empty `id` counts as no identifier.
  if (!id || id->empty()) return std::nullopt;
  return id;
}

ast::Inline anchor_span(std::string_view id) {
  ast::Attr attr;
  attr.identifier = id;
  // The Span holds no inlines and serves only as an anchor.
  return ast::Span{std::move(attr), {}};
}

void drop_attribute(ast::Attr& attr, std::string_view key) {
  // Removes every pair with this key, not only the first.
  std::erase_if(attr.attributes, [&](const auto& pair) { return pair.first == key; });
}

const std::string* find_attribute(const ast::Attr& attr, std::string_view key) {
  for (const auto& [name, value] : attr.attributes) {
    // Gives the first match. The pointer is valid only while attr.attributes is unchanged.
    if (name == key) return &value;
  }
  return nullptr;
}

}  // namespace vel::html::read
