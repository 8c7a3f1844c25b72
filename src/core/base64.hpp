#pragma once
// Base64 encoding in the standard alphabet.
#include <cstddef>
#include <string>
#include <string_view>

namespace vel {

/// Returns bytes in standard base64 ("=" padding). With a line length of 0 the text is one
/// unbroken run; otherwise it is cut into lines of that many characters, every line (the
/// last included) ending in a line feed, and no bytes give a single line feed.
std::string base64_encode(std::string_view bytes, std::size_t line_length);

}  // namespace vel
