/*
 * Answers Unicode property and case-mapping questions from the sorted generated tables. ASCII is
 * answered inline or from a constexpr table; other code points use a binary search over ranges,
 * general-category entries, case runs or special cases. A full case mapping first looks for a
 * special case of up to three code points, and otherwise falls back to the simple runs.
 * Lowercasing a whole text also applies the final-sigma rule, which depends on the characters
 * around each capital sigma.
 */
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
  // upper_bound finds the first run that starts after c, so the run before it is the last one that
  // starts at or before c.
  auto it = std::upper_bound(runs.begin(), runs.end(), c,
                             [](char32_t x, const tables::CaseRun& r) { return x < r.first; });
  if (it == runs.begin()) return c;
  const tables::CaseRun& run = *--it;
  // Inside the run, only every stride-th point maps. With first 0x100 and stride 2, 0x102 maps but
  // 0x103 stays itself.
  if (c > run.last || (c - run.first) % run.stride != 0) return c;
  // The sum is done in 64-bit signed arithmetic so that a negative delta does not wrap around.
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

const tables::SpecialCase* special_mapping(std::span<const tables::SpecialCase> table,
                                           char32_t c) {
  auto it = std::lower_bound(table.begin(), table.end(), c,
                             [](const tables::SpecialCase& s, char32_t x) { return s.code < x; });
  // Only an exact match counts. Otherwise null, and the caller uses the simple mapping.
  return it != table.end() && it->code == c ? &*it : nullptr;
}

void append_full(std::string& out, std::span<const tables::SpecialCase> special,
                 std::span<const tables::CaseRun> simple, char32_t c) {
  if (const tables::SpecialCase* s = special_mapping(special, c)) {
    for (char32_t m : s->mapped) {
      // Zero slots are unused and are skipped.
      if (m != 0) append_utf8(out, m);
    }
    return;
  }
  append_utf8(out, simple_mapping(simple, c));
}

// Cased and Case_Ignorable as the final-sigma rule defines them. Word_Break's MidLetter,
// MidNumLet and Single_Quote characters are few and listed here.
bool is_cased(char32_t c) {
  // Lowercase or Uppercase property, or titlecase letter.
  return is_lowercase(c) || is_uppercase(c) || general_category(c) == GeneralCategory::Lt;
}

bool is_case_ignorable(char32_t c) {
  constexpr char32_t kWordMids[] = {0x0027, 0x002E, 0x003A, 0x00B7, 0x0387, 0x055F, 0x05F4,
                                    0x2018, 0x2019, 0x2024, 0x2027, 0xFE13, 0xFE52, 0xFE55,
                                    0xFF07, 0xFF0E, 0xFF1A};
  // Besides the listed word-middle punctuation, the categories below count as case-ignorable.
  if (std::find(std::begin(kWordMids), std::end(kWordMids), c) != std::end(kWordMids)) {
    return true;
  }
  switch (general_category(c)) {
    case GeneralCategory::Mn:
    case GeneralCategory::Me:
    case GeneralCategory::Cf:
    case GeneralCategory::Lm:
    case GeneralCategory::Sk:
      return true;
    default:
      return false;
  }
}

// The categories of ASCII, which writers ask about for nearly every character of an
// identifier or a word: read from a small table rather than searched for.
constexpr std::array<GeneralCategory, 0x80> ascii_categories() {
  std::array<GeneralCategory, 0x80> table{};
  for (char32_t c = 0; c < 0x80; ++c) {
    // Any printable ASCII that no branch below names stays Po, for example '!'.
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
  // Setting the low byte to 0xFF makes upper_bound pass any entry that starts at c, whatever its
  // category byte. For example, an entry starting at 0x41 lies below 0x41FF, so --it lands on it.
  const std::uint32_t key = (static_cast<std::uint32_t>(c) << 8) | 0xFF;
  // The table starts at U+0000, so some entry starts at or before every code point.
  auto it = std::upper_bound(tables::kGeneralCategory.begin(), tables::kGeneralCategory.end(),
                             key);
  // The low byte of the entry is the category.
  return static_cast<GeneralCategory>(*--it & 0xFF);
}

bool is_punctuation(char32_t c) {
  // Every category whose value lies from Pc to Po counts as punctuation.
  const auto category = static_cast<std::uint8_t>(general_category(c));
  return category >= static_cast<std::uint8_t>(GeneralCategory::Pc) &&
         category <= static_cast<std::uint8_t>(GeneralCategory::Po);
}

bool is_alphabetic(char32_t c) {
  // OR-ing with 0x20 folds 'A'..'Z' onto 'a'..'z'. '@' (0x40) becomes 0x60, which is outside the
  // range.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return in_ranges(tables::kAlphabetic, c);
}
bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return is_alphabetic(c) || (c >= '0' && c <= '9');
  if (in_ranges(tables::kAlphabetic, c)) return true;
  const GeneralCategory category = general_category(c);
  // Non-ASCII characters that are not alphabetic count when their category is a number one: Nd, Nl
  // or No.
  return category == GeneralCategory::Nd || category == GeneralCategory::Nl ||
         category == GeneralCategory::No;
}
bool is_white_space(char32_t c) {
  if (c < 0x80) return is_ascii_white_space(c);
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
  // Adds 0x20: 'A' (0x41) becomes 'a' (0x61).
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

void append_lowercase_text(std::string& out, std::string_view text) {
  constexpr char32_t kCapitalSigma = 0x03A3;
  // Without a capital sigma (U+03A3 is CE A3) no character's mapping depends on the others.
  if (text.find("\xCE\xA3") == std::string_view::npos) {
    for (std::size_t pos = 0; pos < text.size();) append_lowercase(out, next_char(text, pos));
    return;
  }
  // Whether a cased letter came before, case-ignorable characters passed over.
  bool after_cased = false;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = next_char(text, pos);
    if (c != kCapitalSigma) {
      append_lowercase(out, c);
    } else {
      // A sigma is final only if a cased letter comes before it and no cased letter follows it,
      // with case-ignorable characters skipped on both sides. For example, the last sigma of
      // "ΟΔΟΣ" becomes final, while a sigma that starts a word does not.
      bool final_sigma = after_cased;
      for (std::size_t ahead = pos; final_sigma && ahead < text.size();) {
        const char32_t next = next_char(text, ahead);
        // continue moves past ignorable characters. Reaching the end of the text leaves
        // final_sigma true.
        if (is_case_ignorable(next)) continue;
        final_sigma = !is_cased(next);
        break;
      }
      // U+03C2 is the final small sigma and U+03C3 the ordinary small sigma.
      append_utf8(out, final_sigma ? char32_t{0x03C2} : char32_t{0x03C3});
    }
    // A case-ignorable character leaves the state from the letter before it unchanged.
    if (!is_case_ignorable(c)) after_cased = is_cased(c);
  }
}

void append_uppercase(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(simple_uppercase(c)));
    return;
  }
  // Like append_lowercase, using the uppercase special cases and runs.
  append_full(out, tables::kSpecialUppercase, tables::kSimpleUppercase, c);
}

}  // namespace vel::unicode
