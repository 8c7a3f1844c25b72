// Tables, and the HTML fallback for the tables and figures a flavour cannot write.
#include "ast/helpers.hpp"
#include "core/text.hpp"
#include "html/write/html_writer.hpp"
#include "markdown/write/internal.hpp"

namespace vel::markdown {

void write_table(MarkdownWriter& w, std::string& out, const ast::Block& block,
                 std::string_view prefix, const BlockContext& context) {
  (void)w;
  (void)context;
  // CommonMark has no table syntax; the other flavours' forms are not written yet either.
  write_html_table(out, block, prefix);
}

void write_html_table(std::string& out, const ast::Block& block, std::string_view prefix) {
  ast::Blocks blocks;
  blocks.push_back(block);
  std::string html = html::write_html(ast::document_from_blocks(std::move(blocks)));
  trim_line_ends(html);
  for (const std::string_view line : split_at_line_feeds(html)) {
    push_prefixed_line(out, prefix, line);
  }
}

}  // namespace vel::markdown
