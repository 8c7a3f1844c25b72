// The notebook reader: the notebook object, its metadata, and one Div per cell.
#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "ast/anchors.hpp"
#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "core/base64.hpp"
#include "core/sha1.hpp"
#include "ipynb/cell_walk.hpp"
#include "ipynb/notebook.hpp"
#include "markdown/read/reader.hpp"

namespace vel::ipynb {
namespace {

using ast::Attr;
using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;
using media::MediaMap;

// Formats n in decimal; 24 bytes hold the longest result, the 20 characters of the smallest
// int64_t, so to_chars cannot run out of room here.
std::string decimal(std::int64_t n) {
  char buf[24];
  return std::string(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
}

// The text of a value that may be given as a string or as an array of string pieces.
std::string text_of(const JsonValue* value) {
  // A missing value, or one that is neither string nor array, gives the empty string; in an array,
  // pieces that are not strings are skipped, so ["a\n", 1, "b"] gives "a\nb".
  if (value == nullptr) return {};
  if (value->is_string()) return value->text;
  std::string out;
  if (value->is_array()) {
    for (const JsonValue& item : value->items) {
      if (item.is_string()) out += item.text;
    }
  }
  return out;
}

// Returns a pointer to the member's own text, valid as long as the object is; null when the key is
// missing or holds no string.
const std::string* string_member(const JsonValue& object, std::string_view key) {
  const JsonValue* v = object.find(key);
  return v != nullptr && v->is_string() ? &v->text : nullptr;
}

// An execution count must be an integer that fits a signed 64-bit value; 2.0 is none.
bool usable_count(const JsonValue* value, std::string& out) {
  // Only the integer kinds count: a Double such as 2.0 fails, and an Unsigned above INT64_MAX (say
  // 2^63) fails rather than wrapping to a negative count; on failure out is left unchanged.
  if (value == nullptr) return false;
  if (value->kind == JsonValue::Kind::Unsigned &&
      value->u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    out = decimal(static_cast<std::int64_t>(value->u));
    return true;
  }
  if (value->kind == JsonValue::Kind::Signed) {
    out = decimal(value->i);
    return true;
  }
  return false;
}

// Maps the five known MIME types to format names; any other type passes through as it is, so
// "text/x-python" stays "text/x-python".
std::string raw_format_of(std::string_view mime) {
  if (mime == "text/html") return "html";
  if (mime == "text/latex") return "latex";
  if (mime == "text/markdown") return "markdown";
  if (mime == "text/asciidoc") return "asciidoc";
  if (mime == "text/restructuredtext") return "rst";
  return std::string(mime);
}

// Known types get their usual extension ("image/jpeg" gives "jpg"); others take the part after the
// last slash ("image/webp" gives "webp"), or the whole text when there is no slash.
std::string_view image_extension(std::string_view mime) {
  if (mime == "image/png") return "png";
  if (mime == "image/gif") return "gif";
  if (mime == "image/jpeg") return "jpg";
  if (mime == "image/svg+xml") return "svg";
  if (mime == "application/pdf") return "pdf";
  const std::size_t slash = mime.rfind('/');
  return slash == std::string_view::npos ? mime : mime.substr(slash + 1);
}

// Terminal colour sequences run from ESC to the next "m"; an unfinished one drops the rest.
void append_without_escapes(std::string_view text, std::string& out) {
  // Each round keeps the text before the next ESC and skips through the following "m":
  // "\x1b[31mError\x1b[0m" gives "Error", while "ab\x1b[3" gives just "ab".
  while (true) {
    const std::size_t esc = text.find('\x1b');
    if (esc == std::string_view::npos) {
      out += text;
      return;
    }
    out += text.substr(0, esc);
    const std::size_t m = text.find('m', esc + 1);
    if (m == std::string_view::npos) return;
    text.remove_prefix(m + 1);
  }
}

Block code_block(std::vector<std::string> classes, std::string text) {
  return ast::CodeBlock{Attr{{}, std::move(classes), {}}, std::move(text)};
}

// Attachment names of one "{id}-{name}" family: a cell without an id (as before nbformat
// 4.5) shares its names with every other such cell, so later bytes that differ move on to
// "{id}-{n}-{name}" instead of replacing what an earlier cell shows.
struct AttachmentFamily {
  std::size_t next = 0;  // 0 tries the plain name, n tries "{id}-{n}-{name}"
  std::unordered_map<std::string, std::string> key_by_digest;
};

struct Context {
  std::string_view language;
  MediaMap& media;
  std::unordered_map<std::string, AttachmentFamily> families;
  Budget& budget;  // the conversion's, charged by the Markdown cells' reads
  // The header identifiers of the Markdown cells read so far: the cells make one document, so
  // a heading repeated in a later cell gets an identifier of its own.
  markdown::HeaderIdCounts header_ids;
};

std::string store_attachment(Context& ctx, const std::string& id, const std::string& name,
                             std::string bytes) {
  // base is "{id}-{name}"; a cell with no id gives "-{name}", which every id-less cell shares, so
  // they all land in one family.
  const std::string base = id + "-" + name;
  AttachmentFamily& family = ctx.families[base];
  std::string digest = sha1_hex(bytes);
  // Bytes this family already stored, found by their SHA-1, reuse their key, so the same image
  // repeated across cells is kept once.
  if (const auto it = family.key_by_digest.find(digest); it != family.key_by_digest.end()) {
    return it->second;
  }
  // Entries never change once stored (output images are named by their digest), so the
  // candidates passed over before stay taken.
  std::string key;
  // Example for id-less cells showing "pic.png": bytes A take "-pic.png"; different bytes B find
  // it held by A, so next becomes 1 and B takes "-1-pic.png"; A again returns "-pic.png" from the
  // digest table; new bytes C start at next 1, pass B and take "-2-pic.png".
  while (true) {
    key = family.next == 0 ? base : id + "-" + std::to_string(family.next) + "-" + name;
    const auto held = ctx.media.find(key);
    // A key that already holds equal bytes is taken as it is, so the store below only rewrites the
    // same content.
    if (held == ctx.media.end() || held->second == bytes) break;
    ++family.next;
  }
  ctx.media.insert_or_assign(key, std::move(bytes));
  family.key_by_digest.emplace(std::move(digest), key);
  return key;
}

void resolve_attachment(Context& ctx, const JsonValue& cell, const std::string& id,
                        ast::Image& image) {
  // Drops the 11 characters of "attachment:", the prefix markdown_cell_pass checks before calling
  // here.
  std::string name = image.target->url.substr(11);  // after "attachment:"
  const JsonValue* attachments = cell.find("attachments");
  const JsonValue* bundle = attachments != nullptr ? attachments->find(name) : nullptr;
  // With no attachments entry, or one that is no object, the image keeps just the bare name as its
  // target and no bytes are stored.
  if (bundle == nullptr || !bundle->is_object()) {
    image.target->url = std::move(name);
    return;
  }
  // This target stays when the bundle is empty or its base64 does not decode: the image then
  // points at "{id}-{name}" with nothing stored under it.
  std::string target = id + "-" + name;
  if (!bundle->members.empty()) {
    // Members are sorted by key bytes, so front() is the bundle's smallest MIME type, for instance
    // "image/jpeg" before "image/png".
    if (auto bytes = decode_base64(text_of(&bundle->members.front().value))) {
      target = store_attachment(ctx, id, name, std::move(*bytes));
    }
  }
  image.target->url = std::move(target);
}

void mark_link(ast::Link& link) {
  // Only a link with no classes whose whole text is one Str can be an autolink; anything else is
  // left alone.
  if (!link.attr->classes.empty() || link.inlines.size() != 1) return;
  const auto* str = std::get_if<ast::Str>(&link.inlines.front().variant());
  if (str == nullptr) return;
  constexpr std::string_view kMailto = "mailto:";
  const std::string_view url = link.target->url;
  if (url.starts_with(kMailto)) {
    if (url.substr(kMailto.size()) == str->text) link.attr->classes.emplace_back("email");
  } else if (url == str->text) {
    link.attr->classes.emplace_back("uri");
  }
}

// Adjusts what the Markdown reader gave to the notebook's conventions: lists numbered from
// 1, autolinks classed, attachment images renamed to their media names.
void markdown_cell_pass(Context& ctx, const JsonValue& cell, const std::string& id,
                        Blocks& blocks) {
  // The Link callback classes autolinks; the Image callback renames only images whose targets
  // start with "attachment:", leaving others untouched.
  walk_cell_markdown(
      blocks, true, [](ast::Link& link) { mark_link(link); },
      [&](ast::Image& image) {
        if (image.target->url.starts_with("attachment:")) resolve_attachment(ctx, cell, id, image);
      });
}

// The content of a display or result output, chosen from its MIME bundle.
void bundle_content(Context& ctx, const JsonValue& output, Blocks& out) {
  const JsonValue* data = output.find("data");
  if (data == nullptr || !data->is_object()) return;
  // Members are in key-byte order, so "application/pdf" is seen before any "image/..." key, and
  // "image/jpeg" before "image/png".
  for (const JsonMember& entry : data->members) {
    if (!entry.key.starts_with("image/") && entry.key != "application/pdf") continue;
    // Only the first image entry is tried; when it does not decode the text forms follow.
    auto bytes = decode_base64(text_of(&entry.value));
    if (!bytes) break;
    // Output images are named by the SHA-1 of their bytes plus an extension, so equal images in
    // different outputs share one media entry and the insert_or_assign below only rewrites equal
    // bytes.
    std::string name = sha1_hex(*bytes);
    name += '.';
    name += image_extension(entry.key);
    Attr attr;
    const JsonValue* metadata = output.find("metadata");
    const JsonValue* image_metadata = metadata != nullptr ? metadata->find(entry.key) : nullptr;
    // The image's own metadata entry becomes its attributes: {"width": 400} gives width="400", and
    // a string value is used without quotes.
    if (image_metadata != nullptr && image_metadata->is_object()) {
      for (const JsonMember& m : image_metadata->members) {
        attr.attributes.emplace_back(m.key, json_value_text(m.value));
      }
    }
    ctx.media.insert_or_assign(name, std::move(*bytes));
    Inlines image;
    image.emplace_back(ast::Image{std::move(attr), {}, ast::Target{std::move(name), {}}});
    out.emplace_back(ast::Para{std::move(image)});
    return;
  }
  // The fallbacks go in this order: any key ending in "json" (the first by key order, e.g.
  // "application/json") as compact JSON, then text/plain as plain code, then HTML, LaTeX or
  // Markdown as raw blocks; with none of them nothing is added.
  for (const JsonMember& entry : data->members) {
    if (entry.key.size() >= 4 && entry.key.ends_with("json")) {
      out.push_back(code_block({"json"}, compact_json(entry.value)));
      return;
    }
  }
  if (const JsonValue* plain = data->find("text/plain")) {
    out.push_back(code_block({}, text_of(plain)));
    return;
  }
  constexpr std::pair<std::string_view, std::string_view> kRaw[] = {
      {"text/html", "html"}, {"text/latex", "latex"}, {"text/markdown", "markdown"}};
  for (const auto& [mime, format] : kRaw) {
    if (const JsonValue* v = data->find(mime)) {
      out.emplace_back(ast::RawBlock{ast::Format{std::string(format)}, text_of(v)});
      return;
    }
  }
}

Block output_to_block(Context& ctx, const JsonValue& output) {
  ast::Div div;
  const std::string* type = string_member(output, "output_type");
  const std::string output_type = type != nullptr ? *type : std::string();
  // A missing output_type still adds a class, the empty string, and falls to the last branch
  // below.
  div.attr->classes = {"output", output_type};
  if (output_type == "error") {
    for (const std::string_view key : {"ename", "evalue"}) {
      if (const std::string* v = string_member(output, key)) {
        div.attr->attributes.emplace_back(std::string(key), *v);
      }
    }
    // Each string line of the traceback is stripped of colour sequences and followed by "\n", so
    // two lines give "a\nb\n"; lines that are not strings are skipped.
    std::string traceback;
    if (const JsonValue* lines = output.find("traceback"); lines != nullptr && lines->is_array()) {
      for (const JsonValue& line : lines->items) {
        if (!line.is_string()) continue;
        append_without_escapes(line.text, traceback);
        traceback += '\n';
      }
    }
    div.blocks.push_back(code_block({}, std::move(traceback)));
  } else if (output_type == "stream") {
    const std::string* name = string_member(output, "name");
    // A stream without a name is classed "stdout".
    div.attr->classes.push_back(name != nullptr ? *name : std::string("stdout"));
    div.blocks.push_back(code_block({}, text_of(output.find("text"))));
  } else {
    // Every other output type, such as "execute_result" or "display_data", is read the same way:
    // its execution count, if usable, and its MIME bundle.
    std::string count;
    if (usable_count(output.find("execution_count"), count)) {
      div.attr->attributes.emplace_back("execution_count", std::move(count));
    }
    bundle_content(ctx, output, div.blocks);
  }
  return div;
}

Result<Block, NotebookError> cell_to_block(Context& ctx, const JsonValue& cell) {
  const std::string* type_member = string_member(cell, "cell_type");
  // A cell without a cell_type is read as Markdown, and so is any type other than "code" or "raw",
  // through the last branch.
  const std::string cell_type = type_member != nullptr ? *type_member : std::string("markdown");
  const std::string* id_member = string_member(cell, "id");
  const std::string id = id_member != nullptr ? *id_member : std::string();
  std::string source = text_of(cell.find("source"));

  ast::Div div;
  div.attr->identifier = id;
  div.attr->classes = {"cell", cell_type};
  std::string count;
  if (usable_count(cell.find("execution_count"), count)) {
    div.attr->attributes.emplace_back("execution_count", std::move(count));
  }
  const JsonValue* metadata = cell.find("metadata");
  if (metadata != nullptr && metadata->is_object()) {
    // Each metadata member becomes one attribute in key order: {"tags": ["a"]} gives
    // tags="[\"a\"]", while {"name": "x"} gives name="x".
    for (const JsonMember& m : metadata->members) {
      div.attr->attributes.emplace_back(m.key, json_value_text(m.value));
    }
  }

  if (cell_type == "code") {
    div.blocks.push_back(code_block({std::string(ctx.language)}, std::move(source)));
    if (const JsonValue* outputs = cell.find("outputs"); outputs != nullptr && outputs->is_array()) {
      for (const JsonValue& output : outputs->items) {
        if (output.is_object()) div.blocks.push_back(output_to_block(ctx, output));
      }
    }
  } else if (cell_type == "raw") {
    // "format" wins over "raw_mimetype"; either is mapped by raw_format_of, so raw_mimetype
    // "text/latex" gives "latex", and a cell with neither stays "ipynb".
    std::string format = "ipynb";
    if (metadata != nullptr) {
      const JsonValue* given = metadata->find("format");
      if (given == nullptr) given = metadata->find("raw_mimetype");
      if (given != nullptr) format = raw_format_of(json_value_text(*given));
    }
    div.blocks.emplace_back(ast::RawBlock{ast::Format{std::move(format)}, std::move(source)});
  } else {
    // The budget and the header identifier counts are shared by all cells, so a heading repeated
    // in a later cell gets a new identifier and every cell's tree is charged to one budget.
    auto read = markdown::read_gfm(source, ctx.budget, ctx.header_ids);
    if (!read) {
      // Only the Markdown reader's OverBudget keeps its kind; every other Markdown failure becomes
      // Unreadable, with the Markdown error text as the message.
      const auto kind = read.error().kind == markdown::MarkdownError::Kind::OverBudget
                            ? NotebookError::Kind::OverBudget
                            : NotebookError::Kind::Unreadable;
      return Err{NotebookError{kind, markdown::markdown_error_text(read.error())}};
    }
    div.blocks = std::move(read->blocks);
    markdown_cell_pass(ctx, cell, id, div.blocks);
  }
  return Block{std::move(div)};
}

// Jupyter gives every rendered header an anchor named after its text with "-" for each
// space ("Aside: Panel Data" is "#Aside:-Panel-Data"), and notebooks link to those, while the
// Markdown cells name their headers after slugs of their texts. A link to such an anchor that
// no identifier of the notebook answers is pointed at the header's identifier (the first
// header of that anchor). Fails only when the budget refuses the table of anchors.
bool link_jupyter_anchors(Blocks& blocks, Budget& budget) {
  // The identifier table lives only in this scope, so its memory is released before the anchor
  // table below is built.
  std::vector<ast::Link*> dangling;
  {
    const ast::DocumentIds ids(blocks, budget);
    if (!budget.ok()) return false;
    ast::for_each_inline_list(blocks, [&](Inlines& inlines) {
      for (Inline& item : inlines) {
        auto* link = std::get_if<ast::Link>(&item.variant());
        if (link == nullptr) continue;
        const auto id = ast::internal_link_id(link->target->url);
        // Only internal links whose identifier no element of the whole document carries are
        // collected; links that already resolve are kept as they are.
        if (id && !ids.holds(*id)) dangling.push_back(link);
      }
    });
  }
  // With no dangling links, no anchor table is built or charged.
  if (dangling.empty()) return true;
  std::unordered_map<std::string, std::string_view> header_of_anchor;
  // In reading order, so that the first header of an anchor is the one kept.
  bool charged = true;
  ast::walk_block_text(
      blocks, ast::FigureCaption::Last,
      [&](const Block& block) {
        const auto* header = std::get_if<ast::Header>(&block.variant());
        // Once a charge fails, later headers are skipped, and headers without an identifier are
        // never anchors.
        if (!charged || header == nullptr || header->attr->identifier.empty()) return;
        std::string anchor = ast::inlines_to_string(header->inlines);
        std::replace(anchor.begin(), anchor.end(), ' ', '-');
        charged = budget.charge(BudgetItem::DocumentTree, anchor.size() + sizeof(std::string_view));
        // try_emplace keeps the first header for an anchor; the stored view points into that
        // header's identifier, which the rewriting of link targets below leaves unchanged.
        header_of_anchor.try_emplace(std::move(anchor), header->attr->identifier);
      },
      [](const Inlines&) {});
  if (!charged) return false;
  for (ast::Link* link : dangling) {
    // The lookup uses the URL past its first character, so "#Aside:-Panel-Data" looks up
    // "Aside:-Panel-Data"; links with no matching anchor stay dangling.
    const auto found = header_of_anchor.find(std::string(link->target->url.substr(1)));
    if (found != header_of_anchor.end()) link->target->url = "#" + std::string(found->second);
  }
  return true;
}

// Recursion stops at the named depth, which also bounds the native stack.
Result<ast::MetaValue, std::string> json_to_meta_value(const JsonValue& value, std::size_t depth) {
  // Top-level members start at depth 0, so up to 101 nested levels convert and the 102nd fails.
  if (depth > kMaxNotebookMetaDepth) {
    return Err{"metadata nested deeper than " + std::to_string(kMaxNotebookMetaDepth)};
  }
  switch (value.kind) {
    // Null becomes an empty string, and numbers keep their compact JSON text: 4 gives "4", and -3
    // gives "-3".
    case JsonValue::Kind::Null: return ast::MetaValue{ast::MetaString{}};
    case JsonValue::Kind::Bool: return ast::MetaValue{ast::MetaBool{value.boolean}};
    case JsonValue::Kind::Unsigned:
    case JsonValue::Kind::Signed:
    case JsonValue::Kind::Double: return ast::MetaValue{ast::MetaString{compact_json(value)}};
    case JsonValue::Kind::String: return ast::MetaValue{ast::MetaString{value.text}};
    case JsonValue::Kind::Array: {
      ast::MetaList list;
      for (const JsonValue& item : value.items) {
        auto converted = json_to_meta_value(item, depth + 1);
        if (!converted) return Err{std::move(converted).error()};
        list.items.push_back(std::move(converted).value());
      }
      return ast::MetaValue{std::move(list)};
    }
    case JsonValue::Kind::Object: {
      ast::MetaMap map;
      for (const JsonMember& m : value.members) {
        auto converted = json_to_meta_value(m.value, depth + 1);
        if (!converted) return Err{std::move(converted).error()};
        map.map.insert_or_assign(m.key, std::move(converted).value());
      }
      return ast::MetaValue{std::move(map)};
    }
  }
  // Reached only for a kind value outside the enumeration.
  return ast::MetaValue{ast::MetaString{}};
}

std::string notebook_language(const JsonValue* metadata) {
  // kernelspec.language is preferred over language_info.name; metadata that is missing or is no
  // object, or that has neither string, gives "python".
  if (metadata == nullptr || !metadata->is_object()) return "python";
  if (const JsonValue* kernelspec = metadata->find("kernelspec")) {
    if (const JsonValue* language = kernelspec->find("language");
        language != nullptr && language->is_string()) {
      return language->text;
    }
  }
  if (const JsonValue* info = metadata->find("language_info")) {
    if (const JsonValue* name = info->find("name"); name != nullptr && name->is_string()) {
      return name->text;
    }
  }
  return "python";
}

NotebookError unreadable(std::string message) {
  return NotebookError{NotebookError::Kind::Unreadable, std::move(message)};
}

Result<media::DocumentWithMedia, NotebookError> parse_notebook(std::string_view text,
                                                               Budget& budget) {
  auto parsed = parse_json_value(text);
  if (!parsed) return Err{unreadable(ast::json_error_text(parsed.error()))};
  const JsonValue& notebook = *parsed;
  if (!notebook.is_object()) {
    return Err{NotebookError{NotebookError::Kind::NotANotebook, "not a JSON object"}};
  }
  const JsonValue* cells = notebook.find("cells");
  if (cells == nullptr || !cells->is_array()) {
    return Err{NotebookError{NotebookError::Kind::NotANotebook, "no cells array"}};
  }
  const JsonValue* metadata = notebook.find("metadata");
  const std::string language = notebook_language(metadata);

  media::DocumentWithMedia result{ast::empty_document(), {}};
  // ctx holds a reference to result.media, so every image stored while reading the cells lands in
  // the returned result.
  Context ctx{language, result.media, {}, budget, {}};
  for (const JsonValue& cell : cells->items) {
    // Cells that are not objects are skipped; the first cell that fails ends the whole read.
    if (!cell.is_object()) continue;
    auto block = cell_to_block(ctx, cell);
    if (!block) return Err{std::move(block).error()};
    result.document.blocks.push_back(std::move(block).value());
  }
  // Runs only after all cells are read, because a link in one cell may answer a header in another.
  if (!link_jupyter_anchors(result.document.blocks, budget)) {
    return Err{NotebookError{NotebookError::Kind::OverBudget,
                             budget_overrun_text(*budget.overrun())}};
  }

  ast::Meta jupyter;
  // The conversion's own error text is dropped here; the caller rebuilds the same message from the
  // depth limit.
  const auto add = [&](const std::string& key, const JsonValue& value) -> bool {
    auto converted = json_to_meta_value(value, 0);
    if (!converted) return false;
    jupyter.insert_or_assign(key, std::move(converted).value());
    return true;
  };
  const std::string depth_message =
      "metadata nested deeper than " + std::to_string(kMaxNotebookMetaDepth);
  // Notebook metadata members and the top-level nbformat and nbformat_minor all go into one map
  // stored as the document's "jupyter" metadata entry.
  if (metadata != nullptr && metadata->is_object()) {
    for (const JsonMember& m : metadata->members) {
      if (!add(m.key, m.value)) return Err{unreadable(depth_message)};
    }
  }
  for (const std::string key : {"nbformat", "nbformat_minor"}) {
    if (const JsonValue* v = notebook.find(key); v != nullptr && !add(key, *v)) {
      return Err{unreadable(depth_message)};
    }
  }
  result.document.meta.insert_or_assign("jupyter", ast::MetaValue{ast::MetaMap{std::move(jupyter)}});
  return result;
}

}  // namespace

std::string notebook_error_text(const NotebookError& error) {
  switch (error.kind) {
    case NotebookError::Kind::Unreadable: return "not a readable notebook: " + error.message;
    case NotebookError::Kind::NotANotebook: return "not a notebook: " + error.message;
    case NotebookError::Kind::OverBudget: return error.message;
  }
  // Reached only for a kind value outside the enumeration.
  return error.message;
}

std::string json_value_text(const JsonValue& value) {
  // Strings come back unquoted unless empty: "abc" gives abc, "" gives "\"\"", 3 gives 3.
  if (value.is_string() && !value.text.empty()) return value.text;
  return compact_json(value);
}

Result<ast::Pandoc, NotebookError> read_notebook(std::string_view text) {
  // Without a caller's budget the read runs under an unlimited one, so only bad JSON, a
  // non-notebook, a refused Markdown cell or too-deep metadata can fail it.
  Budget budget = Budget::unlimited();
  return read_notebook(text, budget);
}

Result<ast::Pandoc, NotebookError> read_notebook(std::string_view text, Budget& budget) {
  auto result = parse_notebook(text, budget);
  if (!result) return Err{std::move(result).error()};
  // The collected media are discarded; only the document tree is returned.
  return std::move(result->document);
}

Result<media::DocumentWithMedia, NotebookError> read_notebook_with_media(std::string_view text) {
  Budget budget = Budget::unlimited();
  return parse_notebook(text, budget);
}

Result<media::DocumentWithMedia, NotebookError> read_notebook_with_media(std::string_view text,
                                                                         Budget& budget) {
  return parse_notebook(text, budget);
}

}  // namespace vel::ipynb
