// The names the output gives the document's identifiers, and the identifiers of the lines of
// code blocks that have one.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "core/text.hpp"
#include "html/write/escape.hpp"
#include "html/write/render.hpp"

namespace vel::html {
namespace {

using namespace std::string_view_literals;

// What remembering one name takes: the view, the hash node and its bucket.
constexpr std::uint64_t kEntryBytes = 64;

constexpr ast::AnchorRules kRules{ast::is_xml_safe_id, nullptr, ast::xml_safe_id};

// The number a name ends in, saturated: only its comparison with a count of lines matters.
std::uint64_t trailing_number(std::string_view digits) {
  if (digits.size() > std::numeric_limits<std::uint64_t>::digits10) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  std::uint64_t n = 0;
  for (const char c : digits) n = n * 10 + static_cast<std::uint64_t>(c - '0');
  return n;
}

CodeLineNames code_line_names(HtmlRenderContext& ctx) {
  const OwnIdPrefixes& own = own_id_prefixes(ctx);
  // The identifiers were kept only when some were renamed; otherwise they are gathered again.
  std::optional<ast::DocumentIds> gathered;
  const ast::DocumentIds& ids = own.ids ? *own.ids : gathered.emplace(*ctx.document, *ctx.budget);
  CodeLineNames lines;
  if (!ctx.budget->charge(BudgetItem::DocumentTree, ids.held().size() * 2 * kEntryBytes)) {
    return lines;
  }
  for (const std::string_view held : ids.held()) {
    const std::string_view name = own.names ? own.names->name(held) : held;
    lines.written.insert(name);
    if (const std::optional<std::string_view> head = before_number(name)) {
      const std::uint64_t n = trailing_number(name.substr(head->size()));
      const auto [at, added] = lines.numbered.emplace(*head, n);
      if (!added) at->second = std::min(at->second, n);
    }
  }
  return lines;
}

}  // namespace

std::optional<std::string_view> before_number(std::string_view text) {
  std::size_t start = text.size();
  while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
  if (start == text.size() || text[start] == '0') return std::nullopt;
  return text.substr(0, start);
}

std::optional<ast::AnchorNames> made_names(const ast::DocumentIds& ids, Budget& budget) {
  const std::vector<std::string_view>& held = ids.held();
  if (std::all_of(held.begin(), held.end(), ast::is_xml_safe_id)) return std::nullopt;
  return std::optional<ast::AnchorNames>(std::in_place, held, kRules, budget);
}

std::string_view id_name(HtmlRenderContext& ctx, std::string_view id) {
  // Browsers take tabs and line ends out of a link's target, and parsers fold them and the
  // other controls into other characters: such an identifier is written under a made name.
  if (ast::is_xml_safe_id(id)) return id;
  const OwnIdPrefixes& own = own_id_prefixes(ctx);
  return own.names ? own.names->name(id) : id;
}

void write_id_attribute(std::string& out, std::string_view id, HtmlRenderContext& ctx) {
  out += " id=\""sv;
  if (!escape_identifier(out, id)) escape_attribute(out, id_name(ctx, id));
  out += '"';
}

void write_attributes(std::string& out, const ast::Attr& attr, HtmlRenderContext& ctx) {
  if (!attr.identifier.empty()) write_id_attribute(out, attr.identifier, ctx);
  write_class_attribute(out, attr.classes);
  for (const auto& [key, value] : attr.attributes) write_key_value_attribute(out, key, value);
}

void write_link_target(std::string& out, std::string_view url, HtmlRenderContext& ctx) {
  const std::optional<std::string_view> fragment = ast::internal_link_id(url);
  if (!fragment) {
    escape_attribute(out, url);
    return;
  }
  // Only a link that names an identifier needing a made name, as written or
  // percent-decoded, is written otherwise: browsers find the others as the link has them.
  if (fragment->find('%') == std::string_view::npos) {
    out += '#';
    if (escape_identifier(out, *fragment)) return;
    out.pop_back();
  } else if (ast::is_xml_safe_id(*fragment) &&
             ast::is_xml_safe_id(percent_decode_bytes(*fragment))) {
    escape_attribute(out, url);
    return;
  }
  const OwnIdPrefixes& own = own_id_prefixes(ctx);
  if (own.ids && own.names) {
    if (const std::optional<std::string_view> id = own.ids->link_target(url)) {
      out += '#';
      escape_attribute(out, own.names->name(*id));
      return;
    }
  }
  escape_attribute(out, url);
}

std::string_view code_line_separator(HtmlRenderContext& ctx, std::string_view name,
                                     std::size_t lines) {
  if (!ctx.code_lines) ctx.code_lines = code_line_names(ctx);
  CodeLineNames& known = *ctx.code_lines;
  std::string key(name);
  if (const auto found = known.separators.find(key); found != known.separators.end()) {
    return found->second;
  }
  // A separator is taken when a line's name would be one the output holds, or, for any but
  // "-", when the block's name and the separator without its last "-" make a name that
  // another block's lines follow with "-". Each name the output holds takes one separator
  // at most in each way, so the search ends within twice their number.
  const auto taken = [&](const std::string& separator) {
    std::string head = key + separator;
    if (const auto found = known.numbered.find(head);
        found != known.numbered.end() && found->second <= lines) {
      return true;
    }
    if (separator == "-") return false;
    head.pop_back();
    return known.written.contains(head);
  };
  std::string separator = "-";
  for (std::size_t n = 1; taken(separator); ++n) {
    separator = n == 1 ? "-line-" : "-line" + std::to_string(n) + "-";
  }
  return known.separators.emplace(std::move(key), std::move(separator)).first->second;
}

}  // namespace vel::html
