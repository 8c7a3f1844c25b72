#pragma once
// What XHTML5, as reading systems check it, lets a chapter hold: the elements kept from raw
// HTML with their attributes and the values those take, where each may stand and what it
// may hold. The same rules judge the attributes the tree's own elements carry.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vel::epub {

/// The kinds of element that content rules name instead of elements.
enum Kind : std::uint32_t {
  kPhrasing = 1u << 0,     // running text
  kInteractive = 1u << 1,  // what a link or a button may not hold
  kControl = 1u << 2,      // a form control a label names (a label holds at most one)
  kLabel = 1u << 3,
  kForm = 1u << 4,
  kDfn = 1u << 5,
  kAddress = 1u << 6,
  kHeading = 1u << 7,
  kSectioning = 1u << 8,
  kHeaderFooter = 1u << 9,
  kTable = 1u << 10,
  kTime = 1u << 11,
  kProgress = 1u << 12,
  kMeter = 1u << 13,
  kAnyRole = 1u << 14,  // takes any role of the vocabulary (other elements take none)
  kPaint = 1u << 15,    // an SVG element that takes the presentation attributes
};
using Kinds = std::uint32_t;

/// What an element may hold.
enum class Model : std::uint8_t {
  Flow,         // text and any element of flow content
  Phrasing,     // text and elements of running text
  Transparent,  // what its parent may hold
  Empty,        // nothing
  Text,         // text only
  Children,     // only the elements its rule lists (and white space)
};

/// The rule of one element.
struct ElementRule {
  std::string_view name;
  // Its own attributes, each "name:type", optionally followed by "@t1,t2" (only while the
  // element's type attribute is one of those) or "^p1,p2" (only inside those parents).
  // Types: text, line (no line break), nonempty, bool (empty or the attribute's name), int,
  // uint, pint (above zero), float, nnfloat (not negative), pfloat (above zero), lang, uri,
  // link (a link the writer resolves), target (a browsing context), mime, date, when (any
  // time a time element takes),
  // style, idref, idrefs (identifiers the page holds), control (a form control of the page),
  // epubtype, role, and {a|b|...} (one of the words, "{|a}" allowing the empty value).
  std::string_view attributes;
  Kinds kinds;
  Model model;
  // The parents it may only stand in, space separated; empty where any may hold it.
  std::string_view parents;
  // For Model::Children: the elements it may hold.
  std::string_view children;
  // The kinds of element it may not hold at any depth.
  Kinds excluded;
  // "@name ...": the attributes it may not lack; "#n": the number of elements it holds;
  // otherwise elements, one of which it must hold.
  std::string_view required;
};

/// Returns the rule of an HTML element a chapter keeps, or nullptr.
const ElementRule* element_rule(std::string_view name);

/// What a value check asks of the caller beyond the value itself.
enum class AttributeFit : std::uint8_t {
  No,        // the element does not take the attribute with this value
  Yes,
  IdRefs,    // identifiers that the page must hold
  Control,   // the identifier of a form control that the page must hold
};

/// Returns whether an element takes an attribute (by the name it is written with) with a
/// value, normalizing the value where it has a canonical form (language tags). type is the
/// element's type attribute as kept ("" when none), parent the name of its parent.
AttributeFit attribute_fits(const ElementRule& rule, std::string_view name, std::string& value,
                            std::string_view type, std::string_view parent);

/// Returns a language written as a BCP 47 tag (white space around it left out, "_" as "-"),
/// or nullopt when it is still not a well-formed one; the empty language stays empty.
std::optional<std::string> language_tag(std::string_view language);

/// Returns whether a style attribute is a list of CSS declarations that fetch nothing.
bool is_declaration_list(std::string_view style);

/// Returns whether attributes (by the names they are written with) hold all those a rule
/// requires.
bool has_required_attributes(const ElementRule& rule, const std::vector<std::string>& names);

/// Returns whether two texts are the same but for the case of ASCII letters.
bool equals_ignoring_case(std::string_view a, std::string_view b);

/// Returns whether a character is white space as HTML reads it: space, tab, line feed, form
/// feed or carriage return.
inline bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

/// Returns whether a text holds white space.
inline bool has_white_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), is_space);
}

/// Splits text at white space and calls word for each word until it returns false; returns
/// the number of words seen.
template <class Word>
std::size_t for_each_word(std::string_view text, Word&& word) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i])) ++i;
    if (i == start) break;
    ++count;
    if (!word(text.substr(start, i - start))) break;
  }
  return count;
}

/// Returns whether a name holds a word of a space separated list.
bool has_word(std::string_view words, std::string_view word);

/// Returns whether one more element of a page may carry an identifier: it is not empty, holds
/// no white space and is not among those the page has already given.
bool is_usable_identifier(const std::string& id, const std::unordered_set<std::string>& taken);

/// Where content stands: what the elements around it allow.
struct ContentContext {
  // The element holding the content, for the rules that name parents ("" for any parent
  // that holds flow content).
  std::string_view parent;
  // The rule of the holder when it lists its children (Model::Children), else nullptr.
  const ElementRule* listing = nullptr;
  // Only running text may stand here.
  bool phrasing = false;
  // The kinds no element around allows.
  Kinds excluded = 0;
  // Inside a label: its counter of the form controls it may still hold, in the caller's
  // list of counters (a label holds one at most); kNoLabel outside any label.
  std::size_t label = kNoLabel;
  static constexpr std::size_t kNoLabel = static_cast<std::size_t>(-1);
};

/// Returns the context of what an element holds, the element standing in context; a label
/// adds its counter to counters.
ContentContext enter(const ContentContext& context, const ElementRule& rule,
                     std::vector<int>& counters);

/// Returns whether an element may stand in a context (its own structure aside); a form
/// control that fits takes its place in its label's counter.
bool fits_in(const ContentContext& context, const ElementRule& rule, std::vector<int>& counters);

}  // namespace vel::epub
