// Chapters through the HTML parser: raw HTML opens and closes across blocks, so a chapter
// holding any is rendered, parsed as one body fragment and written out again as XHTML that
// a reading system accepts: elements, attributes and values as XHTML5 defines them, links
// and images that work inside the book, one element per identifier.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/text.hpp"
#include "epub/write_render.hpp"
#include "html/parse/serialize.hpp"

namespace vel::epub {
namespace {

namespace hp = html::parse;
using namespace std::string_view_literals;

// Attributes every element takes besides data-*, aria-*: the HTML ones, the RDFa ones and
// the XML and EPUB namespaced ones. Event handlers are left out on purpose: a book with
// scripts must declare them, and a converted document has no use for them.
constexpr std::array kGlobalAttributes = {
    "about"sv,      "accesskey"sv, "autocapitalize"sv, "class"sv,     "content"sv,
    "contenteditable"sv, "datatype"sv, "dir"sv,      "draggable"sv,    "epub:type"sv,
    "hidden"sv,     "id"sv,        "inputmode"sv,      "is"sv,        "itemid"sv,
    "itemprop"sv,   "itemref"sv,   "itemscope"sv,      "itemtype"sv,  "lang"sv,
    "prefix"sv,     "property"sv,  "rel"sv,            "resource"sv,  "rev"sv,
    "role"sv,       "slot"sv,      "spellcheck"sv,     "style"sv,     "tabindex"sv,
    "title"sv,      "translate"sv, "typeof"sv,         "vocab"sv,     "xml:base"sv,
    "xml:lang"sv,   "xml:space"sv,
};

struct ElementRule {
  std::string_view name;
  // The element's own attributes, space separated.
  std::string_view attributes;
};

// The HTML elements a chapter may hold, sorted by name, with their own attributes. Left out,
// and so replaced by their content: the document's head and the elements of its head, those
// XHTML5 no longer defines, and those whose use depends on a parent the HTML parser does not
// ensure or on resources outside the book (embedded objects, image maps, picture sources).
// Attributes that fetch from outside the book (src but on img, srcset, poster, action) are
// left out too.
constexpr std::array kElements = {
    ElementRule{"a", "download href hreflang referrerpolicy rel target type"},
    ElementRule{"abbr", ""},
    ElementRule{"address", ""},
    ElementRule{"article", ""},
    ElementRule{"aside", ""},
    ElementRule{"audio", "autoplay controls loop muted preload"},
    ElementRule{"b", ""},
    ElementRule{"bdi", ""},
    ElementRule{"bdo", ""},
    ElementRule{"blockquote", "cite"},
    ElementRule{"br", ""},
    ElementRule{"button", "autofocus disabled form formenctype formmethod formnovalidate "
                          "formtarget name type value"},
    ElementRule{"canvas", "height width"},
    ElementRule{"caption", ""},
    ElementRule{"cite", ""},
    ElementRule{"code", ""},
    ElementRule{"col", "span"},
    ElementRule{"colgroup", "span"},
    ElementRule{"data", "value"},
    ElementRule{"dd", ""},
    ElementRule{"del", "cite datetime"},
    ElementRule{"details", "open"},
    ElementRule{"dfn", ""},
    ElementRule{"div", ""},
    ElementRule{"dl", ""},
    ElementRule{"dt", ""},
    ElementRule{"em", ""},
    ElementRule{"fieldset", "disabled form name"},
    ElementRule{"figcaption", ""},
    ElementRule{"figure", ""},
    ElementRule{"footer", ""},
    ElementRule{"form", "accept-charset autocomplete enctype method name novalidate target"},
    ElementRule{"h1", ""},
    ElementRule{"h2", ""},
    ElementRule{"h3", ""},
    ElementRule{"h4", ""},
    ElementRule{"h5", ""},
    ElementRule{"h6", ""},
    ElementRule{"header", ""},
    ElementRule{"hgroup", ""},
    ElementRule{"hr", ""},
    ElementRule{"i", ""},
    ElementRule{"iframe", "allowfullscreen height name sandbox width"},
    ElementRule{"img", "alt crossorigin height ismap referrerpolicy sizes src width"},
    ElementRule{"input", "accept alt autocomplete autofocus checked dirname disabled form "
                         "formenctype formmethod formnovalidate formtarget height list max "
                         "maxlength min minlength multiple name pattern placeholder readonly "
                         "required size step type value width"},
    ElementRule{"ins", "cite datetime"},
    ElementRule{"kbd", ""},
    ElementRule{"label", "for form"},
    ElementRule{"li", "value"},
    ElementRule{"main", ""},
    ElementRule{"mark", ""},
    ElementRule{"meter", "high low max min optimum value"},
    ElementRule{"nav", ""},
    ElementRule{"ol", "reversed start type"},
    ElementRule{"output", "for form name"},
    ElementRule{"p", ""},
    ElementRule{"pre", ""},
    ElementRule{"progress", "max value"},
    ElementRule{"q", "cite"},
    ElementRule{"rb", ""},
    ElementRule{"rp", ""},
    ElementRule{"rt", ""},
    ElementRule{"rtc", ""},
    ElementRule{"ruby", ""},
    ElementRule{"s", ""},
    ElementRule{"samp", ""},
    ElementRule{"section", ""},
    ElementRule{"small", ""},
    ElementRule{"span", ""},
    ElementRule{"strong", ""},
    ElementRule{"sub", ""},
    ElementRule{"summary", ""},
    ElementRule{"sup", ""},
    ElementRule{"table", ""},
    ElementRule{"tbody", ""},
    ElementRule{"td", "colspan headers rowspan"},
    ElementRule{"template", ""},
    ElementRule{"textarea", "autocomplete autofocus cols dirname disabled form maxlength "
                            "minlength name placeholder readonly required rows wrap"},
    ElementRule{"tfoot", ""},
    ElementRule{"th", "abbr colspan headers rowspan scope"},
    ElementRule{"thead", ""},
    ElementRule{"time", "datetime"},
    ElementRule{"tr", ""},
    ElementRule{"u", ""},
    ElementRule{"ul", ""},
    ElementRule{"var", ""},
    ElementRule{"video", "autoplay controls height loop muted preload width"},
    ElementRule{"wbr", ""},
};
static_assert(std::is_sorted(kElements.begin(), kElements.end(),
                             [](const ElementRule& a, const ElementRule& b) { return a.name < b.name; }));

const ElementRule* element_rule(std::string_view name) {
  const auto it = std::lower_bound(kElements.begin(), kElements.end(), name,
                                   [](const ElementRule& rule, std::string_view n) { return rule.name < n; });
  return it != kElements.end() && it->name == name ? &*it : nullptr;
}

bool has_word(std::string_view words, std::string_view word) {
  while (!words.empty()) {
    const std::size_t space = words.find(' ');
    if (words.substr(0, space) == word) return true;
    if (space == std::string_view::npos) return false;
    words.remove_prefix(space + 1);
  }
  return false;
}

bool is_lower_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// data-* and aria-* names: a lower-case rest that XML can hold.
bool is_prefixed_attribute(std::string_view name) {
  for (const std::string_view prefix : {"data-"sv, "aria-"sv}) {
    if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
    const char first = name[prefix.size()];
    if (!(first >= 'a' && first <= 'z') && first != '_') return false;
    return std::all_of(name.begin(), name.end(), is_lower_name_char);
  }
  return false;
}

// The URL attributes other than links, which are resolved on their own.
bool is_url_attribute(std::string_view name) { return name == "src" || name == "cite"; }

bool has_white_space(std::string_view text) {
  return text.find_first_of(" \t\n\f\r") != std::string_view::npos;
}

// An identifier XHTML takes: at least one character and no white space.
bool is_usable_identifier(std::string_view id) { return !id.empty() && !has_white_space(id); }

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

hp::Attribute* find_attribute(std::vector<hp::Attribute>& attributes, std::string_view name) {
  for (hp::Attribute& a : attributes) {
    if (a.ns == hp::AttributeNamespace::None && a.local_name == name) return &a;
  }
  return nullptr;
}

bool is_html_element(const hp::Document& document, hp::NodeId node, std::string_view name) {
  return document.kind(node) == hp::NodeKind::Element &&
         document.element_namespace(node) == hp::Namespace::Html && document.local_name(node) == name;
}

// The writer's own footnote markup (the note references and the section listing the notes)
// owns the identifiers it gives; anything else holding one of them gives it up.
bool is_footnote_markup(const hp::Document& document, hp::NodeId node) {
  const auto role = [&](hp::NodeId n) { return document.attribute(n, "role").value_or(""); };
  if (is_html_element(document, node, "a")) return role(node) == "doc-noteref";
  if (is_html_element(document, node, "section")) return role(node) == "doc-endnotes";
  if (!is_html_element(document, node, "li")) return false;
  const hp::NodeId list = document.parent(node);
  if (list == hp::kNoNode || !is_html_element(document, list, "ol")) return false;
  const hp::NodeId section = document.parent(list);
  return section != hp::kNoNode && is_html_element(document, section, "section") &&
         role(section) == "doc-endnotes";
}

}  // namespace

std::string encode_url(std::string_view url) {
  // The host of "scheme://host/..." may hold an IPv6 address in brackets; elsewhere brackets
  // are encoded.
  std::size_t host_begin = std::string_view::npos;
  std::size_t host_end = std::string_view::npos;
  if (has_uri_scheme(url)) {
    const std::size_t colon = url.find(':');
    if (url.substr(colon + 1, 2) == "//") {
      host_begin = colon + 3;
      host_end = url.find_first_of("/?#", host_begin);
      if (host_end == std::string_view::npos) host_end = url.size();
    }
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  bool fragment = false;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    bool encode = c <= 0x20 || c >= 0x7F;
    switch (c) {
      case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        encode = true;
        break;
      case '%':
        encode = !(i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2]));
        break;
      case '[': case ']':
        encode = !(i >= host_begin && i < host_end);
        break;
      case '#':
        encode = fragment;
        fragment = true;
        break;
      default:
        break;
    }
    if (encode) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool is_global_attribute(std::string_view name) {
  return is_prefixed_attribute(name) ||
         std::find(kGlobalAttributes.begin(), kGlobalAttributes.end(), name) != kGlobalAttributes.end();
}

// ---- ParsedChapter ------------------------------------------------------------------------

namespace {

// What the XHTML writing of a chapter does with an element, before links and images are
// looked at: whatever this drops or unwraps holds no identifier in the page.
hp::XhtmlAction element_action(const hp::Document& document, hp::NodeId node) {
  const std::string_view name = document.local_name(node);
  if (name == "script" || name == "style") return hp::XhtmlAction::Drop;
  if (!hp::is_xml_name(name)) return hp::XhtmlAction::Unwrap;
  if (document.element_namespace(node) != hp::Namespace::Html) return hp::XhtmlAction::Keep;
  return element_rule(name) != nullptr ? hp::XhtmlAction::Keep : hp::XhtmlAction::Unwrap;
}

// Elements that hold only phrasing content (text and the elements of running text).
constexpr std::array kPhrasingOnly = {
    "abbr"sv, "b"sv,   "bdi"sv, "bdo"sv,  "button"sv, "cite"sv, "code"sv, "data"sv, "dfn"sv,
    "em"sv,   "h1"sv,  "h2"sv,  "h3"sv,   "h4"sv,     "h5"sv,   "h6"sv,   "i"sv,    "kbd"sv,
    "label"sv, "legend"sv, "mark"sv, "meter"sv, "output"sv, "p"sv, "pre"sv, "progress"sv, "q"sv,
    "rb"sv,   "rp"sv,  "rt"sv,  "rtc"sv,  "ruby"sv,   "s"sv,    "samp"sv, "small"sv, "span"sv,
    "strong"sv, "sub"sv, "summary"sv, "sup"sv, "time"sv, "u"sv, "var"sv,
};

// Elements whose content may stand wherever the element itself stands.
constexpr std::array kTransparent = {"a"sv, "audio"sv, "canvas"sv, "del"sv, "ins"sv, "video"sv};

// The elements of running text, which phrasing content may hold.
constexpr std::array kPhrasing = {
    "a"sv,     "abbr"sv,  "audio"sv, "b"sv,     "bdi"sv,    "bdo"sv,   "br"sv,     "button"sv,
    "canvas"sv, "cite"sv, "code"sv,  "data"sv,  "datalist"sv, "del"sv, "dfn"sv,    "em"sv,
    "i"sv,     "iframe"sv, "img"sv,  "input"sv, "ins"sv,    "kbd"sv,   "label"sv,  "mark"sv,
    "meter"sv, "output"sv, "progress"sv, "q"sv, "ruby"sv,   "s"sv,     "samp"sv,   "select"sv,
    "small"sv, "span"sv,  "strong"sv, "sub"sv,  "sup"sv,    "template"sv, "textarea"sv,
    "time"sv,  "u"sv,     "var"sv,   "video"sv, "wbr"sv,
};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The parents an element may only stand in, space separated; empty for any parent.
std::string_view required_parents(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kRules = {{
      {"caption", "table"},      {"col", "colgroup"},      {"colgroup", "table"},
      {"dd", "dl"},              {"dt", "dl"},             {"figcaption", "figure"},
      {"legend", "fieldset"},    {"li", "ol ul menu"},     {"rb", "ruby rtc"},
      {"rp", "ruby rtc"},        {"rt", "ruby rtc"},       {"rtc", "ruby"},
      {"summary", "details"},    {"tbody", "table"},       {"td", "tr"},
      {"tfoot", "table"},        {"th", "tr"},
  }};
  for (const auto& [element, parents] : kRules) {
    if (element == name) return parents;
  }
  if (name == "thead") return "table";
  if (name == "tr") return "table thead tbody tfoot";
  return {};
}

class ChapterFilter : public hp::XhtmlFilter {
 public:
  // Whether the chapter holds SVG or MathML, which its manifest item declares.
  bool has_svg = false;
  bool has_mathml = false;

  ChapterFilter(const std::vector<hp::XhtmlAction>& actions, const std::vector<bool>& keeps_id,
                const FragmentLinks& links, BookMedia& media)
      : actions_(actions), keeps_id_(keeps_id), links_(links), media_(media) {}

  hp::XhtmlAction element(const hp::Document& document, hp::NodeId node,
                          std::vector<hp::Attribute>& attributes, std::string& text) override {
    const hp::XhtmlAction action = actions_[node];
    if (action != hp::XhtmlAction::Keep) return action;
    const bool html = document.element_namespace(node) == hp::Namespace::Html;
    const std::string_view name = document.local_name(node);
    const ElementRule* rule = html ? element_rule(name) : nullptr;
    std::erase_if(attributes, [&](const hp::Attribute& a) {
      if (a.ns != hp::AttributeNamespace::None) return false;
      if (a.local_name == "id") return !keeps_id_[node];
      if (a.local_name.starts_with("on")) return true;
      if (!html) return false;
      return !is_global_attribute(a.local_name) && !has_word(rule->attributes, a.local_name);
    });
    // Links are encoded once resolved, and an image's source is fetched as written.
    const bool image_element = html && name == "img";
    for (hp::Attribute& a : attributes) {
      const std::string name_written = hp::attribute_qualified_name(a);
      if (is_url_attribute(name_written) && !(image_element && name_written == "src")) {
        a.value = encode_url(a.value);
      }
    }
    if (!html) {
      // SVG and MathML links follow the rules of HTML ones but, having no text of their own,
      // only lose their target.
      (document.element_namespace(node) == hp::Namespace::Svg ? has_svg : has_mathml) = true;
      std::erase_if(attributes, [&](hp::Attribute& a) {
        const std::string name_written = hp::attribute_qualified_name(a);
        if (name_written != "href" && name_written != "xlink:href") return false;
        std::optional<std::string> target = resolve(a.value);
        if (!target) return true;
        a.value = std::move(*target);
        return false;
      });
      return hp::XhtmlAction::Keep;
    }
    if (name == "a") return link(attributes);
    if (name == "img") return image(attributes, text);
    return hp::XhtmlAction::Keep;
  }

 private:
  // A link reaches a place in the book or a URL with a scheme; any other gives way to its
  // content (or, when it carries an identifier that links name, loses only its target).
  hp::XhtmlAction link(std::vector<hp::Attribute>& attributes) {
    hp::Attribute* href = find_attribute(attributes, "href");
    if (href == nullptr) return hp::XhtmlAction::Keep;
    std::optional<std::string> target = resolve(href->value);
    if (target) {
      href->value = std::move(*target);
      return hp::XhtmlAction::Keep;
    }
    if (find_attribute(attributes, "id") == nullptr) return hp::XhtmlAction::Unwrap;
    std::erase_if(attributes, [](const hp::Attribute& a) { return a.local_name == "href"; });
    return hp::XhtmlAction::Keep;
  }

  // The target a link keeps in the book, URL-encoded: a place in the book, a URL with a
  // scheme; nullopt for anything else.
  std::optional<std::string> resolve(std::string_view href) const {
    if (href == "#") return std::string(href);
    if (href.starts_with('#')) return links_(href.substr(1));
    if (has_uri_scheme(href)) return encode_url(href);
    return std::nullopt;
  }

  // An image is stored in the book as the tree's images are; one that cannot be fetched
  // becomes its alternative text.
  hp::XhtmlAction image(std::vector<hp::Attribute>& attributes, std::string& text) {
    hp::Attribute* src = find_attribute(attributes, "src");
    std::optional<std::string> target;
    if (src != nullptr) target = media_.embed(src->value);
    if (!target) {
      const hp::Attribute* alt = find_attribute(attributes, "alt");
      text = alt != nullptr ? alt->value : std::string();
      return hp::XhtmlAction::Text;
    }
    src->value = std::move(*target);
    // Width and height are pixel counts; other sizes go into the style, as for the tree's
    // images.
    std::vector<std::pair<std::string, std::string>> plain;
    for (hp::Attribute& a : attributes) {
      if (a.ns == hp::AttributeNamespace::None) plain.emplace_back(std::move(a.local_name), std::move(a.value));
    }
    std::erase_if(attributes, [](const hp::Attribute& a) { return a.ns == hp::AttributeNamespace::None; });
    move_sizes_to_style(plain);
    for (auto& [key, value] : plain) attributes.push_back(hp::Attribute{std::move(key), std::move(value), {}});
    return hp::XhtmlAction::Keep;
  }

  const std::vector<hp::XhtmlAction>& actions_;
  const std::vector<bool>& keeps_id_;
  const FragmentLinks& links_;
  BookMedia& media_;
};

}  // namespace

ParsedChapter::ParsedChapter(std::string_view body, std::size_t notes, Budget& budget)
    : document_(hp::parse_html_fragment(body, hp::Namespace::Html, "body", budget)),
      actions_(document_.node_count(), hp::XhtmlAction::Keep),
      keeps_id_(document_.node_count(), false) {
  std::unordered_set<std::string> reserved;
  if (notes > 0) reserved.insert("footnotes");
  for (std::size_t n = 1; n <= notes; ++n) {
    reserved.insert("fn" + std::to_string(n));
    reserved.insert("fnref" + std::to_string(n));
  }
  // Document order, each element with the nearest ancestor that will be written (kNoNode:
  // the body). An element standing where XHTML5 does not let it gives way to its content, as
  // does one inside an element that holds only running text (which the elements it holds
  // through transparent ones inherit). The first element to carry an identifier keeps it.
  std::vector<bool> phrasing(document_.node_count(), false);
  std::unordered_set<std::string> seen;
  struct Visit {
    hp::NodeId node;
    hp::NodeId parent;  // written
  };
  std::vector<Visit> stack;
  const auto push_children = [&](hp::NodeId of, hp::NodeId written_parent) {
    const hp::NodeId contents = document_.template_contents(of);
    const hp::NodeId holder = contents != hp::kNoNode ? contents : of;
    for (hp::NodeId c = document_.last_child(holder); c != hp::kNoNode; c = document_.previous_sibling(c)) {
      stack.push_back({c, written_parent});
    }
  };
  push_children(hp::fragment_root(document_), hp::kNoNode);
  while (!stack.empty()) {
    const auto [node, parent] = stack.back();
    stack.pop_back();
    if (document_.kind(node) != hp::NodeKind::Element) continue;
    hp::XhtmlAction action = element_action(document_, node);
    const std::string_view name = document_.local_name(node);
    const bool html = document_.element_namespace(node) == hp::Namespace::Html;
    const bool parent_html =
        parent == hp::kNoNode || document_.element_namespace(parent) == hp::Namespace::Html;
    if (action == hp::XhtmlAction::Keep && html && parent_html) {
      const std::string_view parent_name = parent == hp::kNoNode ? "body"sv : document_.local_name(parent);
      const std::string_view parents = required_parents(name);
      const bool phrasing_parent = parent != hp::kNoNode && phrasing[parent];
      if ((phrasing_parent && !is_one_of(kPhrasing, name) && parents.empty()) ||
          (!parents.empty() && !has_word(parents, parent_name))) {
        action = hp::XhtmlAction::Unwrap;
      }
    }
    actions_[node] = action;
    if (action == hp::XhtmlAction::Drop) continue;
    if (action != hp::XhtmlAction::Keep) {
      push_children(node, parent);
      continue;
    }
    phrasing[node] = html && (is_one_of(kPhrasingOnly, name) ||
                              (is_one_of(kTransparent, name) && parent != hp::kNoNode && phrasing[parent]));
    push_children(node, node);
    const std::optional<std::string_view> id = document_.attribute(node, "id");
    if (!id || !is_usable_identifier(*id)) continue;
    if (reserved.contains(std::string(*id)) && !is_footnote_markup(document_, node)) continue;
    if (!seen.insert(std::string(*id)).second) continue;
    keeps_id_[node] = true;
    identifiers_.emplace_back(*id);
  }
}

std::string ParsedChapter::write(const FragmentLinks& links, BookMedia& media,
                                 std::string& properties) const {
  ChapterFilter filter(actions_, keeps_id_, links, media);
  std::string body = hp::serialize_xhtml(document_, hp::fragment_root(document_), &filter);
  if (filter.has_mathml) properties = "mathml";
  if (filter.has_svg) properties += properties.empty() ? "svg" : " svg";
  return body;
}

}  // namespace vel::epub
