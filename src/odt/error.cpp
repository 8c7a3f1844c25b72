/*
 * Formats an ODT failure with the package layer's shared text, naming the format odt.
 */
#include "odt/error.hpp"

namespace vel::odt {

std::string odt_error_text(const OdtError& error) {
  return package::package_error_text(error, "odt");
}

}  // namespace vel::odt
