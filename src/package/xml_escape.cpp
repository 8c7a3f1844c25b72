#include "package/xml_escape.hpp"

#include "core/text.hpp"

namespace vel::package {

void append_escaped_xml(std::string& out, std::string_view text) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view replacement;
    std::size_t length = 1;
    switch (text[i]) {
      case '&': replacement = "&amp;"; break;
      case '<': replacement = "&lt;"; break;
      case '>': replacement = "&gt;"; break;
      case '"': replacement = "&quot;"; break;
      case '\'': replacement = "&#39;"; break;
      default:
        // A control character would make the part ill-formed; a NUL would also pass for the
        // writers' own placeholder bytes.
        length = xml_unsafe_char_length(text, i);
        if (length == 0) continue;
        replacement = kReplacementChar;
    }
    out.append(text.substr(copied, i - copied));
    out.append(replacement);
    i += length - 1;
    copied = i + 1;
  }
  out.append(text.substr(copied));
}

std::string escape_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped_xml(out, text);
  return out;
}

}  // namespace vel::package
