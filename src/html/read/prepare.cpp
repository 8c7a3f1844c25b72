// Source preparation: small rewrites of the text before parsing, so the parser keeps what the
// reader needs from XHTML-style chapters and from preformatted text.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text.hpp"
#include "highlight/scanners.hpp"
#include "html/parse/serialize.hpp"
#include "html/read/reader.hpp"

namespace vel::html {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool is_ascii_alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether text at pos starts with word, ASCII letter case ignored.
bool starts_with_ci(std::string_view text, std::size_t pos, std::string_view word) {
  if (text.size() - pos < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[pos + i]) != word[i]) return false;
  }
  return true;
}

// Tab stops every four characters, counted since the last line feed.
std::string expand_tabs(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\t') {
      const std::size_t spaces = 4 - column % 4;
      out.append(spaces, ' ');
      column += spaces;
    } else if (c == '\n') {
      out.push_back(c);
      column = 0;
    } else {
      out.push_back(c);
      // Continuation bytes belong to the character already counted.
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column;
    }
  }
  return out;
}

// The parser drops one line feed right after these start tags; doubling it keeps the line
// break the source wrote.
std::string keep_preformatted_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    std::size_t name_end = 0;
    for (const std::string_view name : {"pre", "textarea", "listing"}) {
      if (starts_with_ci(text, lt + 1, name) && lt + 1 + name.size() < text.size() &&
          !is_ascii_alphanumeric(text[lt + 1 + name.size()])) {
        name_end = lt + 1 + name.size();
        break;
      }
    }
    if (name_end == 0) {
      out.append(text, pos, lt + 1 - pos);
      pos = lt + 1;
      continue;
    }
    const std::size_t gt = find_unquoted_gt(text, name_end);
    if (gt == std::string_view::npos) break;
    out.append(text, pos, gt + 1 - pos);
    pos = gt + 1;
    if (pos < text.size() && text[pos] == '\n') out.push_back('\n');
  }
  out.append(text, pos, std::string_view::npos);
  return out;
}

constexpr std::array<std::string_view, 9> kRawTextElements = {
    "style", "title", "textarea", "noframes", "script", "xmp", "iframe", "noembed", "plaintext"};

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  for (const std::string_view candidate : names) {
    if (candidate == name) return true;
  }
  return false;
}

// The position of the first "</" followed by name (lower case) in any letter case, from pos;
// the text's size when there is none. Each "</" is compared in place, so the search costs
// the length it passes over.
std::size_t find_end_tag(std::string_view text, std::size_t pos, std::string_view name) {
  while (true) {
    const std::size_t at = text.find("</", pos);
    if (at == std::string_view::npos) return text.size();
    if (starts_with_ci(text, at + 2, name)) return at;
    pos = at + 2;
  }
}

void append_cdata_text(std::string& out, std::string_view content) {
  for (const char c : content) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else {
      out.push_back(c);
    }
  }
}

std::string rewrite_markup(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t pos = 0;
  while (true) {
    const std::size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    out.append(text, pos, lt - pos);
    const std::string_view rest = text.substr(lt);
    if (rest.starts_with("<![CDATA[")) {
      const std::size_t end = text.find("]]>", lt + 9);
      const std::size_t content_end = end == std::string_view::npos ? text.size() : end;
      append_cdata_text(out, text.substr(lt + 9, content_end - (lt + 9)));
      pos = end == std::string_view::npos ? text.size() : end + 3;
      continue;
    }
    if (rest.starts_with("<?")) {
      const std::size_t end = text.find("?>", lt + 2);
      pos = end == std::string_view::npos ? text.size() : end + 2;
      continue;
    }
    if (rest.starts_with("<!--")) {
      const std::size_t end = text.find("-->", lt + 4);
      const std::size_t stop = end == std::string_view::npos ? text.size() : end + 3;
      out.append(text, lt, stop - lt);
      pos = stop;
      continue;
    }
    if (rest.size() == 1 || rest.starts_with("<!") || rest.starts_with("</")) {
      out.push_back('<');
      pos = lt + 1;
      continue;
    }
    const std::string_view name = highlight::scan_name_chars(rest.substr(1));
    if (name.empty()) {
      out.push_back('<');
      pos = lt + 1;
      continue;
    }
    const std::size_t gt = find_unquoted_gt(text, lt + 1 + name.size());
    if (gt == std::string_view::npos) {
      out.append(text, lt, std::string_view::npos);
      return out;
    }
    out.append(text, lt, gt + 1 - lt);
    pos = gt + 1;
    const std::size_t colon = name.rfind(':');
    std::string local(colon == std::string_view::npos ? name : name.substr(colon + 1));
    for (char& c : local) c = ascii_lower(c);
    const bool self_closed = text[gt - 1] == '/';
    // A self-closed raw-text element has no content: XHTML writes `<title/>` and
    // `<script src="a.js"/>` and never the end tag the parser would wait for, so it gets one
    // here like any other element. Only `plaintext` has no end tag at all.
    if (is_one_of(kRawTextElements, local) && (!self_closed || local == "plaintext")) {
      const std::size_t end = find_end_tag(text, pos, local);
      out.append(text, pos, end - pos);
      pos = end;
      continue;
    }
    if (self_closed && !parse::is_void_element(local)) {
      out += "</";
      out += name;
      out += '>';
    }
  }
  out.append(text, pos, std::string_view::npos);
  return out;
}

}  // namespace

std::string prepare_html_source(std::string_view text) {
  std::string expanded;
  if (text.find('\t') != std::string_view::npos) {
    expanded = expand_tabs(text);
    text = expanded;
  }
  const std::string line_feeds_kept = keep_preformatted_line_feeds(text);
  return rewrite_markup(line_feeds_kept);
}

}  // namespace vel::html
