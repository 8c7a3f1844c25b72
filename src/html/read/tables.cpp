// Tables.
#include "html/read/internal.hpp"

namespace vel::html::read {

Status convert_table(Context&, NodeId, ast::Blocks&) { return Unit{}; }

}  // namespace vel::html::read
