// The published CommonMark and GFM examples, one GoogleTest case each, checked through the
// test-only reference renderer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "markdown/parse/parse.hpp"
#include "markdown/parse/test_examples.hpp"
#include "markdown/parse/test_html.hpp"

namespace vel::markdown::parse {
namespace {

using testing::Example;
using testing::load_examples;
using testing::render_reference_html;

// The directory that holds the suite JSON files, made from the VEL_DATA_DIR macro with the
// conformance folder appended. Each loader below joins its own file path onto it.
const std::string kConformance = std::string(VEL_DATA_DIR) + "/conformance/";

// One parameter of the suites: the example to parse, the options to parse it with, and an optional
// reason for skipping it.
struct Case {
  Example example;
  Options options;
  // Why the example is known not to pass with the flavours this library reads.
  const char* skip = nullptr;
};

// Keeps failure reports to the example number instead of a dump of the parameter's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << "example " << c.example.number; }

// Names each instance after the example number; for example, number 42 gives "Example42". Numbers
// must differ within a suite, because GoogleTest rejects two instances with the same name.
std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return "Example" + std::to_string(info.param.example.number);
}

// The skip is checked before parsing, so a skipped example is never parsed. An example marked
// <IGNORE> is still parsed and rendered, so it must at least get through both steps.
void run_case(const Case& c) {
  if (c.skip != nullptr) GTEST_SKIP() << c.skip;
  const Tree tree = parse_markdown(c.example.markdown, c.options);
  const std::string html = render_reference_html(tree);
  // The autolink example marked <IGNORE> only has to parse.
  if (c.example.html == "<IGNORE>\n") return;
  // On a mismatch, the report carries the example's number and section and the Markdown input, so
  // the failing example can be found without the JSON file.
  EXPECT_EQ(html, c.example.html) << "example " << c.example.number << " ("
                                  << c.example.section << ")\n"
                                  << c.example.markdown;
}

// Turns the extension names on a GFM example into option flags. Several names add up. A name
// matching none of the five, such as "tagfilter", leaves the default Options.
Options gfm_options(const std::vector<std::string>& extensions) {
  Options o;
  for (const std::string& e : extensions) {
    if (e == "table") o.tables = true;
    if (e == "strikethrough") o.strikethrough = true;
    if (e == "autolink") o.extended_autolinks = true;
    if (e == "footnotes") o.footnotes = true;
    if (e == "tasklist") o.task_lists = true;
  }
  return o;
}

// Every CommonMark example is run with default Options, so no extension is on.
std::vector<Case> commonmark_cases() {
  std::vector<Case> cases;
  for (Example& e : load_examples(kConformance + "commonmark-0.31.2/spec.json")) {
    cases.push_back(Case{std::move(e), Options{}});
  }
  return cases;
}

// The GFM spec's own extension examples; its core examples are CommonMark 0.29's.
std::vector<Case> gfm_spec_cases() {
  std::vector<Case> cases;
  for (Example& e : load_examples(kConformance + "gfm-0.29/spec.json")) {
    // Examples with no extension list are the core ones, and they are left out here.
    if (e.extensions.empty()) continue;
    Case c{e, gfm_options(e.extensions)};
    // Only a list that is exactly {"tagfilter"} is skipped. A list that names tagfilter along with
    // other extensions still runs.
    if (e.extensions == std::vector<std::string>{"tagfilter"}) {
      c.skip = "no flavour filters raw HTML";
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<Case> gfm_extension_cases() {
  std::vector<Case> cases;
  for (Example& e : load_examples(kConformance + "gfm-0.29/extensions.json")) {
    Case c{e, gfm_options(e.extensions)};
    // Skips are chosen by section name. Skipped examples are still counted in the suite's size.
    if (e.section == "HTML tag filter") c.skip = "no flavour filters raw HTML";
    if (e.section == "Strikethroughs") {
      c.skip = "a single-tilde pair stays text: strikethrough takes \"~~\" only";
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<Case> smart_punctuation_cases() {
  std::vector<Case> cases;
  // Each example runs with only smart_punctuation on.
  for (Example& e : load_examples(kConformance + "gfm-0.29/smart_punct.json")) {
    Options o;
    o.smart_punctuation = true;
    cases.push_back(Case{std::move(e), o});
  }
  return cases;
}

// Each suite pairs a fixture class with one instantiation. The prefix and case_name give full
// names such as Spec/CommonMarkExample.RendersReferenceHtml/Example42.
class CommonMarkExample : public ::testing::TestWithParam<Case> {};
TEST_P(CommonMarkExample, RendersReferenceHtml) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Spec, CommonMarkExample, ::testing::ValuesIn(commonmark_cases()),
                         case_name);

class GfmSpecExample : public ::testing::TestWithParam<Case> {};
TEST_P(GfmSpecExample, RendersReferenceHtml) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Spec, GfmSpecExample, ::testing::ValuesIn(gfm_spec_cases()), case_name);

class GfmExtensionExample : public ::testing::TestWithParam<Case> {};
TEST_P(GfmExtensionExample, RendersReferenceHtml) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Extensions, GfmExtensionExample,
                         ::testing::ValuesIn(gfm_extension_cases()), case_name);

class SmartPunctuationExample : public ::testing::TestWithParam<Case> {};
TEST_P(SmartPunctuationExample, RendersReferenceHtml) { run_case(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Smart, SmartPunctuationExample,
                         ::testing::ValuesIn(smart_punctuation_cases()), case_name);

// A missing or unreadable suite file would otherwise pass silently with no cases.
TEST(ConformanceSuites, AreComplete) {
  // Each loader reads its file again here. The counts include the skipped cases, because skipping
  // happens in run_case and not while loading.
  EXPECT_EQ(commonmark_cases().size(), 652u);
  EXPECT_EQ(gfm_spec_cases().size(), 22u);
  EXPECT_EQ(gfm_extension_cases().size(), 30u);
  EXPECT_EQ(smart_punctuation_cases().size(), 16u);
}

}  // namespace
}  // namespace vel::markdown::parse
