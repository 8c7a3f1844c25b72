// Preparation of the writer's copy of the blocks: images into the book, links that cannot
// lead anywhere inside it replaced by their text, raw HTML comments XHTML can hold. The
// book's images live here too, for the tree's images and raw HTML's alike.
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>

#include "ast/walk.hpp"
#include "core/text.hpp"
#include "epub/epub_writer.hpp"
#include "epub/svg_images.hpp"
#include "epub/write_render.hpp"

namespace vel::epub {
namespace {

using namespace std::string_view_literals;

struct ImageType {
  std::string_view extension;
  std::string_view media_type;
};

// The types a reading system is sure to show, told by their first bytes alone.
std::optional<ImageType> image_type(std::string_view bytes) {
  if (bytes.size() >= 8 && bytes.substr(0, 8) == "\x89PNG\r\n\x1A\n"sv) {
    return ImageType{"png", "image/png"};
  }
  if (bytes.size() >= 2 && bytes.substr(0, 2) == "\xFF\xD8"sv) {
    return ImageType{"jpg", "image/jpeg"};
  }
  if (bytes.size() >= 6 && (bytes.substr(0, 6) == "GIF87a" || bytes.substr(0, 6) == "GIF89a")) {
    return ImageType{"gif", "image/gif"};
  }
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") {
    return ImageType{"webp", "image/webp"};
  }
  if (bytes.starts_with("<svg") || bytes.starts_with("<?xml")) {
    return ImageType{"svg", "image/svg+xml"};
  }
  return std::nullopt;
}

struct Preparer {
  BookMedia& media;

  // Rebuilds one inline list; the lists nested in its inlines are the walk's to visit. What
  // takes a link's or an image's place stands in the list and is examined in turn.
  void media_items(ast::Inlines& inlines) {
    ast::Inlines out;
    out.reserve(inlines.size());
    // Inlines still to examine, the next one last.
    std::vector<ast::Inline> pending;
    const auto examine = [&](ast::Inlines& children) {
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back(std::move(*it));
    };
    examine(inlines);
    ast::Inlines left;
    while (!pending.empty()) {
      ast::Inline inl = std::move(pending.back());
      pending.pop_back();
      if (auto* raw = std::get_if<ast::RawInline>(&inl.variant())) {
        if (is_html(*raw->format)) raw->text = epub_raw_html(raw->text);
      } else if (auto* link = std::get_if<ast::Link>(&inl.variant())) {
        const std::string& url = link->target->url;
        if (!url.starts_with('#') && !has_uri_scheme(url)) {
          left.clear();
          give_way(*link->attr, link->inlines, left);
          examine(left);
          continue;
        }
      } else if (auto* image = std::get_if<ast::Image>(&inl.variant())) {
        std::optional<std::string> target = media.embed(image->target->url);
        if (!target) {
          left.clear();
          give_way(*image->attr, image->inlines, left);
          examine(left);
          continue;
        }
        image->target->url = std::move(*target);
      }
      out.push_back(std::move(inl));
    }
    inlines = std::move(out);
  }
};

}  // namespace

void give_way(const ast::Attr& attr, ast::Inlines& inlines, ast::Inlines& out) {
  if (attr.identifier.empty()) {
    for (ast::Inline& inl : inlines) out.push_back(std::move(inl));
    return;
  }
  ast::Span span;
  span.attr->identifier = attr.identifier;
  span.inlines = std::move(inlines);
  out.push_back(ast::Inline{std::move(span)});
}

std::optional<std::string> BookMedia::embed(const std::string& source) {
  const auto found = by_source_.find(source);
  if (found != by_source_.end() && found->second) return "../" + images_[*found->second].name;
  // A chapter's markup names the images already in the book by their targets.
  if (source.starts_with("../") && by_name_.contains(source.substr(3))) return source;
  if (found != by_source_.end()) return std::nullopt;
  std::optional<std::string> bytes = resources_.resolve(source);
  const std::optional<ImageType> type = bytes ? image_type(*bytes) : std::nullopt;
  if (!type) {
    by_source_.emplace(source, std::nullopt);
    return std::nullopt;
  }
  if (type->extension == "svg") {
    // Only a picture carried inside the SVG (a data: URI) or a part of it travels with it.
    const auto carried = [](std::string_view target) {
      return target.empty() || target.starts_with('#') || target.starts_with("data:")
                 ? SvgImageChange{}
                 : SvgImageChange{SvgImageChange::Kind::Drop, {}};
    };
    if (auto changed = change_svg_images(*bytes, carried, budget_)) bytes = std::move(changed);
    if (!budget_.ok()) return std::nullopt;
  }
  ImageRecord record;
  record.name = "media/image" + std::to_string(images_.size()) + ".";
  record.name += type->extension;
  record.source = source;
  record.bytes = std::move(*bytes);
  record.media_type = type->media_type;
  std::string target = "../" + record.name;
  by_source_.emplace(record.source, images_.size());
  by_name_.insert(record.name);
  images_.push_back(std::move(record));
  return target;
}

std::string epub_raw_html(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    const std::size_t open = text.find("<!--", at);
    if (open == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, open - at));
    const std::size_t body = open + 4;
    const std::size_t close = text.find("-->", body);
    if (close == std::string_view::npos) {
      const std::string_view rest = text.substr(body);
      if (rest.find("--") == std::string_view::npos) {
        out += "<!--";
        out += rest;
        out += "-->";
      }
      return out;
    }
    const std::string_view comment = text.substr(body, close - body);
    if (comment.find("--") == std::string_view::npos) {
      out += "<!--";
      out += comment;
      out += "-->";
    }
    at = close + 3;
  }
}

void prepare_blocks(ast::Blocks& blocks, BookMedia& media) {
  Preparer preparer{media};
  // Images are numbered in document order, so the walk keeps it with an explicit stack of
  // work in reverse: a block to treat or an inline list to rebuild.
  using Work = std::variant<ast::Block*, ast::Inlines*>;
  std::vector<Work> stack;
  const auto push_blocks = [](std::vector<Work>& into, ast::Blocks& list) {
    for (ast::Block& block : list) into.emplace_back(&block);
  };
  std::vector<Work> children;
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) stack.emplace_back(&*it);
  while (!stack.empty()) {
    const Work work = stack.back();
    stack.pop_back();
    if (auto* const* list = std::get_if<ast::Inlines*>(&work)) {
      preparer.media_items(**list);
      // Then the lists nested in what is left: emphasis, spans, link texts, note bodies.
      children.clear();
      for (ast::Inline& inl : **list) {
        ast::for_each_child_list(
            inl, [&](ast::Blocks& nested) { push_blocks(children, nested); },
            [&](ast::Inlines& nested) { children.emplace_back(&nested); });
      }
      for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
      continue;
    }
    ast::Block& block = *std::get<ast::Block*>(work);
    children.clear();
    const auto rows = [&](std::vector<ast::Row>& list) {
      for (ast::Row& row : list) {
        for (ast::Cell& cell : row.cells) push_blocks(children, cell.blocks);
      }
    };
    std::visit(
        [&](auto& x) {
          using T = std::remove_cvref_t<decltype(x)>;
          if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para> ||
                        std::is_same_v<T, ast::Header>) {
            children.emplace_back(&x.inlines);
          } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
            for (ast::Inlines& line : x.lines) children.emplace_back(&line);
          } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
            for (ast::DefinitionItem& item : x.items) {
              children.emplace_back(&item.term);
              for (ast::Blocks& definition : item.definitions) push_blocks(children, definition);
            }
          } else if constexpr (std::is_same_v<T, ast::BlockQuote> || std::is_same_v<T, ast::Div>) {
            push_blocks(children, x.blocks);
          } else if constexpr (std::is_same_v<T, ast::OrderedList> ||
                               std::is_same_v<T, ast::BulletList>) {
            for (ast::Blocks& item : x.items) push_blocks(children, item);
          } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
            // The caption is left as it is.
            ast::Table& table = *x;
            rows(table.head.rows);
            for (ast::TableBody& body : table.bodies) {
              rows(body.head);
              rows(body.body);
            }
            rows(table.foot.rows);
          } else if constexpr (std::is_same_v<T, ast::Figure>) {
            push_blocks(children, x.caption->blocks);
            push_blocks(children, x.blocks);
          } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
            if (is_html(*x.format)) x.text = epub_raw_html(x.text);
          }
        },
        block.variant());
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace vel::epub
