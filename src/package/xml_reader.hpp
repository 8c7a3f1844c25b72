#pragma once
// The pull reader under the package XML scans: one markup event at a time over borrowed
// bytes, with end tags checked against the open start tags. It builds nothing and keeps only
// the offsets of the open tags, so any nesting depth costs heap, never stack.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace vel::package {

/// What the reader met next.
enum class XmlEventKind : std::uint8_t {
  StartTag,
  EmptyTag,
  EndTag,
  Text,       // raw bytes between markup, references excluded
  Reference,  // "&name;" or "&#…;", name holding what lies between "&" and ";"
  Ignored,    // comment, CDATA section, processing instruction, declaration, document type
  End,
};

/// One event; the views point into the part.
struct XmlEvent {
  XmlEventKind kind = XmlEventKind::End;
  std::string_view name;        // tag name as written, or the reference's body
  std::string_view attributes;  // start and empty tags: the text after the name
  std::size_t attributes_offset = 0;  // where attributes starts in the part
  std::string_view text;        // Text only
};

/// A pull reader over one part (a leading UTF-8 byte-order mark skipped).
class XmlReader {
 public:
  /// Starts reading part, which must outlive the reader.
  explicit XmlReader(std::string_view part);

  /// Returns the next event, or the message of the first syntax or nesting fault.
  Result<XmlEvent, std::string> next();

  /// Returns the offset of the next unread byte, counted after a byte-order mark.
  std::size_t position() const { return pos_; }

 private:
  Result<XmlEvent, std::string> markup();
  Result<XmlEvent, std::string> end_tag();
  Result<XmlEvent, std::string> start_tag();
  Result<XmlEvent, std::string> doctype();
  Result<XmlEvent, std::string> processing_instruction();
  std::string_view open_name(std::size_t index) const;

  std::string_view input_;
  std::size_t pos_ = 0;
  std::vector<std::size_t> open_;  // offset of each open start tag's name
};

/// Decodes a tag's attributes: names as written (invalid UTF-8 replaced), values strictly
/// UTF-8, references resolved and literal tabs and line ends turned into spaces. Fails on a
/// repeated name, an unquoted or unclosed value, or a bad reference.
Result<std::vector<std::pair<std::string, std::string>>, std::string> decode_attributes(
    std::string_view attributes, std::size_t offset);

/// Returns the character of a reference body after "#" ("65", "x41"), or the message why it
/// is no character ("invalid character reference: …").
Result<char32_t, std::string> character_reference(std::string_view digits);

/// Returns the index just past the ">" that ends a "<!" declaration whose body starts at from:
/// quotes and square brackets are respected and comments inside brackets skipped; npos when
/// the text ends first.
std::size_t find_declaration_end(std::string_view text, std::size_t from);

/// Returns the character of one of the five predefined entities, or 0 for any other name.
char predefined_entity(std::string_view name);

}  // namespace vel::package
