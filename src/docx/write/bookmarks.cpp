// Bookmarks: a destination for every identifier that an internal link of the document names,
// and the links to them as hyperlinks to a bookmark rather than to a relationship.
#include <algorithm>
#include <string>
#include <string_view>

#include "docx/write/render.hpp"

namespace vel::docx {
namespace {

// What remembering one identifier as bookmarked takes: the view, the hash node and its bucket.
constexpr std::uint64_t kWrittenEntryBytes = 64;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_name_char(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '_'; }

bool usable_bookmark_name(std::string_view id) {
  if (id.empty() || id.size() > kMaxBookmarkName || !is_ascii_letter(id[0])) return false;
  for (const char c : id) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

// Word tells bookmark names apart without regard to case.
void fold_bookmark_name(std::string_view name, std::string& key) {
  for (const char c : name) key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The identifier's letters, digits and "_" with every other character (a UTF-8 sequence
// counting as one) as "_", after an "x" when it does not start with a letter; the n-th
// candidate (from 1) ends in "_" and n, the rest cut to fit.
std::string make_bookmark_name(std::string_view id, std::size_t n) {
  std::string name;
  if (id.empty() || !is_ascii_letter(id[0])) name += 'x';
  for (const char c : id) {
    if (is_name_char(c)) {
      name += c;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      name += '_';  // the first byte of a character; the bytes that continue it add nothing
    }
  }
  std::string suffix;
  if (n > 0) {
    suffix += '_';
    append_decimal(suffix, n);
  }
  name.resize(std::min(name.size(), kMaxBookmarkName - suffix.size()));
  return name + suffix;
}

void append_bookmark_start(std::uint64_t id, std::string_view name, std::string& out) {
  out += "<w:bookmarkStart w:id=\"";
  append_decimal(out, id);
  out += "\" w:name=\"";
  escape_docx_attribute(name, out);
  out += "\"/>";
}

void append_bookmark_end(std::uint64_t id, std::string& out) {
  out += "<w:bookmarkEnd w:id=\"";
  append_decimal(out, id);
  out += "\"/>";
}

}  // namespace

const ast::AnchorRules kBookmarkRules{usable_bookmark_name, fold_bookmark_name,
                                      make_bookmark_name};

std::optional<std::string_view> claim_bookmark(DocxWriteState& state, const ast::Attr& attr) {
  const std::string_view id = attr.identifier;
  if (id.empty() || !state.ids->linked(id) || state.bookmarked.count(id) != 0) {
    return std::nullopt;
  }
  if (!state.budget->charge(BudgetItem::Output, kWrittenEntryBytes)) return std::nullopt;
  state.bookmarked.insert(id);
  return state.anchor_names->name(id);
}

void queue_bookmark(DocxWriteState& state, const ast::Attr& attr) {
  if (const auto name = claim_bookmark(state, attr)) state.pending_bookmarks.push_back(*name);
}

void write_pending_bookmarks(DocxWriteState& state, std::string& out) {
  for (const std::string_view name : state.pending_bookmarks) {
    const std::uint64_t id = state.next_bookmark_id++;
    append_bookmark_start(id, name, out);
    append_bookmark_end(id, out);
  }
  state.pending_bookmarks.clear();
}

void write_leftover_bookmarks(DocxWriteState& state, std::string& out) {
  if (state.pending_bookmarks.empty()) return;
  out += "<w:p>";
  write_pending_bookmarks(state, out);
  out += "</w:p>";
}

std::optional<std::uint64_t> open_bookmark(DocxWriteState& state, const ast::Attr& attr,
                                           std::string& out) {
  const auto name = claim_bookmark(state, attr);
  if (!name) return std::nullopt;
  const std::uint64_t id = state.next_bookmark_id++;
  append_bookmark_start(id, *name, out);
  return id;
}

void close_bookmark(std::optional<std::uint64_t> id, std::string& out) {
  if (id) append_bookmark_end(*id, out);
}

std::optional<std::string_view> link_bookmark(const DocxWriteState& state, std::string_view url) {
  const auto id = state.ids->link_target(url);
  if (!id) return std::nullopt;
  return state.anchor_names->name(*id);
}

}  // namespace vel::docx
