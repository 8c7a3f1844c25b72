// The HTML tokenizer: the first byte picks the starting state (low three bits), whether
// CDATA sections are allowed (bit 3) and whether the state follows the start tags the way
// the tree builder switches it (bit 4); the rest is the text, any bytes at all.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "check.hpp"
#include "core/utf8.hpp"
#include "html/parse/tokenizer.hpp"

using vel::html::parse::Token;
using vel::html::parse::TokenKind;
using vel::html::parse::TokenizerState;

namespace {

bool has_ascii_upper(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::uint8_t bits = data[0];
  const TokenizerState states[] = {TokenizerState::Data,       TokenizerState::RcData,
                                   TokenizerState::RawText,    TokenizerState::ScriptData,
                                   TokenizerState::PlainText,  TokenizerState::CdataSection};
  const bool follow_tags = bits & 16;
  const bool valid_utf8 = !vel::check_utf8(text);

  vel::html::parse::Tokenizer tokenizer(text);
  tokenizer.switch_to(states[(bits & 7) % 6]);
  tokenizer.set_cdata_allowed(bits & 8);
  if (bits & 32) tokenizer.set_last_start_tag("title");

  Token token;
  std::size_t count = 0;
  std::size_t out_bytes = 0;
  bool last_was_text = false;
  while (true) {
    tokenizer.next(token);
    if (token.kind == TokenKind::EndOfFile) break;
    // Every token takes at least one byte of input.
    VEL_FUZZ_REQUIRE(++count <= text.size());
    out_bytes += token.name.size() + token.data.size();
    for (const auto& a : token.attributes) out_bytes += a.name.size() + a.value.size();
    if (valid_utf8) {
      VEL_FUZZ_REQUIRE(!vel::check_utf8(token.name) && !vel::check_utf8(token.data));
    }
    switch (token.kind) {
      case TokenKind::Characters:
        // Runs are maximal, but for text that ends where a CDATA section starts.
        VEL_FUZZ_REQUIRE(!token.data.empty());
        VEL_FUZZ_REQUIRE(!last_was_text || text.find("<![CDATA[") != std::string_view::npos);
        break;
      case TokenKind::StartTag: {
        VEL_FUZZ_REQUIRE(!token.name.empty() && !has_ascii_upper(token.name));
        std::unordered_set<std::string> names;
        for (const auto& a : token.attributes) {
          VEL_FUZZ_REQUIRE(!a.name.empty() && !has_ascii_upper(a.name));
          VEL_FUZZ_REQUIRE(names.insert(a.name).second);
          if (valid_utf8) VEL_FUZZ_REQUIRE(!vel::check_utf8(a.name) && !vel::check_utf8(a.value));
        }
        if (follow_tags) {
          const std::string& name = token.name;
          if (name == "title" || name == "textarea") tokenizer.switch_to(TokenizerState::RcData);
          if (name == "style" || name == "xmp") tokenizer.switch_to(TokenizerState::RawText);
          if (name == "script") tokenizer.switch_to(TokenizerState::ScriptData);
          if (name == "plaintext") tokenizer.switch_to(TokenizerState::PlainText);
          if (name == "svg") tokenizer.set_cdata_allowed(true);
          if (name == "p") tokenizer.set_cdata_allowed(false);
        }
        break;
      }
      case TokenKind::EndTag:
        VEL_FUZZ_REQUIRE(!token.name.empty() && !has_ascii_upper(token.name));
        VEL_FUZZ_REQUIRE(token.attributes.empty() && !token.self_closing);
        break;
      case TokenKind::Doctype:
        VEL_FUZZ_REQUIRE(token.has_name || token.name.empty());
        break;
      default:
        break;
    }
    last_was_text = token.kind == TokenKind::Characters;
  }
  // No byte grows past three (U+FFFD for U+0000; references are never longer than their text
  // by more), so the output stays linear in the input.
  VEL_FUZZ_REQUIRE(out_bytes <= 3 * text.size());
  for (int i = 0; i < 2; ++i) {
    tokenizer.next(token);
    VEL_FUZZ_REQUIRE(token.kind == TokenKind::EndOfFile);
  }
  return 0;
}
