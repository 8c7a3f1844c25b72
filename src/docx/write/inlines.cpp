// Inlines as runs: formatting carried down in a RunContext, links over external
// relationships, notes rendered into the footnotes part, images as inline drawings.
#include <string>
#include <string_view>
#include <variant>

#include "ast/helpers.hpp"
#include "core/number.hpp"
#include "core/text.hpp"
#include "docx/write/render.hpp"

namespace vel::docx {
namespace {

using namespace std::string_view_literals;

// The largest coordinate a drawing's extent may hold, in EMU.
constexpr std::uint64_t kMaxExtent = 27273042316900;
// Used when an image gives no size of its own: 300 pixels at 150 dpi make 300 × 914400 / 150 =
// 1828800 EMU, two inches.
constexpr std::uint64_t kEmuPerInch = 914400;

// Writes a w:rPr only when at least one property is set, so plain text gets a bare run; otherwise
// the style comes first, then the toggles, then the vertical alignment. The style and alignment
// values are copied without escaping.
void append_run_properties(const RunContext& context, std::string& out) {
  if (!context.char_style && !context.vert_align && !context.bold && !context.italic &&
      !context.small_caps && !context.strike && !context.underline) {
    return;
  }
  out += "<w:rPr>";
  if (context.char_style) {
    out += "<w:rStyle w:val=\"";
    out += *context.char_style;
    out += "\"/>";
  }
  if (context.bold) out += "<w:b/>";
  if (context.italic) out += "<w:i/>";
  if (context.small_caps) out += "<w:smallCaps/>";
  if (context.strike) out += "<w:strike/>";
  if (context.underline) out += "<w:u w:val=\"single\"/>";
  if (context.vert_align) {
    out += "<w:vertAlign w:val=\"";
    out += *context.vert_align;
    out += "\"/>";
  }
  out += "</w:rPr>";
}

// xml:space="preserve" keeps the leading and trailing spaces of a run, such as the lone " "
// written for a Space. Each call must be paired with close_text_run.
void open_text_run(const RunContext& context, std::string& out) {
  out += "<w:r>";
  append_run_properties(context, out);
  out += "<w:t xml:space=\"preserve\">";
}

void close_text_run(std::string& out) { out += "</w:t></w:r>"; }

// A run of text that needs no escaping (marks and spaces).
void text_run(const RunContext& context, std::string_view text, std::string& out) {
  open_text_run(context, out);
  out += text;
  close_text_run(out);
}

// rId1 to rId3 are the fixed styles, numbering and footnotes relationships, so position 0 becomes
// rId4. The package writer numbers its list the same way.
void append_relationship_id(std::size_t position, std::string& out) {
  out += "rId";
  append_decimal(out, position + 4);
}

// Visits each inline of a list, writing runs into out_. Nested formatting makes a new writer over
// a changed copy of the context, so the caller's context never changes.
class InlineWriter {
 public:
  InlineWriter(DocxWriteState& state, const RunContext& context, std::string& out)
      : state_(state), context_(context), out_(out) {}

  void write(const ast::Inlines& inlines) {
    // The budget is checked before each inline, and the loop stops at the first refusal, leaving
    // the rest unwritten.
    OutputGrowth growth(*state_.budget, out_.size());
    for (std::size_t i = 0; i < inlines.size(); ++i) {
      if (!growth.holds(*state_.budget, out_.size())) return;
      // Str, Space, Str, Space, Str ("a", "b", "c") becomes the single run "a b c", i moving on by
      // two for each word joined. A Space not followed by a Str is visited on its own as a
      // separate run.
      if (const auto* str = std::get_if<ast::Str>(&inlines[i].variant())) {
        // Words and the single spaces between them make one run.
        open_text_run(context_, out_);
        escape_docx_text(str->text, out_);
        while (i + 2 < inlines.size() && std::holds_alternative<ast::Space>(inlines[i + 1]) &&
               std::holds_alternative<ast::Str>(inlines[i + 2])) {
          out_ += ' ';
          escape_docx_text(std::get<ast::Str>(inlines[i + 2]).text, out_);
          i += 2;
        }
        close_text_run(out_);
        continue;
      }
      // Only inlines that can nest pass through here. One past the depth limit is skipped whole,
      // content included.
      const NestingGuard guard(state_.depth);
      if (guard.too_deep()) continue;
      std::visit(*this, inlines[i].variant());
    }
    growth.settle(*state_.budget, out_.size());
  }

  void operator()(const ast::Str& i) {
    open_text_run(context_, out_);
    escape_docx_text(i.text, out_);
    close_text_run(out_);
  }
  void operator()(const ast::Emph& i) { with(i.inlines, &RunContext::italic); }
  void operator()(const ast::Underline& i) { with(i.inlines, &RunContext::underline); }
  void operator()(const ast::Strong& i) { with(i.inlines, &RunContext::bold); }
  void operator()(const ast::Strikeout& i) { with(i.inlines, &RunContext::strike); }
  void operator()(const ast::Superscript& i) { aligned(i.inlines, "superscript"); }
  void operator()(const ast::Subscript& i) { aligned(i.inlines, "subscript"); }
  void operator()(const ast::SmallCaps& i) { with(i.inlines, &RunContext::small_caps); }
  // The curly quotes are runs in the current context, so they take the surrounding bold, italic
  // and other formatting.
  void operator()(const ast::Quoted& i) {
    const bool single = i.quote_type == ast::QuoteType::SingleQuote;
    text_run(context_, single ? "\xE2\x80\x98"sv : "\xE2\x80\x9C"sv, out_);  // U+2018, U+201C
    write(i.inlines);
    text_run(context_, single ? "\xE2\x80\x99"sv : "\xE2\x80\x9D"sv, out_);  // U+2019, U+201D
  }
  void operator()(const ast::Cite& i) { write(i.inlines); }
  // VerbatimChar replaces any style in force, such as Hyperlink for code inside a link text.
  void operator()(const ast::Code& i) {
    const auto bookmark = open_bookmark(state_, *i.attr, out_);
    RunContext code = context_;
    code.char_style = "VerbatimChar";
    open_text_run(code, out_);
    escape_docx_text(i.text, out_);
    close_text_run(out_);
    close_bookmark(bookmark, out_);
  }
  void operator()(const ast::Space&) { text_run(context_, " ", out_); }
  void operator()(const ast::SoftBreak&) { text_run(context_, " ", out_); }
  // A break gets its own run with the same properties, so formatting continues across it.
  void operator()(const ast::LineBreak&) {
    out_ += "<w:r>";
    append_run_properties(context_, out_);
    out_ += "<w:br/></w:r>";
  }
  // Math is kept as its TeX source between "$" or "$$", as ordinary text.
  void operator()(const ast::Math& i) {
    const std::string_view delimiter = i.math_type == ast::MathType::DisplayMath ? "$$" : "$";
    open_text_run(context_, out_);
    out_ += delimiter;
    escape_docx_text(i.text, out_);
    out_ += delimiter;
    close_text_run(out_);
  }
  void operator()(const ast::RawInline&) {}
  // The link's own bookmark is opened before the hyperlink element and closed after it, so the
  // bookmark encloses the whole link.
  void operator()(const ast::Link& i) {
    const auto bookmark = open_bookmark(state_, *i.attr, out_);
    if (const auto name = link_bookmark(state_, i.target->url)) {
      // A link to an identifier of the document leads to its bookmark, in whichever part.
      out_ += "<w:hyperlink w:anchor=\"";
      escape_docx_attribute(*name, out_);
      out_ += "\">";
      write_link_text(i.inlines);
      close_bookmark(bookmark, out_);
      return;
    }
    // Every other link gets a relationship of its own, whatever its target: held to the end
    // and written twice there, in the body's and the notes' relationship parts.
    const std::uint64_t url = i.target->url.size();
    // The charge covers the record, the URL it holds, and a relationship line in each of the two
    // relationship parts. On refusal only the bookmark's end is written, and the link's text is
    // left out.
    if (!state_.budget->charge(BudgetItem::Output, sizeof(PackageRelationship) + url +
                                                       2 * (kRelationshipLineBytes + url))) {
      close_bookmark(bookmark, out_);
      return;
    }
    // The relationship's index decides its rId, which is the index plus 4.
    const std::size_t position = state_.relationships.size();
    state_.relationships.push_back(
        {PackageRelationship::Kind::ExternalLink, i.target->url, {}, {}});
    out_ += "<w:hyperlink r:id=\"";
    append_relationship_id(position, out_);
    out_ += "\">";
    write_link_text(i.inlines);
    close_bookmark(bookmark, out_);
  }
  void operator()(const ast::Image& i);
  // The note is rendered into its own string, with the list fields cleared and FootnoteText as the
  // paragraph style, so its paragraphs neither continue an enclosing list nor look like body text.
  // Bookmarks still queued at its end go into the note, not the body, and both fields are restored
  // afterwards.
  void operator()(const ast::Note& i) {
    const ListFields saved = save_list_fields(state_);
    const auto saved_style = state_.body_text_style;
    state_.list_paragraph = false;
    state_.body_text_style = "FootnoteText";
    std::string body;
    write_docx_blocks(state_, i.blocks, body);
    write_leftover_bookmarks(state_, body);
    restore_list_fields(state_, saved);
    state_.body_text_style = saved_style;
    // A note inside this one was appended while its body rendered: it has the smaller id.
    const std::size_t position = state_.note_bodies.size();
    state_.note_bodies.push_back(std::move(body));
    out_ += "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference "
            "w:id=\"";
    // Footnote ids -1 and 0 are the separators, so the first note body, at index 0, is id 2,
    // matching what footnotes_xml numbers.
    append_decimal(out_, position + 2);
    out_ += "\"/></w:r>";
  }
  void operator()(const ast::Span& i) {
    const auto bookmark = open_bookmark(state_, *i.attr, out_);
    write(i.inlines);
    close_bookmark(bookmark, out_);
  }

 private:
  // Writes inlines in a copy of the context with one flag set.
  void with(const ast::Inlines& inlines, bool RunContext::*flag) {
    RunContext inner = context_;
    inner.*flag = true;
    InlineWriter(state_, inner, out_).write(inlines);
  }
  // An inner superscript or subscript replaces the outer alignment instead of adding to it.
  void aligned(const ast::Inlines& inlines, std::string_view vert_align) {
    RunContext inner = context_;
    inner.vert_align = vert_align;
    InlineWriter(state_, inner, out_).write(inlines);
  }
  bool write_drawing(const ast::Image& image);
  // Writes a link's text and closes its hyperlink element.
  void write_link_text(const ast::Inlines& inlines) {
    RunContext link = context_;
    link.char_style = "Hyperlink";
    InlineWriter(state_, link, out_).write(inlines);
    out_ += "</w:hyperlink>";
  }

  DocxWriteState& state_;
  // A reference: the context passed in must outlive the writer. with, aligned and write_link_text
  // keep theirs alive for the nested write.
  const RunContext& context_;
  std::string& out_;
};

// Resolution is cached per reference string, failures included, so a reference that could not be
// fetched or recognised is not fetched again. The bytes are kept only when sniff_image recognises
// them. Returns false when there is no image or its size falls out of range.
bool InlineWriter::write_drawing(const ast::Image& image) {
  const std::string& reference = image.target->url;
  auto found = state_.media_index.find(std::string_view(reference));
  if (found == state_.media_index.end()) {
    ResolvedMedia resolved;
    if (auto fetched = state_.resolver.resolve(reference)) {
      resolved.info = package::sniff_image(*fetched);
      if (resolved.info) resolved.bytes = std::move(*fetched);
    }
    found = state_.media_index.emplace(reference, std::move(resolved)).first;
  }
  ResolvedMedia& media = found->second;
  if (!media.info) return false;
  const package::ImageInfo* info = &*media.info;

  const auto& attributes = image.attr->attributes;
  // An explicit size attribute wins. Otherwise pixels and dpi give the size, and a dpi of 0 gives
  // 0, which is then rejected.
  const auto extent = [&](std::string_view key, std::uint32_t pixels, std::uint32_t dpi) {
    if (const auto given = image_size_attribute(attributes, key)) {
      return static_cast<std::uint64_t>(*given);
    }
    return dpi == 0 ? 0 : static_cast<std::uint64_t>(pixels) * kEmuPerInch / dpi;
  };
  const std::uint64_t cx = extent("width", info->pixel_width, info->dpi_x);
  const std::uint64_t cy = extent("height", info->pixel_height, info->dpi_y);
  // An oversized attribute such as "1e300in" saturates to INT64_MAX and is refused here.
  if (cx < 1 || cx > kMaxExtent || cy < 1 || cy > kMaxExtent) return false;

  if (!media.position) {
    // Stored only once it is known to be drawn; the same reference later reuses it.
    media.position = state_.relationships.size();
    // The bytes move into the relationship. Later drawings of the same reference need only its
    // position.
    state_.relationships.push_back(
        {PackageRelationship::Kind::Media, reference, std::move(media.bytes), *info});
  }
  const std::size_t position = *media.position;

  // Escaped once, then written into both the docPr and the cNvPr descriptions.
  std::string alt;
  std::string alt_text;
  stringify_inlines(image.inlines, alt_text);
  escape_docx_attribute(alt_text, alt);

  out_ += "<w:r><w:drawing><wp:inline><wp:extent cx=\"";
  append_decimal(out_, cx);
  out_ += "\" cy=\"";
  append_decimal(out_, cy);
  out_ += "\"/><wp:docPr id=\"1\" name=\"Picture\" descr=\"";
  out_ += alt;
  out_ += "\" title=\"";
  escape_docx_attribute(image.target->title, out_);
  out_ +=
      "\"/><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic><pic:nvPicPr>"
      "<pic:cNvPr id=\"0\" name=\"Picture\" descr=\"";
  out_ += alt;
  out_ += "\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>";
  if (info->extension == "svg") {
    // Office reads SVG only through this extension; no raster copy is offered beside it.
    out_ +=
        "<a:blip><a:extLst><a:ext uri=\"{96DAC541-7B7A-43D3-8B79-37D633B846F1}\"><asvg:svgBlip "
        "xmlns:asvg=\"http://schemas.microsoft.com/office/drawing/2016/SVG/main\" r:embed=\"";
    append_relationship_id(position, out_);
    out_ += "\"/></a:ext></a:extLst></a:blip>";
  } else {
    out_ += "<a:blip r:embed=\"";
    append_relationship_id(position, out_);
    out_ += "\"/>";
  }
  out_ +=
      "<a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" "
      "y=\"0\"/><a:ext cx=\"";
  append_decimal(out_, cx);
  out_ += "\" cy=\"";
  append_decimal(out_, cy);
  out_ +=
      "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
      "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  return true;
}

void InlineWriter::operator()(const ast::Image& i) {
  const auto bookmark = open_bookmark(state_, *i.attr, out_);
  // An image that cannot be fetched, recognised or sized shows its alternative text.
  if (!write_drawing(i)) write(i.inlines);
  close_bookmark(bookmark, out_);
}

}  // namespace

void write_docx_inlines(DocxWriteState& state, const ast::Inlines& inlines,
                        const RunContext& context, std::string& out) {
  InlineWriter(state, context, out).write(inlines);
}

// The first attribute with the key is used: in the width list height 7in, width "2in", width 9in,
// "2in" is read. The number is multiplied by the unit's EMU count, so "1.5cm" gives 1.5 × 360000 =
// 540000 and "10px" gives 127000. The result saturates at the int64 range, and zero or negative
// sizes are rejected.
std::optional<std::int64_t> image_size_attribute(
    const std::vector<std::pair<std::string, std::string>>& attributes, std::string_view key) {
  const std::string* value = nullptr;
  for (const auto& [k, v] : attributes) {
    if (k == key) {
      value = &v;
      break;
    }
  }
  if (value == nullptr) return std::nullopt;
  const auto [number_text, unit] = split_length(*value);
  const DecimalRead number = read_decimal(number_text);
  if (number.status == DecimalStatus::Invalid) return std::nullopt;
  double factor = 0;
  if (unit.empty() || unit == "pt" || unit == "px") {
    factor = 12700;  // a bare number and a pixel both count as a point
  } else if (unit == "in") {
    factor = 914400;
  } else if (unit == "cm") {
    factor = 360000;
  } else if (unit == "mm") {
    factor = 36000;
  } else {
    // Any other unit, such as "%", "em" or "inch", gives no size at all.
    return std::nullopt;
  }
  const std::int64_t emu = saturating_i64(number.value * factor);
  if (emu <= 0) return std::nullopt;
  return emu;
}

}  // namespace vel::docx
