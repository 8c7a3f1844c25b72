/*
 * Builds documents and the shared text helpers: list numbering (list_item_number saturates,
 * list_marker_number spells, ordered_list_marker adds the delimiter), splitting text into Str,
 * Space and SoftBreak nodes with an optional budget charge first, flattening inlines to plain
 * text, and the slug pipeline from is_slug_char through append_slug_lowercase to hyphenated_slug
 * and slugify. The tree walks keep their own stacks of lists or iterators instead of recursing, so
 * deeply nested input cannot exhaust the call stack. No state is kept between calls beyond the
 * budget a caller passes in.
 */
#include "ast/helpers.hpp"

#include <limits>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ast/walk.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::ast {
namespace {

// Only these four ASCII bytes split words; form feed, vertical tab and non-ASCII spaces stay
// inside a Str.
bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// ASCII is tested by hand; any other character is kept when alphanumeric or white space, so "é"
// stays and "!" or "©" is dropped.
bool is_slug_char(char32_t c) {
  if (c < 0x80) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || is_white_space_char(c);
  }
  return unicode::is_alphanumeric(c) || unicode::is_white_space(c);
}

}  // namespace

// The blocks are taken by value and moved in; every other field keeps what a default Pandoc holds.
Pandoc document_from_blocks(Blocks blocks) {
  Pandoc document;
  document.api_version = {1, 23, 1};
  document.blocks = std::move(blocks);
  return document;
}

Pandoc empty_document() { return document_from_blocks({}); }

// AlignDefault breaks out to the empty view, as does any value outside the four cases.
std::string_view alignment_keyword(Alignment alignment) {
  switch (alignment) {
    case Alignment::AlignLeft:
      return "left";
    case Alignment::AlignRight:
      return "right";
    case Alignment::AlignCenter:
      return "center";
    case Alignment::AlignDefault:
      break;
  }
  return {};
}

// Decimal goes through std::to_string, so zero and negative numbers print as they are ("-3"),
// while the roman styles give "" below 1.
std::string list_marker_number(ListNumberStyle style, std::int64_t n) {
  switch (style) {
    case ListNumberStyle::LowerRoman:
      return roman_numeral(n, false);
    case ListNumberStyle::UpperRoman:
      return roman_numeral(n, true);
    case ListNumberStyle::LowerAlpha:
    case ListNumberStyle::UpperAlpha: {
      // Always one letter: the alphabet starts over after "z" rather than going on to "aa".
      const char base = style == ListNumberStyle::LowerAlpha ? 'a' : 'A';
      // The remainder keeps the letter in range: n = 27 gives (26 % 26) = 0, "a" again, and n = 28
      // gives "b"; n below 1 takes the first letter.
      return std::string(1, static_cast<char>(n < 1 ? base : base + (n - 1) % 26));
    }
    case ListNumberStyle::DefaultStyle:
    case ListNumberStyle::Example:
    case ListNumberStyle::Decimal:
      break;
  }
  return std::to_string(n);
}

// The comparison runs before the addition so the signed sum never overflows: start = max - 1 and
// index 5 give max. A negative start cannot exceed max - step, which is never negative.
std::int64_t list_item_number(std::int64_t start, std::size_t index) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (index > static_cast<std::uint64_t>(kMax)) return kMax;
  const auto step = static_cast<std::int64_t>(index);
  return start > kMax - step ? kMax : start + step;
}

// DefaultDelim and Period both take the default ".": start 3, LowerRoman, TwoParens, index 1 gives
// number 4, "iv", then "(iv)".
std::string ordered_list_marker(const ListAttributes& attributes, std::size_t index) {
  const std::string number =
      list_marker_number(attributes.style, list_item_number(attributes.start, index));
  switch (attributes.delim) {
    case ListNumberDelim::OneParen: return number + ")";
    case ListNumberDelim::TwoParens: return "(" + number + ")";
    default: return number + ".";
  }
}

// Greedy: each value, largest first, is taken as often as it fits, so 1994 becomes "m" "cm" "xc"
// "iv" = "mcmxciv". The table has nothing above 1000, hence the bound at 4000 (3999 is
// "mmmcmxcix").
std::string roman_numeral(std::int64_t n, bool upper) {
  if (n < 1) return "";
  if (n >= 4000) return "?";
  static constexpr struct {
    int value;
    const char* lower;
    const char* upper;
  } kLetters[] = {
      {1000, "m", "M"}, {900, "cm", "CM"}, {500, "d", "D"}, {400, "cd", "CD"}, {100, "c", "C"},
      {90, "xc", "XC"}, {50, "l", "L"},    {40, "xl", "XL"}, {10, "x", "X"},    {9, "ix", "IX"},
      {5, "v", "V"},    {4, "iv", "IV"},   {1, "i", "I"},
  };
  std::string out;
  for (const auto& letters : kLetters) {
    for (; n >= letters.value; n -= letters.value) out += upper ? letters.upper : letters.lower;
  }
  return out;
}

// Nothing is trimmed: leading or trailing separators give a leading or trailing Space or
// SoftBreak, and empty text appends nothing. "a \n b" gives Str a, SoftBreak, Str b.
void text_to_inlines(std::string_view text, Inlines& out) {
  // The separators are ASCII, and no byte of a multi-byte UTF-8 sequence is ASCII, so
  // splitting byte by byte keeps every character whole.
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    if (is_separator(text[i])) {
      bool line_feed = false;
      // The whole run is read before choosing, so "\r\n" or " \n " is one SoftBreak and a lone
      // "\r" is a Space.
      for (; i < text.size() && is_separator(text[i]); ++i) line_feed |= text[i] == '\n';
      if (line_feed) {
        out.emplace_back(SoftBreak{});
      } else {
        out.emplace_back(Space{});
      }
    } else {
      while (i < text.size() && !is_separator(text[i])) ++i;
      out.emplace_back(Str{std::string(text.substr(start, i - start))});
    }
  }
}

// Each pass of the loop eats one maximal run of separators or non-separators, the same runs the
// builder turns into nodes: "ab  cd" counts 3. The charge is that count times kTreeNodeBytes plus
// the text's bytes.
bool text_to_inlines(std::string_view text, Inlines& out, Budget& budget) {
  // Counted before anything is built: one text may hold tens of millions of words, and the
  // refusal must come before their nodes take the memory.
  std::uint64_t nodes = 0;
  for (std::size_t i = 0; i < text.size(); ++nodes) {
    const bool separator = is_separator(text[i]);
    while (i < text.size() && is_separator(text[i]) == separator) ++i;
  }
  if (!budget.charge(BudgetItem::DocumentTree, nodes * kTreeNodeBytes + text.size())) {
    return false;
  }
  text_to_inlines(text, out);
  return true;
}

// Position holds iterators into the caller's tree, which is only read, so they stay valid while
// the walk runs.
void stringify_inlines(const Inlines& inlines, std::string& out) {
  // Inline containers nest as deep as the document does, so they are walked with an explicit
  // stack of positions rather than by recursion.
  struct Position {
    Inlines::const_iterator next;
    Inlines::const_iterator end;
  };
  std::vector<Position> stack{{inlines.begin(), inlines.end()}};
  while (!stack.empty()) {
    Position& top = stack.back();
    if (top.next == top.end) {
      stack.pop_back();
      continue;
    }
    // The iterator is advanced before any push: push_back may reallocate the stack and leave top
    // dangling. A pushed child list sits on top, so it is read out before the rest of its parent,
    // keeping reading order.
    const Inline& node = *top.next++;
    // Words and spaces, most of any text, without a visit.
    if (const auto* str = std::get_if<Str>(&node.variant())) {
      out += str->text;
      continue;
    }
    if (std::holds_alternative<Space>(node.variant())) {
      out += ' ';
      continue;
    }
    // Str and Space are repeated here for completeness though the fast path above takes them;
    // Quoted, Link, Image and Cite give only their inline lists.
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Str> || std::is_same_v<T, Code> ||
                        std::is_same_v<T, Math>) {
            out += x.text;
          } else if constexpr (std::is_same_v<T, Space> || std::is_same_v<T, SoftBreak> ||
                               std::is_same_v<T, LineBreak>) {
            out += ' ';
          } else if constexpr (std::is_same_v<T, RawInline> || std::is_same_v<T, Note>) {
            // Raw content belongs to another format, and a note's text is not part of the
            // running text.
          } else {
            // Emph ... Span: their inline list only (no quote marks, keys, URLs or titles).
            stack.push_back({x.inlines.begin(), x.inlines.end()});
          }
        },
        node.variant());
  }
}

std::string inlines_to_string(const Inlines& inlines) {
  std::string out;
  stringify_inlines(inlines, out);
  return out;
}

// The whole tree is copied, then pruned. Each list has its notes erased before its children are
// pushed and is not touched again, so the pointers into copy stay valid; a removed note's contents
// are never visited.
Inlines without_notes(const Inlines& inlines) {
  Inlines copy = inlines;
  // Inlines nest as deeply as the input: an explicit stack.
  std::vector<Inlines*> stack{&copy};
  while (!stack.empty()) {
    Inlines& list = *stack.back();
    stack.pop_back();
    std::erase_if(list, [](const Inline& node) { return std::holds_alternative<Note>(node); });
    for (Inline& node : list) {
      for_each_child_list(node, [](Blocks&) {}, [&](Inlines& child) { stack.push_back(&child); });
    }
  }
  return copy;
}

namespace {

// Appends a slug character lower-cased: ASCII, most of any heading, in place; any other by
// the full lower-case mapping, character by character (no final-sigma rule, and U+0130
// becomes two characters).
void append_slug_lowercase(std::string& out, char32_t c) {
  // ASCII letters are shifted in place; anything else goes through the full mapping, which may add
  // more than one character.
  if (c < 0x80) {
    out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  } else {
    unicode::append_lowercase(out, c);
  }
}

}  // namespace

void push_slug_chars(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if (is_slug_char(c)) append_slug_lowercase(out, c);
  }
}

std::string slug_chars(std::string_view text) {
  std::string out;
  push_slug_chars(text, out);
  return out;
}

// A hyphen goes in only before a word that follows white space with something already joined, so "
// a  b " gives "a-b"; non-space characters are copied as their original bytes.
std::string join_words_with_hyphens(std::string_view text) {
  std::string joined;
  std::size_t pos = 0;
  bool in_space = false;
  while (pos < text.size()) {
    const std::size_t start = pos;
    // next_char advances pos past the character, so the white-space branch moves on without
    // touching pos.
    if (is_white_space_char(next_char(text, pos))) {
      in_space = true;
      continue;
    }
    if (in_space && !joined.empty()) joined.push_back('-');
    in_space = false;
    joined.append(text, start, pos - start);
  }
  return joined;
}

// Dropped characters leave in_space alone: "a ! b" gives "a-b" and "a!b" gives "ab". The reserve
// is a first guess, since lower-casing can lengthen the text.
std::string hyphenated_slug(std::string_view text) {
  std::string joined;
  joined.reserve(text.size());
  bool in_space = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if (!is_slug_char(c)) continue;
    // The lower-case mapping keeps white space white space and nothing else.
    if (is_white_space_char(c)) {
      in_space = true;
      continue;
    }
    if (in_space && !joined.empty()) joined.push_back('-');
    in_space = false;
    append_slug_lowercase(joined, c);
  }
  return joined;
}

// Leading characters up to the first letter are cut: "1. Intro" hyphenates to "1.-intro" and
// becomes "intro"; "123" leaves nothing and gives "section". Non-ASCII letters count only above
// U+00A9.
std::string slugify(std::string_view text) {
  std::string joined = hyphenated_slug(text);
  // An identifier starts with a letter.
  std::size_t pos = 0;
  while (pos < joined.size()) {
    std::size_t next = pos;
    const char32_t c = next_char(joined, next);
    const bool ascii_letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (ascii_letter || (c > 0xA9 && unicode::is_alphabetic(c))) break;
    pos = next;
  }
  joined.erase(0, pos);
  if (joined.empty()) return "section";
  return joined;
}

// The pointers point into table and are valid only while it lives unchanged.
std::vector<const Row*> table_rows(const Table& table) {
  std::vector<const Row*> rows;
  for_each_table_row(table, [&](const Row& row) { rows.push_back(&row); });
  return rows;
}

const Inlines* paragraph_inlines(const Block& block) {
  if (const auto* plain = std::get_if<Plain>(&block)) return &plain->inlines;
  if (const auto* para = std::get_if<Para>(&block)) return &para->inlines;
  return nullptr;
}

// Starting with one empty segment means no break gives one segment and a trailing break gives an
// empty last one. Only top-level breaks split; one inside Emph stays in its segment.
std::vector<Inlines> split_at_line_breaks(const Inlines& inlines) {
  std::vector<Inlines> segments(1);
  for (const Inline& inline_ : inlines) {
    if (std::holds_alternative<LineBreak>(inline_)) {
      segments.emplace_back();
    } else {
      segments.back().push_back(inline_);
    }
  }
  return segments;
}

// Two stacks of lists, inline lists drained first; targets come out in stack order, which need not
// be reading order. The pointers point into blocks.
std::vector<const std::string*> collect_image_targets(const ast::Blocks& blocks) {
  std::vector<const std::string*> targets;
  std::vector<const ast::Blocks*> block_lists{&blocks};
  std::vector<const ast::Inlines*> inline_lists;
  const auto on_blocks = [&](const ast::Blocks& list) { block_lists.push_back(&list); };
  const auto on_inlines = [&](const ast::Inlines& list) { inline_lists.push_back(&list); };
  while (!block_lists.empty() || !inline_lists.empty()) {
    if (!inline_lists.empty()) {
      const ast::Inlines* list = inline_lists.back();
      inline_lists.pop_back();
      for (const ast::Inline& inline_ : *list) {
        if (const auto* image = std::get_if<ast::Image>(&inline_)) {
          targets.push_back(&image->target->url);
        }
        // An image's own inlines are walked too, so an image nested in a link, note or another
        // image's description is found.
        ast::for_each_child_list(inline_, on_blocks, on_inlines);
      }
      continue;
    }
    const ast::Blocks* list = block_lists.back();
    block_lists.pop_back();
    // Block lists only feed child lists to the stacks; targets come from inline lists, where Image
    // lives.
    for (const ast::Block& block : *list) ast::for_each_child_list(block, on_blocks, on_inlines);
  }
  return targets;
}


}  // namespace vel::ast
