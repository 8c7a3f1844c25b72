#pragma once
// The generated Unicode 16.0 tables behind core/unicode.hpp. Only unicode.cpp and the
// table tests use this header; tools/gen_unicode.py writes the definitions.
#include <cstdint>
#include <span>

namespace vel::unicode::tables {

/// A closed range of code points.
struct CodeRange {
  char32_t first;
  char32_t last;
};

/// A run of case mappings: every stride-th code point from first to last maps to itself
/// plus delta.
struct CaseRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t stride;
};

/// A full case mapping of one code point to up to three; unused slots are zero.
struct SpecialCase {
  char32_t code;
  char32_t mapped[3];
};

// Sorted ascending, disjoint. Each general-category entry is (first code point << 8) |
// category, and a range lasts until the next entry starts.
extern const std::span<const std::uint32_t> kGeneralCategory;
extern const std::span<const CodeRange> kAlphabetic;
extern const std::span<const CodeRange> kWhiteSpace;
extern const std::span<const CodeRange> kGraphemeExtend;
extern const std::span<const CodeRange> kLowercase;
extern const std::span<const CodeRange> kUppercase;
// East_Asian_Width Wide or Fullwidth; Canonical_Combining_Class other than 0.
extern const std::span<const CodeRange> kWide;
extern const std::span<const CodeRange> kCombining;
extern const std::span<const CaseRun> kSimpleLowercase;
extern const std::span<const CaseRun> kSimpleUppercase;
extern const std::span<const SpecialCase> kSpecialLowercase;
extern const std::span<const SpecialCase> kSpecialUppercase;

}  // namespace vel::unicode::tables
