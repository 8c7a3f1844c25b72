// The extended flavour's raw HTML: HTML blocks read again around their block-level tags, and
// paragraphs that begin with a block-level tag split at their tags.
#include <algorithm>
#include <utility>
#include <variant>

#include "markdown/read/convert.hpp"
#include "markdown/read/html_tags.hpp"

namespace vel::markdown {

namespace {

ast::Block raw_block(std::string text) { return ast::RawBlock{ast::Format{"html"}, std::move(text)}; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Tags that the block re-reading treats as plain inline markup.
bool is_inline_tag(const HtmlTagMatch& tag) {
  return !tag.name.empty() && !is_block_tag(tag.name) && !is_verbatim_tag(tag.name);
}

std::size_t scan_on(const HtmlTagMatch& tag) { return std::max(tag.end, tag.start + 1); }

// An HTML block without block-level tags is inline markup: read it as the rest of a
// paragraph that begins with a word of our own.
ast::Block inline_html_block(const Converter& c, std::string_view raw, std::size_t depth) {
  const std::string text = "x " + std::string(trim_start(raw));
  const parse::Tree tree = parse_text(text, c.flavour, c.state);
  const bool fits = !too_deep(tree, depth < kMaxNesting ? kMaxNesting - depth : 0);
  const parse::Node& document = tree[tree.root()];
  if (fits && document.first_child != parse::kNoNode &&
      tree[document.first_child].next == parse::kNoNode &&
      tree[document.first_child].kind == NodeKind::Paragraph) {
    const SourceLines lines = split_source_lines(text);
    const Converter sub{tree, lines, depth, c.notes, c.flavour, c.state};
    ast::Inlines inlines = convert_inlines(sub, tree[document.first_child].first_child);
    if (inlines.size() >= 2 && inlines[0] == ast::Inline(ast::Str{"x"}) &&
        (std::holds_alternative<ast::Space>(inlines[1]) ||
         std::holds_alternative<ast::SoftBreak>(inlines[1]))) {
      inlines.erase(inlines.begin(), inlines.begin() + 2);
      return ast::Para{std::move(inlines)};
    }
  }
  return raw_block(std::string(raw));
}

// One stretch of Markdown between the tags of an HTML block.
void parse_html_segment(const Converter& c, std::string_view text, bool final, std::size_t depth,
                        DivGrouper& out) {
  if (is_blank(text)) return;
  const bool keep_para = final ? ends_with(text, "\n") : ends_with(text, "\n\n");
  if (text.front() == '\n') text.remove_prefix(1);
  // Indentation left over from the HTML around it does not make indented code.
  std::string unindented;
  const std::string_view first_line = text.substr(0, text.find('\n'));
  const std::size_t indent = std::min(first_line.find_first_not_of(' '), first_line.size());
  if (indent > 3 && indent < first_line.size()) {
    for (const std::string_view line : split_source_lines(text)) {
      const std::size_t spaces = std::min(std::min(line.find_first_not_of(' '), line.size()), indent);
      unindented.append(line.substr(spaces));
      unindented.push_back('\n');
    }
    if (!text.empty() && text.back() != '\n') unindented.pop_back();
    text = unindented;
  }
  ast::Blocks blocks = parse_fragment(text, c.notes, c.flavour, c.state, depth)
                           .value_or(ast::Blocks{plain_text_paragraph(text)});
  if (!keep_para && !blocks.empty()) {
    if (auto* para = std::get_if<ast::Para>(&blocks.back())) {
      blocks.back() = ast::Plain{std::move(para->inlines)};
    }
  }
  for (ast::Block& block : blocks) out.push(std::move(block));
}

}  // namespace

void reread_html_block(const Converter& c, std::string_view raw, std::size_t depth,
                       DivGrouper& out) {
  HtmlTagScanner scanner(raw);
  bool has_pieces = false;
  for (auto tag = scanner.next(0); tag; tag = scanner.next(scan_on(*tag))) {
    if (!is_inline_tag(*tag)) {
      has_pieces = true;
      break;
    }
  }
  if (!has_pieces) {
    out.push(inline_html_block(c, raw, depth));
    return;
  }

  // A stretch of text stands inside the divs that this block has opened before it; the
  // block's own depth already leaves one level of room below it for the first of them.
  const std::size_t open_before = out.open_divs();
  const auto segment_depth = [&] {
    const std::size_t opened = out.open_divs() > open_before ? out.open_divs() - open_before : 0;
    return opened > 0 ? depth + opened - 1 : depth;
  };
  std::size_t segment = 0;
  std::size_t pos = 0;
  while (auto tag = scanner.next(pos)) {
    if (is_inline_tag(*tag)) {
      pos = scan_on(*tag);
      continue;
    }
    std::size_t piece_end = tag->end;
    if (is_verbatim_tag(tag->name) && !tag->closing) {
      // The contents of pre, script, style and textarea are taken whole.
      piece_end = raw.size();
      for (auto close = scanner.next(tag->end); close; close = scanner.next(scan_on(*close))) {
        if (close->closing && close->name == tag->name) {
          piece_end = close->end;
          break;
        }
      }
    }
    const bool final = tag->closing && tag->name == "div";
    parse_html_segment(c, raw.substr(segment, tag->start - segment), final, segment_depth(),
                       out);
    std::string_view piece = raw.substr(tag->start, piece_end - tag->start);
    while (!piece.empty() && piece.back() == '\n') piece.remove_suffix(1);
    out.push(raw_block(std::string(piece)));
    segment = piece_end;
    pos = piece_end;
  }
  parse_html_segment(c, raw.substr(segment), true, segment_depth(), out);
}

ast::Blocks regroup_raw_html_paragraph(ast::Block block) {
  const bool is_para = std::holds_alternative<ast::Para>(block);
  ast::Inlines& inlines = is_para ? std::get<ast::Para>(block).inlines
                                  : std::get<ast::Plain>(block).inlines;
  const auto block_tag = [](const ast::Inline& inl) -> const std::string* {
    const auto* raw = std::get_if<ast::RawInline>(&inl);
    if (raw == nullptr || raw->format->text != "html") return nullptr;
    const auto tag = whole_html_tag(raw->text);
    return tag && is_block_tag(tag->name) ? &raw->text : nullptr;
  };
  if (inlines.empty() || block_tag(inlines[0]) == nullptr) {
    // Not "return {std::move(block)}": a list built from braces copies its items.
    ast::Blocks whole;
    whole.push_back(std::move(block));
    return whole;
  }
  ast::Blocks out;
  ast::Inlines pending;
  const auto flush = [&](bool last) {
    auto start = std::find_if(pending.begin(), pending.end(), [](const ast::Inline& inl) {
      return !std::holds_alternative<ast::Space>(inl) && !std::holds_alternative<ast::SoftBreak>(inl);
    });
    if (start != pending.end()) {
      ast::Inlines rest(std::make_move_iterator(start), std::make_move_iterator(pending.end()));
      if (last && is_para) {
        out.emplace_back(ast::Para{std::move(rest)});
      } else {
        out.emplace_back(ast::Plain{std::move(rest)});
      }
    }
    pending.clear();
  };
  for (ast::Inline& inl : inlines) {
    if (const std::string* tag = block_tag(inl)) {
      flush(false);
      out.push_back(raw_block(*tag));
    } else {
      pending.push_back(std::move(inl));
    }
  }
  flush(true);
  return out;
}

}  // namespace vel::markdown
