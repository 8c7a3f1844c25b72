// The small text operations of the Markdown writer: attribute blocks and HTML attributes,
// link destinations, the autolink test and the backtick counters.
#include <algorithm>

#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "html/write/escape.hpp"
#include "markdown/write/internal.hpp"

namespace vel::markdown {

using namespace std::string_view_literals;

std::optional<std::string> attribute_block(const ast::Attr& attr) {
  if (attr.empty()) return std::nullopt;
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
    separate();
    append_document_text(out, key);
    out += "=\"";
    append_document_text(out, value);
    out += '"';
  }
  out += '}';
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

void trim_line_ends(std::string& text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
}

}  // namespace vel::markdown
