// Atoms, groups and scripts of TeX math, and the spacing pass that lays them out.
#include <utility>

#include "ast/math/parser.hpp"
#include "ast/math/tex.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::ast::math {

namespace {

constexpr char32_t kBinarySpace = U'\u2005';    // FOUR-PER-EM SPACE
constexpr char32_t kRelationSpace = U'\u2004';  // THREE-PER-EM SPACE
constexpr char32_t kPunctSpace = U'\u2006';     // SIX-PER-EM SPACE

Inline str_of(char32_t c) {
  Str s;
  append_utf8(s.text, c);
  return s;
}

struct OperatorChar {
  char c;
  AtomClass atom_class;
  bool unary;
  char32_t output;
};

// The only characters that get a class of their own when typed directly.
constexpr OperatorChar kOperatorChars[] = {
    {'*', AtomClass::Binary, false, U'*'},
    {'+', AtomClass::Binary, true, U'+'},
    {',', AtomClass::Punctuation, false, U','},
    {'-', AtomClass::Binary, true, U'\u2212'},  // MINUS SIGN
    {'/', AtomClass::Ordinary, false, U'/'},
    {';', AtomClass::Punctuation, false, U';'},
    {'<', AtomClass::Relation, false, U'<'},
    {'=', AtomClass::Relation, false, U'='},
    {'>', AtomClass::Relation, false, U'>'},
};

void append(Inlines& out, Inlines& more) {
  out.insert(out.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The inside of "{...}", the "{" under the cursor.
std::optional<MathAtom> parse_group(TexCursor& cursor) {
  cursor.take();
  std::vector<MathAtom> elements;
  for (;;) {
    cursor.skip_white_space();
    if (cursor.at_end()) return std::nullopt;
    if (cursor.peek() == '}') {
      cursor.take();
      break;
    }
    auto element = parse_script_atom(cursor);
    if (!element) return std::nullopt;
    elements.push_back(std::move(*element));
  }
  MathAtom group;
  group.inlines = atoms_to_inlines(std::move(elements));
  return group;
}

}  // namespace

char32_t TexCursor::take() { return next_char(text, pos); }

void TexCursor::skip_white_space() {
  while (!at_end() && (peek() == '\t' || peek() == '\n' || peek() == ' ')) ++pos;
}

bool is_math_letter(char32_t c) {
  return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || unicode::is_alphabetic(c);
}

MathAtom char_atom(char32_t c) {
  MathAtom atom;
  if (is_math_letter(c)) {
    atom.inlines.push_back(Emph{{str_of(c)}});
    return atom;
  }
  for (const auto& op : kOperatorChars) {
    if (c == static_cast<unsigned char>(op.c)) {
      atom.inlines.push_back(str_of(op.output));
      atom.atom_class = op.atom_class;
      atom.unary = op.unary;
      return atom;
    }
  }
  atom.inlines.push_back(str_of(c));
  return atom;
}

std::optional<MathAtom> parse_atom(TexCursor& cursor) {
  const DepthGuard guard(cursor);
  if (!guard.entered()) return std::nullopt;
  if (cursor.at_end()) return std::nullopt;
  switch (cursor.peek()) {
    case '\\':
      return parse_command(cursor);
    case '{':
      return parse_group(cursor);
    case '^':
    case '_':
    case '}':
    case '$':
    case '&':
      return std::nullopt;
    default:
      return char_atom(cursor.take());
  }
}

std::optional<MathAtom> parse_script_atom(TexCursor& cursor) {
  auto base = parse_atom(cursor);
  if (!base) return std::nullopt;
  Inlines scripts;
  bool has_sup = false;
  bool has_sub = false;
  bool braced_script = false;
  for (;;) {
    cursor.skip_white_space();
    if (cursor.at_end()) break;
    const char c = cursor.peek();
    if (c != '^' && c != '_') break;
    const bool sup = c == '^';
    if (sup ? has_sup : has_sub) return std::nullopt;
    cursor.take();
    cursor.skip_white_space();
    if (!cursor.at_end() && cursor.peek() == '{') braced_script = true;
    // A script is a single atom: it carries scripts of its own only as a braced group.
    auto script = parse_atom(cursor);
    if (!script) return std::nullopt;
    if (sup) {
      scripts.push_back(Superscript{std::move(script->inlines)});
      has_sup = true;
    } else {
      scripts.push_back(Subscript{std::move(script->inlines)});
      has_sub = true;
    }
  }
  // Limits written as braced groups on both sides of \sum and its kin mean a layout
  // (stacked limits) that flat inlines cannot show, so leave those to the TeX source.
  if (base->big_operator && has_sup && has_sub && braced_script) return std::nullopt;
  for (auto& script : scripts) base->inlines.push_back(std::move(script));
  return base;
}

Inlines atoms_to_inlines(std::vector<MathAtom> atoms) {
  Inlines out;
  // What came before: 0 an operand, 1 a binary operator, 2 a relation, 3 punctuation.
  // The start of a list counts as an operator, so a leading "+" or "-" is a sign.
  int state = 1;
  for (auto& atom : atoms) {
    if (state != 0 && atom.unary) {
      append(out, atom.inlines);
      state = 0;
      continue;
    }
    switch (atom.atom_class) {
      case AtomClass::Ordinary:
        append(out, atom.inlines);
        state = 0;
        break;
      case AtomClass::Binary:
        out.push_back(str_of(kBinarySpace));
        append(out, atom.inlines);
        out.push_back(str_of(kBinarySpace));
        state = 1;
        break;
      case AtomClass::Relation:
        out.push_back(str_of(kRelationSpace));
        append(out, atom.inlines);
        out.push_back(str_of(kRelationSpace));
        state = 2;
        break;
      case AtomClass::Punctuation:
        append(out, atom.inlines);
        out.push_back(str_of(kPunctSpace));
        state = 3;
        break;
    }
  }
  return out;
}

std::optional<Inlines> tex_to_inlines(std::string_view tex) {
  TexCursor cursor{tex};
  std::vector<MathAtom> atoms;
  for (;;) {
    cursor.skip_white_space();
    if (cursor.at_end()) break;
    auto atom = parse_script_atom(cursor);
    if (!atom) return std::nullopt;
    atoms.push_back(std::move(*atom));
  }
  if (atoms.empty()) return std::nullopt;
  return atoms_to_inlines(std::move(atoms));
}

}  // namespace vel::ast::math
