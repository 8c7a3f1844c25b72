#pragma once
// The readers and writers the pipeline dispatches to, one table row per format. Each entry
// hands back the component's own error already turned into its text.
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ast/tree.hpp"
#include "core/result.hpp"
#include "front/format.hpp"
#include "media/media.hpp"

namespace vel::front {

// The media types are the formats' own; the front end only hands them through.
using media::DocumentWithMedia;
using media::MediaMap;
using media::ResourceResolver;

/// Reads a whole input (validated UTF-8 for the text formats) into a tree.
using ReadFn = Result<ast::Pandoc, std::string> (*)(std::string_view input);
/// Reads a whole input into a tree and the image bytes it carries.
using ReadWithMediaFn = Result<DocumentWithMedia, std::string> (*)(std::string_view input);
/// Writes a tree; only the package and notebook writers use the resolver.
using WriteFn = Result<std::string, std::string> (*)(const ast::Pandoc& document,
                                                     const ResourceResolver& resources);

/// Returns the reader of a format, or null when the format has no reader in this build.
ReadFn reader_for(DocFormat format);

/// Returns the reader that also keeps images, or null when the format has none of its own
/// (the pipeline then uses the plain reader and an empty map).
ReadWithMediaFn media_reader_for(DocFormat format);

/// Returns the writer of a format, or null when the format has no writer in this build.
WriteFn writer_for(DocFormat format);

// Adapters that give every component the table's shape, so a new format takes one row.

/// A reader returning Result<Pandoc, E>, with its error text function.
template <auto read, auto error_text>
Result<ast::Pandoc, std::string> adapt_reader(std::string_view input) {
  auto result = read(input);
  if (!result) return Err{std::string(error_text(result.error()))};
  return std::move(result).value();
}

/// A reader returning Result<DocumentWithMedia, E>, with its error text function.
template <auto read, auto error_text>
Result<DocumentWithMedia, std::string> adapt_media_reader(std::string_view input) {
  auto result = read(input);
  if (!result) return Err{std::string(error_text(result.error()))};
  return std::move(result).value();
}

/// A text writer that cannot fail: either appends to a string or returns one.
template <auto write>
Result<std::string, std::string> adapt_text_writer(const ast::Pandoc& document,
                                                   const ResourceResolver&) {
  if constexpr (std::is_invocable_v<decltype(write), const ast::Pandoc&, std::string&>) {
    std::string out;
    write(document, out);
    return out;
  } else {
    return std::string(write(document));
  }
}

/// A writer that fetches images and may fail: returns Result<std::string, E>.
template <auto write, auto error_text>
Result<std::string, std::string> adapt_resource_writer(const ast::Pandoc& document,
                                                       const ResourceResolver& resources) {
  auto result = write(document, resources);
  if (!result) return Err{std::string(error_text(result.error()))};
  return std::move(result).value();
}

}  // namespace vel::front
