/*
 * Turns one package part into a stream of markup events without building a tree. next() looks at
 * the byte under pos_ and returns a run of text, a reference, or hands off to markup(), which
 * skips comments and CDATA, delegates document types and processing instructions, and reads start
 * and end tags. Start tags push the offset of their name onto open_, and end tags pop it only
 * after the names match byte for byte. Attribute text is left raw in the event; decode_attributes
 * parses it later, resolving references through character_reference and predefined_entity. Every
 * failing path returns before pos_ moves.
 */
#include "package/xml_reader.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>

#include "core/number.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"

namespace vel::package {
namespace {

// These four bytes are the only separators; a form feed or a no-break space counts as part of a
// name.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string syntax_error(std::string_view what) { return "syntax error: " + std::string(what); }

std::string ill_formed(std::string_view what) {
  return "ill-formed document: " + std::string(what);
}

// The reader never checks tag names as UTF-8, so names quoted in messages go through
// append_utf8_lossy first.
std::string lossy(std::string_view bytes) {
  std::string out;
  append_utf8_lossy(out, bytes);
  return out;
}

// A tag's name runs to the first white space, "/" or ">".
std::size_t name_end(std::string_view s, std::size_t from) {
  while (from < s.size() && !is_space(s[from]) && s[from] != '/' && s[from] != '>') ++from;
  // Returns s.size() when nothing stops the name before the input ends.
  return from;
}

// Only s is upper-cased, so prefix must be given in capitals: "doctype" and "DocType" both match
// "DOCTYPE".
bool starts_with_ascii_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The version pseudo-attribute of an XML declaration must be there and name 1.0 or 1.1.
std::optional<std::string> check_declaration(std::string_view content) {
  std::size_t at = 0;
  while (true) {
    // An occurrence glued to earlier text, as in "xversion", is passed over and the search resumes
    // 7 bytes later.
    at = content.find("version", at);
    if (at == std::string_view::npos) {
      return ill_formed("an XML declaration does not contain `version` attribute");
    }
    if (at > 0 && is_space(content[at - 1])) break;
    at += 7;
  }
  // Accepts spaces around "=" and either quote, as in ` version = '1.1'`; any other shape,
  // including an unclosed quote, falls through to the unknown-version message.
  std::size_t i = at + 7;
  while (i < content.size() && is_space(content[i])) ++i;
  if (i < content.size() && content[i] == '=') {
    ++i;
    while (i < content.size() && is_space(content[i])) ++i;
    if (i < content.size() && (content[i] == '"' || content[i] == '\'')) {
      const std::size_t close = content.find(content[i], i + 1);
      if (close != std::string_view::npos) {
        const auto version = content.substr(i + 1, close - i - 1);
        if (version == "1.0" || version == "1.1") return std::nullopt;
      }
    }
  }
  return ill_formed("unknown XML version: either 1.0 or 1.1 is expected");
}

}  // namespace

XmlReader::XmlReader(std::string_view part) : input_(part) {
  // The mark is dropped once, so position() and attributes_offset count from the byte after it.
  if (input_.substr(0, 3) == "\xEF\xBB\xBF") input_.remove_prefix(3);
}

std::string_view XmlReader::open_name(std::size_t index) const {
  const std::size_t start = open_[index];
  // Only offsets are kept in open_; the name is read again from the input whenever an end tag is
  // checked.
  return input_.substr(start, name_end(input_, start) - start);
}

Result<XmlEvent, std::string> XmlReader::next() {
  const std::size_t n = input_.size();
  // End is returned whenever the input is used up, without looking at open_, and again on every
  // later call.
  if (pos_ >= n) return XmlEvent{};
  const char c = input_[pos_];
  if (c == '<') return markup();
  XmlEvent event;
  if (c == '&') {
    std::size_t i = pos_ + 1;
    // A reference ends at ";"; markup, another "&" or white space before it means the ";"
    // is missing, not that the reference is long.
    while (i < n && input_[i] != ';' && input_[i] != '<' && input_[i] != '&' &&
           !is_space(input_[i])) {
      ++i;
    }
    if (i >= n || input_[i] != ';') {
      return Err{syntax_error(
          "entity or character reference not closed: `;` not found before end of input")};
    }
    event.kind = XmlEventKind::Reference;
    event.name = input_.substr(pos_ + 1, i - pos_ - 1);
    pos_ = i + 1;
    return event;
  }
  std::size_t i = pos_;
  while (i < n && input_[i] != '<' && input_[i] != '&') ++i;
  event.kind = XmlEventKind::Text;
  event.text = input_.substr(pos_, i - pos_);
  pos_ = i;
  return event;
}

Result<XmlEvent, std::string> XmlReader::markup() {
  const std::string_view rest = input_.substr(pos_);
  // rest[1] must exist before the switch; a "<" as the last byte is reported as an unclosed tag.
  if (rest.size() < 2) {
    return Err{syntax_error("tag not closed: `>` not found before end of input")};
  }
  // Comments and CDATA sections are skipped whole, up to their terminator.
  auto skip_past = [&](std::size_t from, std::string_view terminator,
                       std::string_view not_closed) -> Result<XmlEvent, std::string> {
    const std::size_t end = rest.find(terminator, from);
    if (end == std::string_view::npos) return Err{syntax_error(not_closed)};
    // end is relative to rest, which starts at pos_. For "<!--a-->" at pos_ 10, end is 5 and pos_
    // becomes 18. A CDATA section's contents are dropped along with its markup.
    pos_ += end + terminator.size();
    XmlEvent ignored;
    ignored.kind = XmlEventKind::Ignored;
    return ignored;
  };
  switch (rest[1]) {
    case '!':
      if (rest.substr(0, 4) == "<!--") {
        return skip_past(4, "-->", "comment not closed: `-->` not found before end of input");
      }
      if (rest.substr(0, 9) == "<![CDATA[") {
        return skip_past(9, "]]>", "CDATA not closed: `]]>` not found before end of input");
      }
      // Anything else after "<!", such as "<!ELEMENT", is refused.
      if (starts_with_ascii_ci(rest.substr(2), "DOCTYPE")) return doctype();
      return Err{syntax_error("unknown or missed symbol in markup")};
    case '?':
      return processing_instruction();
    case '/':
      return end_tag();
    default:
      // A white space byte after "<" also lands here, and start_tag then refuses the empty name.
      return start_tag();
  }
}

Result<XmlEvent, std::string> XmlReader::processing_instruction() {
  const std::string_view rest = input_.substr(pos_);
  // "<?xml" followed by white space or the end of the instruction is the declaration; other
  // targets that merely start with xml ("xml-stylesheet") are instructions.
  const bool declaration = rest.substr(2, 3) == "xml" &&
                           (rest.size() == 5 || is_space(rest[5]) || rest[5] == '?');
  const std::size_t end = rest.find("?>", 2);
  if (end == std::string_view::npos) {
    return Err{syntax_error(
        declaration ? "XML declaration not closed: `?>` not found before end of input"
                    : "processing instruction not closed: `?>` not found before end of input")};
  }
  if (declaration) {
    // The check runs wherever a declaration appears in the part, not only at its start.
    if (auto fault = check_declaration(rest.substr(5, end - 5))) return Err{std::move(*fault)};
  }
  pos_ += end + 2;
  XmlEvent event;
  event.kind = XmlEventKind::Ignored;
  return event;
}

Result<XmlEvent, std::string> XmlReader::doctype() {
  const std::string_view rest = input_.substr(pos_);
  const std::string_view not_closed = "DOCTYPE not closed: `>` not found before end of input";
  // Nine is the length of "<!DOCTYPE". A name must follow, so "<!DOCTYPE>" and "<!DOCTYPE [" are
  // refused.
  std::size_t i = 9;  // after "<!DOCTYPE"
  while (i < rest.size() && is_space(rest[i])) ++i;
  if (i >= rest.size()) return Err{syntax_error(not_closed)};
  if (rest[i] == '>' || rest[i] == '[') {
    return Err{ill_formed("`<!DOCTYPE>` declaration does not contain a name of a document type")};
  }
  const std::size_t end = find_declaration_end(rest, i);
  if (end == std::string_view::npos) return Err{syntax_error(not_closed)};
  // find_declaration_end answers in rest coordinates, just past the ">", so adding it to pos_
  // lands after the declaration.
  pos_ += end;
  XmlEvent event;
  event.kind = XmlEventKind::Ignored;
  return event;
}

Result<XmlEvent, std::string> XmlReader::end_tag() {
  const std::size_t close = input_.find('>', pos_ + 2);
  if (close == std::string_view::npos) {
    return Err{syntax_error("tag not closed: `>` not found before end of input")};
  }
  // Only trailing white space is trimmed, so "</a >" closes "a" but "</ a>" does not.
  std::string_view name = input_.substr(pos_ + 2, close - pos_ - 2);
  while (!name.empty() && is_space(name.back())) name.remove_suffix(1);
  if (open_.empty()) {
    return Err{ill_formed("close tag `</" + lossy(name) + ">` does not match any open tag")};
  }
  const std::string_view expected = open_name(open_.size() - 1);
  // Names are compared as written, prefixes included: "<w:p>" closes only with "</w:p>".
  if (name != expected) {
    return Err{ill_formed("expected `</" + lossy(expected) + ">`, but `</" + lossy(name) +
                          ">` was found")};
  }
  open_.pop_back();
  pos_ = close + 1;
  XmlEvent event;
  event.kind = XmlEventKind::EndTag;
  event.name = name;
  return event;
}

Result<XmlEvent, std::string> XmlReader::start_tag() {
  const std::size_t i = find_unquoted_gt(input_, pos_ + 1);
  if (i == std::string_view::npos) {
    return Err{syntax_error("tag not closed: `>` not found before end of input")};
  }
  const std::size_t name_start = pos_ + 1;
  std::size_t content_end = i;
  // For "<a/>" at pos_ 0, i is 3 and byte 2 is "/", so the tag is empty, content_end is 2 and the
  // name is "a". For "<>", the byte before ">" is the "<" itself, and the second test keeps it
  // from counting.
  const bool empty = input_[i - 1] == '/' && i - 1 >= name_start;
  if (empty) --content_end;
  const std::size_t name_stop = std::min(name_end(input_, name_start), content_end);
  if (name_stop == name_start) return Err{syntax_error("unknown or missed symbol in markup")};
  XmlEvent event;
  event.kind = empty ? XmlEventKind::EmptyTag : XmlEventKind::StartTag;
  event.name = input_.substr(name_start, name_stop - name_start);
  // The raw text between the name and ">" or "/>" is passed on undecoded; attributes_offset lets
  // decode_attributes report positions in the part.
  event.attributes = input_.substr(name_stop, content_end - name_stop);
  event.attributes_offset = name_stop;
  // Empty tags need no end tag, so only start tags are pushed.
  if (!empty) open_.push_back(name_start);
  pos_ = i + 1;
  return event;
}

std::size_t find_declaration_end(std::string_view text, std::size_t from) {
  // An internal subset is skipped, never interpreted: a ">" ends the declaration only outside
  // quotes and square brackets, and comments inside the subset may hold either.
  char quote = 0;
  std::size_t depth = 0;
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      if (depth > 0) --depth;
    } else if (depth > 0 && c == '<' && text.substr(i, 4) == "<!--") {
      const std::size_t end = text.find("-->", i + 4);
      if (end == std::string_view::npos) return end;
      // The loop's increment then steps past the final ">" of "-->".
      i = end + 2;
    } else if (c == '>' && depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

char predefined_entity(std::string_view name) {
  if (name == "lt") return '<';
  if (name == "gt") return '>';
  if (name == "amp") return '&';
  if (name == "apos") return '\'';
  if (name == "quot") return '"';
  // No predefined entity stands for NUL, so 0 can safely mean "unknown". Names are case-sensitive:
  // "LT" is unknown.
  return 0;
}

Result<char32_t, std::string> character_reference(std::string_view digits) {
  const std::string prefix = "invalid character reference: ";
  // Only a lowercase "x" selects hex: "x41" gives 'A', "65" gives 'A', and "X41" fails as a
  // decimal number.
  const bool hex = !digits.empty() && digits[0] == 'x';
  std::string_view number = hex ? digits.substr(1) : digits;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    return Err{prefix + "unexpected number sign"};
  }
  // Signs are refused above, so the reader's optional "+" never applies; a value too large
  // for 64 bits is as invalid as any above U+10FFFF.
  const auto parsed = parse_u64(number, hex ? 16 : 10);
  const bool valid = parsed.has_value();
  const std::uint64_t code = parsed.value_or(0);
  if (!valid) return Err{prefix + "`" + lossy(digits) + "` is not a valid codepoint"};
  if (code == 0) return Err{prefix + "0x0 character is not permitted in XML"};
  // "x110000", which is above U+10FFFF, and "xD800", a surrogate, are both refused.
  if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return Err{prefix + "`" + lossy(digits) + "` is not a valid codepoint"};
  }
  return static_cast<char32_t>(code);
}

Result<std::vector<std::pair<std::string, std::string>>, std::string> decode_attributes(
    std::string_view s, std::size_t offset) {
  using Attributes = std::vector<std::pair<std::string, std::string>>;
  Attributes attributes;
  // Positions are stored in part coordinates so a duplicate can be reported where it was first
  // written.
  std::vector<std::pair<std::string_view, std::size_t>> raw_names;  // name, position
  // A hostile tag may carry many thousands of attributes; past a handful the duplicate test
  // goes through a set instead of comparing every pair.
  constexpr std::size_t kLinearDuplicateTest = 16;
  std::unordered_set<std::string_view> name_set;
  const std::size_t n = s.size();
  auto position = [&](std::size_t i) { return "position " + std::to_string(offset + i) + ": "; };
  std::size_t i = 0;
  while (true) {
    while (i < n && is_space(s[i])) ++i;
    if (i >= n) break;
    const std::size_t key_start = i;
    while (i < n && !is_space(s[i]) && s[i] != '=') ++i;
    const std::string_view key = s.substr(key_start, i - key_start);
    // A tag holding `="v"` reaches this with an empty key.
    if (key.empty()) return Err{position(i) + "attribute has no name before `=`"};
    if (i < n && is_space(s[i])) {
      while (i < n && is_space(s[i])) ++i;
    }
    // In `a b="1"`, the spaces after "a" are skipped, and "b" is found where "=" must be.
    if (i >= n || s[i] != '=') {
      return Err{position(i) + "attribute key must be directly followed by `=` or space"};
    }
    ++i;
    while (i < n && is_space(s[i])) ++i;
    if (i >= n) return Err{position(i) + "`=` must be followed by an attribute value"};
    const char quote = s[i];
    if (quote != '"' && quote != '\'') {
      return Err{position(i) + "attribute value must be enclosed in `\"` or `'`"};
    }
    // The value ends at the first matching quote, so the other quote may appear inside, as in
    // `title="it's"`.
    const std::size_t close = s.find(quote, i + 1);
    if (close == std::string_view::npos) {
      return Err{position(i) + "missing closing quote `" + std::string(1, quote) +
                 "` in attribute value"};
    }
    const std::string_view raw = s.substr(i + 1, close - i - 1);
    const std::size_t value_offset = offset + i + 1;
    // Repeated names.
    bool repeated = false;
    std::size_t previous = 0;
    // The first 16 names are checked by scanning. At the 17th, the set is filled once from
    // raw_names and stays filled, so each later name costs one insert. The earlier position is
    // looked up again only when the test fails. Names are compared as raw bytes, so "a:x" and
    // "b:x" differ.
    if (raw_names.size() < kLinearDuplicateTest) {
      for (const auto& [name, at] : raw_names) {
        if (name == key) {
          repeated = true;
          previous = at;
          break;
        }
      }
    } else {
      if (name_set.empty()) {
        for (const auto& entry : raw_names) name_set.insert(entry.first);
      }
      if (!name_set.insert(key).second) {
        repeated = true;
        for (const auto& [name, at] : raw_names) {
          if (name == key) {
            previous = at;
            break;
          }
        }
      }
    }
    if (repeated) {
      return Err{position(key_start) + "duplicated attribute, previous declaration at position " +
                 std::to_string(previous)};
    }
    raw_names.emplace_back(key, offset + key_start);
    // The value: strict UTF-8, then the attribute-value normalisation.
    if (auto fault = check_utf8(raw)) {
      return Err{"cannot decode input using UTF-8: " + utf8_error_text(*fault)};
    }
    std::string value;
    // Most values hold nothing to normalise and are copied whole.
    const bool plain = raw.find_first_of("\t\n\r&") == std::string_view::npos;
    if (plain) {
      value.assign(raw);
    } else {
      value.reserve(raw.size());
    }
    for (std::size_t k = 0; !plain && k < raw.size(); ++k) {
      const char c = raw[k];
      // Each tab or line feed becomes one space, and a CR LF pair becomes a single space: "a\r\nb"
      // gives "a b", and "a\n\nb" gives "a  b".
      if (c == '\t' || c == '\n') {
        value.push_back(' ');
      } else if (c == '\r') {
        value.push_back(' ');
        if (k + 1 < raw.size() && raw[k + 1] == '\n') ++k;
      } else if (c == '&') {
        // Unlike next(), this search for ";" does not stop at white space or markup. "&amp;" gives
        // "&". "&#10;" appends a real line feed, which stays unnormalised because references are
        // resolved after the literal line ends are replaced.
        const std::size_t semicolon = raw.find(';', k + 1);
        if (semicolon == std::string_view::npos) {
          return Err{"Error while escaping character at range " +
                     std::to_string(value_offset + k) + ".." +
                     std::to_string(value_offset + raw.size()) + ": Cannot find ';' after '&'"};
        }
        const std::string_view body = raw.substr(k + 1, semicolon - k - 1);
        if (!body.empty() && body[0] == '#') {
          auto code = character_reference(body.substr(1));
          if (!code) return Err{std::move(code).error()};
          append_utf8(value, *code);
        } else if (const char entity = predefined_entity(body); entity != 0) {
          value.push_back(entity);
        } else {
          return Err{"at " + std::to_string(value_offset + k) + ".." +
                     std::to_string(value_offset + semicolon + 1) + ": unrecognized entity `" +
                     std::string(body) + "`"};
        }
        // The loop's increment then moves past the ";".
        k = semicolon;
      } else {
        value.push_back(c);
      }
    }
    std::string name;
    append_utf8_lossy(name, key);
    attributes.emplace_back(std::move(name), std::move(value));
    i = close + 1;
  }
  return attributes;
}

}  // namespace vel::package
