#include <utility>

#include "ast/helpers.hpp"
#include "markdown/read/convert.hpp"
#include "markdown/read/header_ids.hpp"
#include "markdown/read/metadata.hpp"

namespace vel::markdown {

namespace {

constexpr std::string_view kEmptyFrontMatter = "---\n---\n";

// Collects every footnote definition of the tree, each converted once with no notes of its
// own, so a reference inside a note finds nothing. The walk takes siblings last to first and
// a later insertion replaces an earlier one, which keeps the first definition of a name.
FootnoteMap collect_footnotes(const Converter& c) {
  FootnoteMap notes;
  const FootnoteMap no_notes;
  const Converter inner{c.tree, c.lines, c.node_depth, c.base_depth, no_notes, c.flavour,
                        c.state};
  std::vector<NodeId> stack{c.tree.root()};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const parse::Node& node = c.node(id);
    if (node.kind == NodeKind::FootnoteDefinition) {
      FootnoteEntry entry;
      entry.blocks = convert_blocks(inner, node.first_child, false);
      entry.nodes = count_nodes(entry.blocks);
      notes.insert_or_assign(node.name, std::move(entry));
    }
    for (NodeId child = node.first_child; child != parse::kNoNode; child = c.node(child).next) {
      stack.push_back(child);
    }
  }
  return notes;
}

}  // namespace

parse::Options markdown_options(MarkdownReadFlavour flavour) {
  parse::Options options;
  if (flavour == MarkdownReadFlavour::CommonMark) return options;
  const bool extended = flavour == MarkdownReadFlavour::Markdown;
  options.strikethrough = true;
  options.tables = true;
  options.extended_autolinks = !extended;
  options.task_lists = true;
  options.footnotes = true;
  options.dollar_math = true;
  options.superscript = extended;
  options.subscript = extended;
  options.inline_footnotes = extended;
  options.definition_lists = extended;
  options.heading_attributes = extended;
  options.fenced_code_attributes = extended;
  options.inline_code_attributes = extended;
  options.link_attributes = extended;
  options.smart_punctuation = extended;
  options.front_matter = extended;
  return options;
}

std::optional<std::vector<std::uint8_t>> node_depths(const parse::Tree& tree, std::size_t limit) {
  std::vector<std::uint8_t> depth(tree.nodes.size(), 0);
  std::vector<NodeId> stack{tree.root()};
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    const std::size_t child_depth = depth[id] + 1u;
    const parse::Node& node = tree[id];
    if (node.first_child != parse::kNoNode && child_depth > limit) return std::nullopt;
    for (NodeId child = node.first_child; child != parse::kNoNode; child = tree[child].next) {
      depth[child] = static_cast<std::uint8_t>(child_depth);
      stack.push_back(child);
    }
  }
  return depth;
}

ast::Block plain_text_paragraph(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  ast::Inlines inlines;
  const SourceLines lines = split_source_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) inlines.emplace_back(ast::SoftBreak{});
    push_text_words(lines[i], inlines);
  }
  return ast::Para{std::move(inlines)};
}

std::optional<ast::Blocks> parse_fragment(std::string_view text, const FootnoteMap& notes,
                                          MarkdownReadFlavour flavour, ReadState& state,
                                          std::size_t depth) {
  const parse::Tree tree = parse::parse_markdown(text, markdown_options(flavour));
  const std::size_t room = depth < kMaxNesting ? kMaxNesting - depth : 0;
  const auto depths = node_depths(tree, room);
  if (!depths) return std::nullopt;
  const SourceLines lines = split_source_lines(text);
  const Converter c{tree, lines, *depths, depth, notes, flavour, state};
  return convert_blocks(c, tree[tree.root()].first_child, false);
}

Result<ast::Pandoc, MarkdownError> read_markdown(std::string_view text,
                                                 MarkdownReadFlavour flavour) {
  std::optional<std::string> normalised = normalise_text(text);
  std::string_view source = normalised ? std::string_view(*normalised) : text;
  if (flavour == MarkdownReadFlavour::Markdown && source.size() > 7 &&
      source.substr(0, kEmptyFrontMatter.size()) == kEmptyFrontMatter) {
    source.remove_prefix(kEmptyFrontMatter.size());
    while (!source.empty() && source.front() == '\n') source.remove_prefix(1);
  }
  const SourceLines lines = split_source_lines(source);
  const parse::Tree tree = parse::parse_markdown(source, markdown_options(flavour));
  const auto depths = node_depths(tree, kMaxNesting);
  if (!depths) return Err{MarkdownError{MarkdownError::Kind::TooDeep, {}}};

  ReadState state;
  const FootnoteMap no_notes;
  const Converter plain{tree, lines, *depths, 0, no_notes, flavour, state};
  const FootnoteMap notes =
      flavour == MarkdownReadFlavour::CommonMark ? FootnoteMap{} : collect_footnotes(plain);
  const Converter c{tree, lines, *depths, 0, notes, flavour, state};
  const parse::Node& document = tree[tree.root()];
  ast::Blocks blocks = convert_blocks(c, document.first_child, false);
  if (state.too_many_note_copies) {
    return Err{MarkdownError{MarkdownError::Kind::TooManyNoteCopies, {}}};
  }
  if (flavour != MarkdownReadFlavour::CommonMark) assign_header_ids(blocks, flavour);
  ast::Pandoc doc = ast::document_from_blocks(std::move(blocks));
  if (flavour == MarkdownReadFlavour::Markdown) {
    for (NodeId child = document.first_child; child != parse::kNoNode; child = tree[child].next) {
      if (tree[child].kind != NodeKind::FrontMatter) continue;
      auto read = read_metadata_block(tree[child].literal, doc.meta);
      if (!read) return Err{MarkdownError{MarkdownError::Kind::Metadata, std::move(read.error())}};
    }
  }
  return doc;
}

Result<ast::Pandoc, MarkdownError> read_commonmark(std::string_view text) {
  return read_markdown(text, MarkdownReadFlavour::CommonMark);
}

Result<ast::Pandoc, MarkdownError> read_gfm(std::string_view text) {
  return read_markdown(text, MarkdownReadFlavour::Gfm);
}

Result<ast::Pandoc, MarkdownError> read_pandoc_markdown(std::string_view text) {
  return read_markdown(text, MarkdownReadFlavour::Markdown);
}

}  // namespace vel::markdown
