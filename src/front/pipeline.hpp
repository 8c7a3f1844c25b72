#pragma once
// The conversion pipeline: read the input into a tree, write the tree as the output.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "core/stack.hpp"
#include "front/format.hpp"
#include "media/media.hpp"

namespace vel::front {

// The media types are the formats' own; the front end only hands them through.
using media::DocumentWithMedia;
using media::MediaMap;
using media::ResourceResolver;

/// Why a conversion failed.
struct ConvertError {
  enum class Kind : std::uint8_t {
    OutputOnly,  // the input format can only be written
    Invalid,     // a reader or a writer refused the document; `message` says why
    TooLarge,    // the writer's output passed its limit; `message` says which
  };
  Kind kind;
  DocFormat format;
  std::string message;
  bool operator==(const ConvertError&) const = default;
};

/// Returns the text a caller reads for a failed conversion.
std::string convert_error_text(const ConvertError& error);

/// Returns true for the formats whose reader takes UTF-8 text that the pipeline checks first.
constexpr bool reads_utf8_text(DocFormat format) {
  return format == DocFormat::CommonMark || format == DocFormat::Gfm ||
         format == DocFormat::PandocMarkdown || format == DocFormat::Html ||
         format == DocFormat::Ipynb;
}

/// Where the input bytes came from: a Python str is valid UTF-8 by construction, so its
/// encoding is not checked again.
enum class InputOrigin : std::uint8_t { Bytes, ValidUtf8 };

/// Returns the input as text when it is valid UTF-8, else an Invalid error for format.
Result<std::string_view, ConvertError> check_utf8_input(std::string_view input, DocFormat format);

/// Reads input as format; fails for an output-only format or a document the reader refuses.
Result<ast::Pandoc, ConvertError> read_document(std::string_view input, DocFormat format,
                                                InputOrigin origin = InputOrigin::Bytes);

/// Reads input as format keeping the images a package or notebook carries; other formats
/// give an empty map.
Result<DocumentWithMedia, ConvertError> read_document_with_media(
    std::string_view input, DocFormat format, InputOrigin origin = InputOrigin::Bytes);

/// Writes a document as format; the package and notebook writers fetch images through
/// resources, after data: URIs. Nothing limits the output: the document was built by the
/// caller, not read from an input.
Result<std::string, ConvertError> write_document(const ast::Pandoc& document, DocFormat format,
                                                 const ResourceResolver& resources);

// The same steps under one conversion's budget (convert_core hands one from the read to the
// write): they fail too when the budget refuses what the reader builds or the writer writes.
// read_document and read_document_with_media above make a budget for their input's length.
Result<ast::Pandoc, ConvertError> read_document(std::string_view input, DocFormat format,
                                                Budget& budget,
                                                InputOrigin origin = InputOrigin::Bytes);
Result<DocumentWithMedia, ConvertError> read_document_with_media(
    std::string_view input, DocFormat format, Budget& budget,
    InputOrigin origin = InputOrigin::Bytes);
Result<std::string, ConvertError> write_document(const ast::Pandoc& document, DocFormat format,
                                                 const ResourceResolver& resources,
                                                 Budget& budget);

/// The stack a conversion is given: the deepest trees the readers' limits let through,
/// read, written, copied, compared and freed, take at most 1.9 MiB in an optimised build
/// (1.5 at -O3) and 2.1 MiB unoptimised, measured for every reader, kind of container and
/// writer by bench/stack_depth.py; the address sanitizer's frames take 4.8 MiB. Each has
/// about three times that.
inline constexpr std::size_t kConversionStack =
    std::size_t{kAddressSanitizer ? 16 : 6} << 20;

/// Converts input from one format to another; the output is UTF-8 text except for DOCX,
/// ODT and EPUB. Fails with the first error met. Runs where kConversionStack bytes of stack
/// are free: on the caller's stack when it has that much left, else on a stack of that size
/// (throws std::bad_alloc when none can be mapped).
Result<std::string, ConvertError> convert_core(std::string_view input, DocFormat from,
                                               DocFormat to,
                                               InputOrigin origin = InputOrigin::Bytes);

}  // namespace vel::front
