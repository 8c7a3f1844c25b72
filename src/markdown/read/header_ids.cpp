/*
 * Makes identifiers for headers from their text and keeps them unique across everything read with
 * one count map. slugify picks the extended flavour's slug rules for Markdown or slugify_gfm for
 * the others. unique_identifier adds a numbered suffix to repeats. assign_header_ids walks block
 * quotes, divs and list items depth first in document order, so the suffixes follow that order.
 */
#include "markdown/read/header_ids.hpp"

#include <utility>
#include <vector>

#include "ast/helpers.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "markdown/read/text.hpp"

namespace vel::markdown {

namespace {

// Keeps lower-case letters, digits, '_' and '-', lower-cases capitals, turns each white space
// character into '-' without merging runs, and drops everything else: "Hello, World!" gives
// "hello-world" and "a  b" gives "a--b".
std::string slugify_gfm(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // ASCII letters, digits and spaces, most of any header, skip the Unicode tables, which
    // would answer the same.
    const char byte = text[pos];
    if ((byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '_' ||
        byte == '-') {
      out.push_back(byte);
      ++pos;
      continue;
    }
    if (byte >= 'A' && byte <= 'Z') {
      out.push_back(static_cast<char>(byte - 'A' + 'a'));
      ++pos;
      continue;
    }
    if (byte == ' ') {
      out.push_back('-');
      ++pos;
      continue;
    }
    const char32_t c = next_char(text, pos);
    if (is_white_space_char(c)) {
      out.push_back('-');
    } else if (unicode::is_alphanumeric(c) || c == '_' || c == '-') {
      unicode::append_lowercase(out, c);
    }
  }
  return out;
}

}  // namespace

std::string unique_identifier(IdCounts& counts, const std::string& identifier) {
  // operator[] starts an unseen identifier at zero, so "intro" is returned bare the first time,
  // then "intro-1", then "intro-2".
  std::uint32_t& count = counts[identifier];
  std::string result = identifier;
  if (count > 0) result += "-" + std::to_string(count);
  // Stopping at the maximum keeps the count from wrapping to zero, which would hand out the bare
  // identifier again.
  if (count != UINT32_MAX) ++count;
  return result;
}

std::string slugify(std::string_view text, MarkdownReadFlavour flavour) {
  return flavour == MarkdownReadFlavour::Markdown ? ast::slugify(text) : slugify_gfm(text);
}

void assign_header_ids(ast::Blocks& blocks, MarkdownReadFlavour flavour, IdCounts& counts,
                       const std::vector<bool>* holds_headers) {
  // Depth first in document order, with an explicit stack of block lists being walked.
  struct Frame {
    ast::Blocks* blocks;
    std::size_t next;
  };
  std::vector<Frame> stack{{&blocks, 0}};
  while (!stack.empty()) {
    // frame is a reference into stack; it is not used after push_back, which may move the vector's
    // storage.
    Frame& frame = stack.back();
    if (frame.next == frame.blocks->size()) {
      stack.pop_back();
      continue;
    }
    const std::size_t index = frame.next++;
    ast::Block& block = (*frame.blocks)[index];
    // With holds_headers, only the top-level blocks it marks are looked into; unmarked blocks and
    // any past its end are skipped.
    if (holds_headers != nullptr && stack.size() == 1 &&
        (index >= holds_headers->size() || !(*holds_headers)[index])) {
      continue;
    }
    if (auto* header = std::get_if<ast::Header>(&block)) {
      if (!header->attr->identifier.empty()) {
        // An explicit identifier stays as written but is still counted, so a later slug equal to
        // it gets a suffix.
        unique_identifier(counts, header->attr->identifier);
      } else {
        header->attr->identifier =
            unique_identifier(counts, slugify(ast::inlines_to_string(header->inlines), flavour));
      }
    } else if (auto* quote = std::get_if<ast::BlockQuote>(&block)) {
      stack.push_back({&quote->blocks, 0});
    } else if (auto* div = std::get_if<ast::Div>(&block)) {
      stack.push_back({&div->blocks, 0});
    } else if (auto* ordered = std::get_if<ast::OrderedList>(&block)) {
      // Items are pushed last to first so the first item is walked first.
      for (auto it = ordered->items.rbegin(); it != ordered->items.rend(); ++it) {
        stack.push_back({&*it, 0});
      }
    } else if (auto* bullet = std::get_if<ast::BulletList>(&block)) {
      for (auto it = bullet->items.rbegin(); it != bullet->items.rend(); ++it) {
        stack.push_back({&*it, 0});
      }
    }
  }
}

}  // namespace vel::markdown
