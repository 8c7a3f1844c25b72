#pragma once
// Text helpers of the Markdown reader: normalisation, source lines, words, trimming.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"
#include "core/text.hpp"

namespace vel::markdown {

/// The lines of a normalised text, borrowed from it; line n (from 1) is element n - 1.
using SourceLines = std::vector<std::string_view>;

/// Returns the text with tabs expanded to columns of four, carriage returns dropped and a
/// final "\n"; nothing when the text already has that form and can be used as it is.
std::optional<std::string> normalise_text(std::string_view text);

/// Returns how many times the byte occurs in the text.
std::size_t count_byte(std::string_view text, char byte);

/// Splits a text at every "\n"; an empty last piece is not a line.
SourceLines split_source_lines(std::string_view text);

/// Returns line n (counted from 1), or nothing when the text has no such line.
std::optional<std::string_view> source_line(const SourceLines& lines, std::size_t n);

/// Appends the text as Str words and a single Space for every run of U+0020.
void push_text_words(std::string_view text, ast::Inlines& out);

/// Returns the text without leading / trailing ASCII white space (tab, LF, FF, CR, space).
std::string_view trim_ascii(std::string_view text);

/// Returns whether the text is empty or only Unicode white space.
bool is_blank(std::string_view text);

/// Returns the text with ASCII capitals lowered.
std::string ascii_lower(std::string_view text);

/// Returns whether two texts are equal after ASCII lower-casing.
bool equals_ascii_ci(std::string_view a, std::string_view b);

/// Returns the byte offset of character column `column` (from 1) of the line, or the line's
/// length when it is shorter.
std::size_t column_offset(std::string_view line, std::size_t column);

}  // namespace vel::markdown
