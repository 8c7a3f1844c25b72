#pragma once
// The keyword tables of the five languages, each sorted by the bytes of its words.
#include "highlight/language.hpp"

namespace vel::highlight {

extern const KeywordEntry kCKeywords[50];
extern const KeywordEntry kPythonKeywords[268];
extern const KeywordEntry kRustKeywords[142];
extern const KeywordEntry kRubyKeywords[95];
extern const KeywordEntry kBashKeywords[352];

}  // namespace vel::highlight
