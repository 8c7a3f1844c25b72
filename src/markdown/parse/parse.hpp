#pragma once
// Our CommonMark parser with the GitHub extensions and the extended flavour's syntax: a whole
// text in, a tree of nodes with source positions out. Two phases (blocks, then inlines), no
// recursion, no shared state: every call owns its arena and frees it on return.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "core/text_map.hpp"

namespace vel::markdown::parse {

/// Extensions beyond CommonMark, each switchable on its own and off by default, and what the
/// tree records.
struct Options {
  // The source positions of inline nodes; a caller that reads only the blocks' positions
  // turns this off and spares their mapping (inline nodes then hold 0 for all four).
  bool inline_positions = true;

  bool strikethrough = false;           // "~~text~~"
  bool tables = false;                  // GFM pipe tables
  bool extended_autolinks = false;      // www., http(s)://, ftp://, e-mail, mailto:, xmpp: in text
  bool task_lists = false;              // "[ ]" / "[x]" / "[X]" at the start of a list item
  bool footnotes = false;               // "[^name]" references and "[^name]: text" definitions
  bool dollar_math = false;             // "$...$" inline, "$$...$$" display
  // With dollar_math, GitHub's reading: "$`...`$" is inline math of the text between the
  // backticks, and no dollar math crosses a code span (code binds first).
  bool code_bound_math = false;
  bool superscript = false;             // "^text^"
  bool subscript = false;               // "~text~" (one tilde)
  bool inline_footnotes = false;        // "^[text]"
  bool definition_lists = false;        // a term line, then lines starting with ":"
  bool heading_attributes = false;      // "{#id .class key=value}" after ATX and setext headings
  bool fenced_code_attributes = false;  // attribute blocks in fenced code info strings
  bool inline_code_attributes = false;  // attribute blocks directly after code spans
  bool link_attributes = false;         // attribute blocks directly after links and images
  bool smart_punctuation = false;       // curly quotes, dashes, ellipsis, << and >>
  bool front_matter = false;            // a block between two "---" lines at the very start
  bool escaped_spaces = false;          // "\ " is a no-break space
};

/// Index of a node in its tree.
using NodeId = std::uint32_t;
inline constexpr NodeId kNoNode = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t {
  // Blocks.
  Document,
  BlockQuote,
  List,
  Item,
  TaskItem,
  DescriptionList,
  DescriptionItem,
  DescriptionTerm,
  DescriptionDetails,
  CodeBlock,
  HtmlBlock,
  Paragraph,
  Heading,
  ThematicBreak,
  Table,
  TableRow,
  TableCell,
  FootnoteDefinition,
  FrontMatter,
  // Inlines.
  Text,
  SoftBreak,
  LineBreak,
  Code,
  HtmlInline,
  Emphasis,
  Strong,
  Strikethrough,
  Superscript,
  Subscript,
  Link,
  Image,
  FootnoteReference,
  Math,
};

enum class ListType : std::uint8_t { Bullet, Ordered };
enum class ListDelimiter : std::uint8_t { None, Period, Paren };
enum class Alignment : std::uint8_t { None, Left, Center, Right };

/// An attribute block "{#id .class key=value}" as written: the last identifier, the classes
/// in order, the key/value pairs in order (quotes removed from quoted values).
struct Attributes {
  std::string identifier;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::string>> pairs;
  bool operator==(const Attributes&) const = default;
};

/// The texts that only code blocks, links, images and notes carry (read them with
/// Tree::texts), kept in the tree's text store as the literals are.
struct NodeTexts {
  // CodeBlock: the info string, escapes and entities resolved (empty for indented code).
  std::string_view info;
  // Link, Image: the destination and title, escapes and entities resolved.
  std::string_view url;
  std::string_view title;
  // FootnoteDefinition, FootnoteReference: the normalised label; a reference carries exactly
  // the name of the definition it matched. An inline note "^[...]" gives a reference and a
  // definition named "inline note N" (no written label holds a space), the definition holding
  // one paragraph and hung under the document after its other children.
  std::string_view name;
};

/// Texts that a tree's nodes view, copied into blocks that never move: a view stays valid for
/// as long as the tree lives, and moving the tree keeps it valid too.
class TextStore {
 public:
  /// Returns a view of a copy of `text` that the store keeps.
  std::string_view add(std::string_view text);

 private:
  // Starts a new block of `bytes` unless the current one has that much room left.
  void reserve(std::size_t bytes);

  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t room_ = 0;
};

/// What only lists, code blocks, checked task items, tables, links, images, notes and nodes
/// with an attribute block carry, kept beside the arena so that every node stays small (read
/// it with Tree::extra).
struct NodeExtra {
  NodeTexts texts;
  // List: the start number (ordered) and the bullet character ("-", "+", "*").
  std::uint32_t list_start = 0;
  char bullet_char = 0;
  // CodeBlock: for fenced blocks the fence character and the fence's length.
  char fence_char = 0;
  // TaskItem: 0 when unchecked, else the character between the brackets ('x' or 'X').
  char task_check = 0;
  std::uint32_t fence_length = 0;
  // Heading, CodeBlock, Code, Link, Image: index of the attached attribute block in
  // Tree::attribute_blocks, or kNoNode (read it with Tree::attributes).
  std::uint32_t attributes = kNoNode;
  // Table: index of the column alignments in Tree::column_alignments (read them with
  // Tree::alignments).
  std::uint32_t alignments = kNoNode;
};

/// One node. Positions are 1-based over the parsed text: lines, and columns counted in
/// characters (not bytes). The first column is that of the node's first non-space character
/// (the ">" of a quote, a list item's marker, the first fence character). The last line is the
/// node's last line of content: blank lines after an item, list or quote belong to none of them.
/// A text makes a node per 15 to 20 bytes, so the node's size is most of the parse's memory:
/// what only some kinds use is packed (the flags) or kept in the side table (NodeExtra), so
/// that a node fills one 64-byte cache line.
struct Node {
  NodeKind kind = NodeKind::Document;
  // List: type and delimiter (the start number and bullet are in NodeExtra).
  ListType list_type = ListType::Bullet;
  ListDelimiter list_delimiter = ListDelimiter::None;
  // List and DescriptionItem: no blank line separates their parts.
  bool tight : 1 = false;
  // CodeBlock: fenced or indented, and for fenced blocks whether a closing fence was found.
  bool fenced : 1 = false;
  bool closed : 1 = false;
  // Heading: whether it was underlined (setext) rather than opened by "#".
  bool setext : 1 = false;
  // TableRow: the header row.
  bool header_row : 1 = false;
  // Math: "$$" display math rather than "$" inline math.
  bool display : 1 = false;
  // HtmlBlock: the start condition that opened it, 1 to 7.
  std::uint8_t html_block_type = 0;
  // Heading: level 1 to 6.
  std::uint8_t heading_level = 0;
  // How many levels below the document the node stands (the document is 0), saturating at
  // 0xFFFF; right for every node reachable from the document once the parse is done.
  std::uint16_t depth = 0;
  NodeId parent = kNoNode;
  NodeId first_child = kNoNode;
  NodeId last_child = kNoNode;
  NodeId previous = kNoNode;
  NodeId next = kNoNode;
  std::uint32_t first_line = 0;
  std::uint32_t first_column = 0;
  std::uint32_t last_line = 0;
  std::uint32_t last_column = 0;
  // Index of the node's entry in Tree::node_extras, or kNoNode when it has none.
  std::uint32_t extra = kNoNode;

  // Text, Code (normalised), HtmlInline, HtmlBlock, CodeBlock, Math (without its dollars) and
  // FrontMatter (with both delimiter lines): the literal text. Most are slices of a block's
  // content, which is a view of the parsed text itself where the content is that text's
  // bytes and otherwise stored once in the tree's text store (or a constant).
  std::string_view literal;
};
static_assert(sizeof(Node) <= 64);

/// The parse result: node 0 is the document; all nodes live in one arena owned by the tree.
struct Tree {
  std::vector<Node> nodes;
  std::vector<Attributes> attribute_blocks;
  std::vector<std::vector<Alignment>> column_alignments;
  std::vector<NodeExtra> node_extras;
  // What the literals view where the parsed text has no such bytes; it makes the tree
  // move-only, as a copy's views would still point into the original.
  TextStore text_store;
  // The depth of the deepest node reachable from the document.
  std::uint32_t max_depth = 0;
  // Footnote definitions by name; of two with one name, the one closed first wins (the
  // earlier one, or the one nested inside the other).
  TextMap<NodeId> footnote_definitions;

  const Node& operator[](NodeId id) const { return nodes[id]; }
  NodeId root() const { return 0; }
  /// Returns the attribute block attached to a node, or nullptr.
  const Attributes* attributes(NodeId id) const;
  /// Returns the column alignments of a table node (empty for other kinds).
  const std::vector<Alignment>& alignments(NodeId id) const;
  /// Returns the info string, destination, title and name of a node (all empty for most).
  const NodeTexts& texts(NodeId id) const { return extra(id).texts; }
  /// Returns what only some kinds carry (the defaults for a node that has none).
  const NodeExtra& extra(NodeId id) const;
};

/// Parses a whole text below 4 GiB; never fails. Any byte string is accepted (NUL becomes
/// U+FFFD). The tree views the text: it must outlive the tree.
Tree parse_markdown(std::string_view text, const Options& options);

/// Parses as above, charging the empty cells that pad table rows to the budget's document
/// tree; once it refuses, rows keep the cells they have and the overrun stays in the budget.
Tree parse_markdown(std::string_view text, const Options& options, Budget& budget);

}  // namespace vel::markdown::parse
