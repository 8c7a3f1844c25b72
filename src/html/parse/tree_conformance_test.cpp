// The html5lib tree-construction tests and our own cases in their format: every .dat file of
// both folders, read when the test starts (a file added later runs without rebuilding), one
// GoogleTest case per test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "html/parse/dom.hpp"
#include "html/parse/test_dump.hpp"

namespace vel::html::parse {
namespace {

const std::filesystem::path kSuite =
    std::filesystem::path(VEL_SOURCE_DIR) / "tests/data/html5lib-tests/tree-construction";
// Paths of the tree builder that the html5lib suite has no case for.
const std::filesystem::path kOwnCases =
    std::filesystem::path(VEL_SOURCE_DIR) / "tests/data/tree-construction";

struct Case {
  std::string name;  // file stem and number
  std::string data;
  std::string document;
  // The context element of a fragment case ("td", "svg path", "math mi"); empty for a whole
  // document.
  std::string fragment_context;
  bool fragment = false;
  // Why the case is not run.
  std::string skip;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits one .dat file into its tests. A test's sections start with "#name" lines; the
// document runs to the blank line before the next "#data".
std::vector<Case> load_cases(const std::filesystem::path& path) {
  const std::string text = read_file(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::vector<Case> cases;
  std::string stem = path.stem().string();
  std::replace_if(stem.begin(), stem.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i] != "#data") {
      ++i;
      continue;
    }
    Case c;
    c.name = stem + "_" + std::to_string(cases.size() + 1);
    std::string section = "#data";
    bool first_data = true;
    std::vector<std::string> document;
    for (++i; i < lines.size() && lines[i] != "#data"; ++i) {
      const std::string& l = lines[i];
      if (!l.empty() && l[0] == '#' && (l == "#errors" || l == "#new-errors" || l == "#document" ||
                                        l == "#document-fragment" || l == "#script-on" ||
                                        l == "#script-off")) {
        section = l;
        if (l == "#document-fragment") c.fragment = true;
        if (l == "#script-on") c.skip = "scripting on";
        continue;
      }
      if (section == "#document-fragment") {
        c.fragment_context = l;
      } else if (section == "#data") {
        if (!first_data) c.data += '\n';
        c.data += l;
        first_data = false;
      } else if (section == "#document") {
        document.push_back(l);
      }
    }
    while (!document.empty() && document.back().empty()) document.pop_back();
    for (std::size_t k = 0; k < document.size(); ++k) {
      if (k > 0) c.document += '\n';
      c.document += document[k];
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<Case> all_cases() {
  std::vector<std::filesystem::path> files;
  for (const auto& folder : {kSuite, kOwnCases}) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.is_regular_file() && entry.path().extension() == ".dat") {
        files.push_back(entry.path());
      }
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<Case> cases;
  for (const auto& f : files) {
    for (Case& c : load_cases(f)) cases.push_back(std::move(c));
  }
  return cases;
}

class TreeConstruction : public ::testing::TestWithParam<Case> {};

TEST_P(TreeConstruction, BuildsTheExpectedTree) {
  const Case& c = GetParam();
  if (!c.skip.empty()) GTEST_SKIP() << c.skip;
  if (!c.fragment) {
    const Document document = parse_html(c.data);
    EXPECT_EQ(testing::dump_tree(document), c.document) << "input:\n" << c.data;
    return;
  }
  Namespace ns = Namespace::Html;
  std::string_view name = c.fragment_context;
  if (name.starts_with("svg ")) {
    ns = Namespace::Svg;
    name.remove_prefix(4);
  } else if (name.starts_with("math ")) {
    ns = Namespace::MathMl;
    name.remove_prefix(5);
  }
  const Document document = parse_html_fragment(c.data, ns, name);
  EXPECT_EQ(testing::tree_fault(document), "");
  EXPECT_EQ(testing::dump_children(document, fragment_root(document)), c.document)
      << "input:\n" << c.data << "\ncontext: " << c.fragment_context;
}

INSTANTIATE_TEST_SUITE_P(Html5lib, TreeConstruction, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(TreeConstructionSuite, IsPresent) { EXPECT_GT(all_cases().size(), 1000u); }

}  // namespace
}  // namespace vel::html::parse
