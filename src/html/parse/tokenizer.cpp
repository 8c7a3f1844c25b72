/*
 * Splits UTF-8 HTML into tokens following the standard's tokenizer states, with two shortcuts:
 * plain bytes are copied in runs through per-state stop sets, and character references are
 * resolved inline. The constructor first turns CR and CR LF into LF. Each next() call runs the
 * state machine until one non-text token is held in current_, then hands out the pending text in
 * text_ before that token. The tree builder steers the tokenizer between calls through switch_to,
 * set_last_start_tag and set_cdata_allowed. Start tags drop repeated attribute names, checked by a
 * linear scan for small tags and by a keyed hash set for large ones.
 */
#include "html/parse/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "core/html_entities.hpp"
#include "core/utf8.hpp"

namespace vel::html::parse {

// Character references have no states here, because consume_char_ref reads each one in a single
// call. Related states share one case in run(), which tells them apart by state_.
enum class Tokenizer::State : std::uint8_t {
  Data,
  RcData,
  RawText,
  ScriptData,
  PlainText,
  TagOpen,
  EndTagOpen,
  TagName,
  RcDataLessThan,
  RcDataEndTagOpen,
  RcDataEndTagName,
  RawTextLessThan,
  RawTextEndTagOpen,
  RawTextEndTagName,
  ScriptLessThan,
  ScriptEndTagOpen,
  ScriptEndTagName,
  ScriptEscapeStart,
  ScriptEscapeStartDash,
  ScriptEscaped,
  ScriptEscapedDash,
  ScriptEscapedDashDash,
  ScriptEscapedLessThan,
  ScriptEscapedEndTagOpen,
  ScriptEscapedEndTagName,
  ScriptDoubleEscapeStart,
  ScriptDoubleEscaped,
  ScriptDoubleEscapedDash,
  ScriptDoubleEscapedDashDash,
  ScriptDoubleEscapedLessThan,
  ScriptDoubleEscapeEnd,
  BeforeAttributeName,
  AttributeName,
  AfterAttributeName,
  BeforeAttributeValue,
  AttributeValueDoubleQuoted,
  AttributeValueSingleQuoted,
  AttributeValueUnquoted,
  AfterAttributeValueQuoted,
  SelfClosingStartTag,
  BogusComment,
  MarkupDeclarationOpen,
  CommentStart,
  CommentStartDash,
  Comment,
  CommentLessThan,
  CommentLessThanBang,
  CommentLessThanBangDash,
  CommentLessThanBangDashDash,
  CommentEndDash,
  CommentEnd,
  CommentEndBang,
  Doctype,
  BeforeDoctypeName,
  DoctypeName,
  AfterDoctypeName,
  AfterDoctypePublicKeyword,
  BeforeDoctypePublicId,
  DoctypePublicIdDoubleQuoted,
  DoctypePublicIdSingleQuoted,
  AfterDoctypePublicId,
  BetweenDoctypePublicAndSystemIds,
  AfterDoctypeSystemKeyword,
  BeforeDoctypeSystemId,
  DoctypeSystemIdDoubleQuoted,
  DoctypeSystemIdSingleQuoted,
  AfterDoctypeSystemId,
  BogusDoctype,
  CdataSection,
  CdataSectionBracket,
  CdataSectionEnd,
};

namespace {

// consume() maps every byte into 0 to 255, so -1 can never be mistaken for input, not even for
// NUL.
constexpr int kEof = -1;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// CR is not listed because the constructor leaves none in the input.
constexpr bool is_space(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
constexpr bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
// ASCII only. Bytes of multi-byte UTF-8 sequences pass through unchanged, so lowering never splits
// a character.
constexpr char to_lower(int c) { return static_cast<char>(is_upper(c) ? c + ('a' - 'A') : c); }

// Bytes that end a run of plain text in a state; everything else is copied as it stands.
using ByteSet = std::array<bool, 256>;
// Builds the 256-entry table that append_run tests per byte. with_nul decides whether byte 0 stops
// a run; every set below except CDATA's stops there, so that its state can replace the byte or
// pass it on.
constexpr ByteSet byte_set(std::string_view bytes, bool with_nul) {
  ByteSet set{};
  for (char b : bytes) set[static_cast<unsigned char>(b)] = true;
  set[0] = with_nul;
  return set;
}
constexpr ByteSet kDataStops = byte_set("&<", true);
constexpr ByteSet kRawTextStops = byte_set("<", true);
// Only NUL interrupts plain text; every other byte up to the end is copied in bulk.
constexpr ByteSet kPlainTextStops = byte_set("", true);
constexpr ByteSet kScriptEscapedStops = byte_set("-<", true);
constexpr ByteSet kDoubleQuotedStops = byte_set("\"&", true);
constexpr ByteSet kSingleQuotedStops = byte_set("'&", true);
constexpr ByteSet kUnquotedStops = byte_set("\t\n\f &>", true);
// Upper-case letters stop a name run so the state can lower them one at a time. Everything else
// that is not a delimiter is copied as it stands.
constexpr ByteSet kTagNameStops = byte_set("\t\n\f />ABCDEFGHIJKLMNOPQRSTUVWXYZ", true);
constexpr ByteSet kAttributeNameStops = byte_set("\t\n\f />=ABCDEFGHIJKLMNOPQRSTUVWXYZ", true);
constexpr ByteSet kDoctypeNameStops = byte_set("\t\n\f >ABCDEFGHIJKLMNOPQRSTUVWXYZ", true);
constexpr ByteSet kCommentStops = byte_set("<-", true);
constexpr ByteSet kBogusCommentStops = byte_set(">", true);
// NUL does not stop a CDATA run, so it is copied into the text unchanged.
constexpr ByteSet kCdataStops = byte_set("]", false);

// What numeric references to the C1 controls stand for: the characters Windows-1252 puts
// there, which is what such references meant in the documents that use them.
constexpr std::array<char32_t, 32> kC1Replacements = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Zero, values past U+10FFFF and surrogates become U+FFFD. Values 0x80 to 0x9F are looked up in
// the table by offset; &#150; is 0x96, so it reads index 22. Every other value is encoded as it
// is.
void append_numeric_reference(std::string& out, std::uint32_t value) {
  char32_t c = value;
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    c = 0xFFFD;
  } else if (value >= 0x80 && value <= 0x9F) {
    c = kC1Replacements[value - 0x80];
  }
  append_utf8(out, c);
}

// Gives -1 for any non-hex byte, including kEof. The digit loop in consume_char_ref therefore
// stops at end of input without a separate check.
int hex_value(int c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Tags with few attributes compare names directly; past this many, the hash set takes over.
constexpr std::size_t kLinearScanAttributes = 8;

// SipHash-1-3 with a key unknown to the document's author: a fixed hash would let a page
// carry thousands of attribute names that all collide, making the duplicate check
// quadratic again.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Reads whole 8-byte blocks little-endian (the inner loop builds m from the highest byte down),
// xoring each into v3 before one round and into v0 after it. The tail bytes fill the low end of
// last, with the length's low byte at the top. Finalization xors 0xff into v2, runs three rounds
// and folds the four words into one. A 10-byte name gives one block, then a last word holding
// bytes 8 and 9 under the length 10.
std::size_t sip_hash(std::string_view data, const std::array<std::uint64_t, 2>& key) {
  std::uint64_t v0 = key[0] ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = key[1] ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = key[0] ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = key[1] ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  // Rounds the size down to a multiple of 8, so 13 bytes give one block and 5 tail bytes.
  const std::size_t whole = data.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    for (std::size_t k = 8; k-- > 0;) m = (m << 8) | static_cast<unsigned char>(data[i + k]);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t last = static_cast<std::uint64_t>(data.size()) << 56;
  for (std::size_t i = whole; i < data.size(); ++i) {
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[i])) << (8 * (i - whole));
  }
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  // Callers keep only the low 32 bits of the result.
  return static_cast<std::size_t>(v0 ^ v1 ^ v2 ^ v3);
}

// Each call advances state by a fixed step before mixing, so successive calls from one seed mix
// different inputs.
std::uint64_t split_mix(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// The tokenizer's address, which the loader and the allocator randomise: no page can be
// built in advance against the key, and a conversion reads nothing outside its input (no
// clock, no system randomness), so this needs no system call or failure path.
std::array<std::uint64_t, 2> fresh_hash_key(const void* self) {
  std::uint64_t state = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(self));
  // Both words of the key come from one state, advanced twice.
  std::array<std::uint64_t, 2> key{split_mix(state), split_mix(state)};
  if (key[0] == 0 && key[1] == 0) key[0] = 1;  // all zero means "not made yet"
  return key;
}

}  // namespace

// "a\r\nb\rc" becomes "a\nb\nc" in owned_, and in_ views that copy. Input without a CR is viewed
// in place, so the caller's buffer must outlive the tokenizer.
Tokenizer::Tokenizer(std::string_view utf8_input) : state_(State::Data) {
  // CR LF and lone CR become LF before any state sees the text; without a CR the input is
  // used in place.
  if (utf8_input.empty() || std::memchr(utf8_input.data(), '\r', utf8_input.size()) == nullptr) {
    in_ = utf8_input;
    return;
  }
  // Normalizing only shortens the text, so one reservation of the input's size covers it.
  owned_.reserve(utf8_input.size());
  for (std::size_t i = 0; i < utf8_input.size(); ++i) {
    const char c = utf8_input[i];
    if (c != '\r') {
      owned_ += c;
      continue;
    }
    owned_ += '\n';
    if (i + 1 < utf8_input.size() && utf8_input[i + 1] == '\n') ++i;
  }
  in_ = owned_;
}

// Building a fresh tokenizer resets every field at once. owns_text is computed before the move,
// and afterwards in_ is pointed at this object's owned_ again, because a moved string need not
// keep its buffer address.
void Tokenizer::restart(std::string_view utf8_input) {
  Tokenizer fresh(utf8_input);
  // A tokenizer that owns its text reads its own copy, which moves to this one.
  const bool owns_text = fresh.in_.data() == fresh.owned_.data();
  *this = std::move(fresh);
  if (owns_text) in_ = owned_;
}

// Maps the public state names onto the internal ones. Only these six text-content states can be
// set from outside.
void Tokenizer::switch_to(TokenizerState state) {
  switch (state) {
    case TokenizerState::Data: state_ = State::Data; break;
    case TokenizerState::RcData: state_ = State::RcData; break;
    case TokenizerState::RawText: state_ = State::RawText; break;
    case TokenizerState::ScriptData: state_ = State::ScriptData; break;
    case TokenizerState::PlainText: state_ = State::PlainText; break;
    case TokenizerState::CdataSection: state_ = State::CdataSection; break;
  }
}

// appropriate_end_tag reads this. While it is empty, every end tag in RCDATA, RAWTEXT or script
// data stays text.
void Tokenizer::set_last_start_tag(std::string_view name) { last_start_tag_ = name; }

// Read only when "<![CDATA[" is met. When it is false, the section becomes a bogus comment whose
// data starts with "[CDATA[".
void Tokenizer::set_cdata_allowed(bool allowed) { cdata_allowed_ = allowed; }

// Pending text always goes out before a held token, because it came earlier in the input. The held
// token then waits in current_ for the following call. After the end-of-file token has left, done_
// keeps run() from running again.
void Tokenizer::next(Token& token) {
  if (!has_held_ && !done_) run();
  if (!text_.empty()) {
    token.kind = TokenKind::Characters;
    token.name.clear();
    token.attributes.clear();
    token.self_closing = false;
    token.has_name = false;
    token.public_id.reset();
    token.system_id.reset();
    token.force_quirks = false;
    // The swap hands the text buffer to the caller and takes back the caller's old data buffer,
    // which clear() empties for reuse. Repeated calls thus recycle two buffers instead of
    // allocating new ones.
    std::swap(token.data, text_);
    text_.clear();
    return;
  }
  if (has_held_) {
    // Field by field: swapping the strings' buffers costs far less than moving whole tokens.
    std::swap(token.kind, current_.kind);
    token.name.swap(current_.name);
    token.attributes.swap(current_.attributes);
    std::swap(token.self_closing, current_.self_closing);
    token.data.swap(current_.data);
    std::swap(token.has_name, current_.has_name);
    token.public_id.swap(current_.public_id);
    token.system_id.swap(current_.system_id);
    std::swap(token.force_quirks, current_.force_quirks);
    has_held_ = false;
    // Calls after this one skip run() and fall through to a default token.
    if (token.kind == TokenKind::EndOfFile) done_ = true;
    return;
  }
  token = Token{};
}

// Returns the byte as 0 to 255 and advances, or returns kEof without advancing. reconsume_in
// relies on this, stepping back only for a real byte.
int Tokenizer::consume() {
  return pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_++]) : kEof;
}

// Leaves pos_ on the stopping byte, or at the end of input, and appends the whole run with one
// call.
void Tokenizer::append_run(std::string& out, const std::array<bool, 256>& stops) {
  const std::size_t start = pos_;
  while (pos_ < in_.size() && !stops[static_cast<unsigned char>(in_[pos_])]) ++pos_;
  out.append(in_, start, pos_ - start);
}

void Tokenizer::reconsume_in(State state, int c) {
  state_ = state;
  if (c != kEof) --pos_;
}

void Tokenizer::reset_current(TokenKind kind) {
  // current_ may hold a token the caller handed back through next(): clear every field,
  // keeping the buffers.
  current_.kind = kind;
  current_.name.clear();
  current_.attributes.clear();
  current_.self_closing = false;
  current_.data.clear();
  current_.has_name = false;
  current_.public_id.reset();
  current_.system_id.reset();
  current_.force_quirks = false;
}

// A slot counts as filled only while its stamp equals generation_, so bumping the counter empties
// the whole set without touching it. slots_filled_ returns to zero because the new tag has no
// attributes in the set yet. End tags pass through here too, so their attributes are checked for
// duplicates even though they are discarded later.
void Tokenizer::start_tag_token(TokenKind kind) {
  reset_current(kind);
  attribute_open_ = false;
  attribute_dropped_ = false;
  // A new generation empties the duplicate set; on wrap-around the stale stamps could match,
  // so the slots are wiped then.
  if (++generation_ == 0) {
    for (Slot& slot : slots_) slot = Slot{};
    generation_ = 1;
  }
  slots_filled_ = 0;
}

void Tokenizer::start_comment_token(std::string_view data) {
  reset_current(TokenKind::Comment);
  current_.data.assign(data);
}

// An attribute that repeats an earlier name stays in the list while its value is read into
// dropped_value_, and is removed here or when the next attribute starts. End tags are parsed with
// attributes and a self-closing flag, but neither is kept. A start tag's name becomes the one that
// end tags in text states must match.
void Tokenizer::emit_current() {
  if (current_.kind == TokenKind::StartTag || current_.kind == TokenKind::EndTag) {
    if (attribute_open_ && attribute_dropped_) current_.attributes.pop_back();
    attribute_open_ = false;
    attribute_dropped_ = false;
    if (current_.kind == TokenKind::StartTag) {
      last_start_tag_ = current_.name;
    } else {
      current_.attributes.clear();
      current_.self_closing = false;
    }
  }
  has_held_ = true;
}

void Tokenizer::emit_current_at_end() {
  emit_current();
  state_ = State::Data;  // which gives the end of file on the next call
}

// Whatever was being built is replaced, so a tag or attribute left unfinished at end of input is
// lost. Text already in text_ still goes out first.
void Tokenizer::emit_eof() {
  current_ = Token{};
  has_held_ = true;
}

// The previous attribute is removed, if it repeated a name, before the new one is added. So at
// most one dropped attribute is ever in the list, and it is always the last. The indices
// seen_attribute stores stay valid because of this.
void Tokenizer::start_attribute() {
  if (attribute_open_ && attribute_dropped_) current_.attributes.pop_back();
  current_.attributes.emplace_back();
  attribute_open_ = true;
  attribute_dropped_ = false;
}

// A repeated name marks the attribute as dropped, so its value is read into dropped_value_ and
// thrown away while the first occurrence keeps its own.
void Tokenizer::finish_attribute_name() {
  if (!attribute_open_ || attribute_dropped_) return;
  if (seen_attribute(current_.attributes.size() - 1)) {
    attribute_dropped_ = true;
    dropped_value_.clear();
  }
}

std::string& Tokenizer::attribute_value() {
  // Every path into a value state passes an attribute name first, so the list is not empty.
  if (attribute_dropped_ || current_.attributes.empty()) return dropped_value_;
  return current_.attributes.back().value;
}

// index is the attribute just named, and every attribute before it is kept and distinct. Indices
// below eight are compared pairwise, at most 28 comparisons per tag. From the ninth attribute on,
// the set is filled lazily: slots_filled_ counts the attributes already inserted for this tag, so
// the first call inserts 0 to 7 and later calls add only what came since.
bool Tokenizer::seen_attribute(std::size_t index) {
  const std::vector<TokenAttribute>& attributes = current_.attributes;
  const std::string_view name = attributes[index].name;
  if (index < kLinearScanAttributes) {
    for (std::size_t i = 0; i < index; ++i) {
      if (attributes[i].name == name) return true;
    }
    return false;
  }
  if (hash_key_[0] == 0 && hash_key_[1] == 0) hash_key_ = fresh_hash_key(this);
  // Keep the set at most half full; growing starts it afresh, refilled below.
  if ((index + 1) * 2 > slots_.size()) {
    std::size_t size = 64;
    while (size < (index + 1) * 4) size *= 2;
    slots_.assign(size, Slot{});
    slots_filled_ = 0;
  }
  // The size is always a power of two from 64 up, so masking stands in for a modulo.
  const std::size_t mask = slots_.size() - 1;
  // A slot keeps its name's hash, so a probe reads an attribute only when the hashes agree.
  auto probe = [&](std::string_view key, std::uint32_t hash) {
    std::size_t at = hash & mask;
    while (slots_[at].generation == generation_ &&
           (slots_[at].hash != hash || attributes[slots_[at].index].name != key)) {
      at = (at + 1) & mask;
    }
    return at;
  };
  // The attributes kept before this one are known to differ from each other.
  for (; slots_filled_ < index; ++slots_filled_) {
    const std::string_view key = attributes[slots_filled_].name;
    const auto hash = static_cast<std::uint32_t>(sip_hash(key, hash_key_));
    slots_[probe(key, hash)] = Slot{generation_, static_cast<std::uint32_t>(slots_filled_), hash};
  }
  const auto hash = static_cast<std::uint32_t>(sip_hash(name, hash_key_));
  const std::size_t at = probe(name, hash);
  // A stamped slot here means probe stopped on a matching name, so the attribute repeats one; it
  // is not inserted.
  if (slots_[at].generation == generation_) return true;
  slots_[at] = Slot{generation_, static_cast<std::uint32_t>(index), hash};
  slots_filled_ = index + 1;
  return false;
}

// After <title>, "</TITLE>" is lowered to "title" and ends the element, while "</tit>" is written
// back as text.
bool Tokenizer::appropriate_end_tag() const {
  return !last_start_tag_.empty() && current_.name == last_start_tag_;
}

// Compares without consuming, and lowers only the input side, so lower_word must already be lower
// case. Too little input left gives false, so "doc" at end of input does not match "doctype".
bool Tokenizer::next_is_ascii_ci(std::string_view lower_word) const {
  if (in_.size() - pos_ < lower_word.size()) return false;
  for (std::size_t i = 0; i < lower_word.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(in_[pos_ + i])) != lower_word[i]) return false;
  }
  return true;
}

// Reads a character reference; pos_ is just past the "&". Whatever is not taken as a
// reference is left in place for the calling state to read as ordinary text, which gives
// the same characters the standard's flushing does.
void Tokenizer::consume_char_ref(std::string& out, bool in_attribute) {
  const std::size_t n = in_.size();
  auto at = [&](std::size_t i) { return i < n ? static_cast<unsigned char>(in_[i]) : kEof; };
  // A numeric reference is "&#" followed by decimal digits, or by "x" or "X" and hex digits. The
  // semicolon after it is optional.
  if (at(pos_) == '#') {
    std::size_t p = pos_ + 1;
    const bool hex = at(p) == 'x' || at(p) == 'X';
    if (hex) ++p;
    const std::size_t digits = p;
    // Once past U+10FFFF the value stops growing: the result is U+FFFD whatever follows.
    std::uint32_t value = 0;
    for (;; ++p) {
      const int d = hex ? hex_value(at(p)) : (is_digit(at(p)) ? at(p) - '0' : -1);
      if (d < 0) break;
      // "&#x110000;" passes the limit at its last digit, and append_numeric_reference turns it
      // into U+FFFD. Capping growth at that point keeps the 32-bit value from wrapping back into
      // range on a long run of digits.
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
    }
    // With no digits, as in "&#;" or "&#xg", pos_ stays just past the "&", so "#" and whatever
    // follows are read again as text. Only the "&" is written here.
    if (p == digits) {
      out += '&';
      return;
    }
    if (at(p) == ';') ++p;
    pos_ = p;
    append_numeric_reference(out, value);
    return;
  }
  // Measures the alphanumeric run, stopping one past the longest entity name, so a run that long
  // is never taken as a name with a semicolon.
  std::size_t len = 0;
  while (len <= kMaxHtmlEntityName && is_alnum(at(pos_ + len))) ++len;
  const HtmlEntity* match = nullptr;
  std::size_t taken = 0;
  // A name ending in ";" can only be the whole run; shorter matches are the legacy names.
  if (len > 0 && len <= kMaxHtmlEntityName && at(pos_ + len) == ';') {
    match = find_html_entity(in_.substr(pos_, len));
    taken = len + 1;
  }
  // Otherwise the legacy names are tried, longest prefix first. With "not" among the legacy names,
  // "&notit;" becomes "¬" followed by the text "it;".
  if (match == nullptr) {
    for (std::size_t k = std::min(len, kMaxLegacyHtmlEntityName); k > 0; --k) {
      const HtmlEntity* e = find_html_entity(in_.substr(pos_, k));
      if (e != nullptr && e->legacy) {
        match = e;
        taken = k;
        break;
      }
    }
  }
  // In attribute values "&copy=1" and "&copyx" stay as written: old URLs carry query
  // parameters that happen to start with a legacy name.
  if (match == nullptr ||
      (in_attribute && in_[pos_ + taken - 1] != ';' &&
       (at(pos_ + taken) == '=' || is_alnum(at(pos_ + taken))))) {
    // pos_ stays just past the "&", so the name is copied as plain text by the calling state.
    out += '&';
    return;
  }
  // taken includes the semicolon when one was matched, so the semicolon is consumed along with the
  // name.
  out += match->text;
  pos_ += taken;
}

// Returns once a token other than characters is complete, or early with only text pending
// (see the CDATA case).
void Tokenizer::run() {
  const std::size_t n = in_.size();
  // Each pass takes one state step. The loop ends when a token is held, including the end-of-file
  // token from emit_eof, or at the early return before a CDATA section.
  while (!has_held_) {
    switch (state_) {
      case State::Data:
      case State::RcData:
      case State::RawText:
      case State::ScriptData:
      case State::PlainText: {
        // The five text states share one fast path: copy the run up to a stop byte, then handle
        // that byte. Only Data and RCDATA decode references. PLAINTEXT never leaves, because "<"
        // does not stop its run.
        const bool rcdata = state_ == State::RcData;
        const bool has_refs = state_ == State::Data || rcdata;
        append_run(text_, has_refs                      ? kDataStops
                          : state_ == State::PlainText ? kPlainTextStops
                                                       : kRawTextStops);
        // End of input ends every text state with the end-of-file token. Text already gathered is
        // handed out first by next().
        if (pos_ == n) {
          emit_eof();
          break;
        }
        const char c = in_[pos_++];
        if (c == '&') {
          consume_char_ref(text_, false);
        } else if (c == '<') {
          state_ = state_ == State::Data       ? State::TagOpen
                   : rcdata                    ? State::RcDataLessThan
                   : state_ == State::RawText ? State::RawTextLessThan
                                               : State::ScriptLessThan;
        } else if (state_ == State::Data) {
          text_ += c;  // U+0000 stays as it is in data; the tree builder decides
        } else {
          // Only NUL reaches here, because the stop sets of these states hold nothing else.
          text_ += kReplacement;
        }
        break;
      }
      // "<3" is no tag: "<" becomes text and "3" is read again in Data. "<?x>" becomes a bogus
      // comment whose data starts with the "?", which is reconsumed. After a final "<", only the
      // "<" is written before end of file.
      case State::TagOpen: {
        const int c = consume();
        if (c == '!') {
          state_ = State::MarkupDeclarationOpen;
        } else if (c == '/') {
          state_ = State::EndTagOpen;
        } else if (is_alpha(c)) {
          start_tag_token(TokenKind::StartTag);
          reconsume_in(State::TagName, c);
        } else if (c == '?') {
          start_comment_token("");
          reconsume_in(State::BogusComment, c);
        } else {
          text_ += '<';
          reconsume_in(State::Data, c);
        }
        break;
      }
      // "</>" is dropped entirely. A "</" at the very end stays as text. Anything else, such as
      // "</ x>", becomes a bogus comment.
      case State::EndTagOpen: {
        const int c = consume();
        if (is_alpha(c)) {
          start_tag_token(TokenKind::EndTag);
          reconsume_in(State::TagName, c);
        } else if (c == '>') {
          state_ = State::Data;
        } else if (c == kEof) {
          text_ += "</";
          emit_eof();
        } else {
          start_comment_token("");
          reconsume_in(State::BogusComment, c);
        }
        break;
      }
      // Each upper-case letter stops the run and is lowered on its own, so "DiV" builds its name
      // as d, i, v over several passes.
      case State::TagName: {
        append_run(current_.name, kTagNameStops);
        const int c = consume();
        if (is_space(c)) {
          state_ = State::BeforeAttributeName;
        } else if (c == '/') {
          state_ = State::SelfClosingStartTag;
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (is_upper(c)) {
          current_.name += to_lower(c);
        } else if (c == 0) {
          current_.name += kReplacement;
        } else {
          emit_eof();  // the unfinished tag is dropped
        }
        break;
      }
      // A "<" in RCDATA or RAWTEXT may start an end tag. temp_ collects that name in its original
      // case, so a failed match can write it back unchanged.
      case State::RcDataLessThan:
      case State::RawTextLessThan: {
        const State text_state = state_ == State::RcDataLessThan ? State::RcData : State::RawText;
        const int c = consume();
        if (c == '/') {
          temp_.clear();
          state_ = text_state == State::RcData ? State::RcDataEndTagOpen : State::RawTextEndTagOpen;
        } else {
          text_ += '<';
          reconsume_in(text_state, c);
        }
        break;
      }
      // The four states differ only in the text state to return to and the name state to enter.
      // The defaults serve ScriptEscapedEndTagOpen.
      case State::RcDataEndTagOpen:
      case State::RawTextEndTagOpen:
      case State::ScriptEndTagOpen:
      case State::ScriptEscapedEndTagOpen: {
        State text_state = State::ScriptEscaped;
        State name_state = State::ScriptEscapedEndTagName;
        if (state_ == State::RcDataEndTagOpen) {
          text_state = State::RcData;
          name_state = State::RcDataEndTagName;
        } else if (state_ == State::RawTextEndTagOpen) {
          text_state = State::RawText;
          name_state = State::RawTextEndTagName;
        } else if (state_ == State::ScriptEndTagOpen) {
          text_state = State::ScriptData;
          name_state = State::ScriptEndTagName;
        }
        const int c = consume();
        if (is_alpha(c)) {
          // The end tag token holds the candidate name. If the name turns out not to match, the
          // token is abandoned and the characters go back into the text.
          start_tag_token(TokenKind::EndTag);
          reconsume_in(name_state, c);
        } else {
          text_ += "</";
          reconsume_in(text_state, c);
        }
        break;
      }
      case State::RcDataEndTagName:
      case State::RawTextEndTagName:
      case State::ScriptEndTagName:
      case State::ScriptEscapedEndTagName: {
        State text_state = State::ScriptEscaped;
        if (state_ == State::RcDataEndTagName) {
          text_state = State::RcData;
        } else if (state_ == State::RawTextEndTagName) {
          text_state = State::RawText;
        } else if (state_ == State::ScriptEndTagName) {
          text_state = State::ScriptData;
        }
        const int c = consume();
        // Whitespace, "/" and ">" end the name only for an appropriate end tag. Otherwise they
        // fall through to the last branch, so inside a title "</b>" writes "</b" as text and ">"
        // is read again.
        if (is_space(c) && appropriate_end_tag()) {
          state_ = State::BeforeAttributeName;
        } else if (c == '/' && appropriate_end_tag()) {
          state_ = State::SelfClosingStartTag;
        } else if (c == '>' && appropriate_end_tag()) {
          state_ = State::Data;
          emit_current();
        } else if (is_alpha(c)) {
          current_.name += to_lower(c);
          temp_ += static_cast<char>(c);
        } else {
          text_ += "</";
          text_ += temp_;
          reconsume_in(text_state, c);
        }
        break;
      }
      // In script data, "<!" may open an escape. Both characters are text either way.
      case State::ScriptLessThan: {
        const int c = consume();
        if (c == '/') {
          temp_.clear();
          state_ = State::ScriptEndTagOpen;
        } else if (c == '!') {
          state_ = State::ScriptEscapeStart;
          text_ += "<!";
        } else {
          text_ += '<';
          reconsume_in(State::ScriptData, c);
        }
        break;
      }
      // One dash after "<!" leads to ScriptEscapeStartDash and a second to ScriptEscapedDashDash,
      // so "<!--" enters the escaped states. Anything else returns to script data, and the dashes
      // already written stay as text.
      case State::ScriptEscapeStart:
      case State::ScriptEscapeStartDash: {
        const int c = consume();
        if (c == '-') {
          state_ = state_ == State::ScriptEscapeStart ? State::ScriptEscapeStartDash
                                                       : State::ScriptEscapedDashDash;
          text_ += '-';
        } else {
          reconsume_in(State::ScriptData, c);
        }
        break;
      }
      // Runs stop at "-", "<" or NUL. In the escaped state a "<" is held back until
      // ScriptEscapedLessThan knows whether an end tag follows; in the double-escaped state it is
      // text at once.
      case State::ScriptEscaped:
      case State::ScriptDoubleEscaped: {
        const bool twice = state_ == State::ScriptDoubleEscaped;
        append_run(text_, kScriptEscapedStops);
        if (pos_ == n) {
          emit_eof();
          break;
        }
        const char c = in_[pos_++];
        if (c == '-') {
          state_ = twice ? State::ScriptDoubleEscapedDash : State::ScriptEscapedDash;
          text_ += '-';
        } else if (c == '<') {
          state_ = twice ? State::ScriptDoubleEscapedLessThan : State::ScriptEscapedLessThan;
          if (twice) text_ += '<';
        } else {
          // Only NUL reaches here, because the run stops at no other byte.
          text_ += kReplacement;
        }
        break;
      }
      // In "<!-- a -->" the two dashes before ">" reach ScriptEscapedDashDash, and ">" then
      // returns to script data. A ">" after a single dash is ordinary text.
      case State::ScriptEscapedDash:
      case State::ScriptEscapedDashDash:
      case State::ScriptDoubleEscapedDash:
      case State::ScriptDoubleEscapedDashDash: {
        const bool twice = state_ == State::ScriptDoubleEscapedDash ||
                           state_ == State::ScriptDoubleEscapedDashDash;
        const bool dash_dash = state_ == State::ScriptEscapedDashDash ||
                               state_ == State::ScriptDoubleEscapedDashDash;
        const int c = consume();
        if (c == '-') {
          state_ = twice ? State::ScriptDoubleEscapedDashDash : State::ScriptEscapedDashDash;
          text_ += '-';
        } else if (c == '<') {
          state_ = twice ? State::ScriptDoubleEscapedLessThan : State::ScriptEscapedLessThan;
          if (twice) text_ += '<';
        } else if (c == '>' && dash_dash) {
          state_ = State::ScriptData;
          text_ += '>';
        } else if (c == kEof) {
          emit_eof();
        } else {
          state_ = twice ? State::ScriptDoubleEscaped : State::ScriptEscaped;
          if (c == 0) {
            text_ += kReplacement;
          } else {
            text_ += static_cast<char>(c);
          }
        }
        break;
      }
      // A letter after "<" may begin "<script", which would switch to double escaping. temp_
      // starts collecting that name for ScriptDoubleEscapeStart.
      case State::ScriptEscapedLessThan: {
        const int c = consume();
        if (c == '/') {
          temp_.clear();
          state_ = State::ScriptEscapedEndTagOpen;
        } else if (is_alpha(c)) {
          temp_.clear();
          text_ += '<';
          reconsume_in(State::ScriptDoubleEscapeStart, c);
        } else {
          text_ += '<';
          reconsume_in(State::ScriptEscaped, c);
        }
        break;
      }
      // In both directions, temp_ is compared with "script" once the name ends, and a match flips
      // the state. "<script" inside "<!--" enters double escaping, and "</script" leaves it. A
      // non-match keeps the current state, and every character stays text.
      case State::ScriptDoubleEscapeStart:
      case State::ScriptDoubleEscapeEnd: {
        const bool start = state_ == State::ScriptDoubleEscapeStart;
        const int c = consume();
        if (is_space(c) || c == '/' || c == '>') {
          if (temp_ == "script") {
            state_ = start ? State::ScriptDoubleEscaped : State::ScriptEscaped;
          } else {
            state_ = start ? State::ScriptEscaped : State::ScriptDoubleEscaped;
          }
          text_ += static_cast<char>(c);
        } else if (is_alpha(c)) {
          // Only "script" matters, so a longer name need not be kept whole.
          if (temp_.size() <= 6) temp_ += to_lower(c);
          text_ += static_cast<char>(c);
        } else {
          reconsume_in(start ? State::ScriptEscaped : State::ScriptDoubleEscaped, c);
        }
        break;
      }
      case State::ScriptDoubleEscapedLessThan: {
        const int c = consume();
        if (c == '/') {
          temp_.clear();
          state_ = State::ScriptDoubleEscapeEnd;
          text_ += '/';
        } else {
          reconsume_in(State::ScriptDoubleEscaped, c);
        }
        break;
      }
      // An "=" where a name should start becomes the first character of the name, so "<p =x>" has
      // an attribute named "=x" with an empty value.
      case State::BeforeAttributeName: {
        const int c = consume();
        if (is_space(c)) {
          // ignored
        } else if (c == '/' || c == '>' || c == kEof) {
          // AfterAttributeName handles all three of these bytes, so they are read again there.
          reconsume_in(State::AfterAttributeName, c);
        } else if (c == '=') {
          start_attribute();
          current_.attributes.back().name += '=';
          state_ = State::AttributeName;
        } else {
          start_attribute();
          reconsume_in(State::AttributeName, c);
        }
        break;
      }
      // The run stops only at whitespace, "/", ">", "=", upper-case letters and NUL. A quote or
      // "<" therefore stays in the name.
      case State::AttributeName: {
        std::string& name = current_.attributes.back().name;
        append_run(name, kAttributeNameStops);
        const int c = consume();
        if (is_space(c) || c == '/' || c == '>' || c == kEof) {
          // The duplicate check runs as soon as the name ends, so a repeated name is known before
          // any of its value is read.
          finish_attribute_name();
          reconsume_in(State::AfterAttributeName, c);
        } else if (c == '=') {
          finish_attribute_name();
          state_ = State::BeforeAttributeValue;
        } else if (is_upper(c)) {
          name += to_lower(c);
        } else {
          name += kReplacement;  // U+0000
        }
        break;
      }
      // A new name after whitespace starts the next attribute, so "<p a b>" gives a and b, both
      // with empty values.
      case State::AfterAttributeName: {
        const int c = consume();
        if (is_space(c)) {
          // ignored
        } else if (c == '/') {
          state_ = State::SelfClosingStartTag;
        } else if (c == '=') {
          state_ = State::BeforeAttributeValue;
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          emit_eof();
        } else {
          start_attribute();
          reconsume_in(State::AttributeName, c);
        }
        break;
      }
      // A ">" right after "=" ends the tag and leaves the value empty, as in "<p a=>".
      case State::BeforeAttributeValue: {
        const int c = consume();
        if (is_space(c)) {
          // ignored
        } else if (c == '"') {
          state_ = State::AttributeValueDoubleQuoted;
        } else if (c == '\'') {
          state_ = State::AttributeValueSingleQuoted;
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else {
          reconsume_in(State::AttributeValueUnquoted, c);
        }
        break;
      }
      case State::AttributeValueDoubleQuoted:
      case State::AttributeValueSingleQuoted: {
        const bool dq = state_ == State::AttributeValueDoubleQuoted;
        // For a repeated name this is dropped_value_, so the value is still read in full and then
        // discarded. "<p a='1' a='2'>" keeps a="1".
        std::string& value = attribute_value();
        append_run(value, dq ? kDoubleQuotedStops : kSingleQuotedStops);
        // A quoted value still open at end of input loses the whole tag.
        if (pos_ == n) {
          emit_eof();
          break;
        }
        const char c = in_[pos_++];
        if (c == '&') {
          consume_char_ref(value, true);
        } else if (c == 0) {
          value += kReplacement;
        } else {
          // Only the closing quote is left here, since the other stops ("&" and NUL) are handled
          // above.
          state_ = State::AfterAttributeValueQuoted;
        }
        break;
      }
      // The run stops only at whitespace, "&", ">" and NUL. Quotes, "<", "=" and backticks stay in
      // an unquoted value.
      case State::AttributeValueUnquoted: {
        std::string& value = attribute_value();
        append_run(value, kUnquotedStops);
        const int c = consume();
        if (is_space(c)) {
          state_ = State::BeforeAttributeName;
        } else if (c == '&') {
          consume_char_ref(value, true);
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == 0) {
          value += kReplacement;
        } else if (c == kEof) {
          emit_eof();
        } else {
          // unreachable: the run above stops only at the bytes handled here
        }
        break;
      }
      // Any other byte straight after the closing quote starts a new attribute, so a="1"b="2"
      // gives two attributes.
      case State::AfterAttributeValueQuoted: {
        const int c = consume();
        if (is_space(c)) {
          state_ = State::BeforeAttributeName;
        } else if (c == '/') {
          state_ = State::SelfClosingStartTag;
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          emit_eof();
        } else {
          reconsume_in(State::BeforeAttributeName, c);
        }
        break;
      }
      // A "/" not followed by ">" is ignored and the next byte is read as the start of an
      // attribute. "<br/ x>" therefore has an attribute x and is not self-closing.
      case State::SelfClosingStartTag: {
        const int c = consume();
        if (c == '>') {
          current_.self_closing = true;
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          emit_eof();
        } else {
          reconsume_in(State::BeforeAttributeName, c);
        }
        break;
      }
      // Everything up to the next ">" is comment data, with NUL replaced. At end of input the
      // comment is still emitted.
      case State::BogusComment: {
        append_run(current_.data, kBogusCommentStops);
        if (pos_ == n) {
          emit_current_at_end();
          break;
        }
        const char c = in_[pos_++];
        if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else {
          current_.data += kReplacement;
        }
        break;
      }
      case State::MarkupDeclarationOpen: {
        // Matching ignores case, so "<!DocType" is accepted, while "[CDATA[" below must match
        // exactly.
        if (next_is_ascii_ci("--") ) {
          pos_ += 2;
          start_comment_token("");
          state_ = State::CommentStart;
        } else if (next_is_ascii_ci("doctype")) {
          pos_ += 7;
          state_ = State::Doctype;
        } else if (in_.substr(pos_, 7) == "[CDATA[") {
          // Whether CDATA is allowed depends on the tree as it stands after every earlier
          // token, characters included: in foreign content they can reopen HTML formatting
          // elements, which ends the permission (nothing grants it back). So while it holds,
          // hand over the pending text first and decide on the next call.
          if (cdata_allowed_ && !text_.empty()) return;
          pos_ += 7;
          if (cdata_allowed_) {
            state_ = State::CdataSection;
          } else {
            // Without permission, "<![CDATA[x]]>" becomes a comment with data "[CDATA[x]]", the
            // bogus comment ending at the first ">".
            start_comment_token("[CDATA[");
            state_ = State::BogusComment;
          }
        } else {
          // Any other "<!", as in "<!x>", becomes a bogus comment, here with data "x".
          start_comment_token("");
          state_ = State::BogusComment;
        }
        break;
      }
      // "<!-->" and "<!--->" both end at once as empty comments.
      case State::CommentStart: {
        const int c = consume();
        if (c == '-') {
          state_ = State::CommentStartDash;
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else {
          reconsume_in(State::Comment, c);
        }
        break;
      }
      case State::CommentStartDash: {
        const int c = consume();
        if (c == '-') {
          state_ = State::CommentEnd;
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          emit_current_at_end();
        } else {
          current_.data += '-';
          reconsume_in(State::Comment, c);
        }
        break;
      }
      // The run stops at "-" because a dash may start the end of the comment, and at "<" because a
      // nested "<!--" is tracked. NUL is the only other stop and becomes U+FFFD.
      case State::Comment: {
        append_run(current_.data, kCommentStops);
        if (pos_ == n) {
          emit_current_at_end();
          break;
        }
        const char c = in_[pos_++];
        if (c == '<') {
          current_.data += '<';
          state_ = State::CommentLessThan;
        } else if (c == '-') {
          state_ = State::CommentEndDash;
        } else {
          current_.data += kReplacement;
        }
        break;
      }
      // These states only follow "<!" and the dashes inside a comment; the characters stay in the
      // data. On anything unexpected each state falls back to Comment.
      case State::CommentLessThan: {
        const int c = consume();
        if (c == '!') {
          current_.data += '!';
          state_ = State::CommentLessThanBang;
        } else if (c == '<') {
          current_.data += '<';
        } else {
          reconsume_in(State::Comment, c);
        }
        break;
      }
      case State::CommentLessThanBang: {
        const int c = consume();
        if (c == '-') {
          state_ = State::CommentLessThanBangDash;
        } else {
          reconsume_in(State::Comment, c);
        }
        break;
      }
      // After "<!-", a byte other than "-" is read again in CommentEndDash, which writes the dash
      // still owed to the data.
      case State::CommentLessThanBangDash: {
        const int c = consume();
        if (c == '-') {
          state_ = State::CommentLessThanBangDashDash;
        } else {
          reconsume_in(State::CommentEndDash, c);
        }
        break;
      }
      case State::CommentLessThanBangDashDash: {
        // "<!--" inside a comment is only a parse error; either way the comment end follows.
        const int c = consume();
        reconsume_in(State::CommentEnd, c);
        break;
      }
      case State::CommentEndDash: {
        const int c = consume();
        if (c == '-') {
          state_ = State::CommentEnd;
        } else if (c == kEof) {
          emit_current_at_end();
        } else {
          current_.data += '-';
          reconsume_in(State::Comment, c);
        }
        break;
      }
      // "<!--a--->" gives data "a-": each extra dash before ">" is kept. "--x" puts both dashes
      // back and continues the comment.
      case State::CommentEnd: {
        const int c = consume();
        if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == '!') {
          state_ = State::CommentEndBang;
        } else if (c == '-') {
          current_.data += '-';
        } else if (c == kEof) {
          emit_current_at_end();
        } else {
          current_.data += "--";
          reconsume_in(State::Comment, c);
        }
        break;
      }
      // After "--!", a ">" still closes the comment. Otherwise "--!" goes into the data.
      case State::CommentEndBang: {
        const int c = consume();
        if (c == '-') {
          current_.data += "--!";
          state_ = State::CommentEndDash;
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          emit_current_at_end();
        } else {
          current_.data += "--!";
          reconsume_in(State::Comment, c);
        }
        break;
      }
      // A name may follow the keyword without a space. End of input right after the keyword gives
      // a nameless doctype with force_quirks set.
      case State::Doctype: {
        const int c = consume();
        if (is_space(c)) {
          state_ = State::BeforeDoctypeName;
        } else if (c == kEof) {
          reset_current(TokenKind::Doctype);
          current_.force_quirks = true;
          emit_current_at_end();
        } else {
          reconsume_in(State::BeforeDoctypeName, c);
        }
        break;
      }
      case State::BeforeDoctypeName: {
        const int c = consume();
        if (is_space(c)) break;
        // The token is started only here, after any whitespace, so each path below has a fresh
        // doctype token.
        reset_current(TokenKind::Doctype);
        if (c == '>') {
          current_.force_quirks = true;
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          current_.force_quirks = true;
          emit_current_at_end();
        } else {
          current_.has_name = true;
          if (c == 0) {
            current_.name += kReplacement;
          } else {
            current_.name += to_lower(c);
          }
          state_ = State::DoctypeName;
        }
        break;
      }
      case State::DoctypeName: {
        // Names are lowered the same way as tag names: each upper-case letter stops the run.
        append_run(current_.name, kDoctypeNameStops);
        const int c = consume();
        if (is_space(c)) {
          state_ = State::AfterDoctypeName;
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == 0) {
          current_.name += kReplacement;
        } else if (c == kEof) {
          current_.force_quirks = true;
          emit_current_at_end();
        } else {
          current_.name += to_lower(c);
        }
        break;
      }
      case State::AfterDoctypeName: {
        const int c = consume();
        if (is_space(c)) {
          // ignored
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          current_.force_quirks = true;
          emit_current_at_end();
        } else {
          // Steps back to the byte just read so the keyword check starts at it. "PUBLIC" and
          // "system" match in any case.
          --pos_;
          if (next_is_ascii_ci("public")) {
            pos_ += 6;
            state_ = State::AfterDoctypePublicKeyword;
          } else if (next_is_ascii_ci("system")) {
            pos_ += 6;
            state_ = State::AfterDoctypeSystemKeyword;
          } else {
            current_.force_quirks = true;
            state_ = State::BogusDoctype;
          }
        }
        break;
      }
      case State::AfterDoctypePublicKeyword:
      case State::BeforeDoctypePublicId:
      case State::AfterDoctypeSystemKeyword:
      case State::BeforeDoctypeSystemId: {
        // Right after the keyword, whitespace moves on to the before-identifier state. A quote
        // opens the identifier even without whitespace. emplace makes the identifier present even
        // if it stays empty, which sets it apart from an absent one.
        const bool is_public =
            state_ == State::AfterDoctypePublicKeyword || state_ == State::BeforeDoctypePublicId;
        const bool after_keyword = state_ == State::AfterDoctypePublicKeyword ||
                                   state_ == State::AfterDoctypeSystemKeyword;
        const int c = consume();
        if (is_space(c)) {
          if (after_keyword) {
            state_ = is_public ? State::BeforeDoctypePublicId : State::BeforeDoctypeSystemId;
          }
        } else if (c == '"' || c == '\'') {
          std::optional<std::string>& id = is_public ? current_.public_id : current_.system_id;
          id.emplace();
          if (is_public) {
            state_ = c == '"' ? State::DoctypePublicIdDoubleQuoted
                              : State::DoctypePublicIdSingleQuoted;
          } else {
            state_ = c == '"' ? State::DoctypeSystemIdDoubleQuoted
                              : State::DoctypeSystemIdSingleQuoted;
          }
        } else if (c == '>') {
          current_.force_quirks = true;
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          current_.force_quirks = true;
          emit_current_at_end();
        } else {
          current_.force_quirks = true;
          reconsume_in(State::BogusDoctype, c);
        }
        break;
      }
      case State::DoctypePublicIdDoubleQuoted:
      case State::DoctypePublicIdSingleQuoted:
      case State::DoctypeSystemIdDoubleQuoted:
      case State::DoctypeSystemIdSingleQuoted: {
        const bool is_public = state_ == State::DoctypePublicIdDoubleQuoted ||
                               state_ == State::DoctypePublicIdSingleQuoted;
        const char quote = state_ == State::DoctypePublicIdDoubleQuoted ||
                                   state_ == State::DoctypeSystemIdDoubleQuoted
                               ? '"'
                               : '\'';
        // The optional was engaged by emplace when the opening quote was read, so it holds a
        // string here.
        std::string& id = is_public ? *current_.public_id : *current_.system_id;
        const int c = consume();
        if (c == quote) {
          state_ = is_public ? State::AfterDoctypePublicId : State::AfterDoctypeSystemId;
        } else if (c == 0) {
          id += kReplacement;
        } else if (c == '>') {
          current_.force_quirks = true;
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          current_.force_quirks = true;
          emit_current_at_end();
        } else {
          id += static_cast<char>(c);
        }
        break;
      }
      // Both states accept a quoted system identifier directly, with or without whitespace before
      // it.
      case State::AfterDoctypePublicId:
      case State::BetweenDoctypePublicAndSystemIds: {
        const int c = consume();
        if (is_space(c)) {
          state_ = State::BetweenDoctypePublicAndSystemIds;
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == '"' || c == '\'') {
          current_.system_id.emplace();
          state_ = c == '"' ? State::DoctypeSystemIdDoubleQuoted
                            : State::DoctypeSystemIdSingleQuoted;
        } else if (c == kEof) {
          current_.force_quirks = true;
          emit_current_at_end();
        } else {
          current_.force_quirks = true;
          reconsume_in(State::BogusDoctype, c);
        }
        break;
      }
      case State::AfterDoctypeSystemId: {
        const int c = consume();
        if (is_space(c)) {
          // ignored
        } else if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          current_.force_quirks = true;
          emit_current_at_end();
        } else {
          // Junk after the system identifier does not make the document quirky.
          reconsume_in(State::BogusDoctype, c);
        }
        break;
      }
      // Skips everything up to ">" without recording it. force_quirks stays as the state that led
      // here left it.
      case State::BogusDoctype: {
        const int c = consume();
        if (c == '>') {
          state_ = State::Data;
          emit_current();
        } else if (c == kEof) {
          emit_current_at_end();
        }
        break;
      }
      case State::CdataSection: {
        // The text between the brackets goes to text_ as characters, not into a comment.
        append_run(text_, kCdataStops);  // U+0000 stays as it is here
        if (pos_ == n) {
          emit_eof();
          break;
        }
        // The "]" is skipped without being written. The next two states write it back unless "]]>"
        // completes.
        ++pos_;
        state_ = State::CdataSectionBracket;
        break;
      }
      case State::CdataSectionBracket: {
        const int c = consume();
        if (c == ']') {
          state_ = State::CdataSectionEnd;
        } else {
          text_ += ']';
          reconsume_in(State::CdataSection, c);
        }
        break;
      }
      // Extra brackets keep one pending pair, so "]]]>" writes one "]" and ends the section. Any
      // other byte writes "]]" back, so "a]]b" gives the text "a]]b".
      case State::CdataSectionEnd: {
        const int c = consume();
        if (c == ']') {
          text_ += ']';
        } else if (c == '>') {
          state_ = State::Data;
        } else {
          text_ += "]]";
          reconsume_in(State::CdataSection, c);
        }
        break;
      }
    }
  }
}

}  // namespace vel::html::parse
