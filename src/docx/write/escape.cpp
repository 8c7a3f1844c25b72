// The two escapes of every text the DOCX writer puts into its XML.
#include <array>
#include <string>
#include <string_view>

#include "docx/write/render.hpp"

namespace vel::docx {
namespace {

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD

// Bytes that need a closer look: those with an entity, the controls XML cannot carry (tab
// is the only one kept; line ends vanish, as Word's text runs hold none) and the lead byte
// of U+FFFE and U+FFFF. Every other byte is copied in runs.
constexpr std::array<bool, 256> special_bytes(bool attribute) {
  std::array<bool, 256> special{};
  for (int b = 0; b < 0x20; ++b) special[b] = b != '\t';
  special[0xEF] = true;
  special['&'] = special['<'] = special['>'] = true;
  special['"'] = attribute;
  return special;
}

template <bool kAttribute>
constexpr std::array<bool, 256> kSpecialBytes = special_bytes(kAttribute);

template <bool kAttribute>
void append_escaped(std::string_view text, std::string& out) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (!kSpecialBytes<kAttribute>[b]) continue;
    std::string_view replacement;
    std::size_t length = 1;
    switch (b) {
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
      case 0xEF: {
        // U+FFFE is EF BF BE and U+FFFF is EF BF BF; every other character stays.
        if (i + 2 >= text.size() || static_cast<unsigned char>(text[i + 1]) != 0xBF) continue;
        const auto last = static_cast<unsigned char>(text[i + 2]);
        if (last != 0xBE && last != 0xBF) continue;
        replacement = kReplacementChar;
        length = 3;
        break;
      }
      default:  // a control: dropped
        break;
    }
    out.append(text.substr(copied, i - copied));
    out.append(replacement);
    i += length - 1;
    copied = i + 1;
  }
  out.append(text.substr(copied));
}

}  // namespace

void escape_docx_text(std::string_view text, std::string& out) {
  append_escaped<false>(text, out);
}

void escape_docx_attribute(std::string_view text, std::string& out) {
  append_escaped<true>(text, out);
}

}  // namespace vel::docx
