#pragma once
// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "=" padding.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vel {

/// Returns bytes in base64 with padding; with line_length > 0, a line feed after every
/// line_length characters (not after the last), otherwise one line.
std::string encode_base64(std::string_view bytes, std::size_t line_length = 0);

/// Returns the bytes of a base64 text, leniently: padding optional, white space skipped, "="
/// ends the data; nothing when another character that is not a digit appears.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace vel
