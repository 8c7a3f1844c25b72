/*
 * Reads the tree's adjacently tagged unions (inlines, blocks, metadata values, column widths and
 * the payload-free enums) from JSON, either straight from the text through JsonReader or from a
 * BufferedValue copy. Each union pairs a UnionInfo table of variant names, message wording and
 * unit bits with a policy whose unit() builds content-free variants and whose content() reads the
 * rest, and read_variant_content chooses between the two. read_union accepts an object with "t"
 * and "c" members in any order, or a [tag, content] array. In the text's object form a "c" that
 * comes before its "t" is buffered, then read through the copy overloads once the tag is known,
 * and a UnionState machine of the same shape in both modes decides at the end which member is
 * missing. Messages from a copy carry no position, and the text path adds one when it reads a
 * copy.
 */
#include "ast/json_read_union.hpp"

#include <array>
#include <memory>
#include <span>

#include "ast/enum_names.hpp"
#include "ast/json_read_records.hpp"
#include "ast/json_read_seq.hpp"
#include "core/check.hpp"

namespace vel::ast::json {
namespace {

// What the messages say about one union type, and which variants carry no content.
struct UnionInfo {
  // Type name placed before "::" in unit-variant messages, as in "unit variant Inline::Space".
  std::string_view type_name;
  // Variant names in variant-number order: a name's index is the number every policy switches on,
  // and for EnumPolicy it is also the enum value, so this order must match both.
  std::span<const std::string_view> names;
  // Text after "expected" when the value is neither an object nor an array, and when an array form
  // has fewer than two elements.
  std::string_view union_text;
  // Message for a numeric tag out of range, which only the copy's array form accepts; its bound
  // has to agree with names.size().
  std::string_view index_text;
  // is_unit and all_units shift by the variant number, so only variants 0 to 31 fit in this mask.
  std::uint32_t unit_mask;  // bit i: variant i has no content

  bool is_unit(std::size_t variant) const { return (unit_mask >> variant) & 1U; }

  // Linear, case-sensitive exact match. On success variant is set to the index; on failure it is
  // left as it was.
  bool find(std::string_view name, std::size_t& variant) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) {
        variant = i;
        return true;
      }
    }
    return false;
  }

  // For variant 11 of kInlineInfo this builds "unit variant Inline::Space", the expectation quoted
  // when a unit variant's content is not null.
  std::string unit_variant_text(std::size_t variant) const {
    std::string s = "unit variant ";
    s += type_name;
    s += "::";
    s += names[variant];
    return s;
  }
};

// Low n bits set, marking every variant as unit: all_units(4) is 0b1111, which is 15. n must stay
// below 32 for the shift to be defined.
constexpr std::uint32_t all_units(std::size_t n) { return (std::uint32_t{1} << n) - 1; }

// Name tables in variant order: position i is variant i, and the case labels of the policies below
// use the same numbers.
constexpr std::string_view kInlineNames[] = {
    "Str",  "Emph",  "Underline", "Strong",    "Strikeout", "Superscript", "Subscript",
    "SmallCaps", "Quoted", "Cite", "Code", "Space", "SoftBreak", "LineBreak",
    "Math", "RawInline", "Link", "Image", "Note", "Span"};
constexpr std::string_view kBlockNames[] = {
    "Plain",       "Para",           "LineBlock", "CodeBlock",      "RawBlock",
    "BlockQuote",  "OrderedList",    "BulletList", "DefinitionList", "Header",
    "HorizontalRule", "Table",       "Figure",    "Div"};
constexpr std::string_view kMetaNames[] = {"MetaMap",    "MetaList",    "MetaBool",
                                           "MetaString", "MetaInlines", "MetaBlocks"};
constexpr std::string_view kColWidthNames[] = {"ColWidth", "ColWidthDefault"};

// Bits 11, 12 and 13 mark Space, SoftBreak and LineBreak, the names at those positions of
// kInlineNames.
constexpr UnionInfo kInlineInfo{"Inline", kInlineNames, "adjacently tagged enum Inline",
                                "variant index 0 <= i < 20", (1U << 11) | (1U << 12) | (1U << 13)};
// Bit 10 is HorizontalRule, the only Block variant read without content.
constexpr UnionInfo kBlockInfo{"Block", kBlockNames, "adjacently tagged enum Block",
                               "variant index 0 <= i < 14", 1U << 10};
// Mask 0: every MetaValue variant carries content, so read_variant_content never calls
// MetaPolicy::unit.
constexpr UnionInfo kMetaInfo{"MetaValue", kMetaNames, "adjacently tagged enum MetaValue",
                              "variant index 0 <= i < 6", 0};
// The payload-free enums set a unit bit for every index below their stated count, so each of their
// variants takes only a null or absent "c".
constexpr UnionInfo kQuoteInfo{"QuoteType", kQuoteNames, "adjacently tagged enum QuoteType",
                               "variant index 0 <= i < 2", all_units(2)};
constexpr UnionInfo kMathInfo{"MathType", kMathNames, "adjacently tagged enum MathType",
                              "variant index 0 <= i < 2", all_units(2)};
constexpr UnionInfo kCitationModeInfo{"CitationMode", kCitationModeNames,
                                      "adjacently tagged enum CitationMode",
                                      "variant index 0 <= i < 3", all_units(3)};
constexpr UnionInfo kStyleInfo{"ListNumberStyle", kStyleNames,
                               "adjacently tagged enum ListNumberStyle",
                               "variant index 0 <= i < 7", all_units(7)};
constexpr UnionInfo kDelimInfo{"ListNumberDelim", kDelimNames,
                               "adjacently tagged enum ListNumberDelim",
                               "variant index 0 <= i < 4", all_units(4)};
constexpr UnionInfo kAlignmentInfo{"Alignment", kAlignmentNames,
                                   "adjacently tagged enum Alignment",
                                   "variant index 0 <= i < 4", all_units(4)};
// Bit 1 marks ColWidthDefault as unit; ColWidth, variant 0, needs a number.
constexpr UnionInfo kColWidthInfo{"ColWidth", kColWidthNames, "adjacently tagged enum ColWidth",
                                  "variant index 0 <= i < 2", 1U << 1};

// ---- The policies: each union's table, its unit values and its contents --------------------

struct InlinePolicy {
  using Value = Inline;
  // A policy supplies Value, the info table, unit() for variants whose bit is set in info's
  // unit_mask, and content() for all others; read_variant_content calls one or the other, never
  // both.
  static constexpr const UnionInfo* info = &kInlineInfo;

  // Only variants 11, 12 and 13 reach this, the bits in kInlineInfo's mask; each emplace replaces
  // whatever alternative out held.
  static void unit(std::size_t variant, Inline& out) {
    if (variant == 11) out.emplace<Space>();
    if (variant == 12) out.emplace<SoftBreak>();
    if (variant == 13) out.emplace<LineBreak>();
  }

  template <class In>
  static Status content(In& in, std::size_t variant, Inline& out) {
    // emplace switches out to the chosen alternative before its content is read, so after a failed
    // read out holds that alternative partly filled.
    switch (variant) {
      case 0: return read_text(in, out.emplace<Str>().text);
      case 1: return read_inlines(in, out.emplace<Emph>().inlines);
      case 2: return read_inlines(in, out.emplace<Underline>().inlines);
      case 3: return read_inlines(in, out.emplace<Strong>().inlines);
      case 4: return read_inlines(in, out.emplace<Strikeout>().inlines);
      case 5: return read_inlines(in, out.emplace<Superscript>().inlines);
      case 6: return read_inlines(in, out.emplace<Subscript>().inlines);
      case 7: return read_inlines(in, out.emplace<SmallCaps>().inlines);
      case 8: return read_content(in, out.emplace<Quoted>());
      case 9: return read_content(in, out.emplace<Cite>());
      case 10: return read_content(in, out.emplace<Code>());
      case 14: return read_content(in, out.emplace<Math>());
      case 15: return read_content(in, out.emplace<RawInline>());
      case 16: return read_content(in, out.emplace<Link>());
      case 17: return read_content(in, out.emplace<Image>());
      case 18: return read_blocks(in, out.emplace<Note>().blocks);
      case 19: return read_content(in, out.emplace<Span>());
      default: break;
    }
    // Unit variants 11 to 13 do not get here, because read_variant_content sends them to unit().
    VEL_CHECK(false);
    return ok();
  }
};

struct BlockPolicy {
  using Value = Block;
  static constexpr const UnionInfo* info = &kBlockInfo;

  // HorizontalRule, variant 10, is the only unit bit in kBlockInfo, so it is the only variant that
  // can arrive here.
  static void unit(std::size_t variant, Block& out) {
    VEL_CHECK(variant == 10);
    out.emplace<HorizontalRule>();
  }

  template <class In>
  static Status content(In& in, std::size_t variant, Block& out) {
    switch (variant) {
      case 0: return read_inlines(in, out.emplace<Plain>().inlines);
      case 1: return read_inlines(in, out.emplace<Para>().inlines);
      case 2: return read_inline_lists(in, out.emplace<LineBlock>().lines);
      case 3: return read_content(in, out.emplace<CodeBlock>());
      case 4: return read_content(in, out.emplace<RawBlock>());
      case 5: return read_blocks(in, out.emplace<BlockQuote>().blocks);
      case 6: return read_content(in, out.emplace<OrderedList>());
      case 7: return read_block_lists(in, out.emplace<BulletList>().items);
      case 8: return read_definition_items(in, out.emplace<DefinitionList>().items);
      case 9: return read_content(in, out.emplace<Header>());
      // Table is held in a Box: the box is emplaced, and the table it points at is read in place.
      case 11: return read_table(in, *out.emplace<Box<Table>>());
      case 12: return read_content(in, out.emplace<Figure>());
      case 13: return read_content(in, out.emplace<Div>());
      default: break;
    }
    VEL_CHECK(false);
    return ok();
  }
};

struct MetaPolicy {
  using Value = MetaValue;
  static constexpr const UnionInfo* info = &kMetaInfo;

  static void unit(std::size_t, MetaValue&) { VEL_CHECK(false); }

  template <class In>
  static Status content(In& in, std::size_t variant, MetaValue& out) {
    // read_meta_payload picks its reader from the variant number, which follows kMetaNames order.
    return read_meta_payload(in, variant, out);
  }
};

struct ColWidthPolicy {
  using Value = ColWidth;
  static constexpr const UnionInfo* info = &kColWidthInfo;

  // ColWidthDefault, variant 1, is stored as an empty optional width.
  static void unit(std::size_t, ColWidth& out) { out.width.reset(); }

  template <class In>
  static Status content(In& in, std::size_t, ColWidth& out) {
    // Reading into a local leaves out.width unchanged if the read fails. An integer such as
    // 18446744073709551615 arrives as the double 1.8446744073709552e19.
    double width = 0;
    VEL_JSON_TRY(read_f64(in, width));
    out.width = width;
    return ok();
  }
};

// The payload-free enumerations: the variant number is the value.
template <class E, const UnionInfo* Info>
struct EnumPolicy {
  using Value = E;
  static constexpr const UnionInfo* info = Info;

  // The variant number becomes the enum value: AlignDefault at index 3 yields Alignment value 3,
  // so each enum's declaration order must match its name table.
  static void unit(std::size_t variant, E& out) { out = static_cast<E>(variant); }

  template <class In>
  static Status content(In&, std::size_t, E&) {
    // Every index of these enums is marked unit, so read_variant_content routes each of them to
    // unit() instead.
    VEL_CHECK(false);
    return ok();
  }
};

// ---- Contents, common to both modes ---------------------------------------------------------

Status read_unit_variant(JsonReader& r, const UnionInfo& info, std::size_t variant) {
  // Only null is accepted. Peeking 'n' lets parse_literal judge the word itself; any other value,
  // such as [] for Space, is reported as the wrong type against the unit-variant text.
  if (r.peek_ws() == 'n') return r.parse_literal("null");
  return Err{r.invalid_type(info.unit_variant_text(variant))};
}

Status read_unit_variant(BufferedValue& v, const UnionInfo& info, std::size_t variant) {
  // Only Null is taken here. An empty object is rejected as unit content, although the copy's
  // read_tag accepts {} as the value of a tag object.
  if (v.kind == BufferedValue::Kind::Null) return ok();
  return Err{buffered_invalid_type(v, info.unit_variant_text(variant))};
}

template <class P, class In>
Status read_variant_content(In& in, std::size_t variant, typename P::Value& out) {
  // Unit variants skip P::content: their content must be null, and the value comes from P::unit.
  // An absent "c" is handled later by finish_union.
  if (P::info->is_unit(variant)) {
    VEL_JSON_TRY(read_unit_variant(in, *P::info, variant));
    P::unit(variant, out);
    return ok();
  }
  return P::content(in, variant, out);
}

// Nothing: neither member seen. TagRead: "t" read, "c" still pending. ContentCopied: "c" seen
// first and held unread. Complete: both handled and out filled.
enum class UnionState : std::uint8_t { Nothing, TagRead, ContentCopied, Complete };

// The end of a union object: what its state machine makes of the members it saw.
template <class P>
Result<Unit, std::string> finish_union(UnionState state, std::size_t variant,
                                       typename P::Value& out) {
  // Returns a bare message. The text path gives it the reader's position, and the copy path wraps
  // it without one.
  switch (state) {
    case UnionState::Nothing:
    // A "c" that was copied but never followed by a "t" is still a missing tag, so {"c":"x"}
    // reports missing field `t`.
    case UnionState::ContentCopied:
      return Err{missing_field_text("t")};
    case UnionState::TagRead:
      // A missing "c" is allowed only for unit variants, whose value is built here. {"t":"Space"}
      // yields Space, and {"t":"Str"} reports missing `c`.
      if (!P::info->is_unit(variant)) return Err{missing_field_text("c")};
      P::unit(variant, out);
      return Unit{};
    case UnionState::Complete:
      break;
  }
  return Unit{};
}

// ---- From the text -------------------------------------------------------------------------

Status read_variant_name(JsonReader& r, const UnionInfo& info, std::size_t& variant) {
  std::string_view name;
  bool escaped = false;
  // name is compared as parse_string yields it; escaped is not consulted.
  VEL_JSON_TRY(r.parse_string(name, escaped));
  if (info.find(name, variant)) return ok();
  // The message lists every name of the union, in table order.
  return Err{r.message(unknown_variant_text(name, info.names))};
}

// The value of "t": a variant name, or an object {"Name": null}.
Status read_tag(JsonReader& r, const UnionInfo& info, std::size_t& variant) {
  // In the text only a string or an object is a tag. 0, null and ["Str"] all fail with "expected
  // value".
  const int c = r.peek_ws();
  if (c == '"') return read_variant_name(r, info, variant);
  if (c == kEnd) return Err{r.error(JsonFault::EofWhileParsingValue)};
  if (c != '{') return Err{r.peek_error(JsonFault::ExpectedValue)};
  // Object tag {"Name": null}: the first key is the name, its value must be a unit, and no second
  // member may follow.
  VEL_JSON_TRY(r.enter());
  // A key that is not a string, as in {5:null}, is a wrong type. {} also stops here, since its
  // first character is '}'.
  if (r.peek_ws() != '"') return Err{r.invalid_type("variant identifier")};
  VEL_JSON_TRY(read_variant_name(r, info, variant));
  VEL_JSON_TRY(r.colon());
  // read_unit takes only null in the text, so {"Str":{}} fails here, while the copy's read_tag
  // accepts {}.
  VEL_JSON_TRY(read_unit(r, "unit"));
  // The object holds that one member only.
  const int e = r.peek_ws();
  if (e == kEnd) return Err{r.error(JsonFault::EofWhileParsingObject)};
  // A second member, as in {"Str":null,"x":1}, fails at its comma.
  if (e != '}') return Err{r.peek_error(JsonFault::ExpectedValue)};
  return r.close_object();
}

// The member loop is written out rather than run through read_members: it runs for every
// inline and block, and a callback's Status per member adds about 3% to the instructions of
// a whole read.
template <class P>
Status read_object_form(JsonReader& r, typename P::Value& out) {
  // Members are taken in document order. "t" and "c" drive the state, and every other key is
  // skipped.
  VEL_JSON_TRY(r.enter());
  UnionState state = UnionState::Nothing;
  std::size_t variant = 0;
  // Made only for a "c" that comes before its "t": this frame is on the stack once for every
  // level of the document.
  std::unique_ptr<BufferedValue> copy;
  // Cursor for next_key: first marks that no comma is expected yet, and more turns false when the
  // object has no further member.
  bool first = true;
  bool more = false;
  while (true) {
    std::string_view key;
    VEL_JSON_TRY(r.next_key(first, more, key));
    if (!more) break;
    // The key is compared as next_key yields it. The tests show that an escaped key spelling t
    // matches, while "T" and "t " are skipped as other keys.
    if (key == "t") {
      // After ContentCopied a "t" is the expected tag; only a second tag is a duplicate.
      if (state == UnionState::TagRead || state == UnionState::Complete) {
        return Err{r.duplicate_field("t")};
      }
      VEL_JSON_TRY(r.colon());
      // The tag is read before any buffered content, so an unknown name is reported even when that
      // content would also fail.
      VEL_JSON_TRY(read_tag(r, *P::info, variant));
      if (state == UnionState::Nothing) {
        state = UnionState::TagRead;
        continue;
      }
      // The content came first and was copied; read it now that the variant is known.
      if (auto s = read_variant_content<P>(*copy, variant, out); !s) {
        // Its faults point past the tag, and past this object's "}" when that comes next.
        if (r.peek_ws() == '}') r.bump();
        return Err{r.positioned(std::move(s).error())};
      }
      // The buffered content is released as soon as it has been read, not at the end of the
      // object.
      copy.reset();
      state = UnionState::Complete;
    } else if (key == "c") {
      // A "c" after one was copied or read is a duplicate, even before any tag arrives.
      if (state == UnionState::ContentCopied || state == UnionState::Complete) {
        return Err{r.duplicate_field("c")};
      }
      VEL_JSON_TRY(r.colon());
      // Only TagRead or Nothing remain here. With the tag known, content is read straight from the
      // text; otherwise it must be kept, because its shape depends on the variant.
      if (state == UnionState::TagRead) {
        VEL_JSON_TRY(read_variant_content<P>(r, variant, out));
        state = UnionState::Complete;
      } else {
        copy = std::make_unique<BufferedValue>();
        // Buffering parses the whole value now, so syntax errors, out-of-range numbers and excess
        // nesting fail here, even inside members the direct path would skip.
        VEL_JSON_TRY(buffer_value(r, *copy));
        state = UnionState::ContentCopied;
      }
    } else {
      VEL_JSON_TRY(r.colon());
      // Skipped members are neither copied nor checked against the variant.
      VEL_JSON_TRY(r.skip_value());
    }
  }
  // The object is closed before finish_union, so its messages point at the closing brace:
  // {"t":"Str"} reports missing `c` at column 11.
  VEL_JSON_TRY(r.close_object());
  if (auto s = finish_union<P>(state, variant, out); !s) return Err{r.message(std::move(s).error())};
  return ok();
}

template <class P>
Status read_array_form(JsonReader& r, typename P::Value& out) {
  // Array form [name, content]. In the text the tag must be a string; numeric tags are taken only
  // from a copy.
  VEL_JSON_TRY(r.enter());
  bool first = true;
  bool more = false;
  VEL_JSON_TRY(r.next_element(first, more));
  // Empty array: it is closed first so the message points past ']', column 2 for "[]".
  if (!more) {
    VEL_JSON_TRY(r.close_array());
    return Err{r.message(invalid_length_text(0, P::info->union_text))};
  }
  if (r.peek_ws() != '"') return Err{r.invalid_type("variant identifier")};
  std::size_t variant = 0;
  VEL_JSON_TRY(read_variant_name(r, *P::info, variant));
  VEL_JSON_TRY(r.next_element(first, more));
  // One element fails even for a unit variant: ["Space"] gives invalid length 1, because this form
  // always needs its content.
  if (!more) {
    VEL_JSON_TRY(r.close_array());
    return Err{r.message(invalid_length_text(1, P::info->union_text))};
  }
  VEL_JSON_TRY(read_variant_content<P>(r, variant, out));
  // close_array reports a third element as trailing characters and a dangling comma as a trailing
  // comma.
  return r.close_array();
}

template <class P>
Status read_union(JsonReader& r, typename P::Value& out) {
  const int c = r.peek_ws();
  if (c == '{') return read_object_form<P>(r, out);
  if (c == '[') return read_array_form<P>(r, out);
  // A bare string such as "Space" or a number lands here, with the union text as the expectation.
  return Err{r.invalid_type(P::info->union_text)};
}

// ---- From a copy ---------------------------------------------------------------------------

Status find_variant(const UnionInfo& info, std::string_view name, std::size_t& variant) {
  // Copy-mode name lookup; the message has no position.
  if (info.find(name, variant)) return ok();
  return Err{message_error(unknown_variant_text(name, info.names))};
}

// The value of "t" in a copy: a name, or an object with one member whose value is null or {}.
Status read_tag(BufferedValue& v, const UnionInfo& info, std::size_t& variant) {
  using Kind = BufferedValue::Kind;
  if (v.kind == Kind::Text) return find_variant(info, v.text(), variant);
  // Any kind but text or object fails, with "string or map" as the expectation.
  if (v.kind != Kind::Object) return Err{buffered_invalid_type(v, "string or map")};
  // An object tag must hold exactly one member. items lists keys and values alternately, so
  // items[0] is the key and items[1] its value.
  if (v.member_count() != 1) {
    return Err{message_error(invalid_value_text("map", "map with a single key"))};
  }
  VEL_JSON_TRY(find_variant(info, v.items[0].text(), variant));
  const BufferedValue& value = v.items[1];
  // Null or an empty object counts as a unit here, unlike the text form, which takes only null.
  if (value.kind == Kind::Null || (value.kind == Kind::Object && value.items.empty())) return ok();
  return Err{buffered_invalid_type(value, "unit")};
}

template <class P>
Status read_object_form(BufferedValue& v, typename P::Value& out) {
  // Same state machine as the text form, run over the copied members in document order.
  UnionState state = UnionState::Nothing;
  std::size_t variant = 0;
  BufferedValue* content = nullptr;  // a "c" set aside until its "t" comes
  // items holds key, value, key, value; k + 1 < size keeps each pair whole. Unknown keys need no
  // skipping, because buffering already parsed them.
  for (std::size_t k = 0; k + 1 < v.items.size(); k += 2) {
    const std::string_view key = v.items[k].text();
    BufferedValue& value = v.items[k + 1];
    if (key == "t") {
      if (state == UnionState::TagRead || state == UnionState::Complete) {
        return Err{message_error(duplicate_field_text("t"))};
      }
      VEL_JSON_TRY(read_tag(value, *P::info, variant));
      if (state == UnionState::Nothing) {
        state = UnionState::TagRead;
      } else {
        // content points into v.items, which the loop does not change, so the pointer is still
        // valid when the tag arrives.
        VEL_JSON_TRY(read_variant_content<P>(*content, variant, out));
        state = UnionState::Complete;
      }
    } else if (key == "c") {
      if (state == UnionState::ContentCopied || state == UnionState::Complete) {
        return Err{message_error(duplicate_field_text("c"))};
      }
      if (state == UnionState::TagRead) {
        VEL_JSON_TRY(read_variant_content<P>(value, variant, out));
        state = UnionState::Complete;
      } else {
        content = &value;
        state = UnionState::ContentCopied;
      }
    }
  }
  if (auto s = finish_union<P>(state, variant, out); !s) {
    return Err{message_error(std::move(s).error())};
  }
  return ok();
}

template <class P>
Status read_array_form(BufferedValue& v, typename P::Value& out) {
  using Kind = BufferedValue::Kind;
  const std::size_t n = v.items.size();
  // An empty array reports length 0 before the tag is looked at.
  if (n == 0) return Err{message_error(invalid_length_text(0, P::info->union_text))};
  // In a copy the tag may also be the variant's number.
  BufferedValue& tag = v.items[0];
  std::size_t variant = 0;
  if (tag.kind == Kind::Text) {
    VEL_JSON_TRY(find_variant(*P::info, tag.text(), variant));
  } else if (tag.kind == Kind::Unsigned) {
    // The index must be below names.size(): for Inline, [20,"a"] fails with index_text, and
    // [12,null] yields SoftBreak.
    if (tag.number.u >= P::info->names.size()) {
      return Err{message_error(invalid_value_text(describe(tag), P::info->index_text))};
    }
    variant = static_cast<std::size_t>(tag.number.u);
  } else {
    // Every other kind fails here, including -1 and 1.0, since only the Unsigned kind is an index.
    return Err{buffered_invalid_type(tag, "variant identifier")};
  }
  // The tag is checked before the length, so [27] reports the bad index rather than a length of 1.
  if (n == 1) return Err{message_error(invalid_length_text(1, P::info->union_text))};
  // Content is read before extra elements are counted, so its faults come first. After that,
  // ["Str","a","b"] fails with length 3 against 2 elements.
  VEL_JSON_TRY(read_variant_content<P>(v.items[1], variant, out));
  if (n > 2) return Err{message_error(invalid_length_text(n, elements_in_sequence_text(2)))};
  return ok();
}

template <class P>
Status read_union(BufferedValue& v, typename P::Value& out) {
  // Dispatch by the copied value's kind, mirroring the text path's first character.
  if (v.kind == BufferedValue::Kind::Object) return read_object_form<P>(v, out);
  if (v.kind == BufferedValue::Kind::Array) return read_array_form<P>(v, out);
  return Err{buffered_invalid_type(v, P::info->union_text)};
}

}  // namespace

// Entry points: each binds one policy to read_union, and the overload for its In type picks text
// or copy.
template <class In>
Status read_inline(In& in, Inline& out) {
  return read_union<InlinePolicy>(in, out);
}
template <class In>
Status read_block(In& in, Block& out) {
  return read_union<BlockPolicy>(in, out);
}
template <class In>
Status read_meta_value(In& in, MetaValue& out) {
  return read_union<MetaPolicy>(in, out);
}
template <class In>
Status read_quote_type(In& in, QuoteType& out) {
  return read_union<EnumPolicy<QuoteType, &kQuoteInfo>>(in, out);
}
template <class In>
Status read_math_type(In& in, MathType& out) {
  return read_union<EnumPolicy<MathType, &kMathInfo>>(in, out);
}
template <class In>
Status read_citation_mode(In& in, CitationMode& out) {
  return read_union<EnumPolicy<CitationMode, &kCitationModeInfo>>(in, out);
}
template <class In>
Status read_list_number_style(In& in, ListNumberStyle& out) {
  return read_union<EnumPolicy<ListNumberStyle, &kStyleInfo>>(in, out);
}
template <class In>
Status read_list_number_delim(In& in, ListNumberDelim& out) {
  return read_union<EnumPolicy<ListNumberDelim, &kDelimInfo>>(in, out);
}
template <class In>
Status read_alignment(In& in, Alignment& out) {
  return read_union<EnumPolicy<Alignment, &kAlignmentInfo>>(in, out);
}
template <class In>
Status read_col_width(In& in, ColWidth& out) {
  return read_union<ColWidthPolicy>(in, out);
}

// Explicit instantiations for the text reader and for the copy. The header only declares these
// templates, so other files link against these two instantiations.
#define VEL_JSON_BOTH_MODES(fn, T)                  \
  template Status fn<JsonReader>(JsonReader&, T&); \
  template Status fn<BufferedValue>(BufferedValue&, T&)

VEL_JSON_BOTH_MODES(read_inline, Inline);
VEL_JSON_BOTH_MODES(read_block, Block);
VEL_JSON_BOTH_MODES(read_meta_value, MetaValue);
VEL_JSON_BOTH_MODES(read_quote_type, QuoteType);
VEL_JSON_BOTH_MODES(read_math_type, MathType);
VEL_JSON_BOTH_MODES(read_citation_mode, CitationMode);
VEL_JSON_BOTH_MODES(read_list_number_style, ListNumberStyle);
VEL_JSON_BOTH_MODES(read_list_number_delim, ListNumberDelim);
VEL_JSON_BOTH_MODES(read_alignment, Alignment);
VEL_JSON_BOTH_MODES(read_col_width, ColWidth);

#undef VEL_JSON_BOTH_MODES

}  // namespace vel::ast::json
