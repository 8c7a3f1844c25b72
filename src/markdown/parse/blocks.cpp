// Phase 1: the block structure. Lines are read one at a time; the open blocks form one path
// from the document down its last children, walked with a loop, never by recursion.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/check.hpp"
#include "markdown/parse/internal.hpp"

namespace vel::markdown::parse::detail {
namespace {

constexpr int kTabStop = 4;
// Lines indented this far (past their containers) are indented code.
constexpr int kCodeIndent = 4;
// An ordered list marker has at most nine digits, so its number fits an unsigned 32 bits.
constexpr std::size_t kMaxListDigits = 9;

// Parse-time facts about a block node that the finished tree does not need.
struct BlockInfo {
  bool open = false;
  std::uint32_t marker_offset = 0;     // list items, details: columns before the marker
  std::uint32_t padding = 0;           // list items, details: marker plus following spaces
  std::uint32_t fence_offset = 0;      // fenced code: indentation of the opening fence
  std::uint32_t last_marker_line = 0;  // block quotes: the last line whose ">" matched
  std::uint32_t last_column = 0;       // the character length of the last line added
};

enum class Match { No, Yes, LineDone };

bool is_container_kind(NodeKind k) {
  switch (k) {
    case NodeKind::Document:
    case NodeKind::BlockQuote:
    case NodeKind::Item:
    case NodeKind::TaskItem:
    case NodeKind::FootnoteDefinition:
    case NodeKind::DescriptionDetails:
      return true;
    default:
      return false;
  }
}

bool can_contain(NodeKind parent, NodeKind child) {
  switch (parent) {
    case NodeKind::List:
      return child == NodeKind::Item || child == NodeKind::TaskItem;
    case NodeKind::DescriptionList:
      return child == NodeKind::DescriptionItem;
    case NodeKind::DescriptionItem:
      return child == NodeKind::DescriptionTerm || child == NodeKind::DescriptionDetails;
    case NodeKind::DescriptionTerm:
      return child == NodeKind::Paragraph;
    case NodeKind::Table:
      return child == NodeKind::TableRow;
    case NodeKind::TableRow:
      return child == NodeKind::TableCell;
    default:
      break;
  }
  if (!is_container_kind(parent)) return false;
  switch (child) {
    case NodeKind::Item:
    case NodeKind::TaskItem:
    case NodeKind::DescriptionItem:
    case NodeKind::DescriptionTerm:
    case NodeKind::DescriptionDetails:
    case NodeKind::TableRow:
    case NodeKind::TableCell:
    case NodeKind::Document:
      return false;
    default:
      return true;
  }
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && is_space_or_tab(s[b])) ++b;
  while (e > b && is_space_or_tab(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool is_blank(std::string_view s) {
  for (char c : s) {
    if (!is_space_or_tab(c)) return false;
  }
  return true;
}

// A GFM table cell as split from a row: the text with "\|" unescaped, and where it starts.
struct CellText {
  std::string text;
  std::size_t start;  // byte offset of the trimmed text in the row
};

// Splits a table row at unescaped pipes; leading and trailing pipes are optional.
std::vector<CellText> split_row(std::string_view row) {
  std::vector<CellText> cells;
  std::size_t i = 0;
  while (i < row.size() && is_space_or_tab(row[i])) ++i;
  if (i < row.size() && row[i] == '|') ++i;
  // A lone pipe is both the leading and the trailing one: no cell at all.
  if (is_blank(row.substr(i))) return cells;
  while (true) {
    std::string text;
    std::size_t start = i;
    while (start < row.size() && is_space_or_tab(row[start])) ++start;
    while (i < row.size() && row[i] != '|') {
      if (row[i] == '\\' && i + 1 < row.size()) {
        if (row[i + 1] != '|') text += '\\';
        text += row[i + 1];
        i += 2;
      } else {
        text += row[i++];
      }
    }
    const std::string_view trimmed = trim(text);
    cells.push_back(CellText{std::string(trimmed), start});
    if (i >= row.size()) break;
    ++i;  // the pipe
    if (is_blank(row.substr(i))) break;
  }
  return cells;
}

// Reads a delimiter row: one alignment per cell, or nothing when the row is not one.
bool parse_delimiter_row(std::string_view row, std::vector<Alignment>& out) {
  out.clear();
  // Every paragraph line is asked; any other character rules a row out before splitting it.
  if (row.find_first_not_of("|:- \t") != std::string_view::npos) return false;
  for (const CellText& cell : split_row(row)) {
    std::string_view t = cell.text;
    if (t.empty()) return false;
    const bool left = t.front() == ':';
    if (left) t.remove_prefix(1);
    const bool right = !t.empty() && t.back() == ':';
    if (right) t.remove_suffix(1);
    if (t.empty()) return false;
    for (char c : t) {
      if (c != '-') return false;
    }
    out.push_back(left && right ? Alignment::Center
                  : left        ? Alignment::Left
                  : right       ? Alignment::Right
                                : Alignment::None);
  }
  return !out.empty();
}

// Removes an attribute block "{...}" that ends the text and follows white space (or starts
// it); the rightmost "{" that parses to the end wins.
bool take_trailing_attributes(std::string& text, Attributes& out) {
  if (text.empty() || text.back() != '}') return false;
  std::size_t p = text.rfind('{');
  while (p != std::string::npos) {
    if (p == 0 || is_space_or_tab(text[p - 1])) {
      Attributes attrs;
      if (parse_attribute_block(text, p, attrs) == text.size()) {
        out = std::move(attrs);
        text.resize(p);
        while (!text.empty() && is_space_or_tab(text.back())) text.pop_back();
        return true;
      }
    }
    if (p == 0) break;
    p = text.rfind('{', p - 1);
  }
  return false;
}

// Removes an ATX heading's closing sequence of "#" (and the spaces around it).
void strip_closing_hashes(std::string& text) {
  std::size_t e = text.size();
  while (e > 0 && text[e - 1] == '#') --e;
  if (e == text.size()) return;
  if (e == 0) {
    text.clear();
  } else if (is_space_or_tab(text[e - 1])) {
    text.resize(e);
    while (!text.empty() && is_space_or_tab(text.back())) text.pop_back();
  }
}

// What an empty cell that pads a table row costs: its node here (and the room the arena
// keeps as it grows), and its cell in the document.
constexpr std::uint64_t kPaddedCellBytes = 2 * sizeof(Node) + kTreeNodeBytes;

class BlockParser {
 public:
  BlockParser(ParseState& state, std::string_view text)
      : state_(state), tree_(state.tree), options_(state.options), text_(text) {}

  void run();

 private:
  // --- Nodes ---
  NodeId make_node(NodeKind kind, std::uint32_t line, std::uint32_t column);
  NodeId add_child(NodeId parent, NodeKind kind, std::size_t start_byte);
  NodeId finalize(NodeId node);
  void close_unmatched();
  NodeKind kind(NodeId id) const { return tree_.nodes[id].kind; }
  Node& node(NodeId id) { return tree_.nodes[id]; }
  std::string& content(NodeId id);
  void store_content(NodeId id);
  std::string_view keep(std::string_view text, const char* origin);

  // --- The current line ---
  void process_line(std::string_view line);
  void find_first_nonspace();
  void advance_offset(std::size_t count, bool columns);
  void advance_to_end() {
    offset_ = line_.size();
    line_consumed_ = true;
  }
  std::size_t line_end(std::size_t pos);
  std::uint32_t char_column(std::size_t byte);
  std::uint32_t line_char_length();

  Match continue_block(NodeId block);
  void open_new_blocks(NodeId& container, bool maybe_lazy);
  void add_text(NodeId container);

  bool is_thematic_break(char c);
  bool try_atx_heading(NodeId& container);
  bool try_fence(NodeId& container);
  bool try_setext(NodeId& container);
  bool try_footnote_definition(NodeId& container);
  bool try_definition_details(NodeId& container);
  bool try_table(NodeId& container);
  bool try_list_item(NodeId& container, bool in_paragraph);
  std::uint32_t consume_marker_spaces(std::size_t marker_width);

  void add_content_line(NodeId block, bool paragraph, bool lazy = false);
  void add_table_row(NodeId table, std::string_view row, std::uint32_t line,
                     std::uint32_t column, bool header);
  void add_segment(NodeId block, std::uint32_t offset, std::uint32_t line,
                   std::uint32_t column);
  void resolve_references(NodeId paragraph);
  std::size_t parse_reference(std::string_view s, std::size_t pos);
  NodeId make_term_item(NodeId paragraph);
  bool has_blank_between(std::uint32_t a, std::uint32_t b) const;
  bool children_separated_by_blank(NodeId parent) const;
  void front_matter(std::size_t& pos);

  ParseState& state_;
  Tree& tree_;
  const Options& options_;
  std::string_view text_;
  std::vector<BlockInfo> info_;
  // blank_count_[k]: how many of lines 1..k were blank after their containers' markers.
  std::vector<std::uint32_t> blank_count_{0};
  NodeId tip_ = 0;
  NodeId last_matched_ = 0;
  // The content of the open paragraph, code or HTML block that lines are added to (at most
  // one is open at a time); when the block closes it is viewed in the text, or copied to the
  // tree's text store where it differs from the text (see keep).
  std::string content_;
  NodeId content_owner_ = kNoNode;
  // Where in the text the content's first byte came from, or nullptr when it came from
  // nowhere there (a tab's spaces): most blocks' contents are the text's own bytes.
  const char* content_origin_ = nullptr;
  bool unmatched_closed_ = false;
  // A block start took the whole line (heading, fence, rule, table row): it is not blank.
  bool line_consumed_ = false;

  std::string_view line_;
  std::uint32_t line_number_ = 0;
  // The first "\n" at or after newline_from_ (or the text's end): the answer for any start up
  // to it, so that lines ended by "\r" alone do not search the rest of the text each.
  std::size_t newline_from_ = 1;
  std::size_t newline_at_ = 0;
  std::size_t offset_ = 0;
  int column_ = 0;
  bool partially_consumed_tab_ = false;
  std::size_t first_nonspace_ = 0;
  // Where the scan that found first_nonspace_ started on this line, or kNoScan.
  static constexpr std::size_t kNoScan = static_cast<std::size_t>(-1);
  std::size_t nonspace_from_ = kNoScan;
  int first_nonspace_column_ = 0;
  int indent_ = 0;
  bool blank_ = false;
  // Characters counted so far on the line, so columns cost linear time per line.
  std::size_t cursor_byte_ = 0;
  std::uint32_t cursor_chars_ = 0;
  std::uint32_t line_chars_ = 0;
  bool line_chars_known_ = false;
  // Where a thematic-break scan of this line stopped at a character that rules one out:
  // "- - - - a" asks again after every item marker, and the answer stays no.
  char break_scan_char_ = 0;
  std::size_t break_scan_stop_ = 0;
};

// --- Nodes ---------------------------------------------------------------------------------

NodeId BlockParser::make_node(NodeKind k, std::uint32_t line, std::uint32_t column) {
  const NodeId id = new_node(tree_, k);
  info_.resize(tree_.nodes.size());
  state_.segment_ranges.resize(tree_.nodes.size());
  Node& n = tree_.nodes[id];
  n.first_line = line;
  n.first_column = column;
  n.last_line = line;
  return id;
}

NodeId BlockParser::add_child(NodeId parent, NodeKind k, std::size_t start_byte) {
  close_unmatched();
  // A block that cannot hold the new one is finished; its parent is tried next.
  while (!can_contain(kind(parent), k)) parent = finalize(parent);
  const NodeId id = make_node(k, line_number_, char_column(start_byte));
  append_child(tree_, parent, id);
  info_[id].open = true;
  info_[id].last_column = line_char_length();
  tip_ = id;
  return id;
}

void BlockParser::close_unmatched() {
  if (unmatched_closed_) return;
  while (tip_ != last_matched_) {
    VEL_CHECK(tip_ != 0);
    tip_ = finalize(tip_);
  }
  unmatched_closed_ = true;
}

bool BlockParser::has_blank_between(std::uint32_t a, std::uint32_t b) const {
  if (b <= a + 1) return false;
  const std::uint32_t last = std::min<std::uint32_t>(b - 1, blank_count_.size() - 1);
  if (last <= a) return false;
  return blank_count_[last] > blank_count_[a];
}

bool BlockParser::children_separated_by_blank(NodeId parent) const {
  for (NodeId c = tree_.nodes[parent].first_child; c != kNoNode; c = tree_.nodes[c].next) {
    const NodeId n = tree_.nodes[c].next;
    if (n != kNoNode && has_blank_between(tree_.nodes[c].last_line, tree_.nodes[n].first_line)) {
      return true;
    }
  }
  return false;
}

NodeId BlockParser::finalize(NodeId id) {
  info_[id].open = false;
  Node& n = tree_.nodes[id];
  const NodeId parent = n.parent;
  // The last line of a container is that of its last content, never a blank line after it.
  auto take_last_from_children = [&](std::uint32_t own_last, std::uint32_t own_column) {
    n.last_line = own_last;
    n.last_column = own_column;
    if (n.last_child != kNoNode) {
      const Node& last = tree_.nodes[n.last_child];
      if (last.last_line >= n.last_line) {
        n.last_line = last.last_line;
        n.last_column = last.last_column;
      }
    }
  };
  switch (n.kind) {
    case NodeKind::Paragraph:
      resolve_references(id);
      store_content(id);
      if (tree_.nodes[id].literal.empty()) {
        unlink(tree_, id);
      } else {
        state_.inline_containers.push_back(id);
      }
      break;
    case NodeKind::Heading:
      // A setext heading was a paragraph until its underline.
      store_content(id);
      state_.inline_containers.push_back(id);
      break;
    case NodeKind::HtmlBlock:
      store_content(id);
      break;
    case NodeKind::CodeBlock:
      store_content(id);
      if (!n.fenced) {
        // Trailing blank lines are not part of indented code.
        const std::string_view s = n.literal;
        std::size_t keep = 0;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
          if (s[i] != '\n') continue;
          if (!is_blank(s.substr(line_start, i - line_start))) keep = i + 1;
          line_start = i + 1;
        }
        n.literal = s.substr(0, keep);
      }
      break;
    case NodeKind::BlockQuote:
      take_last_from_children(std::max(info_[id].last_marker_line, n.first_line),
                              info_[id].last_column);
      break;
    case NodeKind::FootnoteDefinition:
      // Definitions close in document order, a nested one before the one around it.
      tree_.footnote_definitions.try_emplace(std::string(tree_.texts(id).name), id);
      take_last_from_children(n.first_line, info_[id].last_column);
      break;
    case NodeKind::Item:
    case NodeKind::TaskItem:
    case NodeKind::DescriptionDetails:
    case NodeKind::DescriptionList:
    case NodeKind::Table:
    case NodeKind::Document:
      take_last_from_children(n.first_line, info_[id].last_column);
      break;
    case NodeKind::List: {
      take_last_from_children(n.first_line, info_[id].last_column);
      bool tight = !children_separated_by_blank(id);
      for (NodeId item = n.first_child; tight && item != kNoNode; item = tree_.nodes[item].next) {
        tight = !children_separated_by_blank(item);
      }
      tree_.nodes[id].tight = tight;
      break;
    }
    case NodeKind::DescriptionItem: {
      take_last_from_children(n.first_line, info_[id].last_column);
      bool tight = !children_separated_by_blank(id);
      for (NodeId c = n.first_child; tight && c != kNoNode; c = tree_.nodes[c].next) {
        if (tree_.nodes[c].kind == NodeKind::DescriptionDetails) {
          tight = !children_separated_by_blank(c);
        }
      }
      tree_.nodes[id].tight = tight;
      break;
    }
    default:
      break;
  }
  if (tip_ == id) tip_ = parent;
  return parent;
}

std::string& BlockParser::content(NodeId id) {
  if (id != content_owner_) {
    // Another block's content waits in the store (never seen in practice: only the block
    // at the tip takes lines); this one's is taken back from there.
    if (content_owner_ != kNoNode) store_content(content_owner_);
    content_.assign(tree_.nodes[id].literal);
    content_owner_ = id;
    content_origin_ = tree_.nodes[id].literal.data();
  }
  return content_;
}

void BlockParser::store_content(NodeId id) {
  if (id != content_owner_) return;
  tree_.nodes[id].literal = keep(content_, content_origin_);
  content_.clear();
  content_owner_ = kNoNode;
  content_origin_ = nullptr;
}

std::string_view BlockParser::keep(std::string_view text, const char* origin) {
  // A text that is, byte for byte, the parsed text's own at `origin` is viewed there rather
  // than copied: the parsed text outlives the tree. The comparison makes any origin safe.
  const char* begin = text_.data();
  const char* end = begin + text_.size();
  if (origin != nullptr && origin >= begin && origin <= end &&
      text.size() <= static_cast<std::size_t>(end - origin) &&
      std::memcmp(origin, text.data(), text.size()) == 0) {
    return {origin, text.size()};
  }
  return tree_.text_store.add(text);
}

// --- The current line ----------------------------------------------------------------------

void BlockParser::find_first_nonspace() {
  // Every open container asks again on each line; deeply nested items leave long runs of
  // indentation, so rescanning from each container's offset would cost depth times the run.
  // The bytes between where the last scan started and what it found are all white space, so
  // its answer holds for any offset in between.
  if (nonspace_from_ != kNoScan && nonspace_from_ <= offset_ && offset_ <= first_nonspace_) {
    indent_ = first_nonspace_column_ - column_;
    blank_ = first_nonspace_ >= line_.size();
    return;
  }
  nonspace_from_ = offset_;
  std::size_t i = offset_;
  int col = column_;
  while (i < line_.size()) {
    if (line_[i] == ' ') {
      ++i;
      ++col;
    } else if (line_[i] == '\t') {
      col += kTabStop - (col % kTabStop);
      ++i;
    } else {
      break;
    }
  }
  first_nonspace_ = i;
  first_nonspace_column_ = col;
  indent_ = col - column_;
  blank_ = i >= line_.size();
}

void BlockParser::advance_offset(std::size_t count, bool columns) {
  while (count > 0 && offset_ < line_.size()) {
    if (line_[offset_] == '\t') {
      const int chars_to_tab = kTabStop - (column_ % kTabStop);
      if (columns) {
        // A tab may be consumed partly: the rest of its width still counts as spaces.
        partially_consumed_tab_ = static_cast<std::size_t>(chars_to_tab) > count;
        const int advance = std::min(static_cast<int>(count), chars_to_tab);
        column_ += advance;
        offset_ += partially_consumed_tab_ ? 0 : 1;
        count -= static_cast<std::size_t>(advance);
      } else {
        partially_consumed_tab_ = false;
        column_ += chars_to_tab;
        ++offset_;
        --count;
      }
    } else {
      partially_consumed_tab_ = false;
      ++offset_;
      ++column_;
      --count;
    }
  }
}

std::size_t BlockParser::line_end(std::size_t pos) {
  // Lines end at "\n", "\r" or "\r\n"; searches for one byte run vectorised, where a loop
  // would test every byte twice.
  if (pos < newline_from_ || pos > newline_at_) {
    newline_from_ = pos;
    newline_at_ = std::min(text_.find('\n', pos), text_.size());
  }
  const std::size_t carriage_return = text_.substr(pos, newline_at_ - pos).find('\r');
  return carriage_return == std::string_view::npos ? newline_at_ : pos + carriage_return;
}

std::uint32_t BlockParser::char_column(std::size_t byte) {
  byte = std::min(byte, line_.size());
  if (byte < cursor_byte_) {
    cursor_byte_ = 0;
    cursor_chars_ = 0;
  }
  cursor_chars_ += count_characters(line_.substr(cursor_byte_, byte - cursor_byte_));
  cursor_byte_ = byte;
  return cursor_chars_ + 1;
}

std::uint32_t BlockParser::line_char_length() {
  if (!line_chars_known_) {
    std::size_t e = line_.size();
    while (e > 0 && is_space_or_tab(line_[e - 1])) --e;
    line_chars_ = count_characters(line_.substr(0, e));
    line_chars_known_ = true;
  }
  return line_chars_;
}

void BlockParser::run() {
  const NodeId doc = make_node(NodeKind::Document, 1, 1);
  info_[doc].open = true;
  tip_ = doc;
  std::size_t pos = 0;
  if (options_.front_matter) front_matter(pos);
  while (pos < text_.size()) {
    std::size_t end = line_end(pos);
    process_line(text_.substr(pos, end - pos));
    if (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() &&
        text_[end + 1] == '\n') {
      ++end;
    }
    pos = end + 1;
  }
  while (tip_ != doc) tip_ = finalize(tip_);
  finalize(doc);
  tree_.nodes[doc].last_line = line_number_;
  // Only paragraphs are ever unlinked, and they hold no blocks: every block node still
  // linked is reachable from the document.
  for (const Node& n : tree_.nodes) {
    if (n.parent != kNoNode) tree_.max_depth = std::max<std::uint32_t>(tree_.max_depth, n.depth);
  }
}

void BlockParser::front_matter(std::size_t& pos) {
  auto is_delimiter = [](std::string_view line) {
    return line.size() >= 3 && line.substr(0, 3) == "---" && is_blank(line.substr(3));
  };
  std::size_t p = 0;
  std::uint32_t lines = 0;
  bool opened = false;
  while (p < text_.size()) {
    std::size_t end = line_end(p);
    const std::string_view line = text_.substr(p, end - p);
    if (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() &&
        text_[end + 1] == '\n') {
      ++end;
    }
    const std::size_t next = std::min(end + 1, text_.size());
    ++lines;
    if (!opened) {
      if (!is_delimiter(line)) return;
      opened = true;
    } else if (is_delimiter(line)) {
      const NodeId fm = make_node(NodeKind::FrontMatter, 1, 1);
      Node& n = tree_.nodes[fm];
      n.literal = text_.substr(0, next);
      n.last_line = lines;
      n.last_column = 3;
      append_child(tree_, 0, fm);
      for (std::uint32_t k = 0; k < lines; ++k) blank_count_.push_back(blank_count_.back());
      line_number_ = lines;
      pos = next;
      return;
    }
    p = next;
  }
}

void BlockParser::process_line(std::string_view line) {
  line_ = line;
  ++line_number_;
  nonspace_from_ = kNoScan;
  offset_ = 0;
  column_ = 0;
  partially_consumed_tab_ = false;
  cursor_byte_ = 0;
  cursor_chars_ = 0;
  line_chars_known_ = false;
  break_scan_char_ = 0;
  unmatched_closed_ = false;
  line_consumed_ = false;

  // 1. Match the open blocks against the line's continuation markers.
  NodeId container = 0;
  while (true) {
    const NodeId child = tree_.nodes[container].last_child;
    if (child == kNoNode || !info_[child].open) break;
    find_first_nonspace();
    const Match m = continue_block(child);
    if (m == Match::No) break;
    container = child;
    if (m == Match::LineDone) {
      blank_count_.push_back(blank_count_.back());
      return;
    }
  }
  last_matched_ = container;

  // 2. Open new blocks.
  const bool maybe_lazy = kind(tip_) == NodeKind::Paragraph;
  open_new_blocks(container, maybe_lazy);

  // 3. The rest of the line is text for the deepest block.
  add_text(container);
}

Match BlockParser::continue_block(NodeId block) {
  Node& n = tree_.nodes[block];
  BlockInfo& bi = info_[block];
  switch (n.kind) {
    case NodeKind::BlockQuote:
      if (!blank_ && indent_ <= 3 && line_[first_nonspace_] == '>') {
        advance_offset(first_nonspace_ + 1 - offset_, false);
        if (offset_ < line_.size() && is_space_or_tab(line_[offset_])) advance_offset(1, true);
        bi.last_marker_line = line_number_;
        bi.last_column = line_char_length();
        return Match::Yes;
      }
      return Match::No;
    case NodeKind::Item:
    case NodeKind::TaskItem:
    case NodeKind::DescriptionDetails:
      if (!blank_ && indent_ >= static_cast<int>(bi.marker_offset + bi.padding)) {
        advance_offset(bi.marker_offset + bi.padding, true);
        return Match::Yes;
      }
      if (blank_ && n.first_child != kNoNode) {
        advance_offset(first_nonspace_ - offset_, false);
        return Match::Yes;
      }
      return Match::No;
    case NodeKind::FootnoteDefinition:
      if (!blank_ && indent_ >= kCodeIndent) {
        advance_offset(kCodeIndent, true);
        return Match::Yes;
      }
      if (blank_) {
        advance_offset(first_nonspace_ - offset_, false);
        return Match::Yes;
      }
      return Match::No;
    case NodeKind::List:
    case NodeKind::DescriptionList:
    case NodeKind::DescriptionItem:
      return Match::Yes;
    case NodeKind::CodeBlock:
      if (n.fenced) {
        const NodeExtra& fence = tree_.extra(block);
        if (!blank_ && indent_ <= 3 && line_[first_nonspace_] == fence.fence_char) {
          std::size_t i = first_nonspace_;
          while (i < line_.size() && line_[i] == fence.fence_char) ++i;
          if (i - first_nonspace_ >= fence.fence_length && is_blank(line_.substr(i))) {
            n.closed = true;
            n.last_line = line_number_;
            bi.last_column = line_char_length();
            n.last_column = bi.last_column;
            finalize(block);
            return Match::LineDone;
          }
        }
        // Up to the opening fence's indentation is removed from each line.
        for (std::uint32_t k = bi.fence_offset;
             k > 0 && offset_ < line_.size() && is_space_or_tab(line_[offset_]); --k) {
          advance_offset(1, true);
        }
        return Match::Yes;
      }
      if (indent_ >= kCodeIndent) {
        advance_offset(kCodeIndent, true);
        return Match::Yes;
      }
      if (blank_) {
        advance_offset(first_nonspace_ - offset_, false);
        return Match::Yes;
      }
      return Match::No;
    case NodeKind::HtmlBlock:
      if (blank_ && (n.html_block_type == 6 || n.html_block_type == 7)) return Match::No;
      return Match::Yes;
    case NodeKind::Paragraph:
    case NodeKind::Table:
      return blank_ ? Match::No : Match::Yes;
    default:
      return Match::No;
  }
}

void BlockParser::open_new_blocks(NodeId& container, bool maybe_lazy) {
  while (kind(container) != NodeKind::CodeBlock && kind(container) != NodeKind::HtmlBlock) {
    find_first_nonspace();
    // Nothing starts on the blank rest of a line.
    if (blank_) break;
    const bool indented = indent_ >= kCodeIndent;
    const char c = line_[first_nonspace_];
    const bool in_paragraph = kind(container) == NodeKind::Paragraph;
    if (!indented && c == '>') {
      const std::size_t marker = first_nonspace_;
      advance_offset(first_nonspace_ + 1 - offset_, false);
      if (offset_ < line_.size() && is_space_or_tab(line_[offset_])) advance_offset(1, true);
      container = add_child(container, NodeKind::BlockQuote, marker);
      info_[container].last_marker_line = line_number_;
      continue;
    }
    if (!indented && c == '#' && try_atx_heading(container)) break;
    if (!indented && (c == '`' || c == '~') && try_fence(container)) break;
    if (!indented && c == '<') {
      // A lone tag cannot interrupt a paragraph, and that includes a line that would
      // otherwise be the paragraph's lazy continuation (no new block opened on it yet).
      const bool lazy = maybe_lazy && container == last_matched_;
      const int type = html_block_start(line_.substr(first_nonspace_), in_paragraph || lazy);
      if (type != 0) {
        container = add_child(container, NodeKind::HtmlBlock, first_nonspace_);
        node(container).html_block_type = static_cast<std::uint8_t>(type);
        break;
      }
    }
    if (!indented && in_paragraph && (c == '=' || c == '-') && try_setext(container)) break;
    if (!indented && (c == '*' || c == '-' || c == '_') && is_thematic_break(c)) {
      container = add_child(container, NodeKind::ThematicBreak, first_nonspace_);
      advance_to_end();
      finalize(container);
      break;
    }
    if (!indented && c == '[' && options_.footnotes && try_footnote_definition(container)) {
      continue;
    }
    if (!indented && c == ':' && options_.definition_lists && try_definition_details(container)) {
      continue;
    }
    if (!indented && try_list_item(container, in_paragraph)) continue;
    // A delimiter row turns the paragraph's last line into a table header; any other
    // block start takes precedence.
    if (!indented && in_paragraph && options_.tables && try_table(container)) break;
    // Indented code cannot interrupt a paragraph, unless a new block on this line has
    // already closed it.
    if (indented && !(maybe_lazy && container == last_matched_)) {
      advance_offset(kCodeIndent, true);
      find_first_nonspace();
      container = add_child(container, NodeKind::CodeBlock, first_nonspace_);
      break;
    }
    break;
  }
}

bool BlockParser::is_thematic_break(char c) {
  if (c == break_scan_char_ && first_nonspace_ < break_scan_stop_) return false;
  std::size_t count = 0;
  for (std::size_t i = first_nonspace_; i < line_.size(); ++i) {
    if (line_[i] == c) {
      ++count;
    } else if (!is_space_or_tab(line_[i])) {
      break_scan_char_ = c;
      break_scan_stop_ = i;
      return false;
    }
  }
  return count >= 3;
}

bool BlockParser::try_atx_heading(NodeId& container) {
  std::size_t i = first_nonspace_;
  while (i < line_.size() && line_[i] == '#' && i - first_nonspace_ < 7) ++i;
  const std::size_t level = i - first_nonspace_;
  if (level > 6 || (i < line_.size() && !is_space_or_tab(line_[i]))) return false;
  const std::size_t start = first_nonspace_;
  std::size_t content_start = i;
  while (content_start < line_.size() && is_space_or_tab(line_[content_start])) ++content_start;
  std::string content(trim(line_.substr(content_start)));
  Attributes attrs;
  bool has_attrs = false;
  if (options_.heading_attributes) {
    has_attrs = take_trailing_attributes(content, attrs);
    strip_closing_hashes(content);
    if (!has_attrs) {
      has_attrs = take_trailing_attributes(content, attrs);
      if (has_attrs) strip_closing_hashes(content);
    }
  } else {
    strip_closing_hashes(content);
  }
  container = add_child(container, NodeKind::Heading, start);
  Node& h = node(container);
  h.heading_level = static_cast<std::uint8_t>(level);
  h.literal = keep(content, line_.data() + content_start);
  if (has_attrs) {
    extra_of(tree_, container).attributes =
        static_cast<std::uint32_t>(tree_.attribute_blocks.size());
    tree_.attribute_blocks.push_back(std::move(attrs));
  }
  add_segment(container, 0, line_number_, char_column(content_start));
  node(container).last_column = line_char_length();
  advance_to_end();
  finalize(container);
  return true;
}

bool BlockParser::try_fence(NodeId& container) {
  const char fence = line_[first_nonspace_];
  std::size_t i = first_nonspace_;
  while (i < line_.size() && line_[i] == fence) ++i;
  const std::size_t length = i - first_nonspace_;
  if (length < 3) return false;
  const std::string_view raw_info = trim(line_.substr(i));
  if (fence == '`' && raw_info.find('`') != std::string_view::npos) return false;
  const int fence_offset = indent_;
  container = add_child(container, NodeKind::CodeBlock, first_nonspace_);
  Node& code = node(container);
  code.fenced = true;
  NodeExtra& extra = extra_of(tree_, container);
  extra.fence_char = fence;
  extra.fence_length = static_cast<std::uint32_t>(length);
  if (!raw_info.empty()) extra.texts.info = tree_.text_store.add(unescape_text(raw_info));
  info_[container].fence_offset = static_cast<std::uint32_t>(fence_offset);
  if (options_.fenced_code_attributes && !raw_info.empty() && raw_info.back() == '}') {
    Attributes attrs;
    bool ok = false;
    if (raw_info.front() == '{') {
      ok = parse_attribute_block(raw_info, 0, attrs) == raw_info.size();
    } else {
      // "lang {...}": the word becomes the first class.
      std::size_t w = 0;
      while (w < raw_info.size() && !is_space_or_tab(raw_info[w])) ++w;
      std::size_t b = w;
      while (b < raw_info.size() && is_space_or_tab(raw_info[b])) ++b;
      if (b > w && b < raw_info.size() && raw_info[b] == '{' &&
          parse_attribute_block(raw_info, b, attrs) == raw_info.size()) {
        attrs.classes.insert(attrs.classes.begin(), unescape_text(raw_info.substr(0, w)));
        ok = true;
      }
    }
    if (ok) {
      extra.attributes = static_cast<std::uint32_t>(tree_.attribute_blocks.size());
      tree_.attribute_blocks.push_back(std::move(attrs));
    }
  }
  advance_to_end();
  return true;
}

bool BlockParser::try_setext(NodeId& container) {
  const char c = line_[first_nonspace_];
  std::size_t i = first_nonspace_;
  while (i < line_.size() && line_[i] == c) ++i;
  if (!is_blank(line_.substr(i))) return false;
  // Link reference definitions at the start of the paragraph are not heading text.
  resolve_references(container);
  std::string& text = content(container);
  if (text.empty()) return false;
  Node& p = node(container);
  p.kind = NodeKind::Heading;
  p.setext = true;
  p.heading_level = c == '=' ? 1 : 2;
  while (!text.empty() && (text.back() == '\n' || is_space_or_tab(text.back()))) {
    text.pop_back();
  }
  if (options_.heading_attributes) {
    Attributes attrs;
    if (take_trailing_attributes(text, attrs)) {
      extra_of(tree_, container).attributes =
          static_cast<std::uint32_t>(tree_.attribute_blocks.size());
      tree_.attribute_blocks.push_back(std::move(attrs));
    }
  }
  p.last_line = line_number_;
  p.last_column = line_char_length();
  advance_to_end();
  finalize(container);
  // The paragraph was the deepest open block, so nothing below it is left to close.
  unmatched_closed_ = true;
  return true;
}

bool BlockParser::try_footnote_definition(NodeId& container) {
  const std::string_view rest = line_.substr(first_nonspace_);
  if (!rest.starts_with("[^")) return false;
  std::size_t i = 2;
  while (i < rest.size() && rest[i] != ']' && !is_space_or_tab(rest[i])) ++i;
  if (i == 2 || i + 1 >= rest.size() || rest[i] != ']' || rest[i + 1] != ':' ||
      i - 2 > kMaxLabelLength) {
    return false;
  }
  const std::size_t start = first_nonspace_;
  container = add_child(container, NodeKind::FootnoteDefinition, start);
  texts_of(tree_, container).name =
      tree_.text_store.add(normalize_label(rest.substr(2, i - 2)));
  advance_offset(start + i + 2 - offset_, false);
  find_first_nonspace();
  advance_offset(first_nonspace_ - offset_, true);
  return true;
}

NodeId BlockParser::make_term_item(NodeId paragraph) {
  if (info_[paragraph].open) finalize(paragraph);
  // The paragraph's place and positions; new nodes may move the arena.
  const Node& para = tree_.nodes[paragraph];
  const struct {
    NodeId previous;
    std::uint32_t first_line, first_column, last_line, last_column;
  } p{para.previous, para.first_line, para.first_column, para.last_line, para.last_column};
  NodeId list = p.previous;
  if (list != kNoNode && kind(list) == NodeKind::DescriptionList) {
    info_[list].open = true;
  } else {
    list = make_node(NodeKind::DescriptionList, p.first_line, p.first_column);
    insert_after(tree_, paragraph, list);
    info_[list].open = true;
  }
  unlink(tree_, paragraph);
  const NodeId item = make_node(NodeKind::DescriptionItem, p.first_line, p.first_column);
  append_child(tree_, list, item);
  info_[item].open = true;
  const NodeId term = make_node(NodeKind::DescriptionTerm, p.first_line, p.first_column);
  append_child(tree_, item, term);
  node(term).last_line = p.last_line;
  node(term).last_column = p.last_column;
  append_child(tree_, term, paragraph);
  tip_ = item;
  return item;
}

bool BlockParser::try_definition_details(NodeId& container) {
  const std::size_t marker = first_nonspace_;
  if (marker + 1 < line_.size() && !is_space_or_tab(line_[marker + 1])) return false;
  NodeId item;
  if (kind(container) == NodeKind::Paragraph) {
    resolve_references(container);
    if (content(container).empty()) return false;
    item = make_term_item(container);
  } else if (kind(container) == NodeKind::DescriptionItem) {
    close_unmatched();
    item = container;
  } else {
    const NodeId last = node(container).last_child;
    if (last == kNoNode || kind(last) != NodeKind::Paragraph || info_[last].open || tip_ != container) {
      return false;
    }
    item = make_term_item(last);
  }
  last_matched_ = item;
  unmatched_closed_ = true;
  // The ":" works like a list marker one character wide.
  const std::uint32_t marker_offset = static_cast<std::uint32_t>(indent_);
  advance_offset(marker + 1 - offset_, false);
  const std::uint32_t padding = consume_marker_spaces(1);
  container = add_child(item, NodeKind::DescriptionDetails, marker);
  info_[container].marker_offset = marker_offset;
  info_[container].padding = padding;
  return true;
}

bool BlockParser::try_table(NodeId& container) {
  std::vector<Alignment> alignments;
  if (!parse_delimiter_row(line_.substr(first_nonspace_), alignments)) return false;
  resolve_references(container);
  Node& p = node(container);
  std::string& text = content(container);
  if (text.empty()) return false;
  // The header is the paragraph's last line.
  const std::size_t last_start =
      text.size() >= 2 ? text.rfind('\n', text.size() - 2) : std::string::npos;
  const std::size_t header_start = last_start == std::string::npos ? 0 : last_start + 1;
  std::string_view header_line(text);
  header_line = header_line.substr(header_start, text.size() - 1 - header_start);
  while (!header_line.empty() && is_space_or_tab(header_line.front())) header_line.remove_prefix(1);
  const std::string header(header_line);
  if (split_row(header).size() != alignments.size()) return false;
  SegmentRange& range = state_.segment_ranges[container];
  VEL_CHECK(range.end > range.begin);
  const Segment header_segment = state_.segments[range.end - 1];
  NodeId parent = p.parent;
  if (header_start == 0) {
    // The whole paragraph is the header: it gives way to the table.
    info_[container].open = false;
    tip_ = parent;
    unlink(tree_, container);
    content_.clear();
    content_owner_ = kNoNode;
    content_origin_ = nullptr;
  } else {
    text.resize(header_start);
    --range.end;
    const Segment& before = state_.segments[range.end - 1];
    p.last_line = before.line;
    finalize(container);
  }
  unmatched_closed_ = true;
  last_matched_ = parent;
  const NodeId table = make_node(NodeKind::Table, header_segment.line, header_segment.column);
  append_child(tree_, parent, table);
  info_[table].open = true;
  tip_ = table;
  extra_of(tree_, table).alignments = static_cast<std::uint32_t>(tree_.column_alignments.size());
  tree_.column_alignments.push_back(std::move(alignments));
  // The header keeps the line and column its paragraph line had.
  add_table_row(table, header, header_segment.line, header_segment.column, true);
  const std::uint32_t header_chars = count_characters(trim(header));
  node(node(table).first_child).last_column = header_segment.column + header_chars - 1;
  node(table).last_line = line_number_;
  advance_to_end();
  container = table;
  return true;
}

void BlockParser::add_table_row(NodeId table, std::string_view row, std::uint32_t line,
                                std::uint32_t column, bool header) {
  const NodeId r = make_node(NodeKind::TableRow, line, column);
  node(r).header_row = header;
  append_child(tree_, table, r);
  // Every row has the header's width: missing cells are empty, extra ones dropped.
  std::size_t columns = tree_.alignments(table).size();
  const std::vector<CellText> cells = split_row(row);
  // A wide header over many short rows asks for the product of the two in empty cells, each
  // a node here and a cell of the document: past the budget a row keeps the cells it has,
  // and the reader reports the overrun.
  if (columns > cells.size() && state_.budget != nullptr &&
      !state_.budget->charge(BudgetItem::DocumentTree,
                             (columns - cells.size()) * kPaddedCellBytes)) {
    columns = cells.size();
  }
  std::size_t counted_bytes = 0;
  std::uint32_t counted_chars = 0;
  for (std::size_t k = 0; k < columns; ++k) {
    const bool present = k < cells.size();
    if (present) {
      counted_chars += count_characters(row.substr(counted_bytes, cells[k].start - counted_bytes));
      counted_bytes = cells[k].start;
    }
    const std::uint32_t cell_column = column + (present ? counted_chars : 0);
    const NodeId cell = make_node(NodeKind::TableCell, line, cell_column);
    append_child(tree_, r, cell);
    if (present) node(cell).literal = tree_.text_store.add(cells[k].text);
    add_segment(cell, 0, line, cell_column);
    state_.inline_containers.push_back(cell);
  }
  node(table).last_line = line;
}

std::uint32_t BlockParser::consume_marker_spaces(std::size_t marker_width) {
  const std::size_t save_offset = offset_;
  const int save_column = column_;
  const bool save_tab = partially_consumed_tab_;
  for (int k = 0; k <= 4 && offset_ < line_.size() && is_space_or_tab(line_[offset_]); ++k) {
    advance_offset(1, true);
  }
  const int width = column_ - save_column;
  // Five or more spaces start indented code inside the item, and a blank item's content
  // column is one past the marker: either way one space belongs to the marker.
  if (width >= 5 || width < 1 || offset_ >= line_.size()) {
    offset_ = save_offset;
    column_ = save_column;
    partially_consumed_tab_ = save_tab;
    if (offset_ < line_.size() && is_space_or_tab(line_[offset_])) advance_offset(1, true);
    return static_cast<std::uint32_t>(marker_width + 1);
  }
  return static_cast<std::uint32_t>(marker_width + static_cast<std::size_t>(width));
}

bool BlockParser::try_list_item(NodeId& container, bool in_paragraph) {
  const std::size_t p = first_nonspace_;
  const char c = line_[p];
  std::size_t marker_length;
  ListType type;
  ListDelimiter delimiter = ListDelimiter::None;
  std::uint32_t start = 0;
  if (c == '*' || c == '+' || c == '-') {
    marker_length = 1;
    type = ListType::Bullet;
  } else if (is_ascii_digit(c)) {
    std::size_t i = p;
    while (i < line_.size() && is_ascii_digit(line_[i]) && i - p < kMaxListDigits) {
      start = start * 10 + static_cast<std::uint32_t>(line_[i] - '0');
      ++i;
    }
    if (i >= line_.size() || (line_[i] != '.' && line_[i] != ')')) return false;
    delimiter = line_[i] == '.' ? ListDelimiter::Period : ListDelimiter::Paren;
    marker_length = i + 1 - p;
    type = ListType::Ordered;
  } else {
    return false;
  }
  const std::size_t after = p + marker_length;
  if (after < line_.size() && !is_space_or_tab(line_[after])) return false;
  // An item interrupting a paragraph must have content, and an ordered one must start at 1.
  if (in_paragraph && (is_blank(line_.substr(after)) || (type == ListType::Ordered && start != 1))) {
    return false;
  }
  const std::uint32_t marker_offset = static_cast<std::uint32_t>(indent_);
  advance_offset(after - offset_, false);
  const std::uint32_t padding = consume_marker_spaces(marker_length);
  const bool same_list = kind(container) == NodeKind::List && node(container).list_type == type &&
                         (type == ListType::Bullet ? tree_.extra(container).bullet_char == c
                                                   : node(container).list_delimiter == delimiter);
  if (!same_list) {
    container = add_child(container, NodeKind::List, p);
    Node& list = node(container);
    list.list_type = type;
    list.list_delimiter = delimiter;
    list.tight = true;
    NodeExtra& extra = extra_of(tree_, container);
    extra.bullet_char = type == ListType::Bullet ? c : '\0';
    extra.list_start = start;
  }
  container = add_child(container, NodeKind::Item, p);
  info_[container].marker_offset = marker_offset;
  info_[container].padding = padding;
  return true;
}

void BlockParser::add_segment(NodeId block, std::uint32_t offset, std::uint32_t line,
                              std::uint32_t column) {
  const auto index = static_cast<std::uint32_t>(state_.segments.size());
  state_.segments.push_back(Segment{offset, line, column});
  SegmentRange& range = state_.segment_ranges[block];
  if (range.begin == range.end) range.begin = index;
  range.end = index + 1;
}

void BlockParser::add_content_line(NodeId block, bool paragraph, bool lazy) {
  Node& n = node(block);
  std::string& literal = content(block);
  // Paragraph lines start at their first non-space character, except that a lazy line
  // keeps its indentation (as the reference implementation does; it shows only in a code
  // span that runs over the line end).
  if (paragraph && literal.empty()) {
    n.first_line = line_number_;
    n.first_column = char_column(first_nonspace_);
  }
  if (paragraph && (!lazy || literal.empty())) advance_offset(first_nonspace_ - offset_, false);
  const std::size_t start = literal.size();
  if (partially_consumed_tab_) {
    // The rest of a tab that container markers consumed in part is spaces.
    ++offset_;
    literal.append(static_cast<std::size_t>(kTabStop - (column_ % kTabStop)), ' ');
  }
  offset_ = std::min(offset_, line_.size());
  if (literal.empty()) content_origin_ = line_.data() + offset_;
  if (paragraph) {
    const std::size_t indent = literal.size() - start + (first_nonspace_ - offset_);
    add_segment(block, static_cast<std::uint32_t>(start + indent), line_number_,
                char_column(first_nonspace_));
  }
  literal.append(line_.substr(offset_));
  literal += '\n';
  // Trailing blank lines of indented code are not its content.
  if (!(n.kind == NodeKind::CodeBlock && !n.fenced && blank_)) {
    n.last_line = line_number_;
    n.last_column = line_char_length();
  }
}

void BlockParser::add_text(NodeId container) {
  find_first_nonspace();
  const bool new_blocks = container != last_matched_;
  if (!new_blocks && tip_ != last_matched_ && kind(tip_) == NodeKind::Paragraph && !blank_) {
    // A lazy continuation line: the unmatched blocks stay open.
    add_content_line(tip_, true, true);
    blank_count_.push_back(blank_count_.back());
    return;
  }
  close_unmatched();
  blank_count_.push_back(blank_count_.back() + (blank_ && !line_consumed_ ? 1 : 0));
  if (line_consumed_) return;
  switch (kind(container)) {
    case NodeKind::CodeBlock:
      add_content_line(container, false);
      return;
    case NodeKind::HtmlBlock: {
      add_content_line(container, false);
      const int type = node(container).html_block_type;
      if (type <= 5 && html_block_end(line_.substr(std::min(offset_, line_.size())), type)) {
        finalize(container);
      }
      return;
    }
    case NodeKind::Paragraph:
      add_content_line(container, true);
      return;
    case NodeKind::Table:
      if (!blank_) {
        add_table_row(container, line_.substr(first_nonspace_), line_number_,
                      char_column(first_nonspace_), false);
        node(node(container).last_child).last_column = line_char_length();
        info_[container].last_column = line_char_length();
      }
      return;
    case NodeKind::Heading:
    case NodeKind::ThematicBreak:
      return;
    default:
      break;
  }
  if (blank_) return;
  if (options_.task_lists && kind(container) == NodeKind::Item &&
      node(container).first_child == kNoNode) {
    const std::size_t p = first_nonspace_;
    if (p + 2 < line_.size() && line_[p] == '[' && line_[p + 2] == ']' &&
        (line_[p + 1] == ' ' || line_[p + 1] == '\t' || line_[p + 1] == 'x' ||
         line_[p + 1] == 'X') &&
        (p + 3 == line_.size() || is_space_or_tab(line_[p + 3]))) {
      Node& item = node(container);
      item.kind = NodeKind::TaskItem;
      if (line_[p + 1] == 'x' || line_[p + 1] == 'X') {
        extra_of(tree_, container).task_check = line_[p + 1];
      }
      advance_offset(p + 3 - offset_, false);
      find_first_nonspace();
      if (blank_) return;
    }
  }
  const NodeId paragraph = add_child(container, NodeKind::Paragraph, first_nonspace_);
  add_content_line(paragraph, true);
}

// --- Link reference definitions ------------------------------------------------------------

std::size_t BlockParser::parse_reference(std::string_view s, std::size_t pos) {
  // Continuation lines keep their indentation; a definition may have up to three spaces.
  for (int k = 0; k < 3 && pos < s.size() && s[pos] == ' '; ++k) ++pos;
  if (pos >= s.size() || s[pos] != '[') return std::string_view::npos;
  const std::size_t label_end = scan_link_label(s, pos);
  if (label_end == std::string_view::npos || label_end >= s.size() || s[label_end] != ':') {
    return std::string_view::npos;
  }
  const std::string_view label = s.substr(pos + 1, label_end - pos - 2);
  const std::size_t dest_start = skip_link_whitespace(s, label_end + 1);
  std::string_view dest;
  const std::size_t dest_end = scan_link_destination(s, dest_start, dest, false);
  if (dest_end == std::string_view::npos) return dest_end;
  auto line_end_after = [&](std::size_t i) -> std::size_t {
    while (i < s.size() && is_space_or_tab(s[i])) ++i;
    if (i == s.size()) return i;
    if (s[i] == '\n') return i + 1;
    return std::string_view::npos;
  };
  std::string_view title;
  bool has_title = false;
  std::size_t end = std::string_view::npos;
  const std::size_t title_start = skip_link_whitespace(s, dest_end);
  if (title_start > dest_end) {
    const std::size_t title_end = scan_link_title(s, title_start, title);
    if (title_end != std::string_view::npos) {
      end = line_end_after(title_end);
      has_title = end != std::string_view::npos;
    }
  }
  if (!has_title) {
    title = {};
    end = line_end_after(dest_end);
    if (end == std::string_view::npos) return end;
  }
  std::string key = normalize_label(label);
  // The first definition of a label wins. Its texts are kept once, in the store, and every
  // link that uses it views them there.
  if (!key.empty() && !state_.references.contains(key)) {
    const std::string url = unescape_text(dest);
    const std::string kept_title = unescape_text(title);
    state_.references.emplace(std::move(key),
                              Reference{keep(url, dest.data()), keep(kept_title, title.data())});
  }
  return end;
}

void BlockParser::resolve_references(NodeId paragraph) {
  std::string& s = content(paragraph);
  std::size_t pos = 0;
  while (pos < s.size()) {
    const std::size_t end = parse_reference(s, pos);
    if (end == std::string_view::npos) break;
    pos = end;
  }
  if (pos == 0) return;
  // What remains starts a paragraph, without the indentation its line kept.
  while (pos < s.size() && is_space_or_tab(s[pos])) ++pos;
  s.erase(0, pos);
  if (content_origin_ != nullptr) content_origin_ += pos;
  SegmentRange& range = state_.segment_ranges[paragraph];
  while (range.begin < range.end && state_.segments[range.begin].offset < pos) ++range.begin;
  for (std::uint32_t k = range.begin; k < range.end; ++k) {
    state_.segments[k].offset -= static_cast<std::uint32_t>(pos);
  }
  if (range.begin < range.end) {
    node(paragraph).first_line = state_.segments[range.begin].line;
    node(paragraph).first_column = state_.segments[range.begin].column;
  }
}

}  // namespace

void parse_blocks(ParseState& state, std::string_view text) {
  BlockParser parser(state, text);
  parser.run();
}

}  // namespace vel::markdown::parse::detail
