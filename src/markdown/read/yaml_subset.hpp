#pragma once
// The line structure of a metadata block: the small YAML subset the extended flavour reads.
// The values are still texts here; the reader turns them into metadata values.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"

namespace vel::markdown {

/// A literal ("|") or folded (">") block scalar, joined into one text ending with "\n".
struct YamlBlockScalar {
  std::string text;
  bool strip = false;  // the indicator held a "-": one paragraph reads as inlines
  bool operator==(const YamlBlockScalar&) const = default;
};

/// One `key: value` line, `key:` with its `- item` lines, or a block scalar.
struct YamlEntry {
  std::string key;
  // A plain or quoted scalar (trimmed, quotes still on), the item texts, or a block scalar.
  std::variant<std::string, std::vector<std::string>, YamlBlockScalar> value;
  bool operator==(const YamlEntry&) const = default;
};

/// Returns the entries of a front matter text in order; fails with the first line outside
/// the subset (trailing white space removed).
Result<std::vector<YamlEntry>, std::string> parse_yaml_subset(std::string_view text);

/// Returns a scalar without the pair of apostrophes or double quotes around it, if any.
std::string_view unquote_scalar(std::string_view value);

}  // namespace vel::markdown
