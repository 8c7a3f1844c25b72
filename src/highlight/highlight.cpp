/*
 * Turns one line into classed tokens. An unknown language name yields the whole line as one
 * NormalTok and leaves the state untouched. Otherwise the list is cleared, the language's lexer
 * fills it, and alert words are split out.
 */
#include "highlight/highlight.hpp"

#include "highlight/lexers.hpp"

namespace vel::highlight {

TokenLine highlight_line(std::string_view line, std::string_view language, HighlightState& state) {
  TokenLine tokens;
  const LanguageSpec* spec = find_language(language);
  if (spec == nullptr) {
    // Even an empty line gives its one (empty) token here.
    tokens.push_back(HighlightToken{TokenClass::NormalTok, std::string(line)});
    return tokens;
  }
  highlight_line_into(line, *spec, state, tokens);
  return tokens;
}

void highlight_line_into(std::string_view line, const LanguageSpec& language,
                         HighlightState& state, TokenLine& tokens) {
  tokens.clear();
  const LanguageSpec* spec = &language;
  // Specs are matched by address, so a spec not returned by rust_language, ruby_language or
  // bash_language goes to lex_c_python_line, and so does a copy of one.
  if (spec == &rust_language()) {
    lex_rust_line(line, state, tokens);
  } else if (spec == &ruby_language()) {
    lex_ruby(line, state, tokens);
  } else if (spec == &bash_language()) {
    lex_bash_line(line, state, tokens);
  } else {
    lex_c_python_line(line, *spec, state, tokens);
  }
  split_alert_words(tokens);
}

}  // namespace vel::highlight
