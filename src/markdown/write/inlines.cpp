// The inline writer: text escaped so that it reads back as text, delimiters and syntax per
// flavour, HTML tags where a flavour has no syntax, note references.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "ast/math/tex.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "markdown/write/internal.hpp"

namespace vel::markdown {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// Whether the text after an "&" makes a character reference: a name of letters and digits
// starting with a letter, or "#" and digits, hexadecimal letters or "x", then ";". Only so
// many characters are looked at as the longest entity name needs.
bool starts_character_reference(std::string_view rest) {
  constexpr std::size_t kLookAhead = 34;
  rest = rest.substr(0, kLookAhead);
  if (rest.empty()) return false;
  std::size_t i = 0;
  if (is_ascii_letter(static_cast<unsigned char>(rest[0]))) {
    i = 1;
    while (i < rest.size() && is_ascii_alnum(static_cast<unsigned char>(rest[i]))) ++i;
  } else if (rest[0] == '#') {
    i = 1;
    while (i < rest.size() && (std::isxdigit(static_cast<unsigned char>(rest[i])) != 0 ||
                               rest[i] == 'x' || rest[i] == 'X')) {
      ++i;
    }
    if (i == 1) return false;
  } else {
    return false;
  }
  return i < rest.size() && rest[i] == ';';
}

// CommonMark's absolute URI: a scheme of 2 to 32 characters, ":", then no white space,
// control character or pointy bracket.
bool is_absolute_uri(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || colon > 32) return false;
  if (!is_ascii_letter(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!is_ascii_alnum(c) && c != '+' && c != '.' && c != '-') return false;
  }
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= ' ' || c == '<' || c == '>' || c == 0x7F) return false;
  }
  return true;
}

// CommonMark's e-mail autolink address.
bool is_email_address(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  constexpr std::string_view kLocalPunctuation = ".!#$%&'*+/=?^_`{|}~-";
  for (std::size_t i = 0; i < at; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!is_ascii_alnum(c) && kLocalPunctuation.find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  std::string_view domain = text.substr(at + 1);
  for (;;) {
    const std::size_t dot = domain.find('.');
    const std::string_view label = domain.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (const char c : label) {
      if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    domain.remove_prefix(dot + 1);
  }
}

// A link title between double quotes, the quotes and the backslashes that would escape
// something escaped.
std::string title_part(std::string_view title) {
  if (title.empty()) return {};
  std::string out = " \"";
  for (std::size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\' && (i + 1 == title.size() ||
                             is_ascii_punctuation(static_cast<unsigned char>(title[i + 1])))) {
      out += "\\\\";
    } else if (c == '\0') {
      out += kReplacementChar;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string code_span(std::string_view text) {
  const std::string fence(longest_backtick_run(text) + 1, '`');
  const bool only_spaces = text.find_first_not_of(' ') == std::string_view::npos;
  const bool padded = !text.empty() && !only_spaces &&
                      (fence.size() >= 2 || (text.front() == ' ' && text.back() == ' '));
  std::string out = fence;
  if (padded) out += ' ';
  append_document_text(out, text);
  if (padded) out += ' ';
  out += fence;
  return out;
}

// A list's written text with the emphasis runs in it as first written (settle_emphasis
// settles them), the stretches of it that must stay as written, and the delimiters of other
// marks in it.
struct Written {
  std::string text;
  std::vector<EmphasisRun> runs;
  std::vector<TextRange> fixed;
  std::vector<MarkDelimiter> delimiters;
};

// Moves the runs and stretches at pos and after it on by size, for text inserted at pos.
void shift_marks(std::vector<EmphasisRun>& runs, std::vector<TextRange>& fixed,
                 std::vector<MarkDelimiter>& delimiters, std::size_t pos, std::size_t size) {
  for (EmphasisRun& run : runs) {
    if (run.start >= pos) run.start += size;
  }
  const auto shift = [&](auto& ranges) {
    for (auto& range : ranges) {
      if (range.begin >= pos) range.begin += size;
      if (range.end > pos) range.end += size;
    }
  };
  shift(fixed);
  shift(delimiters);
}

// Inserts text at pos of a written text, before the runs and stretches there and after it.
void insert_into(Written& written, std::size_t pos, std::string_view text) {
  written.text.insert(pos, text);
  shift_marks(written.runs, written.fixed, written.delimiters, pos, text.size());
}

// Inserts an empty HTML comment, which shows nothing and stays as written, at pos of a
// written text.
void insert_comment(Written& written, std::size_t pos) {
  insert_into(written, pos, kComment);
  const auto at = std::upper_bound(written.fixed.begin(), written.fixed.end(), pos,
                                   [](std::size_t p, const TextRange& r) { return p < r.begin; });
  written.fixed.insert(at, TextRange{pos, pos + kComment.size()});
}

// What a writer of its own wrote in place at the end of another writer's text: where it
// begins there, and the emphasis runs, stretches and delimiters in it (positions in that
// text), which the writer around it takes over as adopt takes those of a Written.
struct Placed {
  std::size_t begin = 0;
  std::vector<EmphasisRun> runs;
  std::vector<TextRange> fixed;
  std::vector<MarkDelimiter> delimiters;
  // Whether it ends in a closing delimiter that the next character could keep a reader from
  // closing, and whether that closes math.
  bool ends_in_closer = false;
  bool closer_before_digit = false;
  // Whether it ends in a character of text written as itself, and in a delimiter that
  // `delimited` wrote (which).
  bool ends_in_literal = false;
  std::string_view run_delimiter;
};

// What content written one level down is taken as: written in place, or as its own text.
template <bool kHere>
using NestedText = std::conditional_t<kHere, Placed, Written>;

class InlineWriter {
 public:
  explicit InlineWriter(MarkdownWriter& w) : w_(w) {}

  void write_list(std::span<const ast::Inline> inlines) {
    OutputGrowth growth(*w_.budget, out_.size());
    for (const ast::Inline& inline_ : inlines) {
      if (!growth.holds(*w_.budget, out_.size())) return;
      guard_bang(inline_);
      write(inline_);
      guard_caret();
    }
    growth.settle(*w_.budget, out_.size());
  }

  /// Returns the text written, its emphasis settled.
  std::string take() {
    // Once the budget refuses, the conversion fails: what was built is dropped, not settled.
    if (w_.stopped()) return {};
    if (runs_.empty()) return std::move(out_);
    return settled(take_written());
  }

  /// Returns the text written with its emphasis runs as first written, for the writer around
  /// it to settle with its own.
  Written take_written() {
    return {std::move(out_), std::move(runs_), std::move(fixed_), std::move(delimiters_)};
  }

 private:
  bool is(MarkdownWriteFlavour f) const { return w_.is(f); }
  bool gfm_like() const {
    return is(MarkdownWriteFlavour::Gfm) || is(MarkdownWriteFlavour::NotebookCell);
  }
  // A writer that writes in place on another's text (see nested_here) looks back only at the
  // text it wrote itself, as it would at a text of its own.
  std::string_view own_text() const {
    return std::string_view(out_.data() + base_, out_.size() - base_);
  }
  bool at_line_start() const { return out_.size() == base_ || out_.back() == '\n'; }

  // Inserts text at pos, before the runs and stretches there and after it.
  void insert_text(std::size_t pos, std::string_view text) {
    out_.insert(pos, text);
    shift_marks(runs_, fixed_, delimiters_, pos, text.size());
    if (literal_end_ != std::string::npos && literal_end_ > pos) literal_end_ += text.size();
    if (closer_end_ != std::string::npos && closer_end_ > pos) closer_end_ += text.size();
  }

  // An "!" right before a link or a "[" would make an image.
  void guard_bang(const ast::Inline& next) {
    const std::string_view own = own_text();
    if (!own.ends_with('!') || (own.size() >= 2 && own[own.size() - 2] == '\\')) return;
    const auto* str = std::get_if<ast::Str>(&next);
    if (std::holds_alternative<ast::Link>(next) || (str != nullptr && str->text.starts_with('['))) {
      insert_text(out_.size() - 1, "\\");
    }
  }

  std::string settled(Written&& written) const {
    if (written.runs.empty()) return std::move(written.text);
    return settle_emphasis(w_, std::move(written.text), written.runs,
                           {written.fixed, written.delimiters});
  }

  // A reader pairs the delimiters of a link's text (or a picture's description) apart from
  // the text around it: such content is settled on its own.
  std::string nested(std::span<const ast::Inline> inlines) {
    return nested_in(
        [&](InlineWriter& writer) { writer.write_list(inlines); },
        [](InlineWriter& writer) { return writer.take(); });
  }

  // Returns what `write` writes with a writer of its own, one level down and nested.
  template <typename Write>
  Written nested_with(const Write& write) {
    return nested_in(write, [](InlineWriter& writer) { return writer.take_written(); });
  }

  // Returns what `take` takes of what `write` writes with a writer of its own, one level down
  // and nested.
  template <typename Write, typename Take>
  auto nested_in(const Write& write, const Take& take) -> decltype(take(*this)) {
    const WriteDepth depth(w_);
    if (depth.too_deep()) return {};
    InlineWriter writer(w_);
    write_nested(writer, false, write);
    return take(writer);
  }

  // Writes with `write` what nested_with would return, in place at the end of this writer's
  // text: content that stands in that text as written, or whose edges are worked on where it
  // stands, is not copied once for each level around it. Returns where it begins and the runs
  // and stretches in it, for adopt_marks.
  template <typename Write>
  Placed nested_here(bool alternate, const Write& write) {
    Placed placed;
    placed.begin = out_.size();
    const WriteDepth depth(w_);
    if (depth.too_deep()) return placed;
    // The text moves to the writer and back, so that both write into it directly.
    const bool literal_alone = literal_stands_alone();
    InlineWriter writer(w_, std::move(out_));
    if (closer_end_ == writer.out_.size()) {
      // Content written straight after a closer decides, as text would, whether it closes.
      writer.closer_end_ = closer_end_;
      writer.closer_before_digit_ = closer_before_digit_;
    }
    // ... and an opener that it writes first may rewrite the letter before it.
    if (literal_alone) writer.literal_end_ = literal_end_;
    write_nested(writer, alternate, write);
    out_ = std::move(writer.out_);
    placed.begin = writer.base_;
    placed.runs = std::move(writer.runs_);
    placed.fixed = std::move(writer.fixed_);
    placed.delimiters = std::move(writer.delimiters_);
    placed.ends_in_closer = writer.closer_end_ == out_.size();
    placed.closer_before_digit = writer.closer_before_digit_;
    placed.ends_in_literal = writer.literal_end_ == out_.size();
    if (writer.run_end_ == out_.size()) placed.run_delimiter = writer.run_delimiter_;
    return placed;
  }

  // Returns what `write` writes one level down: as nested_with returns it, or with kHere
  // written in place, as nested_here returns it.
  template <bool kHere, typename Write>
  NestedText<kHere> nested_as(const Write& write) {
    if constexpr (kHere) {
      return nested_here(false, write);
    } else {
      return nested_with(write);
    }
  }

  // Writes with `write` by the writer, one level down and nested.
  template <typename Write>
  void write_nested(InlineWriter& writer, bool alternate, const Write& write) {
    const bool was_nested = std::exchange(w_.inline_nested, true);
    const bool was_alternate = std::exchange(w_.emph_alternate, alternate);
    write(writer);
    w_.inline_nested = was_nested;
    w_.emph_alternate = was_alternate;
  }

  // Writes inlines in place (see nested_here) as content that a reader reads in one list with
  // the text around it and that stands there as written: its emphasis runs are settled with
  // this writer's.
  void write_here(std::span<const ast::Inline> inlines) {
    adopt_in_place(nested_here(false, [&](InlineWriter& writer) { writer.write_list(inlines); }));
  }

  // Takes over the emphasis runs and stretches of text written in place that stands as written.
  void adopt_in_place(const Placed& placed) {
    adopt_marks(placed, placed.begin, out_.size(), placed.begin);
  }

  // Appends written[from, to), with the emphasis runs and stretches in it.
  void adopt(const Written& written, std::size_t from, std::size_t to) {
    const std::size_t offset = out_.size();
    out_.append(written.text, from, to - from);
    adopt_marks(written, from, to, offset);
  }

  // Takes over the emphasis runs and stretches of marks (a Written or a Placed) that stand in
  // [from, to) of their text, as standing at `at` on in this writer's text.
  template <typename Marks>
  void adopt_marks(const Marks& marks, std::size_t from, std::size_t to, std::size_t at) {
    if (!marks.runs.empty()) reserve_runs(marks.runs.size());
    for (const EmphasisRun& run : marks.runs) {
      if (run.start >= from && run.start < to) {
        runs_.push_back({run.start - from + at, run.strong, run.opens});
      }
    }
    adopt_ranges(fixed_, marks.fixed, from, to, at);
    adopt_ranges(delimiters_, marks.delimiters, from, to, at);
  }

  void adopt(const Written& written) { adopt(written, 0, written.text.size()); }

  template <typename Range>
  static void adopt_ranges(std::vector<Range>& into, const std::vector<Range>& ranges,
                           std::size_t from, std::size_t to, std::size_t offset) {
    for (const Range& range : ranges) {
      const std::size_t begin = std::max(range.begin, from);
      const std::size_t end = std::min(range.end, to);
      if (begin >= end) continue;
      Range moved = range;
      moved.begin = begin - from + offset;
      moved.end = end - from + offset;
      into.push_back(moved);
    }
  }

  // Writes a delimiter of a mark other than emphasis and strong, noted for the settling of
  // emphasis: the characters beside it stay as they are, and a reader pairs it (but curly
  // quotes, which are text) with the other delimiter of its mark.
  void write_delimiter(std::string_view delimiter, bool opens) {
    if (delimiter.empty()) return;
    const bool pairs = std::string_view("~^'\"").find(delimiter.front()) != std::string_view::npos;
    delimiters_.push_back({out_.size(), out_.size() + delimiter.size(), pairs && opens,
                           pairs && !opens});
    out_ += delimiter;
  }

  // Takes back the delimiter that ends the text, to merge two marks side by side.
  void take_back_delimiter(std::size_t size) {
    if (!delimiters_.empty() && delimiters_.back().end == out_.size()) delimiters_.pop_back();
    out_.resize(out_.size() - size);
  }


  void tagged(std::string_view name, std::string_view attributes,
              std::span<const ast::Inline> inlines) {
    out_ += '<';
    out_ += name;
    out_ += attributes;
    out_ += '>';
    write_here(inlines);
    out_ += "</";
    out_ += name;
    out_ += '>';
  }

  // A superscript's closing "^" followed by a bracket would open an inline note: an empty
  // HTML comment, which shows nothing, goes between them.
  void guard_caret() {
    if (caret_end_ == std::string::npos || out_.size() == caret_end_) return;
    if (out_[caret_end_] == '[') insert_text(caret_end_, kComment);
    caret_end_ = std::string::npos;
  }

  void write(const ast::Inline& inline_) {
    std::visit([&](const auto& node) { write_node(node); }, inline_.variant());
  }

  void write_node(const ast::Str& str) { write_str(str.text); }

  // Writes content between delimiters so that a CommonMark reader pairs them. A delimiter
  // is read as text when it touches white space on its inner side, or punctuation on its
  // inner side and a letter on its outer side: white space at the ends goes outside, and a
  // letter just outside is written as a character reference, whose "&" and ";" count as
  // punctuation. Content of white space alone is written without delimiters.
  void delimited(std::string_view open, const Written& content, std::string_view close) {
    const Edges edges = split_edges(content.text);
    if (edges.core.empty()) {
      adopt(content);
      return;
    }
    adopt_edge(content, 0, edges.lead.size());
    if (out_.size() == run_end_ && open == close && close == run_delimiter_) {
      // Side by side, this opener and the closer before it would make one run that neither
      // opens nor closes: the two spans merge into one.
      take_back_delimiter(close.size());
      if (edges.core.starts_with('`')) part_code_spans(out_.size());
      delimited_core("", content, edges, close);
    } else {
      if (open.front() == '~') part_tilde_before();
      delimited_core(open, content, edges, close);
    }
    run_end_ = out_.size();
    run_delimiter_ = close;
    adopt_edge(content, content.text.size() - edges.trail.size(), content.text.size());
  }

  // Appends white space from an end of delimited content: a space escaped inside a
  // superscript or subscript is plain again outside them (at a paragraph's end an escaped
  // one would show its backslash).
  void adopt_edge(const Written& content, std::size_t from, std::size_t to) {
    if (w_.escape_spaces) {
      adopt(content, from, to);
      return;
    }
    const std::string_view edge = std::string_view(content.text).substr(from, to - from);
    for (std::size_t i = 0; i < edge.size(); ++i) {
      if (edge[i] != '\\' || i + 1 == edge.size() || edge[i + 1] != ' ') out_ += edge[i];
    }
  }

  // A tilde just before a tilde opener would join it into a longer run, which opens nothing:
  // a tilde of text (gfm) is escaped, and another mark's delimiter (the extended flavour
  // escapes every tilde of text) is kept apart by an empty comment.
  void part_tilde_before() {
    // The tilde may stand in the text of a writer around this one: runs join across writers.
    if (!out_.ends_with('~') || ends_in_lone_backslash(out_, 0, out_.size() - 1)) return;
    // A tilde of text is escaped only where this writer knows it is one.
    if (!w_.extended() && out_.size() > base_ &&
        (fixed_.empty() || fixed_.back().end != out_.size())) {
      insert_text(out_.size() - 1, "\\");
    } else {
      fixed_.push_back({out_.size(), out_.size() + kComment.size()});
      out_ += kComment;
    }
    literal_end_ = std::string::npos;
  }

  // Writes the core of the edges between the delimiters, guarding the letters outside them.
  void delimited_core(std::string_view open, const Written& content, const Edges& edges,
                      std::string_view close) {
    // Delimiters of the same character at the ends of the core join the run of these ones
    // (quotes never join), so the characters that count are those past that run.
    const char mark = close.front();
    std::string_view inner = edges.core;
    if (mark != '"' && mark != '\'') {
      const std::size_t first = inner.find_first_not_of(mark);
      if (first == std::string_view::npos) {
        inner = {};
      } else {
        inner = inner.substr(first, inner.find_last_not_of(mark) + 1 - first);
      }
    }
    if (!open.empty() && !inner.empty()) guard_before_opener(*first_char(inner));
    write_between(open, content, edges, close);
    // A letter written next must not follow punctuation and the closer directly.
    const bool punctuated = edges.double_last_backslash ||
                            (!inner.empty() && is_punctuation(*last_char(inner), true));
    closer_end_ = punctuated ? out_.size() : std::string::npos;
    closer_before_digit_ = false;
  }

  // Writes the core of the edges between two texts, with nothing to guard after it.
  void write_between(std::string_view open, const Written& content, const Edges& edges,
                     std::string_view close) {
    write_delimiter(open, true);
    adopt(content, edges.lead.size(), edges.lead.size() + edges.core.size());
    if (edges.double_last_backslash) out_ += '\\';
    write_delimiter(close, false);
    literal_end_ = std::string::npos;
    closer_end_ = std::string::npos;
  }

  // Whether a character on the outer side of a delimiter keeps a reader from taking the
  // delimiter when the text it delimits has punctuation at that end: anything but white
  // space and punctuation does. The commonmark and gfm flavours are read by readers that
  // count symbols as letters; the Markdown reader here counts them as punctuation.
  bool blocks_punctuated_edge(char32_t outer) const {
    return !is_flank_space(outer) && !is_punctuation(outer, w_.extended());
  }

  // Writes the character before an opening delimiter as a reference when the text it opens
  // starts with punctuation and the character would keep a reader from opening there.
  void guard_before_opener(char32_t first) {
    if (out_.empty() || !is_punctuation(first, true)) return;
    if (blocks_punctuated_edge(*last_char(out_))) rewrite_last_as_reference();
  }

  // Whether the last character was written as itself by text and can be rewritten as a
  // reference with nothing before it escaped.
  bool literal_stands_alone() const {
    if (literal_end_ != out_.size() || out_.empty()) return false;
    const std::size_t at = out_.size() - utf8_char_length(*last_char(out_));
    return at < base_ || (!plain_underscore_before(own_text(), at - base_) &&
                          !ends_in_lone_backslash(out_, base_, at));
  }

  // Rewrites the last character written as a character reference, and returns whether it
  // could: only a character that text put there as itself is rewritten; anything else (the
  // end of a citation or of raw HTML) is left as it stands.
  bool rewrite_last_as_reference() {
    if (out_.empty() || literal_end_ != out_.size()) return false;
    const char32_t last = *last_char(out_);
    const std::size_t at = out_.size() - utf8_char_length(last);
    out_.resize(at);
    // An underscore of text left plain between two letters could open or close once the
    // letter after it is punctuation, and a backslash left single would escape the "&": either
    // is escaped. (A character of the text before this writer's comes only when nothing
    // needs it.)
    if (at >= base_ && (plain_underscore_before(own_text(), at - base_) ||
         ends_in_lone_backslash(out_, base_, at)) &&
        (runs_.empty() || runs_.back().start + (runs_.back().strong ? 2 : 1) != at) &&
        (fixed_.empty() || fixed_.back().end < at)) {
      out_.insert(at - 1, 1, '\\');
    }
    append_character_reference(out_, last);
    // A character rewritten before this writer's text still stands before it.
    if (at < base_) base_ = out_.size();
    literal_end_ = std::string::npos;
    return true;
  }

  bool mark_open(DelimitedMark mark) const {
    return w_.open_marks[static_cast<std::size_t>(mark)] > 0;
  }

  // Returns the content of a mark written nested, the mark counted as open around it: as
  // nested_with returns it, or with kHere written in place, as nested_here returns it.
  template <bool kHere>
  NestedText<kHere> marked(DelimitedMark mark, std::span<const ast::Inline> inlines) {
    int& open = w_.open_marks[static_cast<std::size_t>(mark)];
    ++open;
    auto text = nested_as<kHere>([&](InlineWriter& writer) { writer.write_list(inlines); });
    --open;
    return text;
  }

  // Runs of "~" and "^" delimit only at their own length, so inside a mark of the same kind a
  // mark at an end of the outer one would make a run that delimits neither, and one inside
  // would close the outer one: there the inner mark shows nothing more, and its content,
  // written in place, stands alone. Content that opens with the delimiter closing just before
  // it would make one run of the two, which neither opens nor closes: they merge, as
  // delimited() merges them.
  void within_open_mark(const Placed& content) {
    const std::size_t end = out_.size();
    const std::string_view text = std::string_view(out_).substr(content.begin);
    if (content.begin == run_end_ && !run_delimiter_.empty() && text.starts_with(run_delimiter_) &&
        !text.substr(run_delimiter_.size()).starts_with(run_delimiter_.front())) {
      const std::size_t size = run_delimiter_.size();
      if (!delimiters_.empty() && delimiters_.back().end == content.begin) delimiters_.pop_back();
      out_.erase(content.begin - size, 2 * size);
      adopt_marks(content, content.begin + size, end, content.begin - size);
      part_code_spans(content.begin - size);
    } else {
      adopt_in_place(content);
    }
    // What ends the content ends this text as well.
    literal_end_ = content.ends_in_literal ? out_.size() : std::string::npos;
    closer_end_ = content.ends_in_closer ? out_.size() : std::string::npos;
    closer_before_digit_ = content.closer_before_digit;
    if (!content.run_delimiter.empty()) {
      run_end_ = out_.size();
      run_delimiter_ = content.run_delimiter;
    }
  }

  // Writes an emphasis or a strong between the delimiter runs the tree gives it, noted for
  // the settling of the list (see settle_emphasis). White space at the ends of the content
  // goes outside; content of white space alone is written without delimiters.
  //
  // The content is written in place after the opening run, so that the content of nested
  // marks is not copied once for each mark around it; only its white space at the ends moves.
  void write_marked(std::span<const ast::Inline> inlines, bool alternate, char delimiter,
                    bool strong) {
    const std::size_t open_at = out_.size();
    const std::size_t run_size = strong ? 2 : 1;
    out_.append(run_size, delimiter);
    const Placed content =
        nested_here(alternate, [&](InlineWriter& writer) { writer.write_list(inlines); });
    const std::size_t content_end = out_.size();
    const Edges edges = split_edges(std::string_view(out_).substr(content.begin));
    if (edges.core.empty()) {
      out_.erase(open_at, run_size);
      adopt_marks(content, content.begin, content_end, open_at);
      return;
    }
    const std::size_t begin = content.begin + edges.lead.size();
    const std::size_t end = begin + edges.core.size();
    std::rotate(out_.begin() + static_cast<std::ptrdiff_t>(open_at),
                out_.begin() + static_cast<std::ptrdiff_t>(content.begin),
                out_.begin() + static_cast<std::ptrdiff_t>(begin));
    adopt_marks(content, content.begin, begin, open_at);
    add_run_at(begin - run_size, strong, true);
    adopt_marks(content, begin, end, begin);
    std::string closer(edges.double_last_backslash ? 1 : 0, '\\');
    closer.append(run_size, delimiter);
    out_.insert(end, closer);
    add_run_at(end + closer.size() - run_size, strong, false);
    adopt_marks(content, end, content_end, end + closer.size());
    literal_end_ = std::string::npos;
    closer_end_ = std::string::npos;
  }

  // Most lists hold a few marks: room for them at once rather than by doubling.
  void reserve_runs(std::size_t more) {
    constexpr std::size_t kFirstRoom = 16;
    if (runs_.capacity() == 0) runs_.reserve(std::max(kFirstRoom, more));
  }

  // Notes a run written at `at`.
  void add_run_at(std::size_t at, bool strong, bool opens) {
    reserve_runs(1);
    runs_.push_back({at, strong, opens});
  }

  void write_node(const ast::Emph& emph) {
    // An emphasis that is all of another one's content is written with the other delimiter
    // ("*_x_*"), which reads back as the two.
    const bool alternate = w_.emph_alternate;
    const bool inner_emph = !alternate && emph.inlines.size() == 1 &&
                            std::holds_alternative<ast::Emph>(emph.inlines[0]);
    write_marked(emph.inlines, inner_emph, alternate ? '_' : '*', false);
  }

  void write_node(const ast::Strong& strong) {
    write_marked(strong.inlines, false, '*', true);
  }


  void write_node(const ast::Underline& underline) {
    if (w_.extended()) {
      write_extended_span(underline_attr(), "{.underline}", underline.inlines, false);
    } else {
      tagged("u", "", underline.inlines);
    }
  }

  void write_node(const ast::Strikeout& strikeout) {
    if (is(MarkdownWriteFlavour::CommonMark)) {
      tagged("s", "", strikeout.inlines);
      return;
    }
    if (mark_open(DelimitedMark::Strikeout)) {
      within_open_mark(marked<true>(DelimitedMark::Strikeout, strikeout.inlines));
      return;
    }
    Written inner = marked<false>(DelimitedMark::Strikeout, strikeout.inlines);
    part_tilde_ends(inner);
    delimited("~~", inner, "~~");
  }

  // A tilde at an end of the content of a strikeout (or, in the extended flavour, of a
  // subscript) would join the delimiter beside it into a longer run, which delimits nothing.
  // In gfm it is a tilde of text, written escaped; the extended flavour escapes every tilde
  // of text, so there it is the delimiter of the other mark, kept apart by an empty comment.
  void part_tilde_ends(Written& content) const {
    const Edges edges = split_edges(content.text);
    if (edges.core.empty()) return;
    const std::size_t begin = edges.lead.size();
    const std::size_t end = begin + edges.core.size();
    if (content.text[end - 1] == '~' && !ends_in_lone_backslash(content.text, begin, end - 1)) {
      if (w_.extended()) {
        insert_comment(content, end);
      } else {
        insert_into(content, end - 1, "\\");
      }
    }
    if (content.text[begin] == '~') {
      if (w_.extended()) {
        insert_comment(content, begin);
      } else {
        insert_into(content, begin, "\\");
      }
    }
  }

  void write_node(const ast::Superscript& sup) {
    if (w_.extended()) {
      write_superscript(sup.inlines);
    } else {
      tagged("sup", "", sup.inlines);
    }
  }

  void write_node(const ast::Subscript& sub) {
    if (!w_.extended()) {
      tagged("sub", "", sub.inlines);
      return;
    }
    std::span<const ast::Inline> inlines = sub.inlines;
    while (!inlines.empty() && is_white_space(inlines.front())) {
      write(inlines.front());
      inlines = inlines.subspan(1);
    }
    const std::span<const ast::Inline> after = trailing_white_space(inlines);
    inlines = inlines.first(inlines.size() - after.size());
    if (!inlines.empty() && mark_open(DelimitedMark::Subscript)) {
      within_open_mark(raised<true>(DelimitedMark::Subscript, inlines));
    } else if (!inlines.empty()) {
      Written inner = raised<false>(DelimitedMark::Subscript, inlines);
      part_tilde_ends(inner);
      delimited("~", inner, "~");
    }
    write_list(after);
  }

  static bool is_white_space(const ast::Inline& inline_) {
    return std::holds_alternative<ast::Space>(inline_) ||
           std::holds_alternative<ast::SoftBreak>(inline_);
  }

  // The spaces and soft breaks that end a list of inlines.
  static std::span<const ast::Inline> trailing_white_space(std::span<const ast::Inline> inlines) {
    std::size_t end = inlines.size();
    while (end > 0 && is_white_space(inlines[end - 1])) --end;
    return inlines.subspan(end);
  }

  // Returns the content of a superscript or subscript of the extended flavour, which holds
  // no plain space: its spaces are escaped (the spaces at its ends are written outside it).
  template <bool kHere>
  NestedText<kHere> raised(DelimitedMark mark, std::span<const ast::Inline> inlines) {
    const bool was_escaping = std::exchange(w_.escape_spaces, true);
    auto text = marked<kHere>(mark, inlines);
    w_.escape_spaces = was_escaping;
    return text;
  }

  // In the extended flavour "^[" opens an inline note, so nothing may put a bracket right
  // after the opening "^". A note reference that would is written before the superscript,
  // where it is read as the note it is; a link or bracketed span that would is written
  // around a superscript of its own text (a link whose text is raised reads as the raised
  // link); whatever else would still open with a bracket is written as HTML.
  void write_superscript(std::span<const ast::Inline> inlines) {
    while (!inlines.empty()) {
      const ast::Inline& first = inlines.front();
      if (std::holds_alternative<ast::Note>(first) || std::holds_alternative<ast::Space>(first) ||
          std::holds_alternative<ast::SoftBreak>(first)) {
        write(first);
      } else if (const auto* link = std::get_if<ast::Link>(&first);
                 link != nullptr && !autolink_text(*link)) {
        write_link(*link, settled(superscript_text(link->inlines)));
      } else if (const auto* span = std::get_if<ast::Span>(&first);
                 span != nullptr && !span->attr->empty()) {
        write_span_around(*span->attr, *attribute_block(*span->attr),
                          superscript_text(span->inlines));
      } else if (const auto* underline = std::get_if<ast::Underline>(&first)) {
        write_span_around(underline_attr(), "{.underline}", superscript_text(underline->inlines));
      } else if (const auto* caps = std::get_if<ast::SmallCaps>(&first)) {
        write_span_around(small_caps_attr(), "{.smallcaps}", superscript_text(caps->inlines));
      } else {
        break;
      }
      inlines = inlines.subspan(1);
    }
    const std::span<const ast::Inline> after = trailing_white_space(inlines);
    inlines = inlines.first(inlines.size() - after.size());
    if (!inlines.empty()) write_raised(inlines);
    write_list(after);
  }

  void write_raised(std::span<const ast::Inline> inlines) {
    constexpr std::string_view kOpenTag = "<sup>";
    if (mark_open(DelimitedMark::Superscript)) {
      const Placed inner = raised<true>(DelimitedMark::Superscript, inlines);
      if (split_edges(std::string_view(out_).substr(inner.begin)).core.starts_with('[')) {
        const std::size_t end = out_.size();
        out_.insert(inner.begin, kOpenTag);
        adopt_marks(inner, inner.begin, end, inner.begin + kOpenTag.size());
        out_ += "</sup>";
        return;
      }
      within_open_mark(inner);
    } else {
      const Written inner = raised<false>(DelimitedMark::Superscript, inlines);
      if (split_edges(inner.text).core.starts_with('[')) {
        out_ += kOpenTag;
        adopt(inner);
        out_ += "</sup>";
        return;
      }
      delimited("^", inner, "^");
    }
    // "^" and a bracket written next would open an inline note as well.
    if (own_text().ends_with('^')) caret_end_ = out_.size();
  }

  // Returns a superscript of the inlines as write_superscript writes it, for the text of a
  // link or span written around it.
  Written superscript_text(std::span<const ast::Inline> inlines) {
    return nested_with([&](InlineWriter& writer) { writer.write_superscript(inlines); });
  }

  // The extended flavour's bracketed span: the text in brackets, then its attribute block.
  // The reader finds such spans in the inlines it has read, so the text's emphasis pairs with
  // the text around it.
  void write_bracketed(const Written& text, std::string_view block) {
    out_ += '[';
    adopt(text);
    out_ += ']';
    out_ += block;
    brace_closer_ = true;
  }

  static ast::Attr underline_attr() { return ast::Attr{"", {"underline"}, {}}; }
  static ast::Attr small_caps_attr() { return ast::Attr{"", {"smallcaps"}, {}}; }

  bool bracket_before() const { return inherited_bracket_ || text_bracket_; }

  // Whether a span of these attributes is written in brackets here: where the reader pairs
  // its brackets and reads its attribute block back, or where no raw tag would read back.
  bool bracketed_here(const ast::Attr& attr) const {
    return (!bracket_before() && bracketed_attributes_read_back(attr)) || !raw_span_tag(attr);
  }

  // Writes a span of the extended flavour: its text in brackets and then its attribute block
  // where the reader reads both back, else between raw span tags, which the reader groups
  // into the same span once brackets are paired. Small caps read back as such only in
  // brackets: the spans inside them are written as tags instead.
  void write_extended_span(const ast::Attr& attr, std::string_view block,
                           std::span<const ast::Inline> inlines, bool small_caps) {
    bool bracket = false;
    bool closer = false;
    const Written content = nested_with([&](InlineWriter& writer) {
      writer.inherited_bracket_ = bracket_before() || small_caps;
      writer.write_list(inlines);
      bracket = writer.text_bracket_;
      closer = writer.brace_closer_;
    });
    const std::optional<std::string> tag =
        closer || !bracketed_here(attr) ? raw_span_tag(attr) : std::nullopt;
    write_span_as(tag, block, content);
    if (tag) {
      // The content stands in this writer's list now.
      text_bracket_ = text_bracket_ || bracket;
      brace_closer_ = brace_closer_ || closer;
    }
  }

  // Writes a span around its content written on its own (a superscript of it), where the
  // brackets hold no text of this writer's list.
  void write_span_around(const ast::Attr& attr, std::string_view block, const Written& content) {
    write_span_as(bracketed_here(attr) ? std::nullopt : raw_span_tag(attr), block, content);
  }

  // Writes a span of written content: between a raw tag and "</span>", or without a tag in
  // brackets followed by the attribute block.
  void write_span_as(const std::optional<std::string>& tag, std::string_view block,
                     const Written& content) {
    if (!tag) {
      write_bracketed(content, block);
      return;
    }
    out_ += *tag;
    adopt(content);
    out_ += "</span>";
  }

  // Returns inlines written by a writer of their own whose text the reader reads as part of
  // this writer's list (the content of quotes), taking over the brackets they put there: as
  // nested_with returns them, or with kHere, written in place as nested_here returns them.
  template <bool kHere>
  NestedText<kHere> in_same_list(std::span<const ast::Inline> inlines) {
    bool bracket = false;
    bool closer = false;
    const auto write = [&](InlineWriter& writer) {
      writer.inherited_bracket_ = bracket_before();
      writer.write_list(inlines);
      bracket = writer.text_bracket_;
      closer = writer.brace_closer_;
    };
    auto text = nested_as<kHere>(write);
    text_bracket_ = text_bracket_ || bracket;
    brace_closer_ = brace_closer_ || closer;
    return text;
  }

  void write_node(const ast::SmallCaps& caps) {
    if (w_.extended()) {
      write_extended_span(small_caps_attr(), "{.smallcaps}", caps.inlines, true);
    } else {
      tagged("span", " class=\"smallcaps\"", caps.inlines);
    }
  }

  void write_node(const ast::Quoted& quoted) {
    const bool single = quoted.quote_type == ast::QuoteType::SingleQuote;
    const std::string_view open = single ? "\u2018" : "\u201C";
    const std::string_view close = single ? "\u2019" : "\u201D";
    if (!w_.extended()) {
      out_ += open;
      adopt_in_place(in_same_list<true>(quoted.inlines));
      out_ += close;
      return;
    }
    const Written inner = in_same_list<false>(quoted.inlines);
    // The extended flavour's reader makes a straight quote an opening one only where it can
    // open and not close: after white space, or after punctuation when no punctuation
    // follows. White space at the ends goes outside, a letter before is written as a
    // reference; quotes that would still not pair are written as the curly quotes they
    // stand for, which read as the same text.
    const Edges edges = split_edges(inner.text);
    if (edges.core.empty()) {
      out_ += open;
      adopt(inner);
      out_ += close;
      return;
    }
    adopt(inner, 0, edges.lead.size());
    const char32_t first = *first_char(edges.core);
    const std::string_view quote = single ? "'" : "\"";
    if (quote_opens_here(first, single)) {
      delimited_core(quote, inner, edges, quote);
    } else {
      write_between(open, inner, edges, close);
    }
    adopt(inner, inner.text.size() - edges.trail.size(), inner.text.size());
  }

  // Whether a straight quote written now, before `first`, opens a quotation for the
  // extended flavour's reader; a letter before it is rewritten as a reference so that it does.
  bool quote_opens_here(char32_t first, bool single) {
    if (out_.size() == base_) {
      // A line start is white space; nested text follows its container's punctuation.
      return !w_.inline_nested || !is_punctuation(first, true);
    }
    const char32_t before = *last_char(own_text());
    if (is_flank_space(before)) return true;
    if (is_punctuation(first, true)) return false;
    if (is_punctuation(before, true)) return !single || (before != ']' && before != ')');
    return rewrite_last_as_reference();
  }

  void write_node(const ast::Cite& cite) {
    if (!w_.extended()) {
      // These flavours have no citations: the content is text of the list it stands in, so
      // its escapes see the text before it ("www" then ".x" is no address, "!" then a link no
      // picture), as a span's do.
      const WriteDepth depth(w_);
      if (depth.too_deep()) return;
      write_list(cite.inlines);
      return;
    }
    // The reader reads citations as text: their brackets pair as those of text do. Their
    // identifiers must stay as written.
    const std::size_t start = out_.size();
    write_citations(*cite.citations);
    if (out_.size() > start) fixed_.push_back({start, out_.size()});
    after_bracketed_text(start);
  }

  void write_citations(const std::vector<ast::Citation>& citations) {
    if (citations.empty()) return;
    const ast::Citation& first = citations[0];
    if (first.citation_mode == ast::CitationMode::AuthorInText) {
      out_ += '@';
      append_document_text(out_, first.citation_id);
      std::vector<std::string> parts;
      if (!first.citation_suffix.empty()) parts.push_back(nested(first.citation_suffix));
      for (std::size_t i = 1; i < citations.size(); ++i) {
        parts.push_back(citation_text(w_, citations[i]));
      }
      if (parts.empty()) return;
      out_ += " [";
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out_ += "; ";
        out_ += parts[i];
      }
      out_ += ']';
      return;
    }
    out_ += '[';
    const std::vector<std::string> texts = format_citations(w_, citations);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out_ += "; ";
      out_ += texts[i];
    }
    out_ += ']';
  }

  void write_node(const ast::Code& code) {
    if (!w_.extended()) {
      write_code_span(code.text);
      return;
    }
    // The flavour's reader trims a code span's white space: spaces at the ends are written
    // outside the span, where they keep the words around it apart.
    constexpr std::string_view kWhite = " \t\n\f\r";
    std::string_view text = code.text;
    const std::size_t first = text.find_first_not_of(kWhite);
    const std::size_t end = text.find_last_not_of(kWhite) + 1;
    if (first == std::string_view::npos && !text.empty()) {
      // White space alone would read back as an empty span: it shows as a space.
      write_node(ast::Space{});
      return;
    }
    const bool lead = first != std::string_view::npos && first > 0;
    const bool trail = first != std::string_view::npos && end < text.size();
    if (first != std::string_view::npos) text = text.substr(first, end - first);
    if (lead) write_node(ast::Space{});
    write_code_span(text);
    if (const std::optional<std::string> block = attribute_block(*code.attr)) out_ += *block;
    if (trail) write_node(ast::Space{});
  }

  // Two code spans side by side would read as one holding the fences between them: an empty
  // HTML comment, which shows nothing, keeps them apart. The span before may have been
  // written by a writer around this one: a backtick that no backslash escapes ends one.
  void write_code_span(std::string_view text) {
    part_code_spans(out_.size());
    out_ += code_span(text);
  }

  // Puts an empty comment at pos when a code span ends there and another starts: two marks
  // merged where their delimiters stood bring their contents side by side.
  void part_code_spans(std::size_t pos) {
    if (pos > 0 && out_[pos - 1] == '`' && (pos == out_.size() || out_[pos] == '`') &&
        !ends_in_lone_backslash(out_, 0, pos - 1)) {
      insert_text(pos, kComment);
    }
  }

  void write_node(const ast::Space&) {
    if (w_.escape_spaces) {
      out_ += "\\ ";
    } else {
      out_ += w_.wrap ? '\0' : ' ';
    }
  }

  void write_node(const ast::SoftBreak&) {
    if (w_.escape_spaces) {
      out_ += "\\ ";
    } else if (!w_.wrap && own_text().ends_with('\n')) {
      // A second line end would end the paragraph; a soft break after one adds nothing.
    } else {
      out_ += w_.wrap ? '\0' : '\n';
    }
  }

  void write_node(const ast::LineBreak&) {
    // Two spaces at the start of a line would be lost: there the backslash form is used.
    out_ += w_.extended() || at_line_start() ? "\\\n" : "  \n";
  }

  void write_node(const ast::Math& math) {
    const bool display = math.math_type == ast::MathType::DisplayMath;
    if (is(MarkdownWriteFlavour::CommonMark)) {
      if (const std::optional<ast::Inlines> rendered = ast::tex_to_inlines(math.text)) {
        write_here(*rendered);
      } else {
        const std::string_view delimiter = display ? "$$" : "$";
        std::string source(delimiter);
        source += math.text;
        source += delimiter;
        write_here(ast::Inlines{ast::Str{std::move(source)}});
      }
      return;
    }
    // The dollars delimit by the characters beside them, as emphasis does.
    const std::size_t start = out_.size();
    write_math(math, display);
    if (out_.size() > start) delimiters_.push_back({start, out_.size(), false, false});
  }

  void write_math(const ast::Math& math, bool display) {
    if (is(MarkdownWriteFlavour::Gfm)) {
      if (display) {
        out_ += "``` math\n";
        append_document_text(out_, math.text);
        out_ += "\n```";
      } else {
        // A code span between the dollars, so that backticks in the math are kept.
        out_ += '$';
        out_ += code_span(math.text);
        out_ += '$';
      }
      return;
    }
    if (display) {
      out_ += "$$";
      append_document_text(out_, math.text);
      out_ += "$$";
      return;
    }
    // A "$" touching white space on its inner side is no math delimiter, and neither is a
    // closing one before a digit: the spaces of the TeX text at its ends, which TeX ignores,
    // are left out, and a digit right after is written as a reference.
    constexpr std::string_view kSpaces = " \t\n";
    std::string_view text = math.text;
    const std::size_t first = text.find_first_not_of(kSpaces);
    if (first == std::string_view::npos) return;
    text = text.substr(first, text.find_last_not_of(kSpaces) + 1 - first);
    out_ += '$';
    append_document_text(out_, text);
    out_ += '$';
    literal_end_ = std::string::npos;
    closer_end_ = out_.size();
    closer_before_digit_ = true;
  }

  void write_node(const ast::RawInline& raw) {
    if (w_.extended()) {
      write_code_span(raw.text);
      out_ += "{=";
      append_document_text(out_, raw.format->text);
      out_ += '}';
    } else if (raw.format->text == "html") {
      // Raw HTML stays as written, whatever delimiter stands beside it.
      const std::size_t start = out_.size();
      append_document_text(out_, raw.text);
      if (out_.size() > start) fixed_.push_back({start, out_.size()});
    }
  }

  // The text of a link that is written in pointy brackets: the pointy-bracket form reads
  // back as a link only for what CommonMark takes for an absolute URI or an e-mail address;
  // anything else would read as text or HTML.
  static const ast::Str* autolink_text(const ast::Link& link) {
    const ast::Target& target = *link.target;
    if (link.inlines.size() != 1 || !target.title.empty()) return nullptr;
    const auto* str = std::get_if<ast::Str>(&link.inlines[0]);
    if (str == nullptr) return nullptr;
    const bool uri = str->text == target.url && is_absolute_uri(str->text);
    const bool email = target.url.size() == str->text.size() + 7 &&
                       target.url.starts_with("mailto:") && target.url.ends_with(str->text) &&
                       is_email_address(str->text);
    return uri || email ? str : nullptr;
  }

  void write_node(const ast::Link& link) {
    if (const ast::Str* str = autolink_text(link)) {
      out_ += '<';
      append_document_text(out_, str->text);
      out_ += '>';
      return;
    }
    write_link(link, nested(link.inlines));
  }

  // Writes a link other than in pointy brackets, with its text already rendered.
  void write_link(const ast::Link& link, std::string_view text) {
    const ast::Target& target = *link.target;
    const ast::Attr& attr = *link.attr;
    if (!w_.extended() && !attr.empty()) {
      out_ += "<a href=\"";
      out_ += escape_attribute_value(target.url);
      out_ += '"';
      if (!target.title.empty()) {
        out_ += " title=\"";
        out_ += escape_attribute_value(target.title);
        out_ += '"';
      }
      out_ += html_attributes(attr);
      out_ += '>';
      out_ += text;
      out_ += "</a>";
      return;
    }
    out_ += '[';
    out_ += text;
    out_ += "](";
    out_ += link_destination(target.url);
    out_ += title_part(target.title);
    out_ += ')';
    if (w_.extended()) {
      if (const std::optional<std::string> block = attribute_block(attr)) out_ += *block;
    }
  }

  void write_node(const ast::Image& image) {
    out_ += "![";
    out_ += nested(image.inlines);
    out_ += "](";
    out_ += link_destination(image.target->url);
    out_ += title_part(image.target->title);
    out_ += ')';
  }

  void write_node(const ast::Note& note) {
    // Every note is collected, also one met while notes are written: it is numbered after
    // those already collected and written in its turn.
    ++w_.note_count;
    w_.notes.push_back(&note.blocks);
    const bool commonmark = is(MarkdownWriteFlavour::CommonMark);
    out_ += commonmark ? "[" : "[^";
    out_ += std::to_string(w_.note_count);
    out_ += ']';
  }

  void write_node(const ast::Span& span) {
    if (w_.extended()) {
      if (const std::optional<std::string> block = attribute_block(*span.attr)) {
        write_extended_span(*span.attr, *block, span.inlines, false);
        return;
      }
    } else {
      const std::string attributes = html_attributes(*span.attr);
      if (!attributes.empty()) {
        tagged("span", attributes, span.inlines);
        return;
      }
    }
    // Without attributes the span is its content, written where it stands so that the
    // line-start escapes see it as the rest of the line.
    const WriteDepth depth(w_);
    if (depth.too_deep()) return;
    write_list(span.inlines);
  }

  // Takes the brackets of text written from `start` on for this writer's list.
  void after_bracketed_text(std::size_t start) {
    const std::string_view written = std::string_view(out_).substr(start);
    if (written.find('[') != std::string_view::npos) text_bracket_ = true;
    if (written.find("]{") != std::string_view::npos) brace_closer_ = true;
    if (written.ends_with(']')) bracket_end_ = out_.size();
  }

  void escape_char(char32_t c) {
    out_ += '\\';
    append_utf8(out_, c);
  }

  // Whether the "." or ")" about to be written ends a run of digits that starts a line and
  // would make an ordered list marker there.
  bool ends_list_number() const {
    const std::string_view own = own_text();
    std::size_t start = own.size();
    while (start > 0 && is_ascii_digit(static_cast<unsigned char>(own[start - 1]))) --start;
    if (start == own.size()) return false;
    if (start == 0) return !w_.inline_nested;
    // After a line end only a list starting at 1 interrupts a paragraph.
    return own[start - 1] == '\n' && own.size() - start == 1 && own[start] == '1';
  }

  void write_str(std::string_view text) {
    const bool extended = w_.extended();
    const bool gfm_like = this->gfm_like();
    const bool commonmark = is(MarkdownWriteFlavour::CommonMark);
    const bool nested = w_.inline_nested;
    bool bracket_after_bang = false;
    // Whether another "~" follows is answered from the last one, not by a search per "~".
    const std::size_t last_tilde = text.rfind('~');
    std::size_t pos = 0;
    if (text.starts_with('{') && out_.size() == bracket_end_) brace_closer_ = true;
    if (!text.empty() && out_.size() == closer_end_) {
      // What text writes first decides whether the closer just before it closes.
      std::size_t first_end = 0;
      const char32_t c = next_char(text, first_end);
      const char32_t shown = c == 0 ? U'\uFFFD' : c;
      if (closer_before_digit_ ? is_ascii_digit(c) : blocks_punctuated_edge(shown)) {
        append_character_reference(out_, shown);
        pos = first_end;
      }
    }
    while (pos < text.size()) {
      const char32_t c = next_char(text, pos);
      std::optional<char32_t> next;
      std::size_t after_next = pos;
      if (pos < text.size()) next = next_char(text, after_next);
      const bool line_start = at_line_start();
      // A line start where block syntax could begin: a line end, or the start of a
      // top-level text.
      const bool block_start = out_.size() == base_ ? !nested : out_.back() == '\n';
      const bool plain_bracket = std::exchange(bracket_after_bang, false);

      if (c == 0) {
        out_ += kReplacementChar;
        literal_end_ = out_.size();
        continue;
      }
      if (c == ' ' && w_.escape_spaces) {
        out_ += "\\ ";
        continue;
      }
      if (c == '{' && extended && out_.size() == bracket_end_ && bracket_before()) {
        // The reader takes a "[" of text and a "]{" after it for a span in brackets, escaped
        // or not: an empty HTML comment, which shows nothing, keeps "]" and "{" apart.
        out_ += kComment;
      }
      if (extended) {
        switch (c) {
          case U'\u2013':
          case U'\u2014':
            // Written as hyphens at a line start they would make a rule or a list.
            if (block_start) {
              append_utf8(out_, c);
            } else {
              out_ += c == U'\u2013' ? "--" : "---";
            }
            continue;
          case U'\u2026':
            out_ += "...";
            continue;
          case U'\u2018':
          case U'\u2019':
            out_ += '\'';
            continue;
          case U'\u201C':
          case U'\u201D':
            out_ += '"';
            continue;
          case '"':
          case '\'':
          case '\\':
          case '^':
          case '|':
          case '~':
            escape_char(c);
            continue;
          case '-':
            // Dashes are written as hyphens, so they count as the next hyphen.
            if (next == U'-' || next == U'\u2013' || next == U'\u2014') {
              escape_char(c);
              continue;
            }
            break;
          case '.':
            if (!own_text().ends_with('.') && text.substr(pos).starts_with("..")) {
              escape_char(c);
              continue;
            }
            break;
          default:
            break;
        }
      }
      switch (c) {
        case '*':
        case '<':
        case '>':
        case '`':
          escape_char(c);
          continue;
        case ']':
          escape_char(c);
          if (next == U'{') brace_closer_ = true;
          bracket_end_ = out_.size();
          continue;
        case '[':
          text_bracket_ = true;
          if (plain_bracket) {
            out_ += '[';
          } else {
            escape_char(c);
          }
          continue;
        case '!':
          if (next == U'[') {
            escape_char(c);
            bracket_after_bang = true;
          } else {
            out_ += '!';
          }
          continue;
        case '\\':
          // A line end is written as a character reference, which starts with punctuation.
          if (!next || is_ascii_punctuation(*next) || next == U'\n') {
            out_ += "\\\\";
          } else {
            out_ += '\\';
          }
          continue;
        case '\t':
          if (line_start) {
            out_ += "&#9;";
          } else {
            out_ += '\t';
          }
          continue;
        case '\n':
          out_ += "&#10;";
          continue;
        case '#':
          if (line_start || out_.back() == ' ' || out_.back() == '\0') {
            escape_char(c);
          } else {
            out_ += '#';
          }
          continue;
        case '+':
        case '-':
          if (block_start && (!next || next == U' ' || next == c)) {
            escape_char(c);
          } else {
            out_ += static_cast<char>(c);
          }
          continue;
        case '=':
          // A line of "=" under text makes it a heading.
          if (block_start && (!next ? true : (next == U'=' && out_.size() > base_))) {
            escape_char(c);
          } else {
            out_ += '=';
          }
          continue;
        case '.':
        case ':':
        case '@':
          if (gfm_like && could_autolink(own_text(), c)) {
            escape_char(c);
          } else if (c == '.' && (!next || next == U' ') && ends_list_number()) {
            escape_char(c);
          } else {
            out_ += static_cast<char>(c);
          }
          continue;
        case ')':
          if ((!next || next == U' ') && ends_list_number()) {
            escape_char(c);
          } else {
            out_ += ')';
          }
          continue;
        case '|':
          if (gfm_like) {
            escape_char(c);
          } else {
            out_ += '|';
          }
          continue;
        case '~':
          // Tildes pair across texts: a run of them is written escaped whole, and every tilde
          // of a block's text after the first one left unescaped.
          // Inside a strikeout a single tilde would take the place of its opener.
          if (gfm_like && ((last_tilde != std::string_view::npos && last_tilde >= pos) ||
                           own_text().ends_with('~') || w_.text_tilde_written ||
                           mark_open(DelimitedMark::Strikeout))) {
            escape_char(c);
          } else if (gfm_like) {
            out_ += '~';
            w_.text_tilde_written = true;
          } else if (commonmark && block_start && next == U'~') {
            // Three tildes opening a line would open a code block.
            escape_char(c);
          } else {
            out_ += '~';
          }
          continue;
        case '$':
          if (!commonmark) {
            escape_char(c);
          } else {
            out_ += '$';
          }
          continue;
        case '&':
          if (starts_character_reference(text.substr(pos))) {
            escape_char(c);
          } else {
            out_ += '&';
          }
          continue;
        case '_': {
          const std::optional<char32_t> before = last_char(own_text());
          const bool inside_word = before && next && unicode::is_alphanumeric(*before) &&
                                   unicode::is_alphanumeric(*next);
          if (inside_word) {
            out_ += '_';
          } else {
            escape_char(c);
          }
          continue;
        }
        default:
          append_utf8(out_, c);
          literal_end_ = out_.size();
      }
    }
  }

  // Writes on at the end of a text another writer wrote, as a writer of its own would from
  // the start of an empty one (see nested_here).
  InlineWriter(MarkdownWriter& w, std::string&& text)
      : w_(w), out_(std::move(text)), base_(out_.size()) {}

  MarkdownWriter& w_;
  std::string out_;
  // Where this writer's own text begins in out_: past what the writers around it wrote, when
  // it writes in place on their text.
  std::size_t base_ = 0;
  // The emphasis runs written so far, in text order, the stretches that must stay as
  // written and the delimiters of other marks; the writer that takes the text settles the
  // runs (see settle_emphasis).
  std::vector<EmphasisRun> runs_;
  std::vector<TextRange> fixed_;
  std::vector<MarkDelimiter> delimiters_;
  // Where the last character that text wrote as itself ends: such a character may be
  // rewritten as a character reference, which reads as the same text.
  std::size_t literal_end_ = std::string::npos;
  // Where a closing delimiter ends that the next character could keep a reader from
  // closing: one that follows punctuation, before a letter.
  std::size_t closer_end_ = std::string::npos;
  // ... and whether it closes math, which only a digit undoes.
  bool closer_before_digit_ = false;
  // Where the last closing delimiter written by `delimited` ends, and which it is.
  std::size_t run_end_ = std::string::npos;
  std::string_view run_delimiter_;
  // Where a superscript's closing "^" ends, until the next inline is written.
  std::size_t caret_end_ = std::string::npos;
  // Brackets as the extended flavour's reader pairs them: in each list of inlines it reads,
  // a "[" of the text pairs with the first "]{" after it, before the rest of the inline
  // syntax and the raw span tags of that list are read. So a span in brackets reads back
  // only where no "[" of text stands before it in its list and its content puts no "]{"
  // into that list; the content of quotes and of raw span tags belongs to the list they
  // stand in. A "[" of text stands before this writer's text in its list:
  bool inherited_bracket_ = false;
  // ... this writer's text holds one that nothing pairs with yet:
  bool text_bracket_ = false;
  // ... and a "]{" (of text, or closing a span in brackets):
  bool brace_closer_ = false;
  // Where the last "]" of text ends, which a "{" written next makes a "]{".
  std::size_t bracket_end_ = std::string::npos;
};

}  // namespace

// A block's text starts where a text is written outside any other and does not go on the one
// before: no tilde of it is written yet.
void start_block_text(MarkdownWriter& w) {
  if (!w.inline_nested && !w.text_continues) w.text_tilde_written = false;
}

std::string write_inlines(MarkdownWriter& w, std::span<const ast::Inline> inlines) {
  start_block_text(w);
  InlineWriter writer(w);
  writer.write_list(inlines);
  return writer.take();
}

std::string write_nested_inlines(MarkdownWriter& w, const ast::Inlines& inlines) {
  const WriteDepth depth(w);
  if (depth.too_deep()) return {};
  start_block_text(w);
  const bool was_nested = std::exchange(w.inline_nested, true);
  std::string text = write_inlines(w, inlines);
  w.inline_nested = was_nested;
  return text;
}

std::string citation_text(MarkdownWriter& w, const ast::Citation& citation) {
  std::string out;
  if (!citation.citation_prefix.empty()) {
    out += write_nested_inlines(w, citation.citation_prefix);
    out += ' ';
  }
  if (citation.citation_mode == ast::CitationMode::SuppressAuthor) out += '-';
  out += '@';
  append_document_text(out, citation.citation_id);
  if (!citation.citation_suffix.empty()) {
    out += ' ';
    out += write_nested_inlines(w, citation.citation_suffix);
  }
  return out;
}

std::vector<std::string> format_citations(MarkdownWriter& w,
                                          const std::vector<ast::Citation>& citations) {
  std::vector<std::string> texts;
  texts.reserve(citations.size());
  for (const ast::Citation& citation : citations) texts.push_back(citation_text(w, citation));
  return texts;
}

}  // namespace vel::markdown
