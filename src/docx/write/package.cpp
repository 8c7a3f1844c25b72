// write_docx: the metadata paragraphs, the body, and the fixed parts of the package around
// them, put into the archive in one fixed order.
#include <algorithm>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/grow_buffer.hpp"
#include "docx/write/docx_writer.hpp"
#include "docx/write/render.hpp"
#include "package/zip_write.hpp"

namespace vel::docx {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kMainNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view kRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The namespaces of the document and footnotes roots, which hold the same content.
constexpr std::string_view kContentNamespaces =
    " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\""
    " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
    " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
    " xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\""
    " xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"";

struct StyleDefinition {
  std::string_view id;
  std::string_view type;
  std::string_view name;
  std::string_view based_on;  // empty: none
};

constexpr StyleDefinition kStyles[] = {
    {"Normal", "paragraph", "Normal", ""},
    {"BodyText", "paragraph", "Body Text", "Normal"},
    {"Compact", "paragraph", "Compact", "BodyText"},
    {"SourceCode", "paragraph", "Source Code", "Normal"},
    {"BlockText", "paragraph", "Block Text", "BodyText"},
    {"FootnoteText", "paragraph", "Footnote Text", "Normal"},
    {"DefinitionTerm", "paragraph", "Definition Term", "Normal"},
    {"Definition", "paragraph", "Definition", "Normal"},
    {"Title", "paragraph", "Title", "Normal"},
    {"Subtitle", "paragraph", "Subtitle", "Normal"},
    {"Author", "paragraph", "Author", "Normal"},
    {"Date", "paragraph", "Date", "Normal"},
    {"CaptionedFigure", "paragraph", "Captioned Figure", "Normal"},
    {"ImageCaption", "paragraph", "Image Caption", "Normal"},
    {"TableCaption", "paragraph", "Table Caption", "Normal"},
    {"Heading1", "paragraph", "heading 1", "Normal"},
    {"Heading2", "paragraph", "heading 2", "Normal"},
    {"Heading3", "paragraph", "heading 3", "Normal"},
    {"Heading4", "paragraph", "heading 4", "Normal"},
    {"Heading5", "paragraph", "heading 5", "Normal"},
    {"Heading6", "paragraph", "heading 6", "Normal"},
    {"Heading7", "paragraph", "heading 7", "Normal"},
    {"Heading8", "paragraph", "heading 8", "Normal"},
    {"Heading9", "paragraph", "heading 9", "Normal"},
    {"VerbatimChar", "character", "Verbatim Char", ""},
    {"Hyperlink", "character", "Hyperlink", ""},
    {"FootnoteReference", "character", "Footnote Reference", ""},
    {"Table", "table", "Table", ""},
};

std::string styles_xml() {
  std::string out;
  out.reserve(3300);
  out += kDeclaration;
  out += "<w:styles xmlns:w=\"";
  out += kMainNamespace;
  out += "\">";
  for (const StyleDefinition& style : kStyles) {
    out += "<w:style w:type=\"";
    out += style.type;
    out += '"';
    if (style.id == "Normal") out += " w:default=\"1\"";
    out += " w:styleId=\"";
    out += style.id;
    out += "\"><w:name w:val=\"";
    out += style.name;
    out += "\"/>";
    if (!style.based_on.empty()) {
      out += "<w:basedOn w:val=\"";
      out += style.based_on;
      out += "\"/>";
    }
    out += "</w:style>";
  }
  out += "</w:styles>";
  return out;
}

// The nine levels of an abstract numbering of one style, everything after its id.
std::string abstract_num_levels(std::string_view num_fmt, std::string_view lvl_text) {
  std::string out = "\"><w:multiLevelType w:val=\"multilevel\"/>";
  for (int k = 0; k < 9; ++k) {
    out += "<w:lvl w:ilvl=\"";
    append_decimal(out, k);
    out += "\"><w:start w:val=\"1\"/><w:numFmt w:val=\"";
    out += num_fmt;
    out += "\"/><w:lvlText w:val=\"";
    std::string text;
    for (std::size_t i = 0; i < lvl_text.size(); ++i) {
      if (lvl_text.compare(i, 2, "%1") == 0) {
        text += '%';
        append_decimal(text, k + 1);
        ++i;
      } else {
        text += lvl_text[i];
      }
    }
    escape_docx_attribute(text, out);
    out += "\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"";
    append_decimal(out, 720 * (k + 1));
    out += "\" w:hanging=\"360\"/></w:pPr></w:lvl>";
  }
  out += "</w:abstractNum>";
  return out;
}

constexpr std::string_view kAbstractNumStart = "<w:abstractNum w:abstractNumId=\"";

std::string numbering_xml(const std::vector<ListNumbering>& numberings) {
  // A document holds many lists of a few styles: each style's levels are made once and
  // copied for every list of that style.
  struct Style {
    std::string_view num_fmt;
    std::string_view lvl_text;
    std::string levels;
  };
  std::vector<Style> styles;
  std::vector<std::size_t> style_of;
  style_of.reserve(numberings.size());
  const auto style_index = [&](std::string_view num_fmt, std::string_view lvl_text) {
    for (std::size_t s = 0; s < styles.size(); ++s) {
      if (styles[s].num_fmt == num_fmt && styles[s].lvl_text == lvl_text) return s;
    }
    styles.push_back({num_fmt, lvl_text, abstract_num_levels(num_fmt, lvl_text)});
    return styles.size() - 1;
  };
  // Abstract numbering 900 and its instance 1000 give the blank marker of the later
  // paragraphs of a list item.
  const std::size_t blank = style_index("bullet", " ");
  std::size_t size = 512 + styles[blank].levels.size();
  for (const ListNumbering& numbering : numberings) {
    style_of.push_back(style_index(numbering.num_fmt, numbering.lvl_text));
    size += kAbstractNumStart.size() + 24 + styles[style_of.back()].levels.size() + 160;
  }
  std::string out;
  out.reserve(size);
  out += kDeclaration;
  out += "<w:numbering xmlns:w=\"";
  out += kMainNamespace;
  out += "\">";
  const auto write_abstract_num = [&](std::uint64_t id, std::size_t style) {
    out += kAbstractNumStart;
    append_decimal(out, id);
    out += styles[style].levels;
  };
  write_abstract_num(900, blank);
  for (std::size_t i = 0; i < numberings.size(); ++i) write_abstract_num(901 + i, style_of[i]);
  out += "<w:num w:numId=\"1000\"><w:abstractNumId w:val=\"900\"/></w:num>";
  for (std::size_t i = 0; i < numberings.size(); ++i) {
    out += "<w:num w:numId=\"";
    append_decimal(out, 1001 + i);
    out += "\"><w:abstractNumId w:val=\"";
    append_decimal(out, 901 + i);
    out += "\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride w:val=\"";
    append_decimal(out, numberings[i].start_number);
    out += "\"/></w:lvlOverride></w:num>";
  }
  out += "</w:numbering>";
  return out;
}

// The note bodies are given up as they are copied in, so that they are not held twice.
std::string footnotes_xml(std::vector<std::string>&& note_bodies) {
  std::string out;
  std::size_t size = 512;
  for (const std::string& body : note_bodies) size += body.size() + 48;
  out.reserve(size);
  out += kDeclaration;
  out += "<w:footnotes";
  out += kContentNamespaces;
  out +=
      "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
      "</w:footnote><w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r>"
      "<w:continuationSeparator/></w:r></w:p></w:footnote>";
  // Ids start at 2, after the two separators.
  for (std::size_t i = 0; i < note_bodies.size(); ++i) {
    out += "<w:footnote w:id=\"";
    append_decimal(out, i + 2);
    out += "\">";
    out += note_bodies[i].empty() ? "<w:p/>"sv : std::string_view(note_bodies[i]);
    std::string().swap(note_bodies[i]);
    out += "</w:footnote>";
  }
  out += "</w:footnotes>";
  return out;
}

// Appends a relationship up to its target's value.
void start_relationship(std::size_t number, std::string_view kind, std::string& out) {
  out += "<Relationship Id=\"rId";
  append_decimal(out, number);
  out += "\" Type=\"";
  out += kRelationshipType;
  out += kind;
  out += "\" Target=\"";
}

constexpr std::string_view kRelationshipsStart =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// The relationships of the body's part to the package's other parts.
std::string fixed_relationships() {
  std::string out;
  start_relationship(1, "styles", out);
  out += "styles.xml\"/>";
  start_relationship(2, "numbering", out);
  out += "numbering.xml\"/>";
  start_relationship(3, "footnotes", out);
  out += "footnotes.xml\"/>";
  return out;
}

// The relationships of the body's part: the fixed ones, then the hyperlinks and images.
std::string relationships_xml(const std::vector<PackageRelationship>& relationships) {
  const std::string fixed = fixed_relationships();
  std::size_t size = kDeclaration.size() + kRelationshipsStart.size() + fixed.size() + 16;
  for (const PackageRelationship& relationship : relationships) {
    size += relationship.target.size() + 160;
  }
  std::string out;
  out.reserve(size);
  out += kDeclaration;
  out += kRelationshipsStart;
  out += fixed;
  for (std::size_t i = 0; i < relationships.size(); ++i) {
    const PackageRelationship& relationship = relationships[i];
    if (relationship.kind == PackageRelationship::Kind::ExternalLink) {
      start_relationship(i + 4, "hyperlink", out);
      escape_docx_attribute(relationship.target, out);
      out += "\" TargetMode=\"External\"/>";
    } else {
      start_relationship(i + 4, "image", out);
      out += "media/image";
      append_decimal(out, i + 1);
      out += '.';
      out += relationship.info.extension;
      out += "\"/>";
    }
  }
  out += "</Relationships>";
  return out;
}

// Makes the body's relationships those of the notes' part, which lists the same hyperlinks
// and images (so that references in the notes resolve as well as those in the body) and no
// other part.
void make_notes_relationships(std::string& text) {
  text.erase(kDeclaration.size() + kRelationshipsStart.size(), fixed_relationships().size());
}

std::string content_types_xml(const std::vector<PackageRelationship>& relationships) {
  std::string out;
  out += kDeclaration;
  out +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  std::vector<std::string_view> seen;
  for (const PackageRelationship& relationship : relationships) {
    if (relationship.kind != PackageRelationship::Kind::Media) continue;
    const std::string_view extension = relationship.info.extension;
    bool known = false;
    for (const std::string_view s : seen) known = known || s == extension;
    if (known) continue;
    seen.push_back(extension);
    out += "<Default Extension=\"";
    out += extension;
    out += "\" ContentType=\"";
    out += relationship.info.media_type;
    out += "\"/>";
  }
  out +=
      "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
      "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
      "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/></Types>";
  return out;
}

constexpr std::string_view kPackageRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId0\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Calls each with the inline lists a metadata value shows as paragraphs: one per inline or
// text value, per paragraph of a block value, and per such item of a list, nested lists
// flattened.
template <class Each>
void meta_value_inline_lists(const ast::MetaValue& value, Each&& each) {
  // Lists are walked with an explicit stack: metadata can nest as deep as its reader allows.
  std::vector<const ast::MetaValue*> stack{&value};
  while (!stack.empty()) {
    const ast::MetaValue* v = stack.back();
    stack.pop_back();
    if (const auto* inlines = std::get_if<ast::MetaInlines>(&v->variant())) {
      each(inlines->inlines);
    } else if (const auto* text = std::get_if<ast::MetaString>(&v->variant())) {
      ast::Inlines str;
      str.emplace_back(ast::Str{text->text});
      each(str);
    } else if (const auto* blocks = std::get_if<ast::MetaBlocks>(&v->variant())) {
      for (const ast::Block& block : blocks->blocks) {
        if (const auto* plain = std::get_if<ast::Plain>(&block.variant())) {
          each(plain->inlines);
        } else if (const auto* para = std::get_if<ast::Para>(&block.variant())) {
          each(para->inlines);
        }
      }
    } else if (const auto* list = std::get_if<ast::MetaList>(&v->variant())) {
      for (auto it = list->items.rbegin(); it != list->items.rend(); ++it) stack.push_back(&*it);
    }
  }
}

void write_metadata(DocxWriteState& state, const ast::Meta& meta, std::string& out) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"title", "Title"}, {"subtitle", "Subtitle"}, {"author", "Author"}, {"date", "Date"}};
  for (const auto& [key, style_name] : kKeys) {
    const ast::MetaValue* value = meta.find(key);
    if (value == nullptr) continue;
    // A copy, not the binding: clang before 16 cannot capture a structured binding.
    const std::string_view style = style_name;
    meta_value_inline_lists(*value, [&](const ast::Inlines& inlines) {
      write_inline_paragraph(state, style, inlines, out);
    });
  }
}

}  // namespace

Result<std::string, DocxError> write_docx(const ast::Pandoc& document,
                                          const media::ResourceResolver& resources) {
  Budget budget = Budget::unlimited();
  return write_docx(document, resources, budget);
}

Result<std::string, DocxError> write_docx(const ast::Pandoc& document,
                                          const media::ResourceResolver& resources,
                                          Budget& budget) {
  DocxWriteState state(resources);
  state.budget = &budget;
  // Only the identifiers that links name get a bookmark: a heading that nothing links to
  // keeps the identifier the reader makes from its text.
  const ast::DocumentIds ids(document.blocks, budget);
  std::vector<std::string_view> linked;
  const auto count = std::count_if(ids.held().begin(), ids.held().end(),
                                   [&](std::string_view id) { return ids.linked(id); });
  if (budget.charge(BudgetItem::DocumentTree, count * sizeof(std::string_view))) {
    linked.reserve(count);
    for (const std::string_view id : ids.held()) {
      if (ids.linked(id)) linked.push_back(id);
    }
  }
  const ast::AnchorNames anchor_names(linked, kBookmarkRules, budget);
  state.ids = &ids;
  state.anchor_names = &anchor_names;
  // The body is written into a piece a block at a time, each piece copied on into a buffer
  // that grows in place.
  GrowBuffer document_xml;
  std::string piece;
  piece += kDeclaration;
  piece += "<w:document";
  piece += kContentNamespaces;
  piece += "><w:body>";
  write_metadata(state, document.meta, piece);
  for (const ast::Block& block : document.blocks) {
    write_docx_block(state, block, piece);
    if (piece.size() >= kGrowPieceBytes) {
      document_xml.append(piece);
      piece.clear();
    }
  }
  write_leftover_bookmarks(state, piece);
  piece += "<w:sectPr/></w:body></w:document>";
  document_xml.append(piece);
  std::string().swap(piece);
  if (!budget.ok()) return Err{DocxError(package::over_budget(*budget.overrun()))};

  // Each part is made when its turn comes and dropped once stored, so that the large ones
  // (the body, the notes, the relationships of many links) are not all held at once. The
  // relationships are made once: the notes' part lists the body's without its fixed ones.
  package::ZipWriter zip;
  const package::EntryOptions options = package::deflated_entry_options();
  std::optional<DocxError> failure;
  const auto add = [&](std::string_view name, std::string_view text) {
    if (failure) return;
    if (auto zipped = package::add_zip_entry(zip, options, name, text)) {
      failure = package::zip_failure(std::move(*zipped));
    }
  };
  // The links' lines were charged as the links were written: what the parts hold beyond.
  std::uint64_t charged = 0;
  for (const PackageRelationship& relationship : state.relationships) {
    if (relationship.kind == PackageRelationship::Kind::ExternalLink) {
      charged += kRelationshipLineBytes + relationship.target.size();
    }
  }
  const auto charge_relationships = [&](const std::string& text) {
    if (text.size() > charged && !budget.charge(BudgetItem::Output, text.size() - charged)) {
      failure = DocxError(package::over_budget(*budget.overrun()));
    }
  };
  add("[Content_Types].xml", content_types_xml(state.relationships));
  add("_rels/.rels", kPackageRelationships);
  add("word/document.xml", document_xml.view());
  document_xml.release();
  std::string relationships = relationships_xml(state.relationships);
  charge_relationships(relationships);
  add("word/_rels/document.xml.rels", relationships);
  add("word/styles.xml", styles_xml());
  add("word/numbering.xml", numbering_xml(state.list_numberings));
  add("word/footnotes.xml", footnotes_xml(std::move(state.note_bodies)));
  make_notes_relationships(relationships);
  charge_relationships(relationships);
  add("word/_rels/footnotes.xml.rels", relationships);
  if (failure) return Err{std::move(*failure)};
  for (std::size_t i = 0; i < state.relationships.size(); ++i) {
    const PackageRelationship& relationship = state.relationships[i];
    if (relationship.kind != PackageRelationship::Kind::Media) continue;
    std::string name = "word/media/image";
    append_decimal(name, i + 1);
    name += '.';
    name += relationship.info.extension;
    if (auto failure = package::add_zip_entry(zip, options, name, relationship.bytes)) {
      return Err{package::zip_failure(std::move(*failure))};
    }
  }
  auto finished = zip.finish();
  if (!finished) return Err{package::zip_failure(package::zip_error_text(finished.error()))};
  return std::move(finished).value();
}

}  // namespace vel::docx
