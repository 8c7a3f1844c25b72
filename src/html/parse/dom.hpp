#pragma once
// The document tree our HTML parser builds: a document, its doctype, elements, texts and
// comments, held in one arena that the Document owns and frees whole. Nodes link by index
// (parent, first and last child, next and previous sibling), so a reader walks the tree with
// its own explicit stack and nothing here recurses.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/budget.hpp"

namespace vel::html::parse {

/// Index of a node in its document.
using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t {
  Document,
  // The contents of a `template` element: a tree of its own, reached only through
  // Document::template_contents.
  DocumentFragment,
  Doctype,
  Element,
  Text,
  Comment,
};

enum class Namespace : std::uint8_t { Html, Svg, MathMl };

/// The namespace of an attribute; only foreign elements' `xlink:`, `xml:` and `xmlns`
/// attributes have one.
enum class AttributeNamespace : std::uint8_t { None, XLink, Xml, Xmlns };

enum class QuirksMode : std::uint8_t { NoQuirks, LimitedQuirks, Quirks };

struct Attribute {
  // Without its prefix when the attribute has a namespace ("href" of "xlink:href").
  std::string local_name;
  std::string value;
  AttributeNamespace ns = AttributeNamespace::None;
};

/// The prefix an attribute is written with: "xlink", "xml", "xmlns" or "" (also "" for a
/// bare `xmlns`).
std::string_view attribute_prefix(const Attribute& attribute);

/// The attribute's name as written in markup: "xlink:href", "xmlns", "viewBox".
std::string attribute_qualified_name(const Attribute& attribute);

// Tag is the parser's name for the element names it gives rules to; others are Tag::Other.
enum class Tag : std::uint16_t;

namespace detail {
inline constexpr std::uint32_t kNoAttributes = 0xFFFFFFFFu;

// Kept small (72 bytes): pages with many short elements are bound by the memory their nodes
// take, so rare fields live in side tables of the Document.
struct Node {
  NodeKind kind = NodeKind::Element;
  Namespace ns = Namespace::Html;
  // An SVG or MathML element that lets HTML content inside it.
  bool html_integration_point = false;
  Tag tag{};
  NodeId parent = kNoNode;
  NodeId first_child = kNoNode;
  NodeId last_child = kNoNode;
  NodeId next_sibling = kNoNode;
  NodeId previous_sibling = kNoNode;
  NodeId template_contents = kNoNode;
  std::uint32_t attributes = kNoAttributes;  // index into Document::attribute_lists_
  // Text and comment contents; the doctype's name; an element's local name when the parser
  // has no Tag for it (known names come from the Tag).
  std::string text;
};
static_assert(sizeof(Node) <= 72);
}  // namespace detail

class Document;

/// The children of one node, in order; iterates by following next-sibling links.
class ChildRange {
 public:
  class iterator {
   public:
    using value_type = NodeId;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const Document* document, NodeId node) : document_(document), node_(node) {}
    NodeId operator*() const { return node_; }
    iterator& operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const { return node_ == other.node_; }

   private:
    const Document* document_ = nullptr;
    NodeId node_ = kNoNode;
  };
  ChildRange(const Document* document, NodeId first) : document_(document), first_(first) {}
  iterator begin() const { return iterator(document_, first_); }
  iterator end() const { return iterator(document_, kNoNode); }

 private:
  const Document* document_;
  NodeId first_;
};

/// A parsed HTML document: owns every node; node ids stay valid while it lives.
class Document {
 public:
  Document();

  /// The document node, parent of the doctype, top-level comments and the `html` element.
  NodeId root() const { return 0; }
  std::size_t node_count() const { return nodes_.size(); }

  NodeKind kind(NodeId node) const { return nodes_[node].kind; }
  /// Element namespace (Html for nodes that are not elements).
  Namespace element_namespace(NodeId node) const { return nodes_[node].ns; }
  /// Element local name as adjusted for SVG ("foreignObject"), or the doctype's name.
  std::string_view local_name(NodeId node) const;
  /// Element attributes in source order, duplicates dropped (the first one kept).
  std::span<const Attribute> attributes(NodeId node) const {
    const std::uint32_t list = nodes_[node].attributes;
    if (list == detail::kNoAttributes) return {};
    return attribute_lists_[list];
  }
  /// The value of the element's attribute without namespace called `name`, if present.
  std::optional<std::string_view> attribute(NodeId node, std::string_view name) const;
  /// Text of a text node or a comment; "" for other nodes.
  std::string_view text(NodeId node) const {
    const detail::Node& n = nodes_[node];
    return n.kind == NodeKind::Text || n.kind == NodeKind::Comment ? std::string_view(n.text) : std::string_view();
  }

  NodeId parent(NodeId node) const { return nodes_[node].parent; }
  NodeId first_child(NodeId node) const { return nodes_[node].first_child; }
  NodeId last_child(NodeId node) const { return nodes_[node].last_child; }
  NodeId next_sibling(NodeId node) const { return nodes_[node].next_sibling; }
  NodeId previous_sibling(NodeId node) const { return nodes_[node].previous_sibling; }
  ChildRange children(NodeId node) const { return ChildRange(this, nodes_[node].first_child); }

  /// The fragment holding a `template` element's contents; kNoNode for any other node.
  NodeId template_contents(NodeId node) const { return nodes_[node].template_contents; }

  /// A doctype's public and system identifiers, absent when the doctype gave none.
  const std::optional<std::string>& doctype_public_id() const { return public_id_; }
  const std::optional<std::string>& doctype_system_id() const { return system_id_; }
  QuirksMode quirks_mode() const { return quirks_mode_; }

 private:
  friend class TreeBuilder;
  std::vector<detail::Node> nodes_;
  std::vector<std::vector<Attribute>> attribute_lists_;
  std::optional<std::string> public_id_;
  std::optional<std::string> system_id_;
  QuirksMode quirks_mode_ = QuirksMode::NoQuirks;
};

inline ChildRange::iterator& ChildRange::iterator::operator++() {
  node_ = document_->next_sibling(node_);
  return *this;
}

/// Parses a whole UTF-8 HTML document with scripting off (a leading byte-order mark dropped);
/// never fails, whatever the input.
Document parse_html(std::string_view utf8);

/// Parses as parse_html does, charging the tree to the budget's HtmlTree limit; a parse that
/// would pass it stops there, leaves the overrun in the budget and returns the tree so far.
Document parse_html(std::string_view utf8, Budget& budget);

/// Parses UTF-8 HTML as the contents of an element with the given namespace and local name
/// (scripting off), as markup assigned to that element's innerHTML is parsed: the fragment's
/// nodes are the children of the document's one `html` element (fragment_root). Never fails.
Document parse_html_fragment(std::string_view utf8, Namespace context_namespace,
                             std::string_view context_name);

/// Parses a fragment as above, charging the tree to the budget's HtmlTree limit as
/// parse_html does.
Document parse_html_fragment(std::string_view utf8, Namespace context_namespace,
                             std::string_view context_name, Budget& budget);

/// One piece of a fragment that parse_html_pieces reads: a run of markup, or content the
/// caller places itself.
struct FragmentPiece {
  std::string_view markup;
  bool content = false;
  /// For content that is text alone: the text.
  std::optional<std::string_view> text;
};

/// Parses pieces as one fragment in the context of body, as parse_html_fragment does, except
/// that each run of markup is tokenized on its own, so that whatever it leaves unfinished (a
/// tag, a comment) ends with it. Elements a run leaves open hold the pieces after it until a
/// later run closes them or the fragment ends. Content stands as a slot, an empty element
/// with an empty name placed where flow content opened at that point would go (out of SVG and
/// MathML, beside a table rather than inside it), except that text alone goes in as text,
/// into the element whose text a run left open (script, style, textarea, title, plaintext
/// and the like) when there is one; content that is not text alone closes such an element.
/// Adds to slots, for each piece of content, its slot or kNoNode. Charges the tree to the
/// budget as parse_html does; never fails.
Document parse_html_pieces(std::span<const FragmentPiece> pieces, std::vector<NodeId>& slots,
                           Budget& budget);

/// The element holding a fragment's nodes in a document parse_html_fragment made.
inline NodeId fragment_root(const Document& document) { return document.first_child(document.root()); }

/// At most this many elements are open at once: an element that would open deeper is inserted
/// beside the deepest open one instead of inside it. Browser engines flatten their trees at the
/// same depth; keeping the stack bounded also keeps every scope check bounded.
inline constexpr std::size_t kMaxOpenElements = 512;

}  // namespace vel::html::parse
