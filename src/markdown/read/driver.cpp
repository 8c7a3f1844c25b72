#include <charconv>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "core/check.hpp"
#include "markdown/read/convert.hpp"
#include "markdown/read/header_ids.hpp"
#include "markdown/read/metadata.hpp"

namespace vel::markdown {

namespace {

constexpr std::string_view kEmptyFrontMatter = "---\n---\n";

MarkdownError over_budget(const Budget& budget) {
  MarkdownError error;
  error.kind = MarkdownError::Kind::OverBudget;
  error.overrun = *budget.overrun();
  return error;
}
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";  // U+FEFF

// A footnote definition converted for one depth, and what a copy of it costs.
struct FootnoteEntry {
  ast::Blocks blocks;
  ast::NoteCost cost;
};

// Converts the notes that references left as placeholders, with `source` (the document's tree
// with no notes, so a reference inside a note finds nothing). Each definition is converted
// once for every depth its notes stand at, so that the containers the passes make inside a
// note count where it ends up. This runs from a shallow stack once the document is converted,
// so a note never adds its nesting to the recursion of the text around its reference.
// Only the blocks of the document's list that `holds_notes` marks are walked: no other block
// holds a placeholder.
void fill_notes(ast::Blocks& blocks, const std::vector<bool>& holds_notes,
                const Converter& source, ReadState& state) {
  if (state.notes.empty()) return;
  std::map<std::pair<NodeId, std::size_t>, FootnoteEntry> converted;
  const auto fill = [&](ast::Note& note) {
    VEL_CHECK(note.blocks.size() == 1 && std::holds_alternative<ast::RawBlock>(note.blocks[0]));
    const std::string& text = std::get<ast::RawBlock>(note.blocks[0]).text;
    std::size_t index = 0;
    const auto read = std::from_chars(text.data(), text.data() + text.size(), index);
    VEL_CHECK(read.ec == std::errc() && index < state.notes.size());
    const PendingNote pending = state.notes[index];
    // Where the definition's blocks stand as written; deeper than the note, it is converted
    // where it stands, which leaves the passes less room rather than more.
    const std::size_t own = source.depth(pending.definition) + 1;
    const std::size_t levels =
        source.extended() && pending.depth > own ? pending.depth - own : 0;
    auto entry = converted.find({pending.definition, levels});
    if (entry == converted.end()) {
      FootnoteEntry fresh;
      fresh.blocks = convert_blocks(source.deeper(levels),
                                    source.node(pending.definition).first_child, false);
      fresh.cost = ast::note_cost(fresh.blocks);
      entry = converted.emplace(std::pair{pending.definition, levels}, std::move(fresh)).first;
    }
    // Every note is a copy; past a cap the read fails, so stop copying.
    if (!state.note_budget.charge(entry->second.cost)) return false;
    note.blocks = entry->second.blocks;
    return true;
  };
  // Depth first with explicit stacks of the block and inline lists still to walk; a filled
  // note holds no notes, so it is not walked. Leaving out blocks without placeholders keeps
  // the order in which the others fill theirs, and so which cap a failing read reports.
  std::vector<ast::Blocks*> block_lists;
  std::vector<ast::Inlines*> inline_lists;
  const auto push_blocks = [&](ast::Blocks& list) { block_lists.push_back(&list); };
  const auto push_inlines = [&](ast::Inlines& list) { inline_lists.push_back(&list); };
  for (std::size_t i = 0; i < blocks.size() && i < holds_notes.size(); ++i) {
    if (holds_notes[i]) ast::for_each_child_list(blocks[i], push_blocks, push_inlines);
  }
  bool copying = true;
  while (copying && (!block_lists.empty() || !inline_lists.empty())) {
    if (!inline_lists.empty()) {
      ast::Inlines* list = inline_lists.back();
      inline_lists.pop_back();
      for (ast::Inline& inl : *list) {
        if (auto* note = std::get_if<ast::Note>(&inl)) {
          if (copying) copying = fill(*note);
        } else {
          ast::for_each_child_list(inl, push_blocks, push_inlines);
        }
      }
      continue;
    }
    ast::Blocks* list = block_lists.back();
    block_lists.pop_back();
    for (ast::Block& block : *list) ast::for_each_child_list(block, push_blocks, push_inlines);
  }
}

}  // namespace

parse::Options markdown_options(MarkdownReadFlavour flavour) {
  parse::Options options;
  // The reader reads source lines for blocks only.
  options.inline_positions = false;
  if (flavour == MarkdownReadFlavour::CommonMark) return options;
  const bool extended = flavour == MarkdownReadFlavour::Markdown;
  options.strikethrough = true;
  options.tables = true;
  options.extended_autolinks = !extended;
  options.task_lists = true;
  options.footnotes = true;
  options.dollar_math = true;
  options.code_bound_math = !extended;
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
  options.escaped_spaces = extended;
  return options;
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

parse::Tree parse_text(std::string_view text, MarkdownReadFlavour flavour, ReadState& state) {
  state.last_escaped_url = EscapedUrl{};
  if (state.budget == nullptr) return parse::parse_markdown(text, markdown_options(flavour));
  return parse::parse_markdown(text, markdown_options(flavour), *state.budget);
}

std::optional<ast::Blocks> parse_fragment(std::string_view text, const FootnoteMap& notes,
                                          MarkdownReadFlavour flavour, ReadState& state,
                                          std::size_t depth) {
  const parse::Tree tree = parse_text(text, flavour, state);
  const std::size_t room = depth < kMaxNesting ? kMaxNesting - depth : 0;
  if (too_deep(tree, room)) return std::nullopt;
  const SourceLines lines = split_source_lines(text);
  const Converter c{tree, lines, depth, notes, flavour, state};
  return convert_blocks(c, tree[tree.root()].first_child, false);
}

ast::Inline note_placeholder(std::size_t index) {
  return ast::Note{ast::Blocks{ast::RawBlock{ast::Format{}, std::to_string(index)}}};
}

namespace {

// Reads a text that may be one of several making up one document: header identifiers are
// unique with those header_ids counted before.
Result<ast::Pandoc, MarkdownError> read_markdown_part(std::string_view text,
                                                      MarkdownReadFlavour flavour, Budget& budget,
                                                      HeaderIdCounts& header_ids) {
  // Many editors on Windows begin a file with a byte order mark; it is not part of the text.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::optional<std::string> normalised = normalise_text(text);
  std::string_view source = normalised ? std::string_view(*normalised) : text;
  if (flavour == MarkdownReadFlavour::Markdown && source.size() > 7 &&
      source.substr(0, kEmptyFrontMatter.size()) == kEmptyFrontMatter) {
    source.remove_prefix(kEmptyFrontMatter.size());
    while (!source.empty() && source.front() == '\n') source.remove_prefix(1);
  }
  const SourceLines lines = split_source_lines(source);
  ReadState state(budget);
  const parse::Tree tree = parse_text(source, flavour, state);
  if (!budget.ok()) return Err{over_budget(budget)};
  if (too_deep(tree, kMaxNesting)) return Err{MarkdownError{MarkdownError::Kind::TooDeep, {}}};
  // The parser collects the definitions; CommonMark has none.
  const FootnoteMap& notes = tree.footnote_definitions;

  const FootnoteMap no_notes;
  const Converter plain{tree, lines, 0, no_notes, flavour, state};
  const Converter c{tree, lines, 0, notes, flavour, state};
  const parse::Node& document = tree[tree.root()];
  TopLevelContents contents;
  ast::Blocks blocks = convert_blocks(c, document.first_child, false, &contents);
  fill_notes(blocks, contents.notes, plain, state);
  // Fragments parsed again (raw HTML, notes) may have padded tables past the budget too.
  if (!budget.ok()) return Err{over_budget(budget)};
  if (state.note_budget.passed() != ast::NoteCap::None) {
    return Err{MarkdownError{MarkdownError::Kind::TooManyNoteCopies, {},
                             state.note_budget.passed()}};
  }
  if (flavour != MarkdownReadFlavour::CommonMark) {
    assign_header_ids(blocks, flavour, header_ids, &contents.headers);
  }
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

}  // namespace

Result<ast::Pandoc, MarkdownError> read_markdown(std::string_view text,
                                                 MarkdownReadFlavour flavour) {
  Budget budget = Budget::unlimited();
  return read_markdown(text, flavour, budget);
}

Result<ast::Pandoc, MarkdownError> read_markdown(std::string_view text, MarkdownReadFlavour flavour,
                                                 Budget& budget) {
  HeaderIdCounts header_ids;
  return read_markdown_part(text, flavour, budget, header_ids);
}

Result<ast::Pandoc, MarkdownError> read_gfm(std::string_view text, Budget& budget,
                                            HeaderIdCounts& header_ids) {
  return read_markdown_part(text, MarkdownReadFlavour::Gfm, budget, header_ids);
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

Result<ast::Pandoc, MarkdownError> read_commonmark(std::string_view text, Budget& budget) {
  return read_markdown(text, MarkdownReadFlavour::CommonMark, budget);
}

Result<ast::Pandoc, MarkdownError> read_gfm(std::string_view text, Budget& budget) {
  return read_markdown(text, MarkdownReadFlavour::Gfm, budget);
}

Result<ast::Pandoc, MarkdownError> read_pandoc_markdown(std::string_view text, Budget& budget) {
  return read_markdown(text, MarkdownReadFlavour::Markdown, budget);
}

}  // namespace vel::markdown
