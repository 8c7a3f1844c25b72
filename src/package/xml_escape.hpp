#pragma once
// Attribute values of the package writers' XML parts (ODT, EPUB).
#include <string>
#include <string_view>

namespace vel::package {

/// Appends text as an XML attribute value: "&", "<", ">", '"' and "'" as references, and
/// characters XML cannot carry (C0 controls but tab, line feed and carriage return, U+FFFE,
/// U+FFFF) as U+FFFD; everything else unchanged. Cannot fail.
void append_escaped_xml(std::string& out, std::string_view text);

/// Returns text escaped as append_escaped_xml does. Cannot fail.
std::string escape_xml(std::string_view text);

}  // namespace vel::package
