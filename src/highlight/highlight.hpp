#pragma once
// The source-code highlighter: one line at a time into classed tokens, for C, Python,
// Rust, Ruby and Bash.
#include <string_view>

#include "highlight/language.hpp"
#include "highlight/latex.hpp"
#include "highlight/scanners.hpp"
#include "highlight/state.hpp"
#include "highlight/token.hpp"

namespace vel::highlight {

/// Returns the tokens of one line (without its line end) in the language named language,
/// updating the block's state for the next line. The token texts concatenate to the line.
/// An unknown language gives one NormalTok holding the whole line. Cannot fail.
TokenLine highlight_line(std::string_view line, std::string_view language, HighlightState& state);

/// Like highlight_line for a language already looked up, replacing the contents of tokens
/// with the tokens of line. A writer passes the same list for every line of a block, so
/// the list's storage is allocated once per block rather than once per line.
void highlight_line_into(std::string_view line, const LanguageSpec& language,
                         HighlightState& state, TokenLine& tokens);

}  // namespace vel::highlight
