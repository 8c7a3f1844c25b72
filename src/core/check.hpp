#pragma once
// The one way conversion code reports a broken internal invariant. Conversion code
// does not throw otherwise; the module boundary turns this into a Python exception.
#include <stdexcept>
#include <string>

namespace vel {

/// Thrown only for a broken internal invariant; caught at the module boundary.
class InternalFault : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] void internal_fault(const char* condition, const char* file, int line);

}  // namespace vel

#define VEL_CHECK(cond)                                             \
  do {                                                              \
    if (!(cond)) ::vel::internal_fault(#cond, __FILE__, __LINE__);  \
  } while (false)
