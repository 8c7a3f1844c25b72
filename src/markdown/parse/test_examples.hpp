#pragma once
// Test-only: reads the conformance example files (a JSON array of flat objects) with a
// reader just large enough for them.
#include <string>
#include <vector>

namespace vel::markdown::parse::testing {

struct Example {
  int number = 0;
  std::string section;
  std::string markdown;
  std::string html;
  std::vector<std::string> extensions;
};

/// Reads the examples of one suite file; an unreadable or malformed file gives none.
std::vector<Example> load_examples(const std::string& path);

}  // namespace vel::markdown::parse::testing
