/*
 * Reads front matter into document metadata. parse_yaml_subset turns the text into entries first,
 * so a parse error leaves meta untouched. Each plain value and each list item goes through
 * read_meta_value, which gives a boolean or CommonMark inlines. Block scalars are parsed as
 * Markdown fragments of their own.
 */
#include "markdown/read/metadata.hpp"

#include <utility>
#include <variant>

#include "markdown/read/convert.hpp"
#include "markdown/read/yaml_subset.hpp"

namespace vel::markdown {

namespace {

// Block scalars are Markdown of the extended flavour; one paragraph may stand for inlines.
ast::MetaValue read_block_scalar(const YamlBlockScalar& scalar) {
  // The scalar is read with no notes and a fresh ReadState, at depth 0, apart from the document
  // being read.
  const FootnoteMap no_notes;
  ReadState state;
  ast::Blocks blocks =
      parse_fragment(scalar.text, no_notes, MarkdownReadFlavour::Markdown, state, 0)
          .value_or(ast::Blocks{plain_text_paragraph(scalar.text)});
  // With strip set, an empty result or a lone Plain or Para becomes inlines; anything else stays
  // as blocks.
  if (scalar.strip) {
    if (blocks.empty()) return ast::MetaInlines{};
    if (blocks.size() == 1) {
      if (auto* plain = std::get_if<ast::Plain>(&blocks[0])) {
        return ast::MetaInlines{std::move(plain->inlines)};
      }
      if (auto* para = std::get_if<ast::Para>(&blocks[0])) {
        return ast::MetaInlines{std::move(para->inlines)};
      }
    }
  }
  return ast::MetaBlocks{std::move(blocks)};
}

}  // namespace

ast::MetaValue read_meta_value(std::string_view text) {
  text = unquote_scalar(text);
  // Only these exact spellings are booleans: "True" or "yes" is read as Markdown.
  if (text == "true") return ast::MetaBool{true};
  if (text == "false") return ast::MetaBool{false};
  auto doc = read_markdown(text, MarkdownReadFlavour::CommonMark);
  // Only a first Plain or Para is used, and any later blocks are dropped. A failed read, or a
  // first block such as a heading, gives the whole text as one Str.
  if (doc && !doc->blocks.empty()) {
    if (auto* plain = std::get_if<ast::Plain>(&doc->blocks[0])) {
      return ast::MetaInlines{std::move(plain->inlines)};
    }
    if (auto* para = std::get_if<ast::Para>(&doc->blocks[0])) {
      return ast::MetaInlines{std::move(para->inlines)};
    }
  }
  return ast::MetaInlines{ast::Inlines{ast::Str{std::string(text)}}};
}

Result<Unit, std::string> read_metadata_block(std::string_view text, ast::Meta& meta) {
  auto entries = parse_yaml_subset(text);
  if (!entries) return Err{std::move(entries.error())};
  for (YamlEntry& entry : entries.value()) {
    ast::MetaValue value;
    if (const auto* scalar = std::get_if<std::string>(&entry.value)) {
      value = read_meta_value(*scalar);
    } else if (const auto* items = std::get_if<std::vector<std::string>>(&entry.value)) {
      ast::MetaList list;
      for (const std::string& item : *items) list.items.push_back(read_meta_value(item));
      value = std::move(list);
    } else {
      value = read_block_scalar(std::get<YamlBlockScalar>(entry.value));
    }
    // A key that appears again replaces the earlier value.
    meta.insert_or_assign(std::move(entry.key), std::move(value));
  }
  return Unit{};
}

}  // namespace vel::markdown
