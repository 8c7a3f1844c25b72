// The conversion pipeline: picks reader and writer by format id.
#include "front/pipeline.hpp"

#include <utility>

#include "core/check.hpp"
#include "core/stack.hpp"
#include "core/utf8.hpp"
#include "front/components.hpp"

namespace vel::front {

std::string convert_error_text(const ConvertError& error) {
  const std::string name(format_display_name(error.format));
  switch (error.kind) {
    case ConvertError::Kind::OutputOnly:
      return "cannot read " + name + ": it is an output-only format";
    case ConvertError::Kind::Invalid:
      // A writer's other failures read "input" too: the caller sees one wording for both.
      return "invalid " + name + " input: " + error.message;
    case ConvertError::Kind::TooLarge:
      return "cannot write " + name + ": " + error.message;
  }
  return {};
}

Result<std::string_view, ConvertError> check_utf8_input(std::string_view input,
                                                        DocFormat format) {
  // The input cannot change during the run, so checking it in place is as good as a copy.
  if (const auto fault = check_utf8(input)) {
    return Err{ConvertError{ConvertError::Kind::Invalid, format,
                            "not UTF-8: " + utf8_error_text(*fault)}};
  }
  return input;
}

namespace {

// Checks what every read does before its reader runs, and gives the text the reader gets.
Result<std::string_view, ConvertError> prepare_input(std::string_view input, DocFormat format,
                                                     InputOrigin origin) {
  if (is_output_only(format)) return Err{ConvertError{ConvertError::Kind::OutputOnly, format, {}}};
  if (reads_utf8_text(format) && origin != InputOrigin::ValidUtf8) {
    return check_utf8_input(input, format);
  }
  return input;
}

ConvertError invalid(DocFormat format, std::string&& message) {
  return ConvertError{ConvertError::Kind::Invalid, format, std::move(message)};
}

// Whether the limit a budget passed is the output's own, or the room the output shares with
// the tree, which the writer's output filled.
bool output_overrun(const Budget& budget) {
  const auto& overrun = budget.overrun();
  return overrun &&
         (overrun->what == BudgetItem::Output || overrun->what == BudgetItem::TreeAndOutput);
}

// A writer can pass a limit on what the input built (the document tree grows as a writer lays
// out a table the input spans wide, or copies part of the tree): that limit is the input's,
// and its error names the input's format. The output's limits are the writer's own.
ConvertError named_after_limit(ConvertError error, const Budget& budget, DocFormat from) {
  if (budget.overrun() && !output_overrun(budget)) error.format = from;
  return error;
}

}  // namespace

Result<ast::Pandoc, ConvertError> read_document(std::string_view input, DocFormat format,
                                                InputOrigin origin) {
  Budget budget(input.size());
  return read_document(input, format, budget, origin);
}

Result<ast::Pandoc, ConvertError> read_document(std::string_view input, DocFormat format,
                                                Budget& budget, InputOrigin origin) {
  auto text = prepare_input(input, format, origin);
  if (!text) return Err{std::move(text).error()};
  // Every format that is not output-only has its reader.
  const ReadFn read = reader_for(format);
  VEL_CHECK(read != nullptr);
  auto document = read(*text, budget);
  if (!document) return Err{invalid(format, std::move(document).error())};
  return std::move(document).value();
}

Result<DocumentWithMedia, ConvertError> read_document_with_media(std::string_view input,
                                                                 DocFormat format,
                                                                 InputOrigin origin) {
  Budget budget(input.size());
  return read_document_with_media(input, format, budget, origin);
}

Result<DocumentWithMedia, ConvertError> read_document_with_media(std::string_view input,
                                                                 DocFormat format,
                                                                 Budget& budget,
                                                                 InputOrigin origin) {
  const ReadWithMediaFn read = media_reader_for(format);
  if (read == nullptr) {
    auto document = read_document(input, format, budget, origin);
    if (!document) return Err{std::move(document).error()};
    return DocumentWithMedia{std::move(document).value(), MediaMap{}};
  }
  auto text = prepare_input(input, format, origin);
  if (!text) return Err{std::move(text).error()};
  auto result = read(*text, budget);
  if (!result) return Err{invalid(format, std::move(result).error())};
  return std::move(result).value();
}

Result<std::string, ConvertError> write_document(const ast::Pandoc& document, DocFormat format,
                                                 const ResourceResolver& resources) {
  Budget budget = Budget::unlimited();
  return write_document(document, format, resources, budget);
}

Result<std::string, ConvertError> write_document(const ast::Pandoc& document, DocFormat format,
                                                 const ResourceResolver& resources,
                                                 Budget& budget) {
  // Every format has its writer.
  const WriteFn write = writer_for(format);
  VEL_CHECK(write != nullptr);
  // A data: URI in an image reference is answered before the given resolver is asked.
  const media::DataUriResolver with_data_uris = media::data_uri_resolver(resources);
  auto output = write(document, with_data_uris, budget);
  if (!output) {
    ConvertError error = invalid(format, std::move(output).error());
    // The input may be valid: it is the output that would be too large.
    if (output_overrun(budget)) error.kind = ConvertError::Kind::TooLarge;
    return Err{std::move(error)};
  }
  return std::move(output).value();
}

namespace {

Result<std::string, ConvertError> convert_here(std::string_view input, DocFormat from,
                                               DocFormat to, InputOrigin origin) {
  // One budget for the whole conversion: the reader charges what it builds (and a package
  // reader raises the input size it counts), then the writer charges its output.
  Budget budget(input.size());
  // Images are kept only for the outputs that embed or attach them.
  const bool keeps_media = to == DocFormat::Docx || to == DocFormat::Odt ||
                           to == DocFormat::Epub || to == DocFormat::Ipynb;
  if (keeps_media) {
    auto read = read_document_with_media(input, from, budget, origin);
    if (!read) return Err{std::move(read).error()};
    const media::MediaMapResolver resources = media::media_map_resolver(read->media);
    auto output = write_document(read->document, to, resources, budget);
    if (!output) return Err{named_after_limit(std::move(output).error(), budget, from)};
    return output;
  }
  auto document = read_document(input, from, budget, origin);
  if (!document) return Err{std::move(document).error()};
  auto output = write_document(*document, to, media::no_resources(), budget);
  if (!output) return Err{named_after_limit(std::move(output).error(), budget, from)};
  return output;
}

}  // namespace

Result<std::string, ConvertError> convert_core(std::string_view input, DocFormat from,
                                               DocFormat to, InputOrigin origin) {
  // The readers, the writers and the tree's own copies and destructors recurse as deep as
  // the readers' limits allow; the caller's thread may have far less stack than that.
  return with_stack_room(kConversionStack,
                         [&] { return convert_here(input, from, to, origin); });
}

}  // namespace vel::front
