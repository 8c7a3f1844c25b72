// SVG pictures read again through our HTML parser, so the markup the HTML reader wrote and an
// SVG file alike give the same elements and attributes, and written back as XML, which an
// SVG file must be.
#include "epub/svg_images.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/parse/dom.hpp"
#include "html/parse/serialize.hpp"

namespace vel::epub {
namespace {

namespace hp = html::parse;

bool is_target(const hp::Attribute& attribute) {
  return attribute.local_name == "href" &&
         (attribute.ns == hp::AttributeNamespace::None || attribute.ns == hp::AttributeNamespace::XLink);
}

// Whether markup may hold an `image` element: most pictures hold none, and need no parsing.
bool may_hold_image(std::string_view markup) {
  constexpr std::string_view kName = "image";
  return std::search(markup.begin(), markup.end(), kName.begin(), kName.end(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
         }) != markup.end();
}

// The changes of one `image` element: dropped, or each target's new value by attribute index.
struct ImageChanges {
  bool drop = false;
  std::vector<std::pair<std::size_t, std::string>> targets;
};

class ImageFilter : public hp::XhtmlFilter {
 public:
  explicit ImageFilter(std::unordered_map<hp::NodeId, ImageChanges>& changes) : changes_(changes) {}

  void element(const hp::Document&, hp::NodeId node, hp::XhtmlElement& decision) override {
    const auto found = changes_.find(node);
    if (found == changes_.end()) return;
    if (found->second.drop) {
      decision.action = hp::XhtmlAction::Drop;
      return;
    }
    for (auto& [index, target] : found->second.targets) {
      decision.attributes[index].value = std::move(target);
    }
  }

 private:
  std::unordered_map<hp::NodeId, ImageChanges>& changes_;
};

}  // namespace

std::optional<std::string> change_svg_images(
    std::string_view markup, const std::function<SvgImageChange(std::string_view target)>& change,
    Budget& budget) {
  if (!may_hold_image(markup)) return std::nullopt;
  const hp::Document document = hp::parse_html_fragment(markup, hp::Namespace::Html, "body", budget);
  if (!budget.ok()) return std::nullopt;
  std::unordered_map<hp::NodeId, ImageChanges> changes;
  for (hp::NodeId node = 0; node < document.node_count(); ++node) {
    if (document.kind(node) != hp::NodeKind::Element ||
        document.element_namespace(node) != hp::Namespace::Svg ||
        document.local_name(node) != "image") {
      continue;
    }
    ImageChanges changed;
    const auto attributes = document.attributes(node);
    for (std::size_t i = 0; i < attributes.size() && !changed.drop; ++i) {
      if (!is_target(attributes[i])) continue;
      SvgImageChange verdict = change(attributes[i].value);
      if (verdict.kind == SvgImageChange::Kind::Drop) changed.drop = true;
      if (verdict.kind == SvgImageChange::Kind::Replace) {
        changed.targets.emplace_back(i, std::move(verdict.target));
      }
    }
    if (changed.drop || !changed.targets.empty()) changes.emplace(node, std::move(changed));
  }
  if (changes.empty()) return std::nullopt;
  ImageFilter filter(changes);
  std::string out = hp::serialize_xhtml(document, hp::fragment_root(document), &filter);
  // An SVG file's prolog (its XML declaration, comments, white space) reads as comments and
  // text here; the markup starts at its root element, as readers sniffing it expect.
  std::size_t root = 0;
  while (true) {
    root = out.find_first_not_of(" \t\r\n\f", root);
    if (root == std::string::npos || out.compare(root, 4, "<!--") != 0) break;
    // A comment written here holds no "--" of its own.
    root = out.find("-->", root + 4);
    if (root != std::string::npos) root += 3;
  }
  if (root != std::string::npos) out.erase(0, root);
  return out;
}

}  // namespace vel::epub
