#pragma once
// The names of the tree's payload-free enumerations, indexed by their numbers; the JSON form
// and the debug text spell them alike.
#include <array>
#include <string_view>

namespace vel::ast {

inline constexpr std::array<std::string_view, 7> kStyleNames = {
    "DefaultStyle", "Example", "Decimal", "LowerRoman", "UpperRoman", "LowerAlpha", "UpperAlpha"};
inline constexpr std::array<std::string_view, 4> kDelimNames = {"DefaultDelim", "Period",
                                                                "OneParen", "TwoParens"};
inline constexpr std::array<std::string_view, 4> kAlignmentNames = {"AlignLeft", "AlignRight",
                                                                    "AlignCenter", "AlignDefault"};
inline constexpr std::array<std::string_view, 2> kQuoteNames = {"SingleQuote", "DoubleQuote"};
inline constexpr std::array<std::string_view, 2> kMathNames = {"DisplayMath", "InlineMath"};
inline constexpr std::array<std::string_view, 3> kCitationModeNames = {
    "AuthorInText", "SuppressAuthor", "NormalCitation"};

}  // namespace vel::ast
