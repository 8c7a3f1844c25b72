// Phase 2: the inline content of paragraphs, headings and table cells. One left-to-right
// scan builds a flat list of nodes under the container, with stacks of delimiter runs and
// brackets; emphasis and links then wrap ranges of siblings. Every search that could be
// repeated from many starting points remembers its last answer, so time stays linear.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "markdown/parse/internal.hpp"

namespace vel::markdown::parse::detail {
namespace {

// A domain longer than any the DNS allows is not linked; the bound keeps a failed
// extended-autolink attempt from rescanning a long run of domain characters.
constexpr std::size_t kMaxDomainLength = 253;

constexpr std::string_view kLeftSingleQuote = "\xE2\x80\x98";
constexpr std::string_view kRightSingleQuote = "\xE2\x80\x99";
constexpr std::string_view kLeftDoubleQuote = "\xE2\x80\x9C";
constexpr std::string_view kRightDoubleQuote = "\xE2\x80\x9D";
constexpr std::string_view kEnDash = "\xE2\x80\x93";
constexpr std::string_view kEmDash = "\xE2\x80\x94";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::string_view kLeftGuillemet = "\xC2\xAB";
constexpr std::string_view kRightGuillemet = "\xC2\xBB";
constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// A code span's text without the one space inside each backtick run, which lets the text
// start or end with a backtick; text of spaces only keeps them all.
std::string_view strip_code_padding(std::string_view text) {
  if (text.size() >= 2 && text.front() == ' ' && text.back() == ' ' &&
      text.find_first_not_of(' ') != std::string_view::npos) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

struct Delimiter {
  NodeId node;
  char ch;
  std::uint32_t count;     // delimiters of the run still unused
  std::uint32_t original;  // the run's length as written
  bool can_open;
  bool can_close;
  int previous;
  int next;
};

enum class BracketKind : std::uint8_t { Link, Image, InlineNote };

struct Bracket {
  NodeId node;  // the text node of "[", "![" or "^["
  BracketKind kind;
  std::size_t open;           // content offset of the opening bracket text
  std::size_t content_start;  // content offset after it
  std::size_t delimiter_mark;
  std::uint32_t sequence;
};

// Remembers the last answer of a forward search for one pattern: a search from any start
// between the remembered start and the remembered hit has the same answer.
struct FindCache {
  std::size_t from = std::string_view::npos;
  std::size_t at = std::string_view::npos;

  // Whether a search from this start has the remembered answer.
  bool answers(std::size_t start) const {
    return from != std::string_view::npos && start >= from &&
           (at == std::string_view::npos || start <= at);
  }
  // Starts remembering a search from this start that has found nothing yet.
  void restart(std::size_t start) {
    from = start;
    at = std::string_view::npos;
  }
};

struct Span {
  std::uint32_t first;
  std::uint32_t last;
};

// Domains may hold any character but white space and the P categories of punctuation
// (symbols such as emoji are allowed).
bool is_domain_char(char32_t c) {
  if (is_unicode_whitespace(c)) return false;
  switch (unicode::general_category(c)) {
    case unicode::GeneralCategory::Pc:
    case unicode::GeneralCategory::Pd:
    case unicode::GeneralCategory::Ps:
    case unicode::GeneralCategory::Pe:
    case unicode::GeneralCategory::Pi:
    case unicode::GeneralCategory::Pf:
    case unicode::GeneralCategory::Po:
      return false;
    default:
      return true;
  }
}

// Where assign_positions maps one node's start or end.
struct PositionQuery {
  std::uint32_t offset;
  NodeId node;
  bool last;
};

// Vectors that the parse of every inline container reuses, so that a paragraph allocates
// nothing of its own once the first few have grown them.
struct InlineBuffers {
  std::vector<Span> spans;
  std::vector<Delimiter> delimiters;
  std::vector<Bracket> brackets;
  std::vector<PositionQuery> queries;
  std::vector<NodeId> stack;
  std::vector<NodeId> texts;
};

bool is_email_local_char(char c) {
  return is_ascii_alnum(c) || c == '.' || c == '+' || c == '-' || c == '_';
}

// Which characters stop a run of text; the same for every container of one parse.
struct CharTables {
  explicit CharTables(const Options& options) {
    for (char c : std::string_view("\n\\`&<[]!*_")) special[static_cast<unsigned char>(c)] = true;
    if (options.strikethrough || options.subscript) special['~'] = true;
    if (options.superscript || options.inline_footnotes) special['^'] = true;
    if (options.dollar_math) special['$'] = true;
    if (options.smart_punctuation) {
      for (char c : std::string_view("\"'-.>")) special[static_cast<unsigned char>(c)] = true;
    }
    text_stop = special;
    if (options.extended_autolinks) text_stop['w'] = text_stop['h'] = text_stop['f'] = true;
  }

  std::array<bool, 256> special{};
  // The special characters and the letters an extended autolink starts with: where a run of
  // text has to look closer.
  std::array<bool, 256> text_stop{};
};

class InlineParser {
 public:
  InlineParser(ParseState& state, NodeId container, const CharTables& tables,
               InlineBuffers& buffers)
      : state_(state),
        tree_(state.tree),
        options_(state.options),
        container_(container),
        special_(tables.special),
        text_stop_(tables.text_stop),
        buffers_(buffers),
        spans_(buffers.spans),
        delimiters_(buffers.delimiters),
        brackets_(buffers.brackets) {
    spans_.clear();
    delimiters_.clear();
    brackets_.clear();
  }

  void run();

 private:
  // --- Nodes ---
  NodeId make(NodeKind kind, std::size_t first, std::size_t last);
  NodeId add(NodeKind kind, std::size_t first, std::size_t last);
  // The literal must live as long as the tree: a slice of the content, a constant, or kept.
  void add_text(std::string_view literal, std::size_t first, std::size_t last);
  std::string_view keep(std::string_view text) { return tree_.text_store.add(text); }
  Span& span(NodeId id) { return spans_[id - first_id_]; }

  // --- Scanning ---
  void handle_newline();
  void handle_backslash();
  void handle_backticks();
  void handle_entity();
  void handle_less_than();
  void handle_close_bracket();
  void handle_delimiters(char c);
  void handle_dollar();
  void handle_dashes();
  void handle_text();
  void push_bracket(BracketKind kind, std::size_t length);
  bool try_autolink(std::size_t p);
  bool try_html(std::size_t p);
  bool try_www(std::size_t i, std::size_t run_start);
  bool try_scheme(std::size_t i, std::size_t run_start);
  void link_emails();
  void link_emails_in(NodeId text);
  std::size_t scan_domain(std::size_t i, bool need_period);
  std::size_t trim_autolink_end(std::size_t start, std::size_t end) const;
  void add_autolink(std::size_t start, std::size_t end, std::string url);
  std::size_t find_cached(FindCache& cache, std::string_view pattern, std::size_t from);
  std::size_t find_math_closer(std::size_t from);
  std::size_t find_code_opener(std::size_t from);
  bool try_backtick_math();
  std::size_t find_backtick_closer(std::size_t from, std::size_t length);
  void attach_attributes(NodeId node, std::size_t& end);
  bool bracket_active(const Bracket& b) const {
    return b.kind != BracketKind::Link || b.sequence >= link_floor_;
  }

  // --- Delimiters and brackets ---
  void remove_delimiter(int index);
  void truncate_delimiters(std::size_t mark);
  void process_emphasis(std::size_t mark);
  void wrap_after(NodeId opener, NodeId wrapper);
  void pop_bracket();
  void make_inline_note(const Bracket& b, std::size_t close);

  // --- Finishing ---
  void join_texts(NodeId first);
  void consolidate_text();
  void assign_positions();

  ParseState& state_;
  Tree& tree_;
  const Options& options_;
  NodeId container_;
  std::string_view s_;
  std::size_t pos_ = 0;
  const std::array<bool, 256>& special_;
  const std::array<bool, 256>& text_stop_;
  NodeId first_id_ = 0;
  InlineBuffers& buffers_;
  std::vector<Span>& spans_;

  std::vector<Delimiter>& delimiters_;
  int last_delimiter_ = -1;
  std::vector<Bracket>& brackets_;
  std::uint32_t bracket_sequence_ = 0;
  // Link openers pushed before this sequence number are inactive: a link closed after them.
  std::uint32_t link_floor_ = 0;
  std::size_t open_link_brackets_ = 0;
  // Paragraphs of inline notes: they hang under their definitions, outside the container.
  std::vector<NodeId> note_paragraphs_;

  FindCache comment_end_;
  FindCache instruction_end_;
  FindCache cdata_end_;
  FindCache declaration_end_;
  FindCache display_math_end_;
  FindCache math_end_;
  FindCache code_opener_;
  bool backticks_indexed_ = false;
  // For each run length, the starts of the backtick runs of that length and a cursor.
  std::unordered_map<std::size_t, std::pair<std::vector<std::size_t>, std::size_t>> backticks_;
};

// --- Nodes ---------------------------------------------------------------------------------

NodeId InlineParser::make(NodeKind kind, std::size_t first, std::size_t last) {
  const NodeId id = new_node(tree_, kind);
  spans_.push_back(Span{static_cast<std::uint32_t>(first),
                        static_cast<std::uint32_t>(std::max(first, last))});
  return id;
}

NodeId InlineParser::add(NodeKind kind, std::size_t first, std::size_t last) {
  const NodeId id = make(kind, first, last);
  append_child(tree_, container_, id);
  return id;
}

void InlineParser::add_text(std::string_view literal, std::size_t first, std::size_t last) {
  if (literal.empty()) return;
  const NodeId id = add(NodeKind::Text, first, last);
  tree_.nodes[id].literal = literal;
}

// --- The scan ------------------------------------------------------------------------------

void InlineParser::run() {
  // The content stays in the tree's text store: most text nodes are slices of it.
  s_ = tree_.nodes[container_].literal;
  tree_.nodes[container_].literal = {};
  // Trailing white space of the whole content is never content (nor a hard break).
  while (!s_.empty() && (s_.back() == ' ' || s_.back() == '\t' || s_.back() == '\n')) {
    s_.remove_suffix(1);
  }
  first_id_ = static_cast<NodeId>(tree_.nodes.size());
  while (pos_ < s_.size()) {
    const char c = s_[pos_];
    if (!special_[static_cast<unsigned char>(c)]) {
      handle_text();
      continue;
    }
    switch (c) {
      case '\n':
        handle_newline();
        break;
      case '\\':
        handle_backslash();
        break;
      case '`':
        handle_backticks();
        break;
      case '&':
        handle_entity();
        break;
      case '<':
        handle_less_than();
        break;
      case '[':
        push_bracket(BracketKind::Link, 1);
        break;
      case '!':
        if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '[') {
          push_bracket(BracketKind::Image, 2);
        } else {
          add_text("!", pos_, pos_);
          ++pos_;
        }
        break;
      case ']':
        handle_close_bracket();
        break;
      case '^':
        if (options_.inline_footnotes && pos_ + 1 < s_.size() && s_[pos_ + 1] == '[') {
          push_bracket(BracketKind::InlineNote, 2);
        } else if (options_.superscript) {
          handle_delimiters(c);
        } else {
          handle_text();
        }
        break;
      case '$':
        handle_dollar();
        break;
      case '-':
        handle_dashes();
        break;
      case '.':
        if (s_.substr(pos_).starts_with("...")) {
          add_text(kEllipsis, pos_, pos_ + 2);
          pos_ += 3;
        } else {
          add_text(".", pos_, pos_);
          ++pos_;
        }
        break;
      case '>':
        if (s_.substr(pos_).starts_with(">>")) {
          add_text(kRightGuillemet, pos_, pos_ + 1);
          pos_ += 2;
        } else {
          add_text(">", pos_, pos_);
          ++pos_;
        }
        break;
      default:  // '*', '_', '~', '"', '\''
        handle_delimiters(c);
        break;
    }
  }
  process_emphasis(0);
  consolidate_text();
  if (options_.extended_autolinks) link_emails();
  if (options_.inline_positions) assign_positions();
}

void InlineParser::handle_text() {
  const std::size_t start = pos_;
  // No autolink starts inside a link's text: the brackets may yet form a link.
  const bool autolinks = options_.extended_autolinks && open_link_brackets_ == 0;
  std::size_t i = pos_;
  const char* const text = s_.data();
  const std::size_t size = s_.size();
  for (; i < size; ++i) {
    const char c = text[i];
    if (!text_stop_[static_cast<unsigned char>(c)]) continue;
    // The first character is taken as text even when special (a '^' without its extension).
    if (i != start && special_[static_cast<unsigned char>(c)]) break;
    // The second letter ("ww", "tt" of http, "tp" of ftp) turns away most words cheaply.
    if (autolinks && i + 1 < size) {
      const char second = text[i + 1];
      if (c == 'w' && second == 'w' && try_www(i, start)) return;
      if ((c == 'h' || c == 'f') && second == 't' && (i == 0 || !is_ascii_letter(text[i - 1])) &&
          try_scheme(i, start)) {
        return;
      }
    }
  }
  std::size_t end = i;
  // Spaces and tabs before a line end belong to the break, not to the text.
  if (i < s_.size() && s_[i] == '\n') {
    while (end > start && is_space_or_tab(s_[end - 1])) --end;
  }
  add_text(s_.substr(start, end - start), start, end - 1);
  pos_ = i;
}

void InlineParser::handle_newline() {
  std::size_t spaces = 0;
  while (spaces < pos_ && s_[pos_ - 1 - spaces] == ' ') ++spaces;
  const std::size_t at = pos_;
  add(spaces >= 2 ? NodeKind::LineBreak : NodeKind::SoftBreak, at, at);
  ++pos_;
  while (pos_ < s_.size() && is_space_or_tab(s_[pos_])) ++pos_;
}

void InlineParser::handle_backslash() {
  const std::size_t at = pos_;
  if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') {
    add(NodeKind::LineBreak, at, at + 1);
    pos_ += 2;
    while (pos_ < s_.size() && is_space_or_tab(s_[pos_])) ++pos_;
  } else if (pos_ + 1 < s_.size() && is_ascii_punctuation(s_[pos_ + 1])) {
    add_text(s_.substr(pos_ + 1, 1), at, at + 1);
    pos_ += 2;
  } else if (options_.escaped_spaces && pos_ + 1 < s_.size() && s_[pos_ + 1] == ' ') {
    add_text(kNoBreakSpace, at, at + 1);
    pos_ += 2;
  } else {
    add_text("\\", at, at);
    ++pos_;
  }
}

std::size_t InlineParser::find_backtick_closer(std::size_t from, std::size_t length) {
  if (!backticks_indexed_) {
    backticks_indexed_ = true;
    std::size_t i = 0;
    while (i < s_.size()) {
      // Backticks are rare in a paragraph: memchr finds the next run.
      i = s_.find('`', i);
      if (i == std::string_view::npos) break;
      const std::size_t start = i;
      while (i < s_.size() && s_[i] == '`') ++i;
      backticks_[i - start].first.push_back(start);
    }
  }
  auto it = backticks_.find(length);
  if (it == backticks_.end()) return std::string_view::npos;
  auto& [starts, cursor] = it->second;
  while (cursor < starts.size() && starts[cursor] < from) ++cursor;
  return cursor < starts.size() ? starts[cursor] : std::string_view::npos;
}

void InlineParser::handle_backticks() {
  const std::size_t start = pos_;
  std::size_t i = pos_;
  while (i < s_.size() && s_[i] == '`') ++i;
  const std::size_t length = i - start;
  const std::size_t closer = find_backtick_closer(i, length);
  if (closer == std::string_view::npos) {
    add_text(s_.substr(start, length), start, i - 1);
    pos_ = i;
    return;
  }
  std::string_view code = s_.substr(i, closer - i);
  if (code.find('\n') != std::string_view::npos) {
    std::string joined(code);
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    code = keep(joined);
  }
  code = strip_code_padding(code);
  std::size_t end = closer + length;
  const NodeId node = add(NodeKind::Code, start, end - 1);
  tree_.nodes[node].literal = code;
  if (options_.inline_code_attributes) attach_attributes(node, end);
  pos_ = end;
}

void InlineParser::attach_attributes(NodeId node, std::size_t& end) {
  if (end >= s_.size() || s_[end] != '{') return;
  Attributes attrs;
  const std::size_t after = parse_attribute_block(s_, end, attrs);
  if (after == std::string_view::npos) return;
  extra_of(tree_, node).attributes = static_cast<std::uint32_t>(tree_.attribute_blocks.size());
  tree_.attribute_blocks.push_back(std::move(attrs));
  span(node).last = static_cast<std::uint32_t>(after - 1);
  end = after;
}

void InlineParser::handle_entity() {
  std::string text;
  const std::size_t n = match_entity(s_, pos_, text);
  if (n == 0) {
    add_text("&", pos_, pos_);
    ++pos_;
    return;
  }
  add_text(keep(text), pos_, pos_ + n - 1);
  pos_ += n;
}

std::size_t InlineParser::find_cached(FindCache& cache, std::string_view pattern,
                                      std::size_t from) {
  if (cache.answers(from)) return cache.at;
  cache.from = from;
  cache.at = s_.find(pattern, from);
  return cache.at;
}

void InlineParser::handle_less_than() {
  const std::size_t p = pos_;
  if (options_.smart_punctuation && p + 1 < s_.size() && s_[p + 1] == '<') {
    add_text(kLeftGuillemet, p, p + 1);
    pos_ += 2;
    return;
  }
  if (try_autolink(p) || try_html(p)) return;
  add_text("<", p, p);
  ++pos_;
}

bool InlineParser::try_autolink(std::size_t p) {
  // URI autolink: a scheme of 2 to 32 characters, ":", then no space, "<" or ">".
  std::size_t i = p + 1;
  if (i < s_.size() && is_ascii_letter(s_[i])) {
    std::size_t j = i + 1;
    while (j < s_.size() && j - i < 33 &&
           (is_ascii_alnum(s_[j]) || s_[j] == '+' || s_[j] == '.' || s_[j] == '-')) {
      ++j;
    }
    if (j - i >= 2 && j - i <= 32 && j < s_.size() && s_[j] == ':') {
      std::size_t k = j + 1;
      while (k < s_.size()) {
        const auto u = static_cast<unsigned char>(s_[k]);
        if (u <= 0x20 || u == 0x7F || u == '<' || u == '>') break;
        ++k;
      }
      if (k < s_.size() && s_[k] == '>') {
        std::string uri = decode_entities(s_.substr(i, k - i));
        const NodeId link = add(NodeKind::Link, p, k);
        const std::string_view kept = keep(uri);
        texts_of(tree_, link).url = kept;
        const NodeId text = make(NodeKind::Text, i, k - 1);
        tree_.nodes[text].literal = kept;
        append_child(tree_, link, text);
        pos_ = k + 1;
        return true;
      }
    }
  }
  // E-mail autolink.
  std::size_t j = i;
  static constexpr std::string_view kLocalPunct = ".!#$%&'*+/=?^_`{|}~-";
  while (j < s_.size() && (is_ascii_alnum(s_[j]) || kLocalPunct.find(s_[j]) != std::string_view::npos)) {
    ++j;
  }
  if (j == i || j >= s_.size() || s_[j] != '@') return false;
  std::size_t k = j + 1;
  while (true) {
    const std::size_t label_start = k;
    while (k < s_.size() && (is_ascii_alnum(s_[k]) || s_[k] == '-') && k - label_start < 63) ++k;
    if (k == label_start || s_[label_start] == '-' || s_[k - 1] == '-') return false;
    if (k < s_.size() && s_[k] == '.') {
      ++k;
      continue;
    }
    break;
  }
  if (k >= s_.size() || s_[k] != '>') return false;
  const std::string_view address = s_.substr(i, k - i);
  const NodeId link = add(NodeKind::Link, p, k);
  texts_of(tree_, link).url = keep("mailto:" + std::string(address));
  const NodeId text = make(NodeKind::Text, i, k - 1);
  tree_.nodes[text].literal = address;
  append_child(tree_, link, text);
  pos_ = k + 1;
  return true;
}

bool InlineParser::try_html(std::size_t p) {
  if (p + 1 >= s_.size()) return false;
  const char c = s_[p + 1];
  std::size_t end = std::string_view::npos;
  const std::string_view rest = s_.substr(p);
  if (c == '!') {
    if (rest.starts_with("<!--")) {
      if (rest.substr(2).starts_with("-->")) {
        end = p + 5;
      } else if (rest.substr(2).starts_with("--->")) {
        end = p + 6;
      } else {
        const std::size_t q = find_cached(comment_end_, "-->", p + 4);
        if (q != std::string_view::npos) end = q + 3;
      }
    } else if (rest.starts_with("<![CDATA[")) {
      const std::size_t q = find_cached(cdata_end_, "]]>", p + 9);
      if (q != std::string_view::npos) end = q + 3;
    } else if (rest.size() > 2 && is_ascii_letter(rest[2])) {
      const std::size_t q = find_cached(declaration_end_, ">", p + 2);
      if (q != std::string_view::npos) end = q + 1;
    }
  } else if (c == '?') {
    const std::size_t q = find_cached(instruction_end_, "?>", p + 2);
    if (q != std::string_view::npos) end = q + 2;
  } else if (c == '/') {
    end = scan_closing_tag(s_, p);
  } else if (is_ascii_letter(c)) {
    end = scan_open_tag(s_, p);
  }
  if (end == std::string_view::npos) return false;
  const NodeId node = add(NodeKind::HtmlInline, p, end - 1);
  tree_.nodes[node].literal = s_.substr(p, end - p);
  pos_ = end;
  return true;
}

// --- Extended autolinks --------------------------------------------------------------------

std::size_t InlineParser::scan_domain(std::size_t i, bool need_period) {
  const std::size_t start = i;
  while (i < s_.size() && i - start <= kMaxDomainLength) {
    const char c = s_[i];
    if (is_ascii_alnum(c) || c == '.' || c == '_' || c == '-') {
      ++i;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t k = i;
      if (!is_domain_char(next_char(s_, k))) break;
      i = k;
    } else {
      break;
    }
  }
  if (i == start || i - start > kMaxDomainLength) return std::string_view::npos;
  // Periods and underscores that end the run are trailing punctuation, cut from the link
  // later; the domain is judged without them.
  std::size_t end = i;
  while (end > start && (s_[end - 1] == '.' || s_[end - 1] == '_')) --end;
  std::size_t periods = 0;
  std::size_t underscores_last = 0;
  std::size_t underscores_before = 0;
  for (std::size_t k = start; k < end; ++k) {
    if (s_[k] == '.') {
      ++periods;
      underscores_before = underscores_last;
      underscores_last = 0;
    } else if (s_[k] == '_') {
      ++underscores_last;
    }
  }
  // No underscore in the last two segments.
  if (end == start || underscores_last > 0 || underscores_before > 0) {
    return std::string_view::npos;
  }
  if (need_period && periods == 0) return std::string_view::npos;
  return i;
}

std::size_t InlineParser::trim_autolink_end(std::size_t start, std::size_t end) const {
  std::size_t opens = 0;
  std::size_t closes = 0;
  for (std::size_t k = start; k < end; ++k) {
    if (s_[k] == '(') ++opens;
    if (s_[k] == ')') ++closes;
  }
  while (end > start) {
    const char c = s_[end - 1];
    if (std::string_view("?!.,:*_~'\"").find(c) != std::string_view::npos) {
      --end;
    } else if (c == ')' && closes > opens) {
      --closes;
      --end;
    } else if (c == ';') {
      // "&name;" at the end looks like an entity reference and is left out.
      std::size_t k = end - 1;
      while (k > start && is_ascii_alnum(s_[k - 1])) --k;
      if (k > start && k < end - 1 && s_[k - 1] == '&') {
        end = k - 1;
      } else {
        break;
      }
    } else {
      break;
    }
  }
  return end;
}

void InlineParser::add_autolink(std::size_t start, std::size_t end, std::string url) {
  const NodeId link = add(NodeKind::Link, start, end - 1);
  texts_of(tree_, link).url = keep(url);
  const NodeId text = make(NodeKind::Text, start, end - 1);
  tree_.nodes[text].literal = s_.substr(start, end - start);
  append_child(tree_, link, text);
  pos_ = end;
}

bool InlineParser::try_www(std::size_t i, std::size_t run_start) {
  if (!s_.substr(i).starts_with("www.")) return false;
  if (i > 0) {
    const char32_t before = char_before(s_, i);
    if (!is_unicode_whitespace(before) && before != '*' && before != '_' && before != '~' &&
        before != '(') {
      return false;
    }
  }
  const std::size_t domain_end = scan_domain(i, true);
  if (domain_end == std::string_view::npos) return false;
  std::size_t end = domain_end;
  while (end < s_.size() && s_[end] != '<' && !is_space_or_tab(s_[end]) && s_[end] != '\n') {
    ++end;
  }
  end = trim_autolink_end(i, end);
  if (end <= i + 4) return false;
  add_text(s_.substr(run_start, i - run_start), run_start, i - 1);
  add_autolink(i, end, "http://" + std::string(s_.substr(i, end - i)));
  return true;
}

bool InlineParser::try_scheme(std::size_t i, std::size_t run_start) {
  const std::string_view rest = s_.substr(i);
  std::size_t length = 0;
  for (std::string_view scheme : {"http://", "https://", "ftp://"}) {
    if (rest.starts_with(scheme)) length = scheme.size();
  }
  if (length == 0) return false;
  const std::size_t domain_end = scan_domain(i + length, false);
  if (domain_end == std::string_view::npos) return false;
  std::size_t end = domain_end;
  while (end < s_.size() && s_[end] != '<' && !is_space_or_tab(s_[end]) && s_[end] != '\n') {
    ++end;
  }
  end = trim_autolink_end(i, end);
  if (end <= i + length) return false;
  add_text(s_.substr(run_start, i - run_start), run_start, i - 1);
  add_autolink(i, end, std::string(s_.substr(i, end - i)));
  return true;
}

void InlineParser::link_emails() {
  // E-mail addresses are found in the finished text, where escapes and delimiters that
  // stayed text have joined their neighbours; link text is left alone.
  std::vector<NodeId>& stack = buffers_.stack;
  stack.assign(1, container_);
  stack.insert(stack.end(), note_paragraphs_.begin(), note_paragraphs_.end());
  std::vector<NodeId>& texts = buffers_.texts;
  texts.clear();
  while (!stack.empty()) {
    const NodeId parent = stack.back();
    stack.pop_back();
    for (NodeId c = tree_.nodes[parent].first_child; c != kNoNode; c = tree_.nodes[c].next) {
      const Node& n = tree_.nodes[c];
      if (n.kind == NodeKind::Text) {
        if (n.literal.find('@') != std::string::npos) texts.push_back(c);
      } else if (n.kind != NodeKind::Link && n.kind != NodeKind::Image &&
                 n.first_child != kNoNode) {
        stack.push_back(c);
      }
    }
  }
  for (const NodeId text : texts) link_emails_in(text);
}

void InlineParser::link_emails_in(NodeId text) {
  const std::string_view t = tree_.nodes[text].literal;
  const Span whole = span(text);
  // Pieces map back to the source only when the text is the source unchanged.
  const bool exact = whole.last - whole.first + 1 == t.size() && s_.substr(whole.first, t.size()) == t;
  auto piece_span = [&](std::size_t a, std::size_t b) {
    return exact ? Span{whole.first + static_cast<std::uint32_t>(a),
                        whole.first + static_cast<std::uint32_t>(b > a ? b - 1 : a)}
                 : whole;
  };
  NodeId after = text;
  std::size_t done = 0;  // the text before this offset is settled
  bool first_piece = true;
  auto emit_text = [&](std::size_t a, std::size_t b) {
    if (first_piece) {
      tree_.nodes[text].literal = t.substr(a, b - a);
      span(text) = piece_span(a, b);
      first_piece = false;
      return;
    }
    if (a == b) return;
    const Span sp = piece_span(a, b);
    const NodeId node = make(NodeKind::Text, sp.first, sp.last);
    tree_.nodes[node].literal = t.substr(a, b - a);
    insert_after(tree_, after, node);
    after = node;
  };
  for (std::size_t at = t.find('@'); at != std::string_view::npos; at = t.find('@', at + 1)) {
    if (at < done) continue;
    std::size_t local = at;
    while (local > done && is_email_local_char(t[local - 1])) --local;
    if (local == at) continue;
    std::size_t end = at + 1;
    std::size_t periods = 0;
    while (end < t.size() && end - at <= kMaxDomainLength &&
           (is_ascii_alnum(t[end]) || t[end] == '-' || t[end] == '_' || t[end] == '.')) {
      if (t[end] == '.') {
        // A period must separate two segments.
        if (end + 1 >= t.size() ||
            !(is_ascii_alnum(t[end + 1]) || t[end + 1] == '-' || t[end + 1] == '_')) {
          break;
        }
        ++periods;
      }
      ++end;
    }
    if (end == at + 1 || periods == 0 || t[end - 1] == '-' || t[end - 1] == '_') continue;
    // "mailto:" and "xmpp:" directly before the address belong to the link.
    std::size_t start = local;
    bool prefixed = false;
    bool xmpp = false;
    for (std::string_view prefix : {"mailto:", "xmpp:"}) {
      if (local >= done + prefix.size() && t.substr(local - prefix.size(), prefix.size()) == prefix &&
          (local - prefix.size() == 0 || !is_ascii_alnum(t[local - prefix.size() - 1]))) {
        start = local - prefix.size();
        prefixed = true;
        xmpp = prefix == "xmpp:";
        break;
      }
    }
    if (xmpp && end < t.size() && t[end] == '/') {
      std::size_t k = end + 1;
      while (k < t.size() && (is_ascii_alnum(t[k]) || t[k] == '@' || t[k] == '.')) ++k;
      while (k > end + 1 && t[k - 1] == '.') --k;
      if (k > end + 1) end = k;
    }
    emit_text(done, start);
    const Span sp = piece_span(start, end);
    const NodeId link = make(NodeKind::Link, sp.first, sp.last);
    const std::string address(t.substr(start, end - start));
    texts_of(tree_, link).url = keep(prefixed ? address : "mailto:" + address);
    const NodeId link_text = make(NodeKind::Text, sp.first, sp.last);
    tree_.nodes[link_text].literal = t.substr(start, end - start);
    insert_after(tree_, after, link);
    append_child(tree_, link, link_text);
    tree_.max_depth = std::max<std::uint32_t>(tree_.max_depth, tree_.nodes[link_text].depth);
    after = link;
    done = end;
  }
  if (first_piece) return;  // nothing was linked
  emit_text(done, t.size());
  if (tree_.nodes[text].literal.empty()) unlink(tree_, text);
}

// --- Smart punctuation and math ------------------------------------------------------------

void InlineParser::handle_dashes() {
  const std::size_t start = pos_;
  std::size_t i = pos_;
  while (i < s_.size() && s_[i] == '-') ++i;
  const std::size_t n = i - start;
  std::string text;
  if (n == 1) {
    text = "-";
  } else {
    // All em dashes when the count allows, else all en dashes, else em dashes then one or
    // two en dashes.
    std::size_t em = 0;
    std::size_t en = 0;
    if (n % 3 == 0) {
      em = n / 3;
    } else if (n % 2 == 0) {
      en = n / 2;
    } else if (n % 3 == 2) {
      em = (n - 2) / 3;
      en = 1;
    } else {
      em = (n - 4) / 3;
      en = 2;
    }
    for (std::size_t k = 0; k < em; ++k) text += kEmDash;
    for (std::size_t k = 0; k < en; ++k) text += kEnDash;
  }
  add_text(keep(text), start, i - 1);
  pos_ = i;
}

std::size_t InlineParser::find_math_closer(std::size_t from) {
  // A closing "$" follows no white space, precedes no digit and is not escaped; that test
  // does not depend on the opener, so one remembered answer serves every later opener.
  if (math_end_.answers(from)) return math_end_.at;
  math_end_.restart(from);
  for (std::size_t q = s_.find('$', from); q != std::string_view::npos; q = s_.find('$', q + 1)) {
    const char before = s_[q - 1];
    if (before == ' ' || before == '\t' || before == '\n') continue;
    if (q + 1 < s_.size() && is_ascii_digit(s_[q + 1])) continue;
    std::size_t backslashes = 0;
    while (backslashes < q && s_[q - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) continue;
    math_end_.at = q;
    break;
  }
  return math_end_.at;
}

std::size_t InlineParser::find_code_opener(std::size_t from) {
  // The first backtick run at or after from that a run of its length closes later: whether
  // a run opens a code span does not depend on where the search began, so one remembered
  // answer serves every later search up to it.
  if (code_opener_.answers(from)) return code_opener_.at;
  code_opener_.restart(from);
  std::size_t i = from;
  while ((i = s_.find('`', i)) != std::string_view::npos) {
    const std::size_t start = i;
    while (i < s_.size() && s_[i] == '`') ++i;
    if (find_backtick_closer(i, i - start) != std::string_view::npos) {
      code_opener_.at = start;
      break;
    }
  }
  return code_opener_.at;
}

bool InlineParser::try_backtick_math() {
  // "$" right before a code span and "$" right after it: the span's text is the math.
  const std::size_t p = pos_;
  std::size_t i = p + 1;
  while (i < s_.size() && s_[i] == '`') ++i;
  const std::size_t length = i - p - 1;
  if (length == 0) return false;
  const std::size_t closer = find_backtick_closer(i, length);
  if (closer == std::string_view::npos || closer + length >= s_.size() ||
      s_[closer + length] != '$') {
    return false;
  }
  const NodeId math = add(NodeKind::Math, p, closer + length);
  tree_.nodes[math].literal = strip_code_padding(s_.substr(i, closer - i));
  pos_ = closer + length + 1;
  return true;
}

void InlineParser::handle_dollar() {
  const std::size_t p = pos_;
  if (options_.code_bound_math && try_backtick_math()) return;
  // Where code binds first, math ends before the first code span after its opening dollar.
  const std::size_t code =
      options_.code_bound_math ? find_code_opener(p + 1) : std::string_view::npos;
  if (p + 1 < s_.size() && s_[p + 1] == '$') {
    const std::size_t q = find_cached(display_math_end_, "$$", p + 2);
    if (q == std::string_view::npos || q == p + 2 || code < q) {
      add_text("$$", p, p + 1);
      pos_ += 2;
      return;
    }
    const NodeId math = add(NodeKind::Math, p, q + 1);
    tree_.nodes[math].display = true;
    tree_.nodes[math].literal = s_.substr(p + 2, q - p - 2);
    pos_ = q + 2;
    return;
  }
  if (p + 1 >= s_.size() || is_space_or_tab(s_[p + 1]) || s_[p + 1] == '\n') {
    add_text("$", p, p);
    ++pos_;
    return;
  }
  const std::size_t q = find_math_closer(p + 2);
  if (q == std::string_view::npos || code < q) {
    add_text("$", p, p);
    ++pos_;
    return;
  }
  const NodeId math = add(NodeKind::Math, p, q);
  tree_.nodes[math].literal = s_.substr(p + 1, q - p - 1);
  pos_ = q + 1;
}

// --- Delimiter runs ------------------------------------------------------------------------

void InlineParser::handle_delimiters(char c) {
  const std::size_t start = pos_;
  std::size_t end = start + 1;
  const bool quote = c == '"' || c == '\'';
  if (!quote) {
    while (end < s_.size() && s_[end] == c) ++end;
  }
  const std::size_t length = end - start;
  pos_ = end;
  bool usable = true;
  if (c == '~') {
    usable = (length == 1 && options_.subscript) || (length == 2 && options_.strikethrough);
  } else if (c == '^') {
    usable = length == 1;
  }
  if (!usable) {
    add_text(s_.substr(start, length), start, end - 1);
    return;
  }
  const char32_t before = start == 0 ? U'\n' : char_before(s_, start);
  const char32_t after = end >= s_.size() ? U'\n' : char_at(s_, end);
  const bool before_space = is_unicode_whitespace(before);
  const bool after_space = is_unicode_whitespace(after);
  const bool before_punct = is_unicode_punctuation(before);
  const bool after_punct = is_unicode_punctuation(after);
  const bool left = !after_space && (!after_punct || before_space || before_punct);
  const bool right = !before_space && (!before_punct || after_space || after_punct);
  bool can_open;
  bool can_close;
  if (c == '_') {
    can_open = left && (!right || before_punct);
    can_close = right && (!left || after_punct);
  } else if (c == '\'') {
    can_open = left && !right && before != ']' && before != ')';
    can_close = right;
  } else if (c == '"') {
    can_open = left && !right;
    can_close = right;
  } else {
    can_open = left;
    can_close = right;
  }
  const NodeId node = add(NodeKind::Text, start, end - 1);
  if (c == '\'') {
    tree_.nodes[node].literal = kRightSingleQuote;
  } else if (c == '"') {
    tree_.nodes[node].literal = can_open ? kLeftDoubleQuote : kRightDoubleQuote;
  } else {
    tree_.nodes[node].literal = s_.substr(start, length);
  }
  if (!can_open && !can_close) return;
  const int index = static_cast<int>(delimiters_.size());
  delimiters_.push_back(Delimiter{node, c, static_cast<std::uint32_t>(length),
                                  static_cast<std::uint32_t>(length), can_open, can_close,
                                  last_delimiter_, -1});
  if (last_delimiter_ >= 0) delimiters_[static_cast<std::size_t>(last_delimiter_)].next = index;
  last_delimiter_ = index;
}

void InlineParser::remove_delimiter(int index) {
  Delimiter& d = delimiters_[static_cast<std::size_t>(index)];
  if (d.previous >= 0) delimiters_[static_cast<std::size_t>(d.previous)].next = d.next;
  if (d.next >= 0) {
    delimiters_[static_cast<std::size_t>(d.next)].previous = d.previous;
  } else {
    last_delimiter_ = d.previous;
  }
  d.previous = d.next = -1;
}

void InlineParser::truncate_delimiters(std::size_t mark) {
  while (last_delimiter_ >= 0 && static_cast<std::size_t>(last_delimiter_) >= mark) {
    remove_delimiter(last_delimiter_);
  }
  delimiters_.resize(mark);
}

void InlineParser::wrap_after(NodeId opener, NodeId wrapper) {
  const NodeId first = tree_.nodes[opener].next;
  const NodeId last = tree_.nodes[tree_.nodes[opener].parent].last_child;
  insert_after(tree_, opener, wrapper);
  if (first != kNoNode) move_range_into(tree_, first, last, wrapper);
}

void InlineParser::process_emphasis(std::size_t mark) {
  // Where the search for an opener stops, per kind of closer: below this index every
  // possible opener has already been ruled out for closers of that kind.
  constexpr int kSlots = 17;
  std::array<int, kSlots> bottoms;
  bottoms.fill(static_cast<int>(mark) - 1);
  auto slot_of = [](const Delimiter& d) {
    switch (d.ch) {
      case '*':
        return (d.can_open ? 3 : 0) + static_cast<int>(d.original % 3);
      case '_':
        return 6 + (d.can_open ? 3 : 0) + static_cast<int>(d.original % 3);
      case '~':
        return d.original == 1 ? 12 : 13;
      case '^':
        return 14;
      case '\'':
        return 15;
      default:
        return 16;
    }
  };
  int current = -1;
  for (int k = last_delimiter_; k >= 0 && static_cast<std::size_t>(k) >= mark;
       k = delimiters_[static_cast<std::size_t>(k)].previous) {
    current = k;
  }
  while (current >= 0) {
    Delimiter& closer = delimiters_[static_cast<std::size_t>(current)];
    if (!closer.can_close) {
      current = closer.next;
      continue;
    }
    const int slot = slot_of(closer);
    int opener = closer.previous;
    bool found = false;
    while (opener >= 0 && static_cast<std::size_t>(opener) >= mark && opener > bottoms[slot]) {
      const Delimiter& o = delimiters_[static_cast<std::size_t>(opener)];
      if (o.ch == closer.ch && o.can_open) {
        bool ok = true;
        if (o.ch == '*' || o.ch == '_') {
          // A run that can both open and close pairs only when the lengths do not add up
          // to a multiple of three, unless both are multiples of three.
          ok = !((o.can_close || closer.can_open) && (o.original + closer.original) % 3 == 0 &&
                 !(o.original % 3 == 0 && closer.original % 3 == 0));
        } else if (o.ch == '~') {
          ok = o.original == closer.original;
        }
        if (ok) {
          found = true;
          break;
        }
      }
      opener = o.previous;
    }
    if (!found) {
      bottoms[slot] = closer.previous;
      const int next = closer.next;
      if (!closer.can_open) remove_delimiter(current);
      current = next;
      continue;
    }
    Delimiter& o = delimiters_[static_cast<std::size_t>(opener)];
    if (closer.ch == '\'' || closer.ch == '"') {
      tree_.nodes[o.node].literal = closer.ch == '\'' ? kLeftSingleQuote : kLeftDoubleQuote;
      tree_.nodes[closer.node].literal = closer.ch == '\'' ? kRightSingleQuote : kRightDoubleQuote;
      const int next = closer.next;
      remove_delimiter(opener);
      remove_delimiter(current);
      current = next;
      continue;
    }
    std::uint32_t use = 1;
    NodeKind kind = NodeKind::Emphasis;
    switch (closer.ch) {
      case '~':
        use = closer.count;
        kind = use == 1 ? NodeKind::Subscript : NodeKind::Strikethrough;
        break;
      case '^':
        kind = NodeKind::Superscript;
        break;
      default:
        if (closer.count >= 2 && o.count >= 2) {
          use = 2;
          kind = NodeKind::Strong;
        }
        break;
    }
    o.count -= use;
    closer.count -= use;
    Node& on = tree_.nodes[o.node];
    on.literal = on.literal.substr(0, o.count);
    tree_.nodes[closer.node].literal = tree_.nodes[closer.node].literal.substr(0, closer.count);
    Span& os = span(o.node);
    Span& cs = span(closer.node);
    const std::uint32_t wrapper_first = os.first + o.count;
    const std::uint32_t wrapper_last = cs.first + use - 1;
    os.last = os.first + (o.count > 0 ? o.count - 1 : 0);
    cs.first += use;
    const NodeId wrapper = make(kind, wrapper_first, wrapper_last);
    // Everything between the two runs goes inside; so do the delimiters between them.
    const NodeId closer_node = closer.node;
    const NodeId first = tree_.nodes[o.node].next;
    insert_after(tree_, o.node, wrapper);
    if (first != closer_node) {
      move_range_into(tree_, first, tree_.nodes[closer_node].previous, wrapper);
    }
    for (int k = o.next; k >= 0 && k != current;) {
      const int next = delimiters_[static_cast<std::size_t>(k)].next;
      remove_delimiter(k);
      k = next;
    }
    Delimiter& o2 = delimiters_[static_cast<std::size_t>(opener)];
    Delimiter& c2 = delimiters_[static_cast<std::size_t>(current)];
    if (o2.count == 0) {
      unlink(tree_, o2.node);
      remove_delimiter(opener);
    }
    if (c2.count == 0) {
      unlink(tree_, c2.node);
      const int next = c2.next;
      remove_delimiter(current);
      current = next;
    }
  }
  truncate_delimiters(mark);
}

// --- Brackets ------------------------------------------------------------------------------

void InlineParser::push_bracket(BracketKind kind, std::size_t length) {
  const NodeId node = add(NodeKind::Text, pos_, pos_ + length - 1);
  tree_.nodes[node].literal = s_.substr(pos_, length);
  brackets_.push_back(
      Bracket{node, kind, pos_, pos_ + length, delimiters_.size(), bracket_sequence_++});
  if (kind != BracketKind::InlineNote) ++open_link_brackets_;
  pos_ += length;
}

void InlineParser::pop_bracket() {
  if (brackets_.back().kind != BracketKind::InlineNote) --open_link_brackets_;
  brackets_.pop_back();
}

void InlineParser::make_inline_note(const Bracket& b, std::size_t close) {
  process_emphasis(b.delimiter_mark);
  const NodeId definition = make(NodeKind::FootnoteDefinition, b.open, close);
  const NodeId paragraph = make(NodeKind::Paragraph, b.content_start, close - 1);
  texts_of(tree_, definition).name =
      keep("inline note " + std::to_string(++state_.inline_note_count));
  // While its bracket is open, the opener's text node is a direct child of the container.
  const NodeId first = tree_.nodes[b.node].next;
  if (first != kNoNode) move_range_into(tree_, first, tree_.nodes[container_].last_child, paragraph);
  // The definition is linked first, so that its paragraph takes its depth from it.
  append_child(tree_, 0, definition);
  append_child(tree_, definition, paragraph);
  note_paragraphs_.push_back(paragraph);
  tree_.max_depth = std::max<std::uint32_t>(tree_.max_depth, tree_.nodes[paragraph].depth);
  tree_.footnote_definitions.try_emplace(std::string(tree_.texts(definition).name), definition);
  const NodeId reference = make(NodeKind::FootnoteReference, b.open, close);
  // Read first: a new entry in the side table may move the definition's entry (the text it
  // views stays where it is).
  const std::string_view name = tree_.texts(definition).name;
  texts_of(tree_, reference).name = name;
  insert_after(tree_, b.node, reference);
  unlink(tree_, b.node);
  pop_bracket();
  pos_ = close + 1;
}

void InlineParser::handle_close_bracket() {
  const std::size_t close = pos_;
  ++pos_;
  if (brackets_.empty()) {
    add_text("]", close, close);
    return;
  }
  const Bracket b = brackets_.back();
  if (!bracket_active(b)) {
    pop_bracket();
    add_text("]", close, close);
    return;
  }
  if (b.kind == BracketKind::InlineNote) {
    make_inline_note(b, close);
    return;
  }
  const std::string_view inner = s_.substr(b.content_start, close - b.content_start);
  // A footnote reference "[^name]" that names a definition; names hold no white space.
  if (options_.footnotes && inner.size() > 1 && inner[0] == '^' &&
      inner.size() - 1 <= kMaxLabelLength &&
      inner.find_first_of(" \t\n") == std::string_view::npos) {
    std::string name = normalize_label(inner.substr(1));
    if (tree_.footnote_definitions.contains(name)) {
      for (NodeId n = tree_.nodes[b.node].next; n != kNoNode;) {
        const NodeId next = tree_.nodes[n].next;
        unlink(tree_, n);
        n = next;
      }
      truncate_delimiters(b.delimiter_mark);
      const std::size_t bracket_at = b.kind == BracketKind::Image ? b.open + 1 : b.open;
      if (b.kind == BracketKind::Image) {
        tree_.nodes[b.node].literal = "!";
        span(b.node).last = span(b.node).first;
      } else {
        unlink(tree_, b.node);
      }
      const NodeId reference = add(NodeKind::FootnoteReference, bracket_at, close);
      texts_of(tree_, reference).name = keep(name);
      pop_bracket();
      return;
    }
  }
  // Both in the store: an inline link's kept here, a reference's kept where it was defined.
  std::string_view url;
  std::string_view title;
  bool matched = false;
  std::size_t end = close + 1;
  if (end < s_.size() && s_[end] == '(') {
    // Inline link: "(" destination? title? ")".
    std::size_t i = skip_link_whitespace(s_, end + 1);
    std::string_view dest;
    std::string_view raw_title;
    bool ok = true;
    if (i < s_.size() && s_[i] != ')') {
      const std::size_t dest_end = scan_link_destination(s_, i, dest, false);
      if (dest_end == std::string_view::npos) {
        ok = false;
      } else {
        i = skip_link_whitespace(s_, dest_end);
        if (i > dest_end && i < s_.size() && (s_[i] == '"' || s_[i] == '\'' || s_[i] == '(')) {
          const std::size_t title_end = scan_link_title(s_, i, raw_title);
          if (title_end == std::string_view::npos) {
            ok = false;
          } else {
            i = skip_link_whitespace(s_, title_end);
          }
        }
      }
    }
    if (ok && i < s_.size() && s_[i] == ')') {
      matched = true;
      url = keep(unescape_text(dest));
      title = keep(unescape_text(raw_title));
      end = i + 1;
    }
  }
  if (!matched) {
    // Reference link: full "[text][label]", collapsed "[text][]" or shortcut "[text]".
    std::string_view label;
    bool use_inner = true;
    std::size_t ref_end = close + 1;
    if (ref_end < s_.size() && s_[ref_end] == '[') {
      const std::size_t label_end = scan_link_label(s_, ref_end);
      if (label_end != std::string_view::npos) {
        label = s_.substr(ref_end + 1, label_end - ref_end - 2);
        use_inner = false;
        ref_end = label_end;
      } else if (ref_end + 1 < s_.size() && s_[ref_end + 1] == ']') {
        ref_end += 2;
      }
    }
    bool valid = true;
    if (use_inner) {
      label = inner;
      valid = !label.empty() && label.size() <= kMaxLabelLength;
      // The text serves as a label only when it holds no unescaped bracket.
      for (std::size_t k = 0; valid && k < label.size(); ++k) {
        if (label[k] == '\\') {
          ++k;
        } else if (label[k] == '[' || label[k] == ']') {
          valid = false;
        }
      }
    }
    if (valid) {
      auto it = state_.references.find(normalize_label(label));
      if (it != state_.references.end()) {
        matched = true;
        url = it->second.url;
        title = it->second.title;
        end = ref_end;
      }
    }
  }
  if (!matched) {
    pop_bracket();
    add_text("]", close, close);
    return;
  }
  const bool image = b.kind == BracketKind::Image;
  const NodeId link = make(image ? NodeKind::Image : NodeKind::Link, b.open, end - 1);
  NodeTexts& texts = texts_of(tree_, link);
  texts.url = url;
  texts.title = title;
  wrap_after(b.node, link);
  unlink(tree_, b.node);
  process_emphasis(b.delimiter_mark);
  pop_bracket();
  // No link inside a link: every link opener before this one is now inactive.
  if (!image) link_floor_ = b.sequence;
  if (options_.link_attributes) attach_attributes(link, end);
  pos_ = end;
}

// --- Finishing -----------------------------------------------------------------------------

void InlineParser::join_texts(NodeId first) {
  // Texts that follow each other in the content join as one slice; others are copied once,
  // whole, into the store (a run of escapes would otherwise copy its text again per piece).
  Node& n = tree_.nodes[first];
  const auto at = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p); };
  std::size_t size = n.literal.size();
  bool adjacent = true;
  for (NodeId k = n.next; k != kNoNode && tree_.nodes[k].kind == NodeKind::Text;
       k = tree_.nodes[k].next) {
    const std::string_view part = tree_.nodes[k].literal;
    adjacent = adjacent && at(n.literal.data()) + size == at(part.data());
    size += part.size();
  }
  if (adjacent) {
    n.literal = std::string_view(n.literal.data(), size);
  } else {
    std::string joined;
    joined.reserve(size);
    for (NodeId k = first; k != kNoNode && tree_.nodes[k].kind == NodeKind::Text;
         k = tree_.nodes[k].next) {
      joined.append(tree_.nodes[k].literal);
    }
    n.literal = keep(joined);
  }
  while (n.next != kNoNode && tree_.nodes[n.next].kind == NodeKind::Text) {
    const NodeId next = n.next;
    if (next >= first_id_ && first >= first_id_) span(first).last = span(next).last;
    unlink(tree_, next);
  }
}

void InlineParser::consolidate_text() {
  // The same walk gives every inline node its depth: emphasis and links moved nodes below
  // new parents after they were linked.
  std::vector<NodeId>& stack = buffers_.stack;
  stack.assign(1, container_);
  stack.insert(stack.end(), note_paragraphs_.begin(), note_paragraphs_.end());
  std::uint16_t deepest = 0;
  while (!stack.empty()) {
    const NodeId parent = stack.back();
    stack.pop_back();
    const std::uint16_t depth = child_depth(tree_.nodes[parent].depth);
    NodeId c = tree_.nodes[parent].first_child;
    if (c != kNoNode) deepest = std::max(deepest, depth);
    while (c != kNoNode) {
      Node& n = tree_.nodes[c];
      n.depth = depth;
      if (n.kind == NodeKind::Text) {
        if (n.next != kNoNode && tree_.nodes[n.next].kind == NodeKind::Text) join_texts(c);
      } else if (n.first_child != kNoNode) {
        stack.push_back(c);
      }
      c = tree_.nodes[c].next;
    }
  }
  tree_.max_depth = std::max<std::uint32_t>(tree_.max_depth, deepest);
}

void InlineParser::assign_positions() {
  const SegmentRange range = state_.segment_ranges[container_];
  const std::uint32_t seg_begin = range.begin;
  const std::uint32_t seg_end = range.end;
  if (seg_begin >= seg_end) return;
  // Every node start and end, mapped in offset order with one cursor over the content.
  using Query = PositionQuery;
  std::vector<Query>& queries = buffers_.queries;
  queries.clear();
  for (std::size_t k = 0; k < spans_.size(); ++k) {
    const auto id = static_cast<NodeId>(first_id_ + k);
    queries.push_back(Query{spans_[k].first, id, false});
    queries.push_back(Query{spans_[k].last, id, true});
  }
  // Nodes are mostly made left to right, so the queries are often in order already; which
  // of two at one offset goes first makes no difference.
  const auto by_offset = [](const Query& a, const Query& b) { return a.offset < b.offset; };
  if (!std::is_sorted(queries.begin(), queries.end(), by_offset)) {
    std::sort(queries.begin(), queries.end(), by_offset);
  }
  // Plain pointers: the compiler cannot tell that the node fields written here are not the
  // segments read, and would load those again for every query.
  const Segment* const segments = state_.segments.data();
  Node* const nodes = tree_.nodes.data();
  const auto size = static_cast<std::uint32_t>(s_.size());
  std::uint32_t seg = seg_begin;
  std::uint32_t cursor = segments[seg].offset;
  std::uint32_t column = segments[seg].column;
  std::uint32_t line = segments[seg].line;
  for (const Query& q : queries) {
    const std::uint32_t offset = std::min(q.offset, size);
    while (seg + 1 < seg_end && segments[seg + 1].offset <= offset) {
      ++seg;
      cursor = segments[seg].offset;
      column = segments[seg].column;
      line = segments[seg].line;
    }
    if (offset > cursor) {
      column += count_characters(s_.substr(cursor, offset - cursor));
      cursor = offset;
    }
    Node& n = nodes[q.node];
    if (q.last) {
      n.last_line = line;
      n.last_column = column;
    } else {
      n.first_line = line;
      n.first_column = column;
    }
  }
}

}  // namespace

void parse_inlines(ParseState& state) {
  const CharTables tables(state.options);
  InlineBuffers buffers;
  for (const NodeId container : state.inline_containers) {
    InlineParser parser(state, container, tables, buffers);
    parser.run();
  }
}

}  // namespace vel::markdown::parse::detail
