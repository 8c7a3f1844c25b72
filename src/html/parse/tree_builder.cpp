// The tree builder: consumes the tokenizer's tokens and builds the Document the way browsers
// do with scripting off, repairing misnested and unclosed markup. Every loop over the stack of
// open elements is bounded by kMaxOpenElements and every loop over the list of active
// formatting elements by kMaxFormattingEntries, so each token costs bounded work and a parse
// is linear in its input.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/budget.hpp"
#include "core/check.hpp"
#include "html/parse/dom.hpp"
#include "html/parse/internal.hpp"
#include "html/parse/tags.hpp"
#include "html/parse/tokenizer.hpp"

namespace vel::html::parse {
namespace {

// Formatting elements after the last marker that the parser remembers for reopening. The
// standard only caps identical ones (three); distinct ones (differing attributes) would let a
// page make every piece of text reopen thousands of elements, so older entries are forgotten.
constexpr std::size_t kMaxFormattingEntries = 16;

// The list also holds the markers of open cells, captions, templates and objects; those close
// with their elements, but the list never grows past this even if they don't.
constexpr std::size_t kMaxFormattingList = kMaxOpenElements + kMaxFormattingEntries;

// Reopened and repaired formatting elements are copies, attributes included: a few bytes of
// markup can copy many large attributes again and again. Copies stop taking attributes once
// they have copied this many bytes per byte of input (plus a floor for small documents), so
// memory stays linear in the input.
constexpr std::size_t kCopiedAttributeBytesPerInputByte = 16;
// The copy budget is 16 bytes per input byte plus this floor of 1 << 20: a 1000-byte page may copy
// 16000 + 1048576 = 1064576 bytes of attribute names and values.
constexpr std::size_t kCopiedAttributeBytesFloor = std::size_t{1} << 20;

// The adoption agency repairs misnested formatting in at most this many rounds per end tag.
constexpr int kAdoptionOuterRounds = 8;

// The five ASCII white space characters of HTML; every other byte, UTF-8 included, is not white
// space.
bool is_white_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool all_white_space(std::string_view s) {
  return std::all_of(s.begin(), s.end(), is_white_space);
}

// Lower-cases ASCII only: bytes outside A to Z, UTF-8 included, come back unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Only a is folded, so lower_b must already be lower case: "HIDDEN" matches "hidden", but a
// lower_b holding capitals never matches anything.
bool equals_ignoring_case(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower_b[i]) return false;
  }
  return true;
}

// The first attribute named type decides, and with none the input is not hidden. The tokenizer
// keeps only the first of duplicate names, so there is at most one.
bool is_hidden_input(const Token& input) {
  for (const TokenAttribute& a : input.attributes) {
    if (a.name == "type") return equals_ignoring_case(a.value, "hidden");
  }
  return false;
}

// Copies s without its NUL bytes; a string of NULs alone becomes empty.
std::string without_nulls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\0') out += c;
  }
  return out;
}

bool is_heading(Tag t) {
  return t == Tag::H1 || t == Tag::H2 || t == Tag::H3 || t == Tag::H4 || t == Tag::H5 || t == Tag::H6;
}

// Elements with rules of their own: "any other end tag" stops at them, and the adoption agency
// treats them as blocks.
bool is_special_html(Tag t) {
  switch (t) {
    case Tag::Address: case Tag::Applet: case Tag::Area: case Tag::Article: case Tag::Aside:
    case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Blockquote: case Tag::Body:
    case Tag::Br: case Tag::Button: case Tag::Caption: case Tag::Center: case Tag::Col:
    case Tag::Colgroup: case Tag::Dd: case Tag::Details: case Tag::Dir: case Tag::Div:
    case Tag::Dl: case Tag::Dt: case Tag::Embed: case Tag::Fieldset: case Tag::Figcaption:
    case Tag::Figure: case Tag::Footer: case Tag::Form: case Tag::Frame: case Tag::Frameset:
    case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
    case Tag::Head: case Tag::Header: case Tag::Hgroup: case Tag::Hr: case Tag::Html:
    case Tag::Iframe: case Tag::Img: case Tag::Input: case Tag::Keygen: case Tag::Li:
    case Tag::Link: case Tag::Listing: case Tag::Main: case Tag::Marquee: case Tag::Menu:
    case Tag::Meta: case Tag::Nav: case Tag::Noembed: case Tag::Noframes: case Tag::Noscript:
    case Tag::Object: case Tag::Ol: case Tag::P: case Tag::Param: case Tag::Plaintext:
    case Tag::Pre: case Tag::Script: case Tag::Search: case Tag::Section: case Tag::Select:
    case Tag::Source: case Tag::Style: case Tag::Summary: case Tag::Table: case Tag::Tbody:
    case Tag::Td: case Tag::Template: case Tag::Textarea: case Tag::Tfoot: case Tag::Th:
    case Tag::Thead: case Tag::Title: case Tag::Tr: case Tag::Track: case Tag::Ul: case Tag::Wbr:
    case Tag::Xmp:
      return true;
    default:
      return false;
  }
}

// Elements an end tag may close implicitly; generate_implied_end_tags pops them from the top of
// the stack.
bool is_implied_end(Tag t) {
  switch (t) {
    case Tag::Dd: case Tag::Dt: case Tag::Li: case Tag::Optgroup: case Tag::Option: case Tag::P:
    case Tag::Rb: case Tag::Rp: case Tag::Rt: case Tag::Rtc:
      return true;
    default:
      return false;
  }
}

// The implied-end set plus the table parts, used when closing a template so that no cell, row or
// section inside it stays open.
bool is_thoroughly_implied_end(Tag t) {
  switch (t) {
    case Tag::Caption: case Tag::Colgroup: case Tag::Tbody: case Tag::Td: case Tag::Tfoot:
    case Tag::Th: case Tag::Thead: case Tag::Tr:
      return true;
    default:
      return is_implied_end(t);
  }
}

// The scope kinds differ only in which elements stop the search, as listed in is_scope_boundary.
enum class Scope : std::uint8_t { Default, ListItem, Button, Table, Select };

enum class Mode : std::uint8_t {
  Initial,
  BeforeHtml,
  BeforeHead,
  InHead,
  InHeadNoscript,
  AfterHead,
  InBody,
  Text,
  InTable,
  InTableText,
  InCaption,
  InColumnGroup,
  InTableBody,
  InRow,
  InCell,
  InTemplate,
  AfterBody,
  InFrameset,
  AfterFrameset,
  AfterAfterBody,
  AfterAfterFrameset,
};

// Where a node goes: appended to parent, or inserted before `before`.
struct Place {
  NodeId parent = kNoNode;
  // before must be a child of parent; kNoNode appends at the end of parent's children.
  NodeId before = kNoNode;
};

// What an attribute adds to the tree.
std::uint64_t attribute_bytes(const Attribute& attribute) {
  // Counts the Attribute object itself as well as its two strings, so many empty attributes still
  // add up.
  return sizeof(Attribute) + attribute.local_name.size() + attribute.value.size();
}

// An entry of the list of active formatting elements. A marker has no element and an empty key;
// push_formatting and push_marker are the only ways entries are added.
struct FormattingEntry {
  NodeId element = kNoNode;  // kNoNode: a marker
  // Name and attributes (sorted) of the element, for the three-copies rule.
  std::string key;
};

}  // namespace

// Drives one parse: it pulls tokens from its own tokenizer, passes each through the handler of the
// current insertion mode, and writes nodes straight into the document's arrays. Node ids are
// indices into doc_.nodes_, so links stay valid when the array grows, while references into it do
// not.
class TreeBuilder {
 public:
  // size: the length of all the markup the parse will read (input's, unless it comes in
  // pieces).
  TreeBuilder(Document& document, std::string_view input, Budget& budget)
      : TreeBuilder(document, input, budget, input.size()) {}

  // For 100000 bytes of markup the node array reserves 100000 / 20 + 16 = 5016 nodes; the cap
  // stops a huge input from reserving more than 1 << 20 nodes in advance.
  TreeBuilder(Document& document, std::string_view input, Budget& budget, std::size_t size)
      : doc_(document),
        tokenizer_(input),
        copy_budget_(size * kCopiedAttributeBytesPerInputByte + kCopiedAttributeBytesFloor),
        budget_(budget) {
    open_.reserve(kMaxOpenElements);
    // About one node per 20 bytes of markup on real pages; reserving address space up front
    // saves the copies of growing, and pages never touched cost nothing.
    doc_.nodes_.reserve(std::min<std::size_t>(size / 20 + 16, std::size_t{1} << 20));
  }

  // Alternates next and feed until feed reports the budget spent or the EndOfFile token has been
  // fed. The do-while feeds that final token exactly once, so open raw text, templates and pending
  // table text see the end.
  void run() {
    Token token;
    do {
      tokenizer_.next(token);
    } while (feed(token) && token.kind != TokenKind::EndOfFile);
  }

  // Parses the pieces of a fragment: each run of markup with a tokenizer of its own, text in
  // an element left reading raw text as more of its text, other content as slots.
  void run_pieces(std::span<const FragmentPiece> pieces, std::vector<NodeId>& slots) {
    // Each content piece adds one entry to slots, kNoNode for text fed as characters, so slots
    // lines up with the content pieces. A text piece is fed as characters when raw text is open,
    // where it continues that text, or when it is all white space; anything else gets a slot
    // element.
    Token token;
    bool raw_text_open = false;
    for (const FragmentPiece& piece : pieces) {
      if (piece.content) {
        const bool as_text =
            piece.text && (raw_text_open || all_white_space(*piece.text));
        // A content piece that is not fed as text ends the open raw text first, so the slot does
        // not land inside a title or script.
        if (raw_text_open && !as_text) {
          end_raw_text();
          raw_text_open = false;
        }
        if (as_text) {
          token = Token{};
          token.kind = TokenKind::Characters;
          token.data.assign(*piece.text);
          if (!feed(token)) return;
          slots.push_back(kNoNode);
        } else {
          slots.push_back(insert_slot());
          if (!budget_.fits(BudgetItem::HtmlTree, tree_bytes())) return;
        }
        continue;
      }
      // Each markup piece gets a fresh tokenizer run. resume_raw_text then returns it to the raw
      // text state the previous piece left open, and update_cdata_allowed recomputes CDATA for the
      // current node.
      tokenizer_.restart(piece.markup);
      if (raw_text_open) resume_raw_text();
      update_cdata_allowed();
      for (;;) {
        tokenizer_.next(token);
        if (token.kind == TokenKind::EndOfFile) break;
        if (!feed(token)) return;
      }
      // A newline skip still owed by a trailing pre, listing or textarea applies only within its
      // own piece.
      skip_newline_ = false;
      // Recorded so that the next piece knows whether its text continues an element's content.
      raw_text_open = mode_ == Mode::Text || stack_has(Tag::Plaintext);
    }
    if (raw_text_open) end_raw_text();
    // A default Token is EndOfFile, so feeding it closes the parse once all pieces are in.
    token = Token{};
    feed(token);
    // A caller may keep many small fragments at once: they give back the room reserved for
    // a larger one.
    doc_.nodes_.shrink_to_fit();
    doc_.attribute_lists_.shrink_to_fit();
  }

  // Processes one token; returns false once the budget stops the parse.
  bool feed(Token& token) {
    // Sets token_tag_ and chars_ for the handlers, then runs them until none asks to reprocess.
    // chars_ views token.data and handlers shrink it as they consume leading white space, so a
    // reprocessed characters token carries only what is left.
    token_tag_ = token.kind == TokenKind::StartTag || token.kind == TokenKind::EndTag
                     ? tag_from_name(token.name)
                     : Tag::Other;
    chars_ = token.data;
    // The skip covers only the token right after pre, listing or textarea: in "<pre>\nx" the LF is
    // dropped, but any token in between clears the flag and later LFs stay.
    if (skip_newline_) {
      skip_newline_ = false;
      if (token.kind == TokenKind::Characters && !chars_.empty() && chars_.front() == '\n') {
        chars_.remove_prefix(1);
        // A token that held only that LF has nothing left to process.
        if (chars_.empty()) return true;
      }
    }
    const Mode mode_before = mode_;
    // The rules are chosen again on each round, since reprocessing may have popped out of foreign
    // content or into it.
    bool again = true;
    while (again) again = use_html_rules(token) ? process(token) : process_foreign(token);
    // EndOfFile returns without a budget check; run stops on its kind either way.
    if (token.kind == TokenKind::EndOfFile) return true;
    // A page of empty elements builds a node of 72 bytes for every 4 bytes of markup: past
    // the budget the parse stops, and the caller reports the overrun.
    if (!budget_.fits(BudgetItem::HtmlTree, tree_bytes())) return false;
    if (refused_push_) {
      // An element was kept from opening at the depth limit; a mode it set no longer
      // matches the stack, so take the mode from the stack again.
      refused_push_ = false;
      // Text and InTableText keep their mode: their handlers return to original_mode_ themselves,
      // and text() already allows for an element that was refused.
      if (mode_ != mode_before && mode_ != Mode::Text && mode_ != Mode::InTableText) {
        reset_insertion_mode();
      }
    }
    // Done after every token, so the tokenizer decides on "<![CDATA[" by the node as it stands
    // after the text before it.
    update_cdata_allowed();
    return true;
  }

  // CDATA is allowed exactly when there is an adjusted current node and it is not in the HTML
  // namespace.
  void update_cdata_allowed() {
    const NodeId current = adjusted_current_node();
    tokenizer_.set_cdata_allowed(current != kNoNode && node(current).ns != Namespace::Html);
  }

  // Closes the element whose raw text a run of markup left open.
  void end_raw_text() {
    // Pops the raw text element only when it is the current node and not the root, then leaves
    // Text for the mode saved on entry. Plaintext has no Text mode: it closes by popping
    // everything down to and including it.
    if (mode_ == Mode::Text) {
      const NodeId current = current_node();
      if (open_.size() > 1 && is_html(current) && holds_raw_text(node(current).tag)) pop();
      mode_ = original_mode_;
    }
    if (stack_has(Tag::Plaintext)) pop_until(Tag::Plaintext);
  }

  // Sets a new run's tokenizer to go on reading the raw text an element left open.
  void resume_raw_text() {
    // An open plaintext outranks everything else, since all input after it is text.
    if (stack_has(Tag::Plaintext)) {
      tokenizer_.switch_to(TokenizerState::PlainText);
      return;
    }
    const NodeId current = current_node();
    // There is nothing to resume unless the current node is an HTML raw text element in Text mode;
    // the last start tag is set to its name so that its end tag is recognized in the new run.
    if (mode_ != Mode::Text || !is_html(current) || !holds_raw_text(node(current).tag)) return;
    tokenizer_.switch_to(*text_state(node(current).tag));
    tokenizer_.set_last_start_tag(doc_.local_name(current));
  }

  // The tokenizer state an HTML element's content is read in, for the elements whose content
  // is text (plaintext among them); nothing for the others.
  static std::optional<TokenizerState> text_state(Tag tag) {
    switch (tag) {
      case Tag::Title: case Tag::Textarea:
        return TokenizerState::RcData;
      case Tag::Style: case Tag::Xmp: case Tag::Iframe: case Tag::Noembed: case Tag::Noframes:
        return TokenizerState::RawText;
      case Tag::Script:
        return TokenizerState::ScriptData;
      case Tag::Plaintext:
        return TokenizerState::PlainText;
      default:
        return std::nullopt;
    }
  }

  // The elements the Text insertion mode reads; plaintext stays an ordinary open element whose
  // text runs to the end of the input.
  static bool holds_raw_text(Tag tag) { return tag != Tag::Plaintext && text_state(tag); }

  // A slot stands where an element of flow content opened now would: out of foreign content
  // and column groups, beside a table rather than inside it, after any text a table holds.
  // It never opens, so what follows goes where it would have gone without it.
  NodeId insert_slot() {
    // Pending table text goes in first, so the slot follows it; then foreign elements close,
    // leaving an HTML current node or the root.
    if (mode_ == Mode::InTableText) flush_table_text();
    while (open_.size() > 1 && !is_html(current_node())) pop();
    if (mode_ == Mode::InColumnGroup && open_.size() > 1 && is(current_node(), Tag::Colgroup)) {
      pop();
      mode_ = Mode::InTable;
    }
    // An HTML element with an empty name and Tag::Other. It is inserted but never pushed, so it
    // adds no depth and closes nothing.
    const NodeId slot = create_element(Namespace::Html, "", {}, Tag::Other);
    // Foster parenting is on only for this lookup: with a table part as current node, the slot
    // goes beside the table rather than into it.
    foster_parenting_ = true;
    const Place place = appropriate_place();
    foster_parenting_ = false;
    insert_at(place, slot);
    update_cdata_allowed();
    return slot;
  }

  // Sets up a fragment parse: the fragment's nodes become the children of a root `html`
  // element, and the context element (never part of the tree) decides the tokenizer's first
  // state and the insertion mode, and stands in for the root where the rules ask for the
  // adjusted current node.
  void start_fragment(Namespace ns, std::string_view name) {
    // SVG names are case-adjusted before the tag lookup. The context is created without a parent,
    // so it never shows in the tree.
    const std::string_view local = ns == Namespace::Svg ? adjusted_svg_tag_name(name) : name;
    context_ = create_element(ns, local, {}, tag_from_name(local));
    if (ns == Namespace::Html) {
      // The context decides the first tokenizer state: a title context reads the fragment as
      // RCDATA, while a div context keeps Data.
      if (const std::optional<TokenizerState> state = text_state(node(context_).tag)) {
        tokenizer_.switch_to(*state);
      }
    }
    const NodeId html = create_element(Namespace::Html, "html", {}, Tag::Html);
    append_child(doc_.root(), html);
    push(html);
    // A template context starts with InTemplate on the template mode stack, which
    // reset_insertion_mode then reads.
    if (context_is(Tag::Template)) template_modes_.push_back(Mode::InTemplate);
    reset_insertion_mode();
  }

 private:
  // ---- Nodes -------------------------------------------------------------------------------

  detail::Node& node(NodeId id) { return doc_.nodes_[id]; }

  // What the tree holds so far: the room its node and attribute arrays reserve, and its
  // texts, names and attributes.
  std::uint64_t tree_bytes() const {
    // Uses capacity rather than size, so room that is reserved but unused counts against the
    // budget too.
    return doc_.nodes_.capacity() * sizeof(detail::Node) +
           doc_.attribute_lists_.capacity() * sizeof(std::vector<Attribute>) + text_bytes_;
  }

  // Appends a node and returns its index. push_back may reallocate nodes_, so a detail::Node&
  // taken before any call that adds a node can dangle.
  NodeId new_node(NodeKind kind) {
    detail::Node n;
    n.kind = kind;
    n.tag = Tag::Other;
    doc_.nodes_.push_back(std::move(n));
    return static_cast<NodeId>(doc_.nodes_.size() - 1);
  }

  // Matches HTML elements only: a text node, or an SVG title compared with Tag::Title, gives
  // false.
  bool is(NodeId id, Tag tag) {
    const detail::Node& n = node(id);
    return n.kind == NodeKind::Element && n.ns == Namespace::Html && n.tag == tag;
  }

  bool is_html(NodeId id) { return node(id).ns == Namespace::Html; }

  bool context_is(Tag tag) { return context_ != kNoNode && is(context_, tag); }

  // The HTML list plus the MathML text elements and annotation-xml, and SVG foreignObject, desc
  // and title.
  bool is_special(NodeId id) {
    const detail::Node& n = node(id);
    switch (n.ns) {
      case Namespace::Html:
        return is_special_html(n.tag);
      case Namespace::MathMl:
        return n.tag == Tag::Mi || n.tag == Tag::Mo || n.tag == Tag::Mn || n.tag == Tag::Ms ||
               n.tag == Tag::Mtext || n.tag == Tag::AnnotationXml;
      case Namespace::Svg:
        return n.tag == Tag::ForeignObject || n.tag == Tag::Desc || n.tag == Tag::Title;
    }
    return false;
  }

  bool is_mathml_text_integration_point(NodeId id) {
    const detail::Node& n = node(id);
    return n.ns == Namespace::MathMl && (n.tag == Tag::Mi || n.tag == Tag::Mo || n.tag == Tag::Mn ||
                                         n.tag == Tag::Ms || n.tag == Tag::Mtext);
  }

  // Unlinks child from its parent and siblings and updates the parent's first or last child where
  // needed; a node without a parent is left as it is.
  void detach(NodeId child) {
    detail::Node& c = node(child);
    if (c.parent == kNoNode) return;
    detail::Node& p = node(c.parent);
    if (c.previous_sibling != kNoNode) {
      node(c.previous_sibling).next_sibling = c.next_sibling;
    } else {
      p.first_child = c.next_sibling;
    }
    if (c.next_sibling != kNoNode) {
      node(c.next_sibling).previous_sibling = c.previous_sibling;
    } else {
      p.last_child = c.previous_sibling;
    }
    c.parent = c.next_sibling = c.previous_sibling = kNoNode;
  }

  // Detaches first, so an existing node moves rather than appearing twice. place.before must
  // already be a child of place.parent.
  void insert_at(Place place, NodeId child) {
    detach(child);
    detail::Node& c = node(child);
    c.parent = place.parent;
    if (place.before == kNoNode) {
      detail::Node& p = node(place.parent);
      c.previous_sibling = p.last_child;
      if (p.last_child != kNoNode) {
        node(p.last_child).next_sibling = child;
      } else {
        p.first_child = child;
      }
      p.last_child = child;
    } else {
      detail::Node& next = node(place.before);
      c.next_sibling = place.before;
      c.previous_sibling = next.previous_sibling;
      if (next.previous_sibling != kNoNode) {
        node(next.previous_sibling).next_sibling = child;
      } else {
        node(place.parent).first_child = child;
      }
      next.previous_sibling = child;
    }
  }

  void append_child(NodeId parent, NodeId child) { insert_at(Place{parent, kNoNode}, child); }

  // ---- Stack of open elements -----------------------------------------------------------------

  NodeId current_node() const { return open_.empty() ? kNoNode : open_.back(); }

  // In a fragment parse the context element stands in for the lone root element.
  NodeId adjusted_current_node() const {
    return context_ != kNoNode && open_.size() == 1 ? context_ : current_node();
  }

  // Ids past the end of on_stack_ have never been opened.
  bool on_stack(NodeId id) const { return id < on_stack_.size() && on_stack_[id]; }

  // Every change to the stack goes through these two, which keep on_stack_ and the counts of
  // open HTML elements per tag (the counts let most scope checks answer without a scan).
  void mark_open(NodeId id) {
    // Resizes to the current node count plus 64 entries, so the ids created soon after fit without
    // another resize.
    if (on_stack_.size() <= id) on_stack_.resize(doc_.nodes_.size() + 64, false);
    on_stack_[id] = true;
    // Counts cover HTML elements only; any_open never trusts the count for Tag::Other, which many
    // names share.
    if (is_html(id)) ++open_tags_[static_cast<std::size_t>(node(id).tag)];
  }

  void mark_closed(NodeId id) {
    on_stack_[id] = false;
    if (is_html(id)) --open_tags_[static_cast<std::size_t>(node(id).tag)];
  }

  void push(NodeId id) {
    // Callers check the depth first, as insert_and_open does; reaching the limit here stops the
    // program.
    VEL_CHECK(open_.size() < kMaxOpenElements);
    open_.push_back(id);
    mark_open(id);
  }

  void pop() {
    mark_closed(open_.back());
    open_.pop_back();
  }

  // Removes the topmost occurrence, which may sit in the middle of the stack; std::next(it).base()
  // is the forward iterator to that element.
  void remove_from_stack(NodeId id) {
    const auto it = std::find(open_.rbegin(), open_.rend(), id);
    if (it == open_.rend()) return;
    open_.erase(std::next(it).base());
    mark_closed(id);
  }

  // A zero count proves that no open HTML element has the tag, so scans happen only when one
  // might.
  bool any_open(Tag tag) const { return tag != Tag::Other && open_tags_[static_cast<std::size_t>(tag)] > 0; }

  // Index of the topmost open HTML element with this tag, or -1.
  int stack_index(Tag tag) {
    if (!any_open(tag)) return -1;
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      if (is(open_[i], tag)) return i;
    }
    return -1;
  }

  int stack_index_of(NodeId id) {
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      if (open_[i] == id) return i;
    }
    return -1;
  }

  bool stack_has(Tag tag) { return stack_index(tag) >= 0; }

  // Pops the entry at index and everything above it: with five open elements and index 2, three
  // pops leave two.
  void pop_to_index(int index) {
    while (static_cast<int>(open_.size()) > index) pop();
  }

  // Pops up to and including the topmost open element with this tag, if there is one.
  void pop_until(Tag tag) {
    const int i = stack_index(tag);
    if (i >= 0) pop_to_index(i);
  }

  void pop_until_node(NodeId id) {
    const int i = stack_index_of(id);
    if (i >= 0) pop_to_index(i);
  }

  // Select scope inverts the test: everything but optgroup and option stops the search. Table
  // scope stops only at html, table and template, and the MathML and SVG boundaries count only in
  // the other scopes.
  bool is_scope_boundary(NodeId id, Scope scope) {
    const detail::Node& n = node(id);
    if (scope == Scope::Select) {
      return !(n.ns == Namespace::Html && (n.tag == Tag::Optgroup || n.tag == Tag::Option));
    }
    if (n.ns == Namespace::Html) {
      switch (n.tag) {
        case Tag::Html: case Tag::Table: case Tag::Template:
          return true;
        case Tag::Applet: case Tag::Caption: case Tag::Td: case Tag::Th: case Tag::Marquee:
        case Tag::Object:
          return scope != Scope::Table;
        case Tag::Ol: case Tag::Ul:
          return scope == Scope::ListItem;
        case Tag::Button:
          return scope == Scope::Button;
        default:
          return false;
      }
    }
    if (scope == Scope::Table) return false;
    if (n.ns == Namespace::MathMl) {
      return n.tag == Tag::Mi || n.tag == Tag::Mo || n.tag == Tag::Mn || n.tag == Tag::Ms ||
             n.tag == Tag::Mtext || n.tag == Tag::AnnotationXml;
    }
    return n.tag == Tag::ForeignObject || n.tag == Tag::Desc || n.tag == Tag::Title;
  }

  template <typename Match>
  bool in_scope_if(Match match, Scope scope) {
    // The match is checked before the boundary, so a boundary element can itself be the one found,
    // as a table is in table scope.
    for (std::size_t i = open_.size(); i-- > 0;) {
      if (match(open_[i])) return true;
      if (is_scope_boundary(open_[i], scope)) return false;
    }
    return false;
  }

  bool in_scope(Tag tag, Scope scope = Scope::Default) {
    // The count check lets most negative answers skip the walk.
    if (!any_open(tag)) return false;
    return in_scope_if([&](NodeId id) { return is(id, tag); }, scope);
  }

  bool node_in_scope(NodeId target) {
    return in_scope_if([&](NodeId id) { return id == target; }, Scope::Default);
  }

  // Pops implied-end elements from the top until another element, or one with the except tag, is
  // current; a foreign element also stops it.
  void generate_implied_end_tags(Tag except = Tag::Other) {
    while (!open_.empty()) {
      const detail::Node& n = node(current_node());
      if (n.ns != Namespace::Html || !is_implied_end(n.tag) || n.tag == except) return;
      pop();
    }
  }

  void generate_all_implied_end_tags() {
    while (!open_.empty()) {
      const detail::Node& n = node(current_node());
      if (n.ns != Namespace::Html || !is_thoroughly_implied_end(n.tag)) return;
      pop();
    }
  }

  // Closes the nearest p together with anything above it; callers check scope first or have just
  // created one.
  void close_p_element() {
    generate_implied_end_tags(Tag::P);
    pop_until(Tag::P);
  }

  void close_p_in_button_scope() {
    if (in_scope(Tag::P, Scope::Button)) close_p_element();
  }

  // Pops until the current node is one of the tags or the root.
  template <std::size_t N>
  void clear_stack_back_to(const Tag (&tags)[N]) {
    // Never pops the root, even when none of the tags is open.
    while (open_.size() > 1) {
      const NodeId c = current_node();
      if (std::any_of(std::begin(tags), std::end(tags), [&](Tag t) { return is(c, t); })) return;
      pop();
    }
  }

  void clear_to_table_context() { clear_stack_back_to({Tag::Table, Tag::Template, Tag::Html}); }
  void clear_to_table_body_context() {
    clear_stack_back_to({Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Template, Tag::Html});
  }
  void clear_to_row_context() { clear_stack_back_to({Tag::Tr, Tag::Template, Tag::Html}); }

  // ---- Insertion ------------------------------------------------------------------------------

  Place appropriate_place(NodeId override_target = kNoNode) {
    // With foster parenting on and a table part as target, content goes beside the table: into a
    // later open template, into the root when no table is open, before the table when it has a
    // parent, and otherwise into the element below it on the stack. With html, body, table, tr
    // open, text goes into body just before the table.
    const NodeId target = override_target != kNoNode ? override_target : current_node();
    Place place{target, kNoNode};
    if (foster_parenting_ && (is(target, Tag::Table) || is(target, Tag::Tbody) ||
                              is(target, Tag::Tfoot) || is(target, Tag::Thead) || is(target, Tag::Tr))) {
      const int last_template = stack_index(Tag::Template);
      const int last_table = stack_index(Tag::Table);
      if (last_template >= 0 && (last_table < 0 || last_template > last_table)) {
        place = Place{open_[last_template], kNoNode};
      } else if (last_table < 0) {
        place = Place{open_[0], kNoNode};
      } else if (node(open_[last_table]).parent != kNoNode) {
        place = Place{node(open_[last_table]).parent, open_[last_table]};
      } else {
        place = Place{open_[last_table - 1], kNoNode};
      }
    }
    // A template's children go into its contents fragment instead of the template itself.
    const NodeId contents = node(place.parent).template_contents;
    if (contents != kNoNode) place = Place{contents, kNoNode};
    return place;
  }

  // Text is added to a text node just before the place when there is one, so adjacent text stays
  // one node. Text whose place is the document itself is dropped.
  void insert_text(std::string_view text) {
    if (text.empty()) return;
    const Place place = appropriate_place();
    if (node(place.parent).kind == NodeKind::Document) return;
    const NodeId previous =
        place.before == kNoNode ? node(place.parent).last_child : node(place.before).previous_sibling;
    if (previous != kNoNode && node(previous).kind == NodeKind::Text) {
      node(previous).text += text;
      text_bytes_ += text.size();
      return;
    }
    const NodeId t = new_node(NodeKind::Text);
    node(t).text.assign(text);
    text_bytes_ += text.size();
    insert_at(place, t);
  }

  // Moves the token's text into the node, so the token's data is consumed.
  void insert_comment(Token& token, Place place) {
    const NodeId c = new_node(NodeKind::Comment);
    node(c).text = std::move(token.data);
    text_bytes_ += node(c).text.size();
    insert_at(place, c);
  }

  void insert_comment(Token& token) { insert_comment(token, appropriate_place()); }

  // What most modes do with comments and doctypes; never asks for the token again.
  bool insert_comment_or_drop_doctype(Token& token) {
    // Comments go to the appropriate place and doctypes are dropped; returning false means neither
    // is reprocessed.
    if (token.kind == TokenKind::Comment) insert_comment(token);
    return false;
  }

  // Known tags store no name, since the tag gives it; only Tag::Other keeps its name in text.
  // Non-empty attributes become a new entry of attribute_lists_ that the node refers to by index;
  // elements without any keep the default.
  NodeId create_element(Namespace ns, std::string_view name, std::vector<Attribute>&& attributes,
                        Tag tag) {
    const NodeId e = new_node(NodeKind::Element);
    detail::Node& n = node(e);
    n.ns = ns;
    n.tag = tag;
    if (tag == Tag::Other) n.text.assign(name);
    text_bytes_ += n.text.size();
    for (const Attribute& a : attributes) text_bytes_ += attribute_bytes(a);
    if (!attributes.empty()) {
      n.attributes = static_cast<std::uint32_t>(doc_.attribute_lists_.size());
      doc_.attribute_lists_.push_back(std::move(attributes));
    }
    // node(e) is fetched again after new_node for the template contents, since that call may have
    // moved the array that n refers into.
    if (ns == Namespace::Html && n.tag == Tag::Template) {
      const NodeId contents = new_node(NodeKind::DocumentFragment);
      node(e).template_contents = contents;
    } else if (ns == Namespace::Svg) {
      n.html_integration_point = n.tag == Tag::ForeignObject || n.tag == Tag::Desc || n.tag == Tag::Title;
    } else if (ns == Namespace::MathMl && n.tag == Tag::AnnotationXml) {
      // Only an encoding attribute without a namespace counts, its value compared without regard
      // to ASCII case.
      for (const Attribute& a : doc_.attributes(e)) {
        if (a.ns == AttributeNamespace::None && a.local_name == "encoding") {
          n.html_integration_point = equals_ignoring_case(a.value, "text/html") ||
                                     equals_ignoring_case(a.value, "application/xhtml+xml");
        }
      }
    }
    return e;
  }

  // Moves names and values out of the token, which is left with emptied attributes. Foreign
  // elements get theirs through foreign_attributes, and SVG names are adjusted and looked up
  // again, so the tag follows the adjusted name.
  NodeId create_element_for(Token& token, Namespace ns) {
    if (ns == Namespace::Html) {
      std::vector<Attribute> attributes;
      attributes.reserve(token.attributes.size());
      for (TokenAttribute& a : token.attributes) {
        attributes.push_back(Attribute{std::move(a.name), std::move(a.value), AttributeNamespace::None});
      }
      return create_element(ns, token.name, std::move(attributes), token_tag_);
    }
    std::vector<Attribute> attributes = foreign_attributes(ns, std::move(token.attributes));
    const std::string_view name = ns == Namespace::Svg ? adjusted_svg_tag_name(token.name) : token.name;
    return create_element(ns, name, std::move(attributes), ns == Namespace::Svg ? tag_from_name(name) : token_tag_);
  }

  // Copies all of the original's attributes or none: with 100 bytes of budget left and 150 bytes
  // of attributes, the copy gets none and the budget stays at 100.
  NodeId copy_element(NodeId original) {
    const detail::Node& o = node(original);
    const std::span<const Attribute> source = doc_.attributes(original);
    std::size_t bytes = 0;
    for (const Attribute& a : source) bytes += a.local_name.size() + a.value.size();
    std::vector<Attribute> attributes;
    if (bytes <= copy_budget_) {
      copy_budget_ -= bytes;
      attributes.assign(source.begin(), source.end());
    }
    const std::string name(doc_.local_name(original));
    return create_element(o.ns, name, std::move(attributes), o.tag);
  }

  // Inserts an element at the appropriate place and opens it. At the depth limit it goes beside
  // the deepest open element instead and stays closed; returns whether it was opened.
  bool insert_and_open(NodeId element) {
    Place place = appropriate_place();
    // At the depth limit, an element headed for the end of the deepest open node goes right after
    // that node in its parent instead, so nesting stops growing; refused_push_ tells feed to check
    // the mode.
    if (open_.size() >= kMaxOpenElements) {
      const NodeId deepest = current_node();
      const NodeId parent = node(deepest).parent;
      if (place.parent == deepest && place.before == kNoNode && parent != kNoNode &&
          node(parent).kind == NodeKind::Element) {
        place = Place{parent, node(deepest).next_sibling};
      }
      insert_at(place, element);
      refused_push_ = true;
      return false;
    }
    insert_at(place, element);
    push(element);
    return true;
  }

  // Returns whether the element opened; callers that push markers, record the element or change
  // mode do so only on true.
  bool insert_element(Token& token, Namespace ns = Namespace::Html) {
    return insert_and_open(create_element_for(token, ns));
  }

  // An element opened without a token of its own (`head`, `body`, `tbody`, `tr`, ...).
  bool insert_element_named(std::string_view name) {
    return insert_and_open(create_element(Namespace::Html, name, {}, tag_from_name(name)));
  }

  // Void elements (and foreign self-closing ones) never stay open, so they may go inside the
  // deepest element even at the depth limit.
  void insert_void(Token& token, Namespace ns = Namespace::Html) {
    insert_at(appropriate_place(), create_element_for(token, ns));
  }

  // Saves the mode to return to. Text mode is entered even when the element was refused at the
  // depth limit, and text() allows for that.
  void insert_raw_text_element(Token& token, TokenizerState state) {
    insert_element(token);
    tokenizer_.switch_to(state);
    original_mode_ = mode_;
    mode_ = Mode::Text;
  }

  // ---- Active formatting elements ---------------------------------------------------------------

  int formatting_index_of(NodeId id) {
    // Searches from the newest entry down; a marker never matches a real id.
    for (int i = static_cast<int>(formatting_.size()) - 1; i >= 0; --i) {
      if (formatting_[i].element == id) return i;
    }
    return -1;
  }

  // The name followed by the sorted name and value pairs, each preceded by a NUL byte, so <b id=y
  // class=x> and <b class=x id=y> share one key.
  std::string formatting_key(NodeId element) {
    std::vector<std::pair<std::string_view, std::string_view>> attributes;
    attributes.reserve(doc_.attributes(element).size());
    for (const Attribute& a : doc_.attributes(element)) attributes.emplace_back(a.local_name, a.value);
    std::sort(attributes.begin(), attributes.end());
    std::string key(doc_.local_name(element));
    for (const auto& [name, value] : attributes) {
      key += '\0';
      key += name;
      key += '\0';
      key += value;
    }
    return key;
  }

  // Counts entries with the same key after the last marker. With three already, the earliest of
  // them is dropped; otherwise, once kMaxFormattingEntries sit after the marker, the oldest of
  // those is dropped. Either way at most one entry is removed per push.
  void push_formatting(NodeId element) {
    std::string key = formatting_key(element);
    std::size_t after_marker = formatting_.size();
    while (after_marker > 0 && formatting_[after_marker - 1].element != kNoNode) --after_marker;
    int same = 0;
    std::size_t earliest_same = formatting_.size();
    for (std::size_t i = formatting_.size(); i-- > after_marker;) {
      if (formatting_[i].key == key) {
        ++same;
        earliest_same = i;
      }
    }
    if (same >= 3) {
      formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(earliest_same));
    } else if (formatting_.size() - after_marker >= kMaxFormattingEntries) {
      formatting_.erase(formatting_.begin() + static_cast<std::ptrdiff_t>(after_marker));
    }
    formatting_.push_back(FormattingEntry{element, std::move(key)});
    limit_formatting_list();
  }

  void push_marker() {
    formatting_.push_back(FormattingEntry{});
    limit_formatting_list();
  }

  // Drops the front entry, marker or not, once the whole list passes kMaxFormattingList.
  void limit_formatting_list() {
    if (formatting_.size() > kMaxFormattingList) formatting_.erase(formatting_.begin());
  }

  // Pops entries up to and including the last marker; with no marker, the list ends up empty.
  void clear_formatting_to_marker() {
    while (!formatting_.empty()) {
      const bool marker = formatting_.back().element == kNoNode;
      formatting_.pop_back();
      if (marker) return;
    }
  }

  // Walks back to the earliest entry after the last one that is a marker or still open, then
  // reopens copies from there forward. With [marker, b open, i closed, u closed], i and then u
  // reopen, u inside i.
  void reconstruct_formatting() {
    if (formatting_.empty()) return;
    const auto settled = [&](const FormattingEntry& e) { return e.element == kNoNode || on_stack(e.element); };
    if (settled(formatting_.back())) return;
    std::size_t i = formatting_.size() - 1;
    while (i > 0 && !settled(formatting_[i - 1])) --i;
    // At the depth limit the loop returns early; the remaining entries keep their old, closed
    // elements, so a later call retries them.
    for (; i < formatting_.size(); ++i) {
      // Reopening stops at the depth limit; what is left reopens when there is room.
      if (open_.size() >= kMaxOpenElements) return;
      const NodeId element = copy_element(formatting_[i].element);
      insert_and_open(element);
      formatting_[i].element = element;
    }
  }

  // The last formatting element after the last marker with this tag, or -1.
  int formatting_index(Tag tag) {
    for (int i = static_cast<int>(formatting_.size()) - 1; i >= 0; --i) {
      if (formatting_[i].element == kNoNode) return -1;
      if (is(formatting_[i].element, tag)) return i;
    }
    return -1;
  }

  // Repairs misnested formatting for an end tag; false when the tag should be handled as any
  // other end tag.
  bool adoption_agency() {
    // Each round moves what lies below the furthest block into a copy of the formatting element fe
    // and reopens that copy, then looks again for misnested formatting. Rounds are capped at
    // kAdoptionOuterRounds, and the inner walk never passes fe on the stack, so each end tag costs
    // bounded work.
    const Tag subject = token_tag_;
    const NodeId current = current_node();
    // When the current node is the subject and has no entry, a plain pop is all that is needed.
    if (is(current, subject) && formatting_index_of(current) < 0) {
      pop();
      return true;
    }
    for (int round = 0; round < kAdoptionOuterRounds; ++round) {
      const int fe_list = formatting_index(subject);
      if (fe_list < 0) return false;
      const NodeId fe = formatting_[fe_list].element;
      const int fe_stack = stack_index_of(fe);
      // An entry whose element is no longer open is dropped, and the token is done.
      if (fe_stack < 0) {
        formatting_.erase(formatting_.begin() + fe_list);
        return true;
      }
      // An element that is not in scope leaves the token ignored.
      if (!node_in_scope(fe)) return true;
      int fb_stack = -1;
      for (int i = fe_stack + 1; i < static_cast<int>(open_.size()); ++i) {
        if (is_special(open_[i])) {
          fb_stack = i;
          break;
        }
      }
      // With no special element above fe, fe and everything above it are popped and its entry is
      // dropped.
      if (fb_stack < 0) {
        pop_to_index(fe_stack);
        formatting_.erase(formatting_.begin() + fe_list);
        return true;
      }
      const NodeId furthest_block = open_[fb_stack];
      const NodeId common_ancestor = open_[fe_stack - 1];
      // The new formatting entry goes before the entry at this index (fe's own at first).
      int bookmark = fe_list;
      NodeId last_node = furthest_block;
      int index = fb_stack;
      // Walks down from the furthest block toward fe; index decreases each round, so the walk ends
      // when it reaches fe.
      for (int inner = 1;; ++inner) {
        --index;
        NodeId n = open_[index];
        if (n == fe) break;
        int n_list = formatting_index_of(n);
        // After the third inner round an entry is removed; the bookmark moves down by one when the
        // removed entry sat before it.
        if (inner > 3 && n_list >= 0) {
          formatting_.erase(formatting_.begin() + n_list);
          if (n_list < bookmark) --bookmark;
          n_list = -1;
        }
        // A node without an entry leaves the stack; the nodes below keep their indices, so the
        // next round reads the one underneath.
        if (n_list < 0) {
          open_.erase(open_.begin() + index);
          mark_closed(n);
          continue;
        }
        // A node with an entry is replaced by a copy in both the list and the stack, and the chain
        // built so far moves under that copy.
        const NodeId replacement = copy_element(n);
        formatting_[n_list].element = replacement;
        mark_closed(n);
        open_[index] = replacement;
        mark_open(replacement);
        n = replacement;
        // Holds only in the first inner round: the new entry for fe then goes just after this
        // node's entry.
        if (last_node == furthest_block) bookmark = n_list + 1;
        append_child(n, last_node);
        last_node = n;
      }
      // The chain built so far moves under the common ancestor, or beside a table when the foster
      // parenting flag is on.
      insert_at(appropriate_place(common_ancestor), last_node);
      // The copy of fe takes all of the furthest block's children and then becomes its only child.
      const NodeId element = copy_element(fe);
      move_children(furthest_block, element);
      append_child(furthest_block, element);
      std::string key = formatting_[formatting_index_of(fe)].key;
      // Inserted at the bookmark before fe's old entry is erased, which is why fe's index is
      // looked up again afterwards.
      formatting_.insert(formatting_.begin() + bookmark, FormattingEntry{element, std::move(key)});
      formatting_.erase(formatting_.begin() + formatting_index_of(fe));
      remove_from_stack(fe);
      // Looked up again, since the removals above shifted the stack.
      const int fb_now = stack_index_of(furthest_block);
      // The adoption agency swaps one open element for another, so the stack does not grow.
      VEL_CHECK(open_.size() < kMaxOpenElements);
      open_.insert(open_.begin() + fb_now + 1, element);
      mark_open(element);
    }
    return true;
  }

  // The adoption agency for a formatting end tag, or for the start tags that close an open
  // one first (`a`, `nobr`): when no formatting element of that name is open after the last
  // marker, the tag closes like any other end tag. So `<nobr><table><marquee></table><nobr>`
  // closes the first nobr, whose entry sits behind the marquee's marker, and the second one
  // becomes its sibling.
  void run_adoption_agency(const Token& t) {
    if (!adoption_agency()) any_other_end_tag(t);
  }

  // Splices the whole child list in one step; only the parent links need a pass over the children.
  void move_children(NodeId from, NodeId to) {
    detail::Node& f = node(from);
    const NodeId first = f.first_child;
    if (first == kNoNode) return;
    detail::Node& t = node(to);
    const NodeId to_last = t.last_child;
    if (to_last != kNoNode) {
      node(to_last).next_sibling = first;
      node(first).previous_sibling = to_last;
    } else {
      t.first_child = first;
    }
    t.last_child = f.last_child;
    f.first_child = f.last_child = kNoNode;
    for (NodeId c = first; c != kNoNode; c = node(c).next_sibling) node(c).parent = to;
  }

  // ---- Modes -----------------------------------------------------------------------------------

  void reset_insertion_mode() {
    // Walks the stack from the top; at the bottom, a fragment's context element stands in for the
    // root. A td, th or head met only as that context does not decide the mode, and a template
    // takes the mode on top of template_modes_. When nothing decides, the mode is InBody.
    for (int i = static_cast<int>(open_.size()) - 1; i >= 0; --i) {
      const bool last = i == 0;
      const NodeId n = last && context_ != kNoNode ? context_ : open_[i];
      if (!is_html(n)) {
        if (last) break;
        continue;
      }
      switch (node(n).tag) {
        case Tag::Td:
        case Tag::Th:
          if (!last) {
            mode_ = Mode::InCell;
            return;
          }
          break;
        case Tag::Tr: mode_ = Mode::InRow; return;
        case Tag::Tbody: case Tag::Thead: case Tag::Tfoot: mode_ = Mode::InTableBody; return;
        case Tag::Caption: mode_ = Mode::InCaption; return;
        case Tag::Colgroup: mode_ = Mode::InColumnGroup; return;
        case Tag::Table: mode_ = Mode::InTable; return;
        case Tag::Template:
          if (!template_modes_.empty()) {
            mode_ = template_modes_.back();
            return;
          }
          break;
        case Tag::Head:
          if (!last) {
            mode_ = Mode::InHead;
            return;
          }
          break;
        case Tag::Body: mode_ = Mode::InBody; return;
        case Tag::Frameset: mode_ = Mode::InFrameset; return;
        case Tag::Html:
          // The root html gives BeforeHead until a head element exists, and AfterHead from then
          // on.
          mode_ = head_ == kNoNode ? Mode::BeforeHead : Mode::AfterHead;
          return;
        default:
          break;
      }
      if (last) break;
    }
    mode_ = Mode::InBody;
  }

  // HTML rules apply with no current node or an HTML one; at MathML text points for characters and
  // for start tags other than mglyph and malignmark; for svg inside annotation-xml; at HTML
  // integration points for start tags and characters; and always for EndOfFile. Everything else
  // takes the foreign rules.
  bool use_html_rules(const Token& token) {
    const NodeId current = adjusted_current_node();
    if (current == kNoNode || is_html(current)) return true;
    const bool start = token.kind == TokenKind::StartTag;
    const bool chars = token.kind == TokenKind::Characters;
    if (is_mathml_text_integration_point(current)) {
      if (chars) return true;
      if (start && token.name != "mglyph" && token.name != "malignmark") return true;
    }
    const detail::Node& n = node(current);
    if (n.ns == Namespace::MathMl && n.tag == Tag::AnnotationXml && start && token.name == "svg") return true;
    if (n.html_integration_point && (start || chars)) return true;
    return token.kind == TokenKind::EndOfFile;
  }

  // Returns true when the token must be processed again (in the mode now current).
  bool process(Token& t) {
    // Dispatches on mode_; a handler returning true asks feed to run the token again, usually
    // after changing mode_.
    switch (mode_) {
      case Mode::Initial: return initial(t);
      case Mode::BeforeHtml: return before_html(t);
      case Mode::BeforeHead: return before_head(t);
      case Mode::InHead: return in_head(t);
      case Mode::InHeadNoscript: return in_head_noscript(t);
      case Mode::AfterHead: return after_head(t);
      case Mode::InBody: return in_body(t);
      case Mode::Text: return text(t);
      case Mode::InTable: return in_table(t);
      case Mode::InTableText: return in_table_text(t);
      case Mode::InCaption: return in_caption(t);
      case Mode::InColumnGroup: return in_column_group(t);
      case Mode::InTableBody: return in_table_body(t);
      case Mode::InRow: return in_row(t);
      case Mode::InCell: return in_cell(t);
      case Mode::InTemplate: return in_template(t);
      case Mode::AfterBody: return after_body(t);
      case Mode::InFrameset: return in_frameset(t);
      case Mode::AfterFrameset: return after_frameset(t);
      case Mode::AfterAfterBody: return after_after_body(t);
      case Mode::AfterAfterFrameset: return after_after_frameset(t);
    }
    return false;
  }

  // These compare token_tag_, set once per token in feed, so tag names are not compared again.
  bool start(const Token& t, Tag tag) const { return t.kind == TokenKind::StartTag && token_tag_ == tag; }
  bool end(const Token& t, Tag tag) const { return t.kind == TokenKind::EndTag && token_tag_ == tag; }
  template <typename... Tags>
  bool start_any(const Token& t, Tags... tags) const {
    return t.kind == TokenKind::StartTag && ((token_tag_ == tags) || ...);
  }
  template <typename... Tags>
  bool end_any(const Token& t, Tags... tags) const {
    return t.kind == TokenKind::EndTag && ((token_tag_ == tags) || ...);
  }

  // Removes and returns the leading white space of the pending characters.
  std::string_view take_white_space() {
    // The returned view points into the token's data and stays valid as long as the token does.
    std::size_t n = 0;
    while (n < chars_.size() && is_white_space(chars_[n])) ++n;
    const std::string_view ws = chars_.substr(0, n);
    chars_.remove_prefix(n);
    return ws;
  }

  // Inserts only the white space characters of the pending text (modes that drop the rest).
  void insert_white_space_only() {
    // Keeps the white space characters and drops the rest: "a b\n" inserts " \n".
    std::string ws;
    for (char c : chars_) {
      if (is_white_space(c)) ws += c;
    }
    insert_text(ws);
  }

  // Leading white space is dropped, and a doctype sets the document's identifiers and quirks mode.
  // Anything else means there is no doctype: quirks mode is set and the token is reprocessed in
  // BeforeHtml.
  bool initial(Token& t) {
    if (t.kind == TokenKind::Characters) {
      take_white_space();
      if (chars_.empty()) return false;
    } else if (t.kind == TokenKind::Comment) {
      insert_comment(t, Place{doc_.root(), kNoNode});
      return false;
    } else if (t.kind == TokenKind::Doctype) {
      const NodeId d = new_node(NodeKind::Doctype);
      node(d).text = t.name;
      append_child(doc_.root(), d);
      doc_.public_id_ = t.public_id;
      doc_.system_id_ = t.system_id;
      doc_.quirks_mode_ = doctype_quirks_mode(t);
      mode_ = Mode::BeforeHtml;
      return false;
    }
    doc_.quirks_mode_ = QuirksMode::Quirks;
    mode_ = Mode::BeforeHtml;
    return true;
  }

  // Doctypes are dropped here; anything unhandled creates an html element without attributes and
  // is reprocessed in BeforeHead.
  bool before_html(Token& t) {
    switch (t.kind) {
      case TokenKind::Doctype:
        return false;
      case TokenKind::Comment:
        insert_comment(t, Place{doc_.root(), kNoNode});
        return false;
      case TokenKind::Characters:
        take_white_space();
        if (chars_.empty()) return false;
        break;
      case TokenKind::StartTag:
        if (token_tag_ == Tag::Html) {
          const NodeId html = create_element_for(t, Namespace::Html);
          append_child(doc_.root(), html);
          push(html);
          mode_ = Mode::BeforeHead;
          return false;
        }
        break;
      case TokenKind::EndTag:
        // Other end tags are ignored; head, body, html and br fall through to the implied html
        // element.
        if (!end_any(t, Tag::Head, Tag::Body, Tag::Html, Tag::Br)) return false;
        break;
      case TokenKind::EndOfFile:
        break;
    }
    const NodeId html = create_element(Namespace::Html, "html", {}, Tag::Html);
    append_child(doc_.root(), html);
    push(html);
    mode_ = Mode::BeforeHead;
    return true;
  }

  // Anything unhandled opens an implied head and is reprocessed in InHead.
  bool before_head(Token& t) {
    switch (t.kind) {
      case TokenKind::Characters:
        take_white_space();
        if (chars_.empty()) return false;
        break;
      case TokenKind::Comment: case TokenKind::Doctype:
        return insert_comment_or_drop_doctype(t);
      case TokenKind::StartTag:
        if (token_tag_ == Tag::Html) return in_body(t);
        if (token_tag_ == Tag::Head) {
          insert_element(t);
          // head_ keeps the head so that after_head can put it back on the stack later.
          head_ = current_node();
          mode_ = Mode::InHead;
          return false;
        }
        break;
      case TokenKind::EndTag:
        if (!end_any(t, Tag::Head, Tag::Body, Tag::Html, Tag::Br)) return false;
        break;
      case TokenKind::EndOfFile:
        break;
    }
    insert_element_named("head");
    head_ = current_node();
    mode_ = Mode::InHead;
    return true;
  }

  // Leading white space goes into the head; any other text closes the head and is reprocessed.
  bool in_head(Token& t) {
    switch (t.kind) {
      case TokenKind::Characters:
        insert_text(take_white_space());
        if (chars_.empty()) return false;
        break;
      case TokenKind::Comment: case TokenKind::Doctype:
        return insert_comment_or_drop_doctype(t);
      case TokenKind::StartTag:
        switch (token_tag_) {
          case Tag::Html:
            return in_body(t);
          case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
            insert_void(t);
            return false;
          case Tag::Title:
            insert_raw_text_element(t, TokenizerState::RcData);
            return false;
          case Tag::Noscript:
            // The mode changes to InHeadNoscript only when the noscript actually opened.
            if (insert_element(t)) mode_ = Mode::InHeadNoscript;
            return false;
          case Tag::Noframes: case Tag::Style:
            insert_raw_text_element(t, TokenizerState::RawText);
            return false;
          case Tag::Script:
            insert_raw_text_element(t, TokenizerState::ScriptData);
            return false;
          case Tag::Template:
            // The marker and template mode are pushed only when the template opened, so closing it
            // pops exactly what was pushed.
            if (insert_element(t)) {
              push_marker();
              frameset_ok_ = false;
              mode_ = Mode::InTemplate;
              template_modes_.push_back(Mode::InTemplate);
            }
            return false;
          case Tag::Head:
            return false;
          default:
            break;
        }
        break;
      case TokenKind::EndTag:
        switch (token_tag_) {
          case Tag::Head:
            pop();
            mode_ = Mode::AfterHead;
            return false;
          case Tag::Body: case Tag::Html: case Tag::Br:
            break;
          case Tag::Template:
            // A template end tag with no open template is ignored.
            if (!stack_has(Tag::Template)) return false;
            generate_all_implied_end_tags();
            pop_until(Tag::Template);
            clear_formatting_to_marker();
            if (!template_modes_.empty()) template_modes_.pop_back();
            reset_insertion_mode();
            return false;
          default:
            return false;
        }
        break;
      case TokenKind::EndOfFile:
        break;
    }
    // Anything else closes the head and is reprocessed in AfterHead.
    pop();
    mode_ = Mode::AfterHead;
    return true;
  }

  // Anything unhandled closes the noscript and is reprocessed in InHead.
  bool in_head_noscript(Token& t) {
    switch (t.kind) {
      case TokenKind::Doctype:
        return false;
      case TokenKind::StartTag:
        switch (token_tag_) {
          case Tag::Html:
            return in_body(t);
          case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta: case Tag::Noframes:
          case Tag::Style:
            return in_head(t);
          case Tag::Head: case Tag::Noscript:
            return false;
          default:
            break;
        }
        break;
      case TokenKind::EndTag:
        if (token_tag_ == Tag::Noscript) {
          pop();
          mode_ = Mode::InHead;
          return false;
        }
        if (token_tag_ != Tag::Br) return false;
        break;
      case TokenKind::Characters:
        insert_text(take_white_space());
        if (chars_.empty()) return false;
        break;
      case TokenKind::Comment:
        // Comments go through in_head, which inserts them.
        return in_head(t);
      case TokenKind::EndOfFile:
        break;
    }
    pop();
    mode_ = Mode::InHead;
    return true;
  }

  // Anything unhandled opens an implied body and is reprocessed in InBody.
  bool after_head(Token& t) {
    switch (t.kind) {
      case TokenKind::Characters:
        insert_text(take_white_space());
        if (chars_.empty()) return false;
        break;
      case TokenKind::Comment: case TokenKind::Doctype:
        return insert_comment_or_drop_doctype(t);
      case TokenKind::StartTag:
        switch (token_tag_) {
          case Tag::Html:
            return in_body(t);
          case Tag::Body:
            insert_element(t);
            frameset_ok_ = false;
            mode_ = Mode::InBody;
            return false;
          case Tag::Frameset:
            insert_element(t);
            mode_ = Mode::InFrameset;
            return false;
          case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
          case Tag::Noframes: case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title: {
            // head_ goes back on the stack for this token only; remove_from_stack takes it out by
            // identity afterwards, since in_head may leave elements above it, such as a title now
            // read in Text mode.
            if (head_ == kNoNode) break;
            push(head_);
            const bool again = in_head(t);
            remove_from_stack(head_);
            return again;
          }
          case Tag::Head:
            return false;
          default:
            break;
        }
        break;
      case TokenKind::EndTag:
        if (token_tag_ == Tag::Template) return in_head(t);
        if (!end_any(t, Tag::Body, Tag::Html, Tag::Br)) return false;
        break;
      case TokenKind::EndOfFile:
        break;
    }
    insert_element_named("body");
    mode_ = Mode::InBody;
    return true;
  }

  // Adds only names the element lacks, so the first occurrence of a name wins. Index 0 holds the
  // root's names and 1 the body's; each set is filled from the element's own attributes on first
  // use.
  void add_missing_attributes(NodeId element, Token& t) {
    detail::Node& n = node(element);
    // A page can repeat <html> or <body> with many attributes; a set keeps the merge linear.
    auto& names = merged_names_[element == open_[0] ? 0 : 1];
    if (names.empty()) {
      for (const Attribute& a : doc_.attributes(element)) names.insert(a.local_name);
    }
    for (TokenAttribute& a : t.attributes) {
      if (!names.insert(a.name).second) continue;
      if (n.attributes == detail::kNoAttributes) {
        n.attributes = static_cast<std::uint32_t>(doc_.attribute_lists_.size());
        doc_.attribute_lists_.emplace_back();
      }
      doc_.attribute_lists_[n.attributes].push_back(
          Attribute{std::move(a.name), std::move(a.value), AttributeNamespace::None});
      text_bytes_ += attribute_bytes(doc_.attribute_lists_[n.attributes].back());
    }
  }

  // NULs are dropped and formatting elements reopen before the text goes in; only text that is not
  // all white space clears frameset_ok_.
  void in_body_characters() {
    std::string_view text = chars_;
    std::string filtered;
    if (text.find('\0') != std::string_view::npos) {
      filtered = without_nulls(text);
      text = filtered;
    }
    if (text.empty()) return;
    reconstruct_formatting();
    insert_text(text);
    if (!all_white_space(text)) frameset_ok_ = false;
  }

  // Processes the leading white space of the pending characters by the in-body rules;
  // returns whether other characters follow.
  bool white_space_in_body() {
    // chars_ points at the white space just for the call, then at the rest again.
    const std::string_view ws = take_white_space();
    if (!ws.empty()) {
      const std::string_view rest = chars_;
      chars_ = ws;
      in_body_characters();
      chars_ = rest;
    }
    return !chars_.empty();
  }

  bool in_body(Token& t) {
    switch (t.kind) {
      case TokenKind::Characters:
        in_body_characters();
        return false;
      case TokenKind::Comment: case TokenKind::Doctype:
        return insert_comment_or_drop_doctype(t);
      case TokenKind::StartTag:
        return in_body_start(t);
      case TokenKind::EndTag:
        return in_body_end(t);
      case TokenKind::EndOfFile:
        if (!template_modes_.empty()) return in_template(t);
        return false;
    }
    return false;
  }

  // Each case handles a start tag in body; most return false, and a few hand the token to in_head
  // or handle it again under another name.
  bool in_body_start(Token& t) {
    switch (token_tag_) {
      case Tag::Html:
        // Attributes merge into the root unless a template is open.
        if (!stack_has(Tag::Template)) add_missing_attributes(open_[0], t);
        return false;
      case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
      case Tag::Noframes: case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
        return in_head(t);
      case Tag::Body:
        // A second body merges its attributes into the first, which must be open_[1].
        if (open_.size() < 2 || !is(open_[1], Tag::Body) || stack_has(Tag::Template)) return false;
        frameset_ok_ = false;
        add_missing_attributes(open_[1], t);
        return false;
      case Tag::Frameset:
        if (open_.size() < 2 || !is(open_[1], Tag::Body) || !frameset_ok_) return false;
        // The body is replaced only while frameset_ok_ holds: it is taken out of the tree and
        // everything above the root is popped.
        detach(open_[1]);
        pop_to_index(1);
        insert_element(t);
        mode_ = Mode::InFrameset;
        return false;
      case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote: case Tag::Center:
      case Tag::Details: case Tag::Dialog: case Tag::Dir: case Tag::Div: case Tag::Dl:
      case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer: case Tag::Header:
      case Tag::Hgroup: case Tag::Main: case Tag::Menu: case Tag::Nav: case Tag::Ol: case Tag::P:
      case Tag::Search: case Tag::Section: case Tag::Summary: case Tag::Ul:
        close_p_in_button_scope();
        insert_element(t);
        return false;
      case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6:
        close_p_in_button_scope();
        // A heading directly inside a heading closes the first, so <h1><h2> gives siblings.
        if (is_html(current_node()) && is_heading(node(current_node()).tag)) pop();
        insert_element(t);
        return false;
      case Tag::Pre: case Tag::Listing:
        close_p_in_button_scope();
        insert_element(t);
        skip_newline_ = true;
        frameset_ok_ = false;
        return false;
      case Tag::Form: {
        const bool template_open = stack_has(Tag::Template);
        // Outside templates only one form may be open at a time, tracked by form_.
        if (form_ != kNoNode && !template_open) return false;
        close_p_in_button_scope();
        if (insert_element(t) && !template_open) form_ = current_node();
        return false;
      }
      case Tag::Li:
      case Tag::Dd:
      case Tag::Dt: {
        frameset_ok_ = false;
        // The walk only matters when it can find an open item of the same kind.
        const bool item_open = token_tag_ == Tag::Li ? any_open(Tag::Li) : any_open(Tag::Dd) || any_open(Tag::Dt);
        // Without an open item of the same kind the walk is skipped: i starts at 0 and the body
        // never runs.
        for (std::size_t i = item_open ? open_.size() : 0; i-- > 0;) {
          const NodeId n = open_[i];
          const bool li = token_tag_ == Tag::Li;
          const Tag close = li ? (is(n, Tag::Li) ? Tag::Li : Tag::Other)
                               : (is(n, Tag::Dd) ? Tag::Dd : is(n, Tag::Dt) ? Tag::Dt : Tag::Other);
          if (close != Tag::Other) {
            generate_implied_end_tags(close);
            pop_until(close);
            break;
          }
          // The walk stops at special elements other than address, div and p.
          if (is_special(n) && !is(n, Tag::Address) && !is(n, Tag::Div) && !is(n, Tag::P)) break;
        }
        close_p_in_button_scope();
        insert_element(t);
        return false;
      }
      case Tag::Plaintext:
        close_p_in_button_scope();
        insert_element(t);
        tokenizer_.switch_to(TokenizerState::PlainText);
        return false;
      case Tag::Button:
        if (in_scope(Tag::Button)) {
          generate_implied_end_tags();
          pop_until(Tag::Button);
        }
        reconstruct_formatting();
        insert_element(t);
        frameset_ok_ = false;
        return false;
      case Tag::A: {
        const int existing = formatting_index(Tag::A);
        // An a still active after the last marker is closed first, as if by </a>; its entry and
        // stack place are then removed if the repair left them.
        if (existing >= 0) {
          const NodeId a = formatting_[existing].element;
          run_adoption_agency(t);
          const int still = formatting_index_of(a);
          if (still >= 0) formatting_.erase(formatting_.begin() + still);
          remove_from_stack(a);
        }
        reconstruct_formatting();
        if (insert_element(t)) push_formatting(current_node());
        return false;
      }
      case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font: case Tag::I:
      case Tag::S: case Tag::Small: case Tag::Strike: case Tag::Strong: case Tag::Tt: case Tag::U:
        reconstruct_formatting();
        if (insert_element(t)) push_formatting(current_node());
        return false;
      case Tag::Nobr:
        reconstruct_formatting();
        // A nobr in scope is closed by the adoption agency, and formatting reopens before the new
        // one.
        if (in_scope(Tag::Nobr)) {
          run_adoption_agency(t);
          reconstruct_formatting();
        }
        if (insert_element(t)) push_formatting(current_node());
        return false;
      case Tag::Applet: case Tag::Marquee: case Tag::Object:
        reconstruct_formatting();
        // A marker is pushed only when the element opened, so its end tag's
        // clear_formatting_to_marker has one to stop at.
        if (insert_element(t)) push_marker();
        frameset_ok_ = false;
        return false;
      case Tag::Table:
        // In quirks mode a table may sit inside a p.
        if (doc_.quirks_mode_ != QuirksMode::Quirks) close_p_in_button_scope();
        insert_element(t);
        frameset_ok_ = false;
        mode_ = Mode::InTable;
        return false;
      case Tag::Area: case Tag::Br: case Tag::Embed: case Tag::Img: case Tag::Keygen: case Tag::Wbr:
        reconstruct_formatting();
        insert_void(t);
        frameset_ok_ = false;
        return false;
      case Tag::Input: {
        // Markup set into a select cannot hold an input (nor close the select).
        if (context_is(Tag::Select)) return false;
        // An input closes an open select first.
        if (in_scope(Tag::Select)) pop_until(Tag::Select);
        reconstruct_formatting();
        const bool hidden = is_hidden_input(t);
        insert_void(t);
        // A hidden input leaves frameset_ok_ as it was.
        if (!hidden) frameset_ok_ = false;
        return false;
      }
      case Tag::Param: case Tag::Source: case Tag::Track:
        insert_void(t);
        return false;
      case Tag::Hr:
        close_p_in_button_scope();
        if (in_scope(Tag::Select)) generate_implied_end_tags();
        insert_void(t);
        frameset_ok_ = false;
        return false;
      case Tag::Image:
        // image is handled as img from here on, with name and tag both changed before the start
        // tag is handled again.
        t.name = "img";
        token_tag_ = Tag::Img;
        return in_body_start(t);
      case Tag::Textarea:
        insert_element(t);
        // The newline skip and the RCDATA switch both take effect from the next token on.
        skip_newline_ = true;
        tokenizer_.switch_to(TokenizerState::RcData);
        original_mode_ = mode_;
        frameset_ok_ = false;
        mode_ = Mode::Text;
        return false;
      case Tag::Xmp:
        close_p_in_button_scope();
        reconstruct_formatting();
        frameset_ok_ = false;
        insert_raw_text_element(t, TokenizerState::RawText);
        return false;
      case Tag::Iframe:
        frameset_ok_ = false;
        insert_raw_text_element(t, TokenizerState::RawText);
        return false;
      case Tag::Noembed:
        insert_raw_text_element(t, TokenizerState::RawText);
        return false;
      case Tag::Select:
        if (context_is(Tag::Select)) return false;
        // A select inside a select closes the first one instead of nesting.
        if (in_scope(Tag::Select)) {
          pop_until(Tag::Select);
          return false;
        }
        reconstruct_formatting();
        insert_element(t);
        frameset_ok_ = false;
        return false;
      case Tag::Option:
        // Inside a select, implied end tags close an open option but keep an optgroup; outside
        // one, only an option that is the current node closes.
        if (in_scope(Tag::Select)) {
          generate_implied_end_tags(Tag::Optgroup);
        } else if (is(current_node(), Tag::Option)) {
          pop();
        }
        reconstruct_formatting();
        insert_element(t);
        return false;
      case Tag::Optgroup:
        if (in_scope(Tag::Select)) {
          generate_implied_end_tags();
        } else if (is(current_node(), Tag::Option)) {
          pop();
        }
        reconstruct_formatting();
        insert_element(t);
        return false;
      case Tag::Rb: case Tag::Rtc:
        // rb and rtc close implied-end elements inside a ruby; rp and rt keep an open rtc.
        if (in_scope(Tag::Ruby)) generate_implied_end_tags();
        insert_element(t);
        return false;
      case Tag::Rp: case Tag::Rt:
        if (in_scope(Tag::Ruby)) generate_implied_end_tags(Tag::Rtc);
        insert_element(t);
        return false;
      case Tag::Math:
      case Tag::Svg: {
        reconstruct_formatting();
        const Namespace ns = token_tag_ == Tag::Math ? Namespace::MathMl : Namespace::Svg;
        // A self-closing svg or math element is inserted without being opened.
        if (t.self_closing) {
          insert_void(t, ns);
        } else {
          insert_element(t, ns);
        }
        return false;
      }
      // Table parts, frame and head are ignored in body.
      case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Frame: case Tag::Head:
      case Tag::Tbody: case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr:
        return false;
      default:
        reconstruct_formatting();
        insert_element(t);
        return false;
    }
  }

  bool in_body_end(Token& t) {
    switch (token_tag_) {
      case Tag::Template:
        return in_head(t);
      case Tag::Body:
        // </body> only switches the mode; the body and everything inside it stay open.
        if (in_scope(Tag::Body)) mode_ = Mode::AfterBody;
        return false;
      case Tag::Html:
        if (!in_scope(Tag::Body)) return false;
        mode_ = Mode::AfterBody;
        // </html> switches to AfterBody and is reprocessed there.
        return true;
      case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote: case Tag::Button:
      case Tag::Center: case Tag::Details: case Tag::Dialog: case Tag::Dir: case Tag::Div:
      case Tag::Dl: case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer:
      case Tag::Header: case Tag::Hgroup: case Tag::Listing: case Tag::Main: case Tag::Menu:
      case Tag::Nav: case Tag::Ol: case Tag::Pre: case Tag::Search: case Tag::Section:
      case Tag::Summary: case Tag::Ul:
        if (!in_scope(token_tag_)) return false;
        generate_implied_end_tags();
        pop_until(token_tag_);
        return false;
      case Tag::Form:
        // Outside templates form_ is cleared whether or not the form closes, and the form is
        // removed from the stack wherever it sits instead of being popped to.
        if (!stack_has(Tag::Template)) {
          const NodeId form = form_;
          form_ = kNoNode;
          if (form == kNoNode || !node_in_scope(form)) return false;
          generate_implied_end_tags();
          remove_from_stack(form);
        } else {
          if (!in_scope(Tag::Form)) return false;
          generate_implied_end_tags();
          pop_until(Tag::Form);
        }
        return false;
      case Tag::P:
        if (!in_scope(Tag::P, Scope::Button)) {
          // A </p> with no p in button scope creates an empty p and closes it at once, so "</p>"
          // alone gives an empty p element.
          insert_element_named("p");
        }
        close_p_element();
        return false;
      case Tag::Li:
        if (!in_scope(Tag::Li, Scope::ListItem)) return false;
        generate_implied_end_tags(Tag::Li);
        pop_until(Tag::Li);
        return false;
      case Tag::Dd: case Tag::Dt:
        if (!in_scope(token_tag_)) return false;
        generate_implied_end_tags(token_tag_);
        pop_until(token_tag_);
        return false;
      case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5: case Tag::H6: {
        // Any heading end tag closes the nearest open heading of any level: "<h1>x</h2>" closes
        // the h1.
        const auto heading = [&](NodeId id) { return is_html(id) && is_heading(node(id).tag); };
        const bool any_heading = any_open(Tag::H1) || any_open(Tag::H2) || any_open(Tag::H3) ||
                                 any_open(Tag::H4) || any_open(Tag::H5) || any_open(Tag::H6);
        if (!any_heading || !in_scope_if(heading, Scope::Default)) return false;
        generate_implied_end_tags();
        while (!open_.empty()) {
          const bool was_heading = heading(current_node());
          pop();
          if (was_heading) break;
        }
        return false;
      }
      case Tag::A: case Tag::B: case Tag::Big: case Tag::Code: case Tag::Em: case Tag::Font:
      case Tag::I: case Tag::Nobr: case Tag::S: case Tag::Small: case Tag::Strike: case Tag::Strong:
      case Tag::Tt: case Tag::U:
        run_adoption_agency(t);
        return false;
      case Tag::Select:
        if (in_scope(Tag::Select)) pop_until(Tag::Select);
        return false;
      case Tag::Applet: case Tag::Marquee: case Tag::Object:
        if (!in_scope(token_tag_)) return false;
        generate_implied_end_tags();
        pop_until(token_tag_);
        clear_formatting_to_marker();
        return false;
      case Tag::Br: {
        // A </br> becomes a <br> start tag without attributes.
        t.kind = TokenKind::StartTag;
        t.attributes.clear();
        t.self_closing = false;
        return in_body_start(t);
      }
      default:
        any_other_end_tag(t);
        return false;
    }
  }

  // Compares names rather than tags, so elements sharing Tag::Other match only their own name. At
  // the first special element met before a match, the token is ignored.
  void any_other_end_tag(const Token& t) {
    for (std::size_t i = open_.size(); i-- > 0;) {
      const NodeId n = open_[i];
      if (is_html(n) && doc_.local_name(n) == t.name) {
        generate_implied_end_tags(token_tag_);
        pop_until_node(n);
        return;
      }
      if (is_special(n)) return;
    }
  }

  bool text(Token& t) {
    // Characters go straight in, NULs included.
    if (t.kind == TokenKind::Characters) {
      insert_text(chars_);
      return false;
    }
    if (t.kind == TokenKind::EndOfFile) {
      // At end of input the raw text element closes and the token is reprocessed in the saved
      // mode.
      if (open_.size() > 1) pop();
      mode_ = original_mode_;
      return true;
    }
    if (t.kind == TokenKind::EndTag) {
      // The tokenizer only ends raw text at the element's own end tag; the check keeps a
      // refused element (depth limit) from closing the deepest open one instead.
      if (open_.size() > 1 && is_html(current_node()) && doc_.local_name(current_node()) == t.name) pop();
      mode_ = original_mode_;
    }
    return false;
  }

  bool in_table(Token& t) {
    switch (t.kind) {
      // Characters with a table part as current node start collecting in InTableText and are
      // reprocessed there; other characters fall through to the foster-parented in-body rules.
      case TokenKind::Characters: {
        const NodeId c = current_node();
        if (is(c, Tag::Table) || is(c, Tag::Tbody) || is(c, Tag::Template) || is(c, Tag::Tfoot) ||
            is(c, Tag::Thead) || is(c, Tag::Tr)) {
          pending_table_text_.clear();
          original_mode_ = mode_;
          mode_ = Mode::InTableText;
          return true;
        }
        break;
      }
      case TokenKind::Comment: case TokenKind::Doctype:
        return insert_comment_or_drop_doctype(t);
      case TokenKind::StartTag:
        switch (token_tag_) {
          case Tag::Caption:
            clear_to_table_context();
            if (insert_element(t)) {
              push_marker();
              mode_ = Mode::InCaption;
            }
            return false;
          case Tag::Colgroup:
            clear_to_table_context();
            insert_element(t);
            mode_ = Mode::InColumnGroup;
            return false;
          case Tag::Col:
            clear_to_table_context();
            // A col without a colgroup creates one and is reprocessed; at the depth limit the col
            // is ignored.
            if (!insert_element_named("colgroup")) return false;
            mode_ = Mode::InColumnGroup;
            return true;
          case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
            clear_to_table_context();
            insert_element(t);
            mode_ = Mode::InTableBody;
            return false;
          case Tag::Td: case Tag::Th: case Tag::Tr:
            clear_to_table_context();
            if (!insert_element_named("tbody")) return false;
            mode_ = Mode::InTableBody;
            return true;
          case Tag::Table:
            // A table inside a table closes the first one and is reprocessed, when a table is in
            // table scope.
            if (!in_scope(Tag::Table, Scope::Table)) return false;
            pop_until(Tag::Table);
            reset_insertion_mode();
            return true;
          case Tag::Style: case Tag::Script: case Tag::Template:
            return in_head(t);
          case Tag::Input: {
            // A non-hidden input falls through to the in-body rules with foster parenting.
            if (!is_hidden_input(t)) break;
            insert_void(t);
            return false;
          }
          case Tag::Form:
            if (stack_has(Tag::Template) || form_ != kNoNode) return false;
            {
              // A form in a table is inserted but never pushed, while form_ still refers to it.
              const NodeId form = create_element_for(t, Namespace::Html);
              insert_at(appropriate_place(), form);
              form_ = form;
            }
            return false;
          default:
            break;
        }
        break;
      case TokenKind::EndTag:
        switch (token_tag_) {
          case Tag::Table:
            if (!in_scope(Tag::Table, Scope::Table)) return false;
            pop_until(Tag::Table);
            reset_insertion_mode();
            return false;
          case Tag::Body: case Tag::Caption: case Tag::Col: case Tag::Colgroup: case Tag::Html:
          case Tag::Tbody: case Tag::Td: case Tag::Tfoot: case Tag::Th: case Tag::Thead: case Tag::Tr:
            return false;
          case Tag::Template:
            return in_head(t);
          default:
            break;
        }
        break;
      case TokenKind::EndOfFile:
        return in_body(t);
    }
    // Everything else uses the in-body rules with foster parenting on, so new content goes beside
    // the table.
    foster_parenting_ = true;
    const bool again = in_body(t);
    foster_parenting_ = false;
    return again;
  }

  bool in_table_text(Token& t) {
    // Collects character tokens, NULs dropped, until another token arrives; then the collection is
    // flushed and that token reprocessed in the saved mode.
    if (t.kind == TokenKind::Characters) {
      for (char c : chars_) {
        if (c != '\0') pending_table_text_ += c;
      }
      return false;
    }
    flush_table_text();
    return true;
  }

  void flush_table_text() {
    // Text holding anything besides white space is fostered beside the table, after formatting
    // reopens; white space alone goes into the table as usual.
    if (!all_white_space(pending_table_text_)) {
      foster_parenting_ = true;
      reconstruct_formatting();
      insert_text(pending_table_text_);
      frameset_ok_ = false;
      foster_parenting_ = false;
    } else {
      insert_text(pending_table_text_);
    }
    pending_table_text_.clear();
    mode_ = original_mode_;
  }

  bool close_caption() {
    // Returns false when no caption is in table scope, so callers ignore the token rather than
    // reprocess it.
    if (!in_scope(Tag::Caption, Scope::Table)) return false;
    generate_implied_end_tags();
    pop_until(Tag::Caption);
    clear_formatting_to_marker();
    mode_ = Mode::InTable;
    return true;
  }

  bool in_caption(Token& t) {
    if (end(t, Tag::Caption)) {
      close_caption();
      return false;
    }
    // These close the caption and are reprocessed in InTable, but only if a caption actually
    // closed.
    if (start_any(t, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
                  Tag::Thead, Tag::Tr) ||
        end(t, Tag::Table)) {
      return close_caption();
    }
    if (end_any(t, Tag::Body, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Tbody, Tag::Td, Tag::Tfoot,
                Tag::Th, Tag::Thead, Tag::Tr)) {
      return false;
    }
    return in_body(t);
  }

  bool in_column_group(Token& t) {
    switch (t.kind) {
      case TokenKind::Characters:
        // White space goes into the column group; other text closes the colgroup and is
        // reprocessed in InTable: "  x" inserts two spaces, then "x" is handled by InTable. When
        // the current node is not a colgroup, one such character is dropped and the loop goes on.
        for (;;) {
          insert_text(take_white_space());
          if (chars_.empty()) return false;
          if (is(current_node(), Tag::Colgroup)) {
            pop();
            mode_ = Mode::InTable;
            return true;
          }
          chars_.remove_prefix(1);
        }
      case TokenKind::Comment: case TokenKind::Doctype:
        return insert_comment_or_drop_doctype(t);
      case TokenKind::StartTag:
        if (token_tag_ == Tag::Html) return in_body(t);
        if (token_tag_ == Tag::Col) {
          insert_void(t);
          return false;
        }
        if (token_tag_ == Tag::Template) return in_head(t);
        break;
      case TokenKind::EndTag:
        if (token_tag_ == Tag::Colgroup) {
          if (is(current_node(), Tag::Colgroup)) {
            pop();
            mode_ = Mode::InTable;
          }
          return false;
        }
        if (token_tag_ == Tag::Col) return false;
        if (token_tag_ == Tag::Template) return in_head(t);
        break;
      case TokenKind::EndOfFile:
        return in_body(t);
    }
    // When the current node is not a colgroup the token is ignored.
    if (!is(current_node(), Tag::Colgroup)) return false;
    pop();
    mode_ = Mode::InTable;
    return true;
  }

  bool table_section_in_scope() {
    return in_scope(Tag::Tbody, Scope::Table) || in_scope(Tag::Thead, Scope::Table) ||
           in_scope(Tag::Tfoot, Scope::Table);
  }

  bool in_table_body(Token& t) {
    if (start(t, Tag::Tr)) {
      clear_to_table_body_context();
      insert_element(t);
      mode_ = Mode::InRow;
      return false;
    }
    // A cell without a row opens an implied tr and is reprocessed in InRow.
    if (start_any(t, Tag::Th, Tag::Td)) {
      clear_to_table_body_context();
      if (!insert_element_named("tr")) return false;
      mode_ = Mode::InRow;
      return true;
    }
    if (end_any(t, Tag::Tbody, Tag::Tfoot, Tag::Thead)) {
      if (!in_scope(token_tag_, Scope::Table)) return false;
      clear_to_table_body_context();
      pop();
      mode_ = Mode::InTable;
      return false;
    }
    if (start_any(t, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead) ||
        end(t, Tag::Table)) {
      if (!table_section_in_scope()) return false;
      clear_to_table_body_context();
      pop();
      mode_ = Mode::InTable;
      return true;
    }
    if (end_any(t, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th, Tag::Tr)) {
      return false;
    }
    return in_table(t);
  }

  bool close_row() {
    // Returns false when no tr is in table scope, so callers ignore the token.
    if (!in_scope(Tag::Tr, Scope::Table)) return false;
    clear_to_row_context();
    pop();
    mode_ = Mode::InTableBody;
    return true;
  }

  bool in_row(Token& t) {
    if (start_any(t, Tag::Th, Tag::Td)) {
      clear_to_row_context();
      // The marker and InCell are set only when the cell opened.
      if (insert_element(t)) {
        push_marker();
        mode_ = Mode::InCell;
      }
      return false;
    }
    if (end(t, Tag::Tr)) {
      close_row();
      return false;
    }
    if (start_any(t, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr) ||
        end(t, Tag::Table)) {
      return close_row();
    }
    if (end_any(t, Tag::Tbody, Tag::Tfoot, Tag::Thead)) {
      if (!in_scope(token_tag_, Scope::Table)) return false;
      return close_row();
    }
    if (end_any(t, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html, Tag::Td, Tag::Th)) {
      return false;
    }
    return in_table(t);
  }

  void close_cell() {
    // Pops up to and including the nearest td or th, never the root, then clears formatting back
    // to the cell's marker.
    generate_implied_end_tags();
    const auto cell = [&](NodeId id) { return is(id, Tag::Td) || is(id, Tag::Th); };
    while (open_.size() > 1) {
      const bool was_cell = cell(current_node());
      pop();
      if (was_cell) break;
    }
    clear_formatting_to_marker();
    mode_ = Mode::InRow;
  }

  bool in_cell(Token& t) {
    // A cell end tag with no such cell in table scope is ignored.
    if (end_any(t, Tag::Td, Tag::Th)) {
      if (!in_scope(token_tag_, Scope::Table)) return false;
      generate_implied_end_tags();
      pop_until(token_tag_);
      clear_formatting_to_marker();
      mode_ = Mode::InRow;
      return false;
    }
    if (start_any(t, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Tbody, Tag::Td, Tag::Tfoot, Tag::Th,
                  Tag::Thead, Tag::Tr)) {
      if (!in_scope(Tag::Td, Scope::Table) && !in_scope(Tag::Th, Scope::Table)) return false;
      close_cell();
      return true;
    }
    if (end_any(t, Tag::Body, Tag::Caption, Tag::Col, Tag::Colgroup, Tag::Html)) return false;
    if (end_any(t, Tag::Table, Tag::Tbody, Tag::Tfoot, Tag::Thead, Tag::Tr)) {
      if (!in_scope(token_tag_, Scope::Table)) return false;
      close_cell();
      return true;
    }
    return in_body(t);
  }

  bool switch_template_mode(Mode mode) {
    // Replaces the top template mode, sets mode_ and asks for the token to be reprocessed.
    if (!template_modes_.empty()) template_modes_.pop_back();
    template_modes_.push_back(mode);
    mode_ = mode;
    return true;
  }

  bool in_template(Token& t) {
    switch (t.kind) {
      case TokenKind::Characters: case TokenKind::Comment: case TokenKind::Doctype:
        return in_body(t);
      case TokenKind::StartTag:
        // Start tags pick the mode their content implies and are reprocessed there; unlisted ones
        // go to InBody.
        switch (token_tag_) {
          case Tag::Base: case Tag::Basefont: case Tag::Bgsound: case Tag::Link: case Tag::Meta:
          case Tag::Noframes: case Tag::Script: case Tag::Style: case Tag::Template: case Tag::Title:
            return in_head(t);
          case Tag::Caption: case Tag::Colgroup: case Tag::Tbody: case Tag::Tfoot: case Tag::Thead:
            return switch_template_mode(Mode::InTable);
          case Tag::Col:
            return switch_template_mode(Mode::InColumnGroup);
          case Tag::Tr:
            return switch_template_mode(Mode::InTableBody);
          case Tag::Td: case Tag::Th:
            return switch_template_mode(Mode::InRow);
          default:
            return switch_template_mode(Mode::InBody);
        }
      case TokenKind::EndTag:
        if (token_tag_ == Tag::Template) return in_head(t);
        return false;
      case TokenKind::EndOfFile:
        // At end of input open templates close one per round; with none open the parse ends.
        if (!stack_has(Tag::Template)) return false;
        pop_until(Tag::Template);
        clear_formatting_to_marker();
        if (!template_modes_.empty()) template_modes_.pop_back();
        reset_insertion_mode();
        return true;
    }
    return false;
  }

  bool after_body(Token& t) {
    switch (t.kind) {
      case TokenKind::Characters: {
        // Leading white space is processed as in body. Anything else returns to InBody and is
        // reprocessed without that white space, since chars_ has already moved past it.
        if (!white_space_in_body()) return false;
        break;
      }
      case TokenKind::Comment:
        // Comments go into the root html element, not the body.
        insert_comment(t, Place{open_[0], kNoNode});
        return false;
      case TokenKind::Doctype:
        return false;
      case TokenKind::StartTag:
        if (token_tag_ == Tag::Html) return in_body(t);
        break;
      case TokenKind::EndTag:
        if (token_tag_ == Tag::Html) {
          // A fragment stays in AfterBody after </html>.
          if (context_ == kNoNode) mode_ = Mode::AfterAfterBody;
          return false;
        }
        break;
      case TokenKind::EndOfFile:
        return false;
    }
    mode_ = Mode::InBody;
    return true;
  }

  bool in_frameset(Token& t) {
    switch (t.kind) {
      case TokenKind::Characters:
        insert_white_space_only();
        return false;
      case TokenKind::Comment: case TokenKind::Doctype:
        return insert_comment_or_drop_doctype(t);
      case TokenKind::StartTag:
        switch (token_tag_) {
          case Tag::Html: return in_body(t);
          case Tag::Frameset: insert_element(t); return false;
          case Tag::Frame: insert_void(t); return false;
          case Tag::Noframes: return in_head(t);
          default: return false;
        }
      case TokenKind::EndTag:
        // The root is never popped, and a fragment stays in InFrameset.
        if (token_tag_ == Tag::Frameset && open_.size() > 1) {
          pop();
          if (context_ == kNoNode && !is(current_node(), Tag::Frameset)) mode_ = Mode::AfterFrameset;
        }
        return false;
      case TokenKind::EndOfFile:
        return false;
    }
    return false;
  }

  bool after_frameset(Token& t) {
    // Only white space, comments, html and noframes are kept after a frameset; every other token
    // is dropped.
    switch (t.kind) {
      case TokenKind::Characters:
        insert_white_space_only();
        return false;
      case TokenKind::Comment:
        insert_comment(t);
        return false;
      case TokenKind::StartTag:
        if (token_tag_ == Tag::Html) return in_body(t);
        if (token_tag_ == Tag::Noframes) return in_head(t);
        return false;
      case TokenKind::EndTag:
        if (token_tag_ == Tag::Html) mode_ = Mode::AfterAfterFrameset;
        return false;
      default:
        return false;
    }
  }

  bool after_after_body(Token& t) {
    switch (t.kind) {
      case TokenKind::Comment:
        insert_comment(t, Place{doc_.root(), kNoNode});
        return false;
      case TokenKind::Doctype:
        // A doctype goes through in_body, which drops it.
        return in_body(t);
      case TokenKind::Characters: {
        if (!white_space_in_body()) return false;
        break;
      }
      case TokenKind::StartTag:
        if (token_tag_ == Tag::Html) return in_body(t);
        break;
      case TokenKind::EndOfFile:
        return false;
      default:
        break;
    }
    mode_ = Mode::InBody;
    return true;
  }

  bool after_after_frameset(Token& t) {
    switch (t.kind) {
      case TokenKind::Comment:
        insert_comment(t, Place{doc_.root(), kNoNode});
        return false;
      case TokenKind::Characters: {
        // Only the white space of the text is kept, and it goes through the in-body rules.
        std::string ws;
        for (char c : chars_) {
          if (is_white_space(c)) ws += c;
        }
        chars_ = ws;
        in_body_characters();
        return false;
      }
      case TokenKind::StartTag:
        if (token_tag_ == Tag::Html) return in_body(t);
        if (token_tag_ == Tag::Noframes) return in_head(t);
        return false;
      default:
        return false;
    }
  }

  // ---- Foreign content --------------------------------------------------------------------------

  bool breaks_out_of_foreign(const Token& t) {
    // Among end tags only </br> and </p> break out; a font start tag breaks out only with a color,
    // face or size attribute.
    if (t.kind == TokenKind::EndTag) return token_tag_ == Tag::Br || token_tag_ == Tag::P;
    if (t.kind != TokenKind::StartTag) return false;
    switch (token_tag_) {
      case Tag::B: case Tag::Big: case Tag::Blockquote: case Tag::Body: case Tag::Br: case Tag::Center:
      case Tag::Code: case Tag::Dd: case Tag::Div: case Tag::Dl: case Tag::Dt: case Tag::Em:
      case Tag::Embed: case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5:
      case Tag::H6: case Tag::Head: case Tag::Hr: case Tag::I: case Tag::Img: case Tag::Li:
      case Tag::Listing: case Tag::Menu: case Tag::Meta: case Tag::Nobr: case Tag::Ol: case Tag::P:
      case Tag::Pre: case Tag::Ruby: case Tag::S: case Tag::Small: case Tag::Span: case Tag::Strong:
      case Tag::Strike: case Tag::Sub: case Tag::Sup: case Tag::Table: case Tag::Tt: case Tag::U:
      case Tag::Ul: case Tag::Var:
        return true;
      case Tag::Font:
        return std::any_of(t.attributes.begin(), t.attributes.end(), [](const TokenAttribute& a) {
          return a.name == "color" || a.name == "face" || a.name == "size";
        });
      default:
        return false;
    }
  }

  // Closes foreign elements up to HTML content and hands the token to the HTML rules.
  bool break_out_of_foreign(Token& t) {
    // Pops foreign elements until an HTML one, an integration point or the root is current, then
    // applies the HTML rules of the current mode.
    while (open_.size() > 1) {
      const NodeId c = current_node();
      if (is_html(c) || is_mathml_text_integration_point(c) || node(c).html_integration_point) break;
      pop();
    }
    return process(t);
  }

  bool process_foreign(Token& t) {
    switch (t.kind) {
      case TokenKind::Characters: {
        // NULs are replaced rather than dropped, three bytes each; only text with something
        // besides white space clears frameset_ok_.
        std::string text;
        text.reserve(chars_.size());
        bool content = false;
        for (char c : chars_) {
          if (c == '\0') {
            text += "\xEF\xBF\xBD";
          } else {
            if (!is_white_space(c)) content = true;
            text += c;
          }
        }
        insert_text(text);
        if (content) frameset_ok_ = false;
        return false;
      }
      case TokenKind::Comment: case TokenKind::Doctype:
        return insert_comment_or_drop_doctype(t);
      case TokenKind::StartTag: {
        if (breaks_out_of_foreign(t)) return break_out_of_foreign(t);
        // The new element takes the namespace of the adjusted current node.
        const Namespace ns = node(adjusted_current_node()).ns;
        if (t.self_closing) {
          insert_void(t, ns);
        } else {
          insert_element(t, ns);
        }
        return false;
      }
      case TokenKind::EndTag: {
        if (breaks_out_of_foreign(t)) return break_out_of_foreign(t);
        // Walks down from the current node, popping to the first element whose name matches
        // without regard to case. The current node is always compared, but any HTML element below
        // it hands the token to the HTML rules, and reaching the root ignores it.
        for (std::size_t i = open_.size(); i-- > 0;) {
          const NodeId n = open_[i];
          if (i + 1 < open_.size() && is_html(n)) return process(t);
          if (i == 0) return false;
          if (equals_ignoring_case(doc_.local_name(n), t.name)) {
            pop_to_index(static_cast<int>(i));
            return false;
          }
        }
        return false;
      }
      case TokenKind::EndOfFile:
        return process(t);
    }
    return false;
  }

  Document& doc_;
  Tokenizer tokenizer_;
  Mode mode_ = Mode::Initial;
  Mode original_mode_ = Mode::Initial;
  // One mode per open template; the top one is the mode reset_insertion_mode returns to for the
  // innermost template.
  std::vector<Mode> template_modes_;
  // Holds at most kMaxOpenElements entries, reserved up front in the constructor.
  std::vector<NodeId> open_;
  // Indexed by NodeId; kept in step with open_ by mark_open and mark_closed.
  std::vector<bool> on_stack_;
  // Open HTML elements per tag, indexed by the tag's value.
  std::vector<std::uint32_t> open_tags_ = std::vector<std::uint32_t>(kTagCount, 0);
  // Markers have element kNoNode; kMaxFormattingList bounds the whole list.
  std::vector<FormattingEntry> formatting_;
  // Names already on the html (0) and body (1) elements, for attribute merging.
  std::unordered_set<std::string> merged_names_[2];
  // Characters collected in InTableText until the next other token.
  std::string pending_table_text_;
  // A view into the current token's data, narrowed as handlers consume it.
  std::string_view chars_;
  Tag token_tag_ = Tag::Other;
  // Bytes of attributes that copy_element may still copy.
  std::size_t copy_budget_;
  Budget& budget_;
  std::uint64_t text_bytes_ = 0;  // texts, names and attributes the tree holds
  // The head element once one exists, implied or not; it tells reset_insertion_mode which side of
  // the head the parse is on.
  NodeId head_ = kNoNode;
  // The open form outside templates, or kNoNode.
  NodeId form_ = kNoNode;
  // The context element of a fragment parse; kNoNode when parsing a document.
  NodeId context_ = kNoNode;
  // Cleared by content that rules out replacing the body with a frameset.
  bool frameset_ok_ = true;
  // Turned on only around a call and off right after it.
  bool foster_parenting_ = false;
  // Set by pre, listing and textarea; feed clears it at the next token.
  bool skip_newline_ = false;
  // Set when an element was kept from opening; feed clears it after rechecking the mode.
  bool refused_push_ = false;
};

Document parse_html(std::string_view utf8, Budget& budget) {
  // A leading byte-order mark says how the text was encoded; it is not part of the document.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Only a leading mark is removed; a later one stays in the text.
  if (utf8.substr(0, kByteOrderMark.size()) == kByteOrderMark) utf8.remove_prefix(kByteOrderMark.size());
  Document document;
  TreeBuilder builder(document, utf8, budget);
  builder.run();
  return document;
}

Document parse_html(std::string_view utf8) {
  // The budget never stops this parse.
  Budget budget = Budget::unlimited();
  return parse_html(utf8, budget);
}

Document parse_html_fragment(std::string_view utf8, Namespace context_namespace,
                             std::string_view context_name) {
  Budget budget = Budget::unlimited();
  return parse_html_fragment(utf8, context_namespace, context_name, budget);
}

Document parse_html_pieces(std::span<const FragmentPiece> pieces, std::vector<NodeId>& slots,
                           Budget& budget) {
  // Only markup counts toward the size, so content pieces do not raise the copy budget or the node
  // reservation.
  std::size_t size = 0;
  for (const FragmentPiece& piece : pieces) size += piece.markup.size();
  Document document;
  // The tokenizer starts on an empty text, since each markup piece restarts it; the context is an
  // HTML body.
  TreeBuilder builder(document, std::string_view(), budget, size);
  builder.start_fragment(Namespace::Html, "body");
  builder.run_pieces(pieces, slots);
  return document;
}

Document parse_html_fragment(std::string_view utf8, Namespace context_namespace,
                             std::string_view context_name, Budget& budget) {
  Document document;
  // The context element decides the tokenizer's first state and the insertion mode before the
  // first token.
  TreeBuilder builder(document, utf8, budget);
  builder.start_fragment(context_namespace, context_name);
  builder.run();
  return document;
}

}  // namespace vel::html::parse
