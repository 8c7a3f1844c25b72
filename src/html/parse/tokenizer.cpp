#include "html/parse/tokenizer.hpp"

namespace vel::html::parse {

enum class Tokenizer::State : std::uint8_t { Data };

Tokenizer::Tokenizer(std::string_view utf8_input) : in_(utf8_input), state_(State::Data), return_state_(State::Data) {}

void Tokenizer::next(Token& token) {
  token = Token{};
  done_ = true;
}

void Tokenizer::switch_to(TokenizerState) {}
void Tokenizer::set_last_start_tag(std::string_view name) { last_start_tag_ = name; }
void Tokenizer::set_cdata_allowed(bool allowed) { cdata_allowed_ = allowed; }

}  // namespace vel::html::parse
