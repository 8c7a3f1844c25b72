/*
 * Tests tex_to_inlines end to end by rendering each result in a compact text form and comparing it
 * with an expected string, so one table row states both the input and the whole output tree.
 * convert turns a missing result into "nothing", kept apart from an empty list, which renders as
 * "". The depth cases build deep inputs with nested and check only whether conversion succeeds.
 * The symbol-table tests keep a separate copy of every entry and convert each name between two
 * letters. The letter-map tests check every ASCII letter by Unicode general category and a few
 * exact images.
 */
#include "ast/math/tex.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ast/math/symbols.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::ast::math {
namespace {

// A compact form of a result: Str as "text" with non-ASCII and control characters as
// <XXXX>, Emph as E[...], Strong as B[...], Superscript as ^[...], Subscript as _[...].
void show(const Inlines& inlines, std::string& out);

// Decodes one character per step with next_char, which advances pos past that character's UTF-8
// bytes. Printable ASCII from 0x20 to 0x7E is copied raw. Everything else, control characters
// included, becomes upper-case hex of at least four digits, so U+2212 shows as <2212> and U+1D49C
// as <1D49C>.
void show_text(std::string_view text, std::string& out) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = next_char(text, pos);
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      // Sixteen bytes hold "<", up to eight hex digits of an unsigned value, ">" and the
      // terminator.
      char buf[16];
      std::snprintf(buf, sizeof buf, "<%04X>", static_cast<unsigned>(c));
      out += buf;
    }
  }
  out += '"';
}

// A Str prints as quoted text and returns at once. Each container writes its one-letter tag and
// then renders its children recursively through show inside brackets, so nesting shows as, for
// example, ^["2" ^["3"]].
void show_inline(const Inline& in, std::string& out) {
  if (const auto* s = std::get_if<Str>(&in.variant())) return show_text(s->text, out);
  const Inlines* children = nullptr;
  if (const auto* e = std::get_if<Emph>(&in.variant())) {
    out += "E";
    children = &e->inlines;
  } else if (const auto* b = std::get_if<Strong>(&in.variant())) {
    out += "B";
    children = &b->inlines;
  } else if (const auto* sup = std::get_if<Superscript>(&in.variant())) {
    out += "^";
    children = &sup->inlines;
  } else if (const auto* sub = std::get_if<Subscript>(&in.variant())) {
    out += "_";
    children = &sub->inlines;
  } else {
    // Any other inline kind prints a bare "?" with no brackets, so an unexpected kind makes the
    // comparison fail visibly.
    out += "?";
    return;
  }
  out += '[';
  show(*children, out);
  out += ']';
}

void show(const Inlines& inlines, std::string& out) {
  // Siblings are separated by one space and nothing comes before the first, so an empty list
  // renders as an empty string, as the "{}" row expects.
  for (std::size_t i = 0; i < inlines.size(); ++i) {
    if (i > 0) out += ' ';
    show_inline(inlines[i], out);
  }
}

// "nothing" cannot come from any rendering: a rendered Str starts with a quote, and every
// container starts with its tag.
std::string convert(std::string_view tex) {
  const auto result = tex_to_inlines(tex);
  if (!result) return "nothing";
  std::string out;
  show(*result, out);
  return out;
}

// Builds n copies of open, then inner, then n copies of close, so nested("{", "x", "}", 2) is
// "{{x}}". close may be empty, as in the \left chains, and n may reach a million.
std::string nested(std::string_view open, std::string_view inner, std::string_view close,
                   int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += open;
  s += inner;
  for (int i = 0; i < n; ++i) s += close;
  return s;
}

// No backslash appears in these rows, so they exercise only characters, braces, scripts and the
// spacing pass, without parse_command.
TEST(TexToInlines, ConvertsCharactersGroupsAndScripts) {
  const struct {
    std::string_view tex;
    std::string_view expected;
  } cases[] = {
      // White space is only tab, line feed and space.
      {"", "nothing"},
      {" \t\n ", "nothing"},
      {" x ", R"(E["x"])"},
      {"\r", R"("<000D>")"},
      {"\u00A0", R"("<00A0>")"},
      // One inline per character, never merged.
      {"12", R"("1" "2")"},
      {"xy", R"(E["x"] E["y"])"},
      {"\u03B1\u03B2", R"(E["<03B1>"] E["<03B2>"])"},
      {"a\u00D7b", R"(E["a"] "<00D7>" E["b"])"},
      // Groups: spacing restarts inside, "{}" is an empty list rather than nothing.
      {"{}", ""},
      {"{}^2", R"(^["2"])"},
      {"{ a }", R"(E["a"])"},
      {"a{b", "nothing"},
      {"}", "nothing"},
      {"a$b", "nothing"},
      {"a&b", "nothing"},
      // Scripts.
      {"x^2_3", R"(E["x"] ^["2"] _["3"])"},
      {"x_3^2", R"(E["x"] _["3"] ^["2"])"},
      {"x ^ 2", R"(E["x"] ^["2"])"},
      {"x^{-1}", R"(E["x"] ^["<2212>" "1"])"},
      {"x^{2^3}", R"(E["x"] ^["2" ^["3"]])"},
      {"x^2^3", "nothing"},
      {"x^a^b", "nothing"},
      {"x_a_b", "nothing"},
      {"x_{1}^{2}", R"(E["x"] _["1"] ^["2"])"},
      {"x^", "nothing"},
      {"x^ ", "nothing"},
      {"x^^", "nothing"},
      {"^2", "nothing"},
      {"_2", "nothing"},
      {"x^}", "nothing"},
      {"a^bc", R"(E["a"] ^[E["b"]] E["c"])"},
      // Spacing and the sign rule.
      {"a-b", R"(E["a"] "<2005>" "<2212>" "<2005>" E["b"])"},
      {"-a", R"("<2212>" E["a"])"},
      {"+a", R"("+" E["a"])"},
      {"a++b", R"(E["a"] "<2005>" "+" "<2005>" "+" E["b"])"},
      {"a=-b", R"(E["a"] "<2004>" "=" "<2004>" "<2212>" E["b"])"},
      {"a,-b", R"(E["a"] "," "<2006>" "<2212>" E["b"])"},
      {"(-a)", R"~("(" "<2005>" "<2212>" "<2005>" E["a"] ")")~"},
      {"a(-b)", R"~(E["a"] "(" "<2005>" "<2212>" "<2005>" E["b"] ")")~"},
      {"a{-b}", R"(E["a"] "<2212>" E["b"])"},
      {"*a", R"("<2005>" "*" "<2005>" E["a"])"},
      {"=a", R"("<2004>" "=" "<2004>" E["a"])"},
      {"a+", R"(E["a"] "<2005>" "+" "<2005>")"},
      {"a,", R"(E["a"] "," "<2006>")"},
      {"a;b", R"(E["a"] ";" "<2006>" E["b"])"},
      {"a<b>c", R"(E["a"] "<2004>" "<" "<2004>" E["b"] "<2004>" ">" "<2004>" E["c"])"},
      {"a/b", R"(E["a"] "/" E["b"])"},
      {"n!+1", R"(E["n"] "!" "<2005>" "+" "<2005>" "1")"},
      {"a_1+b^2", R"(E["a"] _["1"] "<2005>" "+" "<2005>" E["b"] ^["2"])"},
      {"x^-1", R"(E["x"] ^["<2212>"] "1")"},
  };
  // Streaming c.tex names the failing row, since the rows carry no label of their own.
  for (const auto& c : cases) EXPECT_EQ(convert(c.tex), c.expected) << c.tex;
}

// The expected spacing still comes from atoms_to_inlines: a Binary command gets U+2005 on both
// sides and a Relation gets U+2004, so "a=\pm b" shows both kinds of space in a row.
TEST(TexToInlines, ConvertsCommands) {
  const struct {
    std::string_view tex;
    std::string_view expected;
  } cases[] = {
      // Symbols: letters italic except U+210F, operators spaced by class.
      {"\\alpha", R"(E["<03B1>"])"},
      {"\\hbar", R"("<210F>")"},
      {"\\infty", R"("<221E>")"},
      {"\\alpha2", R"(E["<03B1>"] "2")"},
      {"\\alphax", "nothing"},
      {"\\Gamma\\gamma", R"(E["<0393>"] E["<03B3>"])"},
      {"a\\times b", R"(E["a"] "<2005>" "<00D7>" "<2005>" E["b"])"},
      {"a\\leq b", R"(E["a"] "<2004>" "<2264>" "<2004>" E["b"])"},
      {"\\pm a", R"("<2005>" "<00B1>" "<2005>" E["a"])"},
      {"a=\\pm b", R"(E["a"] "<2004>" "=" "<2004>" "<2005>" "<00B1>" "<2005>" E["b"])"},
      {"\\frac{a}{b}", "nothing"},
      {"\\sqrt{x}", "nothing"},
      {"\\quad", "nothing"},
      // Big operators refuse stacked braced limits.
      {"\\sum_i^n", R"("<2211>" _[E["i"]] ^[E["n"]])"},
      {"\\sum_{i}^{n}", "nothing"},
      {"\\sum_{i=1}^{n}", "nothing"},
      {"\\sum_i^{n}", "nothing"},
      {"\\sum_{i=1}", R"("<2211>" _[E["i"] "<2004>" "=" "<2004>" "1"])"},
      {"\\sum^{n}", R"("<2211>" ^[E["n"]])"},
      {"\\int_0^1", R"("<222B>" _["0"] ^["1"])"},
      {"\\oint_{C}^{D}", "nothing"},
      {"\\partial_{x}^{2}", R"("<2202>" _[E["x"]] ^["2"])"},
      {"{\\sum}_{i}^{n}", R"("<2211>" _[E["i"]] ^[E["n"]])"},
      // Escapes and spaces.
      {"\\,", R"(" ")"},
      {"a\\ b\\!c\\;d", R"(E["a"] " " E["b"] " " E["c"] " " E["d"])"},
      {"\\{", R"("{")"},
      {"\\}\\#\\$\\%\\&\\_", R"("}" "#" "$" "%" "&" "_")"},
      {"\\\\", "nothing"},
      {"\\|", "nothing"},
      {"a\\", "nothing"},
      // \left and \right: one atom each, never paired, never symbols.
      {"\\left(x\\right)", R"~("(" E["x"] ")")~"},
      {"\\left.", R"(".")"},
      {"\\left \\{", R"("{")"},
      {"\\left\\langle x\\right\\rangle", R"("<27E8>" E["x"] "<27E9>")"},
      {"\\left\\|", "nothing"},
      {"\\left<a", R"("<2004>" "<" "<2004>" E["a"])"},
      {"\\left\\right(", R"("(")"},
      {"\\left", "nothing"},
      {"x\\right \n", "nothing"},
      {"\\left}", R"("}")"},
      // Text arguments are raw text up to the first "}".
      {"\\text{a b}", R"("a b")"},
      {"\\text{if }x", R"("if " E["x"])"},
      {"\\mathrm {d}x", R"("d" E["x"])"},
      {"\\operatorname{sin}x", R"("sin" E["x"])"},
      {"\\text{}", R"("")"},
      {"\\text{a{b}c}", "nothing"},
      {"\\text{a{b}", R"("a{b")"},
      {"\\text{\\alpha^}", R"("\alpha^")"},
      {"\\text{ab", "nothing"},
      {"\\text", "nothing"},
      {"\\text x", "nothing"},
      {"\\mathit{ab}", R"(E["ab"])"},
      {"\\mathbf{\\alpha}", R"(B["\alpha"])"},
      {"\\boldsymbol{v}", R"(B["v"])"},
      {"\\mathbf x", "nothing"},
      {"\\mathbb{R}", R"("<211D>")"},
      {"\\mathbb{NZ}", R"("<2115><2124>")"},
      {"\\mathbb{1}", "nothing"},
      {"\\mathbb{}", R"("")"},
      {"\\mathbb{a b}", "nothing"},
      {"\\mathcal{L}", R"("<2112>")"},
      {"\\mathcal{A}", R"("<1D49C>")"},
      {"\\mathcal{ego}", R"("<212F><210A><2134>")"},
      // Accents: each character followed by the combining mark; empty is unsupported.
      {"\\vec{v}", R"(E["v<20D7>"])"},
      {"\\hat{ab}", R"(E["a<0302>b<0302>"])"},
      {"\\hat{1}", R"("1<0302>")"},
      {"\\bar{x1}", R"("x<0304>1<0304>")"},
      {"\\tilde{\u03B1}", R"(E["<03B1><0303>"])"},
      {"\\hat{}", "nothing"},
      {"\\vec v", "nothing"},
      {"\\dot {x}^2", R"(E["x<0307>"] ^["2"])"},
      {"\\widehat{a}\\overline{a}\\widetilde{a}",
       R"(E["a<0302>"] E["a<0304>"] E["a<0303>"])"},
      {"\\acute{a}\\grave{a}\\check{a}\\breve{a}",
       R"(E["a<0301>"] E["a<0300>"] E["a<030C>"] E["a<0306>"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(convert(c.tex), c.expected) << c.tex;
}

// Each parse_atom holds one DepthGuard level while it runs, and a group's contents are parsed by
// nested parse_atom calls, so n braces around x need n + 1 levels. With kMaxNesting at 200, 199
// braces bring the x to depth exactly 200 and pass. With 200 braces the depth is already 200
// before the x's guard, which then refuses, so the whole conversion fails.
TEST(TexToInlines, BoundsNestingAtTwoHundredLevels) {
  const struct {
    std::string tex;
    bool converts;
  } cases[] = {
      {nested("{", "x", "}", 199), true},
      {nested("{", "x", "}", 200), false},
      // A command costs two levels: its atom and the command itself.
      {nested("{", "\\alpha", "}", 198), true},
      {nested("{", "\\alpha", "}", 199), false},
      // A script is one atom, so each braced script costs one level like a group.
      {"x" + nested("^{x", "", "}", 199), true},
      {"x" + nested("^{x", "", "}", 200), false},
      // A delimiter that is a command nests commands without groups.
      {nested("\\left", "(", "", 199), true},
      {nested("\\left", "(", "", 200), false},
      // Far past the limit: refused at the limit, not by running out of stack.
      {nested("{", "x", "}", 1000000), false},
      {nested("\\left", "(", "", 1000000), false},
  };
  // The failure message streams the input's size rather than the input, since the deepest rows run
  // to millions of characters.
  for (const auto& c : cases) {
    EXPECT_EQ(tex_to_inlines(c.tex).has_value(), c.converts) << c.tex.size();
  }
  // The deepest accepted group must also flatten to the bare letter: parse_group returns its
  // contents as one Ordinary atom, so 199 braces leave just E["x"].
  EXPECT_EQ(convert(nested("{", "x", "}", 199)), R"(E["x"])");
}

// The DepthGuard in parse_atom decrements the depth in its destructor when that call returns, so
// the depth is back to zero before tex_to_inlines parses the next top-level atom.
TEST(TexToInlines, DepthStartsAfreshForEveryAtom) {
  // Siblings do not add up: each top-level atom may nest to the limit again.
  const std::string deep = nested("{", "x", "}", 199);
  // Three groups of 199 levels each. No spaces appear between them, because a group atom keeps the
  // default Ordinary class.
  EXPECT_EQ(convert(deep + deep + deep), R"(E["x"] E["x"] E["x"])");
}

// Every named symbol, in table order.
constexpr TexSymbol kExpectedSymbols[] = {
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
};

// The ordinary symbols set in italic: letters other than U+210F.
constexpr std::string_view kItalicSymbols[] = {
    "alpha", "beta",  "gamma", "delta", "epsilon", "varepsilon", "zeta",    "eta",
    "theta", "vartheta", "iota", "kappa", "lambda", "mu",        "nu",      "xi",
    "pi",    "varpi", "rho",   "varrho", "sigma",  "varsigma",   "tau",     "upsilon",
    "phi",   "varphi", "chi",  "psi",   "omega",   "Gamma",      "Delta",   "Theta",
    "Lambda", "Xi",   "Pi",    "Sigma", "Upsilon", "Phi",        "Psi",     "Omega",
    "aleph", "ell",   "Re",    "Im",
};

// Linear search of kItalicSymbols. The symbol test uses it to decide whether the expected
// rendering wraps the symbol in E[...].
bool is_italic_symbol(std::string_view name) {
  for (auto italic : kItalicSymbols) {
    if (italic == name) return true;
  }
  return false;
}

// ASSERT_EQ on the size ends the test before the loop could read past kExpectedSymbols. Comparing
// by index then also catches an entry that has moved.
TEST(TexSymbolTable, HoldsEveryNameWithItsCharacterAndClass) {
  ASSERT_EQ(std::size(kExpectedSymbols), kTexSymbolTable.size());
  for (std::size_t i = 0; i < kTexSymbolTable.size(); ++i) {
    const auto& want = kExpectedSymbols[i];
    const auto& got = kTexSymbolTable[i];
    EXPECT_EQ(got.name, want.name) << i;
    EXPECT_EQ(got.code_point, want.code_point) << want.name;
    EXPECT_EQ(got.atom_class, want.atom_class) << want.name;
  }
}

// Builds "a\name b" for each symbol. The space keeps b apart from the command name, which
// "\alphax" shows is needed. The letters on both sides show the symbol's spacing against ordinary
// neighbours.
TEST(TexSymbolTable, EverySymbolConvertsWithItsCharacterAndSpacing) {
  for (const auto& symbol : kExpectedSymbols) {
    std::string ch;
    append_utf8(ch, symbol.code_point);
    std::string body;
    show_text(ch, body);
    std::string expected;
    // Expected output by class, as atoms_to_inlines lays it out: Ordinary adds no space, Binary
    // puts U+2005 on both sides and Relation puts U+2004 on both sides. For "a\times b" this gives
    // E["a"] "<2005>" "<00D7>" "<2005>" E["b"].
    switch (symbol.atom_class) {
      case AtomClass::Ordinary:
        expected = is_italic_symbol(symbol.name) ? "E[" + body + "]" : body;
        expected = R"(E["a"] )" + expected + R"( E["b"])";
        break;
      case AtomClass::Binary:
        expected = R"(E["a"] "<2005>" )" + body + R"( "<2005>" E["b"])";
        break;
      case AtomClass::Relation:
        expected = R"(E["a"] "<2004>" )" + body + R"( "<2004>" E["b"])";
        break;
      case AtomClass::Punctuation:
        // No table entry is Punctuation. ADD_FAILURE records one if any appears, without stopping
        // the loop over the remaining symbols.
        ADD_FAILURE() << symbol.name;
        break;
    }
    const std::string tex = "a\\" + std::string(symbol.name) + " b";
    EXPECT_EQ(convert(tex), expected) << tex;
  }
}

// Each symbol gets braced limits on both sides. parse_script_atom refuses that only for an atom
// marked big_operator, so conversion must fail for exactly the five names listed here and succeed
// for all the others, relations and binaries included.
TEST(TexSymbolTable, OnlyTheIntegralsAndSumsAreBigOperators) {
  for (const auto& symbol : kExpectedSymbols) {
    const std::string name(symbol.name);
    const bool big = name == "sum" || name == "prod" || name == "int" || name == "iint" ||
                     name == "oint";
    EXPECT_EQ(tex_to_inlines("\\" + name + "_{a}^{b}").has_value(), !big) << name;
  }
}

// Walks 'A' to 'z', skipping the six characters between 'Z' and 'a', and requires capitals to map
// to Lu and small letters to Ll. ASSERT_TRUE ends the test at the first letter with no image,
// before *bb or *cal would be read.
TEST(LetterMaps, MapEveryLetterToAnAssignedLetterOfTheSameCase) {
  // A letter that Unicode keeps in Letterlike Symbols leaves a hole (an unassigned code
  // point) in the mathematical alphabets, so a missed exception shows up here.
  using unicode::GeneralCategory;
  for (char32_t c = U'A'; c <= U'z'; ++c) {
    if (c > U'Z' && c < U'a') continue;
    const auto want = c <= U'Z' ? GeneralCategory::Lu : GeneralCategory::Ll;
    const auto bb = mathbb_letter(c);
    const auto cal = mathcal_letter(c);
    ASSERT_TRUE(bb && cal) << static_cast<char>(c);
    EXPECT_EQ(unicode::general_category(*bb), want) << static_cast<char>(c);
    EXPECT_EQ(unicode::general_category(*cal), want) << static_cast<char>(c);
  }
  // Spot checks of each alphabet's ends and of listed exceptions. Unlisted letters follow the
  // offset: 'z' under mathbb is U+1D552 + 25 = U+1D56B and 'Z' under mathcal is U+1D49C + 25 =
  // U+1D4B5, while 'R' takes its listed image in both maps.
  const struct {
    char32_t c;
    char32_t bb;
    char32_t cal;
  } cases[] = {
      {U'A', 0x1D538, 0x1D49C}, {U'B', 0x1D539, 0x212C}, {U'C', 0x2102, 0x1D49E},
      {U'R', 0x211D, 0x211B},   {U'Z', 0x2124, 0x1D4B5}, {U'a', 0x1D552, 0x1D4B6},
      {U'e', 0x1D556, 0x212F},  {U'g', 0x1D558, 0x210A}, {U'o', 0x1D560, 0x2134},
      {U'z', 0x1D56B, 0x1D4CF},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mathbb_letter(c.c), c.bb) << static_cast<char>(c.c);
    EXPECT_EQ(mathcal_letter(c.c), c.cal) << static_cast<char>(c.c);
  }
  // Digits, space, the ASCII neighbours of both letter ranges ('@', '[', '`', '{') and two
  // non-ASCII letters all get nothing, since both exception lists and both ranges hold ASCII
  // letters only. The value is streamed as unsigned because a non-ASCII character would not print
  // as a char.
  for (char32_t c : {U'0', U'9', U' ', U'@', U'[', U'`', U'{', U'\u03B1', U'\u00E9'}) {
    EXPECT_FALSE(mathbb_letter(c)) << static_cast<unsigned>(c);
    EXPECT_FALSE(mathcal_letter(c)) << static_cast<unsigned>(c);
  }
}

// Calls through vel::ast, where the using-declaration in tex.hpp names the same function, and
// compares a whole Inlines with operator==.
TEST(TexToInlines, IsReachableFromTheTreeNamespace) {
  EXPECT_EQ(vel::ast::tex_to_inlines("x"), (Inlines{Emph{{Str{"x"}}}}));
}

}  // namespace
}  // namespace vel::ast::math
