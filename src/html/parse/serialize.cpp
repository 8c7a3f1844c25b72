#include "html/parse/serialize.hpp"

#include <array>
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

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (const std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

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

bool is_html_void(const Document& document, NodeId node) {
  return document.element_namespace(node) == Namespace::Html &&
         is_void_element(document.local_name(node));
}

// The node whose children are written: a template's contents stand for its children.
NodeId children_holder(const Document& document, NodeId node) {
  const NodeId contents = document.template_contents(node);
  return contents != kNoNode ? contents : node;
}

}  // namespace

bool is_void_element(std::string_view name) { return is_one_of(kVoidElements, name); }

std::string serialize_outer(const Document& document, NodeId node) {
  std::string out;
  struct Step {
    NodeId node;
    bool close;
  };
  std::vector<Step> steps{{node, false}};
  while (!steps.empty()) {
    const Step step = steps.back();
    steps.pop_back();
    const NodeId current = step.node;
    if (step.close) {
      out += "</";
      out += document.local_name(current);
      out += '>';
      continue;
    }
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
        if (is_html_void(document, current)) break;
        steps.push_back({current, true});
        const NodeId holder = children_holder(document, current);
        // Children go on the list last to first, so the first is written first.
        for (NodeId child = document.last_child(holder); child != kNoNode;
             child = document.previous_sibling(child)) {
          steps.push_back({child, false});
        }
        break;
      }
      case NodeKind::Text: {
        const NodeId parent = document.parent(current);
        const bool literal = parent != kNoNode && document.kind(parent) == NodeKind::Element &&
                             document.element_namespace(parent) == Namespace::Html &&
                             is_one_of(kLiteralTextElements, document.local_name(parent));
        if (literal) {
          out += document.text(current);
        } else {
          append_escaped(out, document.text(current), false);
        }
        break;
      }
      case NodeKind::Comment:
        out += "<!--";
        out += document.text(current);
        out += "-->";
        break;
      case NodeKind::Doctype:
        out += "<!DOCTYPE ";
        out += document.local_name(current);
        out += '>';
        break;
      case NodeKind::Document:
      case NodeKind::DocumentFragment:
        for (NodeId child = document.last_child(current); child != kNoNode;
             child = document.previous_sibling(child)) {
          steps.push_back({child, false});
        }
        break;
    }
  }
  return out;
}

}  // namespace vel::html::parse
