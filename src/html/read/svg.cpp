// Inline SVG kept as an image: its markup, serialised as XML, becomes a data URI. An SVG file
// is XML: the HTML form (no namespace declared, HTML's named character references) is not
// one that picture readers take.
#include <unordered_set>
#include <utility>

#include "core/base64.hpp"
#include "html/parse/serialize.hpp"
#include "html/read/internal.hpp"
#include "html/read/walk.hpp"

namespace vel::html::read {
namespace {

using parse::Namespace;
using parse::NodeKind;

bool is_svg_element(const Document& dom, NodeId node, std::string_view name) {
  return dom.kind(node) == NodeKind::Element && dom.element_namespace(node) == Namespace::Svg &&
         dom.local_name(node) == name;
}

// The identifier a `use` element draws ("#i-x"), or nothing for a `use` of another file.
std::optional<std::string_view> used_id(const Document& dom, NodeId use) {
  const auto href = url_attribute(dom, use, "href");
  if (!href || !href->starts_with('#') || href->size() == 1) return std::nullopt;
  return href->substr(1);
}

// A sheet of symbols: an `svg` that only defines symbols (and other definitions) for others
// to draw. It draws nothing itself, whether or not the page hides it, as sprite sheets are
// hidden by a style or by a class whose style lives elsewhere.
bool is_symbol_sheet(const Document& dom, NodeId svg) {
  bool defines = false;
  for (const NodeId child : element_children(dom, svg)) {
    if (dom.kind(child) != NodeKind::Element) continue;
    if (!is_svg_element(dom, child, "symbol") && !is_svg_element(dom, child, "defs")) return false;
    defines = true;
  }
  return defines;
}

// Leaves out the `use` elements whose element the picture does not hold, and writes the
// elements it draws from elsewhere in the page before its first `use` of them.
class UseFilter : public parse::XhtmlFilter {
 public:
  UseFilter(const std::unordered_set<NodeId>& dropped, NodeId first_use, std::string defs)
      : dropped_(dropped), first_use_(first_use), defs_(std::move(defs)) {}

  void element(const Document&, NodeId node, parse::XhtmlElement& decision) override {
    if (dropped_.contains(node)) decision.action = parse::XhtmlAction::Drop;
    if (node == first_use_) decision.before = std::move(defs_);
  }

 private:
  const std::unordered_set<NodeId>& dropped_;
  NodeId first_use_;
  std::string defs_;
};

}  // namespace

Status svg_to_image(Context& context, NodeId svg, ast::Inlines& out) {
  const Document& dom = *context.dom;
  if (is_symbol_sheet(dom, svg)) return Unit{};
  // The `use` elements of the picture and of what it copies, and the identifiers it holds.
  std::unordered_set<std::string_view> own_ids;
  NodeList uses;
  const auto gather = [&](NodeId root) {
    walk_preorder(dom, NodeList{root}, [&](NodeId node) {
      if (dom.kind(node) != NodeKind::Element) return Walk::Skip;
      if (const auto id = anchor_id(dom, node)) own_ids.insert(*id);
      if (is_svg_element(dom, node, "use") && used_id(dom, node)) uses.push_back(node);
      return Walk::Descend;
    });
  };
  gather(svg);
  std::unordered_set<NodeId> dropped;
  NodeList copies;
  NodeId first_use = parse::kNoNode;
  // uses grows as copies bring their own; a copy's identifiers become the picture's, so each
  // element is copied once and this ends.
  for (std::size_t i = 0; i < uses.size(); ++i) {
    const std::string_view id = *used_id(dom, uses[i]);
    if (own_ids.contains(id)) continue;
    if (!context.page_ids) {
      auto& ids = context.page_ids.emplace();
      walk_preorder(dom, NodeList{dom.root()}, [&](NodeId node) {
        if (dom.kind(node) != NodeKind::Element) return Walk::Descend;
        if (const auto found = anchor_id(dom, node)) ids.emplace(*found, node);
        return Walk::Descend;
      });
      // The table is working memory built from the page: a key and a node per identifier.
      if (!context.conversion->charge(BudgetItem::DocumentTree,
                                      ids.size() * (sizeof(std::string_view) + sizeof(NodeId)))) {
        return over_budget(*context.conversion);
      }
    }
    const auto found = context.page_ids->find(id);
    if (found == context.page_ids->end() || dom.element_namespace(found->second) != Namespace::Svg) {
      dropped.insert(uses[i]);
      continue;
    }
    if (first_use == parse::kNoNode) first_use = uses[i];
    copies.push_back(found->second);
    gather(found->second);
  }
  std::string defs;
  if (!copies.empty()) {
    UseFilter copy_filter(dropped, parse::kNoNode, {});
    defs = "<defs>";
    for (const NodeId copy : copies) defs += parse::serialize_xhtml_outer(dom, copy, &copy_filter);
    defs += "</defs>";
  }
  UseFilter filter(dropped, first_use, std::move(defs));
  std::string url = "data:image/svg+xml;base64,";
  url += encode_base64(parse::serialize_xhtml_outer(dom, svg, &filter));
  out.emplace_back(ast::Image{ast::Attr{}, {}, ast::Target{std::move(url), ""}});
  return Unit{};
}

}  // namespace vel::html::read
