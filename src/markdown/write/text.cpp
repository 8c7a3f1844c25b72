// The small text operations of the Markdown writer: attribute blocks and HTML attributes,
// link destinations, the autolink test, the backtick counters and the edges of content.
#include <algorithm>
#include <utility>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "html/write/escape.hpp"
#include "markdown/write/internal.hpp"

namespace vel::markdown {

using namespace std::string_view_literals;

namespace {

// Whether a key reads back as an attribute's name in a brace attribute block: letters, digits
// and "-", "_", ".", ":". Any other key (from a broken HTML attribute) would make the reader
// take the whole block for text, so it is left out.
bool is_attribute_key(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
  });
}

}  // namespace

std::optional<std::string> attribute_block(const ast::Attr& attr) {
  if (attr.identifier.empty() && attr.classes.empty() &&
      std::none_of(attr.attributes.begin(), attr.attributes.end(),
                   [](const auto& pair) { return is_attribute_key(pair.first); })) {
    return std::nullopt;
  }
  std::string out = "{";
  const auto separate = [&] {
    if (out.size() > 1) out += ' ';
  };
  if (!attr.identifier.empty()) {
    out += '#';
    append_document_text(out, attr.identifier);
  }
  for (const std::string& name : attr.classes) {
    separate();
    out += '.';
    append_document_text(out, name);
  }
  for (const auto& [key, value] : attr.attributes) {
    if (!is_attribute_key(key)) continue;
    separate();
    append_document_text(out, key);
    out += "=\"";
    append_document_text(out, value);
    out += '"';
  }
  out += '}';
  return out;
}

namespace {

// Characters that the inline parser of the extended flavour takes for syntax (or for the end
// of a quoted value) wherever they stand, and those that end an attribute block or split it.
constexpr std::string_view kNotInAttributeBlock = "\"'{}[]<>\\`*~^$&|";

// Whether text, inside a bracketed span's attribute block, reaches the reader as itself: no
// character of inline syntax, no run that smart punctuation turns into a dash or an ellipsis,
// no typographic quote (one would end a value), an underscore only inside a word, no control
// character, and white space only as single spaces between words of a value.
bool reads_as_attribute_text(std::string_view text, bool value) {
  if (text.empty() || text.find("--"sv) != std::string_view::npos ||
      text.find("..."sv) != std::string_view::npos) {
    return false;
  }
  std::size_t pos = 0;
  char32_t before = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if (c < 0x20 || c == 0x7F || (c < 0x80 && kNotInAttributeBlock.find(static_cast<char>(c)) !=
                                                   std::string_view::npos)) {
      return false;
    }
    if (c >= U'\u2018' && c <= U'\u201F') return false;
    if (is_white_space_char(c) &&
        (!value || c != ' ' || before == 0 || before == ' ' || pos == text.size())) {
      return false;
    }
    if (c == '_') {
      std::size_t after = pos;
      if (before == 0 || after == text.size() || !unicode::is_alphanumeric(before) ||
          !unicode::is_alphanumeric(next_char(text, after))) {
        return false;
      }
    }
    before = c;
  }
  // A value opens with a straight quote, which smart punctuation makes an opening one only
  // before a letter or digit.
  std::size_t first = 0;
  return !value || unicode::is_alphanumeric(next_char(text, first));
}

// Whether a key written bare is an attribute name to CommonMark's raw HTML.
bool is_raw_attribute_name(std::string_view key) {
  const auto name_start = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  };
  if (key.empty() || !name_start(key.front())) return false;
  return std::all_of(key.begin() + 1, key.end(), [&](char c) {
    return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

}  // namespace

bool bracketed_attributes_read_back(const ast::Attr& attr) {
  if (!attr.identifier.empty() && !reads_as_attribute_text(attr.identifier, false)) return false;
  for (const std::string& name : attr.classes) {
    if (!reads_as_attribute_text(name, false)) return false;
  }
  for (const auto& [key, value] : attr.attributes) {
    // A key starting like an identifier or a class token would be read as one.
    if (!reads_as_attribute_text(key, false) || key.find('=') != std::string::npos ||
        key.front() == '#' || key.front() == '.' || !reads_as_attribute_text(value, true)) {
      return false;
    }
  }
  return true;
}

std::optional<std::string> raw_span_tag(const ast::Attr& attr) {
  std::string out = "<span";
  // The reader takes a quoted value as it stands, up to the same quote: no references.
  const auto add = [&](std::string_view name, std::string_view value) {
    const bool double_quote = value.find('"') == std::string_view::npos;
    if (!double_quote && value.find('\'') != std::string_view::npos) return false;
    if (std::any_of(value.begin(), value.end(), [](char c) {
          return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) {
      return false;
    }
    const char quote = double_quote ? '"' : '\'';
    out += ' ';
    out += name;
    out += '=';
    out += quote;
    out += value;
    out += quote;
    return true;
  };
  if (!attr.identifier.empty() && !add("id", attr.identifier)) return std::nullopt;
  if (!attr.classes.empty()) {
    std::string joined;
    for (const std::string& name : attr.classes) {
      // The reader splits the class value at white space.
      std::size_t pos = 0;
      while (pos < name.size()) {
        if (is_white_space_char(next_char(name, pos))) return std::nullopt;
      }
      if (name.empty()) return std::nullopt;
      if (!joined.empty()) joined += ' ';
      joined += name;
    }
    if (!add("class", joined)) return std::nullopt;
  }
  for (const auto& [key, value] : attr.attributes) {
    // The reader takes "id" and "class" in any case for the identifier and the classes.
    std::string lower(key);
    for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    if (!is_raw_attribute_name(key) || lower == "id" || lower == "class" || !add(key, value)) {
      return std::nullopt;
    }
  }
  out += '>';
  return out;
}

std::string html_attributes(const ast::Attr& attr) {
  std::string out;
  if (!attr.identifier.empty()) {
    out += " id=\"";
    out += escape_attribute_value(attr.identifier);
    out += '"';
  }
  if (!attr.classes.empty()) {
    std::string joined;
    for (const std::string& name : attr.classes) {
      if (!joined.empty()) joined += ' ';
      joined += name;
    }
    out += " class=\"";
    out += escape_attribute_value(joined);
    out += '"';
  }
  for (const auto& [key, value] : attr.attributes) {
    // A key is written as the HTML writer writes it, without the characters that would end
    // the name or the tag; one left empty has no name to write.
    const std::string name = html::attribute_name(key);
    if (name.empty()) continue;
    out += ' ';
    append_document_text(out, name);
    out += "=\"";
    out += escape_attribute_value(value);
    out += '"';
  }
  return out;
}

std::string escape_attribute_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '\0':
        out += "\xEF\xBF\xBD";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string link_destination(std::string_view url) {
  std::string escaped;
  escaped.reserve(url.size() + 2);
  bool bracket = url.empty();
  for (const char c : url) {
    if (c == '<' || c == '>' || c == '\\') escaped += '\\';
    if (c == ' ' || c == '(' || c == ')') bracket = true;
    if (c == '\0') {
      escaped += "\xEF\xBF\xBD";
    } else {
      escaped += c;
    }
  }
  if (!bracket) return escaped;
  return "<" + escaped + ">";
}

namespace {

// Whether `written` ends in `word` and that word starts a word of the text.
bool ends_in_word(std::string_view written, std::string_view word) {
  if (!written.ends_with(word)) return false;
  const std::string_view before = written.substr(0, written.size() - word.size());
  if (before.empty()) return true;
  std::size_t start = before.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(before[start]) & 0xC0) == 0x80) --start;
  std::size_t pos = start;
  return !unicode::is_alphanumeric(next_char(before, pos));
}

}  // namespace

bool could_autolink(std::string_view written, char32_t c) {
  switch (c) {
    case '.':
      return ends_in_word(written, "www");
    case ':':
      return ends_in_word(written, "http") || ends_in_word(written, "https") ||
             ends_in_word(written, "ftp");
    case '@': {
      if (written.empty()) return false;
      std::size_t start = written.size() - 1;
      while (start > 0 && (static_cast<unsigned char>(written[start]) & 0xC0) == 0x80) --start;
      std::size_t pos = start;
      const char32_t last = next_char(written, pos);
      return unicode::is_alphanumeric(last) || last == '+' || last == '-' || last == '.' ||
             last == '_';
    }
    default:
      return false;
  }
}

std::size_t longest_backtick_run(std::string_view text) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

std::optional<std::size_t> longest_fence_line(std::string_view text) {
  std::optional<std::size_t> longest;
  for (std::string_view line : split_at_line_feeds(text)) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line.find_first_not_of('`') != std::string_view::npos) continue;
    longest = std::max(longest.value_or(0), line.size());
  }
  return longest;
}

void append_document_text(std::string& out, std::string_view text) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t zero = text.find('\0', start);
    if (zero == std::string_view::npos) break;
    out.append(text.substr(start, zero - start));
    out += "\xEF\xBF\xBD";
    start = zero + 1;
  }
  out.append(text.substr(start));
}

bool plain_underscore_before(std::string_view text, std::size_t pos) {
  return pos > 0 && text[pos - 1] == '_' && !ends_in_lone_backslash(text, 0, pos - 1);
}

Edges split_edges(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    if (text.substr(begin).starts_with("\\\n") || text.substr(begin).starts_with("\\ ")) {
      begin += 2;
      continue;
    }
    std::size_t pos = begin;
    if (!is_flank_space(next_char(text, pos))) break;
    begin = pos;
  }
  std::size_t end = text.size();
  while (end > begin) {
    if ((text[end - 1] == '\n' || text[end - 1] == ' ') && end - 1 > begin &&
        ends_in_lone_backslash(text, begin, end - 1)) {
      end -= 2;
      continue;
    }
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    if (!is_flank_space(next_char(text, pos))) break;
    end = start;
  }
  Edges edges;
  edges.lead = text.substr(0, begin);
  edges.core = text.substr(begin, end - begin);
  edges.trail = text.substr(end);
  edges.double_last_backslash = !edges.trail.empty() && ends_in_lone_backslash(text, begin, end);
  return edges;
}

void trim_line_ends(std::string& text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
}

bool ends_in_lone_backslash(std::string_view text, std::size_t begin, std::size_t end) {
  std::size_t backslashes = 0;
  while (backslashes < end - begin && text[end - 1 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

void drop_leading_white_space(std::string& text) {
  text.erase(0, text.find_first_not_of(std::string_view(" \n\0", 3)));
}

void drop_break_backslashes(std::string& text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n' &&
        ends_in_lone_backslash(text, 0, i + 1)) {
      continue;
    }
    kept += text[i];
  }
  text = std::move(kept);
}

void drop_trailing_breaks(std::string& text) {
  // Byte 0 is the breakable space of a wrapped paragraph.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\0'; };
  bool broken = false;
  std::size_t end = text.size();
  for (;;) {
    std::size_t start = end;
    while (start > 0 && blank(text[start - 1])) --start;
    const std::string_view white = std::string_view(text).substr(start, end - start);
    // Two spaces before a line end, or a backslash that nothing escapes right before one.
    if (white.find("  \n") != std::string_view::npos) broken = true;
    if (white.starts_with('\n') && ends_in_lone_backslash(text, 0, start)) {
      broken = true;
      end = start - 1;
      continue;
    }
    if (broken) text.resize(start);
    return;
  }
}

}  // namespace vel::markdown
