/*
 * Declares the named-symbol table and the letter-map functions. The table is a constexpr array of
 * 126 entries grouped as Ordinary, then Binary, then Relation, with no Punctuation entry.
 * find_tex_symbol walks it in order and returns a pointer into it, which stays valid for the whole
 * program because the array is an inline constexpr variable. mathbb_letter and mathcal_letter each
 * take one character and give an optional image. map_letters takes either of them as a plain
 * function pointer and converts a whole argument.
 */
#pragma once
// The named symbols of TeX math and the letter maps of the blackboard and script alphabets.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "ast/math/parser.hpp"

namespace vel::ast::math {

/// One named symbol: the command name without its backslash, its character and class.
struct TexSymbol {
  // Compared with find_tex_symbol's argument by plain string_view equality, so lookup is
  // case-sensitive ("Gamma" and "gamma" are separate entries) and needs the exact name: a longer
  // or shorter name never matches. Where two names share a character, such as le and leq, each has
  // its own entry. A repeated name would never be found past its first entry, because the search
  // stops at the first match.
  std::string_view name;
  // The Unicode scalar the symbol converts to, encoded as UTF-8 when appended to the output text.
  // Several entries share one value; emptyset and varnothing both give 0x2205, for example, so the
  // character alone does not identify the name.
  char32_t code_point;
  // Chooses the spacing atoms_to_inlines gives the converted symbol: Ordinary is appended bare,
  // Binary gets U+2005 on both sides, and Relation gets U+2004 on both sides. Only MathAtom::unary
  // lets an operator stand as an unspaced sign, and the tests expect "\pm a" to be spaced on both
  // sides even at the start.
  AtomClass atom_class;
};

/// The named symbols, searched from first to last; several names share a character.
inline constexpr std::array<TexSymbol, 126> kTexSymbolTable = {{
    // Ordinary
    {"alpha", 0x03B1, AtomClass::Ordinary},
    {"beta", 0x03B2, AtomClass::Ordinary},
    {"gamma", 0x03B3, AtomClass::Ordinary},
    {"delta", 0x03B4, AtomClass::Ordinary},
    {"epsilon", 0x03F5, AtomClass::Ordinary},
    {"varepsilon", 0x03B5, AtomClass::Ordinary},
    {"zeta", 0x03B6, AtomClass::Ordinary},
    {"eta", 0x03B7, AtomClass::Ordinary},
    {"theta", 0x03B8, AtomClass::Ordinary},
    {"vartheta", 0x03D1, AtomClass::Ordinary},
    {"iota", 0x03B9, AtomClass::Ordinary},
    {"kappa", 0x03BA, AtomClass::Ordinary},
    {"lambda", 0x03BB, AtomClass::Ordinary},
    {"mu", 0x03BC, AtomClass::Ordinary},
    {"nu", 0x03BD, AtomClass::Ordinary},
    {"xi", 0x03BE, AtomClass::Ordinary},
    {"pi", 0x03C0, AtomClass::Ordinary},
    {"varpi", 0x03D6, AtomClass::Ordinary},
    {"rho", 0x03C1, AtomClass::Ordinary},
    {"varrho", 0x03F1, AtomClass::Ordinary},
    {"sigma", 0x03C3, AtomClass::Ordinary},
    {"varsigma", 0x03C2, AtomClass::Ordinary},
    {"tau", 0x03C4, AtomClass::Ordinary},
    {"upsilon", 0x03C5, AtomClass::Ordinary},
    {"phi", 0x03D5, AtomClass::Ordinary},
    {"varphi", 0x03C6, AtomClass::Ordinary},
    {"chi", 0x03C7, AtomClass::Ordinary},
    {"psi", 0x03C8, AtomClass::Ordinary},
    {"omega", 0x03C9, AtomClass::Ordinary},
    {"Gamma", 0x0393, AtomClass::Ordinary},
    {"Delta", 0x0394, AtomClass::Ordinary},
    {"Theta", 0x0398, AtomClass::Ordinary},
    {"Lambda", 0x039B, AtomClass::Ordinary},
    {"Xi", 0x039E, AtomClass::Ordinary},
    {"Pi", 0x03A0, AtomClass::Ordinary},
    {"Sigma", 0x03A3, AtomClass::Ordinary},
    {"Upsilon", 0x03A5, AtomClass::Ordinary},
    {"Phi", 0x03A6, AtomClass::Ordinary},
    {"Psi", 0x03A8, AtomClass::Ordinary},
    {"Omega", 0x03A9, AtomClass::Ordinary},
    {"infty", 0x221E, AtomClass::Ordinary},
    {"partial", 0x2202, AtomClass::Ordinary},
    {"nabla", 0x2207, AtomClass::Ordinary},
    {"forall", 0x2200, AtomClass::Ordinary},
    {"exists", 0x2203, AtomClass::Ordinary},
    {"neg", 0x00AC, AtomClass::Ordinary},
    {"emptyset", 0x2205, AtomClass::Ordinary},
    {"varnothing", 0x2205, AtomClass::Ordinary},
    {"aleph", 0x2135, AtomClass::Ordinary},
    {"hbar", 0x210F, AtomClass::Ordinary},
    {"ell", 0x2113, AtomClass::Ordinary},
    {"Re", 0x211C, AtomClass::Ordinary},
    {"Im", 0x2111, AtomClass::Ordinary},
    {"prime", 0x2032, AtomClass::Ordinary},
    {"degree", 0x00B0, AtomClass::Ordinary},
    {"angle", 0x2220, AtomClass::Ordinary},
    {"sum", 0x2211, AtomClass::Ordinary},
    {"prod", 0x220F, AtomClass::Ordinary},
    {"int", 0x222B, AtomClass::Ordinary},
    {"iint", 0x222C, AtomClass::Ordinary},
    {"oint", 0x222E, AtomClass::Ordinary},
    {"surd", 0x221A, AtomClass::Ordinary},
    {"dots", 0x2026, AtomClass::Ordinary},
    {"ldots", 0x2026, AtomClass::Ordinary},
    {"cdots", 0x22EF, AtomClass::Ordinary},
    {"vdots", 0x22EE, AtomClass::Ordinary},
    {"ddots", 0x22F1, AtomClass::Ordinary},
    {"therefore", 0x2234, AtomClass::Ordinary},
    {"because", 0x2235, AtomClass::Ordinary},
    {"langle", 0x27E8, AtomClass::Ordinary},
    {"rangle", 0x27E9, AtomClass::Ordinary},
    {"lfloor", 0x230A, AtomClass::Ordinary},
    {"rfloor", 0x230B, AtomClass::Ordinary},
    {"lceil", 0x2308, AtomClass::Ordinary},
    {"rceil", 0x2309, AtomClass::Ordinary},
    // Binary
    {"times", 0x00D7, AtomClass::Binary},
    {"div", 0x00F7, AtomClass::Binary},
    {"pm", 0x00B1, AtomClass::Binary},
    {"mp", 0x2213, AtomClass::Binary},
    {"cdot", 0x22C5, AtomClass::Binary},
    {"ast", 0x2217, AtomClass::Binary},
    {"star", 0x22C6, AtomClass::Binary},
    {"circ", 0x2218, AtomClass::Binary},
    {"bullet", 0x2219, AtomClass::Binary},
    {"cup", 0x222A, AtomClass::Binary},
    {"cap", 0x2229, AtomClass::Binary},
    {"vee", 0x2228, AtomClass::Binary},
    {"wedge", 0x2227, AtomClass::Binary},
    {"oplus", 0x2295, AtomClass::Binary},
    {"otimes", 0x2297, AtomClass::Binary},
    {"setminus", 0x2216, AtomClass::Binary},
    // Relation
    {"leq", 0x2264, AtomClass::Relation},
    {"le", 0x2264, AtomClass::Relation},
    {"geq", 0x2265, AtomClass::Relation},
    {"ge", 0x2265, AtomClass::Relation},
    {"neq", 0x2260, AtomClass::Relation},
    {"ne", 0x2260, AtomClass::Relation},
    {"approx", 0x2248, AtomClass::Relation},
    {"equiv", 0x2261, AtomClass::Relation},
    {"sim", 0x223C, AtomClass::Relation},
    {"simeq", 0x2243, AtomClass::Relation},
    {"cong", 0x2245, AtomClass::Relation},
    {"propto", 0x221D, AtomClass::Relation},
    {"in", 0x2208, AtomClass::Relation},
    {"notin", 0x2209, AtomClass::Relation},
    {"ni", 0x220B, AtomClass::Relation},
    {"subset", 0x2282, AtomClass::Relation},
    {"supset", 0x2283, AtomClass::Relation},
    {"subseteq", 0x2286, AtomClass::Relation},
    {"supseteq", 0x2287, AtomClass::Relation},
    {"ll", 0x226A, AtomClass::Relation},
    {"gg", 0x226B, AtomClass::Relation},
    {"perp", 0x22A5, AtomClass::Relation},
    {"parallel", 0x2225, AtomClass::Relation},
    {"mid", 0x2223, AtomClass::Relation},
    {"to", 0x2192, AtomClass::Relation},
    {"rightarrow", 0x2192, AtomClass::Relation},
    {"leftarrow", 0x2190, AtomClass::Relation},
    {"gets", 0x2190, AtomClass::Relation},
    {"leftrightarrow", 0x2194, AtomClass::Relation},
    {"Rightarrow", 0x21D2, AtomClass::Relation},
    {"Leftarrow", 0x21D0, AtomClass::Relation},
    {"Leftrightarrow", 0x21D4, AtomClass::Relation},
    {"mapsto", 0x21A6, AtomClass::Relation},
    {"implies", 0x27F9, AtomClass::Relation},
    {"iff", 0x27FA, AtomClass::Relation},
}};

/// Returns the first symbol named name, or null when there is none.
const TexSymbol* find_tex_symbol(std::string_view name);

/// Returns the double-struck form of an ASCII letter, or nothing for any other character.
std::optional<char32_t> mathbb_letter(char32_t c);

/// Returns the script form of an ASCII letter, or nothing for any other character.
std::optional<char32_t> mathcal_letter(char32_t c);

/// Returns text (UTF-8) with every character replaced by its image under map, or nothing
/// as soon as one character has no image.
std::optional<std::string> map_letters(std::string_view text,
                                       std::optional<char32_t> (*map)(char32_t));

}  // namespace vel::ast::math
