/*
 * Maps each TokenClass to its LaTeX macro name and its HTML class through one table indexed by the
 * enum's value; both public lookups go through names_of, which checks the index first.
 */
#include "highlight/token.hpp"

#include "core/check.hpp"

namespace vel::highlight {
namespace {

struct ClassNames {
  std::string_view rendered;
  std::string_view html;
};

// Row order must match the enum, since the enum value is the index; the DocstringTok row repeats
// CommentTok and "co" so docstrings render as comments.
constexpr ClassNames kClassNames[kTokenClassCount] = {
    {"NormalTok", ""},
    {"KeywordTok", "kw"},
    {"ControlFlowTok", "cf"},
    {"DataTypeTok", "dt"},
    {"DecValTok", "dv"},
    {"BaseNTok", "bn"},
    {"FloatTok", "fl"},
    {"BuiltInTok", "bu"},
    {"StringTok", "st"},
    {"CharTok", "ch"},
    {"SpecialCharTok", "sc"},
    {"CommentTok", "co"},
    {"OperatorTok", "op"},
    {"PreprocessorTok", "pp"},
    {"ImportTok", "im"},
    {"VariableTok", "va"},
    {"AttributeTok", "at"},
    {"SpecialStringTok", "ss"},
    {"FunctionTok", "fu"},
    {"ExtensionTok", "ex"},
    {"OtherTok", "ot"},
    {"VerbatimStringTok", "vs"},
    {"ConstantTok", "cn"},
    {"AlertTok", "al"},
    {"InformationTok", "in"},
    {"ErrorTok", "er"},
    {"CommentTok", "co"},
    {"DocumentationTok", "do"},
    {"WarningTok", "wa"},
};

// Ties kTokenClassCount, and with it the table's size, to WarningTok being the last index, 28.
static_assert(static_cast<std::size_t>(TokenClass::WarningTok) + 1 == kTokenClassCount);

const ClassNames& names_of(TokenClass token_class) {
  const auto index = static_cast<std::size_t>(token_class);
  VEL_CHECK(index < kTokenClassCount);
  return kClassNames[index];
}

}  // namespace

std::string_view rendered_name(TokenClass token_class) { return names_of(token_class).rendered; }

std::string_view html_class_name(TokenClass token_class) { return names_of(token_class).html; }

}  // namespace vel::highlight
