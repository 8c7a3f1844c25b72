/*
 * Turns a subtree of the parsed document back into text. serialize_outer writes HTML, escaping
 * text and values except under raw-text elements. serialize_xml writes XHTML, dropping characters,
 * names, comments and doctypes XML cannot hold and declaring a namespace wherever it changes. Both
 * hand open and close callbacks to walk_nodes, an explicit-stack walk in document order. The XHTML
 * path lets an optional filter keep, drop, unwrap, rename or replace each element, and keeps
 * namespace and ending stacks in step with the walk.
 */
#include "html/parse/serialize.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vel::html::parse {
namespace {

constexpr std::array<std::string_view, 18> kVoidElements = {
    "area", "base", "basefont", "bgsound", "br", "col", "embed", "frame", "hr",
    "img", "input", "keygen", "link", "meta", "param", "source", "track", "wbr"};

// HTML elements whose text is written as it stands (noscript too: scripting is enabled).
constexpr std::array<std::string_view, 8> kLiteralTextElements = {
    "style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext", "noscript"};

// Linear, case-sensitive comparison: "BR" is not found among the void names.
template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (const std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// Escapes & < > always and " only in attribute mode. The UTF-8 pair C2 A0 (no-break space) becomes
// "&nbsp;" with both bytes consumed. "a<b" becomes "a&lt;b".
void append_escaped(std::string& out, std::string_view text, bool attribute_mode) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      ++i;
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"' && attribute_mode) {
      out += "&quot;";
    } else {
      out.push_back(c);
    }
  }
}

// Because of the namespace check, an SVG element whose local name matches a void name still gets
// children and an end tag.
bool is_html_void(const Document& document, NodeId node) {
  return document.element_namespace(node) == Namespace::Html &&
         is_void_element(document.local_name(node));
}

// The node whose children are written: a template's contents stand for its children.
NodeId children_holder(const Document& document, NodeId node) {
  const NodeId contents = document.template_contents(node);
  return contents != kNoNode ? contents : node;
}

// ---- XML ------------------------------------------------------------------------------------

// Decodes the UTF-8 character at text[i] and moves i past it; kBadCharacter for a malformed
// sequence (one byte is skipped).
constexpr char32_t kBadCharacter = 0xFFFFFFFF;

// Precondition: i < text.size(). Leads F0 to F4 take four bytes, other leads from E0 three, C2 to
// DF two, ASCII one, and 80 to C1 fail at once. Leads above F4 reach the three-byte branch and
// fail the check below. E2 82 AC builds 0x2, then 0x82, then 0x20AC.
char32_t next_character(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 1;
  char32_t c = lead;
  if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0x80) {
    ++i;
    return kBadCharacter;
  }
  if (length > 1 && (lead > 0xF4 || i + length > text.size())) {
    ++i;
    return kBadCharacter;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return kBadCharacter;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  // i passes the whole sequence before the range checks, so an overlong form (E0 80 80 gives 0,
  // below 0x800) or a surrogate consumes all its bytes and still yields kBadCharacter.
  i += length;
  const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kBadCharacter;
  return c;
}

// XML 1.0 Char ranges: tab, LF, CR and the printable ranges, without other controls, surrogates,
// FFFE or FFFF; kBadCharacter falls outside all of them.
bool is_xml_character(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// XML NameStartChar without the colon, so names built from this and is_name_character are
// colon-free.
bool is_name_start(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 0xC0 && c <= 0xD6) ||
         (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) || (c >= 0x370 && c <= 0x37D) ||
         (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D || (c >= 0x2070 && c <= 0x218F) ||
         (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0xEFFFF);
}

bool is_name_character(char32_t c) {
  return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// A name without a colon, as XML namespaces allow for a prefix or a local name.
bool is_ncname(std::string_view name) {
  // A malformed byte decodes to kBadCharacter, which fails both character tests, so invalid UTF-8
  // makes the name invalid.
  if (name.empty()) return false;
  std::size_t i = 0;
  bool first = true;
  while (i < name.size()) {
    const char32_t c = next_character(name, i);
    if (first ? !is_name_start(c) : !is_name_character(c)) return false;
    first = false;
  }
  return true;
}

enum class XmlText : std::uint8_t { Content, AttributeValue, Comment };

// Text, attribute values and comments with the characters XML cannot hold left out and, but
// in comments, the markup characters escaped (the apostrophe too in values, as the XHTML
// writer does).
void append_xml_escaped(std::string& out, std::string_view text, XmlText mode) {
  const bool attribute_mode = mode == XmlText::AttributeValue;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char c = text[i];
    // Printable ASCII takes this path and is copied raw in comments. Other bytes, controls
    // included, are decoded and copied unchanged only if they form an XML character: tab, LF and
    // CR survive, a 0x01 byte or a malformed byte is dropped.
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80) {
      ++i;
      if (mode == XmlText::Comment) {
        out += c;
        continue;
      }
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += attribute_mode ? "&quot;" : "\""; break;
        case '\'': out += attribute_mode ? "&#39;" : "'"; break;
        default: out += c; break;
      }
      continue;
    }
    if (is_xml_character(next_character(text, i))) out.append(text.substr(start, i - start));
  }
}

// A comment XML can hold: no "--" inside and no "-" at the end (which would make "--->").
bool is_xml_comment(std::string_view text) {
  return text.find("--") == std::string_view::npos && !text.ends_with('-');
}

std::string_view namespace_uri(Namespace ns) {
  switch (ns) {
    case Namespace::Html: return "http://www.w3.org/1999/xhtml";
    case Namespace::Svg: return "http://www.w3.org/2000/svg";
    case Namespace::MathMl: return "http://www.w3.org/1998/Math/MathML";
  }
  return {};
}

// The name an attribute is written with in XML, or "" when it cannot be written: a bad name,
// a namespace declaration (the serialization declares what it uses), or a prefix that is not
// declared. Sets uses_xlink for an xlink: name.
std::string xml_attribute_name(const Attribute& attribute, bool foreign, bool& uses_xlink) {
  // "data-x" is kept; "xml:lang" in no namespace is kept on any element. "xlink:href" in no
  // namespace is kept only on foreign elements and sets uses_xlink. "foo:bar" and "xmlns" are
  // dropped. uses_xlink is only ever set, so it gathers over one element's attributes.
  switch (attribute.ns) {
    case AttributeNamespace::Xmlns:
      return {};
    case AttributeNamespace::XLink:
    case AttributeNamespace::Xml:
      if (!is_ncname(attribute.local_name)) return {};
      uses_xlink = uses_xlink || attribute.ns == AttributeNamespace::XLink;
      return attribute_qualified_name(attribute);
    case AttributeNamespace::None:
      break;
  }
  const std::string_view name = attribute.local_name;
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) {
    return is_ncname(name) && name != "xmlns" ? std::string(name) : std::string();
  }
  const std::string_view prefix = name.substr(0, colon);
  if (!is_ncname(prefix) || !is_ncname(name.substr(colon + 1))) return {};
  if (prefix == "xml" || prefix == "epub") return std::string(name);
  if (prefix == "xlink" && foreign) {
    uses_xlink = true;
    return std::string(name);
  }
  return {};
}

}  // namespace

bool is_void_element(std::string_view name) { return is_one_of(kVoidElements, name); }

bool is_xml_name(std::string_view name) { return is_ncname(name); }

namespace {

// What a serialization does after writing a node's start: nothing more, its children, or its
// children and then its end tag.
enum class Descend : std::uint8_t { No, Children, ChildrenThenClose };

// Walks the nodes from start (itself when with_start, else its children) in document order
// with an explicit stack: open(node) writes a node's start and says how to go on; close(node)
// writes what ends it once its children are written.
template <class Open, class Close>
void walk_nodes(const Document& document, NodeId start, bool with_start, Open&& open,
                Close&& close) {
  // A node is pushed once to open it and, when open returns ChildrenThenClose, once more with
  // close set.
  struct Step {
    NodeId node;
    bool close;
  };
  std::vector<Step> steps;
  // Children go on the list last to first, so the first is written first.
  const auto push_children = [&](NodeId parent) {
    const NodeId holder = children_holder(document, parent);
    for (NodeId child = document.last_child(holder); child != kNoNode;
         child = document.previous_sibling(child)) {
      steps.push_back({child, false});
    }
  };
  if (with_start) {
    steps.push_back({start, false});
  } else {
    push_children(start);
  }
  // If open(A) returns ChildrenThenClose for children B and C, the walk pushes close-A, C, B, then
  // runs open(B), open(C), close(A). A close step always follows every descendant, and depth costs
  // heap memory, not call frames.
  while (!steps.empty()) {
    const Step step = steps.back();
    steps.pop_back();
    if (step.close) {
      close(step.node);
      continue;
    }
    const Descend descend = open(step.node);
    if (descend == Descend::ChildrenThenClose) steps.push_back({step.node, true});
    if (descend != Descend::No) push_children(step.node);
  }
}

}  // namespace

// Tags use the bare local name and attributes their qualified name; comment text and the doctype
// name are copied unescaped. Documents and fragments write nothing themselves, and only non-void
// elements get an end tag.
std::string serialize_outer(const Document& document, NodeId node) {
  std::string out;
  const auto open = [&](NodeId current) {
    switch (document.kind(current)) {
      case NodeKind::Element: {
        out += '<';
        out += document.local_name(current);
        for (const Attribute& attribute : document.attributes(current)) {
          out += ' ';
          out += attribute_qualified_name(attribute);
          out += "=\"";
          append_escaped(out, attribute.value, true);
          out += '"';
        }
        out += '>';
        return is_html_void(document, current) ? Descend::No : Descend::ChildrenThenClose;
      }
      case NodeKind::Text: {
        const NodeId parent = document.parent(current);
        // Text stays raw only under an HTML element in the literal list, so text under an SVG
        // script is escaped.
        const bool literal = parent != kNoNode && document.kind(parent) == NodeKind::Element &&
                             document.element_namespace(parent) == Namespace::Html &&
                             is_one_of(kLiteralTextElements, document.local_name(parent));
        if (literal) {
          out += document.text(current);
        } else {
          append_escaped(out, document.text(current), false);
        }
        return Descend::No;
      }
      case NodeKind::Comment:
        out += "<!--";
        out += document.text(current);
        out += "-->";
        return Descend::No;
      case NodeKind::Doctype:
        out += "<!DOCTYPE ";
        out += document.local_name(current);
        out += '>';
        return Descend::No;
      case NodeKind::Document:
      case NodeKind::DocumentFragment:
        return Descend::Children;
    }
    return Descend::No;
  };
  const auto close = [&](NodeId current) {
    out += "</";
    out += document.local_name(current);
    out += '>';
  };
  walk_nodes(document, node, true, open, close);
  return out;
}

namespace {

// with_node decides whether node itself is written or only its children.
std::string serialize_xml(const Document& document, NodeId node, bool with_node,
                          XhtmlFilter* filter) {
  std::string out;
  // The namespaces of the elements written and still open; the content starts in XHTML.
  std::vector<Namespace> open_namespaces{Namespace::Html};
  // What ends each element whose children are being written: its end tag, if it was written
  // (under the name it was written with), then the filter's markup after it.
  struct Ending {
    std::string name;
    std::string after;
    bool tag = false;
  };
  // Each ChildrenThenClose return pushes exactly one Ending and each close pops one; close ignores
  // its node and relies on this pairing.
  std::vector<Ending> endings;
  // Reused for every element, so each field is reset before the filter runs; the element's own
  // attributes are the default.
  XhtmlElement decision;
  const auto open = [&](NodeId current) {
    switch (document.kind(current)) {
      case NodeKind::Element: {
        const std::span<const Attribute> own = document.attributes(current);
        decision.action = XhtmlAction::Keep;
        decision.attributes.assign(own.begin(), own.end());
        decision.text.clear();
        decision.rename = {};
        decision.before.clear();
        decision.after.clear();
        if (filter != nullptr) filter->element(document, current, decision);
        const std::string_view name =
            decision.rename.empty() ? document.local_name(current) : decision.rename;
        // A kept element whose name is not an XML name, such as "a:b", is unwrapped: its children
        // are written without its tags.
        if (decision.action == XhtmlAction::Keep && !is_xml_name(name)) {
          decision.action = XhtmlAction::Unwrap;
        }
        // before is written for every action; after comes at once when no children are written,
        // otherwise in the close step.
        out += decision.before;
        switch (decision.action) {
          case XhtmlAction::Drop:
            out += decision.after;
            return Descend::No;
          case XhtmlAction::Text:
            append_xml_escaped(out, decision.text, XmlText::Content);
            out += decision.after;
            return Descend::No;
          case XhtmlAction::Markup:
            out += decision.text;
            out += decision.after;
            return Descend::No;
          case XhtmlAction::Unwrap:
            // With no after markup nothing remains to write, so no Ending and no close step are
            // needed.
            if (decision.after.empty()) return Descend::Children;
            endings.push_back({{}, std::move(decision.after), false});
            return Descend::ChildrenThenClose;
          case XhtmlAction::Keep:
            break;
        }
        const Namespace ns =
            decision.rename.empty() ? document.element_namespace(current) : Namespace::Html;
        const bool foreign = ns != Namespace::Html;
        out += '<';
        out += name;
        // An svg inside XHTML declares the SVG namespace, its SVG children do not, and an HTML
        // element under foreign content declares XHTML again.
        if (ns != open_namespaces.back()) {
          out += " xmlns=\"";
          out += namespace_uri(ns);
          out += '"';
        }
        bool uses_xlink = false;
        // Whether xlink is needed is known only after the attributes are written, so its
        // declaration is inserted at this offset, ahead of them.
        const std::size_t declaration_at = out.size();
        for (const Attribute& attribute : decision.attributes) {
          const std::string written = xml_attribute_name(attribute, foreign, uses_xlink);
          if (written.empty()) continue;
          out += ' ';
          out += written;
          out += "=\"";
          append_xml_escaped(out, attribute.value, XmlText::AttributeValue);
          out += '"';
        }
        if (uses_xlink) out.insert(declaration_at, " xmlns:xlink=\"http://www.w3.org/1999/xlink\"");
        // Only childless void HTML and childless foreign elements self-close; an empty p is
        // written as "<p></p>". A template counts as empty when its contents have no children.
        const bool empty = document.first_child(children_holder(document, current)) == kNoNode;
        const bool void_element = ns == Namespace::Html && is_void_element(name);
        if (empty && (void_element || foreign)) {
          out += " />";
          out += decision.after;
          return Descend::No;
        }
        out += '>';
        // Pushed only for written tags; close pops only when the Ending has tag set, keeping the
        // stacks paired.
        open_namespaces.push_back(ns);
        endings.push_back({std::string(name), std::move(decision.after), true});
        return Descend::ChildrenThenClose;
      }
      case NodeKind::Text:
        // No raw-text exception here: script text is escaped like any other text.
        if (filter == nullptr || filter->keeps_text(document, current)) {
          append_xml_escaped(out, document.text(current), XmlText::Content);
        }
        return Descend::No;
      case NodeKind::Comment:
        // A comment XML cannot hold is left out whole.
        if (is_xml_comment(document.text(current))) {
          out += "<!--";
          append_xml_escaped(out, document.text(current), XmlText::Comment);
          out += "-->";
        }
        return Descend::No;
      case NodeKind::Doctype:
        return Descend::No;
      case NodeKind::Document:
      case NodeKind::DocumentFragment:
        return Descend::Children;
    }
    return Descend::No;
  };
  const auto close = [&](NodeId) {
    Ending& ending = endings.back();
    if (ending.tag) {
      out += "</";
      out += ending.name;
      out += '>';
      open_namespaces.pop_back();
    }
    out += ending.after;
    endings.pop_back();
  };
  walk_nodes(document, node, with_node, open, close);
  return out;
}

}  // namespace

std::string serialize_xhtml(const Document& document, NodeId node, XhtmlFilter* filter) {
  return serialize_xml(document, node, false, filter);
}

std::string serialize_xhtml_outer(const Document& document, NodeId node, XhtmlFilter* filter) {
  return serialize_xml(document, node, true, filter);
}

void append_xml_text(std::string& out, std::string_view text) {
  append_xml_escaped(out, text, XmlText::Content);
}

void append_xml_attribute_value(std::string& out, std::string_view text) {
  append_xml_escaped(out, text, XmlText::AttributeValue);
}

}  // namespace vel::html::parse
