// Inline content: escaped text, inline markup split where rst cannot nest it, literals,
// roles, links, image substitution references and note references.
//
// rst recognises inline markup only next to white space or some punctuation, and cannot
// nest it. So markup nested in markup writes only its text, a markup holding a link (or an
// emphasis holding strong text) is split into runs around it, and an escaped space "\ "
// (read as nothing) separates markup from a neighbouring letter.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "ast/helpers.hpp"
#include "ast/note_budget.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "rst/render.hpp"

namespace vel::rst {
namespace {

using namespace std::literals;

constexpr std::string_view kOpeningNeighbours = "-:/'\"<([{";
constexpr std::string_view kClosingNeighbours = "-.,:;!?\\/'\")]}>";

bool is_space_like(char32_t c) { return c == 0 || c == 1 || is_white_space_char(c); }

// Whether docutils may take c, beyond ASCII, for punctuation that opens or closes inline
// markup: it lists the punctuation of an older Unicode version, where three of today's
// symbols were punctuation too.
bool is_wide_punctuation(char32_t c) {
  if (c < 0x80) return false;
  // Connector punctuation is not among docutils' characters.
  return (unicode::is_punctuation(c) &&
          unicode::general_category(c) != unicode::GeneralCategory::Pc) ||
         c == 0x166D || c == 0x19DE || c == 0x19DF;
}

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

// A target ending in "_" would name another target instead of being a URI, and an angle
// bracket would end an embedded one.
std::string escape_link_target(std::string_view url) {
  std::string out = escape_uri(url);
  if (std::any_of(out.begin(), out.end(), [](char c) { return c == '<' || c == '>'; })) {
    std::string escaped;
    escaped.reserve(out.size() + 4);
    for (const char c : out) {
      if (c == '<' || c == '>') escaped.push_back('\\');
      escaped.push_back(c);
    }
    out = std::move(escaped);
  }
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

// How deep the search for content that a markup cannot hold goes; deeper, such content is
// written as text. Each inline is looked at by at most this many of the markups around it.
constexpr int kSearchDepth = 8;

// Inline content that rst writes as a role or a literal, which no other markup can hold.
bool is_role_like(const ast::Inline& inline_) {
  if (const auto* code = std::get_if<ast::Code>(&inline_)) return !trim(code->text).empty();
  if (const auto* math = std::get_if<ast::Math>(&inline_)) {
    return !trim_markers_and_space(math->text).empty();
  }
  if (const auto* raw = std::get_if<ast::RawInline>(&inline_)) {
    const std::string& format = raw->format->text;
    return (format == "tex" || format == "latex") && !trim_markers_and_space(raw->text).empty();
  }
  return false;
}

const ast::Inlines* markup_inlines(const ast::Inline& inline_);

// The inlines written as part of an inline's own text: a markup's, a span's, a citation's,
// a quotation's or a link's content (not a note's, nor an image's description).
const ast::Inlines* inner_inlines(const ast::Inline& inline_) {
  if (const ast::Inlines* content = markup_inlines(inline_)) return content;
  if (const auto* span = std::get_if<ast::Span>(&inline_)) return &span->inlines;
  if (const auto* cite = std::get_if<ast::Cite>(&inline_)) return &cite->inlines;
  if (const auto* quoted = std::get_if<ast::Quoted>(&inline_)) return &quoted->inlines;
  if (const auto* link = std::get_if<ast::Link>(&inline_)) return &link->inlines;
  return nullptr;
}

// A picture with a source, written as a substitution reference, which neither inline markup
// nor a reference's text can hold.
bool is_picture(const ast::Inline& inline_) {
  const auto* image = std::get_if<ast::Image>(&inline_);
  return image != nullptr && !trim_markers_and_space(image->target->url).empty();
}

// How deep the search for a link in the text of a paragraph (or a title, a cell) goes; deeper
// content is taken to hold one.
constexpr int kLinkSearchDepth = 8;

// Whether inlines hold a link in their own text or a picture's description (which a picture
// without a source shows), not in a note; or may, deeper than depth levels.
bool may_hold_link(std::span<const ast::Inline> inlines, int depth) {
  for (const ast::Inline& inline_ : inlines) {
    if (std::holds_alternative<ast::Link>(inline_)) return true;
    const auto* image = std::get_if<ast::Image>(&inline_);
    const ast::Inlines* inner = image != nullptr ? &image->inlines : inner_inlines(inline_);
    if (inner != nullptr && (depth <= 1 || may_hold_link(*inner, depth - 1))) return true;
  }
  return false;
}

// Whether inlines hold, within depth levels, content that inline markup cannot hold: a role,
// a literal or a picture, and a link (inside markup).
bool holds_unnestable(std::span<const ast::Inline> inlines, MarkupContext context, int depth) {
  for (const ast::Inline& inline_ : inlines) {
    if (is_role_like(inline_) || is_picture(inline_)) return true;
    if (context != MarkupContext::LinkText && std::holds_alternative<ast::Link>(inline_)) {
      return true;
    }
    if (depth <= 1) continue;
    const ast::Inlines* inner = inner_inlines(inline_);
    if (inner != nullptr && holds_unnestable(*inner, context, depth - 1)) return true;
  }
  return false;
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

// A markup splits around a link, a role, a literal or a picture, and around other content
// holding one of them, so that each is written outside it; link text does not split, as its
// markup is its text.
bool is_split_element(const ast::Inline& inline_, const MarkupRecord& record) {
  if (!record.link_splits) return false;
  if (std::holds_alternative<ast::Link>(inline_) || is_role_like(inline_) ||
      is_picture(inline_)) {
    return true;
  }
  if (record.strong_splits && std::holds_alternative<ast::Strong>(inline_)) return true;
  const ast::Inlines* inner = inner_inlines(inline_);
  return inner != nullptr && holds_unnestable(*inner, MarkupContext::Markup, kSearchDepth - 1);
}

void rst_inline(const ast::Inline& inline_, std::string& out, RstState& state);
void end_uri_run(RstState& state);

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

// A markup and, after it, the note references its content holds; in a link's substitution
// (whose text cannot hold a reference either) they wait for the end of the link.
void rst_markup(const MarkupRecord& record, std::span<const ast::Inline> content,
                std::string& out, RstState& state) {
  const std::size_t refs = state.held_note_refs.size();
  write_markup(record, content, out, state);
  if (!state.in_link) append_held_note_refs(refs, out, state);
}

void write_markup(const MarkupRecord& record, std::span<const ast::Inline> content,
                  std::string& out, RstState& state) {
  bool splits = false;
  for (const ast::Inline& i : content) splits = splits || is_split_element(i, record);
  if (!splits) {
    const std::size_t refs = state.held_note_refs.size();
    const ContentText text = markup_content(content, record, state);
    // Markup that held only note references is left out: they follow it. Spaces at its edges
    // stay outside it, as spaces of the text.
    if (text.text.empty() && (record.drop_empty || state.held_note_refs.size() > refs)) {
      if (text.leading_space) out.push_back(kSpaceMarker);
      return;
    }
    if (text.leading_space) out.push_back(kSpaceMarker);
    out += record.open;
    out += text.text;
    out += record.close;
    if (text.trailing_space) out.push_back(kSpaceMarker);
    return;
  }
  std::vector<SplitPiece> pieces;
  std::size_t run_start = 0;
  bool after_split = false;
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (!is_split_element(content[i], record)) continue;
    push_markup_run(record, content.subspan(run_start, i - run_start), after_split, pieces,
                    state);
    // Text after markup starts a new run.
    if (!pieces.empty()) end_uri_run(state);
    SplitPiece piece;
    rst_inline(content[i], piece.text, state);
    pieces.push_back(std::move(piece));
    run_start = i + 1;
    after_split = true;
  }
  push_markup_run(record, content.subspan(run_start), after_split, pieces, state);
  if (!pieces.empty() && pieces.front().leading_space) out.push_back(kSpaceMarker);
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
  if (pieces.size() > 1 && pieces.back().trailing_space) out.push_back(kSpaceMarker);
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

void add_substitution(RstState& state, Substitution substitution) {
  state.substitution_index.emplace(substitution.name, state.substitutions.size());
  state.substitutions.push_back(std::move(substitution));
}

// The start of text, at most chars characters long, cut at a space where there is one in
// its second half, and never inside a backslash escape.
std::string cut_text(std::string_view text, std::size_t chars) {
  std::size_t end = 0;
  std::size_t space = 0;
  for (std::size_t n = 0; n < chars && end < text.size(); ++n) {
    if (text[end] == ' ' && n > chars / 2) space = end;
    const bool escape = text[end] == '\\' && end + 1 < text.size();
    std::size_t next = escape ? end + 1 : end;
    next_char(text, next);
    end = next;
  }
  return std::string(trim_end(text.substr(0, end < text.size() && space > 0 ? space : end)));
}

// The longest description that names its image's substitution: a longer one is the image's
// alternative text, under a generated name.
constexpr std::size_t kMaxSubstitutionName = 1000;

// The alternative text a substitution of this name needs for its picture to show alt, the
// description as plain text: none where the name already gives it, as docutils makes a
// substitution's name, its words joined, the description of a picture without one.
std::optional<std::string> alt_beside(std::string_view name, std::string_view alt) {
  if (alt.empty() || join_white_space(name) == join_white_space(alt)) return std::nullopt;
  return std::string(alt);
}

std::string register_image_substitution(RstState& state, std::string description,
                                        std::string_view url,
                                        const std::optional<std::string>& target,
                                        std::string_view alt) {
  if (!description.empty()) {
    const auto found = state.substitution_index.find(description);
    if (found == state.substitution_index.end()) {
      add_substitution(state,
                       {description, std::string(url), target, alt_beside(description, alt), {}});
      return description;
    }
    const Substitution& known = state.substitutions[found->second];
    if (!known.replacement && known.url == url && known.alt == alt_beside(description, alt)) {
      return description;
    }
  }
  // A generated name must not be one a description already took.
  std::string name;
  do {
    ++state.image_count;
    name = "image" + std::to_string(state.image_count);
  } while (has_substitution(state, name));
  std::optional<std::string> own_alt;
  if (!alt.empty()) own_alt = std::string(alt);
  add_substitution(state, {name, std::string(url), target, std::move(own_alt), {}});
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
  // Links in a description are their text, and its note references follow the image (or
  // the link or markup around it, which hold them).
  const std::size_t refs = state.held_note_refs.size();
  const bool in_link = state.in_link;
  std::string rendered;
  state.in_link = true;
  rst_inlines(description, rendered, state);
  state.in_link = in_link;
  // The picture's description is its plain text, as HTML gives it: an option's text is
  // taken as written, so it holds no markup and no escapes. docutils refuses a
  // substitution whose text passes its line length limit: a longer one is cut short.
  std::string alt = picture_description(description);
  if (count_chars(alt) > kMaxLineChars / 2) alt = cut_text(alt, kMaxLineChars / 2);
  // The reference keeps its escapes; the definition is written with the name the reference
  // gives, and a name no definition can give back takes a generated one.
  const std::string reference = substitution_name(rendered);
  std::string name = unescape_name(reference);
  if (name.size() > kMaxSubstitutionName || !definition_keeps_name(name)) name.clear();
  const std::string registered = register_image_substitution(state, name, url, target, alt);
  out.push_back('|');
  out += registered == name ? reference : registered;
  out.push_back('|');
  if (!in_link && state.markup_context == MarkupContext::None) {
    append_held_note_refs(refs, out, state);
  }
}

// Writes inlines with links in them as their text and note references held, markup kept.
void write_as_link_text(std::span<const ast::Inline> inlines, std::string& out, RstState& state) {
  const bool saved = state.in_link;
  state.in_link = true;
  rst_inlines(inlines, out, state);
  state.in_link = saved;
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether docutils, reading text alone, links it to the url: a web or FTP address, or a mail
// address, whose characters all belong to what it takes for one and whose parts each end in
// a letter, a digit or one of "/=+~" (it leaves a last full stop or bracket out).
bool reads_as_standalone_link(std::string_view text, std::string_view url) {
  const auto part_ends_well = [](std::string_view part) {
    if (part.empty()) return false;
    const char last = part.back();
    return is_ascii_alnum(last) || last == '/' || last == '=' || last == '+' || last == '~';
  };
  if (url.starts_with("mailto:") && url.substr(7) == text) {
    const std::size_t at = text.find('@');
    if (at == 0 || at == std::string_view::npos) return false;
    const std::string_view local = text.substr(0, at);
    const std::string_view host = text.substr(at + 1);
    const auto all = [](std::string_view part, std::string_view extra) {
      return std::all_of(part.begin(), part.end(), [&](char c) {
        return is_ascii_alnum(c) || extra.find(c) != std::string_view::npos;
      });
    };
    return all(local, ".-+%") && all(host, ".-") && !local.starts_with('.') &&
           !local.ends_with('.') && local.find("..") == std::string_view::npos &&
           host.find("..") == std::string_view::npos && !host.starts_with('.') &&
           host.find('.') != std::string_view::npos && part_ends_well(host);
  }
  if (text != url) return false;
  std::size_t scheme = 0;
  for (const std::string_view known : {"http://"sv, "https://"sv, "ftp://"sv}) {
    if (text.size() > known.size() && text.substr(0, known.size()) == known) {
      scheme = known.size();
    }
  }
  if (scheme == 0) return false;
  // The address, then a query and a fragment, each ending as docutils ends one.
  const std::size_t query = text.find('?');
  const std::size_t fragment = text.find('#');
  if (query != std::string_view::npos && fragment != std::string_view::npos &&
      fragment < query) {
    return false;
  }
  const std::size_t path_end = std::min(query, fragment);
  if (!part_ends_well(text.substr(0, std::min(path_end, text.size())))) return false;
  if (query != std::string_view::npos &&
      !part_ends_well(text.substr(query + 1, std::min(fragment, text.size()) - query - 1))) {
    return false;
  }
  if (fragment != std::string_view::npos && !part_ends_well(text.substr(fragment + 1))) {
    return false;
  }
  constexpr std::string_view kUriPunctuation = "-_.!~*'()[];/:@&=+$,%";
  std::size_t marks = 0;
  for (const char c : text.substr(scheme)) {
    if (c == '?' || c == '#') {
      ++marks;
    } else if (!is_ascii_alnum(c) && kUriPunctuation.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return marks <= 2 && text.find('?', query + 1) == std::string_view::npos &&
         (fragment == std::string_view::npos ||
          text.find('#', fragment + 1) == std::string_view::npos);
}

// ---- Standalone links ---------------------------------------------------------------------
//
// docutils links an address standing in text only while the text before it, back to the last
// inline markup, holds no other address whose scheme it does not know: it takes the first
// address it finds there ("xr:uid") for a link, refuses it, and leaves the rest of the text as
// it stands. The writer follows that text as it writes it, and writes a link of its own where
// docutils would not find the bare address.

// The schemes docutils takes for those of a standalone link (its urischemes, lower case).
constexpr std::string_view kKnownSchemes[] = {
    "about"sv, "acap"sv, "addbook"sv, "afp"sv, "afs"sv, "aim"sv, "callto"sv, "castanet"sv,
    "chttp"sv, "cid"sv, "crid"sv, "data"sv, "dav"sv, "dict"sv, "dns"sv, "eid"sv, "fax"sv,
    "feed"sv, "file"sv, "finger"sv, "freenet"sv, "ftp"sv, "go"sv, "gopher"sv, "gsm-sms"sv,
    "h323"sv, "h324"sv, "hdl"sv, "hnews"sv, "http"sv, "https"sv, "hydra"sv, "iioploc"sv,
    "ilu"sv, "im"sv, "imap"sv, "info"sv, "ior"sv, "ipp"sv, "irc"sv, "iris.beep"sv, "iseek"sv,
    "jar"sv, "javascript"sv, "jdbc"sv, "ldap"sv, "lifn"sv, "livescript"sv, "lrq"sv,
    "mailbox"sv, "mailserver"sv, "mailto"sv, "md5"sv, "mid"sv, "mocha"sv, "modem"sv, "mtqp"sv,
    "mupdate"sv, "news"sv, "nfs"sv, "nntp"sv, "opaquelocktoken"sv, "phone"sv, "pop"sv,
    "pop3"sv, "pres"sv, "printer"sv, "prospero"sv, "rdar"sv, "res"sv, "rtsp"sv, "rvp"sv,
    "rwhois"sv, "rx"sv, "sdp"sv, "service"sv, "shttp"sv, "sip"sv, "sips"sv, "smb"sv, "snews"sv,
    "snmp"sv, "soap.beep"sv, "soap.beeps"sv, "ssh"sv, "t120"sv, "tag"sv, "tcp"sv, "tel"sv,
    "telephone"sv, "telnet"sv, "tftp"sv, "tip"sv, "tn3270"sv, "tv"sv, "urn"sv, "uuid"sv,
    "vemmi"sv, "videotex"sv, "view-source"sv, "wais"sv, "whodp"sv, "whois++"sv, "x-man-page"sv,
    "xmlrpc.beep"sv, "xmlrpc.beeps"sv, "z39.50r"sv, "z39.50s"sv};

bool is_known_scheme(std::string_view scheme) {
  std::string lower(scheme);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return std::binary_search(std::begin(kKnownSchemes), std::end(kKnownSchemes), lower);
}

bool is_scheme_byte(char c) { return is_ascii_alnum(c) || c == '.' || c == '+' || c == '-'; }

// The characters of an address; a backslash stands for the mark docutils puts for an escape,
// which counts as one.
bool is_uri_byte(char c) {
  return is_ascii_alnum(c) || c == '\\' ||
         std::string_view("-_.!~*'()[];/:@&=+$,%").find(c) != std::string_view::npos;
}

bool is_uri_last_byte(char c) {
  return is_ascii_alnum(c) || std::string_view("_~*/=+").find(c) != std::string_view::npos;
}

std::optional<char32_t> char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  return next_char(text, pos);
}

// Where an address may end: before white space, the end, or closing punctuation.
bool ends_address(std::string_view text, std::size_t pos) {
  const auto c = char_at(text, pos);
  return is_markup_boundary(c, kClosingNeighbours) || is_wide_punctuation(*c);
}

// Where an address may start: after white space, the start, or opening punctuation.
bool starts_address(std::string_view text, std::size_t pos) {
  const auto c = pos == 0 ? std::nullopt : last_char(text.substr(0, pos));
  return is_markup_boundary(c, kOpeningNeighbours) || is_wide_punctuation(*c);
}

// The end of the longest rest of an address from pos (after the scheme's colon, a "?" or a
// "#"): address characters ending in one that may end it, then a query and a fragment.
// stage: 0 for the path, 1 for the query, 2 for the fragment.
std::size_t address_rest(std::string_view text, std::size_t pos, int stage) {
  std::size_t run = pos;
  while (run < text.size() && is_uri_byte(text[run])) ++run;
  for (std::size_t end = run; end > pos; --end) {
    const bool before_gt = end == run && end < text.size() && text[end] == '>';
    if (!is_uri_last_byte(text[end - 1]) && !before_gt) continue;
    if (end == run && end < text.size()) {
      if (stage < 1 && text[end] == '?') {
        const std::size_t longer = address_rest(text, end + 1, 1);
        if (longer != std::string_view::npos) return longer;
      }
      if (stage < 2 && text[end] == '#') {
        const std::size_t longer = address_rest(text, end + 1, 2);
        if (longer != std::string_view::npos) return longer;
      }
    }
    if (ends_address(text, end)) return end;
  }
  return std::string_view::npos;
}

struct FoundAddress {
  std::size_t start = std::string_view::npos;
  std::size_t end = std::string_view::npos;
  bool known = false;
};

// The next address with a scheme that docutils finds in text from pos, which starts where the
// last one ended.
FoundAddress next_address(std::string_view text, std::size_t pos) {
  const std::size_t first = pos;
  // The rest after a colon depends only on where the run of address characters after it
  // ends: a run that gave no address gives none to a later colon in it.
  std::size_t failed_run = std::string_view::npos;
  while (pos < text.size()) {
    const char c = text[pos];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter || (pos != first && !starts_address(text, pos))) {
      next_char(text, pos);
      continue;
    }
    std::size_t colon = pos;
    while (colon < text.size() && is_scheme_byte(text[colon])) ++colon;
    if (colon < text.size() && text[colon] == ':') {
      std::size_t run = colon + 1;
      while (run < text.size() && is_uri_byte(text[run])) ++run;
      if (run != failed_run) {
        const std::size_t end = address_rest(text, colon + 1, 0);
        if (end != std::string_view::npos) {
          return {pos, end, is_known_scheme(text.substr(pos, colon - pos))};
        }
        failed_run = run;
      }
    }
    // A later start in the same scheme reaches the same colon, or none.
    pos = colon;
  }
  return {};
}

// Whether text, a run of whole words, holds an address docutils refuses first.
bool holds_foreign_address(std::string_view text) {
  for (std::size_t pos = 0;;) {
    const FoundAddress found = next_address(text, pos);
    if (found.start == std::string_view::npos) return false;
    if (!found.known) return true;
    pos = found.end;
  }
}

// A word longer than this before a standalone link is not searched: the link is written as a
// link, which docutils reads wherever it stands.
constexpr std::size_t kMaxAddressWord = 2000;

// What a line may not start with: white space that indents it, or a marker that the layout
// turns into a space or another line end.
bool is_indent_byte(char c) {
  return c == ' ' || c == '\t' || c == kSpaceMarker || c == kBreakMarker;
}

bool is_space_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == kSpaceMarker ||
         c == kBreakMarker;
}

// Adds text written outside markup to the run: each word it completes is searched once, when
// it holds a colon (an address's scheme ends at one; most words hold none).
void add_text_to_uri_run(std::string_view text, RstState& state) {
  UriRun& run = state.uri_run;
  if (run.foreign || run.idle || run.depth == 0 || text.empty()) return;
  if (std::exchange(run.after_link, false) &&
      !is_markup_boundary(first_char(text), kClosingNeighbours)) {
    add_text_to_uri_run(" ", state);
  }
  // One pass: the end of the last white space, and where the colons stand.
  std::size_t last_space = 0;
  bool done_colon = run.tail_colon;
  bool colon = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') {
      colon = true;
    } else if (is_space_byte(c)) {
      last_space = i + 1;
      done_colon = done_colon || colon;
      colon = false;
    }
  }
  if (last_space == 0) {
    run.tail += text;
    run.tail_colon = done_colon || colon;
  } else {
    if (done_colon) {
      run.tail += text.substr(0, last_space);
      run.foreign = holds_foreign_address(run.tail);
    }
    run.tail.assign(text.substr(last_space));
    run.tail_colon = colon;
  }
  if (run.tail.size() > kMaxAddressWord) run.foreign = true;
}

// Adds text to the run as add_text_to_uri_run does, with no search for the texts most
// paragraphs are made of: a space after a word without a colon, a word without a colon.
void add_to_uri_run(std::string_view text, RstState& state) {
  UriRun& run = state.uri_run;
  if (run.foreign || run.idle || run.depth == 0 || text.empty()) return;
  if (text.size() == 1 && is_space_byte(text[0]) && !run.tail_colon) {
    run.after_link = false;
    run.tail.clear();
    return;
  }
  const bool word = !run.after_link && std::none_of(text.begin(), text.end(), [](char c) {
    // Letters, and most other bytes, are neither white space nor a colon.
    return static_cast<unsigned char>(c) <= ':' && (c == ':' || is_space_byte(c));
  });
  if (!word) {
    add_text_to_uri_run(text, state);
    return;
  }
  run.tail += text;
  if (run.tail.size() > kMaxAddressWord) run.foreign = true;
}

// Inline markup docutils recognises ends the run.
void end_uri_run(RstState& state) { state.uri_run.restart(); }

// Whether docutils, reading the run and then text (a standalone link's address), finds the
// address as written.
bool finds_standalone_link(std::string_view text, const RstState& state) {
  const UriRun& run = state.uri_run;
  if (run.foreign || run.idle || run.depth == 0) return false;
  // After a letter an escaped space is written before the link, which starts a word.
  const std::string_view tail = run.tail;
  if (!is_markup_boundary(last_char(tail), kOpeningNeighbours)) {
    return !holds_foreign_address(tail);
  }
  const std::string word = std::string(tail) + std::string(text);
  for (std::size_t pos = 0;;) {
    const FoundAddress found = next_address(word, pos);
    if (found.start >= tail.size()) return true;
    if (!found.known || found.end > tail.size()) return false;
    pos = found.end;
  }
}

// Whether docutils, reading a standalone link's address and then text, takes characters of
// the text for the address's own.
bool address_runs_on(std::string_view address, std::string_view text) {
  const std::string word =
      std::string(address) + std::string(text.substr(0, std::min(text.size(), kMaxAddressWord)));
  const FoundAddress found = next_address(word, 0);
  return found.start == 0 && found.end != std::string_view::npos && found.end > address.size();
}

// A name for a link's substitution that meets no other substitution and no other target.
std::string make_link_name(RstState& state) {
  for (;;) {
    std::string name = "link" + std::to_string(++state.link_count);
    if (!has_substitution(state, name) && take_name(name, state)) return name;
    if (state.stopped()) return name;
  }
}

// A link whose text holds a literal, a role or a picture, which a reference's text cannot
// hold: a substitution of that text, referred to as a link to a target of the same name.
void write_link_substitution(const ast::Link& link, std::string_view url, std::string& out,
                             RstState& state) {
  const std::size_t refs = state.held_note_refs.size();
  std::string rendered;
  write_as_link_text(link.inlines, rendered, state);
  const std::string_view text = trim_markers_and_space(rendered);
  // An empty substitution is refused.
  if (text.empty()) {
    append_held_note_refs(refs, out, state);
    return;
  }
  // The substitution holds one paragraph: a line break in it is a line end.
  std::string replacement(text);
  for (char& c : replacement) {
    if (c == '\n') c = kBreakMarker;
  }
  Substitution sub;
  sub.name = make_link_name(state);
  sub.replacement = escape_literal_marker(escape_block_start(std::move(replacement)));
  if (const auto id = held_link_id(url, state)) {
    sub.url = "`" + escaped_target_name(*id, state) + "`_";
  } else {
    sub.url = escape_link_target(url);
  }
  if (text.data() != rendered.data()) out.push_back(kSpaceMarker);
  out.push_back('|');
  out += sub.name;
  out += "|_";
  append_held_note_refs(refs, out, state);
  if (text.data() + text.size() != rendered.data() + rendered.size()) out.push_back(kSpaceMarker);
  // The definition's text is output that the paragraph no longer holds.
  state.budget->charge(BudgetItem::Output, sub.replacement->size() + sub.url.size());
  add_substitution(state, std::move(sub));
}

// Writes a link; returns whether it wrote only text, which docutils searches for standalone
// links, rather than markup.
bool write_link_or_text(const ast::Link& link, std::string& out, RstState& state) {
  const std::string& url = link.target->url;
  // A reference to nothing is refused ("Anonymous hyperlink mismatch"), and inside other
  // markup (deeper than a markup splits) a reference is not read: the text alone.
  if (trim_markers_and_space(url).empty() || state.markup_context != MarkupContext::None) {
    write_as_link_text(link.inlines, out, state);
    return true;
  }
  if (link.inlines.size() == 1 && is_picture(link.inlines[0])) {
    const auto& image = std::get<ast::Image>(link.inlines[0]);
    // The image's own identifier, which write_substitution_reference does not see.
    ask_inline_target(link.inlines[0], state);
    const auto id = held_link_id(url, state);
    const std::string target = id ? escaped_target_name(*id, state) + "_" : escape_uri(url);
    write_substitution_reference(image.inlines, image.target->url, target, out, state);
    return false;
  }
  // The text is rendered once to compare it with the url; what that rendering registered
  // is forgotten, since it is rendered again below.
  const RegistryMark mark = mark_registry(state);
  state.markup_context = MarkupContext::LinkText;
  std::string rendered;
  rst_inlines(link.inlines, rendered, state);
  state.markup_context = MarkupContext::None;
  const bool holds_notes = state.note_count != mark.note_count;
  restore_registry(state, mark);

  const bool internal = held_link_id(url, state).has_value();
  const std::string_view text = trim_markers_and_space(rendered);
  const bool unnestable = holds_unnestable(link.inlines, MarkupContext::LinkText, kSearchDepth);
  if (text.empty() && !unnestable) {
    // No text shows no link; a text of spaces is a space. The text is rendered again for
    // the notes and targets it holds.
    const std::size_t refs = state.held_note_refs.size();
    std::string ignored;
    write_as_link_text(link.inlines, ignored, state);
    if (!rendered.empty()) out.push_back(kSpaceMarker);
    const bool notes_follow = state.held_note_refs.size() > refs;
    append_held_note_refs(refs, out, state);
    return !notes_follow;
  }
  if (!internal && !holds_notes && !unnestable && reads_as_standalone_link(text, url) &&
      finds_standalone_link(text, state)) {
    out += text;
    return true;
  }
  // docutils refuses a substitution whose text passes its line length limit: a longer
  // text is the link's text alone.
  if (unnestable && count_chars(rendered) <= kMaxLineChars / 2) {
    write_link_substitution(link, url, out, state);
    return false;
  }
  rst_markup(link_record(link_destination(url, state)), link.inlines, out, state);
  return false;
}

void write_link(const ast::Link& link, std::string& out, RstState& state) {
  // Inside markup the link is its text, which no standalone link follows.
  if (state.markup_context != MarkupContext::None) {
    write_link_or_text(link, out, state);
    return;
  }
  const std::size_t start = out.size();
  const bool after_word = !is_markup_boundary(last_char(state.uri_run.tail), kOpeningNeighbours);
  if (!write_link_or_text(link, out, state)) {
    end_uri_run(state);
    return;
  }
  // After a letter the text follows an escaped space, which docutils reads as a word's end;
  // so does a letter after it.
  if (after_word) add_to_uri_run(" ", state);
  add_to_uri_run(std::string_view(out).substr(start), state);
  state.uri_run.after_link = true;
}

// Escaped text, a word too long for a line continued on the next ones after an escaped line
// end, which docutils reads as nothing.
void append_escaped_text(std::string_view text, std::string& out) {
  // Most words need neither an escape nor a cut.
  static constexpr auto kEscapable = [] {
    std::array<bool, 256> table{};
    for (const char c : std::string_view("\\*_`|")) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  const bool plain = std::none_of(text.begin(), text.end(), [](char c) {
    return kEscapable[static_cast<unsigned char>(c)];
  });
  if (plain && text.size() <= kMaxLineChars / 2) {
    out += text;
    return;
  }
  std::string escaped = escape_rst_text(text);
  // (A text has no more characters than bytes: most words are not counted.)
  if (escaped.size() > kMaxLineChars / 2 && count_chars(escaped) > kMaxLineChars / 2) {
    escaped = join_pieces(escaped, kPieceBytes, std::string_view("\\\x01", 2),
                          PieceCut::OutsideMarkup);
  }
  out += escaped;
}

// Whether a role's or a literal's text is long enough to need cutting into lines.
bool too_long_for_a_line(std::string_view text) { return count_chars(text) > kMaxLineChars / 2; }

void write_code(const ast::Code& code, std::string& out, const RstState& state) {
  const std::string_view text = trim(code.text);
  // Spaces at the edges of the code stay outside the literal, which cannot hold them.
  if (text.empty()) {
    if (!code.text.empty()) out.push_back(kSpaceMarker);
    return;
  }
  if (text.data() != code.text.data()) out.push_back(kSpaceMarker);
  if (state.markup_context != MarkupContext::None) {
    // Inside other markup, which cannot hold a literal: the code's text.
    append_escaped_text(text, out);
  } else if (text.find('`') == std::string_view::npos && !too_long_for_a_line(text)) {
    out += "``";
    out += text;
    out += "``";
  } else {
    // The role reads escapes, so a long text continues after escaped line ends.
    out += ":literal:`";
    std::string escaped = escape_literal_role(text);
    if (too_long_for_a_line(escaped)) {
      escaped = join_pieces(escaped, kPieceBytes, std::string_view("\\\x01", 2),
                            PieceCut::BetweenEscapes);
    }
    out += escaped;
    out += "`";
  }
  if (text.data() + text.size() != code.text.data() + code.text.size()) {
    out.push_back(kSpaceMarker);
  }
}

// TeX too long for a line continues on the next ones, cut where a line end is a space that
// TeX passes over: not between two letters (which may make a command's name), nor after a
// backslash or a comment's start.
std::string cut_tex(std::string_view tex, std::string_view separator) {
  if (!too_long_for_a_line(tex)) return std::string(tex);
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  std::string out;
  out.reserve(tex.size() + tex.size() / kPieceBytes * (separator.size() + 1));
  std::size_t piece = 0;
  for (std::size_t i = 0; i < tex.size(); ++i) {
    const char c = tex[i];
    if (piece >= kPieceBytes && i > 0 && (static_cast<unsigned char>(c) & 0xC0) != 0x80 &&
        !(is_letter(c) && is_letter(tex[i - 1])) && tex[i - 1] != '\\' && tex[i - 1] != '%' &&
        !is_white_space_char(static_cast<unsigned char>(c))) {
      out += separator;
      piece = 0;
    }
    out.push_back(c);
    ++piece;
  }
  return out;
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
          append_escaped_text(node.text, out);
        } else if constexpr (std::is_same_v<T, ast::Quoted>) {
          const bool single = node.quote_type == ast::QuoteType::SingleQuote;
          const std::string_view open = single ? "\u2018"sv : "\u201C"sv;
          const std::string_view close = single ? "\u2019"sv : "\u201D"sv;
          // The marks stand in the text docutils searches for standalone links, around the
          // content that adds itself.
          const bool in_text = state.markup_context == MarkupContext::None && !state.in_link;
          out += open;
          if (in_text) add_to_uri_run(open, state);
          rst_inlines(node.inlines, out, state);
          out += close;
          if (in_text) add_to_uri_run(close, state);
        } else if constexpr (std::is_same_v<T, ast::Cite> || std::is_same_v<T, ast::Span>) {
          rst_inlines(node.inlines, out, state);
        } else if constexpr (std::is_same_v<T, ast::Code>) {
          write_code(node, out, state);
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
          if (state.markup_context != MarkupContext::None) {
            // Inside other markup, which cannot hold a role: the TeX as text.
            append_escaped_text(tex, out);
            return;
          }
          out += ":math:`";
          out += cut_tex(tex, std::string_view(&kBreakMarker, 1));
          out += "`";
        } else if constexpr (std::is_same_v<T, ast::RawInline>) {
          const std::string& format = node.format->text;
          const std::string_view text = trim_markers_and_space(node.text);
          if (format == "rst") {
            out += node.text;
          } else if ((format == "tex" || format == "latex") && !text.empty() &&
                     state.markup_context == MarkupContext::None) {
            // A comment's sign before each line end cut into the text keeps TeX from
            // reading a space there. Inside other markup a role is not read: left out.
            out += ":raw-latex:`";
            out += cut_tex(text, "%\x01");
            out += "`";
          }
        } else if constexpr (std::is_same_v<T, ast::Link>) {
          if (state.markup_context == MarkupContext::LinkText || state.in_link) {
            // rst cannot nest links: a link in link text is its text.
            rst_inlines(node.inlines, out, state);
          } else {
            write_link(node, out, state);
          }
        } else if constexpr (std::is_same_v<T, ast::Image>) {
          // Inside markup or a reference's text a substitution is not read: the description.
          if (state.markup_context != MarkupContext::None) {
            rst_inlines(node.inlines, out, state);
          } else {
            const std::optional<std::string> no_link;
            write_substitution_reference(node.inlines, node.target->url, no_link, out, state);
          }
        } else if constexpr (std::is_same_v<T, ast::Note>) {
          ++state.note_count;
          // Markup and link text cannot hold a reference: it goes after them.
          std::string& mark = state.markup_context == MarkupContext::None && !state.in_link
                                  ? out
                                  : state.held_note_refs;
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

// docutils does not open markup whose start-string stands between an opening bracket or quote
// and its own closing one: in '``'x'``' the quote before the backquotes and the one after
// them enclose the start-string, which is then text. A role's start is never taken so.
bool quoted_start(std::optional<char32_t> before, std::string_view markup) {
  constexpr std::string_view kOpeners = "'\"<([{";
  constexpr std::string_view kClosers = "'\">)]}";
  if (!before || *before >= 0x80) return false;
  const std::size_t pair = kOpeners.find(static_cast<char>(*before));
  if (pair == std::string_view::npos) return false;
  std::size_t start = 0;
  if (markup.starts_with("**") || markup.starts_with("``")) {
    start = 2;
  } else if (markup.starts_with('*') || markup.starts_with('`') || markup.starts_with('|')) {
    start = 1;
  } else {
    return false;
  }
  return start < markup.size() && markup[start] == kClosers[pair];
}

// The text of a Span or a Cite is its content's: markup at its start or end is markup at
// the start or end of the span.
const ast::Inlines* transparent_content(const ast::Inline& inline_) {
  if (const auto* span = std::get_if<ast::Span>(&inline_)) return &span->inlines;
  if (const auto* cite = std::get_if<ast::Cite>(&inline_)) return &cite->inlines;
  return nullptr;
}

// Counts an inline list whose text docutils searches for standalone links for as long as it
// lives: the outermost one starts a run (a new paragraph, title or cell).
class UriRunScope {
 public:
  UriRunScope(RstState& state, std::span<const ast::Inline> inlines)
      : run_(state.markup_context == MarkupContext::None && !state.in_link ? &state.uri_run
                                                                            : nullptr) {
    if (run_ != nullptr && run_->depth++ == 0) {
      run_->restart();
      run_->idle = !may_hold_link(inlines, kLinkSearchDepth);
    }
  }
  ~UriRunScope() {
    if (run_ != nullptr) --run_->depth;
  }
  UriRunScope(const UriRunScope&) = delete;
  UriRunScope& operator=(const UriRunScope&) = delete;
  // Whether the run is followed: nothing reads one that no link follows.
  bool active() const { return run_ != nullptr && !run_->idle; }

 private:
  UriRun* run_;
};

Edges rst_inlines_with_edges(std::span<const ast::Inline> inlines, std::string& out,
                             RstState& state) {
  NestingGuard guard(state.depth);
  if (guard.too_deep()) return {};
  const UriRunScope uri_run(state, inlines);
  struct Piece {
    std::string text;
    Edges edges;
    bool note = false;
    // A standalone link, which docutils would run on into address characters after it.
    bool address = false;
  };
  std::vector<Piece> pieces;
  pieces.reserve(inlines.size());
  bool after_space = false;
  OutputGrowth growth(*state.budget, 0);
  for (const ast::Inline& inline_ : inlines) {
    const bool is_space = std::holds_alternative<ast::Space>(inline_) ||
                          std::holds_alternative<ast::SoftBreak>(inline_);
    if (is_space && after_space) continue;
    // Written in place (the room reserved above holds a piece for every inline), and taken
    // back when it comes out empty.
    Piece& piece = pieces.emplace_back();
    if (const ast::Inlines* content = transparent_content(inline_)) {
      ask_inline_target(inline_, state);
      const Edges inner = rst_inlines_with_edges(*content, piece.text, state);
      // Inside markup or link text, markup writes its text alone.
      if (state.markup_context == MarkupContext::None) piece.edges = inner;
    } else {
      rst_inline(inline_, piece.text, state);
      const bool markup = is_markup_kind(inline_);
      piece.address = uri_run.active() && std::holds_alternative<ast::Link>(inline_) &&
                      state.uri_run.after_link;
      // A link follows the run itself; a quotation's content has added to it.
      if (uri_run.active() && !std::holds_alternative<ast::Link>(inline_) &&
          !std::holds_alternative<ast::Quoted>(inline_)) {
        const bool marks = (markup || std::holds_alternative<ast::Note>(inline_)) &&
                           !trim_markers_and_space(piece.text).empty();
        if (marks) {
          end_uri_run(state);
        } else {
          add_to_uri_run(piece.text, state);
        }
      }
      // Markup whose content held only note references writes just those, a space first.
      piece.note = std::holds_alternative<ast::Note>(inline_) ||
                   (markup && piece.text.starts_with(' '));
      // A note mark is a reference too: a letter after it would hide it.
      piece.edges = {markup, markup || piece.note};
    }
    if (piece.text.empty()) {
      pieces.pop_back();
      continue;
    }
    // A space kept at an edge of markup (outside it) is a space of the text: the markup
    // has a space beside it, and spaces next to it collapse.
    const auto is_marker = [](char c) { return c == kSpaceMarker || c == kBreakMarker; };
    if (!is_space && is_marker(piece.text.front())) {
      piece.edges.starts_markup = false;
      // After a line break it would indent the line.
      if (after_space ||
          (pieces.size() > 1 && pieces[pieces.size() - 2].text.ends_with('\n'))) {
        piece.text.erase(0, 1);
      }
      if (piece.text.empty()) {
        pieces.pop_back();
        continue;
      }
    }
    // A line break at an edge (of markup's content written as text inside other markup)
    // stands between the markup and its neighbour.
    if (piece.edges.starts_markup && piece.text.front() == '\n') {
      piece.edges.starts_markup = false;
    }
    if (piece.edges.ends_markup && piece.text.back() == '\n') piece.edges.ends_markup = false;
    after_space = is_space;
    if (!is_space && is_marker(piece.text.back())) {
      piece.edges.ends_markup = false;
      after_space = true;
    }
    if (!growth.holds_with(*state.budget, piece.text.size())) return {};
  }
  if (!growth.settle(*state.budget)) return {};
  if (pieces.empty()) return {};
  const bool one_paragraph = state.markup_context != MarkupContext::None || state.in_link;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (piece.edges.starts_markup && !piece.text.starts_with(' ')) {
      const auto before = last_char(out);
      if (!is_markup_boundary(before, kOpeningNeighbours) ||
          (single_backquote_start(piece.text) && ends_with_role_name(out)) ||
          quoted_start(before, piece.text)) {
        out += "\\ ";
      }
    }
    // White space at the start of a line (after a line break, which markup and link text
    // may hold, or a soft break) would indent it: docutils would read the line before as a
    // definition's term, or the line as a quote. Markup and a link's text cannot go on past
    // a blank line either: a line break there ends no line that is already ended.
    std::size_t from = 0;
    if (!out.empty() && (out.back() == '\n' || out.back() == kBreakMarker)) {
      while (from < piece.text.size() &&
             (is_indent_byte(piece.text[from]) || (piece.text[from] == '\n' && one_paragraph))) {
        ++from;
      }
    }
    out.append(piece.text, from);
    if (piece.edges.ends_markup && i + 1 < pieces.size()) {
      const auto after = first_char(pieces[i + 1].text);
      if (!is_markup_boundary(after, kClosingNeighbours) ||
          (single_backquote_end(out) && starts_with_role_name(pieces[i + 1].text)) ||
          (piece.address && address_runs_on(piece.text, pieces[i + 1].text))) {
        out += "\\ ";
      }
    }
  }
  return {pieces.front().edges.starts_markup, pieces.back().edges.ends_markup};
}

}  // namespace

RegistryMark mark_registry(const RstState& state) {
  return {state.substitutions.size(), state.pending_notes.size(), state.note_count,
          state.image_count,        state.link_count,           state.pending_targets.size(),
          state.held_note_refs.size()};
}

void restore_registry(RstState& state, const RegistryMark& mark) {
  while (state.substitutions.size() > mark.substitutions) {
    const auto found = state.substitution_index.find(state.substitutions.back().name);
    if (found != state.substitution_index.end() &&
        found->second == state.substitutions.size() - 1) {
      state.substitution_index.erase(found);
    }
    if (state.substitutions.back().replacement) {
      release_name(state.substitutions.back().name, state);
    }
    state.substitutions.pop_back();
  }
  state.pending_notes.resize(mark.pending_notes);
  state.note_count = mark.note_count;
  state.image_count = mark.image_count;
  state.link_count = mark.link_count;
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

std::string picture_description(const ast::Inlines& description) {
  return std::string(trim_markers_and_space(one_line(ast::inlines_to_string(description))));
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
                 is_in(chars[i - 1], kOpeningNeighbours) || is_wide_punctuation(chars[i - 1]) ||
                 at_end || is_space_like(next) || is_in(next, kClosingNeighbours) ||
                 is_wide_punctuation(next) || (c == '_' && chars[i + 1] == '_');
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
