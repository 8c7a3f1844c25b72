/*
 * Maps HTML tag names to the Tag enumeration and back, using two tables built at compile time from
 * one list of name and Tag pairs. tag_from_name hashes a name into an open-addressed table of 512
 * slots and probes forward from there. tag_name indexes an array filled by Tag value. Matching is
 * exact, byte for byte, so an unlisted name or a differently cased spelling gives Tag::Other.
 */
#include "html/parse/tags.hpp"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace vel::html::parse {
namespace {

// One row of the name list. The rows need no particular order, since both tables are derived from
// them by hash or by Tag value.
struct TagName {
  std::string_view name;
  Tag tag;
};

// Each name must appear once. With a duplicate, the second copy lands in a later slot that a probe
// never reaches, because the first copy matches before it. A Tag with no row here gets an empty
// name from tag_name.
constexpr TagName kTagNames[] = {
    {"a", Tag::A},
    {"address", Tag::Address},
    {"annotation-xml", Tag::AnnotationXml},
    {"applet", Tag::Applet},
    {"area", Tag::Area},
    {"article", Tag::Article},
    {"aside", Tag::Aside},
    {"b", Tag::B},
    {"base", Tag::Base},
    {"basefont", Tag::Basefont},
    {"bgsound", Tag::Bgsound},
    {"big", Tag::Big},
    {"blockquote", Tag::Blockquote},
    {"body", Tag::Body},
    {"br", Tag::Br},
    {"button", Tag::Button},
    {"caption", Tag::Caption},
    {"center", Tag::Center},
    {"code", Tag::Code},
    {"col", Tag::Col},
    {"colgroup", Tag::Colgroup},
    {"dd", Tag::Dd},
    {"desc", Tag::Desc},
    {"details", Tag::Details},
    {"dialog", Tag::Dialog},
    {"dir", Tag::Dir},
    {"div", Tag::Div},
    {"dl", Tag::Dl},
    {"dt", Tag::Dt},
    {"em", Tag::Em},
    {"embed", Tag::Embed},
    {"fieldset", Tag::Fieldset},
    {"figcaption", Tag::Figcaption},
    {"figure", Tag::Figure},
    {"font", Tag::Font},
    {"footer", Tag::Footer},
    {"foreignObject", Tag::ForeignObject},
    {"form", Tag::Form},
    {"frame", Tag::Frame},
    {"frameset", Tag::Frameset},
    {"h1", Tag::H1},
    {"h2", Tag::H2},
    {"h3", Tag::H3},
    {"h4", Tag::H4},
    {"h5", Tag::H5},
    {"h6", Tag::H6},
    {"head", Tag::Head},
    {"header", Tag::Header},
    {"hgroup", Tag::Hgroup},
    {"hr", Tag::Hr},
    {"html", Tag::Html},
    {"i", Tag::I},
    {"iframe", Tag::Iframe},
    {"image", Tag::Image},
    {"img", Tag::Img},
    {"input", Tag::Input},
    {"keygen", Tag::Keygen},
    {"li", Tag::Li},
    {"link", Tag::Link},
    {"listing", Tag::Listing},
    {"main", Tag::Main},
    {"malignmark", Tag::Malignmark},
    {"marquee", Tag::Marquee},
    {"math", Tag::Math},
    {"menu", Tag::Menu},
    {"meta", Tag::Meta},
    {"mglyph", Tag::Mglyph},
    {"mi", Tag::Mi},
    {"mn", Tag::Mn},
    {"mo", Tag::Mo},
    {"ms", Tag::Ms},
    {"mtext", Tag::Mtext},
    {"nav", Tag::Nav},
    {"nobr", Tag::Nobr},
    {"noembed", Tag::Noembed},
    {"noframes", Tag::Noframes},
    {"noscript", Tag::Noscript},
    {"object", Tag::Object},
    {"ol", Tag::Ol},
    {"optgroup", Tag::Optgroup},
    {"option", Tag::Option},
    {"p", Tag::P},
    {"param", Tag::Param},
    {"plaintext", Tag::Plaintext},
    {"pre", Tag::Pre},
    {"rb", Tag::Rb},
    {"rp", Tag::Rp},
    {"rt", Tag::Rt},
    {"rtc", Tag::Rtc},
    {"ruby", Tag::Ruby},
    {"s", Tag::S},
    {"script", Tag::Script},
    {"search", Tag::Search},
    {"section", Tag::Section},
    {"select", Tag::Select},
    {"small", Tag::Small},
    {"source", Tag::Source},
    {"span", Tag::Span},
    {"strike", Tag::Strike},
    {"strong", Tag::Strong},
    {"style", Tag::Style},
    {"sub", Tag::Sub},
    {"summary", Tag::Summary},
    {"sup", Tag::Sup},
    {"svg", Tag::Svg},
    {"table", Tag::Table},
    {"tbody", Tag::Tbody},
    {"td", Tag::Td},
    {"template", Tag::Template},
    {"textarea", Tag::Textarea},
    {"tfoot", Tag::Tfoot},
    {"th", Tag::Th},
    {"thead", Tag::Thead},
    {"title", Tag::Title},
    {"tr", Tag::Tr},
    {"track", Tag::Track},
    {"tt", Tag::Tt},
    {"u", Tag::U},
    {"ul", Tag::Ul},
    {"var", Tag::Var},
    {"wbr", Tag::Wbr},
    {"xmp", Tag::Xmp},
};

// Open-addressed hash table over kTagNames, built at compile time, so a lookup costs one hash
// and usually one comparison.
constexpr std::size_t kSlots = 512;

// Xors each byte into the state and then multiplies, wrapping modulo 2^32. It is constexpr so that
// build_table places entries at compile time with exactly the hash tag_from_name computes at run
// time; if the two differed, lookups would probe the wrong slots.
constexpr std::uint32_t hash_name(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// The 122 names fill under a quarter of the 512 slots, which keeps probe chains short. A uint16_t
// easily holds a one-based index into the list.
struct TagTable {
  std::uint16_t slot[kSlots] = {};  // index into kTagNames plus one; 0 is empty
};

// Inserts names in list order, stepping one slot forward (wrapping from 511 to 0) past occupied
// slots. There are fewer names than slots, so a free slot is always found. Storing i + 1 lets 0
// mean empty.
constexpr TagTable build_table() {
  TagTable table;
  for (std::size_t i = 0; i < std::size(kTagNames); ++i) {
    std::size_t s = hash_name(kTagNames[i].name) % kSlots;
    while (table.slot[s] != 0) s = (s + 1) % kSlots;
    table.slot[s] = static_cast<std::uint16_t>(i + 1);
  }
  return table;
}

// Being constexpr, the table is built during compilation, so lookups need no start-up
// initialization.
constexpr TagTable kTable = build_table();

struct NamesByTag {
  std::string_view name[kTagCount] = {};
};

// Indexes by each Tag's numeric value, which must be below kTagCount. Slots for Tags without a row
// stay empty views.
constexpr NamesByTag build_names() {
  NamesByTag names;
  for (const TagName& t : kTagNames) names.name[static_cast<std::size_t>(t.tag)] = t.name;
  return names;
}

constexpr NamesByTag kNamesByTag = build_names();

}  // namespace

std::string_view tag_name(Tag tag) { return kNamesByTag.name[static_cast<std::size_t>(tag)]; }

// A lookup for "br" starts at its hash modulo 512 and walks forward until it finds the slot
// holding "br" or an empty slot. An empty slot proves absence: insertion would have used that slot
// before going any further along the chain.
Tag tag_from_name(std::string_view name) {
  // A name longer than every listed one skips hashing altogether, so long unknown names cost
  // almost nothing.
  if (name.size() > 14) return Tag::Other;  // the longest name is "annotation-xml"
  // The loop always ends, because most slots are empty and a probe meets one before wrapping all
  // the way around.
  for (std::size_t s = hash_name(name) % kSlots;; s = (s + 1) % kSlots) {
    const std::uint16_t entry = kTable.slot[s];
    if (entry == 0) return Tag::Other;
    if (kTagNames[entry - 1].name == name) return kTagNames[entry - 1].tag;
  }
}

}  // namespace vel::html::parse
