/*
 * Maps SVG and MathML attribute and tag names to the spelling the tree stores. Two sorted tables
 * map lower-case SVG tag and attribute names to their mixed-case forms through a binary search. A
 * third table splits xlink:, xml: and xmlns names into an attribute namespace and a local name.
 * foreign_attributes applies the SVG or MathML case fix first and the namespace split second, so
 * the split sees names as already fixed.
 */
#include <algorithm>
#include <iterator>
#include <utility>

#include "html/parse/internal.hpp"

namespace vel::html::parse {
namespace {

// One table row: the lower-case key searched for and the name returned on an exact match.
struct NameFix {
  std::string_view lower;
  std::string_view fixed;
};

// Sorted by the lower-case name for the binary search.
constexpr NameFix kSvgTagNames[] = {
    {"altglyph", "altGlyph"},
    {"altglyphdef", "altGlyphDef"},
    {"altglyphitem", "altGlyphItem"},
    {"animatecolor", "animateColor"},
    {"animatemotion", "animateMotion"},
    {"animatetransform", "animateTransform"},
    {"clippath", "clipPath"},
    {"feblend", "feBlend"},
    {"fecolormatrix", "feColorMatrix"},
    {"fecomponenttransfer", "feComponentTransfer"},
    {"fecomposite", "feComposite"},
    {"feconvolvematrix", "feConvolveMatrix"},
    {"fediffuselighting", "feDiffuseLighting"},
    {"fedisplacementmap", "feDisplacementMap"},
    {"fedistantlight", "feDistantLight"},
    {"fedropshadow", "feDropShadow"},
    {"feflood", "feFlood"},
    {"fefunca", "feFuncA"},
    {"fefuncb", "feFuncB"},
    {"fefuncg", "feFuncG"},
    {"fefuncr", "feFuncR"},
    {"fegaussianblur", "feGaussianBlur"},
    {"feimage", "feImage"},
    {"femerge", "feMerge"},
    {"femergenode", "feMergeNode"},
    {"femorphology", "feMorphology"},
    {"feoffset", "feOffset"},
    {"fepointlight", "fePointLight"},
    {"fespecularlighting", "feSpecularLighting"},
    {"fespotlight", "feSpotLight"},
    {"fetile", "feTile"},
    {"feturbulence", "feTurbulence"},
    {"foreignobject", "foreignObject"},
    {"glyphref", "glyphRef"},
    {"lineargradient", "linearGradient"},
    {"radialgradient", "radialGradient"},
    {"textpath", "textPath"},
};

// Must stay sorted by lower, like the tag table, because fix_name finds rows with
// std::lower_bound; a row out of order can make its own or a neighbour's lookup miss.
constexpr NameFix kSvgAttributeNames[] = {
    {"attributename", "attributeName"},
    {"attributetype", "attributeType"},
    {"basefrequency", "baseFrequency"},
    {"baseprofile", "baseProfile"},
    {"calcmode", "calcMode"},
    {"clippathunits", "clipPathUnits"},
    {"diffuseconstant", "diffuseConstant"},
    {"edgemode", "edgeMode"},
    {"filterunits", "filterUnits"},
    {"glyphref", "glyphRef"},
    {"gradienttransform", "gradientTransform"},
    {"gradientunits", "gradientUnits"},
    {"kernelmatrix", "kernelMatrix"},
    {"kernelunitlength", "kernelUnitLength"},
    {"keypoints", "keyPoints"},
    {"keysplines", "keySplines"},
    {"keytimes", "keyTimes"},
    {"lengthadjust", "lengthAdjust"},
    {"limitingconeangle", "limitingConeAngle"},
    {"markerheight", "markerHeight"},
    {"markerunits", "markerUnits"},
    {"markerwidth", "markerWidth"},
    {"maskcontentunits", "maskContentUnits"},
    {"maskunits", "maskUnits"},
    {"numoctaves", "numOctaves"},
    {"pathlength", "pathLength"},
    {"patterncontentunits", "patternContentUnits"},
    {"patterntransform", "patternTransform"},
    {"patternunits", "patternUnits"},
    {"pointsatx", "pointsAtX"},
    {"pointsaty", "pointsAtY"},
    {"pointsatz", "pointsAtZ"},
    {"preservealpha", "preserveAlpha"},
    {"preserveaspectratio", "preserveAspectRatio"},
    {"primitiveunits", "primitiveUnits"},
    {"refx", "refX"},
    {"refy", "refY"},
    {"repeatcount", "repeatCount"},
    {"repeatdur", "repeatDur"},
    {"requiredextensions", "requiredExtensions"},
    {"requiredfeatures", "requiredFeatures"},
    {"specularconstant", "specularConstant"},
    {"specularexponent", "specularExponent"},
    {"spreadmethod", "spreadMethod"},
    {"startoffset", "startOffset"},
    {"stddeviation", "stdDeviation"},
    {"stitchtiles", "stitchTiles"},
    {"surfacescale", "surfaceScale"},
    {"systemlanguage", "systemLanguage"},
    {"tablevalues", "tableValues"},
    {"targetx", "targetX"},
    {"targety", "targetY"},
    {"textlength", "textLength"},
    {"viewbox", "viewBox"},
    {"viewtarget", "viewTarget"},
    {"xchannelselector", "xChannelSelector"},
    {"ychannelselector", "yChannelSelector"},
    {"zoomandpan", "zoomAndPan"},
};

// lower_bound stops at the first row whose key is not less than name, and only an exact key match
// is replaced. For "clippath" that row is {"clippath", "clipPath"}, so "clipPath" comes back. For
// "rect" the row found has another key, so "rect" comes back as given. The match is
// case-sensitive. The result views the static table on a match, else the caller's own characters.
template <std::size_t N>
std::string_view fix_name(const NameFix (&table)[N], std::string_view name) {
  const auto* end = std::end(table);
  const auto* it = std::lower_bound(std::begin(table), end, name,
                                    [](const NameFix& f, std::string_view n) { return f.lower < n; });
  return it != end && it->lower == name ? it->fixed : name;
}

struct ForeignAttribute {
  std::string_view name;
  AttributeNamespace ns;
  std::string_view local_name;
};

// Searched linearly up to the first exact match; "xmlns" keeps "xmlns" as its local name while
// "xmlns:xlink" keeps only "xlink".
constexpr ForeignAttribute kForeignAttributes[] = {
    {"xlink:actuate", AttributeNamespace::XLink, "actuate"},
    {"xlink:arcrole", AttributeNamespace::XLink, "arcrole"},
    {"xlink:href", AttributeNamespace::XLink, "href"},
    {"xlink:role", AttributeNamespace::XLink, "role"},
    {"xlink:show", AttributeNamespace::XLink, "show"},
    {"xlink:title", AttributeNamespace::XLink, "title"},
    {"xlink:type", AttributeNamespace::XLink, "type"},
    {"xml:lang", AttributeNamespace::Xml, "lang"},
    {"xml:space", AttributeNamespace::Xml, "space"},
    {"xmlns", AttributeNamespace::Xmlns, "xmlns"},
    {"xmlns:xlink", AttributeNamespace::Xmlns, "xlink"},
};

}  // namespace

std::string_view adjusted_svg_tag_name(std::string_view name) { return fix_name(kSvgTagNames, name); }

// Moves each token name and value into an Attribute that starts in no namespace, keeping token
// order; out gets exactly one entry per input.
std::vector<Attribute> foreign_attributes(Namespace ns, std::vector<TokenAttribute>&& attributes) {
  std::vector<Attribute> out;
  out.reserve(attributes.size());
  for (TokenAttribute& a : attributes) {
    Attribute attribute{std::move(a.name), std::move(a.value), AttributeNamespace::None};
    // SVG names go through the attribute table, MathML fixes only "definitionurl", and other
    // namespaces pass names unchanged to the split below.
    if (ns == Namespace::Svg) {
      const std::string_view fixed = fix_name(kSvgAttributeNames, attribute.local_name);
      // fix_name returns its argument itself when no row matches, so an unchanged data pointer
      // means there is nothing to replace.
      if (fixed.data() != attribute.local_name.data()) attribute.local_name = fixed;
    } else if (ns == Namespace::MathMl && attribute.local_name == "definitionurl") {
      attribute.local_name = "definitionURL";
    }
    // Runs for every namespace: "xlink:href" becomes local name "href" in the XLink namespace,
    // while "XLink:href" matches no row and stays in no namespace.
    for (const ForeignAttribute& f : kForeignAttributes) {
      if (attribute.local_name == f.name) {
        attribute.ns = f.ns;
        attribute.local_name = f.local_name;
        break;
      }
    }
    out.push_back(std::move(attribute));
  }
  return out;
}

}  // namespace vel::html::parse
