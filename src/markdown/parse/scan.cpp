// Character classes and the small scanners both phases share: escapes and character
// references, link labels, destinations and titles, HTML tags and HTML block conditions.
#include <array>
#include <string>
#include <string_view>

#include "core/html_entities.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "markdown/parse/internal.hpp"

namespace vel::markdown::parse::detail {

using unicode::GeneralCategory;

// --- Characters ----------------------------------------------------------------------------

bool is_ascii_punctuation(char c) {
  // Exactly the four printable ASCII runs between digits, upper-case letters and lower-case
  // letters and after "z", so symbols such as "$", "+" and "^" count as well.
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

bool is_unicode_whitespace(char32_t c) {
  // Below 0x80 only space, tab, LF, FF and CR count; vertical tab does not. Above that only
  // category Zs counts, so U+00A0 and U+3000 qualify while line and paragraph separators do not.
  if (c < 0x80) return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
  return unicode::general_category(c) == GeneralCategory::Zs;
}

// For non-ASCII input the symbol categories count along with the punctuation ones, in the same way
// the ASCII table includes "$" and "+"; U+00A3, which is Sc, is treated as punctuation.
bool is_unicode_punctuation(char32_t c) {
  if (c < 0x80) return is_ascii_punctuation(static_cast<char>(c));
  switch (unicode::general_category(c)) {
    case GeneralCategory::Pc:
    case GeneralCategory::Pd:
    case GeneralCategory::Ps:
    case GeneralCategory::Pe:
    case GeneralCategory::Pi:
    case GeneralCategory::Pf:
    case GeneralCategory::Po:
    case GeneralCategory::Sm:
    case GeneralCategory::Sc:
    case GeneralCategory::Sk:
    case GeneralCategory::So:
      return true;
    default:
      return false;
  }
}

// Decodes the code point that ends just before pos; pos must be greater than zero. For "é" as
// bytes C3 A9 with pos 2, start moves from 1 back to 0, next_char decodes U+00E9 and advances p to
// 2, which equals pos.
char32_t char_before(std::string_view s, std::size_t pos) {
  std::size_t start = pos - 1;
  // Step back over at most three continuation bytes to the lead byte.
  for (int k = 0; k < 3 && start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80;
       ++k) {
    --start;
  }
  std::size_t p = start;
  const char32_t c = next_char(s, p);
  // If decoding from the lead byte found does not end exactly at pos, the single byte before pos
  // is returned instead of a character that crosses pos.
  if (p != pos) return static_cast<unsigned char>(s[pos - 1]);
  return c;
}

// pos is taken by value, so the caller's position is not advanced.
char32_t char_at(std::string_view s, std::size_t pos) { return next_char(s, pos); }

// Only s goes through ascii_lower, so lower_word must already be lower case; an upper-case letter
// in it never matches.
bool starts_with_ci(std::string_view s, std::string_view lower_word) {
  if (s.size() < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (ascii_lower(s[i]) != lower_word[i]) return false;
  }
  return true;
}

// --- Escapes and references ----------------------------------------------------------------

namespace {


void append_code_point(std::string& out, std::uint32_t cp) {
  // Zero, values above U+10FFFF and surrogates become U+FFFD, so "&#0;" and "&#xD800;" both
  // produce the replacement character.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  append_utf8(out, static_cast<char32_t>(cp));
}

}  // namespace

// pos is at "&". On success the decoded text is appended to out and the length consumed, counting
// "&" and ";", is returned; on failure 0 is returned and out is unchanged. For "&#x41;" at 0 the
// digits "41" give 0x41, ";" is at 5, "A" is appended and 6 is returned.
std::size_t match_entity(std::string_view s, std::size_t pos, std::string& out) {
  std::size_t i = pos + 1;
  if (i < s.size() && s[i] == '#') {
    ++i;
    const bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    const std::size_t digits_start = i;
    std::uint32_t value = 0;
    // At most 7 decimal digits (9,999,999) or 6 hex digits (0xFFFFFF), so value cannot overflow.
    // An eighth digit stops the loop short of ";", so "&#12345678;" is rejected.
    const std::size_t max_digits = hex ? 6 : 7;
    while (i < s.size() && i - digits_start < max_digits) {
      const char c = s[i];
      int d;
      if (is_ascii_digit(c)) {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        break;
      }
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      ++i;
    }
    // Empty digit runs such as "&#;" and "&#x;" fail here, as does a missing ";".
    if (i == digits_start || i >= s.size() || s[i] != ';') return 0;
    append_code_point(out, value);
    return i + 1 - pos;
  }
  const std::size_t name_start = i;
  // Markdown knows only the names written with ";", never HTML's legacy forms without it.
  while (i < s.size() && i - name_start <= kMaxHtmlEntityName && is_ascii_alnum(s[i])) ++i;
  if (i == name_start || i >= s.size() || s[i] != ';') return 0;
  // The name is looked up without "&" and ";"; an unknown name such as "&foo;" returns 0, and
  // callers then keep the "&" literally.
  const HtmlEntity* entity = find_html_entity(s.substr(name_start, i - name_start));
  if (entity == nullptr) return 0;
  out += entity->text;
  return i + 1 - pos;
}

// A backslash before ASCII punctuation yields only the punctuation, and entities are decoded
// through match_entity; a failed "&" is kept and scanning resumes at the next byte. "\*a &amp; \b"
// becomes "*a & \b".
std::string unescape_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs without a backslash or an ampersand are copied whole.
    std::size_t run = i;
    while (run < s.size() && s[run] != '\\' && s[run] != '&') ++run;
    out.append(s.substr(i, run - i));
    i = run;
    if (i == s.size()) break;
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size() && is_ascii_punctuation(s[i + 1])) {
      out += s[i + 1];
      i += 2;
    } else if (c == '&') {
      const std::size_t n = match_entity(s, i, out);
      if (n == 0) {
        out += '&';
        ++i;
      } else {
        i += n;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Decodes entities but leaves backslashes untouched: "&amp;\&" becomes "&\&".
std::string decode_entities(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = s[i] == '&' ? match_entity(s, i, out) : 0;
    if (n == 0) {
      out += s[i++];
    } else {
      i += n;
    }
  }
  return out;
}

// Drops leading and trailing white space, collapses each inner run to one space and case-folds, so
// "  Foo \t\n BAR " becomes "foo bar". White space here is is_unicode_whitespace, so U+3000 also
// separates words.
std::string normalize_label(std::string_view label) {
  std::string collapsed;
  collapsed.reserve(label.size());
  std::size_t i = 0;
  bool pending_space = false;
  while (i < label.size()) {
    const char32_t c = next_char(label, i);
    if (is_unicode_whitespace(c)) {
      // White space seen before any content leaves pending_space false and is dropped; a pending
      // space at the end is never written.
      pending_space = !collapsed.empty();
      continue;
    }
    if (pending_space) collapsed += ' ';
    pending_space = false;
    // For ASCII, plain lower-casing already gives the result of the round trip below.
    if (c < 0x80) {
      collapsed += ascii_lower(static_cast<char>(c));
      continue;
    }
    // Case folding as lower-upper-lower over the full mappings: it equates "ẞ", "ß" and
    // "SS" as folding does, which neither mapping alone achieves.
    std::string lower;
    unicode::append_lowercase(lower, c);
    std::string upper;
    for (std::size_t k = 0; k < lower.size();) unicode::append_uppercase(upper, next_char(lower, k));
    for (std::size_t k = 0; k < upper.size();) unicode::append_lowercase(collapsed, next_char(upper, k));
  }
  return collapsed;
}

// --- Links ---------------------------------------------------------------------------------

namespace {

// Unbalanced parentheses deeper than this end a destination, so that a run of "(" cannot
// make every link attempt rescan the rest of the paragraph.
constexpr int kMaxDestinationParens = 32;

}  // namespace

// pos is at "[". Returns the index just past "]", or npos for an unescaped "[" inside, a label of
// only white space, a missing "]" or more than kMaxLabelLength bytes. For "[a\]b]" the escape pair
// is skipped as two bytes and 6 is returned.
std::size_t scan_link_label(std::string_view s, std::size_t pos) {
  std::size_t i = pos + 1;
  bool has_content = false;
  while (i < s.size()) {
    const char c = s[i];
    if (i - pos - 1 > kMaxLabelLength) return std::string_view::npos;
    if (c == '\\' && i + 1 < s.size() && is_ascii_punctuation(s[i + 1])) {
      has_content = true;
      i += 2;
      continue;
    }
    if (c == '[') return std::string_view::npos;
    if (c == ']') {
      if (!has_content || i - pos - 1 > kMaxLabelLength) return std::string_view::npos;
      return i + 1;
    }
    if (!is_space_or_tab(c) && c != '\n' && c != '\r') has_content = true;
    ++i;
  }
  return std::string_view::npos;
}

// Skips spaces and tabs and at most one "\n", so a blank line ends the skip; "\r" is not skipped.
// From 0 in " \n \n" it returns 3, stopping at the second newline.
std::size_t skip_link_whitespace(std::string_view s, std::size_t pos) {
  bool seen_line_end = false;
  while (pos < s.size()) {
    const char c = s[pos];
    if (is_space_or_tab(c)) {
      ++pos;
    } else if (c == '\n' && !seen_line_end) {
      seen_line_end = true;
      ++pos;
    } else {
      break;
    }
  }
  return pos;
}

// The angle form may be empty ("<>" returns pos + 2) whatever allow_empty says. The bare form ends
// at a space, a control byte or an unmatched ")"; for "a(b)c) x" it stops at 5 with dest "a(b)c".
// In both forms dest views the raw bytes, with escapes still present.
std::size_t scan_link_destination(std::string_view s, std::size_t pos, std::string_view& dest,
                                  bool allow_empty) {
  if (pos < s.size() && s[pos] == '<') {
    std::size_t i = pos + 1;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '\\' && i + 1 < s.size() && is_ascii_punctuation(s[i + 1])) {
        i += 2;
        continue;
      }
      if (c == '\n' || c == '\r' || c == '<') return std::string_view::npos;
      if (c == '>') {
        dest = s.substr(pos + 1, i - pos - 1);
        return i + 1;
      }
      ++i;
    }
    return std::string_view::npos;
  }
  std::size_t i = pos;
  int depth = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size() && is_ascii_punctuation(s[i + 1])) {
      i += 2;
      continue;
    }
    const auto u = static_cast<unsigned char>(c);
    // Stops at space, tab, line breaks, other control bytes and DEL; bytes at or above 0x80 pass,
    // so UTF-8 text is kept.
    if (u <= 0x20 || u == 0x7F) break;
    if (c == '(') {
      if (++depth > kMaxDestinationParens) return std::string_view::npos;
    } else if (c == ')') {
      if (depth == 0) break;
      --depth;
    }
    ++i;
  }
  // An unclosed "(" rejects the whole destination rather than only shortening it.
  if (depth != 0) return std::string_view::npos;
  if (i == pos && !allow_empty) return std::string_view::npos;
  dest = s.substr(pos, i - pos);
  return i;
}

// pos is at '"', "'" or "("; title views the raw text between the delimiters. For "\"a\\\"b\"" the
// escaped quote is skipped, title is a\"b and 6 is returned.
std::size_t scan_link_title(std::string_view s, std::size_t pos, std::string_view& title) {
  if (pos >= s.size()) return std::string_view::npos;
  const char open = s[pos];
  char close;
  if (open == '"' || open == '\'') {
    close = open;
  } else if (open == '(') {
    close = ')';
  } else {
    return std::string_view::npos;
  }
  std::size_t i = pos + 1;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\\' && i + 1 < s.size() && is_ascii_punctuation(s[i + 1])) {
      i += 2;
      continue;
    }
    if (c == close) {
      title = s.substr(pos + 1, i - pos - 1);
      return i + 1;
    }
    // Inside a parenthesised title an unescaped "(" rejects it.
    if (open == '(' && c == '(') return std::string_view::npos;
    // A title may span lines but never a blank one.
    if (c == '\n') {
      std::size_t j = i + 1;
      while (j < s.size() && is_space_or_tab(s[j])) ++j;
      // A newline followed only by spaces or tabs and then another newline, or by the end of
      // input, rejects the title.
      if (j >= s.size() || s[j] == '\n') return std::string_view::npos;
    }
    ++i;
  }
  return std::string_view::npos;
}

// --- HTML ----------------------------------------------------------------------------------

namespace {

bool is_tag_name_char(char c) { return is_ascii_alnum(c) || c == '-'; }

// Skips spaces, tabs and at most one line ending; reports whether anything was skipped.
std::size_t skip_tag_whitespace(std::string_view s, std::size_t i, bool& skipped) {
  const std::size_t start = i;
  i = skip_link_whitespace(s, i);
  skipped = i > start;
  return i;
}

// Returns the index just past the name, or npos unless it starts with an ASCII letter; "h1 " from
// 0 gives 2.
std::size_t scan_tag_name(std::string_view s, std::size_t i) {
  if (i >= s.size() || !is_ascii_letter(s[i])) return std::string_view::npos;
  ++i;
  while (i < s.size() && is_tag_name_char(s[i])) ++i;
  return i;
}

// The tag names of start condition 6, lower case, sorted.
constexpr std::array<std::string_view, 62> kBlockTagNames{
    "address",  "article", "aside",    "base",     "basefont", "blockquote", "body",
    "caption",  "center",  "col",      "colgroup", "dd",       "details",    "dialog",
    "dir",      "div",     "dl",       "dt",       "fieldset", "figcaption", "figure",
    "footer",   "form",    "frame",    "frameset", "h1",       "h2",         "h3",
    "h4",       "h5",      "h6",       "head",     "header",   "hr",         "html",
    "iframe",   "legend",  "li",       "link",     "main",     "menu",       "menuitem",
    "nav",      "noframes", "ol",      "optgroup", "option",   "p",          "param",
    "search",   "section", "summary",  "table",    "tbody",    "td",         "tfoot",
    "th",       "thead",   "title",    "tr",       "track",    "ul"};

bool is_block_tag_name(std::string_view name) {
  // No entry is longer than 10 bytes ("blockquote", "figcaption"), so longer names are rejected
  // before being copied and lowered.
  if (name.size() > 10) return false;
  std::string lower;
  for (char c : name) lower += ascii_lower(c);
  for (std::string_view n : kBlockTagNames) {
    if (n == lower) return true;
  }
  return false;
}

// Tries every start position; lower_word must already be lower case.
bool contains_ci(std::string_view s, std::string_view lower_word) {
  if (s.size() < lower_word.size()) return false;
  for (std::size_t i = 0; i + lower_word.size() <= s.size(); ++i) {
    if (starts_with_ci(s.substr(i), lower_word)) return true;
  }
  return false;
}

}  // namespace

// pos is at "<". Returns the index past ">" or "/>", or npos. For "<a href=\"x\" b>" the name ends
// at 2, href takes the quoted value up to 10, b is read at 12 and 14 is returned. A quoted value
// may hold anything except its own quote, line breaks included.
std::size_t scan_open_tag(std::string_view s, std::size_t pos) {
  std::size_t i = scan_tag_name(s, pos + 1);
  if (i == std::string_view::npos) return i;
  while (true) {
    bool skipped = false;
    i = skip_tag_whitespace(s, i, skipped);
    if (i >= s.size()) return std::string_view::npos;
    if (s[i] == '>') return i + 1;
    if (s[i] == '/') return i + 1 < s.size() && s[i + 1] == '>' ? i + 2 : std::string_view::npos;
    // An attribute must be separated from what precedes it.
    if (!skipped) return std::string_view::npos;
    const char c = s[i];
    if (!is_ascii_letter(c) && c != '_' && c != ':') return std::string_view::npos;
    ++i;
    while (i < s.size() &&
           (is_ascii_alnum(s[i]) || s[i] == '_' || s[i] == '.' || s[i] == ':' || s[i] == '-')) {
      ++i;
    }
    // Optional value specification.
    const std::size_t after_name = i;
    i = skip_tag_whitespace(s, i, skipped);
    if (i < s.size() && s[i] == '=') {
      i = skip_tag_whitespace(s, i + 1, skipped);
      if (i >= s.size()) return std::string_view::npos;
      const char q = s[i];
      if (q == '"' || q == '\'') {
        const std::size_t close = s.find(q, i + 1);
        if (close == std::string_view::npos) return close;
        i = close + 1;
      } else {
        const std::size_t start = i;
        while (i < s.size()) {
          const char v = s[i];
          if (v == ' ' || v == '\t' || v == '\n' || v == '\r' || v == '"' || v == '\'' ||
              v == '=' || v == '<' || v == '>' || v == '`') {
            break;
          }
          ++i;
        }
        if (i == start) return std::string_view::npos;
      }
    } else {
      i = after_name;
    }
  }
}

// Only "</", a name, optional white space with at most one line ending, and ">"; attributes are
// not allowed.
std::size_t scan_closing_tag(std::string_view s, std::size_t pos) {
  if (pos + 1 >= s.size() || s[pos + 1] != '/') return std::string_view::npos;
  std::size_t i = scan_tag_name(s, pos + 2);
  if (i == std::string_view::npos) return i;
  bool skipped = false;
  i = skip_tag_whitespace(s, i, skipped);
  if (i < s.size() && s[i] == '>') return i + 1;
  return std::string_view::npos;
}

// Returns 0 or the number of the start condition, 1 to 7. The size check makes rest[0] valid. For
// condition 1 the name must be followed by the end, a space, a tab or ">", so "<PRE " gives 1 and
// "<prefix>" does not.
int html_block_start(std::string_view line, bool interrupts_paragraph) {
  if (line.size() < 2 || line[0] != '<') return 0;
  const std::string_view rest = line.substr(1);
  for (std::string_view name : {"pre", "script", "style", "textarea"}) {
    if (starts_with_ci(rest, name)) {
      const std::size_t after = 1 + name.size();
      if (after == line.size() || line[after] == ' ' || line[after] == '\t' ||
          line[after] == '>') {
        return 1;
      }
    }
  }
  if (rest.starts_with("!--")) return 2;
  if (rest[0] == '?') return 3;
  if (rest.starts_with("![CDATA[")) return 5;
  if (rest[0] == '!' && rest.size() > 1 && is_ascii_letter(rest[1])) return 4;
  {
    // A closing tag puts the name at 2: "</div>" and "<div/>" both give 6.
    std::size_t i = rest[0] == '/' ? 2 : 1;
    const std::size_t name_start = i;
    while (i < line.size() && is_tag_name_char(line[i])) ++i;
    if (i > name_start && is_block_tag_name(line.substr(name_start, i - name_start))) {
      if (i == line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == '>' ||
          line.substr(i).starts_with("/>")) {
        return 6;
      }
    }
  }
  // Condition 7 cannot interrupt a paragraph, while the earlier conditions can.
  if (interrupts_paragraph) return 0;
  // Condition 7 needs one complete open or closing tag followed only by spaces or tabs:
  // "<custom-el attr>" gives 7, "<a>b" gives 0. "<pre/>" fails condition 1 and is turned away
  // below.
  std::size_t end = scan_open_tag(line, 0);
  if (end != std::string_view::npos) {
    // Condition 1's names never start a condition 7 block.
    const std::size_t name_end = scan_tag_name(line, 1);
    const std::string_view name = line.substr(1, name_end - 1);
    for (std::string_view n : {"pre", "script", "style", "textarea"}) {
      if (name.size() == n.size() && starts_with_ci(name, n)) return 0;
    }
  } else {
    end = scan_closing_tag(line, 0);
  }
  if (end == std::string_view::npos) return 0;
  while (end < line.size() && is_space_or_tab(line[end])) ++end;
  return end == line.size() ? 7 : 0;
}

// Types 1 to 5 end on the first line containing their terminator, and type 1 ends on any of the
// four closing tags whatever opened it, matched without regard to case. Types 6, 7 and any other
// value always give false here.
bool html_block_end(std::string_view line, int type) {
  switch (type) {
    case 1:
      return contains_ci(line, "</pre>") || contains_ci(line, "</script>") ||
             contains_ci(line, "</style>") || contains_ci(line, "</textarea>");
    case 2:
      return line.find("-->") != std::string_view::npos;
    case 3:
      return line.find("?>") != std::string_view::npos;
    case 4:
      return line.find('>') != std::string_view::npos;
    case 5:
      return line.find("]]>") != std::string_view::npos;
    default:
      return false;
  }
}

// --- Attribute blocks ----------------------------------------------------------------------

namespace {

bool is_attribute_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An identifier, a class name or a key runs to white space, a brace, a quote or "=".
std::size_t scan_word(std::string_view s, std::size_t i) {
  while (i < s.size()) {
    const char c = s[i];
    if (is_attribute_space(c) || c == '{' || c == '}' || c == '"' || c == '\'' || c == '=') break;
    ++i;
  }
  return i;
}

}  // namespace

// pos is at "{". out is replaced only on success, and the index past "}" is returned. Each "#id"
// overwrites the one before, while classes and pairs are kept in order, duplicates included. For
// "{#a .b k=\"v w\"}" the identifier is a, the classes are [b], the pairs are [(k, "v w")], and 15
// is returned.
std::size_t parse_attribute_block(std::string_view s, std::size_t pos, Attributes& out) {
  Attributes attrs;
  std::size_t i = pos + 1;
  bool need_space = false;
  while (true) {
    const std::size_t before = i;
    while (i < s.size() && is_attribute_space(s[i])) ++i;
    // Input that ends before "}" fails.
    if (i >= s.size()) return std::string_view::npos;
    if (s[i] == '}') {
      out = std::move(attrs);
      return i + 1;
    }
    // After the first item, each item needs white space before it, so "{k=\"v\"#x}" is rejected.
    if (need_space && i == before) return std::string_view::npos;
    const char c = s[i];
    if (c == '#' || c == '.') {
      const std::size_t end = scan_word(s, i + 1);
      if (end == i + 1) return std::string_view::npos;
      std::string word(s.substr(i + 1, end - i - 1));
      if (c == '#') {
        attrs.identifier = std::move(word);
      } else {
        attrs.classes.push_back(std::move(word));
      }
      i = end;
    } else {
      const std::size_t key_end = scan_word(s, i);
      // A key must be followed directly by "=", so a bare word such as "{foo}" is rejected.
      if (key_end == i || key_end >= s.size() || s[key_end] != '=') return std::string_view::npos;
      std::string key(s.substr(i, key_end - i));
      i = key_end + 1;
      std::string value;
      // In a quoted value a backslash before ASCII punctuation yields the punctuation, and an
      // unterminated quote fails. An unquoted value may be empty: "{k=}" gives the pair ("k", "").
      if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
        const char q = s[i++];
        while (true) {
          if (i >= s.size()) return std::string_view::npos;
          if (s[i] == '\\' && i + 1 < s.size() && is_ascii_punctuation(s[i + 1])) {
            value += s[i + 1];
            i += 2;
          } else if (s[i] == q) {
            ++i;
            break;
          } else {
            value += s[i++];
          }
        }
      } else {
        const std::size_t start = i;
        while (i < s.size() && !is_attribute_space(s[i]) && s[i] != '}' && s[i] != '"' &&
               s[i] != '\'' && s[i] != '{') {
          ++i;
        }
        value = std::string(s.substr(start, i - start));
      }
      attrs.pairs.emplace_back(std::move(key), std::move(value));
    }
    need_space = true;
  }
}

}  // namespace vel::markdown::parse::detail
