/*
 * Looks up named TeX symbols by a linear search of kTexSymbolTable and maps ASCII letters to
 * blackboard and script letters. Both letter maps share map_letter, which checks a short exception
 * list before offsetting from the alphabet's first capital or small letter. map_letters applies
 * such a map to a whole UTF-8 string and fails as a whole.
 */
#include "ast/math/symbols.hpp"

#include "core/utf8.hpp"

namespace vel::ast::math {

namespace {

struct LetterException {
  char letter;
  char32_t image;
};

// Letters that Unicode had already encoded in Letterlike Symbols before the
// Mathematical Alphanumeric Symbols block; the block leaves their slots empty.
constexpr LetterException kDoubleStruckExceptions[] = {
    {'C', U'\u2102'}, {'H', U'\u210D'}, {'N', U'\u2115'}, {'P', U'\u2119'},
    {'Q', U'\u211A'}, {'R', U'\u211D'}, {'Z', U'\u2124'},
};
constexpr LetterException kScriptExceptions[] = {
    {'B', U'\u212C'}, {'E', U'\u2130'}, {'F', U'\u2131'}, {'H', U'\u210B'},
    {'I', U'\u2110'}, {'L', U'\u2112'}, {'M', U'\u2133'}, {'R', U'\u211B'},
    {'e', U'\u212F'}, {'g', U'\u210A'}, {'o', U'\u2134'},
};

// Exceptions are tried first, so a listed letter never takes the computed slot: under mathbb, 'B'
// yields U+1D538 + 1 = U+1D539, while 'R' yields its listed U+211D.
template <std::size_t N>
std::optional<char32_t> map_letter(char32_t c, const LetterException (&exceptions)[N],
                                   char32_t capital_a, char32_t small_a) {
  for (const auto& e : exceptions) {
    if (c == static_cast<unsigned char>(e.letter)) return e.image;
  }
  if (c >= U'A' && c <= U'Z') return capital_a + (c - U'A');
  if (c >= U'a' && c <= U'z') return small_a + (c - U'a');
  return std::nullopt;
}

}  // namespace

const TexSymbol* find_tex_symbol(std::string_view name) {
  for (const auto& symbol : kTexSymbolTable) {
    if (symbol.name == name) return &symbol;
  }
  return nullptr;
}

std::optional<char32_t> mathbb_letter(char32_t c) {
  return map_letter(c, kDoubleStruckExceptions, U'\U0001D538', U'\U0001D552');
}

std::optional<char32_t> mathcal_letter(char32_t c) {
  return map_letter(c, kScriptExceptions, U'\U0001D49C', U'\U0001D4B6');
}

// Empty text yields an empty string; a space or a digit has no image, so one of them makes the
// whole result nothing.
std::optional<std::string> map_letters(std::string_view text,
                                       std::optional<char32_t> (*map)(char32_t)) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto image = map(next_char(text, pos));
    if (!image) return std::nullopt;
    append_utf8(out, *image);
  }
  return out;
}

}  // namespace vel::ast::math
