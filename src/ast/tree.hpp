#pragma once
// The document tree: plain records and tagged unions. Variant order is the model's
// order, so a variant's index() is its number in the JSON form and the debug text.
//
// Storage: the tree owns its texts (std::string) and child lists (std::vector) as values,
// with rare payloads behind Box, so it copies, compares and frees like any value and every
// reader and writer builds and reads it without an allocator in sight. Every Attr, a raw
// block's Format and a figure's Caption are boxed, which keeps a Block at 48 bytes (the size
// of an Inline) and a table Cell at 56; a Box holding an empty value allocates nothing, and
// most attributes are empty. A per-conversion
// arena under it (polymorphic allocators) was weighed and not taken: every text and list
// would carry an allocator pointer, so an Inline would grow from 48 to 56 bytes and the
// tree's memory with it; copies would leave the arena unless every copy named it; and every
// reader and writer would pass the arena along. Readers reserve their lists up front
// instead, which took allocation calls for a 1 MB Markdown to HTML conversion from about
// 200,000 to 77,000. The parsers' own trees, built and dropped inside one read, are where
// arenas pay: the CommonMark parser keeps 64-byte nodes in one array and its texts as views
// into a store it owns.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/box.hpp"

namespace vel::ast {

struct Inline;
struct Block;
struct MetaValue;

enum class ListNumberStyle : std::uint8_t {
  DefaultStyle,
  Example,
  Decimal,
  LowerRoman,
  UpperRoman,
  LowerAlpha,
  UpperAlpha,
};
enum class ListNumberDelim : std::uint8_t { DefaultDelim, Period, OneParen, TwoParens };
enum class Alignment : std::uint8_t { AlignLeft, AlignRight, AlignCenter, AlignDefault };
enum class QuoteType : std::uint8_t { SingleQuote, DoubleQuote };
enum class MathType : std::uint8_t { DisplayMath, InlineMath };
enum class CitationMode : std::uint8_t { AuthorInText, SuppressAuthor, NormalCitation };

using Inlines = std::vector<Inline>;
using Blocks = std::vector<Block>;

struct Attr {
  std::string identifier;
  std::vector<std::string> classes;
  std::vector<std::pair<std::string, std::string>> attributes;
  bool operator==(const Attr&) const = default;
  bool empty() const { return identifier.empty() && classes.empty() && attributes.empty(); }
};

struct Format {
  std::string text;
  bool operator==(const Format&) const = default;
  bool empty() const { return text.empty(); }
};

struct ListAttributes {
  std::int64_t start = 1;
  ListNumberStyle style = ListNumberStyle::DefaultStyle;
  ListNumberDelim delim = ListNumberDelim::DefaultDelim;
  bool operator==(const ListAttributes&) const = default;
};

struct Target {
  std::string url;
  std::string title;
  bool operator==(const Target&) const = default;
};

struct Citation {
  std::string citation_id;
  Inlines citation_prefix;
  Inlines citation_suffix;
  CitationMode citation_mode = CitationMode::NormalCitation;
  std::int64_t citation_note_num = 0;
  std::int64_t citation_hash = 0;
  bool operator==(const Citation&) const;
};

// ---- Inline variants, in the model's order -------------------------------------------
struct Str {
  std::string text;
  bool operator==(const Str&) const = default;
};
struct Emph {
  Inlines inlines;
  bool operator==(const Emph&) const;
};
struct Underline {
  Inlines inlines;
  bool operator==(const Underline&) const;
};
struct Strong {
  Inlines inlines;
  bool operator==(const Strong&) const;
};
struct Strikeout {
  Inlines inlines;
  bool operator==(const Strikeout&) const;
};
struct Superscript {
  Inlines inlines;
  bool operator==(const Superscript&) const;
};
struct Subscript {
  Inlines inlines;
  bool operator==(const Subscript&) const;
};
struct SmallCaps {
  Inlines inlines;
  bool operator==(const SmallCaps&) const;
};
struct Quoted {
  QuoteType quote_type = QuoteType::DoubleQuote;
  Inlines inlines;
  bool operator==(const Quoted&) const;
};
struct Cite {
  Box<std::vector<Citation>> citations;
  Inlines inlines;
  bool operator==(const Cite&) const;
};
struct Code {
  Box<Attr> attr;
  std::string text;
  bool operator==(const Code&) const = default;
};
struct Space {
  bool operator==(const Space&) const = default;
};
struct SoftBreak {
  bool operator==(const SoftBreak&) const = default;
};
struct LineBreak {
  bool operator==(const LineBreak&) const = default;
};
struct Math {
  MathType math_type = MathType::InlineMath;
  std::string text;
  bool operator==(const Math&) const = default;
};
struct RawInline {
  Box<Format> format;
  std::string text;
  bool operator==(const RawInline&) const = default;
};
struct Link {
  Box<Attr> attr;
  Inlines inlines;
  Box<Target> target;
  bool operator==(const Link&) const;
};
struct Image {
  Box<Attr> attr;
  Inlines inlines;
  Box<Target> target;
  bool operator==(const Image&) const;
};
struct Note {
  Blocks blocks;
  bool operator==(const Note&) const;
};
struct Span {
  Box<Attr> attr;
  Inlines inlines;
  bool operator==(const Span&) const;
};

using InlineVariant =
    std::variant<Str, Emph, Underline, Strong, Strikeout, Superscript, Subscript, SmallCaps,
                 Quoted, Cite, Code, Space, SoftBreak, LineBreak, Math, RawInline, Link, Image,
                 Note, Span>;

/// One inline node; index() is its variant number (0 Str ... 19 Span).
struct Inline : InlineVariant {
  using InlineVariant::InlineVariant;
  using InlineVariant::operator=;
  const InlineVariant& variant() const { return *this; }
  InlineVariant& variant() { return *this; }
  friend bool operator==(const Inline& a, const Inline& b) {
    return static_cast<const InlineVariant&>(a) == static_cast<const InlineVariant&>(b);
  }
};

// ---- Table records ----------------------------------------------------------------------
struct Caption {
  // The model calls this field "short", which C++ reserves.
  std::optional<Inlines> short_caption;
  Blocks blocks;
  bool operator==(const Caption&) const;
  bool empty() const { return !short_caption && blocks.empty(); }
};

/// A column width: a fraction of the table's width, or nothing for ColWidthDefault.
struct ColWidth {
  std::optional<double> width;
  bool is_default() const { return !width.has_value(); }
  // Compares as IEEE doubles, so a NaN width is unequal to itself.
  bool operator==(const ColWidth&) const = default;
};

struct ColSpec {
  Alignment alignment = Alignment::AlignDefault;
  ColWidth width;
  bool operator==(const ColSpec&) const = default;
};

struct Cell {
  Box<Attr> attr;
  Alignment alignment = Alignment::AlignDefault;
  std::int64_t row_span = 1;
  std::int64_t col_span = 1;
  Blocks blocks;
  bool operator==(const Cell&) const;
};

struct Row {
  Box<Attr> attr;
  std::vector<Cell> cells;
  bool operator==(const Row&) const = default;
};

struct TableHead {
  Box<Attr> attr;
  std::vector<Row> rows;
  bool operator==(const TableHead&) const = default;
};

struct TableBody {
  Box<Attr> attr;
  std::int64_t row_head_columns = 0;
  std::vector<Row> head;
  std::vector<Row> body;
  bool operator==(const TableBody&) const = default;
};

struct TableFoot {
  Box<Attr> attr;
  std::vector<Row> rows;
  bool operator==(const TableFoot&) const = default;
};

struct Table {
  Box<Attr> attr;
  Caption caption;
  std::vector<ColSpec> colspecs;
  TableHead head;
  std::vector<TableBody> bodies;
  TableFoot foot;
  bool operator==(const Table&) const = default;
};

struct DefinitionItem {
  Inlines term;
  std::vector<Blocks> definitions;
  bool operator==(const DefinitionItem&) const;
};

// ---- Block variants, in the model's order ----------------------------------------------
struct Plain {
  Inlines inlines;
  bool operator==(const Plain&) const;
};
struct Para {
  Inlines inlines;
  bool operator==(const Para&) const;
};
struct LineBlock {
  std::vector<Inlines> lines;
  bool operator==(const LineBlock&) const;
};
struct CodeBlock {
  Box<Attr> attr;
  std::string text;
  bool operator==(const CodeBlock&) const = default;
};
struct RawBlock {
  Box<Format> format;
  std::string text;
  bool operator==(const RawBlock&) const = default;
};
struct BlockQuote {
  Blocks blocks;
  bool operator==(const BlockQuote&) const;
};
struct OrderedList {
  ListAttributes list_attributes;
  std::vector<Blocks> items;
  bool operator==(const OrderedList&) const;
};
struct BulletList {
  std::vector<Blocks> items;
  bool operator==(const BulletList&) const;
};
struct DefinitionList {
  std::vector<DefinitionItem> items;
  bool operator==(const DefinitionList&) const = default;
};
struct Header {
  std::int64_t level = 1;
  Box<Attr> attr;
  Inlines inlines;
  bool operator==(const Header&) const;
};
struct HorizontalRule {
  bool operator==(const HorizontalRule&) const = default;
};
// Block variant 11 (`Table`) is the Table record behind an owning pointer: Box<Table>.
struct Figure {
  Box<Attr> attr;
  Box<Caption> caption;
  Blocks blocks;
  bool operator==(const Figure&) const;
};
struct Div {
  Box<Attr> attr;
  Blocks blocks;
  bool operator==(const Div&) const;
};

using BlockVariant =
    std::variant<Plain, Para, LineBlock, CodeBlock, RawBlock, BlockQuote, OrderedList,
                 BulletList, DefinitionList, Header, HorizontalRule, Box<Table>, Figure, Div>;

/// One block node; index() is its variant number (0 Plain ... 13 Div).
struct Block : BlockVariant {
  using BlockVariant::BlockVariant;
  using BlockVariant::operator=;
  const BlockVariant& variant() const { return *this; }
  BlockVariant& variant() { return *this; }
  friend bool operator==(const Block& a, const Block& b) {
    return static_cast<const BlockVariant&>(a) == static_cast<const BlockVariant&>(b);
  }
};

/// The variant number of node kind T among a node variant's alternatives: what index()
/// returns for a node of that kind.
template <class T, class Variant>
struct KindIndex;
template <class T, class... Kinds>
struct KindIndex<T, std::variant<Kinds...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Kinds>...};
    std::size_t i = 0;
    while (!same[i]) ++i;
    return i;
  }();
};
template <class T>
inline constexpr std::size_t kInlineKind = KindIndex<T, InlineVariant>::value;
template <class T>
inline constexpr std::size_t kBlockKind = KindIndex<T, BlockVariant>::value;

// ---- Metadata ------------------------------------------------------------------------
struct MetaEntry;

/// An ordered map from text keys to values; iterates keys in ascending byte order.
class Meta {
  // Orders entries by key bytes; transparent, so a string_view finds without a copy.
  struct KeyLess {
    using is_transparent = void;
    bool operator()(const MetaEntry& a, const MetaEntry& b) const;
    bool operator()(const MetaEntry& a, std::string_view b) const;
    bool operator()(std::string_view a, const MetaEntry& b) const;
  };
  // A tree rather than a sorted vector: readers insert keys in input order, and inserting
  // into the middle of a vector makes many keys quadratic.
  using Entries = std::set<MetaEntry, KeyLess>;

 public:
  using iterator = Entries::const_iterator;
  using const_iterator = Entries::const_iterator;

  /// Sets key to value, replacing an existing value of the same key.
  void insert_or_assign(std::string key, MetaValue value);
  /// Returns the value of key, or null when the key is absent.
  const MetaValue* find(std::string_view key) const;
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  bool operator==(const Meta& other) const;

 private:
  Entries entries_;
};

struct MetaMap {
  Meta map;
  bool operator==(const MetaMap&) const = default;
};
struct MetaList {
  std::vector<MetaValue> items;
  bool operator==(const MetaList&) const;
};
struct MetaBool {
  bool value = false;
  bool operator==(const MetaBool&) const = default;
};
struct MetaString {
  std::string text;
  bool operator==(const MetaString&) const = default;
};
struct MetaInlines {
  Inlines inlines;
  bool operator==(const MetaInlines&) const;
};
struct MetaBlocks {
  Blocks blocks;
  bool operator==(const MetaBlocks&) const;
};

using MetaVariant = std::variant<MetaMap, MetaList, MetaBool, MetaString, MetaInlines, MetaBlocks>;

/// One metadata value; index() is its variant number (0 MetaMap ... 5 MetaBlocks).
struct MetaValue : MetaVariant {
  using MetaVariant::MetaVariant;
  using MetaVariant::operator=;
  const MetaVariant& variant() const { return *this; }
  MetaVariant& variant() { return *this; }
  friend bool operator==(const MetaValue& a, const MetaValue& b) {
    return static_cast<const MetaVariant&>(a) == static_cast<const MetaVariant&>(b);
  }
};

struct MetaEntry {
  std::string key;
  MetaValue value;
  bool operator==(const MetaEntry&) const = default;
};

// std::string and std::string_view compare as unsigned bytes.
inline bool Meta::KeyLess::operator()(const MetaEntry& a, const MetaEntry& b) const {
  return a.key < b.key;
}
inline bool Meta::KeyLess::operator()(const MetaEntry& a, std::string_view b) const {
  return a.key < b;
}
inline bool Meta::KeyLess::operator()(std::string_view a, const MetaEntry& b) const {
  return a < b.key;
}

/// The root of a document.
struct Pandoc {
  std::vector<std::uint32_t> api_version;
  Meta meta;
  Blocks blocks;
  bool operator==(const Pandoc&) const = default;
};

}  // namespace vel::ast
