#pragma once
// The raw-HTML tag scanner of the Markdown reader and the text of HTML block nodes.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/read/text.hpp"

namespace vel::markdown {

/// One tag, comment or processing instruction found by next_html_tag.
struct HtmlTagMatch {
  std::size_t start = 0;  // offset of the "<"
  std::string name;       // ASCII-lower-cased; empty for a comment or processing instruction
  std::size_t end = 0;    // offset just after the last character
  bool closing = false;   // began with "</"
  bool operator==(const HtmlTagMatch&) const = default;
};

/// Returns the first tag, comment or processing instruction whose "<" lies at or after
/// `from`, or nothing.
std::optional<HtmlTagMatch> next_html_tag(std::string_view text, std::size_t from);

/// Finds the tags of one text in turn, as next_html_tag does, remembering its searches so a
/// whole text is scanned in linear time.
class HtmlTagScanner {
 public:
  explicit HtmlTagScanner(std::string_view text);
  /// Returns what next_html_tag(text, from) returns.
  std::optional<HtmlTagMatch> next(std::size_t from);

 private:
  struct Search {
    bool valid = false;
    std::size_t from = 0;
    std::size_t at = 0;
  };
  struct Finder;
  std::string_view text_;
  Search comment_end_;
  Search pi_end_;
  std::vector<std::size_t> unquoted_gt_;  // built on first use
};

/// Returns the tag, comment or processing instruction whose "<" is at offset p, or nothing.
std::optional<HtmlTagMatch> html_tag_at(std::string_view text, std::size_t p);

/// Returns the match when the whole text is exactly one tag, comment or processing
/// instruction (what next_html_tag would find at offset 0, ending at the text's end).
std::optional<HtmlTagMatch> whole_html_tag(std::string_view text);

/// Returns whether a lower-cased tag name is one of the block-level tags.
bool is_block_tag(std::string_view name);

/// Returns whether a lower-cased tag name is pre, script, style or textarea.
bool is_verbatim_tag(std::string_view name);

/// Returns the raw text an HTML block node stands for: its literal text, with a line end
/// added when the block ran to the end of the document without its end condition.
std::string html_block_text(std::string_view literal, int block_type, std::size_t first_line,
                            const SourceLines& lines, bool in_container);

}  // namespace vel::markdown
