// Bookmark anchors and internal links, resolved once the whole body is read.
#include <algorithm>

#include "ast/walk.hpp"
#include "docx/read/read.hpp"

namespace vel::docx {

using ast::Blocks;
using ast::Inline;
using ast::Inlines;

namespace {

// The target name of an internal link ("#name"), or nothing.
std::optional<std::string_view> internal_target(const Inline& inl) {
  // get_if gives null for any inline that is not a Link, so only links can have an internal
  // target.
  const auto* link = std::get_if<ast::Link>(&inl.variant());
  // The empty check comes first so that url[0] is never read on an empty url.
  if (!link || link->target->url.empty() || link->target->url[0] != '#') return std::nullopt;
  // The view points into the link's own url and stays valid only while that url is unchanged.
  return std::string_view(link->target->url).substr(1);
}

}  // namespace

bool is_anchor_span(const Inline& inl) {
  const auto* span = std::get_if<ast::Span>(&inl.variant());
  if (!span || !span->inlines.empty()) return false;
  const auto& classes = span->attr->classes;
  return std::find(classes.begin(), classes.end(), "anchor") != classes.end();
}

void rewrite_bookmark_links(Blocks& blocks,
                            const std::unordered_map<std::string, std::string>& bookmark_map) {
  // With no bookmarks there is nothing to rename, so the walk over every inline list is skipped.
  if (bookmark_map.empty()) return;
  ast::for_each_inline_list(blocks, [&](Inlines& list) {
    for (Inline& inl : list) {
      const auto name = internal_target(inl);
      if (!name) continue;
      // The name is copied before the url it views is overwritten below, and the map is keyed by
      // std::string.
      const auto found = bookmark_map.find(std::string(*name));
      if (found == bookmark_map.end()) continue;
      // std::get cannot throw here: internal_target gave a name only for a Link.
      std::get<ast::Link>(inl.variant()).target->url = "#" + found->second;
    }
  });
}

void collect_link_targets(const Blocks& blocks, std::unordered_set<std::string>& targets) {
  ast::for_each_inline_list(blocks, [&](const Inlines& list) {
    for (const Inline& inl : list) {
      if (const auto name = internal_target(inl)) targets.emplace(*name);
    }
  });
}

void drop_unreferenced_anchors(Blocks& blocks, const std::unordered_set<std::string>& targets) {
  ast::for_each_inline_list(blocks, [&](Inlines& list) {
    std::erase_if(list, [&](const Inline& inl) {
      // This must run after rewrite_bookmark_links and collect_link_targets, so targets hold the
      // renamed identifiers.
      return is_anchor_span(inl) &&
             !targets.count(std::get<ast::Span>(inl.variant()).attr->identifier);
    });
  });
}

}  // namespace vel::docx
