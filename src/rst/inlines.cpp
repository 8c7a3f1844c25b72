// Inline content: escaped text, inline markup split where rst cannot nest it, literals,
// roles, links, image substitution references and note references.
//
// rst recognises inline markup only next to white space or some punctuation, and cannot
// nest it. So markup nested in markup writes only its text, a markup holding a link (or an
// emphasis holding strong text) is split into runs around it, and an escaped space "\ "
// (read as nothing) separates markup from a neighbouring letter.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "ast/note_budget.hpp"
#include "core/text.hpp"
#include "core/utf8.hpp"
#include "rst/render.hpp"

namespace vel::rst {
namespace {

using namespace std::literals;

constexpr std::string_view kOpeningNeighbours = "-:/'\"<([{";
constexpr std::string_view kClosingNeighbours = "-.,:;!?\\/'\")]}>";

bool is_space_like(char32_t c) { return c == 0 || c == 1 || is_white_space_char(c); }

bool is_markup_boundary(std::optional<char32_t> c, std::string_view neighbours) {
  if (!c || is_space_like(*c)) return true;
  return *c < 0x80 && neighbours.find(static_cast<char>(*c)) != std::string_view::npos;
}

/// How one kind of inline markup is written.
struct MarkupRecord {
  std::string_view open;
  std::string close;
  MarkupContext context = MarkupContext::Markup;
  // Whether a link in the content splits the markup around it. Link text does not split:
  // there an inner link writes only its text.
  bool link_splits = true;
  bool strong_splits = false;
  bool flatten = false;
  // Empty delimiters around nothing are refused ("****") or read as text ("**").
  bool drop_empty = true;
};

MarkupRecord record_for(const ast::Inline& inline_) {
  return std::visit(
      [](const auto& node) -> MarkupRecord {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Emph>) {
          return {"*", "*", MarkupContext::Markup, true, true, false, true};
        } else if constexpr (std::is_same_v<T, ast::Underline>) {
          return {"*", "*", MarkupContext::Markup, true, false, false, true};
        } else if constexpr (std::is_same_v<T, ast::Strong>) {
          return {"**", "**", MarkupContext::Markup, true, false, false, true};
        } else if constexpr (std::is_same_v<T, ast::Strikeout>) {
          return {"[STRIKEOUT:", "]", MarkupContext::Markup, true, false, false, false};
        } else if constexpr (std::is_same_v<T, ast::Superscript>) {
          return {":sup:`", "`", MarkupContext::Markup, true, false, true, true};
        } else if constexpr (std::is_same_v<T, ast::Subscript>) {
          return {":sub:`", "`", MarkupContext::Markup, true, false, true, true};
        } else {
          return {"", "", MarkupContext::Markup, true, false, false, false};
        }
      },
      inline_.variant());
}

// An embedded target ending in "_" would name another target instead of being a URI.
std::string escape_link_target(std::string_view url) {
  std::string out = escape_uri(url);
  if (out.ends_with('_')) out.insert(out.size() - 1, 1, '\\');
  return out;
}

// An embedded URI too long for a line continues on the next ones, which docutils joins
// dropping the white space: soft breaks between pieces that split neither a character nor
// an escape.
std::string break_long_uri(std::string uri) {
  if (uri.size() <= kMaxLineChars / 2 || count_chars(uri) <= kMaxLineChars / 2) return uri;
  return join_pieces(uri, kPieceBytes, std::string_view(&kBreakMarker, 1), PieceCut::Anywhere);
}

// What a link's embedded reference holds: the target name of an identifier the document
// holds (a reference docutils resolves to that target's element), else the escaped URI.
std::string link_destination(std::string_view url, const RstState& state) {
  if (const auto id = held_link_id(url, state)) return escaped_target_name(*id, state) + "_";
  return break_long_uri(escape_link_target(url));
}

MarkupRecord link_record(std::string_view destination) {
  MarkupRecord record{"`", {}, MarkupContext::LinkText, false, false, false, false};
  record.close = " <" + std::string(destination) + ">`__";
  return record;
}

bool is_markup_kind(const ast::Inline& inline_) {
  return std::visit(
      [](const auto& node) {
        using T = std::remove_cvref_t<decltype(node)>;
        return std::is_same_v<T, ast::Emph> || std::is_same_v<T, ast::Underline> ||
               std::is_same_v<T, ast::Strong> || std::is_same_v<T, ast::Strikeout> ||
               std::is_same_v<T, ast::Superscript> || std::is_same_v<T, ast::Subscript> ||
               std::is_same_v<T, ast::SmallCaps> || std::is_same_v<T, ast::Code> ||
               std::is_same_v<T, ast::Math> || std::is_same_v<T, ast::Link> ||
               std::is_same_v<T, ast::Image>;
      },
      inline_.variant());
}

const ast::Inlines* markup_inlines(const ast::Inline& inline_) {
  return std::visit(
      [](const auto& node) -> const ast::Inlines* {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Emph> || std::is_same_v<T, ast::Underline> ||
                      std::is_same_v<T, ast::Strong> || std::is_same_v<T, ast::Strikeout> ||
                      std::is_same_v<T, ast::Superscript> ||
                      std::is_same_v<T, ast::Subscript> || std::is_same_v<T, ast::SmallCaps>) {
          return &node.inlines;
        } else {
          return nullptr;
        }
      },
      inline_.variant());
}

struct ContentText {
  std::string text;
  bool leading_space = false;
  bool trailing_space = false;
};

ContentText markup_content(std::span<const ast::Inline> content, const MarkupRecord& record,
                           RstState& state) {
  const MarkupContext saved = state.markup_context;
  state.markup_context = record.context;
  std::string rendered;
  rst_inlines(content, rendered, state);
  state.markup_context = saved;

  // Inline markup may neither start nor end with white space: a line break or a space at
  // either end stays outside, as the space flags.
  ContentText result;
  const std::string_view trimmed = trim_markers_and_space(rendered);
  const std::size_t lead = trimmed.empty() ? rendered.size() : trimmed.data() - rendered.data();
  result.leading_space = lead > 0;
  result.trailing_space = !trimmed.empty() && lead + trimmed.size() < rendered.size();
  result.text = record.flatten ? flatten_markers(trimmed) : std::string(trimmed);
  return result;
}

struct SplitPiece {
  std::string text;
  bool leading_space = false;
  bool trailing_space = false;
};

void push_markup_run(const MarkupRecord& record, std::span<const ast::Inline> run,
                     bool after_split, std::vector<SplitPiece>& pieces, RstState& state) {
  ContentText content = markup_content(run, record, state);
  if (!content.text.empty()) {
    SplitPiece piece;
    piece.text = record.open;
    // "\ " after the opening delimiter keeps a run that follows a split element apart from
    // it; one before the closing delimiter would keep the markup open.
    if (after_split && !content.leading_space) piece.text += "\\ ";
    piece.text += content.text;
    piece.text += record.close;
    piece.leading_space = content.leading_space;
    piece.trailing_space = content.trailing_space;
    pieces.push_back(std::move(piece));
  } else if (content.leading_space) {
    pieces.push_back({{}, true, true});
  }
}

bool is_split_element(const ast::Inline& inline_, const MarkupRecord& record) {
  return (record.link_splits && std::holds_alternative<ast::Link>(inline_)) ||
         (record.strong_splits && std::holds_alternative<ast::Strong>(inline_));
}

void rst_inline(const ast::Inline& inline_, std::string& out, RstState& state);

// Asks for a target of an inline's identifier when a link names it: written before the
// block that holds the inline.
void ask_inline_target(const ast::Inline& inline_, RstState& state) {
  const ast::Attr* attr = ast::attr_of(inline_);
  if (attr != nullptr) ask_target(attr->identifier, state);
}

// Whether a rendered text starts or ends with inline markup, which docutils recognises
// only next to white space or some punctuation (a note reference ends like markup).
struct Edges {
  bool starts_markup = false;
  bool ends_markup = false;
};

Edges rst_inlines_with_edges(std::span<const ast::Inline> inlines, std::string& out,
                             RstState& state);

// Appends the note references held since mark (met inside markup or link text, which
// cannot hold a reference) and forgets them.
void append_held_note_refs(std::size_t mark, std::string& out, RstState& state) {
  out.append(state.held_note_refs, mark);
  state.held_note_refs.resize(mark);
}

void write_markup(const MarkupRecord& record, std::span<const ast::Inline> content,
                  std::string& out, RstState& state);

// A markup and, after it, the note references its content holds.
void rst_markup(const MarkupRecord& record, std::span<const ast::Inline> content,
                std::string& out, RstState& state) {
  const std::size_t refs = state.held_note_refs.size();
  write_markup(record, content, out, state);
  append_held_note_refs(refs, out, state);
}

void write_markup(const MarkupRecord& record, std::span<const ast::Inline> content,
                  std::string& out, RstState& state) {
  bool splits = false;
  for (const ast::Inline& i : content) splits = splits || is_split_element(i, record);
  if (!splits) {
    const std::size_t refs = state.held_note_refs.size();
    const ContentText text = markup_content(content, record, state);
    // Markup that held only note references is left out: they follow it.
    if (text.text.empty() && (record.drop_empty || state.held_note_refs.size() > refs)) return;
    out += record.open;
    out += text.text;
    out += record.close;
    return;
  }
  std::vector<SplitPiece> pieces;
  std::size_t run_start = 0;
  bool after_split = false;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (!is_split_element(content[i], record)) continue;
    push_markup_run(record, content.subspan(run_start, i - run_start), after_split, pieces,
                    state);
    SplitPiece piece;
    rst_inline(content[i], piece.text, state);
    pieces.push_back(std::move(piece));
    run_start = i + 1;
    after_split = true;
  }
  push_markup_run(record, content.subspan(run_start), after_split, pieces, state);
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k > 0) {
      if (pieces[k - 1].trailing_space || pieces[k].leading_space) {
        out.push_back(kSpaceMarker);
      } else {
        out += "\\ ";
      }
    }
    out += pieces[k].text;
  }
}

std::string substitution_name(std::string_view description) {
  return std::string(trim_markers_and_space(one_line(description)));
}

// The name docutils reads from a substitution reference: every backslash escape resolved,
// an escaped space or line end dropped with its backslash.
std::string unescape_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
    } else if (i + 1 < text.size()) {
      ++i;
      if (text[i] != ' ' && text[i] != '\n') out.push_back(text[i]);
    }
  }
  return out;
}

// Whether a definition ".. |name| image::" gives docutils back this name: it takes no
// escapes there (a backslash would change the name), and ends the name at the first "|"
// that follows a character other than white space and stands before a space.
bool definition_keeps_name(std::string_view name) {
  if (name.find('\\') != std::string_view::npos) return false;
  for (std::size_t i = 1; i + 1 < name.size(); ++i) {
    if (name[i] == '|' && name[i + 1] == ' ' && name[i - 1] != ' ' && name[i - 1] != '\t') {
      return false;
    }
  }
  return true;
}

bool has_substitution(const RstState& state, const std::string& name) {
  return state.substitution_index.find(name) != state.substitution_index.end();
}

void add_substitution(RstState& state, std::string name, std::string_view url,
                      const std::optional<std::string>& target) {
  state.substitution_index.emplace(name, state.substitutions.size());
  state.substitutions.push_back({std::move(name), std::string(url), target});
}

std::string register_image_substitution(RstState& state, std::string description,
                                        std::string_view url,
                                        const std::optional<std::string>& target) {
  if (!description.empty()) {
    const auto found = state.substitution_index.find(description);
    if (found == state.substitution_index.end()) {
      add_substitution(state, description, url, target);
      return description;
    }
    if (state.substitutions[found->second].url == url) return description;
  }
  // A generated name must not be one a description already took.
  std::string name;
  do {
    ++state.image_count;
    name = "image" + std::to_string(state.image_count);
  } while (has_substitution(state, name));
  add_substitution(state, name, url, target);
  return name;
}

void write_substitution_reference(const ast::Inlines& description, std::string_view url,
                                  const std::optional<std::string>& target, std::string& out,
                                  RstState& state) {
  // An image directive without a URI is refused: show the description.
  if (trim_markers_and_space(url).empty()) {
    rst_inlines(description, out, state);
    return;
  }
  std::string rendered;
  rst_inlines(description, rendered, state);
  // The reference keeps its escapes; the definition is written with the name the reference
  // gives, and a name no definition can give back takes a generated one.
  const std::string reference = substitution_name(rendered);
  std::string name = unescape_name(reference);
  if (!definition_keeps_name(name)) name.clear();
  const std::string registered = register_image_substitution(state, name, url, target);
  out.push_back('|');
  out += registered == name ? reference : registered;
  out.push_back('|');
}

void write_link(const ast::Link& link, std::string& out, RstState& state) {
  const std::string& url = link.target->url;
  if (link.inlines.size() == 1) {
    const auto* image = std::get_if<ast::Image>(&link.inlines[0]);
    if (image != nullptr && !trim_markers_and_space(image->target->url).empty()) {
      // The image's own identifier, which write_substitution_reference does not see.
      ask_inline_target(link.inlines[0], state);
      const auto id = held_link_id(url, state);
      const std::string target =
          id ? escaped_target_name(*id, state) + "_" : escape_uri(url);
      write_substitution_reference(image->inlines, image->target->url, target, out, state);
      return;
    }
  }
  // A reference to nothing is refused ("Anonymous hyperlink mismatch"): keep the text.
  if (trim_markers_and_space(url).empty()) {
    const MarkupContext saved = state.markup_context;
    state.markup_context = MarkupContext::LinkText;
    rst_inlines(link.inlines, out, state);
    state.markup_context = saved;
    return;
  }
  // The text is rendered once to compare it with the url; what that rendering registered
  // is forgotten, since the markup below renders it again.
  const RegistryMark mark = mark_registry(state);
  const MarkupContext saved = state.markup_context;
  state.markup_context = MarkupContext::LinkText;
  std::string rendered;
  rst_inlines(link.inlines, rendered, state);
  state.markup_context = saved;
  const bool holds_notes = state.note_count != mark.note_count;
  restore_registry(state, mark);

  const std::string destination = link_destination(url, state);
  const bool internal = held_link_id(url, state).has_value();
  const std::string_view text = trim_markers_and_space(rendered);
  if (!internal && !holds_notes &&
      (text == url || (url.starts_with("mailto:") && url.substr(7) == text))) {
    out += text;
    return;
  }
  if (text.empty()) {
    // "` <url>`__" is not a reference; without text the url is shown. The text is rendered
    // again for the notes and targets it holds.
    const std::size_t refs = state.held_note_refs.size();
    state.markup_context = MarkupContext::LinkText;
    std::string ignored;
    rst_inlines(link.inlines, ignored, state);
    state.markup_context = saved;
    out += "`<";
    out += destination;
    out += ">`__";
    append_held_note_refs(refs, out, state);
    return;
  }
  rst_markup(link_record(destination), link.inlines, out, state);
}

void write_code(const ast::Code& code, std::string& out) {
  const std::string_view text = trim(code.text);
  // "````" is not a literal.
  if (text.empty()) return;
  if (text.find('`') == std::string_view::npos) {
    out += "``";
    out += text;
    out += "``";
  } else {
    out += ":literal:`";
    out += escape_literal_role(text);
    out += "`";
  }
}

void rst_inline(const ast::Inline& inline_, std::string& out, RstState& state) {
  ask_inline_target(inline_, state);
  if (const ast::Inlines* content = markup_inlines(inline_)) {
    if (state.markup_context == MarkupContext::None) {
      rst_markup(record_for(inline_), *content, out, state);
    } else {
      rst_inlines(*content, out, state);
    }
    return;
  }
  std::visit(
      [&](const auto& node) {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Str>) {
          std::string text = escape_rst_text(node.text);
          // A word too long for a line continues on the next ones after an escaped line
          // end, which docutils reads as nothing.
          // (A text has no more characters than bytes: most words are not counted.)
          if (text.size() > kMaxLineChars / 2 && count_chars(text) > kMaxLineChars / 2) {
            text = join_pieces(text, kPieceBytes, std::string_view("\\\x01", 2),
                               PieceCut::InsideWords);
          }
          out += text;
        } else if constexpr (std::is_same_v<T, ast::Quoted>) {
          const bool single = node.quote_type == ast::QuoteType::SingleQuote;
          out += single ? "\u2018"sv : "\u201C"sv;
          rst_inlines(node.inlines, out, state);
          out += single ? "\u2019"sv : "\u201D"sv;
        } else if constexpr (std::is_same_v<T, ast::Cite> || std::is_same_v<T, ast::Span>) {
          rst_inlines(node.inlines, out, state);
        } else if constexpr (std::is_same_v<T, ast::Code>) {
          write_code(node, out);
        } else if constexpr (std::is_same_v<T, ast::Space>) {
          out.push_back(kSpaceMarker);
        } else if constexpr (std::is_same_v<T, ast::SoftBreak>) {
          out.push_back(kBreakMarker);
        } else if constexpr (std::is_same_v<T, ast::LineBreak>) {
          out.push_back('\n');
        } else if constexpr (std::is_same_v<T, ast::Math>) {
          // A role's text may not start or end with white space, and ":math:``" reads as
          // the start of a literal.
          const std::string_view tex = trim_markers_and_space(node.text);
          if (tex.empty()) return;
          out += ":math:`";
          out += tex;
          out += "`";
        } else if constexpr (std::is_same_v<T, ast::RawInline>) {
          const std::string& format = node.format->text;
          if (format == "rst") {
            out += node.text;
          } else if ((format == "tex" || format == "latex") &&
                     !trim_markers_and_space(node.text).empty()) {
            out += ":raw-latex:`";
            out += node.text;
            out += "`";
          }
        } else if constexpr (std::is_same_v<T, ast::Link>) {
          if (state.markup_context == MarkupContext::LinkText) {
            // rst cannot nest links: a link in link text is its text.
            rst_inlines(node.inlines, out, state);
          } else {
            write_link(node, out, state);
          }
        } else if constexpr (std::is_same_v<T, ast::Image>) {
          if (state.markup_context == MarkupContext::Markup) {
            rst_inlines(node.inlines, out, state);
          } else {
            const std::optional<std::string> no_link;
            write_substitution_reference(node.inlines, node.target->url, no_link, out, state);
          }
        } else if constexpr (std::is_same_v<T, ast::Note>) {
          ++state.note_count;
          // Markup and link text cannot hold a reference: it goes after them.
          std::string& mark =
              state.markup_context == MarkupContext::None ? out : state.held_note_refs;
          mark += " [";
          mark += std::to_string(state.note_count);
          // A note inside a note is never defined, so its mark stays text.
          if (state.in_notes) {
            mark += "]";
          } else {
            mark += "]_";
            // A copy: the inline may belong to a line segment that lives only while its
            // paragraph is written.
            if (auto copy = ast::charged_copy(*state.budget, node.blocks)) {
              state.pending_notes.push_back(std::move(*copy));
            }
          }
        }
      },
      inline_.variant());
}

// docutils reads a role name (":doc:") right before a backquote as the role of what
// follows, and right after the backquote that ends a role's text as a second role. A name
// is made of letters, digits and "-._+:" (non-ASCII bytes count as letters), and a role
// before a backquote starts at the text's start or after a character that is no letter or
// digit.
bool is_role_name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         static_cast<unsigned char>(c) >= 0x80 || c == '-' || c == '.' || c == '_' || c == '+';
}

bool ends_with_role_name(std::string_view text) {
  if (text.size() < 3 || !text.ends_with(':')) return false;
  for (std::size_t i = text.size() - 1; i-- > 0;) {
    const char c = text[i];
    if (c == ':' && i + 2 < text.size() &&
        (i == 0 || !is_role_name_byte(text[i - 1]) || text[i - 1] == '-' ||
         text[i - 1] == '.' || text[i - 1] == '+')) {
      return true;
    }
    if (c != ':' && !is_role_name_byte(c)) return false;
  }
  return false;
}

bool starts_with_role_name(std::string_view text) {
  if (!text.starts_with(':')) return false;
  std::size_t i = 1;
  while (i < text.size() && is_role_name_byte(text[i])) ++i;
  return i > 1 && i < text.size() && text[i] == ':';
}

// A role's text ends with a single backquote, and a phrase reference starts with one; an
// inline literal's double backquotes take no role.
bool single_backquote_end(std::string_view text) {
  return text.ends_with('`') && (!text.ends_with("``") || text.ends_with("\\``"));
}
bool single_backquote_start(std::string_view text) {
  return text.starts_with('`') && !text.starts_with("``");
}

// The text of a Span or a Cite is its content's: markup at its start or end is markup at
// the start or end of the span.
const ast::Inlines* transparent_content(const ast::Inline& inline_) {
  if (const auto* span = std::get_if<ast::Span>(&inline_)) return &span->inlines;
  if (const auto* cite = std::get_if<ast::Cite>(&inline_)) return &cite->inlines;
  return nullptr;
}

Edges rst_inlines_with_edges(std::span<const ast::Inline> inlines, std::string& out,
                             RstState& state) {
  NestingGuard guard(state.depth);
  if (guard.too_deep()) return {};
  struct Piece {
    std::string text;
    Edges edges;
    bool note = false;
  };
  std::vector<Piece> pieces;
  bool after_space = false;
  for (const ast::Inline& inline_ : inlines) {
    const bool is_space = std::holds_alternative<ast::Space>(inline_) ||
                          std::holds_alternative<ast::SoftBreak>(inline_);
    if (is_space && after_space) continue;
    Piece piece;
    if (const ast::Inlines* content = transparent_content(inline_)) {
      ask_inline_target(inline_, state);
      const Edges inner = rst_inlines_with_edges(*content, piece.text, state);
      // Inside markup or link text, markup writes its text alone.
      if (state.markup_context == MarkupContext::None) piece.edges = inner;
    } else {
      rst_inline(inline_, piece.text, state);
      const bool markup = is_markup_kind(inline_);
      // Markup whose content held only note references writes just those, a space first.
      piece.note = std::holds_alternative<ast::Note>(inline_) ||
                   (markup && piece.text.starts_with(' '));
      // A note mark is a reference too: a letter after it would hide it.
      piece.edges = {markup, markup || piece.note};
    }
    if (piece.text.empty()) continue;
    after_space = is_space;
    pieces.push_back(std::move(piece));
  }
  if (pieces.empty()) return {};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (piece.edges.starts_markup && !piece.text.starts_with(' ')) {
      const auto before = last_char(out);
      if (!is_markup_boundary(before, kOpeningNeighbours) ||
          (single_backquote_start(piece.text) && ends_with_role_name(out))) {
        out += "\\ ";
      }
    }
    // A note mark's space at the start of a line would indent that line.
    const bool line_start = !out.empty() && (out.back() == '\n' || out.back() == kBreakMarker);
    out.append(piece.text, piece.note && line_start ? 1 : 0);
    if (piece.edges.ends_markup && i + 1 < pieces.size()) {
      const auto after = first_char(pieces[i + 1].text);
      if (!is_markup_boundary(after, kClosingNeighbours) ||
          (single_backquote_end(out) && starts_with_role_name(pieces[i + 1].text))) {
        out += "\\ ";
      }
    }
  }
  return {pieces.front().edges.starts_markup, pieces.back().edges.ends_markup};
}

}  // namespace

RegistryMark mark_registry(const RstState& state) {
  return {state.substitutions.size(), state.pending_notes.size(), state.note_count,
          state.image_count, state.pending_targets.size(), state.held_note_refs.size()};
}

void restore_registry(RstState& state, const RegistryMark& mark) {
  while (state.substitutions.size() > mark.substitutions) {
    const auto found = state.substitution_index.find(state.substitutions.back().name);
    if (found != state.substitution_index.end() &&
        found->second == state.substitutions.size() - 1) {
      state.substitution_index.erase(found);
    }
    state.substitutions.pop_back();
  }
  state.pending_notes.resize(mark.pending_notes);
  state.note_count = mark.note_count;
  state.image_count = mark.image_count;
  // Targets asked for since are asked for again when the content is written again.
  for (std::size_t i = mark.pending_targets; i < state.pending_targets.size(); ++i) {
    state.targeted.erase(state.pending_targets[i]);
  }
  state.pending_targets.resize(mark.pending_targets);
  state.held_note_refs.resize(mark.held_note_refs);
}

void rst_inlines(std::span<const ast::Inline> inlines, std::string& out, RstState& state) {
  rst_inlines_with_edges(inlines, out, state);
}

std::string escape_rst_text(std::string_view text) {
  if (text.find_first_of("\\*_`|") == std::string_view::npos) return std::string(text);
  std::vector<char32_t> chars;
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text.size();) {
    starts.push_back(pos);
    chars.push_back(next_char(text, pos));
  }
  starts.push_back(text.size());
  const auto is_special = [](char32_t c) { return c == '*' || c == '_' || c == '`' || c == '|'; };
  const auto is_in = [](char32_t c, std::string_view set) {
    return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos;
  };
  // Decided from the end: a character that is escaped shows a backslash to the one before
  // it, and a backslash may end markup ("ERR_\*" would end a reference at the "_").
  std::vector<bool> escaped(chars.size(), false);
  for (std::size_t i = chars.size(); i-- > 0;) {
    const char32_t c = chars[i];
    if (!is_special(c)) continue;
    const bool at_start = i == 0;
    const bool at_end = i + 1 == chars.size();
    const char32_t next = at_end ? 0 : (escaped[i + 1] ? U'\\' : chars[i + 1]);
    escaped[i] = at_start || is_space_like(chars[i - 1]) ||
                 is_in(chars[i - 1], kOpeningNeighbours) || at_end || is_space_like(next) ||
                 is_in(next, kClosingNeighbours) || (c == '_' && chars[i + 1] == '_');
  }
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (chars[i] == '\\') {
      out += "\\\\";
      continue;
    }
    if (escaped[i]) out.push_back('\\');
    out.append(text, starts[i], starts[i + 1] - starts[i]);
  }
  return out;
}

std::string escape_literal_role(std::string_view text) {
  // docutils ends the role's text at any backquote that is not escaped and stands before
  // white space or punctuation, or before a role name or "_" and then one of those: every
  // backquote is escaped, as the role reads each escape back as the character.
  std::string out;
  out.reserve(text.size() + 4);
  for (const char c : text) {
    if (c == '\\' || c == '`') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string escape_uri(std::string_view uri) {
  const auto is_blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == kSpaceMarker ||
           c == kBreakMarker;
  };
  // docutils reads an escaped space at the end of an embedded URI as no URI at all, so the
  // blanks at either end are written as percent escapes of their bytes.
  std::size_t first = 0;
  while (first < uri.size() && is_blank(uri[first])) ++first;
  std::size_t last = uri.size();
  while (last > first && is_blank(uri[last - 1])) --last;
  std::string out;
  out.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    const char c = uri[i];
    if (c == '\\') {
      out += "\\\\";
    } else if (is_blank(c) && (i < first || i >= last)) {
      constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    } else if (is_blank(c)) {
      // docutils drops white space from a URI, and a line end would end the directive.
      out += "\\ ";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace vel::rst
