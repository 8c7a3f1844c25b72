// The one place that knows which reader and writer serve each format. Output-only formats
// have no reader, and a format read without media has no media reader: those entries are null.
#include "front/components.hpp"

#include <cstddef>

#include "asciidoc/asciidoc_writer.hpp"
#include "ast/json.hpp"
#include "docx/error.hpp"
#include "docx/read/reader.hpp"
#include "docx/write/docx_writer.hpp"
#include "epub/epub_reader.hpp"
#include "epub/epub_writer.hpp"
#include "html/read/reader.hpp"
#include "html/write/html_writer.hpp"
#include "ipynb/notebook.hpp"
#include "latex/latex_writer.hpp"
#include "markdown/read/reader.hpp"
#include "markdown/write/writer.hpp"
#include "odt/odt_writer.hpp"
#include "odt/reader.hpp"
#include "rst/rst_writer.hpp"
#include "text/plain_writer.hpp"

namespace vel::front {
namespace {

// The tree's JSON form is compact; the pipeline's promise of one final line feed is kept
// here so every JSON conversion ends the same way.
Result<std::string, std::string> write_json(const ast::Pandoc& document,
                                            const ResourceResolver&, Budget& budget) {
  std::string out;
  out.reserve(128);
  if (!ast::tree_to_json(document, out, budget)) {
    return Err{budget_overrun_text(*budget.overrun())};
  }
  out.push_back('\n');
  return out;
}

struct Components {
  ReadFn read;
  ReadWithMediaFn read_with_media;
  WriteFn write;
};

// The tree's JSON form holds every node and text it reads, so its reader builds nothing
// beyond its input and needs no budget.
Result<ast::Pandoc, std::string> read_json(std::string_view input, Budget&) {
  auto result = ast::tree_from_json(input);
  if (!result) return Err{ast::json_error_text(result.error())};
  return std::move(result).value();
}

using markdown::MarkdownError;
using package::PackageError;

// Indexed by DocFormat. The output-only formats never get a reader.
constexpr Components kComponents[kFormatCount] = {
    /* CommonMark     */ {adapt_reader<MarkdownError, markdown::read_commonmark,
                                       markdown::markdown_error_text>,
                          nullptr,
                          adapt_text_writer<markdown::write_commonmark>},
    /* Gfm            */ {adapt_reader<MarkdownError, markdown::read_gfm,
                                       markdown::markdown_error_text>,
                          nullptr,
                          adapt_text_writer<markdown::write_gfm>},
    /* PandocMarkdown */ {adapt_reader<MarkdownError, markdown::read_pandoc_markdown,
                                       markdown::markdown_error_text>,
                          nullptr,
                          adapt_text_writer<markdown::write_pandoc_markdown>},
    /* Html           */ {adapt_reader<html::HtmlError, html::read_html, html::html_error_text>,
                          nullptr,
                          adapt_text_writer<html::write_html>},
    /* Docx           */ {adapt_reader<docx::DocxError, docx::read_docx, docx::docx_error_text>,
                          adapt_media_reader<docx::DocxError, docx::read_docx_with_media,
                                             docx::docx_error_text>,
                          adapt_resource_writer<docx::DocxError, docx::write_docx,
                                                docx::docx_error_text>},
    /* Odt            */ {adapt_reader<PackageError, odt::read_odt, odt::odt_error_text>,
                          adapt_media_reader<PackageError, odt::read_odt_with_media,
                                             odt::odt_error_text>,
                          adapt_resource_writer<PackageError, odt::write_odt,
                                                odt::odt_write_error_text>},
    /* Epub           */ {adapt_reader<epub::EpubError, epub::read_epub, epub::epub_error_text>,
                          adapt_media_reader<epub::EpubError, epub::read_epub_with_media,
                                             epub::epub_error_text>,
                          adapt_resource_writer<PackageError, epub::write_epub,
                                                epub::epub_write_error_text>},
    /* Ipynb          */ {adapt_reader<ipynb::NotebookError, ipynb::read_notebook,
                                       ipynb::notebook_error_text>,
                          adapt_media_reader<ipynb::NotebookError,
                                             ipynb::read_notebook_with_media,
                                             ipynb::notebook_error_text>,
                          adapt_resource_writer<ipynb::NotebookError, ipynb::write_notebook,
                                                ipynb::notebook_error_text>},
    /* Latex          */ {nullptr, nullptr, adapt_text_writer<latex::write_latex>},
    /* Rst            */ {nullptr, nullptr, adapt_text_writer<rst::write_rst>},
    /* AsciiDoc       */ {nullptr, nullptr, adapt_text_writer<asciidoc::write_asciidoc>},
    /* Json           */ {read_json, nullptr, write_json},
    /* Plain          */ {nullptr, nullptr, adapt_text_writer<text::write_plain>},
};

const Components& components(DocFormat format) {
  const auto index = static_cast<std::size_t>(format);
  VEL_CHECK(index < kFormatCount);
  return kComponents[index];
}

}  // namespace

ReadFn reader_for(DocFormat format) { return components(format).read; }
ReadWithMediaFn media_reader_for(DocFormat format) { return components(format).read_with_media; }
WriteFn writer_for(DocFormat format) { return components(format).write; }

}  // namespace vel::front
