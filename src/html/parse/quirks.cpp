/*
 * Picks the document mode for a doctype token; the first rule that fires decides. Forced quirks, a
 * name other than "html", certain exact identifiers or a listed public prefix give quirks. HTML
 * 4.01 frameset or transitional gives limited quirks with a system identifier and quirks without
 * one. XHTML 1.0 frameset or transitional gives limited quirks, and anything else no quirks.
 */
#include <cstddef>
#include <string_view>

#include "html/parse/internal.hpp"

namespace vel::html::parse {
namespace {

// Public identifiers of doctypes that pages written for old browsers carried; such pages get
// the old table layout rules (stored lower-case: the match ignores ASCII case).
constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// Lower-cases only ASCII A to Z; every other byte, including each byte of a multi-byte UTF-8
// character, passes through.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Only the text side is lowered, so lower_prefix must already be lower-case. "-//W3C//DTD HTML
// 3.2//EN" starts with "-//w3c//dtd html 3.2//". Text shorter than the prefix fails before any
// byte is read.
bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (lower(text[i]) != lower_prefix[i]) return false;
  }
  return true;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_text) {
  return text.size() == lower_text.size() && starts_with_ignoring_case(text, lower_text);
}

}  // namespace

QuirksMode doctype_quirks_mode(const Token& doctype) {
  // The name check is exact and case-sensitive: any name not literally "html" gives quirks before
  // identifiers are examined.
  if (doctype.force_quirks || doctype.name != "html") return QuirksMode::Quirks;
  // An absent public identifier is compared as empty text; an absent system identifier is tracked
  // apart because it changes the HTML 4.01 result.
  const std::string_view public_id = doctype.public_id ? std::string_view(*doctype.public_id) : "";
  const bool has_system_id = doctype.system_id.has_value();
  if (equals_ignoring_case(public_id, "-//w3o//dtd w3 html strict 3.0//en//") ||
      equals_ignoring_case(public_id, "-/w3c/dtd html 4.0 transitional/en") ||
      equals_ignoring_case(public_id, "html")) {
    return QuirksMode::Quirks;
  }
  if (has_system_id &&
      equals_ignoring_case(*doctype.system_id,
                           "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")) {
    return QuirksMode::Quirks;
  }
  // A prefix match ignores whatever follows, so "-//W3C//DTD HTML 3.2 Final//EN" matches
  // "-//w3c//dtd html 3.2 final//".
  for (std::string_view prefix : kQuirksPublicPrefixes) {
    if (starts_with_ignoring_case(public_id, prefix)) return QuirksMode::Quirks;
  }
  const bool html401_loose = starts_with_ignoring_case(public_id, "-//w3c//dtd html 4.01 frameset//") ||
                             starts_with_ignoring_case(public_id, "-//w3c//dtd html 4.01 transitional//");
  // "-//W3C//DTD HTML 4.01 Transitional//EN" gives limited quirks with a system identifier and
  // quirks without one.
  if (html401_loose) return has_system_id ? QuirksMode::LimitedQuirks : QuirksMode::Quirks;
  if (starts_with_ignoring_case(public_id, "-//w3c//dtd xhtml 1.0 frameset//") ||
      starts_with_ignoring_case(public_id, "-//w3c//dtd xhtml 1.0 transitional//")) {
    return QuirksMode::LimitedQuirks;
  }
  return QuirksMode::NoQuirks;
}

}  // namespace vel::html::parse
