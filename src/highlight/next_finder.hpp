#pragma once
// Remembered "where is the next X" searches over one line.
#include <cstddef>
#include <string_view>

#include "core/check.hpp"
#include "highlight/scanners.hpp"

namespace vel::highlight {

// Several rules ask, at every opener, whether a closer occurs later in the line. Asked
// afresh each time, a line full of openers costs time quadratic in its length. A lexer
// walks its line left to right, so the answer found for one position stays good for every
// later position up to it: remembering it makes all the questions of a line cost one pass.
// Nested lexers look at slices of the same line and share the finder through find_in.
class NextFinder {
 public:
  // AnyOf: any byte of needles; Substring: needles as a whole; Space: any White_Space
  // character (needles unused).
  enum class Mode { AnyOf, Substring, Space };

  NextFinder(std::string_view line, std::string_view needles, Mode mode = Mode::AnyOf)
      : line_(line), needles_(needles), mode_(mode) {}

  /// Returns the first position at or after from where a needle occurs in the line, or npos.
  std::size_t find(std::size_t from) {
    if (from > line_.size()) return std::string_view::npos;
    const bool known = asked_ != std::string_view::npos && from >= asked_ &&
                       (found_ == std::string_view::npos || from <= found_);
    if (!known) {
      asked_ = from;
      if (mode_ == Mode::Space) {
        found_ = find_space(from);
      } else if (mode_ == Mode::Substring) {
        found_ = line_.find(needles_, from);
      } else if (needles_.size() == 1) {
        found_ = line_.find(needles_[0], from);
      } else {
        found_ = line_.find_first_of(needles_, from);
      }
    }
    return found_;
  }

  /// Like find, for a slice of the line: positions are relative to the slice, and an
  /// occurrence that does not lie wholly inside the slice counts as none.
  std::size_t find_in(std::string_view slice, std::size_t from) {
    VEL_CHECK(slice.data() >= line_.data() &&
              slice.data() + slice.size() <= line_.data() + line_.size());
    const auto offset = static_cast<std::size_t>(slice.data() - line_.data());
    const std::size_t found = find(offset + from);
    const std::size_t width = mode_ == Mode::Substring ? needles_.size() : 1;
    if (found == std::string_view::npos || found + width > offset + slice.size()) {
      return std::string_view::npos;
    }
    return found - offset;
  }

 private:
  std::size_t find_space(std::size_t from) const {
    std::size_t pos = from;
    while (pos < line_.size()) {
      std::size_t next = pos;
      if (is_space_char(char_at(line_, pos, next))) return pos;
      pos = next;
    }
    return std::string_view::npos;
  }

  std::string_view line_;
  std::string_view needles_;
  Mode mode_;
  std::size_t asked_ = std::string_view::npos;
  std::size_t found_ = std::string_view::npos;
};

}  // namespace vel::highlight
