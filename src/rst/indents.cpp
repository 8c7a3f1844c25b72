// The indentation of containers' text, applied once when the text is done. A container
// writes its blocks where it stands and notes where its text begins and ends (an IndentSpan);
// apply_indents then gives the text what indenting each container's lines in turn, innermost
// first, would have made of it, in one pass however deeply the containers nest.
//
// Indenting one container's text splits it into lines, as split_text_lines does: each line
// loses one carriage return before its line end, a line that is then empty stays empty and
// every other line gets the indent; a list item's first line follows its marker instead, and
// its soft breaks go on under the item's text. Applied level after level, that comes to this
// for a line of text inside containers: it loses a carriage return for each container (as
// long as it ends with one), and it gets all their indents unless it holds nothing but at
// most one carriage return. A container can begin in the middle of a line too, after a list
// item's marker: its indent goes where it begins.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "core/text.hpp"
#include "rst/render.hpp"

namespace vel::rst {
namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool is_complete(const IndentSpan& span) { return span.end != IndentSpan::kOpenSpan; }

// Whether the line of text starting at pos shows nothing once indented: it is empty, or in a
// container's text a lone carriage return, which the container strips.
bool blank_at(std::string_view text, std::size_t pos, bool in_container) {
  if (pos >= text.size()) return false;
  if (text[pos] == '\n') return true;
  return in_container && text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n';
}

bool blank_between(std::string_view text, std::size_t span, std::size_t from, std::size_t to,
                   bool in_container, RstState& state);

// Whether the first line of a container's text (when it starts a line) or one of the others
// shows nothing, worked out once.
bool span_blank(std::string_view text, std::size_t index, bool first, RstState& state) {
  IndentSpan& span = state.indents[index];
  std::int8_t& known = first ? span.blank_first : span.blank_rest;
  if (known < 0) {
    if (first) {
      known = (span.begin == 0 || text[span.begin - 1] == '\n') && blank_at(text, span.begin, true);
    } else {
      const std::size_t begin = span.begin;
      const std::size_t end = span.end;
      known = blank_between(text, index + 1, begin, end, true, state);
    }
  }
  return known > 0;
}

// Whether a line starting after from and before to shows nothing; the containers from index
// span on that begin before to stand in the text, and each answers for its own lines.
bool blank_between(std::string_view text, std::size_t span, std::size_t from, std::size_t to,
                   bool in_container, RstState& state) {
  std::size_t pos = from;
  while (pos < to) {
    const bool nested = span < state.indents.size() && state.indents[span].begin < to;
    const std::size_t next = nested ? state.indents[span].begin : to;
    const std::string_view gap = text.substr(0, next);
    for (std::size_t feed = gap.find('\n', pos); feed != std::string_view::npos;
         feed = gap.find('\n', feed + 1)) {
      const std::size_t line = feed + 1;
      if (line >= next) break;
      if (blank_at(text, line, in_container)) return true;
    }
    if (!nested) break;
    const IndentSpan& inner = state.indents[span];
    if (inner.begin != from && span_blank(text, span, true, state)) return true;
    if (span_blank(text, span, false, state)) return true;
    pos = state.indents[span].end;
    span = state.indents[span].after;
  }
  return false;
}

// Whether the soft break at pos stands on the first line of a list item written in the text
// being written: the item makes it a line end and the indent of the item's text, which is
// white space where it ends the text.
bool breaks_item_line(std::string_view out, std::size_t pos, const RstState& state) {
  for (std::size_t k = state.indents.size(); k-- > state.indents_from;) {
    const IndentSpan& span = state.indents[k];
    if (!is_complete(span)) break;
    if (span.hangs && span.begin <= pos && pos < span.end &&
        out.substr(span.begin, pos - span.begin).find('\n') == std::string_view::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace

void trim_text_end(std::string& out, std::size_t begin, RstState& state) {
  const std::string_view text = out;
  std::size_t end = begin + trim_end(text.substr(begin)).size();
  while (end > begin && text[end - 1] == kBreakMarker && breaks_item_line(text, end - 1, state)) {
    end = begin + trim_end(text.substr(begin, end - 1 - begin)).size();
  }
  out.resize(end);
  for (std::size_t k = state.indents.size(); k-- > state.indents_from;) {
    IndentSpan& span = state.indents[k];
    if (!is_complete(span)) break;
    span.end = std::min(span.end, end);
  }
}

std::size_t open_indent(std::size_t begin, std::size_t indent, bool hangs, RstState& state) {
  IndentSpan span;
  span.begin = begin;
  span.indent = indent;
  span.hangs = hangs;
  state.indents.push_back(span);
  return state.indents.size() - 1;
}

void close_indent(std::size_t index, const std::string& out, RstState& state) {
  if (out.size() <= state.indents[index].begin) {
    state.indents.resize(index);
    return;
  }
  state.indents[index].end = out.size();
  state.indents[index].after = state.indents.size();
}

bool rst_indented_blocks(const ast::Blocks& blocks, std::string_view lead, bool blank_after,
                         std::string& out, RstState& state) {
  const std::size_t begin = out.size();
  const std::size_t span = open_indent(begin, 3, false, state);
  out += lead;
  const std::size_t saved = std::exchange(state.text_start, out.size());
  rst_blocks(blocks, out, state);
  state.text_start = saved;
  trim_text_end(out, begin, state);
  const bool wrote = out.size() > begin + lead.size();
  close_indent(span, out, state);
  if (out.size() > begin) out.push_back('\n');
  if (blank_after) out.push_back('\n');
  return wrote;
}

void truncate_text(std::string& out, std::size_t size, RstState& state) {
  out.resize(size);
  std::vector<IndentSpan>& spans = state.indents;
  while (spans.size() > state.indents_from && is_complete(spans.back()) &&
         spans.back().begin >= size) {
    spans.pop_back();
  }
}

void replace_text(std::string& out, std::size_t pos, std::size_t length, std::string_view text,
                  RstState& state) {
  out.replace(pos, length, text);
  // The containers that begin after the bytes replaced are the last ones begun.
  for (std::size_t k = state.indents.size(); k-- > state.indents_from;) {
    IndentSpan& span = state.indents[k];
    if (!is_complete(span) || span.begin < pos + length) break;
    span.begin = span.begin - length + text.size();
    span.end = span.end - length + text.size();
  }
}

bool holds_blank_line(std::string_view out, std::size_t first_span, std::size_t from,
                      std::size_t to, RstState& state) {
  return blank_between(out, first_span, from, to, false, state);
}

void apply_indents(std::string& text, RstState& state) {
  const std::size_t mark = state.indents_from;
  const std::vector<IndentSpan>& spans = state.indents;
  if (spans.size() == mark) return;
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  OutputGrowth growth(*state.budget, text.size());
  // The containers whose text holds the line being written, outermost first, each with the
  // sum of its indent and those of the containers around it.
  struct Open {
    std::size_t span;
    std::size_t end;
    std::size_t sum;
  };
  std::vector<Open> open;
  const auto push = [&](std::size_t k) {
    const std::size_t around = open.empty() ? 0 : open.back().sum;
    open.push_back({k, spans[k].end, around + spans[k].indent});
  };
  // The indents of the containers that begin in the middle of the line, by their place in
  // open.
  std::vector<std::size_t> inner_indents;
  std::size_t next = mark;
  const std::size_t size = text.size();
  std::size_t line = 0;
  while (line < size) {
    if (!growth.holds(*state.budget, out.size())) {
      // The budget refused: the conversion fails, whatever the text becomes.
      state.indents.resize(mark);
      return;
    }
    while (!open.empty() && open.back().end <= line) open.pop_back();
    if (open.empty()) {
      // The lines before the next container's first are copied as they are, at once.
      const std::size_t begin = next < spans.size() ? spans[next].begin : size;
      const std::size_t feed = std::string_view(text).substr(line, begin - line).rfind('\n');
      if (feed != std::string_view::npos) {
        out.append(text, line, feed + 1);
        line += feed + 1;
        continue;
      }
    }
    const std::size_t held = open.size();
    while (next < spans.size() && spans[next].begin <= line) push(next++);
    // The containers that begin on this line from its start on: a list item whose first line
    // it is among them.
    const std::size_t starting = held;
    const std::size_t around = open.size();
    const std::size_t eol = std::min(text.find('\n', line), size);
    while (next < spans.size() && spans[next].begin <= eol) push(next++);
    if (open.empty()) {
      out.append(text, line, eol - line);
      if (eol < size) out.push_back('\n');
      line = eol + 1;
      continue;
    }
    // The carriage returns that end the line, and the innermost list item whose first line
    // this is.
    std::size_t returns = 0;
    if (eol < size) {
      while (returns < eol - line && text[eol - 1 - returns] == '\r') ++returns;
    }
    std::size_t run_start = eol - returns;
    std::size_t hanging = kNone;
    for (std::size_t k = open.size(); k-- > starting;) {
      if (spans[open[k].span].hangs) {
        hanging = k;
        break;
      }
    }
    // The containers that begin in the middle of the line, innermost first: each strips a
    // carriage return from its part of the line and indents it where it begins, when that
    // part shows something.
    std::size_t stripped = 0;
    bool shown = false;
    inner_indents.assign(open.size() - around, 0);
    for (std::size_t k = open.size(); k-- > around;) {
      const IndentSpan& span = spans[open[k].span];
      const std::size_t from = std::max(span.begin, run_start);
      if (eol - stripped > from) ++stripped;
      const bool shows = shown || span.begin < run_start || eol - stripped > from;
      shown = shows;
      if (span.hangs || !shows) continue;
      inner_indents[k - around] = span.indent;
      run_start = std::max(run_start, span.begin);
    }
    // The containers that hold the line's start, all alike.
    std::size_t lead = 0;
    if (around > 0) {
      const std::size_t left = eol - stripped > run_start ? eol - stripped - run_start : 0;
      if (shown || line < run_start || left >= 2) {
        lead = open[around - 1].sum;
        // A list item whose first line this is leaves it as it is.
        for (std::size_t k = starting; k < around; ++k) {
          if (spans[open[k].span].hangs) lead -= spans[open[k].span].indent;
        }
      }
      stripped += std::min(left, around);
    }
    out.append(lead, ' ');
    // The line's text without the carriage returns stripped, the inner indents where their
    // containers begin, and the soft breaks of a list item's first line made line ends that
    // go on under the item's text (the carriage returns before them stripped by the
    // containers around the item).
    const std::size_t keep = eol - stripped;
    const std::size_t breaks_from = hanging == kNone ? kNone : spans[open[hanging].span].begin;
    const std::size_t break_indent = hanging == kNone ? 0 : open[hanging].sum;
    std::size_t inner = around;
    std::size_t pos = line;
    for (;;) {
      const std::size_t insert = inner < open.size() ? spans[open[inner].span].begin : kNone;
      if (insert == pos) {
        out.append(inner_indents[inner - around], ' ');
        ++inner;
        continue;
      }
      if (pos >= keep) break;
      const std::size_t stop = std::min(keep, insert);
      std::size_t soft = kNone;
      if (breaks_from != kNone && breaks_from < stop) {
        soft = std::string_view(text).substr(0, stop).find(kBreakMarker, std::max(pos, breaks_from));
        if (soft == std::string_view::npos) soft = kNone;
      }
      if (soft == kNone) {
        out.append(text, pos, stop - pos);
        pos = stop;
        continue;
      }
      // An item's first line may hold any number of soft breaks, each made a line end and an
      // indent: the growth is asked for at each.
      if (!growth.holds(*state.budget, out.size())) {
        state.indents.resize(mark);
        return;
      }
      out.append(text, pos, soft - pos);
      for (std::size_t n = 0; n < hanging && !out.empty() && out.back() == '\r'; ++n) {
        out.pop_back();
      }
      out.push_back('\n');
      out.append(break_indent, ' ');
      pos = soft + 1;
    }
    if (eol < size) out.push_back('\n');
    line = eol + 1;
  }
  growth.settle(*state.budget, out.size());
  text.swap(out);
  state.indents.resize(mark);
}

}  // namespace vel::rst
