#pragma once
// The HTML tokenizer: turns a document's text into doctype, tag, comment, character and
// end-of-file tokens, the way browsers do, for the tree builder to consume one at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vel::html::parse {

enum class TokenKind : std::uint8_t { Doctype, StartTag, EndTag, Comment, Characters, EndOfFile };

struct TokenAttribute {
  std::string name;  // ASCII lower-cased
  std::string value;
  bool operator==(const TokenAttribute&) const = default;
};

struct Token {
  TokenKind kind = TokenKind::EndOfFile;
  std::string name;                        // tag name (ASCII lower-cased) or DOCTYPE name
  // Start tags: in source order, duplicates dropped (the first kept). End tags: none.
  std::vector<TokenAttribute> attributes;
  bool self_closing = false;
  std::string data;       // Characters: a run of characters (may hold U+0000); Comment: its text
  bool has_name = false;  // DOCTYPE: whether a name was given
  std::optional<std::string> public_id, system_id;  // DOCTYPE identifiers when present
  bool force_quirks = false;
  bool operator==(const Token&) const = default;
};

/// The states the tree builder (or a test) may put the tokenizer in.
enum class TokenizerState : std::uint8_t {
  Data,
  RcData,
  RawText,
  ScriptData,
  PlainText,
  CdataSection,
};

/// Tokenizes one document. Works on bytes: every character the markup rules give meaning to
/// is ASCII, so other bytes (UTF-8 sequences, or anything else) pass through unchanged.
/// Runs in time linear in the input, keeps no global state and never recurses.
class Tokenizer {
 public:
  /// Takes the document text; line ends CR and CR LF become LF here. The tokenizer keeps a
  /// view of utf8_input when it holds no CR, so the text must outlive the tokenizer.
  explicit Tokenizer(std::string_view utf8_input);

  /// Fills token with the next token: characters come as maximal runs (a run ends only where
  /// another token starts, or, while CDATA is allowed, where a CDATA section starts); after
  /// the end, EndOfFile forever.
  void next(Token& token);

  /// Starts over on another text, as a new tokenizer would (the same rules for its lifetime).
  void restart(std::string_view utf8_input);

  /// Switches the state, as the tree builder does after some start tags.
  void switch_to(TokenizerState state);

  /// Sets the name of the last start tag emitted, for the "appropriate end tag" checks of the
  /// RCDATA, RAWTEXT and script data states (start tags the tokenizer emits set it too).
  void set_last_start_tag(std::string_view name);

  /// Allows CDATA sections, as the tree builder does while the adjusted current node is not
  /// in the HTML namespace; otherwise "<![CDATA[" opens a bogus comment.
  void set_cdata_allowed(bool allowed);

 private:
  enum class State : std::uint8_t;

  void run();  // runs the machine until a token other than characters is ready
  int consume();  // the next byte, or -1 at the end
  // Copies the bytes up to the next one in stops (or the end) to out.
  void append_run(std::string& out, const std::array<bool, 256>& stops);
  void reconsume_in(State state, int c);
  void reset_current(TokenKind kind);
  void start_tag_token(TokenKind kind);
  void start_comment_token(std::string_view data);
  void emit_current();
  void emit_current_at_end();
  void emit_eof();
  void start_attribute();
  void finish_attribute_name();
  std::string& attribute_value();
  void consume_char_ref(std::string& out, bool in_attribute);
  bool appropriate_end_tag() const;
  bool seen_attribute(std::size_t index);
  bool next_is_ascii_ci(std::string_view lower_word) const;

  std::string owned_;    // the preprocessed text, when line ends had to change
  std::string_view in_;  // the text being tokenized
  std::size_t pos_ = 0;
  State state_;
  bool cdata_allowed_ = false;
  bool done_ = false;     // EndOfFile was delivered
  bool has_held_ = false;  // current_ is complete and waits behind the pending text

  std::string text_;  // the pending run of characters
  Token current_;     // the tag, comment or doctype being built
  std::string last_start_tag_;
  std::string temp_;  // the end tag name being tried, or the word a script escape checks
  bool attribute_open_ = false;  // current_.attributes.back() is the attribute being built
  bool attribute_dropped_ = false;  // the attribute being built repeats an earlier name
  std::string dropped_value_;       // where a dropped attribute's value goes

  // Duplicate attribute names are found through an open-addressed set of indices into
  // current_.attributes, so a tag with n attributes costs O(n); a tag clears it by bumping
  // the generation instead of wiping the slots.
  struct Slot {
    std::uint32_t generation = 0;
    std::uint32_t index = 0;
    std::uint32_t hash = 0;
  };
  std::vector<Slot> slots_;
  std::uint32_t generation_ = 1;
  std::size_t slots_filled_ = 0;  // current_.attributes[0, slots_filled_) are in the set
  std::array<std::uint64_t, 2> hash_key_{};  // made when a tag first needs the set
};

}  // namespace vel::html::parse
