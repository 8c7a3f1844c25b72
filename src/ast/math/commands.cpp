// Everything after a backslash: escapes and spaces, \left and \right, text arguments,
// accents and named symbols.
#include <utility>

#include "ast/math/parser.hpp"
#include "ast/math/symbols.hpp"
#include "core/utf8.hpp"

namespace vel::ast::math {

namespace {

// Pairs an accent command name with the code point appended after each character of its argument;
// several names share one code point, such as hat and widehat.
struct Accent {
  std::string_view name;
  char32_t combining;
};

constexpr Accent kAccents[] = {
    {"hat", U'\u0302'},      {"widehat", U'\u0302'},   {"bar", U'\u0304'},
    {"overline", U'\u0304'}, {"vec", U'\u20D7'},       {"dot", U'\u0307'},
    {"tilde", U'\u0303'},    {"widetilde", U'\u0303'}, {"acute", U'\u0301'},
    {"grave", U'\u0300'},    {"check", U'\u030C'},     {"breve", U'\u0306'},
};

// Chooses how an argument command renders its raw argument: a plain Str, a Str inside Emph or
// Strong, or letters mapped through map_letters.
enum class ArgumentKind : std::uint8_t { Text, Emph, Strong, DoubleStruck, Script };

struct ArgumentCommand {
  std::string_view name;
  ArgumentKind kind;
};

// Scanned in parse_command before the accents and the symbol table, so a name listed here wins
// over a same-named symbol.
constexpr ArgumentCommand kArgumentCommands[] = {
    {"text", ArgumentKind::Text},         {"mbox", ArgumentKind::Text},
    {"textrm", ArgumentKind::Text},       {"mathrm", ArgumentKind::Text},
    {"operatorname", ArgumentKind::Text}, {"mathit", ArgumentKind::Emph},
    {"textit", ArgumentKind::Emph},       {"mathnormal", ArgumentKind::Emph},
    {"mathbf", ArgumentKind::Strong},     {"textbf", ArgumentKind::Strong},
    {"boldsymbol", ArgumentKind::Strong}, {"mathbb", ArgumentKind::DoubleStruck},
    {"mathcal", ArgumentKind::Script},
};

// ℏ is Alphabetic but is set upright in mathematics, unlike the other letter symbols.
constexpr char32_t kUprightLetter = U'\u210F';

// Only ASCII letters can form a command name.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Decides big_operator by name for symbols that are not written in Emph.
bool is_big_operator(std::string_view name) {
  return name == "sum" || name == "prod" || name == "int" || name == "iint" || name == "oint";
}

MathAtom str_atom(std::string text) {
  MathAtom atom;
  atom.inlines.push_back(Str{std::move(text)});
  return atom;
}

// Reads letters from pos without moving the cursor: "\alpha2" gives alpha, and a non-letter right
// after the backslash gives an empty name.
std::string_view read_command_name(const TexCursor& cursor) {
  std::size_t end = cursor.pos;
  while (end < cursor.text.size() && is_ascii_letter(cursor.text[end])) ++end;
  return cursor.text.substr(cursor.pos, end - cursor.pos);
}

// Returns the rest up to the first "}", or all of it when there is none. Nested braces are not
// counted, so in {a{b}c} the argument ends after b.
std::string_view read_brace_text(const TexCursor& cursor) {
  const std::string_view rest = cursor.text.substr(cursor.pos);
  return rest.substr(0, rest.find('}'));
}

// "{argument}" after optional white space. The argument is raw text up to the first "}":
// these commands hold words, not formulas, so nothing inside is parsed.
std::optional<std::string_view> read_argument(TexCursor& cursor) {
  cursor.skip_white_space();
  if (cursor.at_end() || cursor.peek() != '{') return std::nullopt;
  cursor.take();
  const std::string_view argument = read_brace_text(cursor);
  cursor.pos += argument.size();
  // Without a closing brace read_brace_text took everything, so the cursor is at the end and the
  // command fails with the consumed text not restored.
  if (cursor.at_end()) return std::nullopt;
  cursor.take();  // the "}"
  return argument;
}

MathAtom text_atom(std::string_view argument) { return str_atom(std::string(argument)); }

MathAtom emph_text_atom(std::string_view argument) {
  MathAtom atom;
  atom.inlines.push_back(Emph{{Str{std::string(argument)}}});
  return atom;
}

MathAtom strong_text_atom(std::string_view argument) {
  MathAtom atom;
  atom.inlines.push_back(Strong{{Str{std::string(argument)}}});
  return atom;
}

// Yields nullopt whenever map_letters gives no text.
std::optional<MathAtom> mathbb_atom(std::string_view argument) {
  auto text = map_letters(argument, mathbb_letter);
  if (!text) return std::nullopt;
  return str_atom(std::move(*text));
}

std::optional<MathAtom> mathcal_atom(std::string_view argument) {
  auto text = map_letters(argument, mathcal_letter);
  if (!text) return std::nullopt;
  return str_atom(std::move(*text));
}

std::optional<MathAtom> argument_atom(ArgumentKind kind, std::string_view argument) {
  switch (kind) {
    case ArgumentKind::Text:
      return text_atom(argument);
    case ArgumentKind::Emph:
      return emph_text_atom(argument);
    case ArgumentKind::Strong:
      return strong_text_atom(argument);
    case ArgumentKind::DoubleStruck:
      return mathbb_atom(argument);
    case ArgumentKind::Script:
      return mathcal_atom(argument);
  }
  // Reached only for a value outside the five enumerators.
  return std::nullopt;
}

// Appends the combining point after every character: \hat{ab} gives a, mark, b, mark. When all
// characters are math letters the text is wrapped in Emph; otherwise, as with \hat{1}, it stays a
// plain Str. An empty argument fails.
std::optional<MathAtom> accent_atom(char32_t combining, std::string_view argument) {
  if (argument.empty()) return std::nullopt;
  std::string text;
  bool all_letters = true;
  std::size_t pos = 0;
  while (pos < argument.size()) {
    const char32_t c = next_char(argument, pos);
    all_letters = all_letters && is_math_letter(c);
    append_utf8(text, c);
    append_utf8(text, combining);
  }
  if (!all_letters) return str_atom(std::move(text));
  MathAtom atom;
  atom.inlines.push_back(Emph{{Str{std::move(text)}}});
  return atom;
}

// Ordinary letter symbols return early inside Emph, keeping the atom's default class and
// big_operator; every other symbol keeps its own class and is a big operator only for the five
// names in is_big_operator.
MathAtom symbol_atom(const TexSymbol& symbol) {
  MathAtom atom;
  Str s;
  append_utf8(s.text, symbol.code_point);
  if (symbol.atom_class == AtomClass::Ordinary && symbol.code_point != kUprightLetter &&
      is_math_letter(symbol.code_point)) {
    atom.inlines.push_back(Emph{{std::move(s)}});
    return atom;
  }
  atom.inlines.push_back(std::move(s));
  atom.atom_class = symbol.atom_class;
  atom.big_operator = is_big_operator(symbol.name);
  return atom;
}

// The delimiter after \left or \right; the two are not paired, each is one atom.
std::optional<MathAtom> delimiter_atom(TexCursor& cursor) {
  cursor.skip_white_space();
  if (cursor.at_end()) return std::nullopt;
  // A backslash delimiter is parsed as a whole command through parse_command and its DepthGuard;
  // any other character becomes one atom.
  if (cursor.peek() == '\\') return parse_command(cursor);
  return char_atom(cursor.take());
}

// A backslash before a character that is not a letter.
std::optional<MathAtom> escape_atom(TexCursor& cursor) {
  // A backslash at the very end of the text fails.
  if (cursor.at_end()) return std::nullopt;
  const char32_t c = cursor.take();
  switch (c) {
    case U' ':
    case U'!':
    case U',':
    case U';':
      // Control, thin, negative thin and thick space all become one plain space.
      return str_atom(" ");
    case U'#':
    case U'$':
    case U'%':
    case U'&':
    case U'_':
    case U'{':
    case U'}':
      return char_atom(c);
    default:
      // Any other non-letter after a backslash fails the command.
      return std::nullopt;
  }
}

}  // namespace

std::optional<MathAtom> parse_command(TexCursor& cursor) {
  // The guard bounds recursion, which delimiter_atom re-enters; when it is not entered, nullopt is
  // returned before anything is consumed.
  const DepthGuard guard(cursor);
  if (!guard.entered()) return std::nullopt;
  cursor.take();  // the backslash
  const std::string_view name = read_command_name(cursor);
  cursor.pos += name.size();
  // Order of lookup: escapes, then left and right, argument commands, accents, and last the symbol
  // table. An unknown name yields nullopt with the name already consumed.
  if (name.empty()) return escape_atom(cursor);
  // Checked before the symbol table so these names can never be taken for symbols.
  if (name == "left" || name == "right") return delimiter_atom(cursor);
  for (const auto& command : kArgumentCommands) {
    if (command.name != name) continue;
    const auto argument = read_argument(cursor);
    if (!argument) return std::nullopt;
    return argument_atom(command.kind, *argument);
  }
  for (const auto& accent : kAccents) {
    if (accent.name != name) continue;
    const auto argument = read_argument(cursor);
    if (!argument) return std::nullopt;
    return accent_atom(accent.combining, *argument);
  }
  const TexSymbol* symbol = find_tex_symbol(name);
  if (symbol == nullptr) return std::nullopt;
  return symbol_atom(*symbol);
}

}  // namespace vel::ast::math
