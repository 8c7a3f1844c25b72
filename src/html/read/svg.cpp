// Inline SVG kept as an image: its markup, serialised as XML, becomes a data URI. An SVG file
// is XML: the HTML form (no namespace declared, HTML's named character references) is not
// one that picture readers take.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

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

// What an entry of the page's table of copies takes beyond its lists: the hash node and its
// bucket.
constexpr std::uint64_t kEntryBytes = 64;

constexpr std::string_view kSvgUrlPrefix = "data:image/svg+xml;base64,";

// The identifiers and the `use` elements (those drawing from this file) of an element and
// everything inside it, in document order.
void gather(const Document& dom, NodeId root, std::vector<std::string_view>& ids, NodeList& uses) {
  walk_preorder(dom, NodeList{root}, [&](NodeId node) {
    if (dom.kind(node) != NodeKind::Element) return Walk::Skip;
    if (const auto id = anchor_id(dom, node)) ids.push_back(*id);
    if (is_svg_element(dom, node, "use") && used_id(dom, node)) uses.push_back(node);
    return Walk::Descend;
  });
}

// Makes the table of the page's identifiers when a picture first draws with `use`; false when
// the budget refuses it.
bool make_page_ids(Context& context) {
  if (context.page_ids) return true;
  const Document& dom = *context.dom;
  auto& ids = context.page_ids.emplace();
  walk_preorder(dom, NodeList{dom.root()}, [&](NodeId node) {
    if (dom.kind(node) != NodeKind::Element) return Walk::Descend;
    if (const auto found = anchor_id(dom, node)) {
      ids.emplace(*found, PageId{node, dom.element_namespace(node) == Namespace::Svg});
    }
    return Walk::Descend;
  });
  // The table is working memory built from the page: a key and an entry per identifier.
  return context.conversion->charge(BudgetItem::DocumentTree,
                                    ids.size() * (sizeof(std::string_view) + sizeof(PageId)));
}

// The page's entry of an identifier; null when no element holds it.
PageId* page_id(Context& context, std::string_view id) {
  const auto found = context.page_ids->find(id);
  return found == context.page_ids->end() ? nullptr : &found->second;
}

SvgUse resolve_use(Context& context, NodeId use) {
  return SvgUse{use, page_id(context, *used_id(*context.dom, use))};
}

// What the page keeps of an element that pictures draw, made when one first draws it; null
// when the budget refuses it.
SvgCopy* page_copy(Context& context, NodeId element) {
  const auto kept = context.svg_copies.find(element);
  if (kept != context.svg_copies.end()) return &kept->second;
  std::vector<std::string_view> ids;
  NodeList uses;
  gather(*context.dom, element, ids, uses);
  if (!context.conversion->charge(BudgetItem::DocumentTree,
                                  kEntryBytes + ids.size() * sizeof(PageId*) +
                                      uses.size() * sizeof(SvgUse))) {
    return nullptr;
  }
  SvgCopy copy;
  for (const std::string_view id : ids) {
    if (PageId* entry = page_id(context, id)) copy.ids.push_back(entry);
  }
  for (const NodeId use : uses) copy.uses.push_back(resolve_use(context, use));
  return &context.svg_copies.emplace(element, std::move(copy)).first->second;
}

// A `use` met while a picture is made, and the copy that brought it (its place in the
// picture's copies from 1; 0 for the picture's own).
struct PictureUse {
  SvgUse use;
  std::size_t copy = 0;
};

// An element a picture copies, and whether the page's markup of it serves: not when the
// picture keeps a `use` inside it that the page leaves out, as it draws an element that the
// picture holds itself.
struct PictureCopy {
  SvgCopy* copy = nullptr;
  NodeId element = parse::kNoNode;
  bool page_form = true;
};

}  // namespace

Status svg_to_image(Context& context, NodeId svg, ast::Inlines& out) {
  const Document& dom = *context.dom;
  if (is_symbol_sheet(dom, svg)) return Unit{};
  std::vector<std::string_view> own_ids;
  NodeList own_uses;
  gather(dom, svg, own_ids, own_uses);
  std::unordered_set<NodeId> dropped;
  std::vector<PictureCopy> copies;
  NodeId first_use = parse::kNoNode;
  if (!own_uses.empty()) {
    if (!make_page_ids(context)) return over_budget(*context.conversion);
    // The identifiers the picture holds, itself and in its copies, are those whose entry
    // carries its number.
    const std::uint32_t picture = ++context.svg_pictures;
    for (const std::string_view id : own_ids) {
      if (PageId* entry = page_id(context, id)) entry->picture = picture;
    }
    std::vector<PictureUse> uses;
    for (const NodeId use : own_uses) uses.push_back(PictureUse{resolve_use(context, use), 0});
    // uses grows as copies bring their own; a copy's identifiers become the picture's, so each
    // element is copied once and this ends.
    for (std::size_t i = 0; i < uses.size(); ++i) {
      const PictureUse use = uses[i];
      const PageId* target = use.use.target;
      const bool page_drops = target == nullptr || !target->svg;
      if (target != nullptr && target->picture == picture) {
        if (page_drops && use.copy != 0) copies[use.copy - 1].page_form = false;
        continue;
      }
      if (page_drops) {
        dropped.insert(use.use.use);
        continue;
      }
      if (first_use == parse::kNoNode) first_use = use.use.use;
      SvgCopy* copy = page_copy(context, target->element);
      // The picture's list grows by the copy's `use` elements: charged, so that pictures
      // drawing many that leave no markup still cost what they take.
      if (copy == nullptr || !context.conversion->charge(
                                 BudgetItem::DocumentTree,
                                 copy->ids.size() * sizeof(PageId*) +
                                     copy->uses.size() * sizeof(PictureUse))) {
        return over_budget(*context.conversion);
      }
      for (PageId* id : copy->ids) id->picture = picture;
      copies.push_back(PictureCopy{copy, target->element});
      for (const SvgUse& inner : copy->uses) uses.push_back(PictureUse{inner, copies.size()});
    }
  }
  // Each picture's URL carries its copies whole, so many pictures drawing a large element
  // take that much memory many times over: every copy is charged as it joins the picture,
  // and the URL's encoding before it is made.
  std::uint64_t charged = 0;
  const auto charge = [&](std::uint64_t bytes) {
    charged += bytes;
    return context.conversion->charge(BudgetItem::DocumentTree, bytes);
  };
  std::string defs;
  if (!copies.empty()) {
    UseFilter copy_filter(dropped, parse::kNoNode, {});
    defs = "<defs>";
    for (const PictureCopy& copy : copies) {
      // The page's markup of an element is made once and shared by the pictures drawing it.
      std::string own;
      const std::string* markup = &own;
      if (!copy.page_form) {
        own = parse::serialize_xhtml_outer(dom, copy.element, &copy_filter);
      } else {
        std::optional<std::string>& shared = copy.copy->markup;
        if (!shared) {
          std::string made = parse::serialize_xhtml_outer(dom, copy.element, &copy_filter);
          if (!context.conversion->charge(BudgetItem::DocumentTree, made.size())) {
            return over_budget(*context.conversion);
          }
          shared = std::move(made);
        }
        markup = &*shared;
      }
      if (!charge(markup->size())) return over_budget(*context.conversion);
      defs += *markup;
    }
    defs += "</defs>";
  }
  UseFilter filter(dropped, first_use, std::move(defs));
  const std::string markup = parse::serialize_xhtml_outer(dom, svg, &filter);
  const std::uint64_t url_size = kSvgUrlPrefix.size() + (markup.size() + 2) / 3 * 4;
  if (url_size > charged && !charge(url_size - charged)) return over_budget(*context.conversion);
  std::string url(kSvgUrlPrefix);
  url += encode_base64(markup);
  out.emplace_back(ast::Image{ast::Attr{}, {}, ast::Target{std::move(url), ""}});
  return Unit{};
}

}  // namespace vel::html::read
