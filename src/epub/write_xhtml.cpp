// Raw HTML in a chapter. The chapter is rendered by the HTML writer with a marker in place of
// each raw block and inline; the markup of the raw items of one list is then parsed as one
// fragment, the writer's content between them standing in it as slots, and written out as
// XHTML that a reading system accepts: elements, attributes and values as XHTML5 defines
// them, links and images that work inside the book, one element per identifier. The writer's
// own markup is never parsed: raw tags may wrap it, but what it holds stays as written.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "core/number.hpp"
#include "core/text.hpp"
#include "epub/write_render.hpp"
#include "epub/write_rules.hpp"
#include "html/parse/dom.hpp"
#include "html/parse/serialize.hpp"
#include "html/write/render.hpp"

namespace vel::epub {

namespace hp = html::parse;
using namespace std::string_view_literals;

namespace {

// The markers the writer passes through: "<?vel N?>" for the chapter's raw item N and
// "<?vel-end U?>" for the end of unit U. The writer escapes every "<" of the tree's texts
// and values, so once the raw items are markers, "<?" starts nothing else.
constexpr std::string_view kMarkerStart = "<?vel";
constexpr std::string_view kMarkerEnd = "?>";

std::string raw_marker(std::size_t raw) { return "<?vel " + std::to_string(raw) + "?>"; }
std::string end_marker(std::size_t unit) { return "<?vel-end " + std::to_string(unit) + "?>"; }

bool is_white_space_only(std::string_view text) {
  return std::all_of(text.begin(), text.end(), is_space);
}

// Elements that go with their content: scripts and styles, and those whose content a
// browser never shows as text (frames and their fallbacks).
bool drops_with_content(std::string_view name) {
  return name == "script" || name == "style" || name == "iframe" || name == "noembed" ||
         name == "noframes" || name == "template";
}

// What the writer's content in a slot holds: the kinds of all its elements, and whether any
// is not running text.
struct SlotFacts {
  Kinds kinds = 0;
  bool flow = false;
  // Whether it holds any element: one that holds none is text where text alone may stand.
  bool elements = false;
};

// The text of markup this library wrote that holds no element, or of a value it wrote: the
// entities it writes undone.
std::string unescape_text(std::string_view markup) {
  constexpr std::array<std::pair<std::string_view, char>, 5> kEntities = {{
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}}};
  std::string out;
  out.reserve(markup.size());
  for (std::size_t i = 0; i < markup.size(); ++i) {
    bool replaced = false;
    if (markup[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (markup.substr(i).starts_with(entity)) {
          out += c;
          i += entity.size() - 1;
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += markup[i];
  }
  return out;
}

// The identifiers in the tags of markup this library wrote: a "<" starts a tag (or a marker,
// a comment, an end tag), and values hold no "<", ">" or quote unescaped.
std::vector<std::string> writer_identifiers(std::string_view markup) {
  std::vector<std::string> ids;
  std::size_t i = 0;
  while ((i = markup.find('<', i)) != std::string_view::npos) {
    const std::size_t end = markup.find('>', i);
    if (end == std::string_view::npos) break;
    const std::string_view tag = markup.substr(i, end - i);
    i = end;
    const std::size_t at = tag.find(" id=\"");
    if (at == std::string_view::npos || tag.starts_with("<!--")) continue;
    const std::size_t start = at + 5;
    const std::size_t close = tag.find('"', start);
    if (close != std::string_view::npos) ids.push_back(unescape_text(tag.substr(start, close - start)));
  }
  return ids;
}

// Reads the element names of markup this library wrote (the writer's, or raw HTML already
// written as XHTML): every "<" starts a tag, a comment or an end tag.
SlotFacts scan_facts(std::string_view markup) {
  SlotFacts facts;
  std::size_t i = 0;
  while ((i = markup.find('<', i)) != std::string_view::npos) {
    ++i;
    if (markup.substr(i, 3) == "!--") {
      const std::size_t end = markup.find("-->", i);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (i < markup.size() && (markup[i] == '/' || markup[i] == '?' || markup[i] == '!')) continue;
    const std::size_t start = i;
    while (i < markup.size() && !is_space(markup[i]) && markup[i] != '>' && markup[i] != '/') ++i;
    const ElementRule* rule = element_rule(markup.substr(start, i - start));
    facts.elements = true;
    // SVG and MathML, and what they hold, are running text.
    const Kinds kinds = rule != nullptr ? rule->kinds : kPhrasing;
    facts.kinds |= kinds;
    facts.flow = facts.flow || (kinds & kPhrasing) == 0;
  }
  return facts;
}

}  // namespace

// One list holding raw HTML, and what was decided for its markup.
struct RawChapter::Unit {
  ContentContext context;
  // The form controls the label around the list may still hold, when there is one.
  int label_controls = 0;
  // After settling: for each chunk of the writer's content after a raw item, whether it
  // stands as a slot (else it is text alone, which went in as text).
  std::vector<bool> chunk_is_slot;
  hp::Document document;
  std::vector<hp::NodeId> slots;
  // For each node, what writing it does, and for the elements written with attributes or
  // markup of their own, where that is kept.
  std::vector<hp::XhtmlAction> actions;
  std::vector<std::uint32_t> written_at;
  struct Written {
    std::vector<hp::Attribute> attributes;
    std::string text;    // Text and Markup: what stands for the element
    std::string before;  // markup before it
    std::string after;   // markup after it
    bool as_span = false;  // written as a span holding its content
  };
  std::vector<Written> written;
  // Elements whose idref attributes wait for the page's identifiers: node and attribute.
  std::vector<std::pair<hp::NodeId, std::string>> references;
  bool settled = false;

  static constexpr std::uint32_t kNotWritten = 0xFFFFFFFFu;

  Written& written_for(hp::NodeId node) {
    if (written_at[node] == kNotWritten) {
      written_at[node] = static_cast<std::uint32_t>(written.size());
      written.emplace_back();
    }
    return written[written_at[node]];
  }
  const Written* find_written(hp::NodeId node) const {
    return written_at[node] == kNotWritten ? nullptr : &written[written_at[node]];
  }
};

RawChapter::RawChapter() = default;
RawChapter::~RawChapter() = default;
RawChapter::RawChapter(RawChapter&&) noexcept = default;
RawChapter& RawChapter::operator=(RawChapter&&) noexcept = default;

namespace {

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string encode_url(std::string_view url) {
  // The host of "scheme://host/..." may hold an IPv6 address in brackets; elsewhere brackets
  // are encoded.
  std::size_t host_begin = std::string_view::npos;
  std::size_t host_end = std::string_view::npos;
  if (has_uri_scheme(url)) {
    const std::size_t colon = url.find(':');
    if (url.substr(colon + 1, 2) == "//") {
      host_begin = colon + 3;
      host_end = url.find_first_of("/?#", host_begin);
      if (host_end == std::string_view::npos) host_end = url.size();
    }
  }
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  bool fragment = false;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    bool encode = c <= 0x20 || c >= 0x7F;
    switch (c) {
      case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        encode = true;
        break;
      case '%':
        encode = !(i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2]));
        break;
      case '[': case ']':
        encode = !(i >= host_begin && i < host_end);
        break;
      case '#':
        encode = fragment;
        fragment = true;
        break;
      default:
        break;
    }
    if (encode) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// ---- Taking the raw items out ----------------------------------------------------------

bool RawChapter::take(ast::Blocks& part, Budget& budget) {
  // Every list is visited, those the writer does not render (an image's description, a
  // short caption) included, so that no raw markup reaches the page unparsed.
  std::vector<int> counters;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const auto unit_for = [&](const ContentContext& context) {
    auto unit = std::make_unique<Unit>();
    unit->context = context;
    if (context.label != ContentContext::kNoLabel) unit->label_controls = counters[context.label];
    units_.push_back(std::move(unit));
    return units_.size() - 1;
  };
  const auto take_raw = [&](std::string& text, std::size_t& unit, const ContentContext& context) {
    if (unit == kNone) unit = unit_for(context);
    raw_texts_.push_back(std::move(text));
    raw_units_.push_back(unit);
    text = raw_marker(raw_texts_.size() - 1);
  };
  const auto enter_named = [&](const ContentContext& context, std::string_view name) {
    return enter(context, *element_rule(name), counters);
  };
  struct Work {
    std::variant<ast::Blocks*, ast::Inlines*> list;
    ContentContext context;
    // A task item's blocks: the first one's text stands in a label beside its checkbox.
    bool task = false;
  };
  // The lists still to visit number as many as the tree holds (a table's cells): their room
  // is charged to the tree before it is taken, whole at each growth, since for a moment the
  // old room is held beside the new.
  const auto room = [&](std::vector<Work>& list, std::size_t more) {
    if (list.size() + more <= list.capacity()) return true;
    const std::size_t grown = std::max(list.capacity() * 2, list.size() + more);
    if (!budget.charge(BudgetItem::DocumentTree, grown * sizeof(Work))) return false;
    list.reserve(grown);
    return true;
  };
  std::vector<Work> stack{{&part, ContentContext{}, false}};
  std::vector<Work> children;
  while (!stack.empty() && budget.ok()) {
    const Work work = stack.back();
    stack.pop_back();
    children.clear();
    const ContentContext& c = work.context;
    // An empty list holds no raw item and gets no end marker: it is not noted at all, so
    // that the rows a table is padded with cost nothing here.
    const auto blocks_in = [&](ast::Blocks& list, const ContentContext& context, bool task = false) {
      if (!list.empty() && room(children, 1)) children.push_back({&list, context, task});
    };
    const auto inlines_in = [&](ast::Inlines& list, const ContentContext& context) {
      if (!list.empty() && room(children, 1)) children.push_back({&list, context, false});
    };
    if (auto* const* blocks = std::get_if<ast::Blocks*>(&work.list)) {
      // The raw items first: the list grows by its end marker before the lists its other
      // blocks hold are noted, so that they stay where they are.
      std::size_t unit = kNone;
      for (ast::Block& block : **blocks) {
        if (auto* raw = std::get_if<ast::RawBlock>(&block.variant()); raw != nullptr && is_html(*raw->format)) {
          take_raw(raw->text, unit, c);
        }
      }
      if (unit != kNone) (*blocks)->push_back(ast::Block{ast::RawBlock{ast::Format{"html"}, end_marker(unit)}});
      for (std::size_t index = 0; index < (*blocks)->size(); ++index) {
        ast::Block& block = (**blocks)[index];
        const bool label = work.task && index == 0;
        std::visit(
            [&](auto& x) {
              using T = std::remove_cvref_t<decltype(x)>;
              if constexpr (std::is_same_v<T, ast::Para> || std::is_same_v<T, ast::Plain>) {
                ContentContext text = std::is_same_v<T, ast::Para> ? enter_named(c, "p") : c;
                if (label) {
                  // The writer's checkbox is the one form control the label holds.
                  text = enter_named(text, "label");
                  counters[text.label] = 0;
                }
                inlines_in(x.inlines, text);
              } else if constexpr (std::is_same_v<T, ast::Header>) {
                inlines_in(x.inlines, enter_named(c, "h1"));
              } else if constexpr (std::is_same_v<T, ast::LineBlock>) {
                const ContentContext line = enter_named(c, "div");
                for (ast::Inlines& inlines : x.lines) inlines_in(inlines, line);
              } else if constexpr (std::is_same_v<T, ast::BlockQuote>) {
                blocks_in(x.blocks, enter_named(c, "blockquote"));
              } else if constexpr (std::is_same_v<T, ast::Div>) {
                blocks_in(x.blocks, enter_named(c, "div"));
              } else if constexpr (std::is_same_v<T, ast::OrderedList> ||
                                   std::is_same_v<T, ast::BulletList>) {
                const ContentContext item = enter_named(enter_named(c, "ol"), "li");
                for (ast::Blocks& item_blocks : x.items) {
                  blocks_in(item_blocks, item, html::is_task_item(item_blocks));
                }
              } else if constexpr (std::is_same_v<T, ast::DefinitionList>) {
                const ContentContext list = enter_named(c, "dl");
                const ContentContext term = enter_named(list, "dt");
                const ContentContext definition = enter_named(list, "dd");
                for (ast::DefinitionItem& item : x.items) {
                  inlines_in(item.term, term);
                  for (ast::Blocks& definition_blocks : item.definitions) {
                    blocks_in(definition_blocks, definition);
                  }
                }
              } else if constexpr (std::is_same_v<T, Box<ast::Table>>) {
                ast::Table& table = *x;
                const ContentContext outer = enter_named(c, "table");
                blocks_in(table.caption.blocks, enter_named(outer, "caption"));
                if (table.caption.short_caption) inlines_in(*table.caption.short_caption, c);
                const ContentContext row = enter_named(enter_named(outer, "tbody"), "tr");
                const ContentContext head = enter_named(row, "th");
                const ContentContext cell = enter_named(row, "td");
                const auto cells = [&](std::vector<ast::Row>& rows, const ContentContext& context) {
                  for (ast::Row& each : rows) {
                    for (ast::Cell& one : each.cells) blocks_in(one.blocks, context);
                  }
                };
                cells(table.head.rows, head);
                for (ast::TableBody& body : table.bodies) {
                  cells(body.head, cell);
                  cells(body.body, cell);
                }
                cells(table.foot.rows, cell);
              } else if constexpr (std::is_same_v<T, ast::Figure>) {
                const ContentContext figure = enter_named(c, "figure");
                blocks_in(x.caption->blocks, enter_named(figure, "figcaption"));
                if (x.caption->short_caption) inlines_in(*x.caption->short_caption, c);
                // The figure's caption is the writer's: raw markup may not add another.
                ContentContext body = figure;
                body.parent = {};
                blocks_in(x.blocks, body);
              }
            },
            block.variant());
      }
    } else {
      ast::Inlines& inlines = *std::get<ast::Inlines*>(work.list);
      std::size_t unit = kNone;
      for (ast::Inline& inl : inlines) {
        if (auto* raw = std::get_if<ast::RawInline>(&inl.variant()); raw != nullptr && is_html(*raw->format)) {
          take_raw(raw->text, unit, c);
        }
      }
      if (unit != kNone) inlines.push_back(ast::Inline{ast::RawInline{ast::Format{"html"}, end_marker(unit)}});
      for (ast::Inline& inl : inlines) {
        std::visit(
            [&](auto& x) {
              using T = std::remove_cvref_t<decltype(x)>;
              if constexpr (std::is_same_v<T, ast::Note>) {
                // A note's text stands in its item of the notes section.
                const ContentContext item =
                    enter_named(enter_named(enter_named(ContentContext{}, "section"), "ol"), "li");
                blocks_in(x.blocks, item);
              } else if constexpr (std::is_same_v<T, ast::Cite>) {
                for (ast::Citation& citation : *x.citations) {
                  inlines_in(citation.citation_prefix, c);
                  inlines_in(citation.citation_suffix, c);
                }
                inlines_in(x.inlines, enter_named(c, "span"));
              } else if constexpr (std::is_same_v<T, ast::Quoted> || std::is_same_v<T, ast::Image>) {
                inlines_in(x.inlines, c);
              } else if constexpr (requires { x.inlines; }) {
                std::string_view name = "span";
                if constexpr (std::is_same_v<T, ast::Emph>) name = "em";
                if constexpr (std::is_same_v<T, ast::Strong>) name = "strong";
                if constexpr (std::is_same_v<T, ast::Underline>) name = "u";
                if constexpr (std::is_same_v<T, ast::Strikeout>) name = "del";
                if constexpr (std::is_same_v<T, ast::Superscript>) name = "sup";
                if constexpr (std::is_same_v<T, ast::Subscript>) name = "sub";
                if constexpr (std::is_same_v<T, ast::Link>) name = "a";
                inlines_in(x.inlines, enter_named(c, name));
              }
            },
            inl.variant());
      }
    }
    if (!room(stack, children.size())) break;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return !raw_texts_.empty();
}

// ---- Reading the rendering --------------------------------------------------------------

namespace {

// What the rendering holds for one unit: its raw items, each followed by the chunk of the
// writer's content up to the next one (or the list's end).
struct Collected {
  std::vector<std::size_t> raws;
  std::vector<std::string> chunks;
};

// Walks a rendering, handing each unit's raw items and chunks to finish(unit, collected),
// whose result takes the unit's place; a unit nested in a chunk is finished before the
// chunk is.
template <class Finish>
std::string assemble(std::string_view rendered, const std::vector<std::size_t>& raw_units,
                     std::size_t unit_count, Finish&& finish) {
  struct Open {
    std::size_t unit;
    Collected collected;
    std::string chunk;
  };
  std::vector<Open> open;
  std::vector<bool> done(unit_count, false);
  std::string out;
  const auto buffer = [&]() -> std::string& { return open.empty() ? out : open.back().chunk; };
  const auto close_top = [&] {
    Open top = std::move(open.back());
    open.pop_back();
    top.collected.chunks.push_back(std::move(top.chunk));
    done[top.unit] = true;
    std::string text = finish(top.unit, top.collected);
    buffer() += text;
  };
  std::size_t at = 0;
  while (true) {
    const std::size_t marker = rendered.find(kMarkerStart, at);
    if (marker == std::string_view::npos) break;
    const std::size_t end = rendered.find(kMarkerEnd, marker);
    if (end == std::string_view::npos) break;
    buffer() += rendered.substr(at, marker - at);
    at = end + kMarkerEnd.size();
    std::string_view body = rendered.substr(marker + kMarkerStart.size(), end - marker - kMarkerStart.size());
    const bool unit_end = body.starts_with("-end ");
    body.remove_prefix(unit_end ? 5 : 1);
    std::size_t number = 0;
    for (const char c : body) number = number * 10 + static_cast<std::size_t>(c - '0');
    if (unit_end) {
      if (!open.empty() && open.back().unit == number) close_top();
      continue;
    }
    if (number >= raw_units.size()) continue;
    const std::size_t unit = raw_units[number];
    if (!open.empty() && open.back().unit == unit) {
      open.back().collected.chunks.push_back(std::move(open.back().chunk));
      open.back().chunk.clear();
    } else if (done[unit] ||
               std::any_of(open.begin(), open.end(), [&](const Open& o) { return o.unit == unit; })) {
      continue;  // met again out of order: its markup is left out
    } else {
      open.push_back({unit, {}, {}});
    }
    open.back().collected.raws.push_back(number);
  }
  buffer() += rendered.substr(at);
  while (!open.empty()) close_top();
  return out;
}

// ---- Deciding ----------------------------------------------------------------------------

using Unit = RawChapter::Unit;

// The node whose children an element's content is: a template's contents stand for its
// children.
hp::NodeId holder_of(const hp::Document& d, hp::NodeId node) {
  const hp::NodeId contents = d.template_contents(node);
  return contents != hp::kNoNode ? contents : node;
}

bool is_html_element(const hp::Document& d, hp::NodeId node) {
  return d.kind(node) == hp::NodeKind::Element && d.element_namespace(node) == hp::Namespace::Html;
}

std::string_view find_attribute(const std::vector<hp::Attribute>& attributes, std::string_view name) {
  for (const hp::Attribute& a : attributes) {
    if (a.ns == hp::AttributeNamespace::None && a.local_name == name) return a.value;
  }
  return {};
}

bool has_attribute(const std::vector<hp::Attribute>& attributes, std::string_view name) {
  return std::any_of(attributes.begin(), attributes.end(), [&](const hp::Attribute& a) {
    return a.ns == hp::AttributeNamespace::None && a.local_name == name;
  });
}

void erase_attribute(std::vector<hp::Attribute>& attributes, std::string_view name) {
  std::erase_if(attributes, [&](const hp::Attribute& a) {
    return a.ns == hp::AttributeNamespace::None && a.local_name == name;
  });
}

std::vector<std::string> attribute_names(const std::vector<hp::Attribute>& attributes) {
  std::vector<std::string> names;
  for (const hp::Attribute& a : attributes) names.push_back(hp::attribute_qualified_name(a));
  return names;
}

// What only a link with a target takes.
void erase_link_only_attributes(std::vector<hp::Attribute>& attributes) {
  for (const std::string_view name : {"hreflang"sv, "rel"sv, "target"sv, "type"sv}) {
    erase_attribute(attributes, name);
  }
}

// A meter's numbers must lie in order (min, low, high, max, with the value and the optimum
// between min and max; min 0 and max 1 when absent): those that do not are dropped, and a
// value that no range holds goes too, the meter then giving way for want of one.
void settle_meter(std::vector<hp::Attribute>& attributes) {
  const auto number = [&](std::string_view name) -> std::optional<double> {
    if (!has_attribute(attributes, name)) return std::nullopt;
    return parse_decimal(find_attribute(attributes, name));
  };
  if (number("min").value_or(0) > number("max").value_or(1)) {
    erase_attribute(attributes, "min");
    erase_attribute(attributes, "max");
  }
  const auto in_range = [&](std::optional<double> v) {
    return !v || (*v >= number("min").value_or(0) && *v <= number("max").value_or(1));
  };
  if (!in_range(number("value"))) {
    erase_attribute(attributes, "min");
    erase_attribute(attributes, "max");
    if (!in_range(number("value"))) erase_attribute(attributes, "value");
  }
  for (const std::string_view name : {"low"sv, "high"sv, "optimum"sv}) {
    if (!in_range(number(name))) erase_attribute(attributes, name);
  }
  if (number("low") && number("high") && *number("low") > *number("high")) {
    erase_attribute(attributes, "low");
    erase_attribute(attributes, "high");
  }
}

// A progress's value lies between 0 and its maximum (1 when absent).
void settle_progress(std::vector<hp::Attribute>& attributes) {
  if (!has_attribute(attributes, "value")) return;
  const std::optional<double> value = parse_decimal(find_attribute(attributes, "value"));
  const std::optional<double> max =
      has_attribute(attributes, "max") ? parse_decimal(find_attribute(attributes, "max")) : 1.0;
  if (!value || !max || *value > *max) erase_attribute(attributes, "value");
}

// The order a table's parts stand in: a caption, column groups, a head, bodies or rows (not
// both), a foot.
bool table_parts_in_order(const hp::Document& d, hp::NodeId table) {
  constexpr std::array kRanks = {"caption"sv, "colgroup"sv, "thead"sv, "tbody"sv, "tfoot"sv};
  std::array<int, kRanks.size()> seen{};
  std::size_t last = 0;
  bool rows = false;
  bool bodies = false;
  for (const hp::NodeId child : d.children(holder_of(d, table))) {
    if (!is_html_element(d, child)) continue;
    std::string_view name = d.local_name(child);
    if (name == "script" || name == "style") continue;
    rows = rows || name == "tr";
    bodies = bodies || name == "tbody";
    if (name == "tr") name = "tbody";
    const std::size_t rank =
        static_cast<std::size_t>(std::find(kRanks.begin(), kRanks.end(), name) - kRanks.begin());
    if (rank == kRanks.size() || rank < last) return false;
    if (name != "colgroup" && name != "tbody" && seen[rank] > 0) return false;
    ++seen[rank];
    last = rank;
  }
  return !(rows && bodies);
}

// A ruby's content: runs of base text each followed by its annotations, either bare
// (rt...) or each in parentheses (rp rt rp ...).
bool ruby_in_order(const hp::Document& d, hp::NodeId ruby, const std::vector<int>& slot_index,
                   const std::vector<bool>& text_slot) {
  std::string tokens;  // b: base, t: annotation, p: parenthesis
  for (const hp::NodeId child : d.children(ruby)) {
    switch (d.kind(child)) {
      case hp::NodeKind::Text:
        if (!is_white_space_only(d.text(child))) tokens += 'b';
        break;
      case hp::NodeKind::Element: {
        const std::string_view name = is_html_element(d, child) ? d.local_name(child) : ""sv;
        if (name == "rt") {
          tokens += 't';
        } else if (name == "rp") {
          // Parentheses hold text only.
          for (const hp::NodeId inner : d.children(child)) {
            if (d.kind(inner) == hp::NodeKind::Element && !text_slot[inner]) return false;
          }
          tokens += 'p';
        } else if (slot_index[child] >= 0 || name.empty() || name == "rb" ||
                   (element_rule(name) != nullptr && (element_rule(name)->kinds & kPhrasing) != 0)) {
          tokens += 'b';
        } else if (name != "script" && name != "style") {
          return false;
        }
        break;
      }
      default:
        break;
    }
  }
  std::size_t i = 0;
  while (i < tokens.size()) {
    const std::size_t base = i;
    while (i < tokens.size() && tokens[i] == 'b') ++i;
    if (i == base || i == tokens.size()) return false;
    if (tokens[i] == 't') {
      while (i < tokens.size() && tokens[i] == 't') ++i;
    } else {
      ++i;  // the opening parenthesis
      std::size_t pairs = 0;
      while (i + 1 < tokens.size() && tokens[i] == 't' && tokens[i + 1] == 'p') {
        i += 2;
        ++pairs;
      }
      if (pairs == 0) return false;
    }
  }
  return !tokens.empty();
}

// The first child that counts: an element, or text other than white space.
bool is_significant(const hp::Document& d, hp::NodeId node) {
  return d.kind(node) == hp::NodeKind::Element ||
         (d.kind(node) == hp::NodeKind::Text && !is_white_space_only(d.text(node)));
}

// Whether an element's own children fit its rule: a list holds its items only, a details
// opens with its summary, a figure's caption comes first or last, a ruby's annotations
// follow their bases, a table's parts come in order, and what must be there is.
bool own_content_fits(const hp::Document& d, hp::NodeId node, const ElementRule& rule,
                      const std::vector<int>& slot_index, const std::vector<bool>& text_slot) {
  const hp::NodeId holder = holder_of(d, node);
  if (rule.model == Model::Children || rule.model == Model::Text || rule.model == Model::Empty) {
    for (const hp::NodeId child : d.children(holder)) {
      if (d.kind(child) == hp::NodeKind::Text) {
        if (rule.model != Model::Text && !is_white_space_only(d.text(child))) return false;
      } else if (d.kind(child) == hp::NodeKind::Element) {
        if (rule.model == Model::Text && text_slot[child]) continue;
        if (rule.model != Model::Children || slot_index[child] >= 0 || !is_html_element(d, child)) return false;
        const std::string_view name = d.local_name(child);
        if (name != "script" && name != "style" && !has_word(rule.children, name)) return false;
      }
    }
  }
  if (!rule.required.empty() && !rule.required.starts_with('@')) {
    bool found = false;
    for (const hp::NodeId child : d.children(holder)) {
      found = found || (is_html_element(d, child) && slot_index[child] < 0 &&
                        has_word(rule.required, d.local_name(child)));
    }
    if (!found) return false;
  }
  if (rule.name == "table") return table_parts_in_order(d, node);
  if (rule.name == "ruby") return ruby_in_order(d, node, slot_index, text_slot);
  if (rule.name == "details") {
    for (const hp::NodeId child : d.children(holder)) {
      if (!is_significant(d, child)) continue;
      return is_html_element(d, child) && slot_index[child] < 0 && d.local_name(child) == "summary";
    }
    return false;
  }
  if (rule.name == "figure") {
    std::vector<hp::NodeId> significant;
    for (const hp::NodeId child : d.children(holder)) {
      if (is_significant(d, child)) significant.push_back(child);
    }
    std::size_t captions = 0;
    for (std::size_t i = 0; i < significant.size(); ++i) {
      if (!is_html_element(d, significant[i]) || d.local_name(significant[i]) != "figcaption") continue;
      ++captions;
      if (i != 0 && i + 1 != significant.size()) return false;
    }
    return captions <= 1;
  }
  return true;
}

// Text that SVG and MathML elements hold: only their text and token elements take it.
bool foreign_holds_text(std::string_view name) {
  constexpr std::array kHolders = {"text"sv, "tspan"sv, "textPath"sv, "title"sv, "desc"sv,
                                   "mi"sv,   "mo"sv,    "mn"sv,       "ms"sv,    "mtext"sv,
                                   "annotation"sv};
  return std::find(kHolders.begin(), kHolders.end(), name) != kHolders.end();
}

class UnitDecider {
 public:
  UnitDecider(Unit& unit, const std::vector<SlotFacts>& facts, BookMedia& media)
      : unit_(unit), d_(unit.document), facts_(facts), media_(media),
        slot_index_(d_.node_count(), -1), text_slot_(d_.node_count(), false),
        forced_(d_.node_count(), false), phrasing_here_(d_.node_count(), false) {
    for (std::size_t i = 0; i < unit.slots.size(); ++i) {
      slot_index_[unit.slots[i]] = static_cast<int>(i);
      text_slot_[unit.slots[i]] = i < facts.size() && !facts[i].elements;
    }
    owner_.assign(d_.node_count(), hp::kNoNode);
    for (hp::NodeId node = 0; node < d_.node_count(); ++node) {
      const hp::NodeId contents = d_.template_contents(node);
      if (contents != hp::kNoNode) owner_[contents] = node;
    }
  }

  void decide() {
    unit_.actions.assign(d_.node_count(), hp::XhtmlAction::Keep);
    unit_.written_at.assign(d_.node_count(), Unit::kNotWritten);
    unit_.written.clear();
    unit_.references.clear();
    mark_around_slots();
    decide_top_down();
    place_figure_captions();
    add_empty_list_items();
  }

  // Gives the elements kept their identifiers, those not in ids yet, in document order, and
  // adds them to ids and claimed; a form control's goes to controls too. An element that
  // gives way leaves its identifier on what replaces it.
  void claim_identifiers(std::unordered_set<std::string>& ids, std::vector<std::string>& claimed,
                         std::unordered_set<std::string>& controls);

 private:
  hp::NodeId up(hp::NodeId node) const {
    const hp::NodeId parent = d_.parent(node);
    return parent != hp::kNoNode ? parent : owner_[node];
  }

  // An element around writer content that may not hold it gives way: the content never does.
  void mark_around_slots() {
    const hp::NodeId root = hp::fragment_root(d_);
    for (std::size_t i = 0; i < unit_.slots.size(); ++i) {
      const SlotFacts& facts = i < facts_.size() ? facts_[i] : SlotFacts{};
      hp::NodeId child = unit_.slots[i];
      for (hp::NodeId a = up(child); a != hp::kNoNode && a != root; a = up(a)) {
        if (!is_html_element(d_, a)) {
          // SVG and MathML let HTML in at a few places, and the writer's content with it;
          // they hold none of it in a chapter, so the picture or formula gives way.
          if (d_.kind(a) == hp::NodeKind::Element) forced_[a] = true;
          continue;
        }
        const std::string_view name = d_.local_name(a);
        if (name == "template") {
          // A template hides what it holds.
          forced_[a] = true;
          continue;
        }
        const ElementRule* rule = element_rule(name);
        if (rule == nullptr) continue;
        const bool conflict =
            (rule->excluded & facts.kinds) != 0 ||
            (rule->model == Model::Phrasing && facts.flow) ||
            (rule->model == Model::Text && !(child == unit_.slots[i] && !facts.elements)) ||
            rule->model == Model::Empty ||
            (rule->model == Model::Children &&
             (slot_index_[child] >= 0 || !has_word(rule->children, d_.local_name(child)))) ||
            ((rule->kinds & kLabel) != 0 && (facts.kinds & kControl) != 0);
        if (conflict) {
          forced_[a] = true;
        } else {
          child = a;
        }
      }
    }
  }

  // The attributes an element keeps, values as XHTML takes them; idrefs wait for the page.
  std::vector<hp::Attribute> kept_attributes(hp::NodeId node, const ElementRule& rule,
                                             std::string_view parent) {
    std::vector<hp::Attribute> own;
    for (const hp::Attribute& a : d_.attributes(node)) {
      if (a.ns == hp::AttributeNamespace::None) own.push_back(a);
    }
    if (rule.name == "img") {
      // Width and height are pixel counts; other sizes go into the style, as for the
      // tree's images.
      std::vector<std::pair<std::string, std::string>> pairs;
      for (hp::Attribute& a : own) pairs.emplace_back(std::move(a.local_name), std::move(a.value));
      move_sizes_to_style(pairs);
      own.clear();
      for (auto& [key, value] : pairs) own.push_back(hp::Attribute{std::move(key), std::move(value), {}});
    }
    // The type first: what else an input takes depends on it.
    std::string type;
    if (has_attribute(own, "type")) {
      std::string value(find_attribute(own, "type"));
      if (attribute_fits(rule, "type", value, "", parent) == AttributeFit::Yes) type = value;
    }
    std::vector<hp::Attribute> kept;
    for (hp::Attribute& a : own) {
      if (a.local_name == "id" || (rule.name == "img" && a.local_name == "src")) {
        kept.push_back(std::move(a));
        continue;
      }
      const AttributeFit fit = attribute_fits(rule, a.local_name, a.value, type, parent);
      if (fit == AttributeFit::No) continue;
      if (fit == AttributeFit::IdRefs || fit == AttributeFit::Control) {
        unit_.references.emplace_back(node, a.local_name);
      }
      kept.push_back(std::move(a));
    }
    const std::string_view lang = find_attribute(kept, "lang");
    const std::string_view xml_lang = find_attribute(kept, "xml:lang");
    if (has_attribute(kept, "lang") && has_attribute(kept, "xml:lang") &&
        !equals_ignoring_case(lang, xml_lang)) {
      erase_attribute(kept, "xml:lang");
    }
    if (rule.name == "a" && !has_attribute(kept, "href")) erase_link_only_attributes(kept);
    if (rule.name == "meter") settle_meter(kept);
    if (rule.name == "progress") settle_progress(kept);
    return kept;
  }

  // SVG and MathML are kept as their rules list them. In SVG, an element its parent may not
  // hold goes with its content; MathML, whose elements hold set numbers of children, is kept
  // whole or gives way whole to its text. HTML inside them (where they let it in) goes.
  void decide_foreign(hp::NodeId root) {
    const bool math = d_.element_namespace(root) == hp::Namespace::MathMl;
    const std::string prefix = math ? "math:" : "svg:";
    bool whole = true;
    struct Item {
      hp::NodeId node;
      const ElementRule* parent;
    };
    std::vector<Item> stack{{root, nullptr}};
    std::vector<hp::NodeId> kept;
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      const hp::NodeId node = item.node;
      if (d_.kind(node) != hp::NodeKind::Element || is_html_element(d_, node)) {
        if (d_.kind(node) == hp::NodeKind::Element) unit_.actions[node] = hp::XhtmlAction::Drop;
        continue;
      }
      const std::string_view name = d_.local_name(node);
      const ElementRule* rule = d_.element_namespace(node) == d_.element_namespace(root)
                                    ? element_rule(prefix + std::string(name))
                                    : nullptr;
      const bool fits = rule != nullptr && hp::is_xml_name(name) &&
                        (item.parent == nullptr ? node == root : has_word(item.parent->children, name));
      if (!fits) {
        unit_.actions[node] = hp::XhtmlAction::Drop;
        whole = false;
        continue;
      }
      unit_.actions[node] = hp::XhtmlAction::Keep;
      kept.push_back(node);
      Unit::Written& written = unit_.written_for(node);
      for (const hp::Attribute& a : d_.attributes(node)) {
        if (a.ns == hp::AttributeNamespace::Xmlns) continue;
        if (a.ns == hp::AttributeNamespace::None && a.local_name == "id") {
          written.attributes.push_back(a);
          continue;
        }
        std::string value = a.value;
        const AttributeFit fit = attribute_fits(*rule, hp::attribute_qualified_name(a), value, "", "");
        if (fit != AttributeFit::Yes) continue;
        hp::Attribute copy = a;
        copy.value = std::move(value);
        written.attributes.push_back(std::move(copy));
      }
      if (!has_required_attributes(*rule, attribute_names(written.attributes))) {
        unit_.actions[node] = hp::XhtmlAction::Drop;
        kept.pop_back();
        whole = false;
        continue;
      }
      std::size_t elements = 0;
      bool first_annotation = false;
      for (const hp::NodeId child : d_.children(node)) {
        if (d_.kind(child) == hp::NodeKind::Element) {
          if (elements == 0) first_annotation = d_.local_name(child) == "annotation";
          ++elements;
        } else if (d_.kind(child) == hp::NodeKind::Text && rule->model != Model::Text &&
                   !foreign_holds_text(name) && !is_white_space_only(d_.text(child))) {
          whole = false;
        }
      }
      if (rule->required.starts_with('#') &&
          elements != static_cast<std::size_t>(rule->required[1] - '0')) {
        whole = false;
      }
      if (name == "semantics" && (elements == 0 || first_annotation)) whole = false;
      for (hp::NodeId c = d_.last_child(node); c != hp::kNoNode; c = d_.previous_sibling(c)) {
        stack.push_back({c, rule});
      }
    }
    if (!math || whole) return;
    // MathML that breaks its rules gives way to its text.
    for (const hp::NodeId node : kept) {
      unit_.actions[node] = hp::XhtmlAction::Unwrap;
      std::vector<hp::Attribute>& attributes = unit_.written_for(node).attributes;
      std::erase_if(attributes, [](const hp::Attribute& a) {
        return !(a.ns == hp::AttributeNamespace::None && a.local_name == "id");
      });
    }
  }

  void decide_top_down() {
    struct Item {
      hp::NodeId node;
      ContentContext context;
    };
    std::vector<int> counters;
    ContentContext start = unit_.context;
    if (start.label != ContentContext::kNoLabel) {
      counters.push_back(unit_.label_controls);
      start.label = 0;
    }
    std::vector<Item> stack;
    const auto push_children = [&](hp::NodeId node, const ContentContext& context) {
      const hp::NodeId holder = holder_of(d_, node);
      for (hp::NodeId c = d_.last_child(holder); c != hp::kNoNode; c = d_.previous_sibling(c)) {
        stack.push_back({c, context});
      }
    };
    push_children(hp::fragment_root(d_), start);
    while (!stack.empty()) {
      const Item item = stack.back();
      stack.pop_back();
      const hp::NodeId node = item.node;
      const ContentContext& context = item.context;
      if (d_.kind(node) == hp::NodeKind::DocumentFragment) {
        push_children(node, context);
        continue;
      }
      if (d_.kind(node) != hp::NodeKind::Element || slot_index_[node] >= 0) continue;
      phrasing_here_[node] = context.listing == nullptr;
      if (!is_html_element(d_, node)) {
        const hp::NodeId parent = up(node);
        const bool in_unwrapped_foreign = parent != hp::kNoNode && !is_html_element(d_, parent) &&
                                          d_.kind(parent) == hp::NodeKind::Element &&
                                          unit_.actions[parent] == hp::XhtmlAction::Unwrap;
        if (forced_[node] && context.listing == nullptr) {
          // Around the writer's content: only the way to it is left, its text and the HTML
          // it holds.
          unit_.actions[node] = hp::XhtmlAction::Unwrap;
          push_children(node, context);
        } else if (context.listing != nullptr || in_unwrapped_foreign) {
          unit_.actions[node] = hp::XhtmlAction::Drop;
        } else {
          decide_foreign(node);
        }
        continue;
      }
      const std::string_view name = d_.local_name(node);
      if (drops_with_content(name)) {
        if (name == "template" && forced_[node]) {
          unit_.actions[node] = hp::XhtmlAction::Unwrap;
          push_children(node, context);
        } else {
          unit_.actions[node] = hp::XhtmlAction::Drop;
        }
        continue;
      }
      const ElementRule* rule = element_rule(name);
      bool keep = rule != nullptr && !forced_[node] && hp::is_xml_name(name);
      std::vector<hp::Attribute> attributes;
      if (keep) {
        attributes = kept_attributes(node, *rule, context.parent);
        keep = has_required_attributes(*rule, attribute_names(attributes));
        keep = keep && own_content_fits(d_, node, *rule, slot_index_, text_slot_) && fits_in(context, *rule, counters);
      }
      if (keep && name == "img") {
        // An image is stored in the book as the tree's images are; one that cannot be
        // becomes its description.
        std::optional<std::string> target;
        if (has_attribute(attributes, "src")) target = media_.embed(std::string(find_attribute(attributes, "src")));
        if (!target) {
          unit_.actions[node] = hp::XhtmlAction::Text;
          Unit::Written& written = unit_.written_for(node);
          written.text = find_attribute(attributes, "alt");
          written.attributes = std::move(attributes);
          continue;
        }
        for (hp::Attribute& a : attributes) {
          if (a.local_name == "src") a.value = std::move(*target);
        }
      }
      if (!keep) {
        unit_.actions[node] = hp::XhtmlAction::Unwrap;
        // Its identifier waits for the claims.
        const std::optional<std::string_view> id = d_.attribute(node, "id");
        if (id) unit_.written_for(node).attributes.push_back(hp::Attribute{"id", std::string(*id), {}});
        push_children(node, context);
        continue;
      }
      if (!attributes.empty()) unit_.written_for(node).attributes = std::move(attributes);
      push_children(node, enter(context, *rule, counters));
    }
  }

  // A figure holds one caption, first or last in it. Elements that give way leave their
  // content in the figure, and with it a caption they held (one an unclosed center holds
  // amid the figure's content): a caption that does not stand first or last once they are
  // gone gives way too, as do all but one.
  void place_figure_captions() {
    std::vector<hp::NodeId> items;
    std::vector<hp::NodeId> stack;
    const auto push_children = [&](hp::NodeId node) {
      const hp::NodeId holder = holder_of(d_, node);
      for (hp::NodeId c = d_.last_child(holder); c != hp::kNoNode; c = d_.previous_sibling(c)) {
        stack.push_back(c);
      }
    };
    const auto kept_caption = [&](hp::NodeId node) {
      return is_html_element(d_, node) && slot_index_[node] < 0 &&
             unit_.actions[node] == hp::XhtmlAction::Keep && d_.local_name(node) == "figcaption";
    };
    for (hp::NodeId figure = 0; figure < d_.node_count(); ++figure) {
      if (!is_html_element(d_, figure) || slot_index_[figure] >= 0 ||
          unit_.actions[figure] != hp::XhtmlAction::Keep || d_.local_name(figure) != "figure") {
        continue;
      }
      // The figure's content as written, elements that give way replaced by theirs; one
      // that leaves its identifier behind counts as content itself.
      items.clear();
      push_children(figure);
      while (!stack.empty()) {
        const hp::NodeId node = stack.back();
        stack.pop_back();
        if (is_html_element(d_, node) && slot_index_[node] < 0) {
          const hp::XhtmlAction action = unit_.actions[node];
          if (action == hp::XhtmlAction::Drop) continue;
          if (action == hp::XhtmlAction::Unwrap) {
            if (d_.attribute(node, "id")) items.push_back(node);
            push_children(node);
            continue;
          }
        }
        if (is_significant(d_, node)) items.push_back(node);
      }
      hp::NodeId keep = hp::kNoNode;
      if (!items.empty() && kept_caption(items.front())) {
        keep = items.front();
      } else if (!items.empty() && kept_caption(items.back())) {
        keep = items.back();
      }
      for (const hp::NodeId node : items) {
        if (node == keep || !kept_caption(node)) continue;
        unit_.actions[node] = hp::XhtmlAction::Unwrap;
        // Its identifier waits for the claims, as that of any element giving way.
        Unit::Written& written = unit_.written_for(node);
        std::erase_if(written.attributes, [](const hp::Attribute& a) {
          return !(a.ns == hp::AttributeNamespace::None && a.local_name == "id");
        });
      }
    }
  }

  // A definition list's terms are followed by a definition, and its definitions follow a
  // term: an empty one stands in where the raw HTML has none.
  void add_empty_list_items() {
    for (hp::NodeId node = 0; node < d_.node_count(); ++node) {
      if (!is_html_element(d_, node) || unit_.actions[node] != hp::XhtmlAction::Keep ||
          d_.local_name(node) != "dl") {
        continue;
      }
      hp::NodeId first = hp::kNoNode;
      hp::NodeId last = hp::kNoNode;
      for (const hp::NodeId child : d_.children(node)) {
        if (!is_html_element(d_, child)) continue;
        const std::string_view name = d_.local_name(child);
        if (name != "dt" && name != "dd") continue;
        if (first == hp::kNoNode) first = child;
        last = child;
      }
      if (first != hp::kNoNode && d_.local_name(first) == "dd") unit_.written_for(first).before = "<dt></dt>";
      if (last != hp::kNoNode && d_.local_name(last) == "dt") unit_.written_for(last).after = "<dd></dd>";
    }
  }

  // Whether each node's content, as decided, is running text only.
  std::vector<bool> running_text_only() const {
    std::vector<bool> only(d_.node_count(), true);
    // Post order: children before their parents.
    std::vector<std::pair<hp::NodeId, bool>> stack{{hp::fragment_root(d_), false}};
    while (!stack.empty()) {
      const auto [node, children_done] = stack.back();
      stack.pop_back();
      if (!children_done) {
        stack.push_back({node, true});
        for (const hp::NodeId child : d_.children(holder_of(d_, node))) stack.push_back({child, false});
        continue;
      }
      if (d_.kind(node) != hp::NodeKind::Element) continue;
      if (slot_index_[node] >= 0) {
        const std::size_t i = static_cast<std::size_t>(slot_index_[node]);
        only[node] = i >= facts_.size() || !facts_[i].flow;
        continue;
      }
      if (unit_.actions[node] == hp::XhtmlAction::Drop || !is_html_element(d_, node)) continue;
      bool all = true;
      for (const hp::NodeId child : d_.children(holder_of(d_, node))) all = all && only[child];
      if (unit_.actions[node] == hp::XhtmlAction::Keep) {
        const ElementRule* rule = element_rule(d_.local_name(node));
        all = all && rule != nullptr && (rule->kinds & kPhrasing) != 0;
      }
      only[node] = all;
    }
    return only;
  }

  Unit& unit_;
  const hp::Document& d_;
  const std::vector<SlotFacts>& facts_;
  BookMedia& media_;
  std::vector<int> slot_index_;
  // The slots whose content holds no element: text, to the elements around them.
  std::vector<bool> text_slot_;
  std::vector<bool> forced_;
  // Whether running text may stand where each element stands.
  std::vector<bool> phrasing_here_;
  std::vector<hp::NodeId> owner_;
};

std::string span_with_id(std::string_view id, std::string_view text) {
  std::string out = "<span id=\"";
  hp::append_xml_attribute_value(out, id);
  out += "\">";
  hp::append_xml_text(out, text);
  out += "</span>";
  return out;
}

void UnitDecider::claim_identifiers(std::unordered_set<std::string>& ids,
                                    std::vector<std::string>& claimed,
                                    std::unordered_set<std::string>& controls) {
  const std::vector<bool> running = running_text_only();
  std::vector<hp::NodeId> stack{hp::fragment_root(d_)};
  while (!stack.empty()) {
    const hp::NodeId node = stack.back();
    stack.pop_back();
    const hp::NodeId holder = holder_of(d_, node);
    if (node != hp::fragment_root(d_)) {
      if (d_.kind(node) != hp::NodeKind::Element || slot_index_[node] >= 0) continue;
      const hp::XhtmlAction action = unit_.actions[node];
      if (action == hp::XhtmlAction::Drop) continue;
      std::optional<std::string_view> id = d_.attribute(node, "id");
      if (id) {
        const std::string value(*id);
        Unit::Written* written = unit_.written_at[node] == Unit::kNotWritten ? nullptr : &unit_.written[unit_.written_at[node]];
        const bool usable = is_usable_identifier(value, ids);
        const auto give_up = [&] {
          if (written != nullptr) erase_attribute(written->attributes, "id");
        };
        bool placed = usable;
        if (usable && action == hp::XhtmlAction::Unwrap) {
          if (!phrasing_here_[node] || !is_html_element(d_, node)) {
            placed = false;
          } else if (running[node]) {
            Unit::Written& w = unit_.written_for(node);
            w.as_span = true;
            w.attributes = {hp::Attribute{"id", value, {}}};
          } else {
            Unit::Written& w = unit_.written_for(node);
            w.before = span_with_id(value, "") + w.before;
            erase_attribute(w.attributes, "id");
          }
        } else if (usable && action == hp::XhtmlAction::Text) {
          Unit::Written& w = unit_.written_for(node);
          unit_.actions[node] = hp::XhtmlAction::Markup;
          w.text = span_with_id(value, w.text);
        }
        if (placed) {
          ids.insert(value);
          claimed.push_back(value);
          const ElementRule* rule = is_html_element(d_, node) ? element_rule(d_.local_name(node)) : nullptr;
          const Unit::Written* now = unit_.find_written(node);
          if (action == hp::XhtmlAction::Keep && rule != nullptr &&
              ((rule->kinds & kControl) != 0 || rule->name == "output") &&
              !(rule->name == "input" && now != nullptr && find_attribute(now->attributes, "type") == "hidden")) {
            controls.insert(value);
          }
        } else {
          give_up();
        }
      }
    }
    for (hp::NodeId c = d_.last_child(holder); c != hp::kNoNode; c = d_.previous_sibling(c)) {
      stack.push_back(c);
    }
  }
}

// ---- Writing -----------------------------------------------------------------------------

// The target a link keeps in the book, URL-encoded: a place in the book, a URL with a
// scheme; nullopt for anything else.
std::optional<std::string> resolve_link(std::string_view href, const FragmentLinks& links) {
  if (href == "#") return std::string(href);
  if (href.starts_with('#')) return links(href.substr(1));
  if (has_uri_scheme(href)) return encode_url(href);
  return std::nullopt;
}

class UnitFilter : public hp::XhtmlFilter {
 public:
  bool has_svg = false;
  bool has_mathml = false;

  UnitFilter(const Unit& unit, const std::vector<std::string_view>& slot_texts,
             const FragmentLinks* links)
      : unit_(unit), slot_texts_(slot_texts), links_(links) {
    slot_index_.assign(unit.document.node_count(), -1);
    for (std::size_t i = 0; i < unit.slots.size(); ++i) slot_index_[unit.slots[i]] = static_cast<int>(i);
  }

  void element(const hp::Document& d, hp::NodeId node, hp::XhtmlElement& decision) override {
    if (slot_index_[node] >= 0) {
      const std::size_t i = static_cast<std::size_t>(slot_index_[node]);
      decision.action = hp::XhtmlAction::Markup;
      if (i < slot_texts_.size()) decision.text = slot_texts_[i];
      return;
    }
    decision.action = unit_.actions[node];
    const Unit::Written* written = unit_.find_written(node);
    if (written != nullptr) {
      decision.before = written->before;
      decision.after = written->after;
      decision.text = written->text;
    }
    switch (decision.action) {
      case hp::XhtmlAction::Drop:
      case hp::XhtmlAction::Text:
      case hp::XhtmlAction::Markup:
        return;
      case hp::XhtmlAction::Unwrap:
        if (written != nullptr && written->as_span) {
          decision.action = hp::XhtmlAction::Keep;
          decision.rename = "span";
          decision.attributes = written->attributes;
        }
        return;
      case hp::XhtmlAction::Keep:
        break;
    }
    if (!is_html_element(d, node)) {
      foreign(d, node, decision, written);
      return;
    }
    if (written != nullptr) {
      decision.attributes = written->attributes;
    } else {
      decision.attributes.clear();
    }
    if (d.local_name(node) == "a") link(decision);
  }

  // Text stands in the element written around it: in SVG and MathML, only their text and
  // token elements hold any.
  bool keeps_text(const hp::Document& d, hp::NodeId text) override {
    hp::NodeId holder = d.parent(text);
    while (holder != hp::kNoNode && d.kind(holder) == hp::NodeKind::Element &&
           unit_.actions[holder] == hp::XhtmlAction::Unwrap) {
      holder = d.parent(holder);
    }
    if (holder == hp::kNoNode || d.kind(holder) != hp::NodeKind::Element || is_html_element(d, holder)) {
      return true;
    }
    return foreign_holds_text(d.local_name(holder)) || is_white_space_only(d.text(text));
  }

 private:
  // SVG and MathML links follow the rules of HTML ones but, having no text of their own,
  // only lose their target.
  void foreign(const hp::Document& d, hp::NodeId node, hp::XhtmlElement& decision,
               const Unit::Written* written) {
    (d.element_namespace(node) == hp::Namespace::Svg ? has_svg : has_mathml) = true;
    if (written != nullptr) decision.attributes = written->attributes;
    if (links_ == nullptr) return;
    std::erase_if(decision.attributes, [&](hp::Attribute& a) {
      const std::string name = hp::attribute_qualified_name(a);
      if (name != "href" && name != "xlink:href") return false;
      std::optional<std::string> target = resolve_link(a.value, *links_);
      if (!target) return true;
      a.value = std::move(*target);
      return false;
    });
  }

  // A link reaches a place in the book or a URL with a scheme; any other gives way to its
  // content (or, when it carries an identifier that links name, loses only its target).
  void link(hp::XhtmlElement& decision) {
    if (links_ == nullptr || !has_attribute(decision.attributes, "href")) return;
    for (hp::Attribute& a : decision.attributes) {
      if (a.local_name != "href") continue;
      std::optional<std::string> target = resolve_link(a.value, *links_);
      if (target) {
        a.value = std::move(*target);
        return;
      }
      break;
    }
    if (!has_attribute(decision.attributes, "id")) {
      decision.action = hp::XhtmlAction::Unwrap;
      return;
    }
    erase_attribute(decision.attributes, "href");
    erase_link_only_attributes(decision.attributes);
  }

  const Unit& unit_;
  const std::vector<std::string_view>& slot_texts_;
  const FragmentLinks* links_;
  std::vector<int> slot_index_;
};

// A unit written out, and whether it holds SVG and MathML.
struct WrittenUnit {
  std::string markup;
  bool has_svg = false;
  bool has_mathml = false;
};

// Writes a settled unit with the texts of its slots: the chunks that stood as slots.
WrittenUnit write_unit(const Unit& unit, const std::vector<std::string>& chunks,
                       const FragmentLinks* links) {
  std::vector<std::string_view> slot_texts;
  for (std::size_t i = 0; i < chunks.size() && i < unit.chunk_is_slot.size(); ++i) {
    if (unit.chunk_is_slot[i]) slot_texts.push_back(chunks[i]);
  }
  UnitFilter filter(unit, slot_texts, links);
  std::string markup =
      hp::serialize_xhtml(unit.document, hp::fragment_root(unit.document), &filter);
  return {std::move(markup), filter.has_svg, filter.has_mathml};
}

}  // namespace

bool RawChapter::settle(std::string_view rendered, std::unordered_set<std::string>& ids,
                        BookMedia& media, Budget& budget) {
  // The writer gives identifiers of its own (notes, numbered code blocks and their lines):
  // raw HTML may not take them either.
  for (std::string& id : writer_identifiers(rendered)) ids.insert(std::move(id));
  bool within_budget = true;
  std::unordered_set<std::string> controls;
  const std::string assembled = assemble(
      rendered, raw_units_, units_.size(), [&](std::size_t index, const Collected& collected) {
        Unit& unit = *units_[index];
        if (!within_budget) return std::string();
        // Each chunk of the writer's content stands as a slot, unless it is text alone,
        // which goes in as text where raw markup left an element reading raw text open (a
        // script swallows the rest of its paragraph's text), or is white space.
        std::vector<std::string> texts(collected.chunks.size());
        std::vector<hp::FragmentPiece> pieces;
        for (std::size_t k = 0; k < collected.raws.size(); ++k) {
          pieces.push_back({raw_texts_[collected.raws[k]], false, std::nullopt});
          const std::string& chunk = collected.chunks[k];
          std::optional<std::string_view> text;
          if (chunk.find('<') == std::string::npos) {
            texts[k] = unescape_text(chunk);
            text = texts[k];
          }
          pieces.push_back({{}, true, text});
        }
        std::vector<hp::NodeId> chunk_slots;
        unit.document = hp::parse_html_pieces(pieces, chunk_slots, budget);
        if (!budget.ok()) {
          within_budget = false;
          return std::string();
        }
        unit.chunk_is_slot.assign(collected.chunks.size(), false);
        unit.slots.clear();
        std::vector<SlotFacts> facts;
        for (std::size_t k = 0; k < chunk_slots.size() && k < collected.chunks.size(); ++k) {
          if (chunk_slots[k] == hp::kNoNode) continue;
          unit.chunk_is_slot[k] = true;
          unit.slots.push_back(chunk_slots[k]);
          facts.push_back(scan_facts(collected.chunks[k]));
        }
        UnitDecider decider(unit, facts, media);
        decider.decide();
        decider.claim_identifiers(ids, identifiers_, controls);
        unit.settled = true;
        return write_unit(unit, collected.chunks, nullptr).markup;
      });
  if (!within_budget || !budget.charge(BudgetItem::Output, assembled.size())) return false;
  // References name identifiers of the page (a label's, a form control of it): those that
  // name none go.
  for (const std::unique_ptr<Unit>& unit : units_) {
    if (!unit->settled) continue;
    for (const auto& [node, name] : unit->references) {
      if (unit->actions[node] != hp::XhtmlAction::Keep || unit->written_at[node] == Unit::kNotWritten) continue;
      std::vector<hp::Attribute>& attributes = unit->written[unit->written_at[node]].attributes;
      const std::string value(find_attribute(attributes, name));
      bool found = true;
      const bool control = name == "for" && unit->document.local_name(node) == "label";
      for_each_word(value, [&](std::string_view id) {
        found = (control ? controls : ids).contains(std::string(id));
        return found;
      });
      if (!found) erase_attribute(attributes, name);
    }
  }
  return true;
}

std::string RawChapter::write(std::string_view rendered, const FragmentLinks& links,
                              std::string& properties) const {
  bool has_svg = false;
  bool has_mathml = false;
  std::string out = assemble(rendered, raw_units_, units_.size(),
                             [&](std::size_t index, const Collected& collected) {
                               const Unit& unit = *units_[index];
                               if (!unit.settled) return std::string();
                               WrittenUnit written = write_unit(unit, collected.chunks, &links);
                               has_svg = has_svg || written.has_svg;
                               has_mathml = has_mathml || written.has_mathml;
                               return std::move(written.markup);
                             });
  properties.clear();
  if (has_mathml) properties = "mathml";
  if (has_svg) properties += properties.empty() ? "svg" : " svg";
  return out;
}

}  // namespace vel::epub
