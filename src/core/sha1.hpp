#pragma once
// SHA-1, for identifiers derived from content (not for security).
#include <string>
#include <string_view>

namespace vel {

/// Returns the SHA-1 digest of bytes as 40 lowercase hexadecimal digits; cannot fail.
std::string sha1_hex(std::string_view bytes);

}  // namespace vel
