#include "markdown/read/text.hpp"

#include <algorithm>
#include <variant>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::markdown {

namespace {

// Columns count characters, so only lead bytes advance them.
bool is_lead_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

}  // namespace

std::optional<std::string> normalise_text(std::string_view text) {
  // Two single-byte searches run far faster than one search for either byte.
  const bool has_tab_or_cr =
      text.find('\t') != std::string_view::npos || text.find('\r') != std::string_view::npos;
  if (!has_tab_or_cr && !text.empty() && text.back() == '\n') return std::nullopt;
  std::string out;
  out.reserve(text.size() + 1);
  // Bytes are copied in runs up to each tab or carriage return. The column (in characters of
  // the output line) is only needed at a tab, so it is brought up to date lazily: `column`
  // counts the characters of the line before input byte `counted`.
  std::size_t run = 0;
  std::size_t counted = 0;
  std::size_t column = 0;
  const auto count_up_to = [&](std::size_t end) {
    for (std::size_t i = counted; i < end; ++i) {
      if (is_lead_byte(text[i])) ++column;
    }
    counted = end + 1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) > '\r') continue;
    if (c == '\n') {
      column = 0;
      counted = i + 1;
    } else if (c == '\t') {
      out.append(text, run, i - run);
      run = i + 1;
      count_up_to(i);
      const std::size_t spaces = 4 - column % 4;
      out.append(spaces, ' ');
      column += spaces;
    } else if (c == '\r') {
      // A lone carriage return does not end a line; it disappears.
      out.append(text, run, i - run);
      run = i + 1;
      count_up_to(i);
    }
  }
  out.append(text, run, text.size() - run);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

SourceLines split_source_lines(std::string_view text) {
  SourceLines lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::optional<std::string_view> source_line(const SourceLines& lines, std::size_t n) {
  if (n == 0 || n > lines.size()) return std::nullopt;
  return lines[n - 1];
}

void push_text_words(std::string_view text, ast::Inlines& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      while (i < text.size() && text[i] == ' ') ++i;
      out.emplace_back(ast::Space{});
    } else {
      const std::size_t end = std::min(text.find(' ', i), text.size());
      // The word is copied straight into its place in the list, not through a temporary.
      ast::Inline& word = out.emplace_back(std::in_place_type<ast::Str>);
      std::get<ast::Str>(word).text.assign(text.data() + i, end - i);
      i = end;
    }
  }
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kAsciiSpace = "\t\n\f\r ";
  const std::size_t first = text.find_first_not_of(kAsciiSpace);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(kAsciiSpace);
  return text.substr(first, last - first + 1);
}

bool is_blank(std::string_view text) { return trim_start(text).empty(); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::size_t column_offset(std::string_view line, std::size_t column) {
  std::size_t pos = 0;
  for (std::size_t col = 1; col < column && pos < line.size(); ++col) {
    pos += std::min(utf8_sequence_length(static_cast<unsigned char>(line[pos])),
                    line.size() - pos);
  }
  return pos;
}

}  // namespace vel::markdown
