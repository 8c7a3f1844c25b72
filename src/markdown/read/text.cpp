#include "markdown/read/text.hpp"

#include <algorithm>
#include <variant>

#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::markdown {

std::size_t count_byte(std::string_view text, char byte) {
  // Counted in blocks of at most 255 bytes into a byte-sized counter, which the compiler turns
  // into wide compares: several times faster than std::count, which widens every match.
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t end = std::min(text.size(), i + 255);
    unsigned char block = 0;
    for (; i < end; ++i) block = static_cast<unsigned char>(block + (text[i] == byte));
    count += block;
  }
  return count;
}

std::optional<std::string> normalise_text(std::string_view text) {
  constexpr std::size_t kNone = std::string_view::npos;
  // Two single-byte searches run far faster than one search for either byte.
  std::size_t next_tab = text.find('\t');
  std::size_t next_cr = text.find('\r');
  if (next_tab == kNone && next_cr == kNone && !text.empty() && text.back() == '\n') {
    return std::nullopt;
  }
  std::string out;
  // A tab grows by at most three spaces; room for that spares a second copy of the text.
  out.reserve(text.size() + 3 * count_byte(text, '\t') + 1);
  // Bytes are copied in runs up to each tab or carriage return. The column (in characters of
  // the output line) is only needed at a tab, so it is brought up to date there from the
  // output: `column` counts the characters of the output line before out[counted]. Each byte
  // is counted at most once and only from its line's start, so this stays linear.
  std::size_t run = 0;
  std::size_t counted = 0;
  std::size_t column = 0;
  while (next_tab != kNone || next_cr != kNone) {
    const std::size_t i = std::min(next_tab, next_cr);
    out.append(text, run, i - run);
    run = i + 1;
    if (i == next_cr) {
      // A lone carriage return does not end a line; it disappears.
      next_cr = text.find('\r', i + 1);
      continue;
    }
    next_tab = text.find('\t', i + 1);
    const std::size_t line_end = std::string_view(out).substr(counted).rfind('\n');
    if (line_end != kNone) {
      counted += line_end + 1;
      column = 0;
    }
    column += count_chars(std::string_view(out).substr(counted));
    const std::size_t spaces = 4 - column % 4;
    out.append(spaces, ' ');
    column += spaces;
    counted = out.size();
  }
  out.append(text, run, text.size() - run);
  if (out.empty() || out.back() != '\n') out.push_back('\n');
  return out;
}

SourceLines split_source_lines(std::string_view text) {
  SourceLines lines;
  lines.reserve(count_byte(text, '\n') + 1);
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
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* const start = p;
    if (*p == ' ') {
      while (++p != end && *p == ' ') {
      }
      out.emplace_back(ast::Space{});
    } else {
      // Words are short: a plain scan beats a library search call per word.
      while (++p != end && *p != ' ') {
      }
      // The word is copied straight into its place in the list, not through a temporary.
      ast::Inline& word = out.emplace_back(std::in_place_type<ast::Str>);
      std::get<ast::Str>(word).text.assign(start, static_cast<std::size_t>(p - start));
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
