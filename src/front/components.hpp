#pragma once
// The readers and writers the pipeline dispatches to, one table row per format. Each entry
// hands back the component's own error already turned into its text.
#include <string>
#include <string_view>
#include <utility>

#include "ast/tree.hpp"
#include "core/budget.hpp"
#include "core/result.hpp"
#include "front/format.hpp"
#include "media/media.hpp"

namespace vel::front {

// The media types are the formats' own; the front end only hands them through.
using media::DocumentWithMedia;
using media::MediaMap;
using media::ResourceResolver;

/// Reads a whole input (validated UTF-8 for the text formats) into a tree, charging what it
/// builds to the conversion's budget.
using ReadFn = Result<ast::Pandoc, std::string> (*)(std::string_view input, Budget& budget);
/// Reads a whole input into a tree and the image bytes it carries.
using ReadWithMediaFn = Result<DocumentWithMedia, std::string> (*)(std::string_view input,
                                                                   Budget& budget);
/// Writes a tree, charging its output to the conversion's budget; only the package and
/// notebook writers use the resolver.
using WriteFn = Result<std::string, std::string> (*)(const ast::Pandoc& document,
                                                     const ResourceResolver& resources,
                                                     Budget& budget);

/// Returns the reader of a format, or null when the format has no reader in this build.
ReadFn reader_for(DocFormat format);

/// Returns the reader that also keeps images, or null when the format has none of its own
/// (the pipeline then uses the plain reader and an empty map).
ReadWithMediaFn media_reader_for(DocFormat format);

/// Returns the writer of a format, or null when the format has no writer in this build.
WriteFn writer_for(DocFormat format);

// Adapters that give every component the table's shape, so a new format takes one row. Each
// names the component's own signature, which also picks the overload taking the budget.

/// A reader returning Result<Pandoc, E>, with its error text function.
template <class E, Result<ast::Pandoc, E> (*read)(std::string_view, Budget&), auto error_text>
Result<ast::Pandoc, std::string> adapt_reader(std::string_view input, Budget& budget) {
  auto result = read(input, budget);
  if (!result) return Err{std::string(error_text(result.error()))};
  return std::move(result).value();
}

/// A reader returning Result<DocumentWithMedia, E>, with its error text function.
template <class E, Result<DocumentWithMedia, E> (*read)(std::string_view, Budget&),
          auto error_text>
Result<DocumentWithMedia, std::string> adapt_media_reader(std::string_view input,
                                                          Budget& budget) {
  auto result = read(input, budget);
  if (!result) return Err{std::string(error_text(result.error()))};
  return std::move(result).value();
}

/// A text writer whose one failure is the budget's.
template <Result<std::string, BudgetOverrun> (*write)(const ast::Pandoc&, Budget&)>
Result<std::string, std::string> adapt_text_writer(const ast::Pandoc& document,
                                                   const ResourceResolver&, Budget& budget) {
  auto result = write(document, budget);
  if (!result) return Err{budget_overrun_text(result.error())};
  return std::move(result).value();
}

/// A writer that fetches images and may fail: returns Result<std::string, E>.
template <class E,
          Result<std::string, E> (*write)(const ast::Pandoc&, const ResourceResolver&, Budget&),
          auto error_text>
Result<std::string, std::string> adapt_resource_writer(const ast::Pandoc& document,
                                                       const ResourceResolver& resources,
                                                       Budget& budget) {
  auto result = write(document, resources, budget);
  if (!result) return Err{std::string(error_text(result.error()))};
  return std::move(result).value();
}

}  // namespace vel::front
