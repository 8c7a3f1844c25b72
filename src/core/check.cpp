/*
 * Throws an InternalFault naming the failed condition, its file and its line.
 */
#include "core/check.hpp"

namespace vel {

void internal_fault(const char* condition, const char* file, int line) {
  throw InternalFault(std::string("internal fault: ") + condition + " at " + file + ":" +
                      std::to_string(line));
}

}  // namespace vel
