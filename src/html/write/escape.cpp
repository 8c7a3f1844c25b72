#include "html/write/escape.hpp"

#include <array>

#include "ast/anchors.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "html/known_attributes.hpp"

namespace vel::html {
namespace {

using namespace std::string_view_literals;

enum class EscapeMode { None, Text, Attribute, Identifier };

// The bytes that need a closer look in a mode: those with an entity, the controls and the
// lead byte of U+FFFE and U+FFFF. Every other byte is copied as it is, in runs.
constexpr std::array<bool, 256> special_bytes(EscapeMode mode) {
  std::array<bool, 256> special{};
  for (int b = 0; b < 0x20; ++b) {
    special[b] = mode == EscapeMode::Identifier || (b != '\t' && b != '\n' && b != '\r');
  }
  special[0xEF] = true;
  if (mode != EscapeMode::None) special['&'] = special['<'] = special['>'] = true;
  if (mode == EscapeMode::Attribute || mode == EscapeMode::Identifier) {
    special['"'] = special['\''] = true;
  }
  return special;
}

template <EscapeMode kMode>
constexpr std::array<bool, 256> kSpecialBytes = special_bytes(kMode);

// Appends text from its first special byte at index first on, replacing what needs it.
template <EscapeMode kMode>
[[gnu::noinline]] void append_escaped_from(std::string& out, std::string_view text,
                                           std::size_t first) {
  std::size_t copied = 0;
  for (std::size_t i = first; i < text.size(); ++i) {
    if (!kSpecialBytes<kMode>[static_cast<unsigned char>(text[i])]) continue;
    std::string_view replacement = kReplacementChar;
    std::size_t length = 1;
    switch (text[i]) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '"':
        replacement = "&quot;";
        break;
      case '\'':
        replacement = "&#39;";
        break;
      default:
        length = xml_unsafe_char_length(text, i);
        if (length == 0) continue;
    }
    out.append(text.substr(copied, i - copied));
    out.append(replacement);
    i += length - 1;
    copied = i + 1;
  }
  out.append(text.substr(copied));
}

template <EscapeMode kMode>
void append_escaped(std::string& out, std::string_view text) {
  // Most texts hold no special byte at all: they are scanned and copied whole, without the
  // replacing loop's setup.
  std::size_t first = 0;
  while (first < text.size() && !kSpecialBytes<kMode>[static_cast<unsigned char>(text[first])]) {
    ++first;
  }
  if (first == text.size()) {
    out.append(text);
  } else {
    append_escaped_from<kMode>(out, text, first);
  }
}

constexpr bool is_key_delimiter(char32_t c) {
  return c == '"' || c == '\'' || c == '<' || c == '>' || c == '=' || c == '/' || c == '&';
}

}  // namespace

void escape_html(std::string& out, std::string_view text) {
  append_escaped<EscapeMode::Text>(out, text);
}

void escape_attribute(std::string& out, std::string_view text) {
  append_escaped<EscapeMode::Attribute>(out, text);
}

bool escape_identifier(std::string& out, std::string_view id) {
  // One pass finds the first byte to look at, as for any attribute; identifiers rarely hold
  // one.
  std::size_t first = 0;
  while (first < id.size() &&
         !kSpecialBytes<EscapeMode::Identifier>[static_cast<unsigned char>(id[first])]) {
    ++first;
  }
  if (first == id.size()) {
    out.append(id);
    return true;
  }
  if (!ast::is_xml_safe_id(id.substr(first))) return false;
  append_escaped_from<EscapeMode::Attribute>(out, id, first);
  return true;
}

void append_clean(std::string& out, std::string_view text) {
  append_escaped<EscapeMode::None>(out, text);
}

void write_attributes(std::string& out, const ast::Attr& attr) {
  if (!attr.identifier.empty()) {
    out += " id=\""sv;
    escape_attribute(out, attr.identifier);
    out += '"';
  }
  write_class_attribute(out, attr.classes);
  for (const auto& [key, value] : attr.attributes) write_key_value_attribute(out, key, value);
}

void write_class_attribute(std::string& out, const std::vector<std::string>& classes) {
  if (classes.empty()) return;
  out += " class=\""sv;
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (i > 0) out += ' ';
    escape_attribute(out, classes[i]);
  }
  out += '"';
}

std::string attribute_name(std::string_view key) {
  std::string name;
  std::size_t pos = 0;
  while (pos < key.size()) {
    const std::size_t start = pos;
    const char32_t c = next_char(key, pos);
    // White space may not stand in an attribute name either.
    if (!unicode::is_white_space(c) && !is_key_delimiter(c)) {
      name.append(key.substr(start, pos - start));
    }
  }
  return name;
}

std::string key_value_attribute_name(std::string_view key) {
  std::string name = attribute_name(key);
  if (!key.starts_with("data-") && !is_known_attribute(key)) name.insert(0, "data-");
  return name;
}

void write_key_value_attribute(std::string& out, std::string_view key, std::string_view value) {
  out += " "sv;
  append_clean(out, key_value_attribute_name(key));
  out += "=\"";
  escape_attribute(out, value);
  out += '"';
}

}  // namespace vel::html
