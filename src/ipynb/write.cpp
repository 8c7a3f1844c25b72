// The notebook writer: blocks grouped into cells, each cell as a JSON object, the whole
// printed in nbformat 4.5's indented text form.
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>

#include "ast/helpers.hpp"
#include "ast/note_budget.hpp"
#include "core/base64.hpp"
#include "core/sha1.hpp"
#include "core/text_map.hpp"
#include "ipynb/cell_walk.hpp"
#include "ipynb/notebook.hpp"
#include "markdown/write/writer.hpp"

namespace vel::ipynb {
namespace {

using ast::Attr;
using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;

// Notebooks hold base64 in lines of 76 characters, every line (the last included) ending in
// a line feed, so no bytes give a lone line feed.
constexpr std::size_t kBase64LineLength = 76;

std::string notebook_base64(std::string_view bytes) {
  std::string text = encode_base64(bytes, kBase64LineLength);
  text.push_back('\n');
  return text;
}

// The text cut after every line feed, each piece keeping it; a last piece without one is
// kept when not empty.
JsonValue source_lines(std::string_view text) {
  JsonValue lines = JsonValue::array();
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    lines.items.push_back(JsonValue::string(std::string(text.substr(0, end))));
    text.remove_prefix(end);
  }
  return lines;
}

// Jupyter joins traceback entries with line feeds itself, so they are written without
// theirs; a text the reader made (every entry ending in a line feed) then comes back the
// same, pass after pass.
JsonValue traceback_lines(std::string_view text) {
  JsonValue lines = JsonValue::array();
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    lines.items.push_back(JsonValue::string(std::string(text.substr(0, lf))));
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

std::string join_block_texts(const Blocks& blocks) {
  std::string out;
  for (const Block& block : blocks) {
    if (const auto* code = std::get_if<ast::CodeBlock>(&block.variant())) {
      out += code->text;
    } else if (const auto* raw = std::get_if<ast::RawBlock>(&block.variant())) {
      out += raw->text;
    }
  }
  return out;
}

// Decided by the reference's extension alone, exactly as written (so "JPG" is no JPEG).
std::string_view image_mime_type(std::string_view reference) {
  const std::size_t dot = reference.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? reference : reference.substr(dot + 1);
  if (ext == "jpeg" || ext == "jpg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "pdf") return "application/pdf";
  return "image/png";
}

std::string raw_mimetype(std::string_view format) {
  if (format == "rst") return "text/restructuredtext";
  if (format == "html") return "text/html";
  if (format == "latex") return "text/latex";
  if (format == "markdown") return "text/markdown";
  if (format == "asciidoc") return "text/asciidoc";
  return std::string(format);
}

const std::string* first_attribute(const Attr& attr, std::string_view key) {
  for (const auto& [k, v] : attr.attributes) {
    if (k == key) return &v;
  }
  return nullptr;
}

// Metadata values walked with a work list: each entry's JSON slot is made before its
// children are queued, and a slot list is never grown after that, so the pointers hold.
JsonValue meta_value_to_json(const ast::MetaValue& root) {
  JsonValue out;
  std::vector<std::pair<const ast::MetaValue*, JsonValue*>> work{{&root, &out}};
  while (!work.empty()) {
    // Named copies, not a structured binding: clang before 16 cannot capture a binding.
    const ast::MetaValue* const value = work.back().first;
    JsonValue* const slot = work.back().second;
    work.pop_back();
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, ast::MetaMap>) {
            *slot = JsonValue::object();
            slot->members.reserve(x.map.size());
            // Meta iterates in key byte order with unique keys: already an object's order.
            for (const ast::MetaEntry& entry : x.map) slot->members.push_back({entry.key, {}});
            std::size_t i = 0;
            for (const ast::MetaEntry& entry : x.map) {
              work.emplace_back(&entry.value, &slot->members[i++].value);
            }
          } else if constexpr (std::is_same_v<T, ast::MetaList>) {
            *slot = JsonValue::array();
            slot->items.resize(x.items.size());
            for (std::size_t i = 0; i < x.items.size(); ++i) {
              work.emplace_back(&x.items[i], &slot->items[i]);
            }
          } else if constexpr (std::is_same_v<T, ast::MetaBool>) {
            slot->kind = JsonValue::Kind::Bool;
            slot->boolean = x.value;
          } else if constexpr (std::is_same_v<T, ast::MetaString>) {
            *slot = attribute_value_json(x.text);
          }
          // MetaInlines and MetaBlocks have no JSON form: they stay null.
        },
        value->variant());
  }
  return out;
}

// nbformat 4.5 knows three cell types. A cell of any other type (a type of a later version,
// or a heading cell left over from version 3) was read as Markdown, and is written as the
// Markdown cell it holds.
std::string_view written_cell_type(const std::vector<std::string>& classes) {
  if (classes.size() < 2) return "markdown";
  const std::string& type = classes[1];
  return type == "code" || type == "raw" ? std::string_view(type) : "markdown";
}

// nbformat 4.5 knows four output types. An output of any other type was read from its data,
// as a display is, and is written as one.
std::string_view written_output_type(const std::vector<std::string>& classes) {
  if (classes.size() < 2) return "display_data";
  const std::string& type = classes[1];
  return type == "execute_result" || type == "stream" || type == "error"
             ? std::string_view(type)
             : "display_data";
}

class NotebookWriter {
 public:
  NotebookWriter(const ast::Pandoc& document, const media::ResourceResolver& resources,
                 Budget& budget)
      : resources_(resources), budget_(budget), ids_(document.blocks, budget) {
    // A derived id must not repeat one the document gives.
    for (const Block& block : document.blocks) {
      if (const ast::Div* div = cell_div(block); div != nullptr && !div->attr->identifier.empty()) {
        used_ids_.insert(div->attr->identifier);
      }
    }
  }

  static const ast::Div* cell_div(const Block& block) {
    const auto* div = std::get_if<ast::Div>(&block.variant());
    if (div == nullptr || div->attr->classes.empty() || div->attr->classes[0] != "cell") {
      return nullptr;
    }
    return div;
  }

  JsonValue cell_to_json(std::string_view cell_type, const Attr& attr,
                         std::span<const Block> blocks) {
    JsonValue cell = JsonValue::object();
    JsonValue metadata = JsonValue::object();
    std::optional<JsonValue> count;
    for (const auto& [key, value] : attr.attributes) {
      if (key == "execution_count") {
        count = attribute_value_json(value);
      } else {
        metadata.add(key, attribute_value_json(value));
      }
    }
    // Built in attribute order, so a hostile number of attributes costs no quadratic
    // insertion; a later attribute with the same key wins.
    metadata.order_members();
    cell.set("cell_type", JsonValue::string(std::string(cell_type)));
    std::string source;
    if (cell_type == "code") {
      JsonValue outputs = JsonValue::array();
      bool have_source = false;
      for (const Block& block : blocks) {
        if (const auto* code = std::get_if<ast::CodeBlock>(&block.variant());
            code != nullptr && !have_source) {
          source = code->text;
          have_source = true;
        } else if (auto output = output_to_json(block)) {
          outputs.items.push_back(std::move(*output));
        }
      }
      cell.set("execution_count", count ? std::move(*count) : JsonValue{});
      cell.set("outputs", std::move(outputs));
    } else if (cell_type == "raw") {
      for (const Block& block : blocks) {
        if (const auto* raw = std::get_if<ast::RawBlock>(&block.variant())) source += raw->text;
      }
      metadata.erase("format");
      metadata.erase("raw_mimetype");
      if (!blocks.empty()) {
        if (const auto* raw = std::get_if<ast::RawBlock>(&blocks.front().variant());
            raw != nullptr && raw->format->text != "ipynb") {
          metadata.set("raw_mimetype", JsonValue::string(raw_mimetype(raw->format->text)));
        }
      }
    } else {
      JsonValue attachments = JsonValue::object();
      source = markdown_source(blocks, attachments);
      attachments.order_members();
      if (!attachments.members.empty()) cell.set("attachments", std::move(attachments));
    }
    cell.set("metadata", std::move(metadata));
    cell.set("source", source_lines(source));
    cell.set("id", JsonValue::string(attr.identifier.empty() ? derived_id(cell)
                                                             : attr.identifier));
    return cell;
  }

  const media::ResourceResolver& resources() const { return resources_; }

 private:
  // A UUID-shaped id from the digest of the cell's compact text. Identical cells would get
  // identical ids, which a notebook may not hold: a repeat is derived again from the text
  // followed by 1, 2, ... until it is free. Each digest remembers the suffix it got to, so
  // the next identical cell starts there: every suffix below it gave an id already taken,
  // and taken ids stay taken. Many identical cells then cost one digest each, not a digest
  // for every cell before them.
  std::string derived_id(const JsonValue& cell) {
    const std::string compact = compact_json(cell);
    const std::string digest = sha1_hex(compact);
    std::uint64_t& next = next_suffix_[digest];
    std::string id = next == 0 ? uuid_form(digest)
                               : uuid_form(sha1_hex(compact + std::to_string(next)));
    while (used_ids_.contains(id)) {
      ++next;
      id = uuid_form(sha1_hex(compact + std::to_string(next)));
    }
    ++next;
    used_ids_.insert(id);
    return id;
  }

  static std::string uuid_form(std::string_view h) {
    std::string id;
    id.reserve(36);
    id.append(h.substr(0, 8)).append("-").append(h.substr(8, 4)).append("-4");
    id.append(h.substr(12, 3)).append("-8").append(h.substr(15, 3)).append("-");
    id.append(h.substr(18, 12));
    return id;
  }

  // The Markdown of a cell, its resolvable images attached; works on a copy, so the
  // document stays as it was. The copy costs what the cell's part of the tree does.
  std::string markdown_source(std::span<const Block> blocks, JsonValue& attachments) {
    std::optional<Blocks> copy = ast::charged_copy(budget_, blocks);
    if (!copy) return {};
    std::unordered_set<std::string> attached;
    walk_cell_markdown(*copy, false, [](ast::Link&) {},
                       [&](ast::Image& image) { attach(image, attachments, attached); });
    auto written =
        markdown::write_notebook_markdown(ast::document_from_blocks(std::move(*copy)), ids_,
                                          budget_);
    if (!written) return {};  // the overrun stays in the budget
    std::string text = std::move(written).value();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // An image drawn many times in one cell is attached, and encoded, once: the resolver gives
  // a target the same bytes every time, so a later entry would only repeat the first.
  void attach(ast::Image& image, JsonValue& attachments,
              std::unordered_set<std::string>& attached) {
    if (!attached.contains(image.target->url)) {
      const std::string* encoded = encoded_image(image.target->url);
      if (encoded == nullptr) return;
      if (!budget_.charge(BudgetItem::Output, encoded->size())) return;
      JsonValue bundle = JsonValue::object();
      bundle.set(image_mime_type(image.target->url), JsonValue::string(std::string(*encoded)));
      attachments.add(image.target->url, std::move(bundle));
      attached.insert(image.target->url);
    }
    image.target->url.insert(0, "attachment:");
  }

  // The base64 text of an image target's bytes, or null when it has none. Each target is
  // resolved and encoded once, however many cells and outputs show it.
  const std::string* encoded_image(const std::string& target) {
    auto found = encoded_.find(target);
    if (found == encoded_.end()) {
      std::optional<std::string> encoded;
      if (auto bytes = resources_.resolve(target)) encoded = notebook_base64(*bytes);
      found = encoded_.emplace(target, std::move(encoded)).first;
    }
    return found->second ? &*found->second : nullptr;
  }

  std::optional<JsonValue> output_to_json(const Block& block) {
    const auto* div = std::get_if<ast::Div>(&block.variant());
    if (div == nullptr || div->attr->classes.empty() || div->attr->classes[0] != "output") {
      return std::nullopt;
    }
    const Attr& attr = *div->attr;
    const std::string_view output_type = written_output_type(attr.classes);
    JsonValue output = JsonValue::object();
    output.set("output_type", JsonValue::string(std::string(output_type)));
    if (output_type == "error") {
      for (const std::string_view key : {"ename", "evalue"}) {
        const std::string* value = first_attribute(attr, key);
        output.set(key, JsonValue::string(value != nullptr ? *value : std::string()));
      }
      output.set("traceback", traceback_lines(join_block_texts(div->blocks)));
      return output;
    }
    if (output_type == "stream") {
      output.set("name", JsonValue::string(attr.classes.size() > 2 ? attr.classes[2] : "stdout"));
      output.set("text", source_lines(join_block_texts(div->blocks)));
      return output;
    }
    if (output_type == "execute_result") {
      const std::string* count = first_attribute(attr, "execution_count");
      output.set("execution_count", count != nullptr ? attribute_value_json(*count) : JsonValue{});
    }
    JsonValue data = JsonValue::object();
    JsonValue metadata = JsonValue::object();
    for (const Block& child : div->blocks) {
      const Inlines* inlines = nullptr;
      if (const auto* plain = std::get_if<ast::Plain>(&child.variant())) inlines = &plain->inlines;
      if (const auto* para = std::get_if<ast::Para>(&child.variant())) inlines = &para->inlines;
      if (inlines != nullptr) {
        for (const Inline& node : *inlines) {
          const auto* image = std::get_if<ast::Image>(&node.variant());
          if (image == nullptr) continue;
          const std::string* encoded = encoded_image(image->target->url);
          if (encoded == nullptr) continue;
          if (!budget_.charge(BudgetItem::Output, encoded->size())) continue;
          data.add(std::string(image_mime_type(image->target->url)),
                   JsonValue::string(std::string(*encoded)));
          for (const auto& [key, value] : image->attr->attributes) {
            metadata.add(key, attribute_value_json(value));
          }
        }
      } else if (const auto* code = std::get_if<ast::CodeBlock>(&child.variant())) {
        const auto& classes = code->attr->classes;
        if (std::find(classes.begin(), classes.end(), "json") != classes.end()) {
          data.add("application/json", attribute_value_json(code->text));
        } else {
          data.add("text/plain", source_lines(code->text));
        }
      } else if (const auto* raw = std::get_if<ast::RawBlock>(&child.variant())) {
        const std::string_view format = raw->format->text;
        const std::string_view mime = format == "html"    ? "text/html"
                                      : format == "latex" ? "text/latex"
                                                          : "text/markdown";
        data.add(std::string(mime), source_lines(raw->text));
      }
    }
    data.order_members();
    metadata.order_members();
    output.set("data", std::move(data));
    output.set("metadata", std::move(metadata));
    return output;
  }

  const media::ResourceResolver& resources_;
  Budget& budget_;
  // The notebook's identifiers: a link in one cell may name an element of another.
  const ast::DocumentIds ids_;
  std::unordered_set<std::string> used_ids_;
  // The suffix that the next cell of each digest tries first (see derived_id).
  std::unordered_map<std::string, std::uint64_t> next_suffix_;
  TextMap<std::optional<std::string>> encoded_;  // see encoded_image
};

}  // namespace

JsonValue attribute_value_json(std::string_view text) {
  auto parsed = parse_json_value(text);
  if (parsed) return std::move(parsed).value();
  return JsonValue::string(std::string(text));
}

Result<std::string, NotebookError> write_notebook(const ast::Pandoc& document,
                                                  const media::ResourceResolver& resources) {
  Budget budget = Budget::unlimited();
  return write_notebook(document, resources, budget);
}

Result<std::string, NotebookError> write_notebook(const ast::Pandoc& document,
                                                  const media::ResourceResolver& resources,
                                                  Budget& budget) {
  const std::uint64_t spent_before = budget.spent(BudgetItem::Output);
  NotebookWriter writer(document, resources, budget);
  JsonValue cells = JsonValue::array();
  // The run of ordinary blocks since the last cell Div, as [run_start, i).
  const Blocks& all = document.blocks;
  std::size_t run_start = 0;
  const auto flush_run = [&](std::size_t end) {
    if (end > run_start) {
      cells.items.push_back(writer.cell_to_json(
          "markdown", Attr{}, std::span<const Block>(all.data() + run_start, end - run_start)));
    }
  };
  for (std::size_t i = 0; i < all.size() && budget.ok(); ++i) {
    const ast::Div* div = NotebookWriter::cell_div(all[i]);
    if (div == nullptr) continue;
    flush_run(i);
    run_start = i + 1;
    cells.items.push_back(writer.cell_to_json(written_cell_type(div->attr->classes),
                                              *div->attr, div->blocks));
  }
  flush_run(all.size());

  JsonValue metadata = JsonValue::object();
  if (const ast::MetaValue* jupyter = document.meta.find("jupyter")) {
    if (const auto* map = std::get_if<ast::MetaMap>(&jupyter->variant())) {
      for (const ast::MetaEntry& entry : map->map) {
        if (entry.key == "nbformat" || entry.key == "nbformat_minor") continue;
        metadata.members.push_back({entry.key, meta_value_to_json(entry.value)});
      }
    }
  }
  JsonValue notebook = JsonValue::object();
  notebook.set("cells", std::move(cells));
  notebook.set("metadata", std::move(metadata));
  notebook.set("nbformat", JsonValue::unsigned_integer(4));
  notebook.set("nbformat_minor", JsonValue::unsigned_integer(5));

  // The printed text holds everything charged so far once more, and its layout besides:
  // charged before it is made.
  if (!budget.charge(BudgetItem::Output, budget.spent(BudgetItem::Output) - spent_before)) {
    return Err{NotebookError{NotebookError::Kind::OverBudget,
                             budget_overrun_text(*budget.overrun())}};
  }
  std::string out;
  out.reserve(128);
  print_json_pretty(notebook, out);
  out += '\n';
  return out;
}

}  // namespace vel::ipynb
