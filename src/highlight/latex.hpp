#pragma once
// LaTeX form of a highlighted line.
#include <string>

#include "highlight/token.hpp"

namespace vel::highlight {

/// Returns the LaTeX text of one token line: each token as \<ClassName>{escaped text},
/// except a NormalTok that is empty or all white space, which is written bare.
std::string render_latex_tokens(const TokenLine& tokens);

}  // namespace vel::highlight
