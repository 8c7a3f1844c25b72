// The inline writer: text escaped so that it reads back as text, delimiters and syntax per
// flavour, HTML tags where a flavour has no syntax, note references.
#include <cctype>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <variant>

#include "ast/math/tex.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "markdown/write/internal.hpp"

namespace vel::markdown {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";  // U+FFFD

bool is_ascii_punctuation(char32_t c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char32_t c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// Whether the text after an "&" makes a character reference: a name of letters and digits
// starting with a letter, or "#" and digits, hexadecimal letters or "x", then ";". Only so
// many characters are looked at as the longest entity name needs.
bool starts_character_reference(std::string_view rest) {
  constexpr std::size_t kLookAhead = 34;
  rest = rest.substr(0, kLookAhead);
  if (rest.empty()) return false;
  std::size_t i = 0;
  if (is_ascii_letter(static_cast<unsigned char>(rest[0]))) {
    i = 1;
    while (i < rest.size() && is_ascii_alnum(static_cast<unsigned char>(rest[i]))) ++i;
  } else if (rest[0] == '#') {
    i = 1;
    while (i < rest.size() && (std::isxdigit(static_cast<unsigned char>(rest[i])) != 0 ||
                               rest[i] == 'x' || rest[i] == 'X')) {
      ++i;
    }
    if (i == 1) return false;
  } else {
    return false;
  }
  return i < rest.size() && rest[i] == ';';
}

// CommonMark's absolute URI: a scheme of 2 to 32 characters, ":", then no white space,
// control character or pointy bracket.
bool is_absolute_uri(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2 || colon > 32) return false;
  if (!is_ascii_letter(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!is_ascii_alnum(c) && c != '+' && c != '.' && c != '-') return false;
  }
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c <= ' ' || c == '<' || c == '>' || c == 0x7F) return false;
  }
  return true;
}

// CommonMark's e-mail autolink address.
bool is_email_address(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  constexpr std::string_view kLocalPunctuation = ".!#$%&'*+/=?^_`{|}~-";
  for (std::size_t i = 0; i < at; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!is_ascii_alnum(c) && kLocalPunctuation.find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  std::string_view domain = text.substr(at + 1);
  for (;;) {
    const std::size_t dot = domain.find('.');
    const std::string_view label = domain.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') {
      return false;
    }
    for (const char c : label) {
      if (!is_ascii_alnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    domain.remove_prefix(dot + 1);
  }
}

// A link title between double quotes, the quotes and the backslashes that would escape
// something escaped.
std::string title_part(std::string_view title) {
  if (title.empty()) return {};
  std::string out = " \"";
  for (std::size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\' && (i + 1 == title.size() ||
                             is_ascii_punctuation(static_cast<unsigned char>(title[i + 1])))) {
      out += "\\\\";
    } else if (c == '\0') {
      out += kReplacementChar;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string code_span(std::string_view text) {
  const std::string fence(longest_backtick_run(text) + 1, '`');
  const bool only_spaces = text.find_first_not_of(' ') == std::string_view::npos;
  const bool padded = !text.empty() && !only_spaces &&
                      (fence.size() >= 2 || (text.front() == ' ' && text.back() == ' '));
  std::string out = fence;
  if (padded) out += ' ';
  append_document_text(out, text);
  if (padded) out += ' ';
  out += fence;
  return out;
}

class InlineWriter {
 public:
  explicit InlineWriter(MarkdownWriter& w) : w_(w) {}

  void write_list(std::span<const ast::Inline> inlines) {
    for (const ast::Inline& inline_ : inlines) {
      guard_bang(inline_);
      write(inline_);
    }
  }

  std::string take() { return std::move(out_); }

 private:
  bool is(MarkdownWriteFlavour f) const { return w_.is(f); }
  bool gfm_like() const {
    return is(MarkdownWriteFlavour::Gfm) || is(MarkdownWriteFlavour::NotebookCell);
  }
  bool at_line_start() const { return out_.empty() || out_.back() == '\n'; }

  // An "!" right before a link or a "[" would make an image.
  void guard_bang(const ast::Inline& next) {
    if (!out_.ends_with('!') || (out_.size() >= 2 && out_[out_.size() - 2] == '\\')) return;
    const auto* str = std::get_if<ast::Str>(&next);
    if (std::holds_alternative<ast::Link>(next) || (str != nullptr && str->text.starts_with('['))) {
      out_.insert(out_.size() - 1, 1, '\\');
    }
  }

  std::string nested(std::span<const ast::Inline> inlines, bool alternate = false) {
    const WriteDepth depth(w_);
    if (depth.too_deep()) return {};
    const bool was_nested = std::exchange(w_.inline_nested, true);
    const bool was_alternate = std::exchange(w_.emph_alternate, alternate);
    std::string text = write_inlines(w_, inlines);
    w_.inline_nested = was_nested;
    w_.emph_alternate = was_alternate;
    return text;
  }

  void tagged(std::string_view name, std::string_view attributes,
              std::span<const ast::Inline> inlines) {
    out_ += '<';
    out_ += name;
    out_ += attributes;
    out_ += '>';
    out_ += nested(inlines);
    out_ += "</";
    out_ += name;
    out_ += '>';
  }

  void write(const ast::Inline& inline_) {
    std::visit([&](const auto& node) { write_node(node); }, inline_.variant());
  }

  void write_node(const ast::Str& str) { write_str(str.text); }

  void write_node(const ast::Emph& emph) {
    const std::string_view delimiter = w_.emph_alternate ? "_" : "*";
    const bool inner_emph = emph.inlines.size() == 1 &&
                            std::holds_alternative<ast::Emph>(emph.inlines[0]);
    out_ += delimiter;
    out_ += nested(emph.inlines, inner_emph);
    out_ += delimiter;
  }

  void write_node(const ast::Strong& strong) {
    out_ += "**";
    out_ += nested(strong.inlines);
    out_ += "**";
  }

  void write_node(const ast::Underline& underline) {
    if (w_.extended()) {
      out_ += '[';
      out_ += nested(underline.inlines);
      out_ += "]{.underline}";
    } else {
      tagged("u", "", underline.inlines);
    }
  }

  void write_node(const ast::Strikeout& strikeout) {
    if (is(MarkdownWriteFlavour::CommonMark)) {
      tagged("s", "", strikeout.inlines);
      return;
    }
    const std::string inner = nested(strikeout.inlines);
    if (w_.extended()) {
      out_ += "~~";
      out_ += inner;
      out_ += "~~";
      return;
    }
    // Delimiters must touch the text: spaces and line ends go outside them.
    constexpr std::string_view kOutside(" \n\0", 3);
    const std::size_t first = inner.find_first_not_of(kOutside);
    if (first == std::string::npos) {
      out_ += inner;
      return;
    }
    const std::size_t last = inner.find_last_not_of(kOutside);
    const std::string_view lead = std::string_view(inner).substr(0, first);
    const std::string_view core = std::string_view(inner).substr(first, last + 1 - first);
    const std::string_view trail = std::string_view(inner).substr(last + 1);
    if (core.front() == '~' || core.back() == '~') {
      out_ += inner;
    } else if (lead.empty() && out_.ends_with("~~")) {
      // Adjacent strikeouts merge.
      out_.resize(out_.size() - 2);
      out_ += core;
      out_ += "~~";
      out_ += trail;
    } else {
      out_ += lead;
      out_ += "~~";
      out_ += core;
      out_ += "~~";
      out_ += trail;
    }
  }

  void write_script(std::string_view delimiter, std::string_view tag,
                    std::span<const ast::Inline> inlines) {
    if (!w_.extended()) {
      tagged(tag, "", inlines);
      return;
    }
    out_ += delimiter;
    for (const char c : nested(inlines)) {
      if (c == ' ' || c == '\0') {
        out_ += "\\ ";
      } else {
        out_ += c;
      }
    }
    out_ += delimiter;
  }

  void write_node(const ast::Superscript& sup) {
    std::span<const ast::Inline> inlines = sup.inlines;
    if (w_.extended()) {
      // "^[" opens an inline note: a note reference that would open the superscript is
      // written before it, where it is read as the note it is.
      while (!inlines.empty() && std::holds_alternative<ast::Note>(inlines.front())) {
        write(inlines.front());
        inlines = inlines.subspan(1);
      }
      if (inlines.empty() && !sup.inlines.empty()) return;
    }
    write_script("^", "sup", inlines);
  }
  void write_node(const ast::Subscript& sub) { write_script("~", "sub", sub.inlines); }

  void write_node(const ast::SmallCaps& caps) {
    if (w_.extended()) {
      out_ += '[';
      out_ += nested(caps.inlines);
      out_ += "]{.smallcaps}";
    } else {
      tagged("span", " class=\"smallcaps\"", caps.inlines);
    }
  }

  void write_node(const ast::Quoted& quoted) {
    const bool single = quoted.quote_type == ast::QuoteType::SingleQuote;
    std::string_view open;
    std::string_view close;
    if (w_.extended()) {
      open = close = single ? "'" : "\"";
    } else {
      open = single ? "\u2018" : "\u201C";
      close = single ? "\u2019" : "\u201D";
    }
    out_ += open;
    out_ += nested(quoted.inlines);
    out_ += close;
  }

  void write_node(const ast::Cite& cite) {
    if (!w_.extended()) {
      out_ += nested(cite.inlines);
      return;
    }
    const std::vector<ast::Citation>& citations = *cite.citations;
    if (citations.empty()) return;
    const ast::Citation& first = citations[0];
    if (first.citation_mode == ast::CitationMode::AuthorInText) {
      out_ += '@';
      append_document_text(out_, first.citation_id);
      std::vector<std::string> parts;
      if (!first.citation_suffix.empty()) parts.push_back(nested(first.citation_suffix));
      for (std::size_t i = 1; i < citations.size(); ++i) {
        parts.push_back(citation_text(w_, citations[i]));
      }
      if (parts.empty()) return;
      out_ += " [";
      for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out_ += "; ";
        out_ += parts[i];
      }
      out_ += ']';
      return;
    }
    out_ += '[';
    const std::vector<std::string> texts = format_citations(w_, citations);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out_ += "; ";
      out_ += texts[i];
    }
    out_ += ']';
  }

  void write_node(const ast::Code& code) {
    out_ += code_span(code.text);
    if (w_.extended()) {
      if (const std::optional<std::string> block = attribute_block(*code.attr)) out_ += *block;
    }
  }

  void write_node(const ast::Space&) { out_ += w_.wrap ? '\0' : ' '; }
  void write_node(const ast::SoftBreak&) { out_ += w_.wrap ? '\0' : '\n'; }

  void write_node(const ast::LineBreak&) {
    // Two spaces at the start of a line would be lost: there the backslash form is used.
    out_ += w_.extended() || at_line_start() ? "\\\n" : "  \n";
  }

  void write_node(const ast::Math& math) {
    const bool display = math.math_type == ast::MathType::DisplayMath;
    if (is(MarkdownWriteFlavour::CommonMark)) {
      if (const std::optional<ast::Inlines> rendered = ast::tex_to_inlines(math.text)) {
        out_ += nested(*rendered);
      } else {
        const std::string_view delimiter = display ? "$$" : "$";
        std::string source(delimiter);
        source += math.text;
        source += delimiter;
        out_ += nested(ast::Inlines{ast::Str{std::move(source)}});
      }
      return;
    }
    if (is(MarkdownWriteFlavour::Gfm)) {
      if (display) {
        out_ += "``` math\n";
        append_document_text(out_, math.text);
        out_ += "\n```";
      } else {
        // A code span between the dollars, so that backticks in the math are kept.
        out_ += '$';
        out_ += code_span(math.text);
        out_ += '$';
      }
      return;
    }
    const std::string_view delimiter = display ? "$$" : "$";
    out_ += delimiter;
    append_document_text(out_, math.text);
    out_ += delimiter;
  }

  void write_node(const ast::RawInline& raw) {
    if (w_.extended()) {
      out_ += code_span(raw.text);
      out_ += "{=";
      append_document_text(out_, raw.format->text);
      out_ += '}';
    } else if (raw.format->text == "html") {
      append_document_text(out_, raw.text);
    }
  }

  void write_node(const ast::Link& link) {
    const std::string text = nested(link.inlines);
    const ast::Target& target = *link.target;
    if (link.inlines.size() == 1 && target.title.empty()) {
      if (const auto* str = std::get_if<ast::Str>(&link.inlines[0])) {
        // The pointy-bracket form reads back as a link only for what CommonMark takes for an
        // absolute URI or an e-mail address; anything else would read as text or HTML.
        const bool uri = str->text == target.url && is_absolute_uri(str->text);
        const bool email = target.url.size() == str->text.size() + 7 &&
                           target.url.starts_with("mailto:") &&
                           target.url.ends_with(str->text) && is_email_address(str->text);
        if (uri || email) {
          out_ += '<';
          append_document_text(out_, str->text);
          out_ += '>';
          return;
        }
      }
    }
    const ast::Attr& attr = *link.attr;
    if (!w_.extended() && !attr.empty()) {
      out_ += "<a href=\"";
      out_ += escape_attribute_value(target.url);
      out_ += '"';
      if (!target.title.empty()) {
        out_ += " title=\"";
        out_ += escape_attribute_value(target.title);
        out_ += '"';
      }
      out_ += html_attributes(attr);
      out_ += '>';
      out_ += text;
      out_ += "</a>";
      return;
    }
    out_ += '[';
    out_ += text;
    out_ += "](";
    out_ += link_destination(target.url);
    out_ += title_part(target.title);
    out_ += ')';
    if (w_.extended()) {
      if (const std::optional<std::string> block = attribute_block(attr)) out_ += *block;
    }
  }

  void write_node(const ast::Image& image) {
    out_ += "![";
    out_ += nested(image.inlines);
    out_ += "](";
    out_ += link_destination(image.target->url);
    out_ += title_part(image.target->title);
    out_ += ')';
  }

  void write_node(const ast::Note& note) {
    // Every note is collected, also one met while notes are written: it is numbered after
    // those already collected and written in its turn.
    ++w_.note_count;
    w_.notes.push_back(&note.blocks);
    const bool commonmark = is(MarkdownWriteFlavour::CommonMark);
    out_ += commonmark ? "[" : "[^";
    out_ += std::to_string(w_.note_count);
    out_ += ']';
  }

  void write_node(const ast::Span& span) {
    if (w_.extended()) {
      if (const std::optional<std::string> block = attribute_block(*span.attr)) {
        out_ += '[';
        out_ += nested(span.inlines);
        out_ += ']';
        out_ += *block;
        return;
      }
    } else {
      const std::string attributes = html_attributes(*span.attr);
      if (!attributes.empty()) {
        tagged("span", attributes, span.inlines);
        return;
      }
    }
    // Without attributes the span is its content, written where it stands so that the
    // line-start escapes see it as the rest of the line.
    const WriteDepth depth(w_);
    if (depth.too_deep()) return;
    write_list(span.inlines);
  }

  void escape_char(char32_t c) {
    out_ += '\\';
    append_utf8(out_, c);
  }

  // Whether the "." or ")" about to be written ends a run of digits that starts a line and
  // would make an ordered list marker there.
  bool ends_list_number() const {
    std::size_t start = out_.size();
    while (start > 0 && is_ascii_digit(static_cast<unsigned char>(out_[start - 1]))) --start;
    if (start == out_.size()) return false;
    if (start == 0) return !w_.inline_nested;
    // After a line end only a list starting at 1 interrupts a paragraph.
    return out_[start - 1] == '\n' && out_.size() - start == 1 && out_[start] == '1';
  }

  void write_str(std::string_view text) {
    const bool extended = w_.extended();
    const bool gfm_like = this->gfm_like();
    const bool commonmark = is(MarkdownWriteFlavour::CommonMark);
    const bool nested = w_.inline_nested;
    bool bracket_after_bang = false;
    // Whether another "~" follows is answered from the last one, not by a search per "~".
    const std::size_t last_tilde = text.rfind('~');
    std::size_t pos = 0;
    while (pos < text.size()) {
      const char32_t c = next_char(text, pos);
      std::optional<char32_t> next;
      std::size_t after_next = pos;
      if (pos < text.size()) next = next_char(text, after_next);
      const bool line_start = at_line_start();
      // A line start where block syntax could begin: a line end, or the start of a
      // top-level text.
      const bool block_start = out_.empty() ? !nested : out_.back() == '\n';
      const bool plain_bracket = std::exchange(bracket_after_bang, false);

      if (c == 0) {
        out_ += kReplacementChar;
        continue;
      }
      if (extended) {
        switch (c) {
          case U'\u2013':
          case U'\u2014':
            // Written as hyphens at a line start they would make a rule or a list.
            if (block_start) {
              append_utf8(out_, c);
            } else {
              out_ += c == U'\u2013' ? "--" : "---";
            }
            continue;
          case U'\u2026':
            out_ += "...";
            continue;
          case U'\u2018':
          case U'\u2019':
            out_ += '\'';
            continue;
          case U'\u201C':
          case U'\u201D':
            out_ += '"';
            continue;
          case '"':
          case '\'':
          case '\\':
          case '^':
          case '|':
          case '~':
            escape_char(c);
            continue;
          case '-':
            // Dashes are written as hyphens, so they count as the next hyphen.
            if (next == U'-' || next == U'\u2013' || next == U'\u2014') {
              escape_char(c);
              continue;
            }
            break;
          case '.':
            if (!out_.ends_with('.') && text.substr(pos).starts_with("..")) {
              escape_char(c);
              continue;
            }
            break;
          default:
            break;
        }
      }
      switch (c) {
        case '*':
        case '<':
        case '>':
        case ']':
        case '`':
          escape_char(c);
          continue;
        case '[':
          if (plain_bracket) {
            out_ += '[';
          } else {
            escape_char(c);
          }
          continue;
        case '!':
          if (next == U'[') {
            escape_char(c);
            bracket_after_bang = true;
          } else {
            out_ += '!';
          }
          continue;
        case '\\':
          if (!next || is_ascii_punctuation(*next)) {
            out_ += "\\\\";
          } else {
            out_ += '\\';
          }
          continue;
        case '\t':
          if (line_start) {
            out_ += "&#9;";
          } else {
            out_ += '\t';
          }
          continue;
        case '\n':
          out_ += "&#10;";
          continue;
        case '#':
          if (line_start || out_.back() == ' ' || out_.back() == '\0') {
            escape_char(c);
          } else {
            out_ += '#';
          }
          continue;
        case '+':
        case '-':
          if (block_start && (!next || next == U' ' || next == c)) {
            escape_char(c);
          } else {
            out_ += static_cast<char>(c);
          }
          continue;
        case '=':
          // A line of "=" under text makes it a heading.
          if (block_start && (!next ? true : (next == U'=' && !out_.empty()))) {
            escape_char(c);
          } else {
            out_ += '=';
          }
          continue;
        case '.':
        case ':':
        case '@':
          if (gfm_like && could_autolink(out_, c)) {
            escape_char(c);
          } else if (c == '.' && (!next || next == U' ') && ends_list_number()) {
            escape_char(c);
          } else {
            out_ += static_cast<char>(c);
          }
          continue;
        case ')':
          if ((!next || next == U' ') && ends_list_number()) {
            escape_char(c);
          } else {
            out_ += ')';
          }
          continue;
        case '|':
          if (gfm_like) {
            escape_char(c);
          } else {
            out_ += '|';
          }
          continue;
        case '~':
          if (gfm_like && last_tilde != std::string_view::npos && last_tilde >= pos) {
            escape_char(c);
          } else if (commonmark && block_start && next == U'~') {
            // Three tildes opening a line would open a code block.
            escape_char(c);
          } else {
            out_ += '~';
          }
          continue;
        case '$':
          if (!commonmark) {
            escape_char(c);
          } else {
            out_ += '$';
          }
          continue;
        case '&':
          if (starts_character_reference(text.substr(pos))) {
            escape_char(c);
          } else {
            out_ += '&';
          }
          continue;
        case '_': {
          const std::optional<char32_t> before = last_char(out_);
          const bool inside_word = before && next && unicode::is_alphanumeric(*before) &&
                                   unicode::is_alphanumeric(*next);
          if (inside_word) {
            out_ += '_';
          } else {
            escape_char(c);
          }
          continue;
        }
        default:
          append_utf8(out_, c);
      }
    }
  }

  MarkdownWriter& w_;
  std::string out_;
};

}  // namespace

std::string write_inlines(MarkdownWriter& w, std::span<const ast::Inline> inlines) {
  InlineWriter writer(w);
  writer.write_list(inlines);
  return writer.take();
}

std::string write_nested_inlines(MarkdownWriter& w, const ast::Inlines& inlines) {
  const WriteDepth depth(w);
  if (depth.too_deep()) return {};
  const bool was_nested = std::exchange(w.inline_nested, true);
  std::string text = write_inlines(w, inlines);
  w.inline_nested = was_nested;
  return text;
}

std::string citation_text(MarkdownWriter& w, const ast::Citation& citation) {
  std::string out;
  if (!citation.citation_prefix.empty()) {
    out += write_nested_inlines(w, citation.citation_prefix);
    out += ' ';
  }
  if (citation.citation_mode == ast::CitationMode::SuppressAuthor) out += '-';
  out += '@';
  append_document_text(out, citation.citation_id);
  if (!citation.citation_suffix.empty()) {
    out += ' ';
    out += write_nested_inlines(w, citation.citation_suffix);
  }
  return out;
}

std::vector<std::string> format_citations(MarkdownWriter& w,
                                          const std::vector<ast::Citation>& citations) {
  std::vector<std::string> texts;
  texts.reserve(citations.size());
  for (const ast::Citation& citation : citations) texts.push_back(citation_text(w, citation));
  return texts;
}

}  // namespace vel::markdown
