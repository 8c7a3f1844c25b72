// Opening a package: the archive under its size guard, the parts the reader uses, the context
// built from them, the body read, and the images the document shows.
#include <limits>
#include <utility>

#include "ast/walk.hpp"
#include "core/number.hpp"
#include "docx/read/loader.hpp"
#include "docx/read/read.hpp"
#include "docx/read/reader.hpp"
#include "package/zip_read.hpp"

namespace vel::docx {

namespace {

using package::ZipArchive;

// The names parts have where no relationship names them, as Word names them.
// The first eight bytes of every OLE compound file.
constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// Fallback entry names: named_part returns one of these when no internal relationship of the
// matching type names an entry that the archive holds.
constexpr std::string_view kDocumentPart = "word/document.xml";
constexpr std::string_view kNumberingPart = "word/numbering.xml";
constexpr std::string_view kFootnotesPart = "word/footnotes.xml";
constexpr std::string_view kEndnotesPart = "word/endnotes.xml";
constexpr std::string_view kStylesPart = "word/styles.xml";

// An absent part gives an empty optional, not an error. A part that is present but fails to parse,
// including running over the budget, becomes a DocxError, so callers can tell a missing part from
// a broken one.
Result<std::optional<XmlElement>, DocxError> parse_optional(
    const std::optional<std::string>& part, Budget& budget) {
  if (!part) return std::optional<XmlElement>();
  auto root = package::parse_xml(*part, budget);
  if (!root) return Err{DocxError(package::from_xml_error(std::move(root).error()))};
  return std::optional<XmlElement>(std::move(root).value());
}

// Visits only direct element children whose name matches exactly, in document order. Text nodes
// and deeper descendants are never visited.
template <class Visit>
void for_each_child_element(const XmlElement& element, std::string_view name, Visit&& visit) {
  for (const auto& node : element.children) {
    const XmlElement* child = node.element();
    if (child && child->name == name) visit(*child);
  }
}

// Maps each relationship Id to its Target as written, without resolving it. Entries lacking either
// attribute are dropped, and a repeated Id keeps the last Target because insert_or_assign
// overwrites.
RelationshipMap build_relationship_map(const std::optional<XmlElement>& root) {
  RelationshipMap map;
  if (!root) return map;
  for_each_child_element(*root, "Relationship", [&](const XmlElement& relationship) {
    const auto id = relationship.attr("Id");
    const auto target = relationship.attr("Target");
    if (id && target) map.insert_or_assign(std::string(*id), std::string(*target));
  });
  return map;
}

// Adds the Target of every relationship whose Type ends in "/image", as written. The same set is
// filled from all three relationship parts, and collect_media later reads only targets found in
// it.
void collect_image_relationships(const std::optional<XmlElement>& root,
                                 std::unordered_set<std::string>& targets) {
  if (!root) return;
  for_each_child_element(*root, "Relationship", [&](const XmlElement& relationship) {
    const auto type = relationship.attr("Type");
    if (!type || !type->ends_with("/image")) return;
    if (const auto target = relationship.attr("Target")) targets.emplace(*target);
  });
}

// Keys styles by w:styleId; a style without one is skipped, and a duplicate id replaces the
// earlier entry. A name element without w:val gives an empty name. basedOn is kept only when it
// carries w:val, and style_chain follows it.
std::unordered_map<std::string, StyleEntry> read_styles(const std::optional<XmlElement>& root) {
  std::unordered_map<std::string, StyleEntry> styles;
  if (!root) return styles;
  for_each_child_element(*root, "style", [&](const XmlElement& style) {
    const auto id = style.attr("w:styleId");
    if (!id) return;
    StyleEntry entry;
    if (const XmlElement* name = style.child("name")) {
      entry.name = std::string(name->attr("w:val").value_or(""));
    }
    if (const XmlElement* based_on = style.child("basedOn")) {
      if (const auto value = based_on->attr("w:val")) entry.based_on = std::string(*value);
    }
    styles.insert_or_assign(std::string(*id), std::move(entry));
  });
  return styles;
}

// Elements and bytes of text below an element, the element included.
std::uint64_t element_size(const XmlElement& element) {
  // Counts one per element plus the byte length of each text node, using an explicit stack so deep
  // nesting cannot exhaust the call stack. Example: a note holding one p with the text "ab" gives
  // 2 elements plus 2 bytes, which is 4.
  std::uint64_t size = 0;
  std::vector<const XmlElement*> stack{&element};
  while (!stack.empty()) {
    const XmlElement* current = stack.back();
    stack.pop_back();
    ++size;
    for (const auto& node : current->children) {
      if (const XmlElement* child = node.element()) {
        stack.push_back(child);
      } else if (const std::string* text = node.text()) {
        size += text->size();
      }
    }
  }
  return size;
}

// Indexes direct children named kind by w:id, storing a pointer to the element and its
// element_size. The first of several notes with the same id wins.
NoteIndex index_notes(const std::optional<XmlElement>& root, std::string_view kind) {
  NoteIndex index;
  if (!root) return index;
  for_each_child_element(*root, kind, [&](const XmlElement& note) {
    const auto id = note.attr("w:id");
    if (id && !index.count(*id)) index.emplace(*id, NoteEntry{&note, element_size(note)});
  });
  return index;
}

// Missing or unparsable w:ilvl gives nothing, so callers leave that level or override out.
std::optional<std::uint64_t> level_of(const XmlElement& element) {
  const auto text = element.attr("w:ilvl");
  return text ? parse_u64(*text) : std::nullopt;
}

// One pass over the numbering root: num elements become instances (an abstract id plus per-level
// overrides), and abstractNum elements become level definitions keyed by w:ilvl. For each kind,
// the first element with a given id wins, and later duplicates are skipped before anything is
// stored.
NumberingIndex index_numbering(const std::optional<XmlElement>& root) {
  NumberingIndex index;
  if (!root) return index;
  for (const auto& node : root->children) {
    const XmlElement* child = node.element();
    if (!child) continue;
    if (child->name == "num") {
      const auto id = child->attr("w:numId");
      if (!id || index.instances.count(*id)) continue;
      NumberingIndex::Instance instance;
      if (const XmlElement* abstract = child->child("abstractNumId")) {
        instance.abstract_id = abstract->attr("w:val");
      }
      // emplace keeps the first override for a level; overrides without a parsable w:ilvl are
      // ignored.
      for_each_child_element(*child, "lvlOverride", [&](const XmlElement& override_element) {
        if (const auto level = level_of(override_element)) {
          instance.overrides.emplace(*level, &override_element);
        }
      });
      index.instances.emplace(*id, std::move(instance));
    } else if (child->name == "abstractNum") {
      const auto id = child->attr("w:abstractNumId");
      if (!id || index.definitions.count(*id)) continue;
      // operator[] creates the entry even when no lvl child parses, so an abstractNum with no
      // usable levels still counts as defined and blocks later duplicates.
      auto& levels = index.definitions[*id];
      for_each_child_element(*child, "lvl", [&](const XmlElement& level_element) {
        if (const auto level = level_of(level_element)) levels.emplace(*level, &level_element);
      });
    }
  }
  return index;
}

// The relationships part of a part: beside it, in the folder "_rels", named after it.
std::string relationships_part(std::string_view part) {
  // Example: for word/document.xml, with folder word, this builds word/_rels/document.xml.rels.
  const std::string_view folder = package::entry_folder(part);
  std::string out(folder);
  if (!out.empty()) out.push_back('/');
  out += "_rels/";
  // Skips the folder and its slash; with an empty folder the whole name is kept, giving
  // _rels/name.rels.
  out += part.substr(folder.empty() ? 0 : folder.size() + 1);
  out += ".rels";
  return out;
}

// The entry that the first internal relationship of a type (the end of its Type, "/styles")
// names, resolved against the folder of the part the relationships belong to, when the
// archive holds it; otherwise the fixed name. A package that names a part it lacks reads as
// one that names none.
std::string named_part(const ZipArchive& archive, const std::optional<XmlElement>& relationships,
                       std::string_view folder, std::string_view type, std::string_view fixed) {
  // Only the first internal relationship whose Type matches is tried. If the entry it resolves to
  // is absent, the loop breaks and the fixed name is returned, without trying later matches. A
  // match without a Target is skipped, and the search goes on.
  if (relationships) {
    for (const auto& node : relationships->children) {
      const XmlElement* relationship = node.element();
      if (!relationship || relationship->name != "Relationship") continue;
      const auto kind = relationship->attr("Type");
      // Comparing the optional attribute with "External" is false when TargetMode is absent, so a
      // relationship with no mode counts as internal.
      if (!kind || !kind->ends_with(type) || relationship->attr("TargetMode") == "External") {
        continue;
      }
      const auto target = relationship->attr("Target");
      if (!target) continue;
      std::string name =
          package::resolve_entry(folder, *target, package::EntryReference::Relationship);
      if (archive.find(name)) return name;
      break;
    }
  }
  return std::string(fixed);
}

// The main document part: the one the package's own relationships name, else the fixed name.
// Relationships that do not parse name nothing, as before they were looked at.
Result<std::string, DocxError> main_part(ZipArchive& archive, Budget& budget) {
  // read_part fails only when the size guard refuses the entry. An absent entry gives an empty
  // optional, and the fixed main-part name is then used.
  auto part = package::read_part(archive, "_rels/.rels");
  if (!part) return Err{DocxError(package::too_large(part.error()))};
  std::optional<XmlElement> relationships;
  if (*part) {
    auto root = package::parse_xml(**part, budget);
    if (root) {
      relationships = std::move(root).value();
    } else if (root.error().kind == package::XmlError::Kind::OverBudget) {
      return Err{DocxError(package::from_xml_error(std::move(root).error()))};
    }
  }
  // Package-level relationships live at the archive root, so their targets resolve against an
  // empty folder.
  return named_part(archive, relationships, "", "/officeDocument", kDocumentPart);
}

}  // namespace

// Returns base, or base-1, base-2 and so on, whichever is not yet used, and marks it used.
// identifier_suffixes remembers where the search for each base stopped, so repeated claims do not
// rescan from zero. Example: with "intro" and "intro-1" taken and no suffix stored, n tries 0 and
// 1, lands on "intro-2" and stores 3.
std::string claim_identifier(DocxReadState& state, const std::string& base) {
  std::uint64_t n = 0;
  if (const auto found = state.identifier_suffixes.find(base);
      found != state.identifier_suffixes.end()) {
    n = found->second;
  }
  std::string candidate;
  while (true) {
    candidate = n == 0 ? base : base + "-" + std::to_string(n);
    if (state.used_identifiers.insert(candidate).second) break;
    ++n;
  }
  state.identifier_suffixes.insert_or_assign(base, n + 1);
  return candidate;
}

// list_counters maps each level to per-numId counters. If this numId already has a count at this
// level, the result is one past it; otherwise it is start. Counters for all deeper levels are then
// erased. Example, with start 1: items at level 0 give 1 and 2, a level-1 item gives 1, and back
// at level 0 the next item gives 3, which clears level 1 so a later level-1 item starts at 1
// again.
std::int64_t next_list_number(DocxReadState& state, const std::string& num_id,
                              std::uint64_t level, std::int64_t start) {
  std::int64_t number = start;
  if (const auto at_level = state.list_counters.find(level);
      at_level != state.list_counters.end()) {
    if (const auto found = at_level->second.find(num_id); found != at_level->second.end()) {
      // A start override can put a counter at the largest value: stay there.
      number = found->second == std::numeric_limits<std::int64_t>::max() ? found->second
                                                                         : found->second + 1;
    }
  }
  state.list_counters.erase(state.list_counters.upper_bound(level), state.list_counters.end());
  state.list_counters[level].insert_or_assign(num_id, number);
  return number;
}

// Text width is the page width minus the left, right and gutter margins. A missing pgSz or pgMar,
// or any missing or unparsable value (a pgMar without w:gutter included), gives kTextWidthDefault.
// Example: w:w 12240 with left 1440, right 1440 and gutter 0 gives 9360.
double section_text_width(const XmlElement* section) {
  if (!section) return kTextWidthDefault;
  const XmlElement* size = section->child("pgSz");
  const XmlElement* margins = section->child("pgMar");
  if (!size || !margins) return kTextWidthDefault;
  const auto number = [](std::optional<std::string_view> text) -> std::optional<double> {
    if (!text) return std::nullopt;
    return parse_decimal(*text);
  };
  const auto width = number(size->attr("w:w"));
  const auto left = number(margins->attr("w:left"));
  const auto right = number(margins->attr("w:right"));
  const auto gutter = number(margins->attr("w:gutter"));
  if (!width || !left || !right || !gutter) return kTextWidthDefault;
  return *width - (*left + *right + *gutter);
}

// Same as the budgeted overload, with an unlimited budget.
Result<double, DocxError> document_text_width(std::string_view document) {
  Budget budget = Budget::unlimited();
  return document_text_width(document, budget);
}

// Searches the raw text for the last "<w:sectPr" rather than parsing the whole part. The snippet
// runs to the next "</w:sectPr>", or, when there is none, to the next "/>", and only that snippet
// is parsed.
Result<double, DocxError> document_text_width(std::string_view document, Budget& budget) {
  constexpr std::string_view kOpen = "<w:sectPr";
  const std::size_t at = document.rfind(kOpen);
  if (at == std::string_view::npos) return kTextWidthDefault;
  std::size_t end = document.find("</w:sectPr>", at);
  if (end != std::string_view::npos) {
    end += std::string_view("</w:sectPr>").size();
  } else {
    // With no closing tag after the hit, the element is taken as self-closing, and the snippet
    // ends after the first "/>" that follows it.
    end = document.find("/>", at);
    if (end == std::string_view::npos) return kTextWidthDefault;
    end += 2;
  }
  auto section = package::parse_xml(document.substr(at, end - at), budget);
  // On success, the snippet's root is the section properties element itself.
  if (section) return section_text_width(&*section);
  if (section.error().kind == package::XmlError::Kind::OverBudget) {
    return Err{DocxError(package::from_xml_error(std::move(section).error()))};
  }
  // A tracked change of the section properties (sectPrChange, or the old properties inside
  // one) makes the last "<w:sectPr" no section of its own: its snippet runs into the outer
  // closing tag. That is no fault of the document.
  constexpr std::string_view kChange = "<w:sectPrChange";
  // The prefix "<w:sectPr" also matches "<w:sectPrChange", so the last hit may be the change
  // element itself.
  bool in_change = document.compare(at, kChange.size(), kChange) == 0;
  if (!in_change) {
    // Otherwise the hit lies inside the nearest earlier change when that change's start tag is not
    // self-closing and ends before the hit, and its closing tag is either absent or comes after
    // the hit.
    const std::size_t change = document.rfind(kChange, at);
    if (change != std::string_view::npos) {
      const std::size_t tag_end = document.find('>', change);
      const bool empty_tag = tag_end != std::string_view::npos && tag_end > change &&
                             document[tag_end - 1] == '/';
      const std::size_t close = document.find("</w:sectPrChange>", change);
      in_change = !empty_tag && tag_end < at && (close == std::string_view::npos || close > at);
    }
  }
  if (in_change) return kTextWidthDefault;
  // Any other parse failure of the snippet fails the whole load.
  return Err{DocxError(package::from_xml_error(std::move(section).error()))};
}

// Inline lists are drained before block lists. for_each_child_list pushes every nested list it
// reports, so images at any depth it reaches are collected, repeats included.
std::vector<std::string> collect_image_targets(const ast::Blocks& blocks) {
  std::vector<std::string> targets;
  std::vector<const ast::Blocks*> block_lists{&blocks};
  std::vector<const ast::Inlines*> inline_lists;
  const auto push_blocks = [&](const ast::Blocks& list) { block_lists.push_back(&list); };
  const auto push_inlines = [&](const ast::Inlines& list) { inline_lists.push_back(&list); };
  // Stacks, not recursion: notes and cells nest as deeply as the input. Order does not show.
  while (!block_lists.empty() || !inline_lists.empty()) {
    if (!inline_lists.empty()) {
      const ast::Inlines* list = inline_lists.back();
      inline_lists.pop_back();
      for (const ast::Inline& inl : *list) {
        if (const auto* image = std::get_if<ast::Image>(&inl.variant())) {
          targets.push_back(image->target->url);
        }
        ast::for_each_child_list(inl, push_blocks, push_inlines);
      }
      continue;
    }
    const ast::Blocks* list = block_lists.back();
    block_lists.pop_back();
    for (const ast::Block& block : *list) {
      ast::for_each_child_list(block, push_blocks, push_inlines);
    }
  }
  return targets;
}

Result<media::MediaMap, DocxError> collect_media(package::ZipArchive& archive,
                                                 const ast::Blocks& blocks,
                                                 const std::unordered_set<std::string>& images,
                                                 std::string_view folder) {
  media::MediaMap media;
  for (const std::string& target : collect_image_targets(blocks)) {
    // Skips targets already in the map and any Image target that no image relationship declares,
    // so only declared images are ever read.
    if (media.count(target) || !images.count(target)) continue;
    // Each spelling of an entry reads it again: the archive's running total bounds them all.
    auto bytes = package::read_part(
        archive, package::resolve_entry(folder, target, package::EntryReference::Relationship));
    if (!bytes) return Err{DocxError(package::too_large(bytes.error()))};
    // A declared image the archive lacks is left out of the map rather than failing the load.
    if (*bytes) media.emplace(target, std::move(**bytes));
  }
  return media;
}

// Same as the budgeted overload, with an unlimited budget.
Result<media::DocumentWithMedia, DocxError> load_docx_package(std::string_view bytes,
                                                              bool with_media) {
  Budget budget = Budget::unlimited();
  return load_docx_package(bytes, with_media, budget);
}

// The steps run in order: open and size-check the archive, find and read the main part, read the
// other parts' bytes, get the text width, then parse relationships, notes, numbering and styles
// into the context. Next come the indexes and the body read. Media is read last, and only when
// asked for.
Result<media::DocumentWithMedia, DocxError> load_docx_package(std::string_view bytes,
                                                              bool with_media, Budget& budget) {
  auto opened = ZipArchive::open(bytes);
  if (!opened) {
    // Word keeps a password-protected document, and wrote documents before 2007, in an OLE
    // compound file: say so rather than what the ZIP reader misses in it.
    if (bytes.starts_with(kCompoundFileSignature)) {
      return Err{DocxError(package::zip_failure(
          "an OLE compound file, not a DOCX package: a password-protected document or an old "
          "binary Word (.doc) file"))};
    }
    return Err{DocxError(package::zip_failure(std::move(opened).error()))};
  }
  ZipArchive archive = std::move(opened).value();
  // Refuses, before any part is read, an archive whose declared sizes the guard rejects for this
  // input length.
  if (const auto too_large = package::check_declared_size(archive, bytes.size())) {
    return Err{DocxError(package::too_large(*too_large))};
  }
  budget.raise_input_size(package::budget_input_size(archive));

  auto main = main_part(archive, budget);
  if (!main) return Err{std::move(main).error()};
  // The main part's folder; targets of its relationships, and media, resolve against it.
  const std::string_view folder = package::entry_folder(*main);
  // The part a reader cannot do without: say why it cannot be had. A package with none keeps
  // the fixed name in its message, whatever its relationships named.
  auto document_read = package::read_required_text_part(archive, *main, kDocumentPart);
  if (!document_read) return Err{DocxError(std::move(document_read).error())};
  const std::string document = std::move(document_read).value();

  // The main part's relationships name the other parts. Where they do not parse, the fixed
  // names stand, and the fault is reported where the relationships are read below.
  auto document_rels = package::read_part(archive, relationships_part(*main));
  if (!document_rels) return Err{DocxError(package::too_large(document_rels.error()))};
  auto document_rels_root = parse_optional(*document_rels, budget);
  std::optional<XmlElement> no_relationships;
  // named_by refers either to the parsed relationships or to an empty optional. When they failed
  // to parse, named_part therefore sees no relationships and returns the fixed names.
  const std::optional<XmlElement>& named_by =
      document_rels_root ? *document_rels_root : no_relationships;
  const std::string names[] = {
      named_part(archive, named_by, folder, "/numbering", kNumberingPart),
      named_part(archive, named_by, folder, "/footnotes", kFootnotesPart),
      named_part(archive, named_by, folder, "/endnotes", kEndnotesPart),
      named_part(archive, named_by, folder, "/styles", kStylesPart)};
  // Six reads: numbering, footnotes and their relationships, endnotes and theirs, and styles. Each
  // note relationships part is found beside that note part's chosen name. The order must match the
  // structured binding below.
  const std::string part_names[] = {names[0], names[1], relationships_part(names[1]),
                                    names[2], relationships_part(names[2]), names[3]};
  std::optional<std::string> parts[std::size(part_names)];
  // A read fails only when the size guard refuses it. An absent part stays an empty optional and
  // reads as that part being missing.
  for (std::size_t i = 0; i < std::size(part_names); ++i) {
    auto part = package::read_part(archive, part_names[i]);
    if (!part) return Err{DocxError(package::too_large(part.error()))};
    parts[i] = std::move(part).value();
  }
  auto& [numbering, footnotes, footnote_rels, endnotes, endnote_rels, styles] = parts;

  // The width comes from the raw document text, before the body is located or read.
  auto text_width = document_text_width(document, budget);
  if (!text_width) return Err{std::move(text_width).error()};

  DocxContext context;
  context.text_width = *text_width;
  context.budget = &budget;
  std::unordered_set<std::string> image_targets;
  {
    // roots holds the document relationships in slot 0, the footnotes' in slot 1 and the endnotes'
    // in slot 2. The block scopes these trees, so they are released once their maps and image
    // targets have been taken.
    std::optional<XmlElement> roots[3];
    if (!document_rels_root) return Err{std::move(document_rels_root).error()};
    roots[0] = std::move(document_rels_root).value();
    const std::optional<std::string>* note_rels[2] = {&footnote_rels, &endnote_rels};
    for (int i = 0; i < 2; ++i) {
      auto root = parse_optional(*note_rels[i], budget);
      if (!root) return Err{std::move(root).error()};
      roots[i + 1] = std::move(root).value();
    }
    for (const auto& root : roots) collect_image_relationships(root, image_targets);
    auto numbering_root = parse_optional(numbering, budget);
    if (!numbering_root) return Err{std::move(numbering_root).error()};
    context.numbering = std::move(numbering_root).value();
    // Each part gets its own map, because every notes part resolves its own relationship ids.
    context.document_relationships = build_relationship_map(roots[0]);
    context.footnote_relationships = build_relationship_map(roots[1]);
    context.endnote_relationships = build_relationship_map(roots[2]);
  }
  // Parses footnotes and endnotes straight into the context, which keeps the trees for the rest of
  // the read.
  for (auto [part, root] : {std::pair{&footnotes, &context.footnotes},
                            std::pair{&endnotes, &context.endnotes}}) {
    auto parsed = parse_optional(*part, budget);
    if (!parsed) return Err{std::move(parsed).error()};
    *root = std::move(parsed).value();
  }
  auto styles_root = parse_optional(styles, budget);
  if (!styles_root) return Err{std::move(styles_root).error()};
  context.styles = read_styles(*styles_root);

  // Indexed only after the trees sit in the context, since the indexes hold pointers into them.
  context.footnote_index = index_notes(context.footnotes, "footnote");
  context.endnote_index = index_notes(context.endnotes, "endnote");
  context.numbering_index = index_numbering(context.numbering);
  context.note_read_limit = package::decompression_limit(0, bytes.size()).limit;

  constexpr std::string_view kBodyPath[] = {"body"};
  // A cursor at the body element. Failing to reach it fails the load with the XML error.
  auto cursor = package::find_xml_path(document, kBodyPath);
  if (!cursor) return Err{DocxError(package::from_xml_error(std::move(cursor).error()))};

  DocxReadState state;
  // Note reading draws on the same budget as the body.
  state.note_budget = ast::NoteBudget(budget);
  media::DocumentWithMedia out;
  out.document = read_document_body(context, *cursor, state);
  // read_document_body reports faults through state.failure rather than its return value, so this
  // check must follow the call.
  if (state.failure) return Err{std::move(*state.failure)};
  // A trial read keeps its own state: a refusal there shows only in the budget.
  if (!budget.ok()) return Err{DocxError(package::over_budget(*budget.overrun()))};
  // Media comes after the body because the image targets are taken from the blocks that were
  // built.
  if (with_media) {
    auto media = collect_media(archive, out.document.blocks, image_targets, folder);
    if (!media) return Err{std::move(media).error()};
    out.media = std::move(media).value();
  }
  return out;
}

Result<ast::Pandoc, DocxError> read_docx(std::string_view bytes) {
  Budget budget = Budget::unlimited();
  return read_docx(bytes, budget);
}

// Loads without media and returns only the document.
Result<ast::Pandoc, DocxError> read_docx(std::string_view bytes, Budget& budget) {
  auto read = load_docx_package(bytes, false, budget);
  if (!read) return Err{std::move(read).error()};
  return std::move(read).value().document;
}

Result<media::DocumentWithMedia, DocxError> read_docx_with_media(std::string_view bytes) {
  return load_docx_package(bytes, true);
}

Result<media::DocumentWithMedia, DocxError> read_docx_with_media(std::string_view bytes,
                                                                 Budget& budget) {
  return load_docx_package(bytes, true, budget);
}

}  // namespace vel::docx
