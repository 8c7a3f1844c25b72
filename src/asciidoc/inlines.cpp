// Inlines and their escaping: each inline becomes a piece of text, and the pieces are
// joined with the emphasis marks doubled wherever a single mark would not be recognised.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "asciidoc/render.hpp"
#include "ast/helpers.hpp"
#include "ast/walk.hpp"
#include "core/text.hpp"
#include "core/unicode.hpp"
#include "core/utf8.hpp"

namespace vel::asciidoc {
namespace {

using namespace std::string_view_literals;

bool is_special(char c) {
  switch (c) {
    case '`': case '*': case '<': case '>': case '[': case '\\': case ']': case '_':
    case '{': case '|': case '#':
      return true;
    default:
      return false;
  }
}

// The run of c around i (text[i] being c), cut to three characters on either side: enough to
// tell a run of two or three, and no more work for a long run.
std::string_view bounded_run(std::string_view text, std::size_t i, char c) {
  constexpr std::size_t kReach = 3;
  std::size_t start = i;
  while (start > 0 && i - start < kReach && text[start - 1] == c) --start;
  std::size_t end = i + 1;
  while (end < text.size() && end - i <= kReach && text[end] == c) ++end;
  return text.substr(start, end - start);
}

// The bytes that escape_text looks at: those that are or may be escaped. Every other byte is
// copied.
constexpr std::array<bool, 256> kNoted = [] {
  std::array<bool, 256> noted{};
  for (const char c : "`*<>[\\]_{|#+$-:@&(^~"sv) {
    noted[static_cast<unsigned char>(c)] = true;
  }
  return noted;
}();

// Appends text from i on, as far as its characters are taken, in a passthrough (the one at
// i always is); returns where the passthrough's text ends.
template <class Takes>
std::size_t append_passthrough_run(std::string& out, std::string_view text, std::size_t i,
                                   Takes takes) {
  std::size_t end = i + 1;
  while (end < text.size() && takes(end)) ++end;
  out += "++";
  out += text.substr(i, end - i);
  out += "++";
  return end;
}

// Whether "(C)", "(R)" or "(TM)" starts at i.
bool starts_sign(std::string_view text, std::size_t i) {
  const std::string_view rest = text.substr(i);
  return rest.starts_with("(C)") || rest.starts_with("(R)") || rest.starts_with("(TM)");
}

bool is_space_like(std::optional<char32_t> c) {
  return !c || *c == ' ' || *c == '\n' || *c == static_cast<char32_t>(kSpaceMark) ||
         *c == static_cast<char32_t>(kSoftBreakMark);
}

// Whether "&" at i starts what Asciidoctor takes for a character reference and shows as the
// character: a name of two letters or more and at most two digits, "#" and two to six digits,
// or "#x" and three to five hexadecimal digits, then ";".
bool starts_reference(std::string_view text, std::size_t i) {
  const auto count = [&](std::size_t from, auto accepts) {
    std::size_t end = from;
    while (end < text.size() && accepts(static_cast<unsigned char>(text[end]))) ++end;
    return end - from;
  };
  const auto is_alpha = [](unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  const auto is_digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  const auto is_hex = [&](unsigned char c) {
    return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
  };
  std::size_t j = i + 1;
  std::size_t n = 0;
  if (text.substr(j).starts_with("#x")) {
    n = count(j + 2, is_hex);
    j += 2 + n;
    if (n < 3 || n > 5) return false;
  } else if (text.substr(j).starts_with('#')) {
    n = count(j + 1, is_digit);
    j += 1 + n;
    if (n < 2 || n > 6) return false;
  } else {
    n = count(j, is_alpha);
    if (n < 2) return false;
    j += n;
    const std::size_t digits = count(j, is_digit);
    if (digits > 2) return false;
    j += digits;
  }
  return j < text.size() && text[j] == ';';
}

// Whether the character at i of a text must stand in a passthrough to show as written: the
// special characters; a "$" beside another (a "$$" passthrough); a "--" that a replacement
// would make a dash of, and with it take a line end next to it (the start of the text counts
// as a blank, its end as a blank or a word); the ":" of "https://" and the like, and an "@"
// inside a word, which would make a link of plain text; an "&" that would show a character
// reference as its character; and "((", which opens an index term.
bool passes_through(std::string_view text, std::size_t i) {
  const char c = text[i];
  if (is_special(c)) return true;
  const auto before = [&](std::size_t at) { return last_char(text.substr(0, at)); };
  const auto after = [&](std::size_t at) { return first_char(text.substr(at)); };
  switch (c) {
    case '$':
      return (i > 0 && text[i - 1] == '$') || (i + 1 < text.size() && text[i + 1] == '$');
    case '-': {
      const std::string_view run = bounded_run(text, i, '-');
      if (run.size() != 2) return false;
      const std::size_t start = static_cast<std::size_t>(run.data() - text.data());
      const std::size_t end = start + 2;
      const auto prev = before(start);
      const auto next = after(end);
      // What follows the text may be a word as well as a blank.
      return (is_space_like(prev) && is_space_like(next)) ||
             (is_word_char(prev) && (!next || is_word_char(next)));
    }
    case ':':
      if (!text.substr(i).starts_with("://")) return false;
      for (const std::string_view scheme : {"http"sv, "https"sv, "ftp"sv, "irc"sv, "file"sv}) {
        if (text.substr(0, i).ends_with(scheme)) return true;
      }
      return false;
    case '@': {
      const auto prev = before(i);
      return (is_word_char(prev) || (prev && std::u32string_view(U"._%-").find(*prev) !=
                                                 std::u32string_view::npos)) &&
             is_word_char(after(i + 1));
    }
    case '&':
      return starts_reference(text, i);
    case '(':
      // "((term))" is an index term, shown without its parentheses.
      return (i > 0 && text[i - 1] == '(') || (i + 1 < text.size() && text[i + 1] == '(');
    default:
      return false;
  }
}

// Text that reads as nothing but, unlike "{empty}", is no character when marks are read:
// "++++" could pair with a later "+++".
constexpr std::string_view kEmptyPassthrough = "$$$$";
// The start of a role mark kept apart from what comes before it.
constexpr std::string_view kGuardedRole = "$$$$[";
// An empty passthrough that holds a "]", for where the characters before must meet one.
constexpr std::string_view kEmptyPassMacro = "pass:[]";

bool is_white_space_inline(const ast::Inline& inline_) {
  return std::holds_alternative<ast::Space>(inline_) ||
         std::holds_alternative<ast::SoftBreak>(inline_);
}

// The inlines whose marks pair with their neighbours' when joined: Asciidoctor reads marks
// with patterns over the whole paragraph, strong before code before emphasis before roles.
enum class Mark : std::uint8_t { None, Strong, Emph, Code, Role, Link };

// One inline's text. A marked piece keeps its content apart, and the join chooses its marks
// (single where the neighbours allow, doubled elsewhere); a link keeps its target and text
// apart, and the join chooses between the bare URL and the macro.
struct Piece {
  Piece() = default;
  // A piece of plain text.
  Piece(std::string plain) : text(std::move(plain)) {}  // NOLINT(google-explicit-constructor)

  // None: all the piece writes. A mark: the text between the marks. Link: the link's text.
  std::string text;
  // A text of the document's own, escaped once the pieces are collected (texts that end up
  // side by side are escaped as one, so that what one starts with sees what the other ends
  // with): raw while it is one text, text once joined to another.
  std::string_view raw;
  // An inline that writes no marks of its own around its children stands for them: its
  // text, their pieces among the others (so that their marks see their true neighbours),
  // then its attributes.
  const ast::Inlines* children = nullptr;
  Mark mark = Mark::None;
  bool unescaped = false;
  // Role: written with single marks and guards, for it stands in a macro's brackets or in
  // another role's marks, where a doubled mark would be read wrongly.
  bool inner = false;
  // Link: the URL or address alone (the target, "mailto:" left out) is a link of its own to
  // the same target with the same text, where the neighbours allow it.
  bool bare = false;
  // Link: a target that Asciidoctor links without "link:" before it, where its neighbour
  // allows ("https://" and the other schemes of URLs it finds in text, "mailto:").
  bool scheme = false;

  // The text of an unescaped piece, as the document holds it.
  std::string_view unescaped_text() const { return text.empty() ? raw : std::string_view(text); }

  // Written before the piece: the inline anchors of its element.
  std::string_view prefix() const { return extra_ ? std::string_view(extra_->prefix) : ""; }
  std::string& prefix() { return extra().prefix; }
  // Role: its attribute list ("[.a.b]"). Link: its target as written.
  std::string_view attributes() const {
    return extra_ ? std::string_view(extra_->attributes) : "";
  }
  std::string& attributes() { return extra().attributes; }

 private:
  // What few pieces hold, apart: pieces are moved about, and most are words and spaces.
  struct Extra {
    std::string prefix;
    std::string attributes;
  };
  Extra& extra() {
    if (!extra_) extra_ = std::make_unique<Extra>();
    return *extra_;
  }
  std::unique_ptr<Extra> extra_;
};

// Returns the piece of an inline that stands for its children, with text before them and
// close after them.
Piece spliced(std::string text, const ast::Inlines& children, std::string close = {}) {
  Piece piece{std::move(text)};
  piece.children = &children;
  piece.attributes() = std::move(close);
  return piece;
}

// Marks the text rendered while it lives as standing inside a macro's brackets, and
// whether those are a link's (an image's description or a note's text in a link's are not).
class BracketScope {
 public:
  BracketScope(WriterState& state, bool link)
      : state_(state), link_text_(state.link_text) {
    ++state_.bracketed;
    state_.link_text = link;
  }
  BracketScope(const BracketScope&) = delete;
  BracketScope& operator=(const BracketScope&) = delete;
  ~BracketScope() {
    --state_.bracketed;
    state_.link_text = link_text_;
  }

 private:
  WriterState& state_;
  bool link_text_;
};

// Gives a field of the writer's state a value while it lives, and then its old one back.
template <class T>
class ScopedValue {
 public:
  ScopedValue(T& field, T value) : field_(field), saved_(std::exchange(field, std::move(value))) {}
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;
  ~ScopedValue() { field_ = std::move(saved_); }

 private:
  T& field_;
  T saved_;
};

// The characters a superscript or subscript cannot hold as text, passed through inside one:
// white space, which would end it, and the marks, which would end it or pair with another
// across the text that no longer holds white space.
std::string_view script_through(const WriterState& state) {
  return state.in_superscript || state.in_subscript ? " \t^~"sv : std::string_view();
}

void append_escaped_text(std::string& out, std::string_view text, bool bracketed,
                         std::string_view through, bool code = false);

std::string escape_text(std::string_view text, bool bracketed, std::string_view through,
                        bool code = false) {
  std::string out;
  append_escaped_text(out, text, bracketed, through, code);
  return out;
}

// Returns text with each of the ASCII characters of which as its decimal reference ("&#44;"
// for ","), which Asciidoctor passes on to the page as it is.
std::string reference_characters(std::string text, std::string_view which) {
  if (find_byte_of(text, which) == std::string::npos) return text;
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    if (std::ranges::find(which, c) != which.end()) {
      out += "&#";
      out += std::to_string(static_cast<unsigned char>(c));
      out += ';';
    } else {
      out += c;
    }
  }
  return out;
}

// Returns the escaped text of a Str. In a link's text every "=" is "&#61;" and every ","
// "&#44;": Asciidoctor reads a link's text holding "=" (a role's markup has one) as an
// attribute list, which cuts it at the first comma and takes the words before a "=" for a
// name.
std::string escape_inline_text(std::string_view text, const WriterState& state) {
  std::string escaped = escape_text(text, state.bracketed > 0, script_through(state));
  if (!state.link_text || find_byte_of(escaped, "=,") == std::string::npos) return escaped;
  return reference_characters(std::move(escaped), "=,");
}

// Appends what escape_inline_text returns; outside a link's text, without a copy.
void append_inline_text(std::string& out, std::string_view text, const WriterState& state) {
  if (state.link_text) {
    out += escape_inline_text(text, state);
  } else {
    append_escaped_text(out, text, state.bracketed > 0, script_through(state));
  }
}

// Whether escaping a Str's text may change its first byte: every other byte is written as
// it is, and so is the whole character it starts.
bool escape_may_change(char c, const WriterState& state) {
  return kNoted[static_cast<unsigned char>(c)] ||
         script_through(state).find(c) != std::string_view::npos ||
         (state.link_text && (c == '=' || c == ','));
}

// Returns the escaped text of code, its "=" and "," as references in a link's text (see
// escape_inline_text). A double quote that ends code holding a passthrough stands in one of
// its own: next to the closing backquotes it would open a curved quote ("`) that a later
// backquote and double quote close.
std::string escape_code(std::string_view code, const WriterState& state) {
  std::string escaped = escape_text(code, state.bracketed > 0, script_through(state), true);
  if (escaped.ends_with('"') && escaped.find("++") != std::string::npos) {
    escaped.insert(escaped.size() - 1, "++");
    escaped += "++";
  }
  return state.link_text ? reference_characters(std::move(escaped), "=,") : escaped;
}

// Returns an inline's anchor to write in place; inside a link's text it goes before the
// link instead, and nothing is left in place.
std::string place_anchor(std::string anchor, WriterState& state) {
  if (!state.link_text) return anchor;
  state.link_anchors += anchor;
  return {};
}

// Puts "{empty}" at the end of a mark's text that ends with a macro's "]": the closing mark
// right after it would take the brackets before for an attribute list of its own.
void guard_closing_mark(std::string& text) {
  if (text.ends_with(']') && !text.ends_with("]]")) text += "{empty}";
}

// Returns inlines rendered between marks of edge (none for a macro's brackets): their first
// piece follows the opening mark, their last precedes the closing one.
std::string render_children(const ast::Inlines& inlines, WriterState& state,
                            std::optional<char32_t> edge = std::nullopt) {
  const ScopedValue scope(state.edge, edge);
  std::string text;
  asciidoc_inlines(inlines, text, state);
  strip_trailing_newlines(text);
  if (edge) guard_closing_mark(text);
  return text;
}

// The character before what is written next to out: out's last, or at its start the mark
// that the text stands after.
std::optional<char32_t> before_next(const std::string& out, const WriterState& state) {
  return out.empty() ? state.edge : last_char(out);
}

bool is_ascii_word(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether the character of a link's or image's target at i must stand in a passthrough:
// what would end the target (white space, brackets, "<"), what would pair as marks with
// text around ("^", "~", "$$", and "`", "*", "_", "#" unless letters or digits stand on
// both sides),
// what the replacements would change ("--", "...", "'", "->", "(C)"), what would start an
// attribute reference or an e-mail link, an "&" that would show a character reference as
// its character, and a last "." or ",", which would be left out of a URL.
bool target_passes_through(std::string_view url, std::size_t i, bool mailto) {
  const char c = url[i];
  const std::size_t n = url.size();
  const auto run = [&](char same) { return bounded_run(url, i, same).size(); };
  const auto is_alnum = [](char ch) { return is_ascii_word(ch) && ch != '_'; };
  switch (c) {
    case ' ': case '\t': case '\n': case '\r': case '\v': case '\f':
    case '[': case ']': case '<': case '>': case '^': case '~': case '\\': case '{': case '|':
    case '\'':
      return true;
    case '`': case '*': case '_': case '#':
      // A single mark between letters or digits neither opens nor closes a pair ("link:"
      // stands before a target's first character, and ":" opens none either).
      return i + 1 == n || (i > 0 && !is_alnum(url[i - 1])) || !is_alnum(url[i + 1]);
    case '$':
      return run('$') > 1;
    case '-':
      return run('-') == 2;
    case '.':
      return run('.') > 2 || i + 1 == n;
    case ',':
      return i + 1 == n;
    case '(':
      return url.substr(i + 1).starts_with("C)") || url.substr(i + 1).starts_with("R)") ||
             url.substr(i + 1).starts_with("TM)");
    case '@': {
      // Asciidoctor makes a link of an address inside the target unless ":", "/" or ">"
      // stands right before its name (a passthrough or a "+", written "&#43;", does not).
      std::size_t start = i;
      while (start > 0 && (is_ascii_word(url[start - 1]) || url[start - 1] == '.' ||
                           url[start - 1] == '%' || url[start - 1] == '-') &&
             !target_passes_through(url, start - 1, mailto)) {
        --start;
      }
      return start < i && (start == 0 || std::string_view(":/>").find(url[start - 1]) ==
                                             std::string_view::npos);
    }
    case '&':
      return starts_reference(url, i);
    default:
      return false;
  }
}

// The bytes of a target that escape_target looks at: those target_passes_through may take
// and those written otherwise. Every other byte is copied.
constexpr std::array<bool, 256> kTargetNoted = [] {
  std::array<bool, 256> noted{};
  for (const char c : " \t\n\r\v\f[]<>^~\\{|'`*_#$-.,(@&\"+"sv) {
    noted[static_cast<unsigned char>(c)] = true;
  }
  return noted;
}();

// The character reference a target holds for c, or nothing: a double quote would end the
// page's attribute, and a bracket in a passthrough could close an attribute list that a
// macro's "[" before opens (the reference stays in the attribute, where it reads as c).
std::string_view target_reference(char c) {
  switch (c) {
    case '"': return "&#34;";
    case '[': return "&#91;";
    case ']': return "&#93;";
    default: return {};
  }
}

// Returns a link's or image's target as written in its macro: every character that
// target_passes_through names in a passthrough, every "+" as "{plus}" (attribute references
// are replaced before links are read). With end_in_word, the target ends with a letter, a
// digit or ";": a last character of another kind, or one that would stand in a passthrough,
// is written as its character reference.
std::string escape_target(std::string_view url, bool end_in_word) {
  const bool mailto = url.starts_with("mailto:");
  std::string_view body = url;
  std::string last;
  if (end_in_word && !body.empty()) {
    std::size_t start = body.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(body[start]) & 0xC0) == 0x80) --start;
    const std::optional<char32_t> c = first_char(body.substr(start));
    const bool word = (is_ascii_word(body.back()) && !target_passes_through(url, start, mailto)) ||
                      (c && *c >= 0x80 && is_word_char(c));
    if (!word) {
      body.remove_suffix(body.size() - start);
      last = "&#" + std::to_string(static_cast<std::uint32_t>(c.value_or(0xFFFD))) + ";";
    }
  }
  std::string out;
  out.reserve(body.size() + 8);
  std::size_t i = 0;
  while (i < body.size()) {
    if (!kTargetNoted[static_cast<unsigned char>(body[i])]) {
      std::size_t end = i + 1;
      while (end < body.size() && !kTargetNoted[static_cast<unsigned char>(body[end])]) ++end;
      out.append(body, i, end - i);
      i = end;
    } else if (body[i] == '+') {
      out += "{plus}";
      ++i;
    } else if (const std::string_view reference = target_reference(body[i]); !reference.empty()) {
      out += reference;
      ++i;
    } else if (target_passes_through(url, i, mailto)) {
      i = append_passthrough_run(out, body, i, [&](std::size_t at) {
        return body[at] != '+' && target_reference(body[at]).empty() &&
               target_passes_through(url, at, mailto);
      });
    } else {
      out += body[i];
      ++i;
    }
  }
  out += last;
  return out;
}

// Whether a role's attribute list ("[.role]", "[line-through]") comes before any "]" that
// passthroughs do not hold in a macro's text: it could reach back to the macro's "[". (A
// macro in the text closes its brackets before anything follows them.)
bool opens_attribute_list(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if ((text[i] == '+' || text[i] == '$') && i + 1 < text.size() && text[i + 1] == text[i]) {
      const std::size_t close = text.find(text.substr(i, 2), i + 2);
      if (close == std::string_view::npos) return false;
      i = close + 2;
      continue;
    }
    if (text[i] == ']') return false;
    if (text[i] == '[') {
      const std::string_view rest = text.substr(i + 1);
      if (rest.starts_with('.') || rest.starts_with("line-through]")) return true;
      const std::size_t close = rest.find(']');
      if (close == std::string_view::npos) return false;
      i += close + 2;
      continue;
    }
    ++i;
  }
  return false;
}

// Puts an empty passthrough macro before a macro's text in which a role's attribute list
// comes before any "]" (see opens_attribute_list): a passthrough's would take the macro's
// "[" for its own, and the macro brings a "]" first. (A role mark's, kept apart by the empty
// passthrough before it, is read before that macro is; see render_link.) Returns whether
// the text holds such an attribute list.
bool shield_attribute_list(std::string& text) {
  if (!opens_attribute_list(text)) return false;
  if (!text.starts_with(kGuardedRole)) {
    // A passthrough right after the macro would take the brackets before it for its
    // attribute list in turn: a second one stands between.
    if (text.starts_with("++") || text.starts_with("$$")) text.insert(0, kEmptyPassMacro);
    text.insert(0, kEmptyPassMacro);
  }
  return true;
}

// The schemes of the URLs Asciidoctor links where it finds them in text.
bool has_text_scheme(std::string_view url) {
  for (const std::string_view scheme :
       {"http://"sv, "https://"sv, "ftp://"sv, "irc://"sv, "file://"sv}) {
    if (url.starts_with(scheme) && url.size() > scheme.size()) return true;
  }
  return false;
}

// Whether an address shows as a link of its own, as written: letters, digits and ".", "%"
// and "-" before the "@" (a "_" or "+" would pair as marks), a domain and a top-level name
// of two to five letters after it.
bool is_plain_address(std::string_view address) {
  const std::size_t at = address.find('@');
  if (at == 0 || at == std::string_view::npos) return false;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  const auto plain = [](std::string_view part, std::string_view others) {
    return !part.empty() && is_ascii_word(part[0]) && part[0] != '_' &&
           std::ranges::all_of(part, [&](char c) {
             return (is_ascii_word(c) && c != '_') || others.find(c) != std::string_view::npos;
           });
  };
  const std::size_t dot = domain.rfind('.');
  if (!plain(local, ".%-") || !plain(domain, ".-") || dot == std::string_view::npos) return false;
  const std::string_view top = domain.substr(dot + 1);
  const auto is_letter = [](char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; };
  return top.size() >= 2 && top.size() <= 5 && std::ranges::all_of(top, is_letter) &&
         address.find("..") == std::string_view::npos &&
         address.find("--") == std::string_view::npos;
}

Piece render_link(const ast::Link& link, WriterState& state) {
  const std::string& url = link.target->url;
  Piece piece;
  piece.mark = Mark::Link;
  {
    const BracketScope scope(state, true);
    std::swap(piece.prefix(), state.link_anchors);
    piece.text = render_children(link.inlines, state);
    std::swap(piece.prefix(), state.link_anchors);
  }
  // Asciidoctor takes a "^" that ends a link's text for a request of a new window and drops
  // it, and shows the target for a link without text: an empty passthrough keeps the text.
  if (piece.text.empty() || piece.text.ends_with('^')) piece.text += kEmptyPassthrough;
  // A link's text read as an attribute list (see escape_inline_text) that starts with a
  // quote is read as a quoted value, which ends at the next quote: an empty passthrough
  // comes first.
  const std::size_t first = piece.text.find_first_not_of(" \t\n\0\x01"sv);
  if (first != std::string::npos && (piece.text[first] == '"' || piece.text[first] == '\'')) {
    piece.text.insert(first, kEmptyPassthrough);
  }
  // A role mark's attribute list at the start takes the link's "[" for its own after a
  // character other than a letter, a digit or ";", which the target then ends with.
  const bool role_first = shield_attribute_list(piece.text);
  // A link into the document leads to the name its target's anchor carries, which an
  // inline anchor keeps as written.
  if (const auto id = state.ids->link_target(url)) {
    std::string target = "#";
    target += state.names->name(*id);
    if (role_first) {
      piece.attributes() = "#" + escape_target(target.substr(1), true);
    } else {
      piece.attributes() = std::move(target);
    }
    return piece;
  }
  piece.attributes() = escape_target(url, role_first);
  piece.scheme = has_text_scheme(url) || url.starts_with("mailto:");
  const auto* str = link.inlines.size() == 1 ? std::get_if<ast::Str>(&link.inlines[0]) : nullptr;
  if (str != nullptr && str->text == url && has_text_scheme(url)) {
    // A URL that is its own text is shown by the link without text (the text as written
    // would keep the URL from being found in it), or alone where it reads the same.
    piece.text.clear();
    const char last = url.back();
    piece.bare = std::as_const(piece).attributes() == url && (is_ascii_word(last) || last == '/');
  } else if (str != nullptr && url.starts_with("mailto:") && url.substr(7) == str->text &&
             is_plain_address(str->text)) {
    piece.bare = true;
  }
  return piece;
}

// Appends text in double quotes with each double quote escaped, as an attribute value. A
// backslash right before the closing quote would escape it: a space keeps them apart.
void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '\\';
    out += c;
  }
  if (text.ends_with('\\')) out += ' ';
  out += '"';
}

// Appends an image's description as the first value of its attribute list: in quotes when
// a comma or an equals sign would make the rest of it attributes, or when a quote it
// starts with would be taken for the value's own.
void append_alt_value(std::string& out, std::string_view alt) {
  if (alt.find_first_of(",=") != std::string_view::npos || alt.starts_with('"') ||
      alt.starts_with('\'')) {
    append_quoted(out, alt);
  } else {
    out += alt;
  }
}

// The description of an image that has none: its file name without the extension.
std::string_view file_stem(std::string_view url) {
  if (const std::size_t slash = url.rfind('/'); slash != std::string_view::npos) {
    url.remove_prefix(slash + 1);
  }
  if (const std::size_t dot = url.rfind('.'); dot != std::string_view::npos) {
    url = url.substr(0, dot);
  }
  return url;
}

// Returns text with commas as references: an image in a link's text is HTML, attributes
// and all, by the time the link's text is read, and a comma in them would cut the text.
std::string reference_commas(std::string text) {
  return reference_characters(std::move(text), ",");
}

// Appends the title attribute and the closing bracket of an image macro. The title is read
// with the paragraph's or the block title's substitutions, so it is escaped as text is (its
// commas as references in a link's text).
void close_image_macro(const ast::Image& image, std::string& piece, bool in_link = false,
                       std::string_view through = {}) {
  if (!image.target->title.empty()) {
    piece += ",title=";
    std::string title = escape_text(image.target->title, true, through);
    append_quoted(piece, in_link ? reference_commas(std::move(title)) : title);
  }
  piece += ']';
}

std::string render_image(const ast::Image& image, WriterState& state) {
  const std::string& url = image.target->url;
  const bool in_link = state.link_text;
  std::string rendered;
  {
    const BracketScope scope(state, false);
    asciidoc_inlines(image.inlines, rendered, state);
  }
  // Markers and line ends would cut the macro in two.
  std::string alt(trim(one_line(rendered)));
  // In a superscript or subscript its blanks stand in passthroughs, as the text's do.
  if (alt.empty()) alt = escape_text(file_stem(url), true, script_through(state));
  if (in_link) alt = reference_commas(std::move(alt));
  std::string piece = "image:";
  // In a link's text the image is HTML by the time the text is read, and a comma of its
  // target (as in a "data:" URI) would cut the text there.
  piece += in_link ? reference_commas(escape_target(url, false)) : escape_target(url, false);
  piece += '[';
  append_alt_value(piece, alt);
  close_image_macro(image, piece, in_link, script_through(state));
  return piece;
}

// Whether the attribute reference "{name}" (or "{set:...}", "{counter:...}") starts at i.
bool starts_attribute_reference(std::string_view text, std::size_t i) {
  const std::size_t close = text.find('}', i);
  if (close == std::string_view::npos) return false;
  const std::string_view name = text.substr(i + 1, close - i - 1);
  for (const std::string_view directive : {"set:"sv, "counter:"sv, "counter2:"sv}) {
    if (name.starts_with(directive) && name.size() > directive.size()) return true;
  }
  std::size_t pos = 0;
  while (pos < name.size()) {
    const bool first = pos == 0;
    const char32_t c = next_char(name, pos);
    const bool word = c == '_' || unicode::is_alphabetic(c) ||
                      unicode::general_category(c) == unicode::GeneralCategory::Nd;
    if (!word && (first || c != '-')) return false;
  }
  return !name.empty();
}

bool is_space_or_marker_byte(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == kSpaceMark ||
         c == kSoftBreakMark;
}

// The end of the passthrough "++...++" that starts at i, or i when none starts there.
std::size_t passthrough_end(std::string_view text, std::size_t i) {
  if (!text.substr(i).starts_with("++")) return i;
  const std::size_t close = text.find("++", i + 2);
  return close == std::string_view::npos ? i : close + 2;
}

// The length of the macro name at i whose target and brackets Asciidoctor turns into HTML
// before it looks for a footnote's end, or 0: "link:", "mailto:", "image:" (not the block
// form "image::") anywhere, and a URL of a known scheme after white space or punctuation.
std::size_t macro_name_length(std::string_view text, std::size_t i) {
  const std::string_view rest = text.substr(i);
  for (const std::string_view name : {"link:"sv, "mailto:"sv, "image:"sv}) {
    if (rest.starts_with(name) && !rest.substr(name.size()).starts_with(':')) return name.size();
  }
  if (i > 0 && !is_space_or_marker_byte(text[i - 1]) &&
      std::string_view(">()[];\"'").find(text[i - 1]) == std::string_view::npos) {
    return 0;
  }
  for (const std::string_view scheme : {"http://"sv, "https://"sv, "ftp://"sv, "irc://"sv}) {
    if (rest.starts_with(scheme)) return scheme.size();
  }
  return 0;
}

// Returns a footnote's text with every "]" that would end the footnote escaped as "\]",
// which Asciidoctor reads back as "]". It looks for the end only after it has taken out
// the passthroughs and math and turned anchors, role marks, links and images into HTML:
// the brackets of those stay, but a "]" in a macro's target stays in the HTML and is
// escaped too, as is every other one (block attribute lines, literal text, a note's mark
// inside a note).
std::string escape_note_brackets(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  const auto copy_to = [&](std::size_t end) {
    out += text.substr(i, end - i);
    i = end;
  };
  while (i < text.size()) {
    if (const std::size_t end = passthrough_end(text, i); end != i) {
      copy_to(end);
    } else if (text.substr(i).starts_with(kEmptyPassMacro)) {
      copy_to(i + kEmptyPassMacro.size());
    } else if (text.substr(i).starts_with("latexmath:[")) {
      std::size_t close = text.find(']', i + 11);
      while (close != std::string_view::npos && text[close - 1] == '\\') {
        close = text.find(']', close + 1);
      }
      copy_to(close == std::string_view::npos ? text.size() : close + 1);
    } else if (text.substr(i).starts_with("[[")) {
      const std::size_t close = text.find("]]", i + 2);
      const std::string_view name = text.substr(i + 2, close - std::min(close, i + 2));
      if (close != std::string_view::npos && is_anchor_name(name)) {
        copy_to(close + 2);
      } else {
        copy_to(i + 1);
      }
    } else if (const std::size_t name = macro_name_length(text, i); name > 0) {
      copy_to(i + name);
      // The target runs to the brackets or to white space; passthroughs count as text.
      while (i < text.size() && text[i] != '[' && !is_space_or_marker_byte(text[i])) {
        if (const std::size_t end = passthrough_end(text, i); end != i) {
          copy_to(end);
        } else if (text[i] == ']') {
          out += "\\]";
          ++i;
        } else {
          copy_to(i + 1);
        }
      }
      if (i == text.size() || text[i] != '[') continue;
      // The brackets close at the "]" that balances them (an image in a link's text is
      // turned into HTML first).
      std::size_t depth = 0;
      while (i < text.size()) {
        if (const std::size_t end = passthrough_end(text, i); end != i) {
          copy_to(end);
          continue;
        }
        const char c = text[i];
        copy_to(i + 1);
        if (c == '[') ++depth;
        if (c == ']' && text[i - 2] != '\\' && --depth == 0) break;
      }
    } else if (text[i] == '[') {
      // A role mark's attributes, "[.role]#" or "[.role]++", are read with the quotes or
      // the passthroughs, before macros.
      const std::size_t close = text.find_first_of("[]\n", i + 1);
      const bool role = close != std::string_view::npos && text[close] == ']' &&
                        close + 1 < text.size() &&
                        (text[close + 1] == '#' || text.substr(close + 1).starts_with("++"));
      copy_to(role ? close + 1 : i + 1);
    } else if (text[i] == ']' && (i == 0 || text[i - 1] != '\\')) {
      out += "\\]";
      ++i;
    } else {
      copy_to(i + 1);
    }
  }
  return out;
}

// Whether blocks are paragraphs alone, none of them a display formula alone (which is
// written as a block of its own).
bool holds_paragraphs_only(const ast::Blocks& blocks) {
  return std::ranges::all_of(blocks, [](const ast::Block& block) {
    const ast::Inlines* inlines = ast::paragraph_inlines(block);
    if (inlines == nullptr) return false;
    const auto* math = inlines->size() == 1 ? std::get_if<ast::Math>(&inlines->front()) : nullptr;
    return math == nullptr || math->math_type != ast::MathType::DisplayMath;
  });
}

// A footnote holds inline text only: in it a listing's fence, a table's, a quote's or a
// formula's, an attribute line or a list marker would end the paragraph around the
// footnote or show as text. So a note holding other blocks than paragraphs gives their
// text, one space apart, in the order the blocks are written: paragraphs, headings and
// verse lines as inline text, code as inline code on one line, raw AsciiDoc as it is, and
// the text inside quotes, lists, definitions, divisions, tables and figures (each caption
// first).
std::string flatten_note_blocks(const ast::Blocks& blocks, WriterState& state) {
  std::string out;
  std::string piece;
  const auto add_piece = [&]() {
    const std::string line = one_line(piece);
    if (trim(line).empty()) return;
    if (!out.empty()) out += ' ';
    out += line;
  };
  const auto on_inlines = [&](const ast::Inlines& inlines) {
    if (state.stopped()) return;
    piece.clear();
    asciidoc_inlines(inlines, piece, state);
    add_piece();
  };
  const auto on_block = [&](const ast::Block& block) {
    if (state.stopped()) return;
    piece.clear();
    std::visit(
        [&](const auto& node) {
          using T = std::decay_t<decltype(node)>;
          if constexpr (std::is_same_v<T, ast::Plain> || std::is_same_v<T, ast::Para> ||
                        std::is_same_v<T, ast::Header>) {
            asciidoc_inlines(node.inlines, piece, state);
          } else if constexpr (std::is_same_v<T, ast::CodeBlock>) {
            const ast::Inline code{ast::Code{Box<ast::Attr>(), join_code_lines(node.text)}};
            asciidoc_inlines(std::span(&code, 1), piece, state);
          } else if constexpr (std::is_same_v<T, ast::RawBlock>) {
            if (node.format->text == "asciidoc") piece = node.text;
          }
          // The other blocks have no text of their own: what they hold follows them.
        },
        block.variant());
    add_piece();
  };
  ast::walk_block_text(blocks, ast::FigureCaption::First, on_block, on_inlines);
  return out;
}

std::string render_note(const ast::Note& note, WriterState& state) {
  std::string body;
  bool joined = true;
  {
    const BracketScope scope(state, false);
    if (holds_paragraphs_only(note.blocks)) {
      BlockContext ctx;
      ctx.state = &state;
      const FreshText fresh(state);
      asciidoc_blocks(note.blocks, body, ctx);
      strip_trailing_newlines(body);
      joined = body.find("\n\n") != std::string::npos;
    } else {
      body = flatten_note_blocks(note.blocks, state);
    }
  }
  std::string text;
  if (!joined) {
    text = escape_note_brackets(body);
  } else {
    // The macro holds one paragraph: its words are joined on one line.
    std::string words;
    append_joined_words(words, body, ' ');
    text = escape_note_brackets(words);
  }
  shield_attribute_list(text);
  std::string piece = "footnote:[";
  piece += text;
  piece += ']';
  // Asciidoctor lists the notes of an AsciiDoc cell in the cell, under the id that the
  // page's own list of notes has: such a note goes after the table instead.
  if (state.asciidoc_cells > 0) {
    state.cell_notes += piece;
    return {};
  }
  return piece;
}

// Whether a class can stand as a role in an attribute list: "." and "#" would split it,
// "," and "]" end the list, "{" starts an attribute reference, quotes and white space are
// read as syntax.
bool is_role_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return is_ascii_word(c) || c == '-' || static_cast<unsigned char>(c) >= 0x80;
  });
}

// The text of inlines that are text and spaces alone, as a passthrough shows it, or nothing
// when they hold anything else or what a passthrough cannot hold: "+", which would end it,
// "::" or ";;", which would make a description term, line ends and marker bytes.
std::optional<std::string> plain_text(const ast::Inlines& inlines) {
  std::string text;
  bool space_allowed = true;
  for (const ast::Inline& inline_ : inlines) {
    if (is_white_space_inline(inline_)) {
      if (space_allowed) text += ' ';
      space_allowed = false;
      continue;
    }
    const auto* str = std::get_if<ast::Str>(&inline_);
    if (str == nullptr) return std::nullopt;
    text += str->text;
    space_allowed = true;
  }
  if (text.empty() || text.find_first_of("+\n\r\0\x01"sv) != std::string::npos ||
      text.find("::") != std::string::npos || text.find(";;") != std::string::npos) {
    return std::nullopt;
  }
  return text;
}

// Returns the piece of a role around inlines, after prefix. Asciidoctor reads each kind of
// mark in one pass over the paragraph, the doubled marks first, so role marks nest two
// deep at most: a role at the top of a paragraph gets its marks at the join (doubled
// wherever a single one would not be read), one inside it or inside a macro's brackets
// single marks with guards. Deeper, and wherever text alone is inside, a passthrough with
// the role's attributes ("[.role]++text++") holds the text, and a role around anything
// else is left out.
Piece render_role(std::string prefix, std::string attributes, const ast::Inlines& inlines,
                  WriterState& state) {
  const int depth = state.role_depth;
  if (depth >= 1) {
    if (const std::optional<std::string> text = plain_text(inlines)) {
      Piece piece{std::move(prefix)};
      piece.text += attributes;
      piece.text += "++";
      piece.text += *text;
      piece.text += "++";
      return piece;
    }
  }
  if (depth >= 2) return spliced(std::move(prefix), inlines);
  Piece piece;
  piece.mark = Mark::Role;
  piece.prefix() = std::move(prefix);
  piece.attributes() = std::move(attributes);
  piece.inner = depth >= 1 || state.bracketed > 0;
  {
    const ScopedValue scope(state.role_depth, piece.inner ? 2 : 1);
    piece.text = render_children(inlines, state, U'#');
  }
  // "[.role]##" with nothing inside would be read as text: the mark is left out.
  if (piece.text.empty()) return Piece{std::move(piece.prefix())};
  return piece;
}

// A span's identifier is an inline anchor before its text (an attribute list on a span
// reads a "." in the identifier as a role, and takes no named id); its classes are roles.
// An identifier an anchor cannot hold is left out unless a link names it. A span that holds
// one span alone is written as one span with the roles of both (role marks nest two deep
// at most), the inner anchor after the outer.
Piece render_span(const ast::Span& span, WriterState& state) {
  std::string anchor;
  std::string roles = "[";
  const ast::Span* current = &span;
  for (;;) {
    anchor += place_anchor(inline_anchor(current->attr->identifier, state), state);
    for (const std::string& name : current->attr->classes) {
      if (!is_role_name(name)) continue;
      roles += '.';
      roles += name;
    }
    const ast::Inlines& inlines = current->inlines;
    const auto* inner = inlines.size() == 1 ? std::get_if<ast::Span>(&inlines[0]) : nullptr;
    if (inner == nullptr) break;
    current = inner;
  }
  roles += ']';
  if (roles.size() == 2) return spliced(std::move(anchor), current->inlines);
  return render_role(std::move(anchor), std::move(roles), current->inlines, state);
}

// Returns the piece of a strong, emphasised or code text.
Piece marked_piece(Mark mark, std::string prefix, std::string text) {
  if (text.empty()) return Piece{std::move(prefix)};
  Piece piece;
  piece.mark = mark;
  if (!prefix.empty()) piece.prefix() = std::move(prefix);
  piece.text = std::move(text);
  return piece;
}

bool is_space_or_mark(char32_t c) {
  return c == static_cast<char32_t>(kSpaceMark) || c == static_cast<char32_t>(kSoftBreakMark) ||
         is_white_space_char(c);
}

bool is_blank(std::optional<char32_t> c) {
  return !c || *c == ' ' || *c == '\t' || *c == '\n' ||
         *c == static_cast<char32_t>(kSpaceMark) || *c == static_cast<char32_t>(kSoftBreakMark);
}

bool is_one_of(std::optional<char32_t> c, std::u32string_view set) {
  return c && set.find(*c) != std::u32string_view::npos;
}

// Whether a single mark may not touch c: a word character, or another mark ("_" is a word
// character to Asciidoctor; a mark just closed by its pass cannot open the next one).
bool hugs(std::optional<char32_t> c) { return is_word_char(c) || is_one_of(c, U"*_`#"); }

// The first character a piece writes, as the one after the piece before it.
std::optional<char32_t> lead(const Piece& piece) {
  if (!piece.prefix().empty()) return first_char(piece.prefix());
  switch (piece.mark) {
    // An unescaped piece is asked only once its first character is known to stay (see
    // asciidoc_inlines).
    case Mark::None: return first_char(piece.unescaped ? piece.unescaped_text() : piece.text);
    case Mark::Strong: return U'*';
    case Mark::Emph: return U'_';
    case Mark::Code: return U'`';
    case Mark::Role: return U'[';
    case Mark::Link: return U'l';
  }
  return std::nullopt;
}

// Whether a piece starts with a mark or a passthrough, which would take an attribute list
// ("[...]") written right before it for its own.
bool takes_attributes(const Piece& piece) {
  if (!piece.prefix().empty()) return false;
  switch (piece.mark) {
    case Mark::Strong: case Mark::Emph: case Mark::Code: return true;
    case Mark::Role: case Mark::Link: return false;
    case Mark::None: break;
  }
  const std::string_view text = piece.text;
  return text.starts_with("++") || text.starts_with("$$") || text.starts_with('^') ||
         text.starts_with('~') || text.starts_with("\"`") || text.starts_with("'`");
}

// Writes a strong, emphasised or code piece: single marks where Asciidoctor reads them
// (nothing that hugs them on either side, none of ";", ":", "}" before them, no blank just
// inside them; for code no quote either), doubled marks elsewhere.
void append_marked(const Piece& piece, std::optional<char32_t> after, const WriterState& state,
                   std::string& out) {
  const bool code = piece.mark == Mark::Code;
  const char mark = code ? '`' : piece.mark == Mark::Strong ? '*' : '_';
  out += piece.prefix();
  const std::optional<char32_t> before = before_next(out, state);
  const std::optional<char32_t> first = first_char(piece.text);
  const std::optional<char32_t> last = last_char(piece.text);
  const bool single = !hugs(before) && !hugs(after) &&
                      !is_one_of(before, code ? U";:}\"'" : U";:}") &&
                      !(code && is_one_of(after, U"\"'")) && !is_space_or_mark(*first) &&
                      !is_space_or_mark(*last);
  const std::size_t count = single ? 1 : 2;
  out.append(count, mark);
  out += piece.text;
  out.append(count, mark);
}

// Writes a role piece (see render_role). At the top its mark is doubled wherever a single
// "#" would not be read: next to what hugs it, after ";", ":", "}" or "&" (an entity's
// end), around content that starts or ends with white space or holds a mark of its own,
// and at the start of a text, which may be a line start that takes "{empty}" first.
//
// An inner mark stays single, for a doubled one would end its outer mark or reach back to
// a macro's "[" for its attributes: an empty passthrough stands between it and a character
// it may not touch (the start of the text included, and with end_guard its end, where the
// outer mark closes), and white space at either end of the content goes outside the mark.
void append_role(const Piece& piece, std::optional<char32_t> after, bool end_guard,
                 const WriterState& state, std::string& out) {
  out += piece.prefix();
  std::string_view content = piece.text;
  std::string_view trailing;
  if (piece.inner) {
    const auto is_blank_byte = [](char c) {
      return c == ' ' || c == '\t' || c == '\n' || c == kSpaceMark || c == kSoftBreakMark;
    };
    std::size_t start = 0;
    while (start < content.size() && is_blank_byte(content[start])) ++start;
    // Right after a line end another would end the paragraph.
    if (!out.ends_with('\n') && !out.ends_with(kSoftBreakMark)) out += content.substr(0, start);
    content.remove_prefix(start);
    std::size_t end = content.size();
    while (end > 0 && is_blank_byte(content[end - 1])) --end;
    trailing = content.substr(end);
    content = content.substr(0, end);
    if (content.empty()) {
      out += trailing;
      return;
    }
    if (!trailing.empty()) after = first_char(trailing);
  }
  const std::optional<char32_t> before = before_next(out, state);
  const bool at_line_start =
      !before || *before == '\n' || *before == static_cast<char32_t>(kSoftBreakMark);
  const bool after_stop = is_one_of(before, U";:}&");
  if (piece.inner) {
    // A passthrough's closing "++" or "$$" reads as no character at all.
    const bool after_passthrough = out.ends_with("++") || out.ends_with("$$");
    if (at_line_start || after_stop || (hugs(before) && !after_passthrough)) {
      out += kEmptyPassthrough;
    }
    out += piece.attributes();
    out += '#';
    out += content;
    out += '#';
    if (hugs(after) || (!after && trailing.empty() && end_guard)) out += kEmptyPassthrough;
    out += trailing;
    return;
  }
  const std::optional<char32_t> first = first_char(content);
  const std::optional<char32_t> last = last_char(content);
  const bool spaced = is_space_or_mark(*first) || is_space_or_mark(*last);
  const bool doubled = at_line_start || after_stop || hugs(before) || hugs(after) || spaced ||
                       content.find('#') != std::string_view::npos;
  out += piece.attributes();
  out += doubled ? "##"sv : "#"sv;
  out += content;
  out += doubled ? "##"sv : "#"sv;
}

// Writes a link: the bare URL or address where it has one and blanks stand around it (or
// punctuation that Asciidoctor leaves out of a URL, then a blank), else the macro, with
// "link:" first unless the target starts with a scheme Asciidoctor finds after what
// stands before it.
void append_link(const Piece& piece, std::optional<char32_t> after,
                 std::optional<char32_t> after_next, const WriterState& state, std::string& out) {
  out += piece.prefix();
  // At the start of a macro's text something may yet come before the link (see
  // shield_attribute_list): it is taken for a character a URL may not follow.
  const std::optional<char32_t> before =
      out.empty() && !state.edge && state.bracketed > 0 ? U'x' : before_next(out, state);
  const bool free_after = is_blank(after) || (is_one_of(after, U".,;:!?)") && is_blank(after_next));
  if (piece.bare && (is_blank(before) || before == U'(') && free_after) {
    std::string_view bare = piece.attributes();
    if (bare.starts_with("mailto:")) bare.remove_prefix(7);
    out += bare;
    return;
  }
  const bool mailto = piece.attributes().starts_with("mailto:");
  // A character that ended the text a link before matched cannot start this one's.
  if (!piece.scheme || !(mailto || is_blank(before) || is_one_of(before, U"();\"'"))) {
    out += "link:";
  }
  out += piece.attributes();
  out += '[';
  out += piece.text;
  out += ']';
}

// The character after the first one that follows piece i, as far as the pieces tell.
std::optional<char32_t> second_after(std::span<const Piece> pieces, std::size_t i,
                                     const WriterState& state) {
  if (i + 1 >= pieces.size()) return std::nullopt;
  const Piece& next = pieces[i + 1];
  if (next.mark == Mark::None && next.prefix().empty()) {
    const std::string_view text = next.text;
    std::size_t pos = 0;
    next_char(text, pos);
    if (pos < text.size()) return first_char(text.substr(pos));
    if (i + 2 < pieces.size()) return lead(pieces[i + 2]);
    return state.edge;
  }
  return U'x';
}

std::string render_math(std::string_view tex) {
  std::string piece = "latexmath:[";
  // The macro ends at the first bracket without a backslash before it.
  for (const char c : tex) {
    if (c == ']') piece += '\\';
    piece += c;
  }
  // A closing bracket right after a backslash counts as escaped: a space keeps them apart
  // and means nothing to TeX.
  if (tex.ends_with('\\')) piece += ' ';
  piece += ']';
  return piece;
}

// Returns a superscript or subscript between its marks. Asciidoctor reads one only when it
// holds no white space, which a note's text nearly always has, so the notes in it are
// written after it (a footnote shows raised anyway); with nothing else in it, only they are.
// One inside another of its kind stands for its content, for the inner marks would close
// the outer ones.
Piece render_script(const ast::Inlines& inlines, char mark, WriterState& state) {
  bool& inside = mark == '^' ? state.in_superscript : state.in_subscript;
  if (inside) return spliced({}, inlines);
  std::string content;
  std::vector<const ast::Note*> notes;
  {
    const ScopedValue in_script(inside, true);
    // A role's markup holds a space, which would end the superscript or subscript: only the
    // passthrough form of a role stands inside one (see render_role).
    const ScopedValue roles(state.role_depth, std::max(2, state.role_depth));
    const ScopedValue edge(state.edge, std::optional<char32_t>(mark));
    std::size_t start = 0;
    const std::span<const ast::Inline> all(inlines);
    for (std::size_t i = 0; i <= all.size(); ++i) {
      const ast::Note* note = i < all.size() ? std::get_if<ast::Note>(&all[i]) : nullptr;
      if (note == nullptr && i < all.size()) continue;
      asciidoc_inlines(all.subspan(start, i - start), content, state);
      if (note != nullptr) notes.push_back(note);
      start = i + 1;
    }
  }
  strip_trailing_newlines(content);
  guard_closing_mark(content);
  std::string piece;
  if (!content.empty()) {
    piece += mark;
    piece += content;
    piece += mark;
  }
  for (const ast::Note* note : notes) piece += render_note(*note, state);
  return piece;
}

Piece render_piece(const ast::Inline& inline_, WriterState& state) {
  return std::visit(
      [&](const auto& node) -> Piece {
        using T = std::remove_cvref_t<decltype(node)>;
        if constexpr (std::is_same_v<T, ast::Str>) {
          Piece piece;
          piece.unescaped = true;
          piece.raw = node.text;
          return piece;
        } else if constexpr (std::is_same_v<T, ast::Emph> || std::is_same_v<T, ast::Strong>) {
          // Emphasis inside emphasis, or strong inside strong, stands for its content: the
          // inner marks would close the outer ones.
          constexpr bool emph = std::is_same_v<T, ast::Emph>;
          bool& inside = emph ? state.in_emphasis : state.in_strong;
          if (inside) return spliced({}, node.inlines);
          const ScopedValue in_mark(inside, true);
          return marked_piece(emph ? Mark::Emph : Mark::Strong, {},
                              render_children(node.inlines, state, emph ? U'_' : U'*'));
        } else if constexpr (std::is_same_v<T, ast::Underline>) {
          return render_role({}, "[.underline]", node.inlines, state);
        } else if constexpr (std::is_same_v<T, ast::Strikeout>) {
          return render_role({}, "[line-through]", node.inlines, state);
        } else if constexpr (std::is_same_v<T, ast::Superscript>) {
          return render_script(node.inlines, '^', state);
        } else if constexpr (std::is_same_v<T, ast::Subscript>) {
          return render_script(node.inlines, '~', state);
        } else if constexpr (std::is_same_v<T, ast::SmallCaps> || std::is_same_v<T, ast::Cite>) {
          return spliced({}, node.inlines);
        } else if constexpr (std::is_same_v<T, ast::Quoted>) {
          // The quotation marks themselves: Asciidoctor's "`...`" pairs as the marks do, and
          // would take a backquote of code inside for its own.
          const bool single = node.quote_type == ast::QuoteType::SingleQuote;
          return spliced(single ? "\u2018" : "\u201c", node.inlines,
                         single ? "\u2019" : "\u201d");
        } else if constexpr (std::is_same_v<T, ast::Code>) {
          return marked_piece(Mark::Code,
                              place_anchor(linked_anchor(node.attr->identifier, state), state),
                              escape_code(node.text, state));
        } else if constexpr (std::is_same_v<T, ast::Space> || std::is_same_v<T, ast::SoftBreak>) {
          // A superscript or subscript is read only when no white space stands inside.
          if (!script_through(state).empty()) return {"++ ++"};
          return {std::string(1, std::is_same_v<T, ast::Space> ? kSpaceMark : kSoftBreakMark)};
        } else if constexpr (std::is_same_v<T, ast::LineBreak>) {
          return {" +\n"};
        } else if constexpr (std::is_same_v<T, ast::Math>) {
          return {render_math(node.text)};
        } else if constexpr (std::is_same_v<T, ast::RawInline>) {
          return {node.format->text == "asciidoc" ? node.text : std::string()};
        } else if constexpr (std::is_same_v<T, ast::Link>) {
          std::string anchor = inline_anchor(node.attr->identifier, state);
          Piece piece = render_link(node, state);
          if (!anchor.empty()) piece.prefix().insert(0, anchor);
          return piece;
        } else if constexpr (std::is_same_v<T, ast::Image>) {
          std::string piece = place_anchor(linked_anchor(node.attr->identifier, state), state);
          piece += render_image(node, state);
          return {std::move(piece)};
        } else if constexpr (std::is_same_v<T, ast::Note>) {
          return {render_note(node, state)};
        } else if constexpr (std::is_same_v<T, ast::Span>) {
          return render_span(node, state);
        } else {
          static_assert(!sizeof(T), "every inline kind is rendered");
        }
      },
      inline_.variant());
}

// Returns the first mark at or after from that Asciidoctor reads as opening a superscript
// ("^") or subscript ("~") pair: the next same mark at least two characters on, with no
// blank between; or npos. resume is set past its closing mark, where the reading goes on.
// The two marks are read in passes of their own, so each is looked for in the text alone.
std::size_t next_pair_opener(std::string_view text, char mark, std::size_t from,
                             std::size_t& resume) {
  std::size_t open = text.find(mark, from);
  while (open != std::string_view::npos) {
    std::size_t j = open + 1;
    for (; j < text.size() && " \t\n\v\f\r"sv.find(text[j]) == std::string_view::npos; ++j) {
      if (text[j] == mark && j >= open + 2) {
        resume = j + 1;
        return open;
      }
    }
    // Every mark before the blank meets the same blank.
    if (j >= text.size()) return std::string_view::npos;
    open = text.find(mark, j + 1);
  }
  return std::string_view::npos;
}

// Appends text escaped as escape_asciidoc_text does, the characters of through in
// passthroughs too. Code is escaped as text is, and what the replacements would change in it
// ("'", "...", "--") stands in passthroughs too: in text the typographic characters that
// Asciidoctor makes of them stand for them.
void append_escaped_text(std::string& out, std::string_view text, bool bracketed,
                         std::string_view through, bool code) {
  // Most words hold no character that needs a look.
  const auto noted = [&](char c) {
    return kNoted[static_cast<unsigned char>(c)] || (code && (c == '\'' || c == '.')) ||
           (!through.empty() && through.find(c) != std::string_view::npos);
  };
  const auto replaced_in_code = [&](std::size_t at) {
    const char c = text[at];
    return code && (c == '\'' || (c == '-' && bounded_run(text, at, c).size() == 2) ||
                    (c == '.' && bounded_run(text, at, c).size() >= 3));
  };
  std::size_t first = 0;
  while (first < text.size() && !noted(text[first])) ++first;
  if (first == text.size()) {
    out += text;
    return;
  }
  // The "^" and "~" that open a pair within the text get a backslash, which shows the pair
  // as written; those after the text's last blank that pair with nothing in it could pair
  // with a mark after it, and stand in passthroughs.
  // Each kind's pairs, in order; pairs of one kind do not overlap.
  struct Pairs {
    std::vector<std::size_t> openers;
    std::vector<std::size_t> closers;
  };
  Pairs pairs[2];
  // Whether the text holds a "^" or "~" that is not passed through anyway.
  bool scripts = false;
  for (const int kind : {0, 1}) {
    const char mark = kind == 0 ? '^' : '~';
    if (through.find(mark) != std::string_view::npos ||
        text.find(mark) == std::string_view::npos) {
      continue;
    }
    scripts = true;
    std::size_t resume = 0;
    for (std::size_t open = next_pair_opener(text, mark, 0, resume);
         open != std::string_view::npos; open = next_pair_opener(text, mark, resume, resume)) {
      pairs[kind].openers.push_back(open);
      pairs[kind].closers.push_back(resume - 1);
    }
  }
  const auto opens = [&](std::size_t at) {
    return (text[at] == '^' || text[at] == '~') &&
           std::ranges::binary_search(pairs[text[at] == '^' ? 0 : 1].openers, at);
  };
  const auto in_pair = [&](std::size_t at) {
    const Pairs& kind = pairs[text[at] == '^' ? 0 : 1];
    const auto after = std::ranges::upper_bound(kind.openers, at);
    if (after == kind.openers.begin()) return false;
    return kind.closers[static_cast<std::size_t>(after - kind.openers.begin()) - 1] >= at;
  };
  // Only a "^" or "~" asks where the last blank is.
  const std::size_t last_blank = scripts ? text.find_last_of(" \t\n\r\v\f") : 0;
  const std::size_t tail = last_blank == std::string_view::npos ? 0 : last_blank + 1;
  const auto passes = [&](std::size_t at) {
    const char c = text[at];
    if (passes_through(text, at) || through.find(c) != std::string_view::npos ||
        replaced_in_code(at)) {
      return true;
    }
    return (c == '^' || c == '~') && at >= tail && !in_pair(at);
  };
  out.append(text, 0, first);
  std::size_t i = first;
  while (i < text.size()) {
    const char c = text[i];
    if (!noted(c)) {
      std::size_t end = i + 1;
      while (end < text.size() && !noted(text[end])) ++end;
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    if (opens(i)) out += '\\';
    if (c == '+') {
      out += "{plus}";
      ++i;
    } else if (bracketed && c == ']') {
      // After the "[" of a macro, a passthrough ending in "]" reads as an attribute list
      // with the next passthrough as its text; a character reference reads as "]".
      out += "&#93;";
      ++i;
    } else if (c == '(' && starts_sign(text, i)) {
      // "(C)", "(R)" and "(TM)" would become the signs; a backslash keeps them text.
      out += "\\(";
      ++i;
    } else if (passes(i)) {
      i = append_passthrough_run(out, text, i, [&](std::size_t at) {
        return passes(at) && !(bracketed && text[at] == ']');
      });
    } else {
      out += c;
      ++i;
    }
  }
}

}  // namespace

std::string escape_asciidoc_text(std::string_view text, bool bracketed) {
  return escape_text(text, bracketed, {});
}

std::string asciidoc_block_image(const ast::Image& image) {
  // A block macro's attribute list runs to the last "]" of its line and takes neither
  // passthroughs nor inline marks: the description is written as its plain text, with
  // only the attribute references, which are replaced there, escaped.
  const std::string text = one_line(ast::inlines_to_string(image.inlines));
  const std::string_view described = trim(text);
  std::string alt;
  for (std::size_t i = 0; i < described.size(); ++i) {
    if (described[i] == '{' && starts_attribute_reference(described, i)) alt += '\\';
    alt += described[i];
  }
  if (alt.empty()) alt = file_stem(image.target->url);
  std::string piece = "image::";
  piece += image.target->url;
  piece += '[';
  append_alt_value(piece, alt);
  close_image_macro(image, piece);
  return piece;
}

void strip_trailing_newlines(std::string& text) {
  while (text.ends_with('\n')) text.pop_back();
  if (text.size() >= 2 && text.ends_with(" +")) text += '\n';
}

bool is_word_char(std::optional<char32_t> c) {
  if (!c) return false;
  const char32_t ch = *c;
  if (ch < 0x80) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           std::u32string_view(U"$+<=>^|~").find(ch) != std::u32string_view::npos;
  }
  if (unicode::is_alphabetic(ch)) return true;
  const unicode::GeneralCategory category = unicode::general_category(ch);
  return category == unicode::GeneralCategory::Nd || category == unicode::GeneralCategory::Nl ||
         category == unicode::GeneralCategory::No;
}

void append_joined_words(std::string& out, std::string_view text, char separator) {
  std::string_view rest = trim(text);
  const std::size_t start = out.size();
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size()) {
      std::size_t next = end;
      if (is_white_space_char(next_char(rest, next))) break;
      end = next;
    }
    if (out.size() > start) out += separator;
    out += rest.substr(0, end);
    rest = trim_start(rest.substr(end));
  }
}

namespace {

bool is_marker_text(std::string_view text) {
  return text.size() == 1 && (text[0] == kSpaceMark || text[0] == kSoftBreakMark);
}

bool is_marker_piece(const Piece& piece) {
  return piece.mark == Mark::None && piece.prefix().empty() && is_marker_text(piece.text);
}

// A hard line break: a "+" after a blank at a line's end.
constexpr std::string_view kHardBreak = " +\n";

// Appends a hard line break, which is read only after a character other than a blank.
void push_hard_break(std::vector<Piece>& pieces) {
  if (!pieces.empty() && is_marker_piece(pieces.back())) pieces.pop_back();
  pieces.emplace_back(std::string(kHardBreak));
}

// Appends the pieces of inlines, those of the inlines that stand for their children in
// their place.
void collect_pieces(std::span<const ast::Inline> inlines, WriterState& state,
                    std::vector<Piece>& pieces, OutputGrowth& growth) {
  const NestingGuard guard(state.depth);
  if (guard.too_deep()) return;
  // A run of spaces and soft breaks is written as its first one.
  bool space_allowed = true;
  for (const ast::Inline& inline_ : inlines) {
    const bool white = is_white_space_inline(inline_);
    if (white && !space_allowed) continue;
    // A hard line break is read only after a character other than a blank.
    if (std::holds_alternative<ast::LineBreak>(inline_) && !pieces.empty() &&
        is_marker_piece(pieces.back())) {
      pieces.pop_back();
    }
    // Words and spaces, most of any text, are made in place.
    if (const auto* str = std::get_if<ast::Str>(&inline_)) {
      if (str->text.empty()) continue;
      space_allowed = true;
      if (!pieces.empty() && pieces.back().unescaped) {
        Piece& last = pieces.back();
        if (last.text.empty()) last.text = last.raw;
        last.text += str->text;
      } else {
        Piece& piece = pieces.emplace_back();
        piece.unescaped = true;
        piece.raw = str->text;
      }
      continue;
    }
    if (white && script_through(state).empty()) {
      pieces.emplace_back().text.push_back(
          std::holds_alternative<ast::Space>(inline_) ? kSpaceMark : kSoftBreakMark);
      space_allowed = false;
      continue;
    }
    Piece piece = render_piece(inline_, state);
    const std::uint64_t made = piece.text.size() + std::as_const(piece).prefix().size() +
                               std::as_const(piece).attributes().size();
    if (!growth.holds_with(*state.budget, made)) return;
    if (piece.children != nullptr) {
      const ast::Inlines& children = *piece.children;
      std::string close;
      if (!std::as_const(piece).attributes().empty()) close = std::move(piece.attributes());
      piece.children = nullptr;
      const std::size_t before = pieces.size();
      if (!piece.text.empty()) pieces.push_back(std::move(piece));
      collect_pieces(children, state, pieces, growth);
      if (!close.empty()) pieces.emplace_back(std::move(close));
      if (pieces.size() > before) space_allowed = true;
      continue;
    }
    // A hard line break at either end of marked text is read only outside the marks (inside,
    // the closing mark stands between the "+" and the line end, and before the opening one
    // no character does): it goes outside them.
    if ((piece.mark == Mark::Strong || piece.mark == Mark::Emph || piece.mark == Mark::Role) &&
        !piece.text.empty() && (piece.text.back() == '\n' || piece.text.front() == ' ') &&
        (piece.text.starts_with(kHardBreak) || piece.text.ends_with(kHardBreak))) {
      bool break_before = false;
      while (piece.text.starts_with(kHardBreak)) {
        piece.text.erase(0, kHardBreak.size());
        break_before = true;
      }
      bool break_after = false;
      while (piece.text.ends_with(kHardBreak)) {
        piece.text.resize(piece.text.size() - kHardBreak.size());
        break_after = true;
      }
      if (break_before) push_hard_break(pieces);
      if (!piece.text.empty()) {
        pieces.push_back(std::move(piece));
      } else if (!std::as_const(piece).prefix().empty()) {
        pieces.emplace_back(std::move(piece.prefix()));
      }
      if (break_after) push_hard_break(pieces);
      space_allowed = true;
      continue;
    }
    if (piece.unescaped) {
      if (piece.raw.empty()) continue;
      space_allowed = true;
      if (!pieces.empty() && pieces.back().unescaped) {
        Piece& last = pieces.back();
        if (last.text.empty()) last.text = last.raw;
        last.text += piece.raw;
        continue;
      }
    } else if (piece.text.empty() && std::as_const(piece).prefix().empty() &&
               piece.mark != Mark::Link) {
      continue;
    }
    pieces.push_back(std::move(piece));
    space_allowed = !white;
  }
}


}  // namespace

void asciidoc_inlines(std::span<const ast::Inline> inlines, std::string& out,
                      WriterState& state) {
  std::vector<Piece> pieces;
  pieces.reserve(inlines.size());
  OutputGrowth growth(*state.budget, 0);
  collect_pieces(inlines, state, pieces, growth);
  if (!growth.settle(*state.budget)) return;
  // The texts of Strs are escaped as they are written. Where a neighbour looks at one first,
  // it is escaped in place: wholly where its start is asked, at its first character only
  // when that could change.
  const auto escape_piece = [&](Piece& piece) {
    if (!piece.unescaped) return;
    piece.text = escape_inline_text(piece.unescaped_text(), state);
    piece.unescaped = false;
  };
  const auto settle = [&](std::size_t i) {
    if (i < pieces.size() && pieces[i].unescaped &&
        escape_may_change(pieces[i].unescaped_text()[0], state)) {
      escape_piece(pieces[i]);
    }
  };
  const auto after = [&](std::size_t i) {
    settle(i + 1);
    return i + 1 < pieces.size() ? lead(pieces[i + 1]) : state.edge;
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    Piece& piece = pieces[i];
    // A bracketed text right before a mark, a passthrough, a superscript or a subscript
    // would be read as its attributes (an anchor's double bracket cannot be).
    if (out.ends_with(']') && !out.ends_with("]]")) {
      escape_piece(piece);
      if (takes_attributes(piece)) out += "{empty}";
    }
    // A quote right before code would open a quoted text with its backquote.
    if (piece.mark == Mark::Code && std::as_const(piece).prefix().empty() &&
        (out.ends_with('"') || out.ends_with('\''))) {
      out += "{empty}";
    }
    // A line end right after another would end the paragraph: a blank that follows one
    // (what a mark before put outside itself, or a hard line break) is left out. Escaping
    // changes no marker byte.
    const bool marker = piece.unescaped ? is_marker_text(piece.unescaped_text())
                                        : is_marker_piece(piece);
    if (marker && (out.ends_with('\n') || out.ends_with(kSoftBreakMark))) continue;
    switch (piece.mark) {
      case Mark::None:
        if (piece.unescaped) {
          append_inline_text(out, piece.unescaped_text(), state);
          break;
        }
        out += std::as_const(piece).prefix();
        out += piece.text;
        break;
      case Mark::Strong:
      case Mark::Emph:
      case Mark::Code:
        append_marked(piece, after(i), state, out);
        break;
      case Mark::Role:
        append_role(piece, after(i), piece.inner && state.bracketed == 0, state, out);
        break;
      case Mark::Link: {
        const std::optional<char32_t> next = after(i);
        if (i + 1 < pieces.size()) escape_piece(pieces[i + 1]);
        settle(i + 2);
        append_link(piece, next, second_after(pieces, i, state), state, out);
        break;
      }
    }
  }
}

}  // namespace vel::asciidoc
