// The book identifier: derived from the blocks alone, so the same document always gives the
// same book bytes without a clock or a random source.
#include "ast/debug_text.hpp"
#include "epub/epub_writer.hpp"

namespace vel::epub {

namespace {

// FNV-1a with the 64-bit offset basis and prime, carried in a 128-bit state.
struct BookHash {
  unsigned __int128 hash = 0xcbf29ce484222325ULL;

  void add(std::string_view text) {
    constexpr unsigned __int128 kPrime = 0x100000001b3ULL;
    for (const char c : text) {
      hash ^= static_cast<unsigned char>(c);
      hash *= kPrime;
    }
  }

  std::string identifier() const;
};

std::string BookHash::identifier() const {
  unsigned __int128 rest = hash;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string digits(32, '0');
  for (int i = 31; i >= 0; --i) {
    digits[static_cast<std::size_t>(i)] = kDigits[static_cast<unsigned>(rest & 0xF)];
    rest >>= 4;
  }
  std::string out;
  out.reserve(36);
  out.append(digits, 0, 8);
  out += '-';
  out.append(digits, 8, 4);
  out += '-';
  out.append(digits, 12, 4);
  out += '-';
  out.append(digits, 16, 4);
  out += '-';
  out.append(digits, 20, 12);
  return out;
}

}  // namespace

std::string epub_uuid_of_text(std::string_view text) {
  BookHash hash;
  hash.add(text);
  return hash.identifier();
}

std::string epub_uuid(const ast::Pandoc& document) {
  // The debug text of a large tree is several times the tree: hashed as it is printed.
  BookHash hash;
  ast::debug_text_pieces(document.blocks, [&](std::string_view piece) { hash.add(piece); });
  return hash.identifier();
}

}  // namespace vel::epub
