#include "markdown/read/yaml_subset.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/utf8.hpp"
#include "markdown/read/text.hpp"

namespace vel::markdown {

namespace {

std::vector<std::string_view> split_front_matter_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    // Like the source lines, an empty piece after the last line end is not a line.
    if (nl == std::string_view::npos) {
      if (!line.empty()) lines.push_back(line);
      break;
    }
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

bool starts_with_white_space(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  return is_white_space_char(next_char(text, pos));
}

std::size_t leading_spaces(std::string_view line) {
  return std::min(line.find_first_not_of(' '), line.size());
}

// Gathers the content lines of a block scalar that starts after lines[first - 1] and joins
// them; returns the text and the index of the first line after the block.
std::pair<std::string, std::size_t> read_block_scalar(const std::vector<std::string_view>& lines,
                                                      std::size_t first, bool folded) {
  std::size_t end = first;
  while (end < lines.size() && (is_blank(lines[end]) || starts_with_white_space(lines[end]))) {
    ++end;
  }
  std::optional<std::size_t> indent;
  for (std::size_t i = first; i < end; ++i) {
    if (is_blank(lines[i])) continue;
    const std::size_t n = leading_spaces(lines[i]);
    indent = indent ? std::min(*indent, n) : n;
  }
  std::string text;
  for (std::size_t i = first; i < end; ++i) {
    // Only the spaces of the indentation are cut; a blank line, whatever its white space,
    // gives an empty piece (cutting bytes there could split a character).
    const std::string_view line = lines[i];
    const std::string_view piece =
        is_blank(line) ? std::string_view() : trim_end(line.substr(indent.value_or(0)));
    if (!folded) {
      if (!text.empty()) text.push_back('\n');
    } else if (!text.empty()) {
      if (piece.empty()) {
        text.push_back('\n');
      } else if (text.back() != '\n') {
        text.push_back(' ');
      }
    }
    text.append(piece);
  }
  text.push_back('\n');
  return {std::move(text), end};
}

// A value is a block scalar header when it is "|" or ">" followed only by "-" and "+".
bool is_block_scalar_header(std::string_view value) {
  if (value.empty() || (value[0] != '|' && value[0] != '>')) return false;
  return trim_end(value.substr(1)).find_first_not_of("-+") == std::string_view::npos;
}

}  // namespace

Result<std::vector<YamlEntry>, std::string> parse_yaml_subset(std::string_view text) {
  const std::vector<std::string_view> lines = split_front_matter_lines(text);
  std::vector<YamlEntry> entries;
  std::optional<YamlEntry> pending;  // `key:` waiting for its `- item` lines
  const auto close_pending = [&] {
    if (pending) entries.push_back(std::move(*pending));
    pending.reset();
  };
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view t = trim_end(lines[i]);
    ++i;
    const std::string_view stripped = trim_start(t);
    if (stripped.empty() || stripped == "---" || stripped.front() == '#') continue;
    if (stripped.size() >= 2 && stripped.substr(0, 2) == "- ") {
      if (!pending) return Err{std::string(t)};
      std::get<std::vector<std::string>>(pending->value)
          .emplace_back(trim(stripped.substr(2)));
      continue;
    }
    close_pending();
    if (starts_with_white_space(t)) return Err{std::string(t)};
    const std::size_t colon = t.find(':');
    if (colon == std::string_view::npos) return Err{std::string(t)};
    std::string key(trim(t.substr(0, colon)));
    const std::string_view value = trim(t.substr(colon + 1));
    if (value.empty()) {
      pending = YamlEntry{std::move(key), std::vector<std::string>{}};
    } else if (is_block_scalar_header(value)) {
      auto [joined, next] = read_block_scalar(lines, i, value[0] == '>');
      i = next;
      const bool strip = value.find('-') != std::string_view::npos;
      entries.push_back(YamlEntry{std::move(key), YamlBlockScalar{std::move(joined), strip}});
    } else if (value.front() == '[' || value.front() == '{' || value.front() == '&' ||
               value.front() == '*') {
      // Flow collections, anchors and aliases are outside the subset.
      return Err{std::string(t)};
    } else {
      entries.push_back(YamlEntry{std::move(key), std::string(value)});
    }
  }
  close_pending();
  return entries;
}

std::string_view unquote_scalar(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace vel::markdown
