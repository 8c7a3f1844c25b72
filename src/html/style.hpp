#pragma once
// The declarations of a style attribute, read the same way by the HTML reader and writer.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/text.hpp"

namespace vel::html {

/// Calls declaration(property, value) for each "property: value" of a style, both trimmed,
/// until it returns false; declarations without ":" are passed over.
template <class Declaration>
void for_each_declaration(std::string_view style, Declaration&& declaration) {
  std::size_t start = 0;
  while (start <= style.size()) {
    std::size_t end = style.find(';', start);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view part = style.substr(start, end - start);
    const std::size_t colon = part.find(':');
    if (colon != std::string_view::npos) {
      if (!declaration(trim(part.substr(0, colon)), trim(part.substr(colon + 1)))) return;
    }
    start = end + 1;
  }
}

/// Returns whether a style declares a width of its own.
inline bool declares_width(std::string_view style) {
  bool found = false;
  for_each_declaration(style, [&](std::string_view property, std::string_view) {
    found = property == "width";
    return !found;
  });
  return found;
}

/// Appends declarations to a style, after a ";" and a space where the style has some.
inline void append_declarations(std::string& style, std::string_view declarations) {
  if (!style.empty() && !style.ends_with(';')) style += ';';
  if (!style.empty()) style += ' ';
  style += declarations;
}

}  // namespace vel::html
