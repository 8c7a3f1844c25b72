#pragma once
// Token classes of the highlighter and the token line that a lexer builds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vel::highlight {

/// The class of a highlighted run; the values are fixed (the HTML and LaTeX writers rely on them).
enum class TokenClass : std::uint8_t {
  NormalTok,
  KeywordTok,
  ControlFlowTok,
  DataTypeTok,
  DecValTok,
  BaseNTok,
  FloatTok,
  BuiltInTok,
  StringTok,
  CharTok,
  SpecialCharTok,
  CommentTok,
  OperatorTok,
  PreprocessorTok,
  ImportTok,
  VariableTok,
  AttributeTok,
  SpecialStringTok,
  FunctionTok,
  ExtensionTok,
  OtherTok,
  VerbatimStringTok,
  ConstantTok,
  AlertTok,
  InformationTok,
  ErrorTok,
  // A docstring looks like a comment in every output, but alert words stay inside it.
  DocstringTok,
  DocumentationTok,
  WarningTok,
};

inline constexpr std::size_t kTokenClassCount = 29;

/// Returns the LaTeX macro name of a class ("CommentTok" for DocstringTok as well).
std::string_view rendered_name(TokenClass token_class);

/// Returns the short HTML class of a class ("kw", "co", ...); empty for NormalTok, which
/// the HTML writer writes without a span.
std::string_view html_class_name(TokenClass token_class);

/// One classed run of a line.
struct HighlightToken {
  TokenClass token_class = TokenClass::NormalTok;
  std::string text;
  bool operator==(const HighlightToken&) const = default;
};

/// The tokens of one line, in order; their texts concatenate to the line.
using TokenLine = std::vector<HighlightToken>;

/// Appends text under token_class, merging it into the last token when that has the same
/// class; an empty text changes nothing. Inline: the lexers call it for nearly every byte
/// run of a line.
inline void push_token(TokenLine& tokens, TokenClass token_class, std::string_view text) {
  if (text.empty()) return;
  if (!tokens.empty() && tokens.back().token_class == token_class) {
    tokens.back().text.append(text);
    return;
  }
  HighlightToken& token = tokens.emplace_back();
  token.token_class = token_class;
  token.text.assign(text);
}

}  // namespace vel::highlight
