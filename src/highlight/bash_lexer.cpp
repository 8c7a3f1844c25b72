#include "highlight/lexers.hpp"

namespace vel::highlight {

// Bash is not lexed yet: the line stays one unclassed token.
void lex_bash_line(std::string_view line, HighlightState&, TokenLine& tokens) {
  push_token(tokens, TokenClass::NormalTok, line);
}

}  // namespace vel::highlight
