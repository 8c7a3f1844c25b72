// The writer's entries and driver: the notes after the body, the end of the text and the
// paragraph filler.
#include <charconv>
#include <utility>
#include <variant>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "markdown/write/internal.hpp"
#include "markdown/write/writer.hpp"

namespace vel::markdown {

// Each entry writes only the document's blocks in one flavour, with no wrapping and the default
// column count. The overloads taking a Budget return a BudgetOverrun error in place of the text
// when the budget runs out.
std::string write_commonmark(const ast::Pandoc& document) {
  return write_markdown(document.blocks, MarkdownWriteFlavour::CommonMark, std::nullopt,
                        kDefaultColumns);
}

std::string write_gfm(const ast::Pandoc& document) {
  return write_markdown(document.blocks, MarkdownWriteFlavour::Gfm, std::nullopt,
                        kDefaultColumns);
}

std::string write_pandoc_markdown(const ast::Pandoc& document) {
  return write_markdown(document.blocks, MarkdownWriteFlavour::Markdown, std::nullopt,
                        kDefaultColumns);
}

std::string write_notebook_markdown(const ast::Pandoc& document) {
  return write_markdown(document.blocks, MarkdownWriteFlavour::NotebookCell, std::nullopt,
                        kDefaultColumns);
}

// Both the wrap width and the column count take width, so paragraphs are filled to it.
std::string write_notebook_markdown_wrapped(const ast::Pandoc& document, std::size_t width) {
  return write_markdown(document.blocks, MarkdownWriteFlavour::NotebookCell, width, width);
}

Result<std::string, BudgetOverrun> write_commonmark(const ast::Pandoc& document, Budget& budget) {
  return write_markdown(document.blocks, MarkdownWriteFlavour::CommonMark, std::nullopt,
                        kDefaultColumns, budget);
}

Result<std::string, BudgetOverrun> write_gfm(const ast::Pandoc& document, Budget& budget) {
  return write_markdown(document.blocks, MarkdownWriteFlavour::Gfm, std::nullopt,
                        kDefaultColumns, budget);
}

Result<std::string, BudgetOverrun> write_pandoc_markdown(const ast::Pandoc& document,
                                                         Budget& budget) {
  return write_markdown(document.blocks, MarkdownWriteFlavour::Markdown, std::nullopt,
                        kDefaultColumns, budget);
}

Result<std::string, BudgetOverrun> write_notebook_markdown(const ast::Pandoc& document,
                                                           Budget& budget) {
  return write_markdown(document.blocks, MarkdownWriteFlavour::NotebookCell, std::nullopt,
                        kDefaultColumns, budget);
}

// Runs the budgeted writer on an unlimited budget and unwraps the result directly, relying on that
// budget never reporting an overrun.
std::string write_markdown(const ast::Blocks& blocks, MarkdownWriteFlavour flavour,
                           std::optional<std::size_t> wrap, std::size_t columns) {
  Budget budget = Budget::unlimited();
  return std::move(write_markdown(blocks, flavour, wrap, columns, budget)).value();
}

namespace {

// Writes the body, then renders each note gathered in w.notes and appends them after it, numbered
// from 1 in the order they were found. The whole output is charged to the budget once, at the end;
// ids, when given, goes to the writer as given_ids.
Result<std::string, BudgetOverrun> write_with(const ast::Blocks& blocks,
                                              MarkdownWriteFlavour flavour,
                                              std::optional<std::size_t> wrap,
                                              std::size_t columns, Budget& budget,
                                              const ast::DocumentIds* ids) {
  // Marks the budget at zero output so that the single charge below accounts for the whole
  // assembled text.
  const OutputMark whole(budget, 0);
  MarkdownWriter w;
  w.budget = &budget;
  w.blocks = &blocks;
  w.given_ids = ids;
  w.wrap = wrap;
  // A column count of size_t(-1) selects the default.
  w.columns = columns == static_cast<std::size_t>(-1) ? kDefaultColumns : columns;
  w.flavour = flavour;
  std::string out;
  // A guess of 64 bytes per block, made only to cut reallocations.
  out.reserve(blocks.size() * 64);
  write_blocks(w, out, blocks, "");

  // Notes found while notes are written join the list, so its length is read at every step.
  const bool commonmark = flavour == MarkdownWriteFlavour::CommonMark;
  // Notes whose first block is no paragraph: in commonmark the number stands on a line of its
  // own before them, since the block's first line after it would read as text.
  std::vector<bool> block_first;
  for (std::size_t i = 0; i < w.notes.size(); ++i) {
    if (w.stopped()) break;
    const ast::Blocks& blocks = *w.notes[i];
    block_first.push_back(!blocks.empty() && !std::holds_alternative<ast::Plain>(blocks[0]) &&
                          !std::holds_alternative<ast::Para>(blocks[0]));
    std::string text;
    // Outside commonmark the note's first block is told it follows a marker, and its lines are
    // indented by four spaces as note continuation lines.
    w.note_start = !commonmark;
    write_blocks(w, text, *w.notes[i], commonmark ? "" : "    ");
    w.note_start = false;
    w.rendered_notes.push_back(std::move(text));
  }

  // Note i = 0 is written as "[^1]: text", or in commonmark as "[1] text", or as "[1]" and a blank
  // line before text whose first block is no paragraph.
  for (std::size_t i = 0; i < w.rendered_notes.size(); ++i) {
    std::string_view text = trim_end(w.rendered_notes[i]);
    // The first line sits after the marker; only the further lines keep the indent.
    if (!commonmark && text.starts_with("    ") && !text.starts_with("     ")) {
      text.remove_prefix(4);
    }
    // 24 bytes hold any 64-bit value in decimal; to_chars returns the end of the digits, which
    // bounds the view.
    char digits[24];
    const std::string_view number(digits,
                                  std::to_chars(digits, digits + sizeof digits, i + 1).ptr);
    out += '\n';
    out += commonmark ? "[" : "[^";
    out += number;
    if (commonmark && block_first[i]) {
      out += "]\n\n";
    } else {
      out += commonmark ? "] " : "]: ";
    }
    out += text;
    out += '\n';
  }

  while (out.ends_with("\n\n")) out.pop_back();
  if (!out.empty() && out.back() != '\n') out += '\n';
  // The notes copied in and the separators between blocks.
  whole.charge(budget, out.size());
  // An overrun met anywhere during writing turns the whole result into the error.
  if (!budget.ok()) return Err{*budget.overrun()};
  return out;
}

}  // namespace

Result<std::string, BudgetOverrun> write_markdown(const ast::Blocks& blocks,
                                                  MarkdownWriteFlavour flavour,
                                                  std::optional<std::size_t> wrap,
                                                  std::size_t columns, Budget& budget) {
  // No given ids: the writer works without them.
  return write_with(blocks, flavour, wrap, columns, budget, nullptr);
}

Result<std::string, BudgetOverrun> write_notebook_markdown(const ast::Pandoc& cell,
                                                           const ast::DocumentIds& ids,
                                                           Budget& budget) {
  return write_with(cell.blocks, MarkdownWriteFlavour::NotebookCell, std::nullopt,
                    kDefaultColumns, budget, &ids);
}

// An empty line goes through push_blank_line, so a prefix such as "> " is written as ">" with no
// trailing space.
void push_prefixed_line(std::string& out, std::string_view prefix, std::string_view line) {
  if (line.empty()) {
    push_blank_line(out, prefix);
    return;
  }
  out += prefix;
  out += line;
  out += '\n';
}

void push_blank_line(std::string& out, std::string_view prefix) {
  out += trim_end(prefix);
  out += '\n';
}

void write_wrapped_text(std::string& out, std::string_view prefix, std::string_view text,
                        std::optional<std::size_t> wrap) {
  // Each piece between line feeds is filled on its own, so the breaks already in the text are
  // kept.
  const std::vector<std::string_view> pieces = split_at_line_feeds(text);
  if (!wrap) {
    for (const std::string_view piece : pieces) push_prefixed_line(out, prefix, piece);
    return;
  }
  const std::size_t prefix_width = count_chars(prefix);
  // The width left after the prefix is counted in characters: a wrap of 80 with a four-space
  // prefix leaves 76. A prefix as wide as the wrap or wider leaves 1, which puts each word on a
  // line of its own.
  const std::size_t width = *wrap > prefix_width ? *wrap - prefix_width : 1;
  for (const std::string_view piece : pieces) {
    for (const std::string& line : wrap_words(piece, width)) push_prefixed_line(out, prefix, line);
  }
}

namespace {

// Words that would open a list or a quote if a line began with them.
bool is_marker_word(std::string_view word) {
  return word == "*" || word == "+" || word == "-" || word == ">" || word == "1." ||
         word == "1)";
}

}  // namespace

// Fills lines greedily with words split at byte 0. A word wider than the width still gets a line
// to itself, and at least one line is always returned.
std::vector<std::string> wrap_words(std::string_view line, std::size_t width) {
  // Only byte 0 is a breakable space here: the writer writes no other marker.
  const std::vector<std::string_view> words = split_at_byte(line, '\0');
  std::vector<std::string> lines;
  std::string current;
  std::size_t current_width = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const std::size_t word_width = count_chars(word);
    if (current.empty()) {
      current.assign(word);
      current_width = word_width;
      continue;
    }
    const std::size_t candidate = current_width + 1 + word_width;
    bool fits = candidate <= width;
    // Looks one word ahead. With a width of 10, current "abcdef" and word "gh" give a candidate of
    // 9, which fits. A following "-" would make 11, so "-" would start the next line and could
    // open a list. Instead "gh" moves down, and the next line reads "gh -".
    if (fits && i + 1 < words.size() && is_marker_word(words[i + 1]) &&
        candidate + 1 + count_chars(words[i + 1]) > width) {
      fits = false;
    }
    if (fits) {
      current += ' ';
      current += word;
      current_width = candidate;
    } else {
      // The full line is kept and the word starts a new one; current is reassigned at once, so
      // reusing it after the move is fine.
      lines.push_back(std::move(current));
      current.assign(word);
      current_width = word_width;
    }
  }
  lines.push_back(std::move(current));
  return lines;
}

}  // namespace vel::markdown
