/*
 * Recognises HTML tags, comments and processing instructions in Markdown text, and decides how raw
 * HTML blocks end. tag_at matches at a single '<' and gets its searches from a finder.
 * DirectFinder searches afresh on every call. HtmlTagScanner's Finder remembers the last search
 * for each closing marker and builds a table of unquoted '>' positions once per text, so scanning
 * a long text tag after tag stays linear. is_block_tag and is_verbatim_tag classify lower-cased
 * tag names, and html_block_text decides whether a raw block's text keeps a final line end.
 */
#include "markdown/read/html_tags.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::markdown {

namespace {

// Sorted by byte value for the binary search.
constexpr std::array<std::string_view, 107> kBlockTags = {
    "address",        "area",           "article",       "aside",
    "audio",          "bibliolist",     "blockquote",    "body",
    "button",         "calloutlist",    "canvas",        "caption",
    "case",           "caution",        "center",        "classsynopsis",
    "cmdsynopsis",    "col",            "colgroup",      "dd",
    "default",        "del",            "details",       "dir",
    "div",            "dl",             "dt",            "embed",
    "epigraph",       "equation",       "example",       "fieldset",
    "figcaption",     "figure",         "footer",        "form",
    "formalpara",     "frameset",       "funcsynopsis",  "glosslist",
    "h1",             "h2",             "h3",            "h4",
    "h5",             "h6",             "head",          "header",
    "hgroup",         "hr",             "html",          "iframe",
    "important",      "informalequation", "informalexample", "informalfigure",
    "informaltable",  "ins",            "isindex",       "itemizedlist",
    "li",             "literallayout",  "main",          "map",
    "mediaobject",    "menu",           "meta",          "msgset",
    "nav",            "noframes",       "noscript",      "note",
    "object",         "ol",             "orderedlist",   "output",
    "p",              "para",           "procedure",     "programlisting",
    "progress",       "qandaset",       "screen",        "section",
    "segmentedlist",  "sidebar",        "simpara",       "simplelist",
    "source",         "summary",        "switch",        "synopsis",
    "table",          "task",           "tbody",         "td",
    "tfoot",          "th",             "thead",         "tip",
    "title",          "tr",             "track",         "ul",
    "variablelist",   "video",          "warning",
};

// Characters allowed in a tag name after its first one; tag_at requires that first character to be
// an ASCII letter.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Lower-cases a text by Unicode's full mappings, as the end conditions are searched in it.
std::string unicode_lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // next_char moves pos past one decoded character, so the loop advances by whole characters
  // rather than bytes.
  std::size_t pos = 0;
  while (pos < text.size()) unicode::append_lowercase(out, next_char(text, pos));
  return out;
}

// The five end conditions match CommonMark's HTML block types 1 to 5: verbatim tags, comments,
// processing instructions, declarations and CDATA. Every other type returns false.
bool has_end_condition(std::string_view text, int block_type) {
  switch (block_type) {
    case 1: {
      // Only type 1 ignores case, so only it lower-cases the text before searching; "</SCRIPT>"
      // therefore ends the block too.
      const std::string lower = unicode_lower(text);
      for (const std::string_view end : {"</script>", "</pre>", "</style>", "</textarea>"}) {
        if (lower.find(end) != std::string::npos) return true;
      }
      return false;
    }
    case 2:
      return text.find("-->") != std::string_view::npos;
    case 3:
      return text.find("?>") != std::string_view::npos;
    case 4:
      return text.find('>') != std::string_view::npos;
    case 5:
      return text.find("]]>") != std::string_view::npos;
    default:
      return false;
  }
}

}  // namespace

bool is_block_tag(std::string_view name) {
  // The binary search depends on kBlockTags staying sorted by byte value. Matching is
  // case-sensitive, so the name passed in must be lower case, as tag_at makes it.
  return std::binary_search(kBlockTags.begin(), kBlockTags.end(), name);
}

bool is_verbatim_tag(std::string_view name) {
  return name == "pre" || name == "script" || name == "style" || name == "textarea";
}

namespace {

// Reads the tag at offset p with the searches a finder provides: the end of a comment or
// processing instruction, and the first ">" outside quotes.
template <class Finder>
std::optional<HtmlTagMatch> tag_at(std::string_view text, std::size_t p, Finder& finder) {
  if (p >= text.size() || text[p] != '<') return std::nullopt;
  const std::string_view rest = text.substr(p);
  if (rest.size() >= 4 && rest.substr(0, 4) == "<!--") {
    const std::size_t close = finder.find(text, "-->", p + 4);
    // The match runs from p to just past "-->" and has an empty name. Searching from p+4 keeps the
    // opening dashes from closing it, so "<!-->" is not a comment, while "<!-- x -->" at 0 ends at
    // 10.
    if (close != std::string_view::npos) return HtmlTagMatch{p, "", close + 3, false};
  } else if (rest.size() >= 2 && rest.substr(0, 2) == "<?") {
    const std::size_t close = finder.find(text, "?>", p + 2);
    if (close != std::string_view::npos) return HtmlTagMatch{p, "", close + 2, false};
  }
  // An unterminated comment or processing instruction is an ordinary "<", which no name
  // follows.
  const bool closing = rest.size() >= 2 && rest[1] == '/';
  const std::size_t name_start = p + (closing ? 2 : 1);
  std::size_t name_end = name_start;
  while (name_end < text.size() && is_name_char(text[name_end])) ++name_end;
  // A bare "<", "< a>", "</ >" or "<1a>" has no name starting with a letter, so no tag is matched.
  if (name_end == name_start || !is_ascii_letter(text[name_start])) return std::nullopt;
  // No attribute syntax is checked; the tag ends just past whichever '>' the finder reports from
  // the end of the name.
  const std::size_t gt = finder.unquoted_gt(text, name_end);
  if (gt == std::string_view::npos) return std::nullopt;
  return HtmlTagMatch{p, ascii_lower(text.substr(name_start, name_end - name_start)), gt + 1,
                      closing};
}

// Plain searches, for one tag at a time.
struct DirectFinder {
  std::size_t find(std::string_view text, std::string_view needle, std::size_t from) {
    return text.find(needle, from);
  }
  std::size_t unquoted_gt(std::string_view text, std::size_t from) {
    return find_unquoted_gt(text, from);
  }
};

}  // namespace

std::optional<HtmlTagMatch> html_tag_at(std::string_view text, std::size_t p) {
  DirectFinder finder;
  return tag_at(text, p, finder);
}

std::optional<HtmlTagMatch> next_html_tag(std::string_view text, std::size_t from) {
  DirectFinder finder;
  for (std::size_t p = text.find('<', from); p != std::string_view::npos;
       p = text.find('<', p + 1)) {
    if (auto match = tag_at(text, p, finder)) return match;
  }
  return std::nullopt;
}

// Scanning a text tag after tag repeats the same searches from every "<"; remembering their
// answers keeps a long run of unterminated tags linear instead of quadratic.
struct HtmlTagScanner::Finder {
  HtmlTagScanner& scanner;

  std::size_t find(std::string_view text, std::string_view needle, std::size_t from) {
    // Each of the two needles has its own cache: "-->" uses comment_end_, and any other needle
    // uses pi_end_.
    Search& cache = needle == "-->" ? scanner.comment_end_ : scanner.pi_end_;
    // A cached answer still holds for a later start when it is not before that start. For example,
    // if a search from 10 found "-->" at 50, a search from 30 also returns 50, while a search from
    // 60 searches again. A cached npos holds for every later start.
    if (cache.valid && from >= cache.from && (cache.at == std::string_view::npos || cache.at >= from)) {
      return cache.at;
    }
    cache = Search{true, from, text.find(needle, from)};
    return cache.at;
  }

  std::size_t unquoted_gt(std::string_view text, std::size_t from) {
    std::vector<std::size_t>& gt = scanner.unquoted_gt_;
    // The table is built on the first call for the whole text, after which each lookup is one
    // index. Every call must pass the scanner's own text.
    if (gt.empty()) {
      // gt[i]: the first ">" outside quotes when scanning from i outside quotes. A quote at i
      // skips to the position after its closing quote.
      const std::size_t n = text.size();
      gt.assign(n + 1, std::string_view::npos);
      std::size_t next_double = std::string_view::npos;
      std::size_t next_single = std::string_view::npos;
      // The table is filled right to left so each entry can read entries after it. next_double and
      // next_single hold the nearest quote of each kind to the right of i.
      for (std::size_t i = n; i-- > 0;) {
        const char c = text[i];
        if (c == '>') {
          gt[i] = i;
        } else if (c == '"') {
          // A quote at i jumps past its closing quote and takes the answer from there; with no
          // closing quote, no '>' counts. In "\"a>\">" the entry at 0 is 4, the '>' after the
          // closing quote.
          gt[i] = next_double == std::string_view::npos ? next_double : gt[next_double + 1];
          next_double = i;
        } else if (c == '\'') {
          gt[i] = next_single == std::string_view::npos ? next_single : gt[next_single + 1];
          next_single = i;
        } else {
          // Any other character takes the answer of the next position; gt[n] stays npos as the end
          // of the text.
          gt[i] = gt[i + 1];
        }
      }
    }
    return gt[from];
  }
};

HtmlTagScanner::HtmlTagScanner(std::string_view text) : text_(text) {}

std::optional<HtmlTagMatch> HtmlTagScanner::next(std::size_t from) {
  Finder finder{*this};
  // A '<' that does not start a tag is passed by one byte, and the remembered searches keep these
  // repeated attempts cheap.
  for (std::size_t p = text_.find('<', from); p != std::string_view::npos;
       p = text_.find('<', p + 1)) {
    if (auto match = tag_at(text_, p, finder)) return match;
  }
  return std::nullopt;
}

std::optional<HtmlTagMatch> whole_html_tag(std::string_view text) {
  auto match = html_tag_at(text, 0);
  // Succeeds only when the text is exactly one tag, comment or processing instruction, from its
  // first byte to its last.
  if (!match || match->end != text.size()) return std::nullopt;
  return match;
}

std::string html_block_text(std::string_view literal, int block_type, std::size_t first_line,
                            const SourceLines& lines, bool in_container) {
  std::string text(literal);
  // A block of types 1 to 5 whose end condition appears in its literal, outside a container,
  // closed itself, so its text is returned as written.
  if (block_type >= 1 && block_type <= 5 && !in_container &&
      has_end_condition(literal, block_type)) {
    return text;
  }
  // The block ran to the end of its container: when only blank lines follow it in the
  // document, it ran to the end of the document, and the text keeps its final line end.
  std::size_t n = 0;
  if (!literal.empty()) {
    // n is the literal's line count: its line ends, plus one for a last line without a line end.
    // "a\nb" and "a\nb\n" both give 2.
    n = static_cast<std::size_t>(std::count(literal.begin(), literal.end(), '\n'));
    if (literal.back() != '\n') ++n;
  }
  const std::size_t e = literal.empty() || literal.back() == '\n' ? 1 : 0;
  const std::size_t k = first_line + n > e ? first_line + n - e : 0;
  bool only_blank_after = true;
  // Starting at 1 or later keeps the 1-based index off lines[-1] when k is 0. When no line is
  // checked, the block counts as followed only by blank lines.
  for (std::size_t line = std::max<std::size_t>(k, 1); line <= lines.size(); ++line) {
    if (!is_blank(lines[line - 1])) {
      only_blank_after = false;
      break;
    }
  }
  // Only blank lines, or none, follow the block, so it ran to the end of the document and keeps a
  // final line end.
  if (only_blank_after) text.push_back('\n');
  return text;
}

}  // namespace vel::markdown
