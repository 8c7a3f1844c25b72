// The one table of what a chapter may hold, and the checks of attribute values that go with
// it. Reading systems check chapters against XHTML5 strictly, so raw HTML keeps an element,
// attribute or value only where the table says XHTML5 takes it; everything else gives way.
#include "epub/write_rules.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "core/number.hpp"
#include "core/text.hpp"
#include "epub/write_render.hpp"

namespace vel::epub {
namespace {

using namespace std::string_view_literals;

// P is short for kPhrasing. It marks elements that may stand where content is phrasing. fits_in
// refuses any other element there unless the parent is one of its own parents.
constexpr Kinds P = kPhrasing;
// R is short for kAnyRole. It marks elements that take the role attribute, and value_fits refuses
// a role on any rule that lacks this kind.
constexpr Kinds R = kAnyRole;

// Attributes every element takes besides data-* and those of its own rule. Event handlers,
// the RDFa and microdata attributes and those that name scripts, frames or resources outside
// the book are left out: a converted book has no use for them, and their values come with
// rules of their own.
constexpr ElementRule kGlobal = {
    "*",
    "class:text title:text lang:lang xml:lang:lang xml:space:{preserve|default} "
    "dir:{ltr|rtl|auto} translate:{|yes|no} hidden:bool tabindex:int accesskey:text "
    "contenteditable:{true|false|} draggable:{true|false} spellcheck:{true|false|} "
    "autocapitalize:{off|none|on|sentences|words|characters} style:style epub:type:epubtype "
    "role:role aria-atomic:{true|false} aria-busy:{true|false} aria-controls:idrefs "
    "aria-current:{page|step|location|date|time|true|false} aria-describedby:idrefs "
    "aria-details:idrefs aria-disabled:{true|false} aria-errormessage:idrefs "
    "aria-flowto:idrefs aria-grabbed:{true|false|undefined} "
    "aria-haspopup:{true|false|menu|listbox|tree|grid|dialog} aria-hidden:{true|false} "
    "aria-invalid:{true|false|grammar|spelling} aria-keyshortcuts:text aria-label:text "
    "aria-labelledby:idrefs aria-live:{off|polite|assertive} aria-owns:idrefs "
    "aria-roledescription:text",
    0, Model::Flow, "", "", 0, ""};

// What SVG and MathML elements hold, and the attributes they share.
constexpr std::string_view kSvgContent =
    "a circle clipPath defs desc ellipse g line linearGradient path polygon polyline "
    "radialGradient rect svg symbol text title";
// These are the children that the general math containers list. fits_in looks a child up among
// these words, so a name missing here refuses that child inside every rule that points to this
// list.
constexpr std::string_view kMathContent =
    "mi mn mo ms mtext mspace mrow mfrac msqrt mroot mstyle merror mpadded mphantom menclose "
    "msub msup msubsup munder mover munderover mtable semantics";
// This is the same list for semantics, with annotation in place of semantics itself. A semantics
// element takes annotations but no semantics directly inside it.
constexpr std::string_view kMathSemantics = "mi mn mo ms mtext mspace mrow mfrac msqrt mroot "
    "mstyle merror mpadded mphantom menclose msub msup msubsup munder mover munderover mtable "
    "annotation";
// This is the mathvariant choice list shared by mi, mn, ms and mtext, while mo carries a narrower
// list of its own. It is a single spec word, so it can serve as a rule's whole attribute string.
constexpr std::string_view kMathVariant =
    "mathvariant:{normal|bold|italic|bold-italic|double-struck|bold-fraktur|script|bold-script|"
    "fraktur|sans-serif|bold-sans-serif|sans-serif-italic|sans-serif-bold-italic|monospace}";

// The HTML elements a chapter keeps, sorted by name. Left out, and so replaced by their
// content: the document's head and what stands in it, elements XHTML5 no longer defines,
// those that embed resources outside the book or depend on scripts (frames, objects, image
// maps, picture sources, selects, media that the book cannot carry), and ruby text
// containers. Scripts, styles and frames go with their content. SVG and MathML elements
// ("svg:" and "math:" before their names) are kept only as listed, with the children their
// rules list ("#n": exactly n of them); others go with their content.
constexpr std::array kElements = {
    ElementRule{"a", "href:link hreflang:lang rel:text target:target type:mime", P | kInteractive,
                Model::Transparent, "", "", kInteractive, ""},
    ElementRule{"abbr", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"address", "", R | kAddress, Model::Flow, "", "",
                kAddress | kHeading | kSectioning | kHeaderFooter, ""},
    ElementRule{"article", "", kSectioning, Model::Flow, "", "", 0, ""},
    ElementRule{"aside", "", kSectioning, Model::Flow, "", "", 0, ""},
    ElementRule{"b", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"bdi", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"bdo", "dir:{ltr|rtl}", P | R, Model::Phrasing, "", "", 0, "@dir"},
    ElementRule{"blockquote", "cite:uri", R, Model::Flow, "", "", 0, ""},
    ElementRule{"br", "", P | R, Model::Empty, "", "", 0, ""},
    ElementRule{"button", "disabled:bool name:nonempty type:{submit|reset|button} value:text",
                P | kInteractive | kControl, Model::Phrasing, "", "", kInteractive, ""},
    ElementRule{"caption", "", 0, Model::Flow, "table", "", kTable, ""},
    ElementRule{"cite", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"code", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"col", "span:pint", 0, Model::Empty, "colgroup", "", 0, ""},
    ElementRule{"colgroup", "", 0, Model::Children, "table", "col", 0, ""},
    ElementRule{"data", "value:text", P | R, Model::Phrasing, "", "", 0, "@value"},
    ElementRule{"dd", "", 0, Model::Flow, "dl", "", 0, ""},
    ElementRule{"del", "cite:uri datetime:date", P | R, Model::Transparent, "", "", 0, ""},
    ElementRule{"details", "open:bool", kInteractive, Model::Flow, "", "", 0, "summary"},
    ElementRule{"dfn", "", P | R | kDfn, Model::Phrasing, "", "", kDfn, ""},
    ElementRule{"div", "", R, Model::Flow, "", "", 0, ""},
    ElementRule{"dl", "", 0, Model::Children, "", "dt dd", 0, ""},
    ElementRule{"dt", "", 0, Model::Flow, "dl", "", kHeading | kSectioning | kHeaderFooter, ""},
    ElementRule{"em", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"fieldset", "disabled:bool name:nonempty", 0, Model::Flow, "", "", 0, ""},
    ElementRule{"figcaption", "", 0, Model::Flow, "figure", "", 0, ""},
    ElementRule{"figure", "", 0, Model::Flow, "", "", 0, ""},
    ElementRule{"footer", "", kHeaderFooter, Model::Flow, "", "", kHeaderFooter, ""},
    ElementRule{"form",
                "accept-charset:text autocomplete:{on|off} "
                "enctype:{application/x-www-form-urlencoded|multipart/form-data|text/plain} "
                "method:{get|post} name:nonempty novalidate:bool",
                kForm, Model::Flow, "", "", kForm, ""},
    ElementRule{"h1", "", kHeading, Model::Phrasing, "", "", 0, ""},
    ElementRule{"h2", "", kHeading, Model::Phrasing, "", "", 0, ""},
    ElementRule{"h3", "", kHeading, Model::Phrasing, "", "", 0, ""},
    ElementRule{"h4", "", kHeading, Model::Phrasing, "", "", 0, ""},
    ElementRule{"h5", "", kHeading, Model::Phrasing, "", "", 0, ""},
    ElementRule{"h6", "", kHeading, Model::Phrasing, "", "", 0, ""},
    ElementRule{"header", "", kHeaderFooter, Model::Flow, "", "", kHeaderFooter, ""},
    ElementRule{"hgroup", "", R | kHeading, Model::Children, "", "h1 h2 h3 h4 h5 h6", 0,
                "h1 h2 h3 h4 h5 h6"},
    ElementRule{"hr", "", 0, Model::Empty, "", "", 0, ""},
    ElementRule{"i", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"img", "alt:text height:uint width:uint", P, Model::Empty, "", "", 0, ""},
    ElementRule{"input",
                "type:{text|checkbox|radio|hidden|search|tel|password|submit|reset} "
                "disabled:bool name:nonempty value:line@text,search,tel,password "
                "value:text@checkbox,radio,hidden,submit,reset checked:bool@checkbox,radio "
                "placeholder:line@text,search,tel,password maxlength:uint@text,search,tel,password "
                "minlength:uint@text,search,tel,password size:pint@text,search,tel,password "
                "readonly:bool@text,search,tel,password "
                "required:bool@text,search,tel,password,checkbox,radio",
                P | kInteractive | kControl, Model::Empty, "", "", 0, ""},
    ElementRule{"ins", "cite:uri datetime:date", P | R, Model::Transparent, "", "", 0, ""},
    ElementRule{"kbd", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"label", "for:control", P | kInteractive | kLabel, Model::Phrasing, "", "",
                kLabel, ""},
    ElementRule{"li", "value:int^ol", 0, Model::Flow, "ol ul", "", 0, ""},
    ElementRule{"main", "", 0, Model::Flow, "", "", 0, ""},
    ElementRule{"mark", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"math:*", "", 0, Model::Children, "", "", 0, ""},
    ElementRule{"math:annotation", "encoding:text", 0, Model::Text, "", "", 0, ""},
    ElementRule{"math:math", "display:{block|inline} alttext:text", P, Model::Children, "", kMathContent, 0, ""},
    ElementRule{"math:menclose", "", 0, Model::Children, "", kMathContent, 0, ""},
    ElementRule{"math:merror", "", 0, Model::Children, "", kMathContent, 0, ""},
    ElementRule{"math:mfrac", "", 0, Model::Children, "", kMathContent, 0, "#2"},
    ElementRule{"math:mi", kMathVariant, 0, Model::Text, "", "", 0, ""},
    ElementRule{"math:mn", kMathVariant, 0, Model::Text, "", "", 0, ""},
    ElementRule{"math:mo",
                "mathvariant:{normal|bold|italic|bold-italic|double-struck|monospace} "
                "stretchy:{true|false} fence:{true|false} separator:{true|false} "
                "form:{prefix|infix|postfix}",
                0, Model::Text, "", "", 0, ""},
    ElementRule{"math:mover", "", 0, Model::Children, "", kMathContent, 0, "#2"},
    ElementRule{"math:mpadded", "", 0, Model::Children, "", kMathContent, 0, ""},
    ElementRule{"math:mphantom", "", 0, Model::Children, "", kMathContent, 0, ""},
    ElementRule{"math:mroot", "", 0, Model::Children, "", kMathContent, 0, "#2"},
    ElementRule{"math:mrow", "", 0, Model::Children, "", kMathContent, 0, ""},
    ElementRule{"math:ms", kMathVariant, 0, Model::Text, "", "", 0, ""},
    ElementRule{"math:mspace", "", 0, Model::Empty, "", "", 0, ""},
    ElementRule{"math:msqrt", "", 0, Model::Children, "", kMathContent, 0, ""},
    ElementRule{"math:mstyle", "displaystyle:{true|false}", 0, Model::Children, "", kMathContent, 0, ""},
    ElementRule{"math:msub", "", 0, Model::Children, "", kMathContent, 0, "#2"},
    ElementRule{"math:msubsup", "", 0, Model::Children, "", kMathContent, 0, "#3"},
    ElementRule{"math:msup", "", 0, Model::Children, "", kMathContent, 0, "#2"},
    ElementRule{"math:mtable", "", 0, Model::Children, "", "mtr", 0, ""},
    ElementRule{"math:mtd", "", 0, Model::Children, "", kMathContent, 0, ""},
    ElementRule{"math:mtext", kMathVariant, 0, Model::Text, "", "", 0, ""},
    ElementRule{"math:mtr", "", 0, Model::Children, "", "mtd", 0, ""},
    ElementRule{"math:munder", "", 0, Model::Children, "", kMathContent, 0, "#2"},
    ElementRule{"math:munderover", "", 0, Model::Children, "", kMathContent, 0, "#3"},
    ElementRule{"math:semantics", "", 0, Model::Children, "", kMathSemantics, 0, ""},
    ElementRule{"meter", "value:float min:float max:float low:float high:float optimum:float",
                P | kMeter, Model::Phrasing, "", "", kMeter, "@value"},
    ElementRule{"nav", "", kSectioning, Model::Flow, "", "", 0, ""},
    ElementRule{"ol", "reversed:bool start:int type:{1|a|A|i|I}", 0, Model::Children, "", "li",
                0, ""},
    ElementRule{"output", "for:idrefs name:nonempty", P, Model::Phrasing, "", "", 0, ""},
    ElementRule{"p", "", R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"pre", "", R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"progress", "value:nnfloat max:pfloat", P | kProgress, Model::Phrasing, "", "",
                kProgress, ""},
    ElementRule{"q", "cite:uri", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"rb", "", R, Model::Phrasing, "ruby", "", 0, ""},
    ElementRule{"rp", "", R, Model::Text, "ruby", "", 0, ""},
    ElementRule{"rt", "", R, Model::Phrasing, "ruby", "", 0, ""},
    ElementRule{"ruby", "", P | R, Model::Phrasing, "", "", 0, "rt"},
    ElementRule{"s", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"samp", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"section", "", kSectioning, Model::Flow, "", "", 0, ""},
    ElementRule{"small", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"span", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"strong", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"sub", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"summary", "", 0, Model::Phrasing, "details", "", 0, ""},
    ElementRule{"sup", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"svg:&paint",
                "fill:text stroke:text stroke-width:text stroke-dasharray:text stroke-opacity:text "
                "fill-opacity:text opacity:text font-family:text font-size:text color:text "
                "fill-rule:{nonzero|evenodd|inherit} stroke-linecap:{butt|round|square|inherit} "
                "stroke-linejoin:{miter|round|bevel|inherit} text-anchor:{start|middle|end|inherit} "
                "visibility:{visible|hidden|collapse|inherit} font-style:{normal|italic|oblique|inherit}",
                0, Model::Empty, "", "", 0, ""},
    ElementRule{"svg:*", "class:text style:style xml:lang:lang xml:space:{preserve|default}", 0,
                Model::Children, "", "", 0, ""},
    ElementRule{"svg:a", "xlink:href:link transform:text", kPaint, Model::Children, "",
                kSvgContent, 0, ""},
    ElementRule{"svg:circle", "cx:text cy:text r:text transform:text", kPaint,
                Model::Children, "", "title desc", 0, "@r"},
    ElementRule{"svg:clipPath", "clipPathUnits:{userSpaceOnUse|objectBoundingBox} transform:text",
                0, Model::Children, "", "title desc path rect circle ellipse line polyline polygon text", 0, ""},
    ElementRule{"svg:defs", "transform:text", kPaint, Model::Children, "", kSvgContent, 0, ""},
    ElementRule{"svg:desc", "", 0, Model::Text, "", "", 0, ""},
    ElementRule{"svg:ellipse", "cx:text cy:text rx:text ry:text transform:text", kPaint,
                Model::Children, "", "title desc", 0, "@rx @ry"},
    ElementRule{"svg:g", "transform:text", kPaint, Model::Children, "", kSvgContent, 0, ""},
    ElementRule{"svg:line", "x1:text y1:text x2:text y2:text transform:text", kPaint,
                Model::Children, "", "title desc", 0, ""},
    ElementRule{"svg:linearGradient",
                "x1:text y1:text x2:text y2:text gradientUnits:{userSpaceOnUse|objectBoundingBox} "
                "gradientTransform:text spreadMethod:{pad|reflect|repeat}",
                0, Model::Children, "", "stop title desc", 0, ""},
    ElementRule{"svg:path", "d:text transform:text", kPaint, Model::Children, "",
                "title desc", 0, "@d"},
    ElementRule{"svg:polygon", "points:text transform:text", kPaint, Model::Children, "",
                "title desc", 0, "@points"},
    ElementRule{"svg:polyline", "points:text transform:text", kPaint, Model::Children, "",
                "title desc", 0, "@points"},
    ElementRule{"svg:radialGradient",
                "cx:text cy:text r:text fx:text fy:text "
                "gradientUnits:{userSpaceOnUse|objectBoundingBox} gradientTransform:text "
                "spreadMethod:{pad|reflect|repeat}",
                0, Model::Children, "", "stop title desc", 0, ""},
    ElementRule{"svg:rect", "x:text y:text width:text height:text rx:text ry:text transform:text",
                kPaint, Model::Children, "", "title desc", 0, "@width @height"},
    ElementRule{"svg:stop", "offset:text stop-color:text stop-opacity:text", 0, Model::Empty, "", "",
                0, "@offset"},
    ElementRule{"svg:svg", "x:text y:text width:text height:text viewBox:text "
                "preserveAspectRatio:text", P | kPaint, Model::Children, "", kSvgContent, 0, ""},
    ElementRule{"svg:symbol", "viewBox:text preserveAspectRatio:text", kPaint,
                Model::Children, "", kSvgContent, 0, ""},
    ElementRule{"svg:text", "x:text y:text dx:text dy:text rotate:text textLength:text transform:text",
                kPaint, Model::Children, "", "tspan a title desc", 0, ""},
    ElementRule{"svg:title", "", 0, Model::Text, "", "", 0, ""},
    ElementRule{"svg:tspan", "x:text y:text dx:text dy:text rotate:text textLength:text", kPaint,
                Model::Children, "", "tspan a title desc", 0, ""},
    ElementRule{"table", "border:{|1}", kTable, Model::Children, "",
                "caption colgroup thead tbody tr tfoot", 0, ""},
    ElementRule{"tbody", "", 0, Model::Children, "table", "tr", 0, ""},
    ElementRule{"td", "colspan:pint rowspan:uint", 0, Model::Flow, "tr", "", 0, ""},
    ElementRule{"textarea",
                "cols:pint rows:pint disabled:bool maxlength:uint minlength:uint name:nonempty "
                "placeholder:text readonly:bool required:bool",
                P | kInteractive | kControl, Model::Text, "", "", 0, ""},
    ElementRule{"tfoot", "", 0, Model::Children, "table", "tr", 0, ""},
    // Reading systems' schemas give a header cell no abbr attribute.
    ElementRule{"th", "colspan:pint rowspan:uint scope:{row|col|rowgroup|colgroup}", R,
                Model::Flow, "tr", "", kHeading | kSectioning | kHeaderFooter, ""},
    ElementRule{"thead", "", 0, Model::Children, "table", "tr", 0, ""},
    ElementRule{"time", "datetime:when", P | R | kTime, Model::Phrasing, "", "", kTime,
                "@datetime"},
    ElementRule{"tr", "", 0, Model::Children, "table thead tbody tfoot", "td th", 0, ""},
    ElementRule{"u", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"ul", "", 0, Model::Children, "", "li", 0, ""},
    ElementRule{"var", "", P | R, Model::Phrasing, "", "", 0, ""},
    ElementRule{"wbr", "", P | R, Model::Empty, "", "", 0, ""},
};
// element_rule finds rules by binary search, so an entry out of order would make lookups miss, and
// this assertion keeps such a table from compiling. The order is plain byte order: "math:*" comes
// before "math:annotation", and "svg:&paint" comes before "svg:*", since "&" and "*" sort before
// letters; "svg:circle" comes before "svg:clipPath".
static_assert(std::is_sorted(kElements.begin(), kElements.end(),
                             [](const ElementRule& a, const ElementRule& b) { return a.name < b.name; }));

// The roles of the ARIA and digital publishing vocabularies that stand on their own: those
// that need a parent, children or states of a role of their own (lists, menus, tables,
// widgets) are left out.
constexpr std::array kRoles = {
    "alert"sv, "alertdialog"sv, "application"sv, "article"sv, "banner"sv, "button"sv,
    "complementary"sv, "contentinfo"sv, "definition"sv, "dialog"sv, "directory"sv,
    "doc-abstract"sv, "doc-acknowledgments"sv, "doc-afterword"sv, "doc-appendix"sv,
    "doc-backlink"sv, "doc-biblioentry"sv, "doc-bibliography"sv, "doc-biblioref"sv,
    "doc-chapter"sv, "doc-colophon"sv, "doc-conclusion"sv, "doc-cover"sv, "doc-credit"sv,
    "doc-credits"sv, "doc-dedication"sv, "doc-endnote"sv, "doc-endnotes"sv, "doc-epigraph"sv,
    "doc-epilogue"sv, "doc-errata"sv, "doc-example"sv, "doc-footnote"sv, "doc-foreword"sv,
    "doc-glossary"sv, "doc-glossref"sv, "doc-index"sv, "doc-introduction"sv, "doc-noteref"sv,
    "doc-notice"sv, "doc-pagebreak"sv, "doc-pagelist"sv, "doc-part"sv, "doc-preface"sv,
    "doc-prologue"sv, "doc-pullquote"sv, "doc-qna"sv, "doc-subtitle"sv, "doc-tip"sv,
    "doc-toc"sv, "document"sv, "feed"sv, "figure"sv, "form"sv, "graphics-document"sv,
    "graphics-object"sv, "graphics-symbol"sv, "group"sv, "heading"sv, "img"sv, "link"sv,
    "log"sv, "main"sv, "marquee"sv, "math"sv, "navigation"sv, "none"sv, "note"sv,
    "presentation"sv, "region"sv, "search"sv, "separator"sv, "status"sv, "term"sv, "timer"sv,
    "toolbar"sv, "tooltip"sv,
};

// The EPUB structural semantics vocabulary, the terms an epub:type takes without a prefix.
constexpr std::array kEpubTypes = {
    "acknowledgments"sv, "afterword"sv, "annoref"sv, "annotation"sv, "appendix"sv, "aside"sv,
    "assessment"sv, "backmatter"sv, "biblioentry"sv, "bibliography"sv, "bodymatter"sv,
    "bridgehead"sv, "chapter"sv, "colophon"sv, "concluding-sentence"sv, "conclusion"sv,
    "contributors"sv, "copyright-page"sv, "cover"sv, "covertitle"sv, "dedication"sv,
    "division"sv, "endnote"sv, "endnotes"sv, "epigraph"sv, "epilogue"sv, "errata"sv, "figure"sv,
    "footnote"sv, "footnotes"sv, "foreword"sv, "frontmatter"sv, "fulltitle"sv, "glossary"sv,
    "glossdef"sv, "glossterm"sv, "halftitle"sv, "halftitlepage"sv, "help"sv, "imprimatur"sv,
    "imprint"sv, "index"sv, "introduction"sv, "keyword"sv, "landmarks"sv,
    "learning-objective"sv, "learning-resource"sv, "list"sv, "list-item"sv, "loa"sv, "loi"sv,
    "lot"sv, "lov"sv, "marginalia"sv, "note"sv, "noteref"sv, "notice"sv, "other-credits"sv,
    "page-list"sv, "pagebreak"sv, "part"sv, "practice"sv, "preamble"sv, "preface"sv,
    "prologue"sv, "qna"sv, "rearnote"sv, "rearnotes"sv, "revision-history"sv, "sidebar"sv,
    "subchapter"sv, "subtitle"sv, "table"sv, "table-cell"sv, "table-row"sv, "tip"sv,
    "title"sv, "titlepage"sv, "toc"sv, "topic-sentence"sv, "volume"sv, "warning"sv,
};

// This is a linear search, used for kRoles and kEpubTypes, whose order nothing checks. The match
// is exact and case-sensitive, so "Chapter" does not match "chapter".
template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// These character tests are ASCII only and do not depend on the locale. A byte of a multi-byte
// UTF-8 character counts as neither a digit nor a letter.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_alphanumeric(char c) { return is_alpha(c) || is_digit(c); }

// This is true for empty text, so each caller that needs at least one character checks for
// emptiness itself (is_integer, uint and pint do).
bool all_of(std::string_view text, bool (*test)(char)) {
  return std::all_of(text.begin(), text.end(), test);
}

// The text may have an optional leading minus and needs at least one digit: "-12" and "007" pass,
// while "-", "+3" and "1.0" do not.
bool is_integer(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  return !text.empty() && all_of(text, is_digit);
}

// Reads n digits at text[i] into value; false when they are not there.
bool read_digits(std::string_view text, std::size_t& i, std::size_t n, int& value) {
  // The bounds are checked before any read so that text[i + k] stays in range.
  if (i + n > text.size()) return false;
  value = 0;
  for (std::size_t k = 0; k < n; ++k) {
    if (!is_digit(text[i + k])) return false;
    value = value * 10 + (text[i + k] - '0');
  }
  // i advances only here, after all n digits are read. On a failure, value may hold part of a
  // number but i is unchanged. Example: "2024-05" at i=5 with n=2 gives value 5 and i=7.
  i += n;
  return true;
}

// c is consumed only when it stands at i; otherwise i is left where it was.
bool read_char(std::string_view text, std::size_t& i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

// A year of four digits or more.
bool read_year(std::string_view text, std::size_t& i) {
  const std::size_t start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  // i is left after every digit even when fewer than four were read, so a caller that tries
  // another form must reset i. "12345" passes as a year and "999" does not.
  return i - start >= 4;
}

// This reads MM-DD, with the month from 1 to 12 and the day from 1 to 31. The day is checked only
// against that range, so "02-31" passes. "5-17" fails because each part needs exactly two digits.
bool read_month_day(std::string_view text, std::size_t& i) {
  int month = 0;
  int day = 0;
  return read_digits(text, i, 2, month) && month >= 1 && month <= 12 && read_char(text, i, '-') &&
         read_digits(text, i, 2, day) && day >= 1 && day <= 31;
}

// This reads YYYY-MM-DD with a year of four or more digits, as in "2024-05-17". Whatever follows
// is left to the caller.
bool read_date(std::string_view text, std::size_t& i) {
  return read_year(text, i) && read_char(text, i, '-') && read_month_day(text, i);
}

// This reads HH:MM with the hour up to 23 and the minute up to 59. An optional :SS follows, with
// the second up to 59, then an optional fraction of one to three digits, as in "09:30:15.250".
bool read_time(std::string_view text, std::size_t& i) {
  int hour = 0;
  int minute = 0;
  if (!read_digits(text, i, 2, hour) || hour > 23 || !read_char(text, i, ':') ||
      !read_digits(text, i, 2, minute) || minute > 59) {
    return false;
  }
  if (i < text.size() && text[i] == ':') {
    ++i;
    int second = 0;
    if (!read_digits(text, i, 2, second) || second > 59) return false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      const std::size_t start = i;
      while (i < text.size() && is_digit(text[i]) && i - start < 3) ++i;
      if (i == start) return false;
    }
  }
  return true;
}

// A date and a time, with a zone when it has one.
bool is_global_date_time(std::string_view text) {
  std::size_t i = 0;
  // The date and time are split by "T" or by a single space, as in "2024-05-17T09:30" or
  // "2024-05-17 09:30".
  if (!read_date(text, i) || i >= text.size() || (text[i] != 'T' && text[i] != ' ')) return false;
  ++i;
  if (!read_time(text, i)) return false;
  if (i == text.size()) return true;
  // "Z" must be the last character. Otherwise the zone is a sign, two hour digits, an optional
  // colon and two minute digits, so "+05:30" and "+0530" pass and "+5:30" does not.
  if (text[i] == 'Z') return i + 1 == text.size();
  if (text[i] != '+' && text[i] != '-') return false;
  ++i;
  int hours = 0;
  int minutes = 0;
  if (!read_digits(text, i, 2, hours)) return false;
  if (i < text.size() && text[i] == ':') ++i;
  return read_digits(text, i, 2, minutes) && i == text.size();
}

// This is true only when one date fills the whole text, so "2024-05-17x" fails.
bool is_date(std::string_view text) {
  std::size_t i = 0;
  return read_date(text, i) && i == text.size();
}

// What a time element's datetime takes: a year, a month, a date, a day of a year, a week, a
// time, or a date and a time. Durations are left out.
bool is_time_value(std::string_view text) {
  if (is_date(text) || is_global_date_time(text)) return true;
  std::size_t i = 0;
  if (read_time(text, i) && i == text.size()) return true;
  // Each form is tried from the start of the text. i is reset between tries because a failed
  // reader leaves it moved.
  i = 0;
  // The month-day form may carry a leading "--", as in "--05-17", or not, as in "05-17".
  if (text.starts_with("--")) i = 2;
  if (read_month_day(text, i) && i == text.size()) return true;
  i = 0;
  if (!read_year(text, i)) return false;
  // A bare year must be exactly four digits: "2024" passes and "20240" fails, although longer
  // years pass in the dated forms.
  if (i == text.size()) return i == 4;
  int n = 0;
  if (!read_char(text, i, '-')) return false;
  // "2024-W53" is a week (1 to 53) and "2024-05" is a month (1 to 12). "2024-W54" and "2024-13"
  // fail.
  if (read_char(text, i, 'W')) return read_digits(text, i, 2, n) && n >= 1 && n <= 53 && i == text.size();
  return read_digits(text, i, 2, n) && n >= 1 && n <= 12 && i == text.size();
}

// The type before the slash is checked in full: it must be non-empty and made of token characters.
// After the slash, only the first character is checked. So "text/html; charset=utf-8" passes,
// while "/html", "text" and "text/" fail.
bool is_mime_type(std::string_view text) {
  const auto is_token_char = [](char c) {
    return is_alphanumeric(c) || std::string_view("!#$&+-^_").find(c) != std::string_view::npos;
  };
  const std::size_t slash = text.find('/');
  if (slash == 0 || slash == std::string_view::npos || slash + 1 >= text.size()) return false;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(slash), is_token_char) &&
         is_token_char(text[slash + 1]);
}

// Keeps the terms of the vocabulary; an unknown term, or one with a prefix the page does not
// declare, is one a reading system would refuse.
bool keep_epub_types(std::string& value) {
  std::string kept;
  // Each word is kept once, in its first position, when it is a bare vocabulary term. The list
  // holds no prefixed terms, so any prefixed word goes. Example: "chapter foo:bar chapter" becomes
  // "chapter".
  for_each_word(value, [&](std::string_view word) {
    if (is_one_of(kEpubTypes, word) && !has_word(kept, word)) {
      if (!kept.empty()) kept += ' ';
      kept += word;
    }
    return true;
  });
  value = std::move(kept);
  // value is already rewritten either way. An empty result returns false, which refuses the
  // attribute.
  return !value.empty();
}

// Checks value against one spec type and rewrites it into the form written out for bool, lang, uri
// and epubtype. fit stays Yes unless the type holds identifiers. Any type name not handled below
// is refused.
bool value_fits(std::string_view type, std::string_view name, std::string& value,
                const ElementRule& rule, AttributeFit& fit) {
  fit = AttributeFit::Yes;
  // A choice list is matched exactly and with case. An empty choice allows an empty value.
  // Example: "{|yes|no}" with value "no" tries "", then "yes", then the last piece "no", which
  // matches.
  if (type.starts_with('{')) {
    std::string_view choices = type.substr(1, type.size() - 2);
    while (true) {
      const std::size_t bar = choices.find('|');
      if (choices.substr(0, bar) == value) return true;
      if (bar == std::string_view::npos) return false;
      choices.remove_prefix(bar + 1);
    }
  }
  if (type == "text") return true;
  // line means any text on one line, with no CR or LF.
  if (type == "line") return value.find_first_of("\r\n") == std::string::npos;
  if (type == "nonempty") return !value.empty();
  if (type == "bool") {
    // Empty or the attribute's name, in any case: written in its XHTML form.
    if (!value.empty() && !equals_ignoring_case(value, name)) return false;
    // Example: hidden="HIDDEN" and hidden="" both become hidden="hidden".
    value = name;
    return true;
  }
  if (type == "int") return is_integer(value);
  // uint means digits only, with no sign, and leading zeros are allowed ("007"). pint also needs a
  // non-zero digit, so "0" and "000" fail but "010" passes.
  if (type == "uint") return !value.empty() && all_of(value, is_digit);
  if (type == "pint") {
    return !value.empty() && all_of(value, is_digit) &&
           value.find_first_not_of('0') != std::string::npos;
  }
  // The number is read by parse_decimal. nnfloat refuses negatives, and pfloat also refuses zero.
  if (type == "float" || type == "nnfloat" || type == "pfloat") {
    const std::optional<double> number = parse_decimal(value);
    if (!number) return false;
    if (type == "nnfloat") return *number >= 0;
    if (type == "pfloat") return *number > 0;
    return true;
  }
  // The value is replaced by the tag that language_tag returns, which is trimmed and has
  // underscores turned into dashes: " en_US " is written as "en-US".
  if (type == "lang") {
    std::optional<std::string> tag = language_tag(value);
    if (!tag) return false;
    value = std::move(*tag);
    return true;
  }
  if (type == "uri") {
    // Only where it leads outside the book: a relative one names a file the book lacks.
    if (!has_uri_scheme(value)) return false;
    // A value that is kept is percent-encoded by encode_url before it is written.
    value = encode_url(value);
    return true;
  }
  // A link is resolved by the writer, which knows the book's files.
  if (type == "link") return true;
  if (type == "mime") return is_mime_type(value);
  if (type == "target") {
    // A browsing context's name, or one of the keywords (which alone start with "_").
    if (!value.starts_with('_')) return true;
    // The keywords match without regard to case. Any other name with a leading underscore, such as
    // "_new", is refused.
    return equals_ignoring_case(value, "_blank") || equals_ignoring_case(value, "_self") ||
           equals_ignoring_case(value, "_parent") || equals_ignoring_case(value, "_top");
  }
  if (type == "date") return is_date(value) || is_global_date_time(value);
  if (type == "when") return is_time_value(value);
  if (type == "style") return is_declaration_list(value);
  // Both types tell the caller through fit that the value names identifiers. control must be one
  // word with no white space at all, so " a" fails. idrefs takes one or more words.
  if (type == "idrefs" || type == "control") {
    fit = type == "control" ? AttributeFit::Control : AttributeFit::IdRefs;
    const std::size_t words = for_each_word(value, [](std::string_view) { return true; });
    if (type == "control") return words == 1 && !has_white_space(value);
    return words > 0;
  }
  if (type == "epubtype") return keep_epub_types(value);
  // A role is allowed only on elements whose rule carries kAnyRole, and only a single role. The
  // whole value must equal one entry, so "note doc-tip" fails.
  if (type == "role") {
    return (rule.kinds & kAnyRole) != 0 && is_one_of(kRoles, value);
  }
  return false;
}

// Finds the entry for an attribute in a rule's list whose condition holds.
std::optional<std::string_view> find_spec(std::string_view specs, std::string_view name,
                                          std::string_view type, std::string_view parent) {
  // Specs are words of the form name:type. A spec may end in @types, which is matched against the
  // element's type attribute (an empty one is read as "text"), or in ^parents, which is matched
  // against the parent's name; both are comma lists. Example: for input type="checkbox", the
  // attribute value skips "value:line@text,…" and finds "text". li's value is int under ol and
  // absent under ul.
  std::optional<std::string_view> found;
  for_each_word(specs, [&](std::string_view spec) {
    // The name may hold a colon itself ("xml:lang", "epub:type"): the type follows the
    // last one.
    const std::size_t colon = spec.rfind(':');
    // Names are compared exactly, so case matters.
    if (spec.substr(0, colon) != name) return true;
    std::string_view value_type = spec.substr(colon + 1);
    const std::size_t condition = value_type.find_first_of("@^");
    if (condition != std::string_view::npos) {
      const std::string_view wanted = value_type.substr(condition + 1);
      const std::string_view subject =
          value_type[condition] == '@' ? (type.empty() ? "text"sv : type) : parent;
      value_type = value_type.substr(0, condition);
      bool matches = false;
      std::size_t start = 0;
      // wanted is split at commas and each piece is compared to subject. The loop ends once start
      // moves past the last piece.
      while (start <= wanted.size()) {
        std::size_t comma = wanted.find(',', start);
        if (comma == std::string_view::npos) comma = wanted.size();
        matches = matches || wanted.substr(start, comma - start) == subject;
        start = comma + 1;
      }
      if (!matches) return true;
    }
    // Returning false ends the walk, so the first spec whose condition holds wins over later ones
    // with the same name.
    found = value_type;
    return false;
  });
  return found;
}

}  // namespace

// Only ASCII letters are folded, and all other bytes must match exactly. Strings of different
// lengths never match.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// found is reset for each word, and the walk stops at the first match. So the result tells whether
// any word equals word, and empty words give false.
bool has_word(std::string_view words, std::string_view word) {
  bool found = false;
  for_each_word(words, [&](std::string_view w) {
    found = w == word;
    return !found;
  });
  return found;
}

bool is_usable_identifier(const std::string& id, const std::unordered_set<std::string>& taken) {
  return !id.empty() && !has_white_space(id) && !taken.contains(id);
}

// required holds either attribute names marked with "@" or other entries, and only a list that
// starts with "@" is checked here. Every word then needs its attribute. Example: svg:ellipse
// requires "@rx @ry", so an ellipse with rx alone fails.
bool has_required_attributes(const ElementRule& rule, const std::vector<std::string>& names) {
  if (!rule.required.starts_with('@')) return true;
  bool all = true;
  for_each_word(rule.required, [&](std::string_view word) {
    // substr(1) drops the "@". all becomes false at the first missing name, which also stops the
    // walk.
    all = std::find(names.begin(), names.end(), word.substr(1)) != names.end();
    return all;
  });
  return all;
}

// This is a binary search over the sorted table. The name must match exactly, prefix included
// ("svg:rect", not "rect"). The result points into the static table, or is nullptr when no rule
// exists.
const ElementRule* element_rule(std::string_view name) {
  const auto it = std::lower_bound(kElements.begin(), kElements.end(), name,
                                   [](const ElementRule& rule, std::string_view n) { return rule.name < n; });
  return it != kElements.end() && it->name == name ? &*it : nullptr;
}

// The attribute is looked up first in the element's own specs, then in the shared ones (kGlobal
// for HTML, svg:* or math:* for the others), then in the paint attributes for kPaint elements. The
// first spec found decides the result.
AttributeFit attribute_fits(const ElementRule& rule, std::string_view name, std::string& value,
                            std::string_view type, std::string_view parent) {
  std::optional<std::string_view> spec = find_spec(rule.attributes, name, type, parent);
  const bool svg = rule.name.starts_with("svg:");
  const bool math = rule.name.starts_with("math:");
  // Both prefixed shared rules are in the table, so these lookups find a rule.
  const ElementRule& global = svg ? *element_rule("svg:*") : math ? *element_rule("math:*") : kGlobal;
  if (!spec) spec = find_spec(global.attributes, name, type, parent);
  if (!spec && (rule.kinds & kPaint) != 0) spec = find_spec(element_rule("svg:&paint")->attributes, name, type, parent);
  AttributeFit fit = AttributeFit::No;
  if (!spec) {
    // Without a spec, SVG and MathML attributes are refused. HTML keeps only data-* names that
    // stay lowercase: "data-x.1" and "data-_a" pass, while "data-X", "data-1a" and "data-" fail.
    if (svg || math) return AttributeFit::No;
    // data-* names that XML can hold as they are.
    if (!name.starts_with("data-") || name.size() == 5) return AttributeFit::No;
    const char first = name[5];
    if (!(first >= 'a' && first <= 'z') && first != '_') return AttributeFit::No;
    const bool lower = std::all_of(name.begin(), name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || is_digit(c) || c == '-' || c == '_' || c == '.';
    });
    return lower ? AttributeFit::Yes : AttributeFit::No;
  }
  // value may have been rewritten by value_fits. The result is No when the check fails, and
  // otherwise the fit that value_fits set.
  return value_fits(*spec, name, value, rule, fit) ? fit : AttributeFit::No;
}

// Returns the language trimmed, with underscores turned into dashes and case kept, when its
// subtags follow the language-tag grammar; otherwise returns nullopt. Example: "zh-Hant-TW" reads
// as language zh, script Hant and region TW.
std::optional<std::string> language_tag(std::string_view language) {
  // A language read from markup may stand between line breaks or spaces, which are not
  // part of it.
  while (!language.empty() && is_space(language.front())) language.remove_prefix(1);
  while (!language.empty() && is_space(language.back())) language.remove_suffix(1);
  std::string tag(language);
  std::replace(tag.begin(), tag.end(), '_', '-');
  // An empty or all-space language returns an empty tag rather than nullopt, so lang="" is kept.
  if (tag.empty()) return tag;
  // The subtags, each checked for what may stand where it stands.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dash = tag.find('-', start);
    // A dash at the end, or two dashes in a row, leave an empty subtag that no check below
    // accepts. So "en-" and "en--US" give nullopt.
    parts.push_back(std::string_view(tag).substr(start, dash - start));
    if (dash == std::string::npos) break;
    start = dash + 1;
  }
  const auto alpha = [](std::string_view s, std::size_t low, std::size_t high) {
    return s.size() >= low && s.size() <= high && all_of(s, is_alpha);
  };
  const auto alnum = [](std::string_view s, std::size_t low, std::size_t high) {
    return s.size() >= low && s.size() <= high && all_of(s, is_alphanumeric);
  };
  std::size_t i = 0;
  // Called with i on the "x". At least one subtag must follow, and every remaining subtag is
  // consumed, each made of one to eight letters or digits. "x-abc" passes and "x" alone does not.
  const auto private_use = [&]() {
    // "x" and one or more subtags of one to eight letters or digits.
    if (i + 1 >= parts.size()) return false;
    for (++i; i < parts.size(); ++i) {
      if (!alnum(parts[i], 1, 8)) return false;
    }
    return true;
  };
  // A tag that starts with x is private use as a whole.
  if (parts[0] == "x" || parts[0] == "X") return private_use() ? std::optional(tag) : std::nullopt;
  if (parts[0] == "i" || parts[0] == "I") {
    // The irregular grandfathered tags ("i-klingon"): a singleton and one or more subtags.
    if (parts.size() < 2) return std::nullopt;
    for (std::size_t k = 1; k < parts.size(); ++k) {
      if (!alnum(parts[k], 2, 8)) return std::nullopt;
    }
    return tag;
  }
  // language: two or three letters with up to three extended subtags, or four to eight.
  if (alpha(parts[0], 2, 3)) {
    i = 1;
    // Up to three extended subtags of three letters may follow a short language: "zh-yue" takes
    // yue as one of them.
    for (int ext = 0; ext < 3 && i < parts.size() && alpha(parts[i], 3, 3); ++ext) ++i;
  } else if (alpha(parts[0], 4, 8)) {
    i = 1;
  } else {
    return std::nullopt;
  }
  if (i < parts.size() && alpha(parts[i], 4, 4)) ++i;  // script
  // A region is two letters or three digits, as in "es-419".
  if (i < parts.size() && (alpha(parts[i], 2, 2) || (parts[i].size() == 3 && all_of(parts[i], is_digit)))) {
    ++i;  // region
  }
  // variants: five to eight letters or digits, or a digit and three.
  while (i < parts.size() && (alnum(parts[i], 5, 8) || (parts[i].size() == 4 && is_digit(parts[i][0]) &&
                                                          all_of(parts[i], is_alphanumeric)))) {
    // Example: "de-1996" (a digit and three more) and "sl-rozaj" (five letters) are variants, and
    // several may follow one another.
    ++i;
  }
  // extensions: a singleton other than "x" and one or more subtags of two to eight.
  while (i < parts.size() && parts[i].size() == 1 && is_alphanumeric(parts[i][0]) &&
         parts[i] != "x" && parts[i] != "X") {
    ++i;
    const std::size_t first = i;
    while (i < parts.size() && alnum(parts[i], 2, 8)) ++i;
    // A singleton with no subtag after it fails the whole tag, as in "en-a" or "en-a-x-y".
    if (i == first) return std::nullopt;
  }
  // Private use may end a regular tag, as in "en-US-x-priv".
  if (i < parts.size() && (parts[i] == "x" || parts[i] == "X")) {
    return private_use() ? std::optional(tag) : std::nullopt;
  }
  // Any subtag left over refuses the tag, so "en-US-Latn" fails because a script after the region
  // fits nowhere.
  return i == parts.size() ? std::optional(tag) : std::nullopt;
}

bool is_declaration_list(std::string_view style) {
  // Declarations separated by ";": a property name, ":" and a value whose quotes and
  // brackets close. Anything a stylesheet parser might read otherwise, and any URL (which
  // would fetch from outside the book), makes the whole style go.
  std::size_t i = 0;
  const auto skip_space = [&] {
    while (i < style.size() && is_space(style[i])) ++i;
  };
  while (true) {
    skip_space();
    // Empty text, blank text and text made only of semicolons are all accepted.
    if (i == style.size()) return true;
    if (style[i] == ';') {
      ++i;
      continue;
    }
    // The property: an identifier ("-" or "--" may lead it).
    const std::size_t name_start = i;
    while (i < style.size() && style[i] == '-' && i - name_start < 2) ++i;
    const auto name_char = [](char c, bool first) {
      return is_alpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80 ||
             (!first && (is_digit(c) || c == '-'));
    };
    // After at most two dashes, the name needs a letter, "_" or a non-ASCII byte. "--main-color"
    // and "-webkit-x" pass, while "---x" and "1x" fail.
    if (i == style.size() || !name_char(style[i], true)) return false;
    while (i < style.size() && name_char(style[i], false)) ++i;
    skip_space();
    if (i == style.size() || style[i] != ':') return false;
    ++i;
    // closers is a stack of the brackets still open. A ";" inside them does not end the
    // declaration, so "a: f(1;2)" stays one declaration.
    std::string closers;
    bool any_value = false;
    while (i < style.size()) {
      const char c = style[i];
      if (c == ';' && closers.empty()) break;
      // Any of these characters anywhere in a value refuses the whole style, as does the start of
      // a comment.
      if (c == '{' || c == '}' || c == '\\' || c == '<' || c == '@') return false;
      if (c == '/' && i + 1 < style.size() && style[i + 1] == '*') return false;
      // A quoted string must close with the same quote and hold no line break or backslash. Its
      // content is skipped unread, so brackets inside it do not count.
      if (c == '"' || c == '\'') {
        const std::size_t end = style.find(c, i + 1);
        if (end == std::string_view::npos) return false;
        const std::string_view quoted = style.substr(i + 1, end - i - 1);
        if (quoted.find_first_of("\n\r\f\\") != std::string_view::npos) return false;
        i = end + 1;
        any_value = true;
        continue;
      }
      if (c == '(') {
        // A function named url fetches; so may image-set and the like: any function whose
        // name ends in "url" or that holds a quoted string of its own is refused.
        std::size_t n = i;
        while (n > 0 && (is_alphanumeric(style[n - 1]) || style[n - 1] == '-')) --n;
        // The name is the run of letters, digits and dashes just before "(", lowercased. "URL(x)"
        // and "-webkit-image-set(" are refused, "calc(" pushes a closer, and a bare "(" has an
        // empty name and only groups.
        std::string function(style.substr(n, i - n));
        for (char& ch : function) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        if (function.ends_with("url") || function == "image" || function.ends_with("image-set") ||
            function == "expression" || function == "element") {
          return false;
        }
        closers += ')';
      } else if (c == '[') {
        closers += ']';
      } else if (c == ')' || c == ']') {
        // A closer must match the last opener, so "f(]" or a lone ")" refuses the style.
        if (closers.empty() || closers.back() != c) return false;
        closers.pop_back();
      }
      if (!is_space(c)) any_value = true;
      ++i;
    }
    // A value that leaves a bracket open, or that holds nothing but white space, refuses the whole
    // style: "color:" and "width: calc(1px" fail.
    if (!closers.empty() || !any_value) return false;
  }
}

// Builds the context for an element's children from the context the element stands in. excluded is
// the union of every ancestor's exclusions, so an interactive element refused under a or button
// stays refused at any depth. Each label gets a counter that starts at one, and its descendants
// share that counter's index.
ContentContext enter(const ContentContext& context, const ElementRule& rule,
                     std::vector<int>& counters) {
  ContentContext inner;
  inner.parent = rule.name;
  // Only a Children model lists the children it allows. The other models leave listing null, so
  // fits_in skips that check.
  inner.listing = rule.model == Model::Children ? &rule : nullptr;
  // Transparent content, as in a, ins or del, takes phrasing from where it stands: an a inside a p
  // holds only phrasing, while an a inside a div holds flow.
  inner.phrasing = rule.model == Model::Phrasing || rule.model == Model::Text ||
                   (rule.model == Model::Transparent && context.phrasing);
  inner.excluded = context.excluded | rule.excluded;
  inner.label = context.label;
  if ((rule.kinds & kLabel) != 0) {
    // counters only grows here, so earlier indices stay valid for the descendants that refer to
    // them.
    counters.push_back(1);
    inner.label = counters.size() - 1;
  }
  return inner;
}

// Checks an element against the context it would stand in, in this order: exclusions, phrasing,
// the parent's list of children, the element's own parents, then the label's control count. A
// passing control uses up its label's count, so call this once for each element placed.
bool fits_in(const ContentContext& context, const ElementRule& rule, std::vector<int>& counters) {
  if ((rule.kinds & context.excluded) != 0) return false;
  // An element that only one kind of parent holds stands there whatever that parent's
  // content is otherwise (a ruby's annotations amid its running text).
  const bool own_parent = !rule.parents.empty() && has_word(rule.parents, context.parent);
  // Example: rt lacks the phrasing kind, yet it stands inside ruby, whose content is phrasing,
  // because ruby is its own parent. Outside ruby, the parents check below refuses rt.
  if (context.phrasing && (rule.kinds & kPhrasing) == 0 && !own_parent) return false;
  // Example: tr inside table passes both this check and the parents check. td directly inside
  // table fails here, because table's list lacks td.
  if (context.listing != nullptr && !has_word(context.listing->children, rule.name)) return false;
  if (!rule.parents.empty() && !own_parent) return false;
  if ((rule.kinds & kControl) != 0 && context.label != ContentContext::kNoLabel) {
    // The counter starts at one, so a label holds one control. A second input in the same label is
    // refused.
    if (counters[context.label] <= 0) return false;
    --counters[context.label];
  }
  return true;
}

}  // namespace vel::epub
