// Character content: text with ODT space markup, formatting as spans naming automatic text
// styles, links, inline code, pictures and notes.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/check.hpp"
#include "core/text.hpp"
#include "odt/write_render.hpp"
#include "package/sniff.hpp"
#include "package/xml_escape.hpp"

namespace vel::odt {
namespace {

// The markup of one inline list and of the lists nested in it, written into one text: a
// nested list writes on where its parent stands rather than building a text of its own that
// its parent copies, so markup is copied once however deeply its lists nest.
struct InlineMarkup {
  // A span's style name not known when the span was written, as its list's format had no
  // number yet: where the name goes in the text, and the list whose number it is.
  struct Slot {
    std::size_t at = 0;
    std::size_t list = 0;
  };
  std::string text;
  std::vector<Slot> slots;
  // The number of each list that left slots, given when the list ends (0 until then).
  std::vector<std::size_t> numbers;
};

// Writes the markup of inlines in a format on where markup stands.
void append_inline_markup(OdtWriter& writer, const ast::Inlines& inlines, TextFormat format,
                          InlineMarkup& markup);

void append_pending_spaces(std::string& out, std::size_t count, bool at_start) {
  if (count == 0) return;
  if (!at_start) {
    out += ' ';
    --count;
    if (count == 0) return;
  }
  out += "<text:s text:c=\"";
  out += std::to_string(count);
  out += "\"/>";
}

// Returns "{:.1}pt" of pixels × 72 ÷ dpi, a dpi of 0 counting as 72.
std::string points(std::uint32_t pixels, std::uint32_t dpi) {
  const double value = static_cast<double>(pixels) * 72.0 / (dpi == 0 ? 72.0 : dpi);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.1fpt", value);
  return buffer;
}

std::string_view attribute_value(const ast::Attr& attr, std::string_view key) {
  for (const auto& [k, v] : attr.attributes) {
    if (k == key) return v;
  }
  return {};
}

bool has_attribute(const ast::Attr& attr, std::string_view key) {
  return std::any_of(attr.attributes.begin(), attr.attributes.end(),
                     [&](const auto& pair) { return pair.first == key; });
}

std::string link_reference(std::string_view url, const OdtWriter& writer) {
  // A fragment that names an identifier only once percent-decoded leads to the bookmark,
  // which carries the identifier as it is (or under the name made for it).
  if (const auto id = writer.ids->link_target(url)) {
    return "#" + std::string(writer.bookmark_names->name(*id));
  }
  if (url.starts_with('#') || has_uri_scheme(url)) return std::string(url);
  std::string out = "../";
  out += url;
  return out;
}

// The rendering of one inline list: the markup it writes on, and the run of text at the
// list's own format that is not written yet.
class InlineRenderer {
 public:
  InlineRenderer(OdtWriter& writer, TextFormat format, InlineMarkup& markup)
      : writer_(writer), format_(format), markup_(markup), out_(markup.text) {}

  void render(const ast::Inlines& inlines) {
    OutputGrowth growth(*writer_.budget, out_.size() + pending_.size());
    for (const ast::Inline& node : inlines) {
      if (!growth.holds(*writer_.budget, out_.size() + pending_.size())) return;
      render_one(node);
    }
    growth.settle(*writer_.budget, out_.size() + pending_.size());
  }

  // Writes the pending run; a list whose spans were written before its format had a number
  // registers the format now, after the lists nested in it, and gives its slots the number.
  void finish() {
    flush();
    if (slot_list_ == kNoSlots) return;
    std::size_t number = registered_number();
    if (number == 0) {
      writer_.text_styles.push_back(format_);
      number = writer_.text_styles.size();
    }
    markup_.numbers[slot_list_] = number;
  }

 private:
  static constexpr std::size_t kNoSlots = static_cast<std::size_t>(-1);

  // The number of the list's format among the text styles, or 0 when it has none yet. A
  // format registered keeps its number, so a span written once it has one names it at once.
  std::size_t registered_number() const {
    const auto found = std::find(writer_.text_styles.begin(), writer_.text_styles.end(), format_);
    if (found == writer_.text_styles.end()) return 0;
    return static_cast<std::size_t>(found - writer_.text_styles.begin()) + 1;
  }

  void flush() {
    if (pending_.empty()) return;
    if (format_.is_default()) {
      out_ += pending_;
    } else {
      out_ += "<text:span text:style-name=\"";
      if (number_ == 0) number_ = registered_number();
      if (number_ != 0) {
        out_ += 'T';
        out_ += std::to_string(number_);
      } else {
        if (slot_list_ == kNoSlots) {
          slot_list_ = markup_.numbers.size();
          markup_.numbers.push_back(0);
        }
        markup_.slots.push_back(InlineMarkup::Slot{out_.size(), slot_list_});
      }
      out_ += "\">";
      out_ += pending_;
      out_ += "</text:span>";
    }
    pending_.clear();
  }

  // Children in a format of their own, by a nested list that numbers its own spans.
  void nested(const ast::Inlines& inlines, TextFormat format) {
    flush();
    append_inline_markup(writer_, inlines, format, markup_);
  }

  template <class F>
  void with(const ast::Inlines& inlines, F change) {
    TextFormat format = format_;
    change(format);
    nested(inlines, format);
  }

  void render_one(const ast::Inline& node) {
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ast::Str>) {
            append_odt_spaces(pending_, n.text);
          } else if constexpr (std::is_same_v<T, ast::Space> ||
                               std::is_same_v<T, ast::SoftBreak>) {
            pending_ += ' ';
          } else if constexpr (std::is_same_v<T, ast::LineBreak>) {
            pending_ += "<text:line-break/>";
          } else if constexpr (std::is_same_v<T, ast::Math>) {
            append_odt_spaces(pending_, n.text);
          } else if constexpr (std::is_same_v<T, ast::RawInline>) {
            // Raw content of any format has no place in the package.
          } else if constexpr (std::is_same_v<T, ast::Emph>) {
            with(n.inlines, [](TextFormat& f) { f.italic = true; });
          } else if constexpr (std::is_same_v<T, ast::Strong>) {
            with(n.inlines, [](TextFormat& f) { f.bold = true; });
          } else if constexpr (std::is_same_v<T, ast::Underline>) {
            with(n.inlines, [](TextFormat& f) { f.underline = true; });
          } else if constexpr (std::is_same_v<T, ast::Strikeout>) {
            with(n.inlines, [](TextFormat& f) { f.strikeout = true; });
          } else if constexpr (std::is_same_v<T, ast::SmallCaps>) {
            with(n.inlines, [](TextFormat& f) { f.small_caps = true; });
          } else if constexpr (std::is_same_v<T, ast::Superscript>) {
            with(n.inlines, [](TextFormat& f) { f.position = 1; });
          } else if constexpr (std::is_same_v<T, ast::Subscript>) {
            with(n.inlines, [](TextFormat& f) { f.position = 0; });
          } else if constexpr (std::is_same_v<T, ast::Cite>) {
            nested(n.inlines, format_);
          } else if constexpr (std::is_same_v<T, ast::Span>) {
            span(n);
          } else if constexpr (std::is_same_v<T, ast::Quoted>) {
            const bool single = n.quote_type == ast::QuoteType::SingleQuote;
            pending_ += single ? "\u2018" : "\u201C";
            nested(n.inlines, format_);
            pending_ += single ? "\u2019" : "\u201D";
          } else if constexpr (std::is_same_v<T, ast::Code>) {
            flush();
            bookmark(*n.attr);
            out_ += "<text:span text:style-name=\"Source_Text\">";
            append_odt_spaces(out_, n.text);
            out_ += "</text:span>";
          } else if constexpr (std::is_same_v<T, ast::Link>) {
            flush();
            bookmark(*n.attr);
            out_ += "<text:a xlink:type=\"simple\" xlink:href=\"";
            package::append_escaped_xml(out_, link_reference(n.target->url, writer_));
            out_ += "\">";
            append_inline_markup(writer_, n.inlines, format_, markup_);
            out_ += "</text:a>";
          } else if constexpr (std::is_same_v<T, ast::Image>) {
            flush();
            bookmark(*n.attr);
            image(n);
          } else if constexpr (std::is_same_v<T, ast::Note>) {
            flush();
            note(n);
          }
        },
        node.variant());
  }

  // A point bookmark before an element that a link names.
  void bookmark(const ast::Attr& attr) {
    if (claim_bookmark(writer_, attr.identifier)) append_bookmark(out_, writer_, attr.identifier);
  }

  // A span that a link names is a bookmark around its content.
  void span(const ast::Span& span) {
    const std::string_view id = span.attr->identifier;
    if (!claim_bookmark(writer_, id)) {
      nested(span.inlines, format_);
      return;
    }
    flush();
    append_bookmark_start(out_, writer_, id);
    append_inline_markup(writer_, span.inlines, format_, markup_);
    append_bookmark_end(out_, writer_, id);
  }

  // Returns the stored picture of an image target, storing it on its first drawing; null
  // when the target gives no recognised image. A target drawn many times is stored once.
  const OdtPicture* picture(const std::string& target) {
    if (const auto found = writer_.picture_index.find(target);
        found != writer_.picture_index.end()) {
      return found->second ? &writer_.pictures[*found->second] : nullptr;
    }
    auto bytes = writer_.resolver.resolve(target);
    const auto info = bytes ? package::sniff_image(*bytes) : std::nullopt;
    if (!info) {
      writer_.picture_index.emplace(target, std::nullopt);
      return nullptr;
    }
    const std::size_t k = writer_.pictures.size();
    std::string path = "Pictures/" + std::to_string(k) + "." + std::string(info->extension);
    writer_.pictures.push_back(OdtPicture{std::move(path), std::move(*bytes), *info});
    writer_.picture_index.emplace(target, k);
    return &writer_.pictures.back();
  }

  void image(const ast::Image& image) {
    const OdtPicture* stored = picture(image.target->url);
    if (stored == nullptr) {
      // No picture to store: the description stands in for it.
      with(image.inlines, [](TextFormat& f) { f.italic = true; });
      return;
    }
    const package::ImageInfo& info = stored->info;
    const ast::Attr& attr = *image.attr;
    const std::string width = has_attribute(attr, "width")
                                  ? std::string(attribute_value(attr, "width"))
                                  : points(info.pixel_width, info.dpi_x);
    const std::string height = has_attribute(attr, "height")
                                   ? std::string(attribute_value(attr, "height"))
                                   : points(info.pixel_height, info.dpi_y);
    out_ += "<draw:frame draw:name=\"img";
    out_ += std::to_string(++writer_.frame_count);
    out_ += "\" svg:width=\"";
    package::append_escaped_xml(out_, width);
    out_ += "\" svg:height=\"";
    package::append_escaped_xml(out_, height);
    out_ += "\"><draw:image xlink:href=\"";
    package::append_escaped_xml(out_, stored->path);
    out_ += "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>"
            "</draw:frame>";
  }

  void note(const ast::Note& note) {
    if (writer_.note_depth > 0) {
      // LibreOffice refuses a note inside a note, so a nested one is written in place: the
      // text of its paragraphs, one space between them.
      bool first = true;
      for (const ast::Block& block : note.blocks) {
        const ast::Inlines* inlines = nullptr;
        if (const auto* plain = std::get_if<ast::Plain>(&block.variant())) {
          inlines = &plain->inlines;
        } else if (const auto* para = std::get_if<ast::Para>(&block.variant())) {
          inlines = &para->inlines;
        }
        if (inlines == nullptr) continue;
        if (!first) pending_ += ' ';
        first = false;
        nested(*inlines, format_);
      }
      return;
    }
    const std::string n = std::to_string(++writer_.note_count);
    out_ += "<text:note text:id=\"ftn";
    out_ += n;
    out_ += "\" text:note-class=\"footnote\"><text:note-citation>";
    out_ += n;
    out_ += "</text:note-citation><text:note-body>";
    ++writer_.note_depth;
    append_blocks_xml(writer_, note.blocks, out_);
    --writer_.note_depth;
    out_ += "</text:note-body></text:note>";
  }

  OdtWriter& writer_;
  TextFormat format_;
  InlineMarkup& markup_;
  std::string& out_;
  std::string pending_;
  // The number of the list's format once known; the list's entry in markup_.numbers once it
  // has left a slot.
  std::size_t number_ = 0;
  std::size_t slot_list_ = kNoSlots;
};

void append_inline_markup(OdtWriter& writer, const ast::Inlines& inlines, TextFormat format,
                          InlineMarkup& markup) {
  NestingGuard guard(writer.nesting);
  if (guard.too_deep()) return;
  InlineRenderer renderer(writer, format, markup);
  renderer.render(inlines);
  if (!writer.stopped()) renderer.finish();
}

// Puts each slot's style name in place, moving the text after it on from the back: the markup
// may be most of the output, and is not copied again for a few names.
void name_slots(InlineMarkup& markup) {
  if (markup.slots.empty()) return;
  std::vector<std::string> names;
  names.reserve(markup.slots.size());
  std::size_t added = 0;
  for (const InlineMarkup::Slot& slot : markup.slots) {
    // Every list that left slots has ended and given its number.
    const std::size_t number = markup.numbers[slot.list];
    VEL_CHECK(number != 0);
    names.push_back('T' + std::to_string(number));
    added += names.back().size();
  }
  std::string& text = markup.text;
  std::size_t end = text.size();
  text.resize(end + added);
  std::size_t to = text.size();
  for (std::size_t i = markup.slots.size(); i-- > 0;) {
    const std::size_t at = markup.slots[i].at;
    to -= end - at;
    std::char_traits<char>::move(text.data() + to, text.data() + at, end - at);
    to -= names[i].size();
    std::char_traits<char>::copy(text.data() + to, names[i].data(), names[i].size());
    end = at;
  }
}

// Whether a byte of text is written as it is, whatever stands beside it: not a space, tab,
// other control character or markup character, nor the first byte of U+FFFE or U+FFFF.
bool copies_as_is(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b > ' ' && b != '&' && b != '<' && b != '>' && b != 0xEF;
}

}  // namespace

void append_odt_spaces(std::string& out, std::string_view text) {
  std::size_t spaces = 0;
  bool at_start = true;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ') {
      ++spaces;
      ++i;
      continue;
    }
    append_pending_spaces(out, spaces, at_start);
    spaces = 0;
    at_start = false;
    // Most of any text is copied in runs.
    std::size_t end = i;
    while (end < text.size() && copies_as_is(text[end])) ++end;
    if (end > i) {
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    std::size_t length = 1;
    switch (c) {
      case '\t': out += "<text:tab/>"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: {
        // A control character would make content.xml ill-formed.
        const std::size_t unsafe = xml_unsafe_char_length(text, i);
        if (unsafe == 0) {
          out += c;
        } else {
          out += kReplacementChar;
          length = unsafe;
        }
      }
    }
    i += length;
  }
  append_pending_spaces(out, spaces, at_start);
}

std::string odt_spaces(std::string_view text) {
  std::string out;
  append_odt_spaces(out, text);
  return out;
}

std::string odt_inline_xml(OdtWriter& writer, const ast::Inlines& inlines, TextFormat format) {
  InlineMarkup markup;
  append_inline_markup(writer, inlines, format, markup);
  // Once the budget refuses, the conversion fails: what was built is dropped, not copied on.
  if (writer.stopped()) return {};
  name_slots(markup);
  return std::move(markup.text);
}

}  // namespace vel::odt
