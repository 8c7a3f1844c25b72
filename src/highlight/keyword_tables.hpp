#pragma once
// The keyword tables of the five languages, each sorted by the bytes of its words.
#include <optional>
#include <span>
#include <string_view>

#include "highlight/language.hpp"

namespace vel::highlight {

extern const KeywordEntry kCKeywords[50];
extern const KeywordEntry kPythonKeywords[268];
extern const KeywordEntry kRustKeywords[142];
extern const KeywordEntry kRubyKeywords[95];
extern const KeywordEntry kBashKeywords[352];

/// Returns the class of word in table (one of the tables above, or any sorted table), or
/// nothing when it is absent.
std::optional<TokenClass> find_keyword(std::span<const KeywordEntry> table, std::string_view word);

}  // namespace vel::highlight
