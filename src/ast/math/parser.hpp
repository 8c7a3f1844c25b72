#pragma once
// The pieces of the TeX math converter shared by the parser and the command reader.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ast/tree.hpp"

namespace vel::ast::math {

/// How an atom is spaced against its neighbours.
enum class AtomClass : std::uint8_t { Ordinary, Binary, Relation, Punctuation };

/// One unit of the expression as the parser produces it.
struct MathAtom {
  Inlines inlines;
  bool unary = false;         // may stand as a sign ("+" and "-")
  bool big_operator = false;  // \sum and its companions
  AtomClass atom_class = AtomClass::Ordinary;
  bool operator==(const MathAtom&) const = default;
};

// Each open group, script or command holds a native frame; 200 levels covers real
// formulas and keeps the stack small whatever the input.
inline constexpr unsigned kMaxNesting = 200;

/// The unconsumed rest of the TeX text and the nesting depth of one conversion.
struct TexCursor {
  std::string_view text;
  std::size_t pos = 0;
  unsigned depth = 0;

  bool at_end() const { return pos >= text.size(); }
  /// The next byte; only compared with ASCII, which no multi-byte character contains.
  char peek() const { return text[pos]; }
  /// Consumes and returns the next character.
  char32_t take();
  /// Consumes tab, line feed and space; nothing else counts as white space here.
  void skip_white_space();
};

/// Raises the cursor's depth for the lifetime of one parse step, unless the limit is
/// reached; entered() tells which, and the step must fail when it is false.
class DepthGuard {
 public:
  explicit DepthGuard(TexCursor& cursor)
      : cursor_(cursor), entered_(cursor.depth < kMaxNesting) {
    if (entered_) ++cursor_.depth;
  }
  ~DepthGuard() {
    if (entered_) --cursor_.depth;
  }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool entered() const { return entered_; }

 private:
  TexCursor& cursor_;
  bool entered_;
};

/// True for an ASCII letter or any character with the Unicode property Alphabetic.
bool is_math_letter(char32_t c);

/// Parses one atom with its scripts; nothing when unsupported.
std::optional<MathAtom> parse_script_atom(TexCursor& cursor);

/// Parses one atom without scripts; nothing when unsupported.
std::optional<MathAtom> parse_atom(TexCursor& cursor);

/// Parses a command at the backslash under the cursor; nothing when unsupported.
std::optional<MathAtom> parse_command(TexCursor& cursor);

/// Returns the atom of one literal character.
MathAtom char_atom(char32_t c);

/// Lays the atoms out as inlines with operator spacing and the sign rule.
Inlines atoms_to_inlines(std::vector<MathAtom> atoms);

}  // namespace vel::ast::math
