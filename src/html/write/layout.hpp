#pragma once
// The marker bytes the renderers write where a line could be broken or where content
// must not be measured, and the pass that turns the marked text into the output.
#include <string>

namespace vel::html {

// A breakable space: before each attribute and for each Space inline. Literals in the
// renderers write it as "\0" inside std::string_view literals.
inline constexpr char kBreakableSpace = '\0';
// A soft break: for each SoftBreak inline.
inline constexpr char kSoftBreakMark = '\x01';
// The start of code content, which is never measured for line breaking.
inline constexpr char kUnmeasuredStart = '\x02';

/// Returns the output text of marked text, built in marked's own buffer: both space
/// markers become one space each and the code-start marker is dropped; nothing else
/// changes.
std::string layout_pass(std::string marked);

}  // namespace vel::html
