/*
 * Writes a token line as LaTeX. Each token becomes a macro named by rendered_name of its class,
 * wrapping its text with LaTeX special characters escaped. Blank NormalTok runs are copied
 * unchanged.
 */
#include "highlight/latex.hpp"

#include "highlight/scanners.hpp"

namespace vel::highlight {
namespace {

void append_escaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '#': out += "\\#"; break;
      case '%': out += "\\%"; break;
      case '&': out += "\\&"; break;
      case '_': out += "\\_"; break;
      case '{': out += "\\{"; break;
      case '}': out += "\\}"; break;
      // Backslash, caret, backquote and tilde become text macros followed by "{}". The braces stop
      // a following letter from running into the macro name.
      case '\\': out += "\\textbackslash{}"; break;
      case '^': out += "\\^{}"; break;
      case '`': out += "\\textasciigrave{}"; break;
      case '~': out += "\\textasciitilde{}"; break;
      default: out += c;
    }
  }
}

}  // namespace

std::string render_latex_tokens(const TokenLine& tokens) {
  std::string out;
  for (const HighlightToken& token : tokens) {
    // White space between tokens stays outside any macro, so the spacing of the line is kept as it
    // is.
    if (token.token_class == TokenClass::NormalTok && is_blank(token.text)) {
      out += token.text;
      continue;
    }
    out += '\\';
    out += rendered_name(token.token_class);
    out += '{';
    append_escaped(out, token.text);
    out += '}';
  }
  return out;
}

}  // namespace vel::highlight
