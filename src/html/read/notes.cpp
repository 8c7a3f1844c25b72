// Endnotes: read into the notes table before the main conversion, copied into each reference.
#include "html/read/internal.hpp"

namespace vel::html::read {

void fill_notes_table(Context&, NodeId) {}

const ast::Blocks* note_reference(const Context&, NodeId) { return nullptr; }

}  // namespace vel::html::read
