/*
 * Checks that is_known_attribute matches exact, case-sensitive names only, and that the binary
 * search finds every table entry, including both ends.
 */
#include "html/known_attributes.hpp"

#include <gtest/gtest.h>

namespace vel::html {
namespace {

TEST(KnownAttributes, MatchesExactNamesOnly) {
  // Misses include upper case, a "data-" name, a trailing space, a proper prefix, the empty name
  // and names that sort before the first entry or after the last.
  const struct {
    std::string_view name;
    bool known;
  } cases[] = {
      {"href", true},  {"data", true},     {"style", true}, {"wrap", true},
      {"abbr", true},  {"HREF", false},    {"foo", false},  {"data-foo", false},
      {"xmlns", false}, {"", false},       {"aaa", false},  {"zzz", false},
      {"wrap ", false}, {"abb", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_known_attribute(c.name), c.known) << c.name;
}

TEST(KnownAttributes, TableEnds) {
  EXPECT_EQ(KnownHtmlAttributes.front(), "abbr");
  EXPECT_EQ(KnownHtmlAttributes.back(), "wrap");
  for (const std::string_view name : KnownHtmlAttributes) EXPECT_TRUE(is_known_attribute(name));
}

}  // namespace
}  // namespace vel::html
