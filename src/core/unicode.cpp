#include "core/unicode.hpp"

#include <algorithm>
#include <array>

#include "core/unicode_tables.hpp"
#include "core/utf8.hpp"

namespace vel::unicode {
namespace {

constexpr char32_t kMaxCode = 0x10FFFF;

bool in_ranges(std::span<const tables::CodeRange> ranges, char32_t c) {
  // The first range that ends at or after c is the only one that can hold it.
  auto it = std::lower_bound(ranges.begin(), ranges.end(), c,
                             [](const tables::CodeRange& r, char32_t x) { return r.last < x; });
  return it != ranges.end() && it->first <= c;
}

char32_t simple_mapping(std::span<const tables::CaseRun> runs, char32_t c) {
  auto it = std::upper_bound(runs.begin(), runs.end(), c,
                             [](char32_t x, const tables::CaseRun& r) { return x < r.first; });
  if (it == runs.begin()) return c;
  const tables::CaseRun& run = *--it;
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

const tables::SpecialCase* special_mapping(std::span<const tables::SpecialCase> table,
                                           char32_t c) {
  auto it = std::lower_bound(table.begin(), table.end(), c,
                             [](const tables::SpecialCase& s, char32_t x) { return s.code < x; });
  return it != table.end() && it->code == c ? &*it : nullptr;
}

void append_full(std::string& out, std::span<const tables::SpecialCase> special,
                 std::span<const tables::CaseRun> simple, char32_t c) {
  if (const tables::SpecialCase* s = special_mapping(special, c)) {
    for (char32_t m : s->mapped) {
      if (m != 0) append_utf8(out, m);
    }
    return;
  }
  append_utf8(out, simple_mapping(simple, c));
}

// The categories of ASCII, which writers ask about for nearly every character of an
// identifier or a word: read from a small table rather than searched for.
constexpr std::array<GeneralCategory, 0x80> ascii_categories() {
  std::array<GeneralCategory, 0x80> table{};
  for (char32_t c = 0; c < 0x80; ++c) {
    GeneralCategory category = GeneralCategory::Po;
    if (c < 0x20 || c == 0x7F) {
      category = GeneralCategory::Cc;
    } else if (c == ' ') {
      category = GeneralCategory::Zs;
    } else if (c >= '0' && c <= '9') {
      category = GeneralCategory::Nd;
    } else if (c >= 'A' && c <= 'Z') {
      category = GeneralCategory::Lu;
    } else if (c >= 'a' && c <= 'z') {
      category = GeneralCategory::Ll;
    } else if (c == '(' || c == '[' || c == '{') {
      category = GeneralCategory::Ps;
    } else if (c == ')' || c == ']' || c == '}') {
      category = GeneralCategory::Pe;
    } else if (c == '+' || c == '<' || c == '=' || c == '>' || c == '|' || c == '~') {
      category = GeneralCategory::Sm;
    } else if (c == '^' || c == '`') {
      category = GeneralCategory::Sk;
    } else if (c == '$') {
      category = GeneralCategory::Sc;
    } else if (c == '-') {
      category = GeneralCategory::Pd;
    } else if (c == '_') {
      category = GeneralCategory::Pc;
    }
    table[c] = category;
  }
  return table;
}

constexpr std::array<GeneralCategory, 0x80> kAsciiCategories = ascii_categories();

}  // namespace

GeneralCategory general_category(char32_t c) {
  if (c < 0x80) return kAsciiCategories[c];
  if (c > kMaxCode) return GeneralCategory::Cn;
  const std::uint32_t key = (static_cast<std::uint32_t>(c) << 8) | 0xFF;
  // The table starts at U+0000, so some entry starts at or before every code point.
  auto it = std::upper_bound(tables::kGeneralCategory.begin(), tables::kGeneralCategory.end(),
                             key);
  return static_cast<GeneralCategory>(*--it & 0xFF);
}

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return in_ranges(tables::kAlphabetic, c);
}
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_alphabetic(c) || (c >= '0' && c <= '9');
  if (in_ranges(tables::kAlphabetic, c)) return true;
  const GeneralCategory category = general_category(c);
  return category == GeneralCategory::Nd || category == GeneralCategory::Nl ||
         category == GeneralCategory::No;
}
bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return in_ranges(tables::kWhiteSpace, c);
}
bool is_grapheme_extend(char32_t c) { return in_ranges(tables::kGraphemeExtend, c); }
bool is_lowercase(char32_t c) { return in_ranges(tables::kLowercase, c); }
bool is_uppercase(char32_t c) { return in_ranges(tables::kUppercase, c); }
// Nothing below U+1100 is wide and nothing below U+0300 combines: text that is mostly Latin
// skips the search.
bool is_wide(char32_t c) { return c >= 0x1100 && in_ranges(tables::kWide, c); }
bool is_combining(char32_t c) { return c >= 0x300 && in_ranges(tables::kCombining, c); }

char32_t simple_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  return simple_mapping(tables::kSimpleLowercase, c);
}

char32_t simple_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
  return simple_mapping(tables::kSimpleUppercase, c);
}

void append_lowercase(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(simple_lowercase(c)));
    return;
  }
  append_full(out, tables::kSpecialLowercase, tables::kSimpleLowercase, c);
}

void append_uppercase(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(simple_uppercase(c)));
    return;
  }
  append_full(out, tables::kSpecialUppercase, tables::kSimpleUppercase, c);
}

}  // namespace vel::unicode
