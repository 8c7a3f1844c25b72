#pragma once
// Helpers for the highlighter's tests.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "highlight/highlight.hpp"

namespace vel::highlight {

inline void PrintTo(const HighlightToken& token, std::ostream* os) {
  *os << rendered_name(token.token_class);
  if (token.token_class == TokenClass::DocstringTok) *os << "(doc)";
  *os << " \"" << token.text << "\"";
}

/// Highlights the lines of one code block in order, each with the state the last left.
inline std::vector<TokenLine> highlight_block(std::string_view language,
                                              const std::vector<std::string_view>& lines,
                                              HighlightState* final_state = nullptr) {
  HighlightState state;
  std::vector<TokenLine> out;
  for (std::string_view line : lines) out.push_back(highlight_line(line, language, state));
  if (final_state != nullptr) *final_state = state;
  return out;
}

/// Highlights one line with a fresh state.
inline TokenLine highlight_one(std::string_view language, std::string_view line) {
  HighlightState state;
  return highlight_line(line, language, state);
}

/// Returns the concatenated texts of a token line.
inline std::string joined(const TokenLine& tokens) {
  std::string out;
  for (const HighlightToken& token : tokens) out += token.text;
  return out;
}

/// One line and the tokens it must give.
struct LineCase {
  std::string_view line;
  TokenLine tokens;
};

/// Checks each case of a table against a fresh state of language.
inline void expect_lines(std::string_view language, const std::vector<LineCase>& cases) {
  for (const LineCase& c : cases) {
    EXPECT_EQ(highlight_one(language, c.line), c.tokens) << language << ": " << c.line;
  }
}

}  // namespace vel::highlight
