#include "docx/error.hpp"

namespace vel::docx {

std::string docx_error_text(const DocxError& error) {
  return package::package_error_text(error, "docx");
}

}  // namespace vel::docx
