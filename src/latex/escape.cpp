// The three escapes of the LaTeX writer (text, URLs, labels) and the characters no text
// may carry.
#include <cstddef>
#include <string>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "latex/render.hpp"

namespace vel::latex {
namespace {

// LuaTeX stops with "Text line contains an invalid character" on these bytes, verbatim or
// not. Tab and the line ends are ordinary input; bytes 0 to 3 are the writer's markers.
bool is_refused_byte(unsigned char b) {
  return (b >= 4 && b < 0x20 && b != '\t' && b != '\n' && b != '\r') || b == 0x7F;
}

// U+FFFD, which LuaTeX reports as "String contains an invalid utf-8 sequence".
bool is_replacement_char_at(std::string_view text, std::size_t i) {
  return text.compare(i, 3, "\xEF\xBF\xBD") == 0;
}

bool is_refused_at(std::string_view text, std::size_t i) {
  return is_refused_byte(static_cast<unsigned char>(text[i])) || is_replacement_char_at(text, i);
}

void append_lower_hex(std::string& out, char32_t c) {
  const char* digits = "0123456789abcdef";
  char buffer[8];
  int n = 0;
  do {
    buffer[n++] = digits[c % 16];
    c /= 16;
  } while (c != 0);
  while (n > 0) out += buffer[--n];
}

bool is_label_char(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == ':' || c == '_';
}

bool is_label(std::string_view id) {
  if (id.empty()) return false;
  for (const char c : id) {
    if (!is_label_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// Two identifiers can sanitize alike ("a b" and "aux20b"): the later one is numbered.
std::string make_label(std::string_view id, std::size_t n) {
  std::string out = sanitize_label(id);
  if (out.empty()) out = "label";
  if (n != 0) {
    out += '-';
    out += std::to_string(n);
  }
  return out;
}

}  // namespace

const ast::AnchorRules kLabelRules{is_label, nullptr, make_label};

std::string_view printable_text(std::string_view text, std::string& scratch) {
  std::size_t i = 0;
  while (i < text.size() && !is_refused_at(text, i)) ++i;
  if (i == text.size()) return text;
  scratch.assign(text.substr(0, i));
  while (i < text.size()) {
    if (is_replacement_char_at(text, i)) {
      i += 3;
    } else {
      if (!is_refused_byte(static_cast<unsigned char>(text[i]))) scratch += text[i];
      ++i;
    }
  }
  return scratch;
}

bool escape_latex_char(char32_t c, std::optional<char32_t> next, bool ligatures,
                       std::string& out) {
  switch (c) {
    case '#': case '$': case '%': case '&': case '_': case '{': case '}':
      out += '\\';
      out += static_cast<char>(c);
      return false;
    case '\'': out += "\\textquotesingle"; return true;
    case '-':
      // "--" would print as an en dash.
      out += next == U'-' ? "-\\/" : "-";
      return false;
    case '<': out += "\\textless"; return true;
    case '>': out += "\\textgreater"; return true;
    case '[': out += "{[}"; return false;
    case '\\': out += "\\textbackslash"; return true;
    case ']': out += "{]}"; return false;
    case '^': out += "\\^{}"; return false;
    case '|': out += "\\textbar"; return true;
    case '~': out += "\\textasciitilde"; return true;
    case 0x00A0: out += "~"; return false;
    case 0x00AD: out += "\\-"; return false;
    case 0x200B: out += "\\hspace{0pt}"; return false;
    case 0x202F: out += "\\,"; return false;
    default: break;
  }
  if (ligatures) {
    switch (c) {
      case 0x2013: out += "--"; return false;
      case 0x2014: out += "---"; return false;
      case 0x2018: out += "`"; return false;
      case 0x2019: out += "'"; return false;
      case 0x201C: out += "``"; return false;
      case 0x201D: out += "''"; return false;
      case 0x2026: out += "\\ldots"; return true;
      default: break;
    }
  }
  append_utf8(out, c);
  return false;
}

void append_escaped_text(std::string_view text, std::string& out) {
  bool pending = false;
  std::size_t pos = 0;
  std::optional<char32_t> c;
  if (!text.empty()) c = next_char(text, pos);
  while (c) {
    std::optional<char32_t> next;
    if (pos < text.size()) next = next_char(text, pos);
    if (pending) {
      // A control word runs on into letters (LuaTeX counts every alphabetic character as
      // one) and swallows the space after it.
      const bool ascii_letter = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z');
      if (ascii_letter || (*c > 0xA9 && unicode::is_alphabetic(*c))) {
        out += ' ';
      } else if (*c == '\t' || *c == '\n' || *c == '\r' || *c == ' ') {
        out += "{}";
      }
    }
    pending = escape_latex_char(*c, next, true, out);
    c = next;
  }
  if (pending) out += "{}";
}

std::string escape_latex_text(std::string_view text) {
  std::string out;
  append_escaped_text(text, out);
  return out;
}

void append_escaped_url(std::string_view text, std::string& out) {
  bool fragment = false;
  for (const char c : text) {
    switch (c) {
      // TeX reads a tab or line end as a space, and two line ends as a paragraph's end.
      case '\t': out += "\\%09"; break;
      case '\n': out += "\\%0A"; break;
      case '\r': out += "\\%0D"; break;
      case ' ': out += "\\%20"; break;
      case '"': out += "\\%22"; break;
      case '<': out += "\\%3C"; break;
      case '>': out += "\\%3E"; break;
      // \url and \href stop on a bare backslash, so it is percent-encoded like the rest.
      case '\\': out += "\\%5C"; break;
      case '^': out += "\\%5E"; break;
      case '`': out += "\\%60"; break;
      // \href stops on an escaped brace, and \url keeps its backslash in the link.
      case '{': out += "\\%7B"; break;
      case '|': out += "\\%7C"; break;
      case '}': out += "\\%7D"; break;
      // \href ends the link at a second "#", which a fragment does not hold unencoded.
      case '#':
        out += fragment ? "\\%23" : "\\#";
        fragment = true;
        break;
      case '%': out += "\\%"; break;
      default: out += c;
    }
  }
}

std::string sanitize_label(std::string_view identifier) {
  std::string out;
  out.reserve(identifier.size());
  std::size_t pos = 0;
  while (pos < identifier.size()) {
    const char32_t c = next_char(identifier, pos);
    if (is_label_char(c)) {
      out += static_cast<char>(c);
    } else {
      out += "ux";
      append_lower_hex(out, c);
    }
  }
  return out;
}

}  // namespace vel::latex
