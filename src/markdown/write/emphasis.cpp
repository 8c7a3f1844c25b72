// Emphasis and strong delimiters settled with a whole list of inlines in view.
//
// The inline writer writes each emphasis and strong between the delimiters the tree gives it
// and notes where they stand (EmphasisRun). A CommonMark reader pairs delimiter runs by rules
// that look at the characters beside each run and at every other run of the list: a run opens
// or closes by what flanks it, runs side by side join into one, a closer takes the nearest
// opener that can pair with it (the rule of three), a strong takes two of a run's delimiters
// wherever both runs have them, and every delimiter left between a pair is shown as text. So
// whether delimiters read back as written is only known once the whole list is written, and
// it is settled then, in one of two forms:
//
// 1. The runs as written, each made able to open or close as it must: a letter beside it is
//    written as a character reference, whose "&" and ";" count as punctuation (an empty HTML
//    comment, where the character must stay as it is). This form is kept where it plainly
//    pairs (no mark inside another, no runs side by side), or where the readers' pairing,
//    simulated on it, gives each text the marks it has in the tree.
// 2. Otherwise a form that reads back by construction. A page shows an emphasis inside an
//    emphasis (and a strong inside a strong) as one, so what has to read back is, for each
//    text, whether it is emphasised and whether it is strong. The texts are walked in order
//    with at most one emphasis and one strong open: a mark opens where its kind starts being
//    shown and closes where it stops (a mark inside the other closes and opens again where
//    the outer one closes), white space standing outside. A mark opened inside the other is
//    written with the other delimiter character, and a mark opening where one of its
//    character closes takes the other character too. Runs of one character then alternate
//    opener and closer, each pair the only mark of its character open, so every closer pairs
//    with the opener before it, whatever the rule of three and the readers' differences say,
//    once each run can open or close as in the first form.
//
// The readers differ where a symbol stands beside a run (punctuation to newer readers, a
// letter to cmark-gfm), in how they remember a failed search for an opener, and in the tildes
// that cmark-gfm with its strikethrough, which reads gfm, looks past for the character beside
// a run: each run is made to open or close for all of them, and the first form is simulated
// in each reading. The delimiters of other marks (strikeout, superscript, subscript, quotes)
// are paired in the same list: the simulation pairs them too, and the characters beside them
// are never rewritten, so that they see what they saw when written.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/unicode.hpp"
#include "core/utf8.hpp"
#include "markdown/write/internal.hpp"

namespace vel::markdown {

// The working lists of the settling, kept by the writer from list to list so that each list
// of inlines does not allocate them anew.
struct EmphasisScratch {
  // Runs written side by side, replaced as one.
  struct Boundary {
    std::size_t begin;
    std::size_t end;
  };
  // The text between two boundaries (before the first, after the last).
  struct Segment {
    std::uint8_t marks = 0;  // shown on it in the tree
    bool blank = true;       // white space alone, which shows no mark
    std::uint32_t lead = 0;  // its white space at each end
    std::uint32_t trail = 0;
  };
  // A delimiter run to write: one or two of ch.
  struct Run {
    char ch;
    bool strong;
    bool opens;
  };
  // Where runs are written: at `at`, in place of the first-written runs up to `skip`.
  struct Place {
    std::size_t at;
    std::size_t skip;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    // By side (0 before the runs, 1 after them): the character there is written as a
    // reference, or an empty comment stands between it and the runs.
    std::array<bool, 2> rewrite{};
    std::array<bool, 2> comment{};
    bool linked = false;  // the character after it is the one before the next place
  };
  // A run of the simulated reading; one of another mark is paired only with its own kind.
  struct Delimiter {
    char ch;
    std::uint32_t length;
    std::uint32_t count;
    bool can_open;
    bool can_close;
    std::uint32_t place;
    int previous;
    int next;
    bool other = false;
  };

  std::vector<Boundary> boundaries;
  std::vector<Segment> segments;
  std::vector<Place> places;
  std::vector<Run> runs;
  std::vector<std::size_t> escapes;
  std::vector<Delimiter> delimiters;
  std::vector<int> shown;
  std::vector<std::array<std::uint32_t, 2>> lasts;
};

void EmphasisScratchDeleter::operator()(EmphasisScratch* scratch) const { delete scratch; }

namespace {

// What a character beside a delimiter run is to the readers: white space, punctuation, a
// symbol (punctuation to newer readers, velmoran's among them, a letter to cmark-gfm), or
// anything else, which keeps a run from opening or closing as a letter does; or unsure, where
// the gfm reader looks past tildes to a place whose runs may be taken out.
enum class Side : std::uint8_t { Space, Punct, Symbol, Other, Unsure };

// One way of reading the runs: whether symbols count as punctuation; whether the search for
// an opener remembers where it failed per kind of closer including whether that closer can
// open (CommonMark from 0.30, velmoran's reader) or only per length, and per character alone
// for "_" (cmark-gfm 0.29); and whether tildes beside a run are looked past for the
// character that flanks it (cmark-gfm with its strikethrough, which gfm is read by).
struct Reading {
  bool symbols;
  bool bottom_by_opening;
  bool past_tildes;
};

// cmark-gfm, markdown-it, velmoran's reader.
constexpr std::array<Reading, 3> kReadings = {
    {{false, false, true}, {false, true, false}, {true, true, false}}};

// The marks shown on a text, as bits.
constexpr std::uint8_t kEmph = 1;
constexpr std::uint8_t kStrong = 2;

struct Char {
  std::size_t begin;
  std::size_t end;
  char32_t c;
};

// Whether a run of ch can open in every reading, with this before and after it (a symbol
// taken for either).
bool can_open(char ch, Side before, Side after) {
  const bool left = after != Side::Space &&
                    (after == Side::Other || before == Side::Space || before == Side::Punct);
  if (ch == '*') return left;
  return left && (before == Side::Space || before == Side::Punct);
}

// Whether a run of ch can close in every reading.
bool can_close(char ch, Side before, Side after) {
  const bool right = before != Side::Space &&
                     (before == Side::Other || after == Side::Space || after == Side::Punct);
  if (ch == '*') return right;
  return right && (after == Side::Space || after == Side::Punct);
}

// A reference reads as the character it stands for, but for C1 controls, which HTML reads as
// other characters, and other controls, which it reads as none.
bool has_reference(char32_t c) { return (c >= 0x20 && c < 0x7F) || c >= 0xA0; }

class Settler {
 public:
  Settler(EmphasisScratch& scratch, std::string_view text, std::span<const EmphasisRun> runs,
          const KeptText& kept, MarkdownWriteFlavour flavour)
      : boundaries_(scratch.boundaries),
        segments_(scratch.segments),
        places_(scratch.places),
        runs_(scratch.runs),
        escapes_(scratch.escapes),
        delimiters_(scratch.delimiters),
        shown_(scratch.shown),
        lasts_(scratch.lasts),
        text_(text),
        given_(runs),
        kept_(kept),
        extended_(flavour == MarkdownWriteFlavour::Markdown),
        past_tildes_(flavour == MarkdownWriteFlavour::Gfm ||
                     flavour == MarkdownWriteFlavour::NotebookCell) {}

  // Returns the settled text, or nothing when the text stands as written.
  std::optional<std::string> settle() {
    if (stands_as_written()) return std::nullopt;
    boundaries_.clear();
    segments_.clear();
    places_.clear();
    runs_.clear();
    escapes_.clear();
    find_boundaries();
    plan_as_written();
    if (settle_places() && (flat_ || reads_back())) {
      if (!changed_) return std::nullopt;
      return assemble();
    }
    plan_by_construction();
    settle_places();
    return assemble();
  }

 private:
  using Boundary = EmphasisScratch::Boundary;
  using Segment = EmphasisScratch::Segment;
  using Run = EmphasisScratch::Run;
  using Place = EmphasisScratch::Place;
  using Delimiter = EmphasisScratch::Delimiter;

  std::optional<Char> char_before(std::size_t pos) const {
    if (pos == 0) return std::nullopt;
    std::size_t begin = pos - 1;
    while (begin > 0 && (static_cast<unsigned char>(text_[begin]) & 0xC0) == 0x80) --begin;
    std::size_t end = begin;
    const char32_t c = next_char(text_, end);
    return Char{begin, end, c};
  }

  std::optional<Char> char_after(std::size_t pos) const {
    if (pos >= text_.size()) return std::nullopt;
    std::size_t end = pos;
    const char32_t c = next_char(text_, end);
    return Char{pos, end, c};
  }

  Side side_of(char32_t c) const {
    if (is_flank_space(c)) return Side::Space;
    if (is_punctuation(c, false)) return Side::Punct;
    if (is_punctuation(c, true)) return extended_ ? Side::Punct : Side::Symbol;
    return Side::Other;
  }

  template <typename Range>
  static bool in_ranges(std::span<const Range> ranges, std::size_t pos) {
    auto it = std::upper_bound(ranges.begin(), ranges.end(), pos,
                               [](std::size_t p, const Range& r) { return p < r.begin; });
    return it != ranges.begin() && pos < std::prev(it)->end;
  }

  bool in_fixed(std::size_t pos) const { return in_ranges(kept_.fixed, pos); }

  // Whether a delimiter of another mark stands just before pos (or just after it).
  bool delimiter_before(std::size_t pos) const {
    return pos > 0 && in_ranges(kept_.delimiters, pos - 1);
  }
  bool delimiter_after(std::size_t pos) const { return in_ranges(kept_.delimiters, pos); }

  // Whether pos is inside a run as first written.
  bool in_boundary(std::size_t pos) const {
    auto it = std::upper_bound(boundaries_.begin(), boundaries_.end(), pos,
                               [](std::size_t p, const Boundary& b) { return p < b.begin; });
    return it != boundaries_.begin() && pos < std::prev(it)->end;
  }

  std::size_t segment_begin(std::size_t s) const { return s == 0 ? 0 : boundaries_[s - 1].end; }
  std::size_t segment_end(std::size_t s) const {
    return s == boundaries_.size() ? text_.size() : boundaries_[s].begin;
  }

  // Whether the runs as written read back without a change, as most lists' do: no mark stands
  // inside another, no two runs side by side, and each run can open or close as it must
  // (there each closer pairs with the opener before it). A tilde beside a run is left to
  // the full settling.
  bool stands_as_written() const {
    bool open = false;
    std::size_t last_end = std::string::npos;
    for (const EmphasisRun& run : given_) {
      if (run.opens == open || run.start == last_end) return false;
      open = run.opens;
      last_end = run.start + (run.strong ? 2 : 1);
      const std::optional<Char> before = char_before(run.start);
      const std::optional<Char> after = char_after(last_end);
      if ((before && before->c == '~') || (after && after->c == '~')) return false;
      const Side prev = before ? side_of(before->c) : Side::Space;
      const Side next = after ? side_of(after->c) : Side::Space;
      const char ch = text_[run.start];
      if (run.opens ? !can_open(ch, prev, next) : !can_close(ch, prev, next)) return false;
    }
    return true;
  }

  void find_boundaries() {
    int open = 0;
    for (const EmphasisRun& run : given_) {
      const std::size_t end = run.start + (run.strong ? 2 : 1);
      if (!boundaries_.empty() && boundaries_.back().end == run.start) {
        boundaries_.back().end = end;
        flat_ = false;
      } else {
        boundaries_.push_back({run.start, end});
      }
      if (run.opens && open > 0) flat_ = false;
      open += run.opens ? 1 : -1;
    }
    segments_.resize(boundaries_.size() + 1);
    std::size_t next_run = 0;
    int emph = 0;
    int strong = 0;
    for (std::size_t s = 0; s < segments_.size(); ++s) {
      if (s > 0) {
        for (; next_run < given_.size() && given_[next_run].start < boundaries_[s - 1].end;
             ++next_run) {
          int& count = given_[next_run].strong ? strong : emph;
          count += given_[next_run].opens ? 1 : -1;
        }
      }
      Segment& segment = segments_[s];
      segment.marks =
          static_cast<std::uint8_t>((emph > 0 ? kEmph : 0) | (strong > 0 ? kStrong : 0));
      const std::size_t begin = segment_begin(s);
      const Edges edges = split_edges(text_.substr(begin, segment_end(s) - begin));
      segment.blank = edges.core.empty();
      segment.lead = static_cast<std::uint32_t>(edges.lead.size());
      segment.trail = static_cast<std::uint32_t>(edges.trail.size());
    }
  }

  // The first form: the runs as written, one place per boundary.
  void plan_as_written() {
    places_.reserve(boundaries_.size());
    runs_.reserve(given_.size());
    std::size_t next_run = 0;
    for (const Boundary& boundary : boundaries_) {
      Place place{boundary.begin, boundary.end};
      place.first = static_cast<std::uint32_t>(runs_.size());
      for (; next_run < given_.size() && given_[next_run].start < boundary.end; ++next_run) {
        const EmphasisRun& run = given_[next_run];
        runs_.push_back({text_[run.start], run.strong, run.opens});
      }
      place.count = static_cast<std::uint32_t>(runs_.size()) - place.first;
      places_.push_back(place);
    }
    link_places();
  }

  void link_places() {
    for (std::size_t i = 0; i + 1 < places_.size(); ++i) {
      const std::optional<Char> after = char_after(places_[i].skip);
      places_[i].linked = after && after->end == places_[i + 1].at;
    }
  }

  // The character next to pos on one side (after: the one starting there).
  std::optional<Char> next_to(std::size_t pos, bool after) const {
    return after ? char_after(pos) : char_before(pos);
  }

  // The character beside place i on one side (after: past its runs).
  std::optional<Char> beside(std::size_t i, bool after) const {
    return next_to(after ? places_[i].skip : places_[i].at, after);
  }

  // Whether the character beside place i on one side is made punctuation already: by this
  // place, or by the linked place the same character stands beside.
  bool made_punct(std::size_t i, bool after) const {
    const Place& place = places_[i];
    if (place.comment[after] || place.rewrite[after]) return true;
    return after ? place.linked && places_[i + 1].rewrite[0]
                 : i > 0 && places_[i - 1].linked && places_[i - 1].rewrite[1];
  }

  // Whether a tilde stands beside place i on one side, which the gfm reader looks past.
  bool tilde_beside(std::size_t i, bool after) const {
    if (!past_tildes_ || places_[i].comment[after]) return false;
    const std::optional<Char> c = beside(i, after);
    return c && c->c == '~';
  }

  // What the character beside place i on one side is to a reading, which may look past
  // tildes.
  Side side(std::size_t i, bool after, bool past_tildes) const {
    if (made_punct(i, after)) return Side::Punct;
    std::optional<Char> c = beside(i, after);
    if (past_tildes && past_tildes_ && c && c->c == '~') {
      while (c && c->c == '~') c = next_to(after ? c->end : c->begin, after);
      if (c && by_construction_ && in_boundary(c->begin)) return Side::Unsure;
    }
    return c ? side_of(c->c) : edge_;
  }

  // Whether a character may be written as a reference: not one a delimiter of another mark
  // stands beside, which would then see punctuation where it saw a letter.
  bool rewritable(const Char& c) const {
    return has_reference(c.c) && !in_fixed(c.begin) && !delimiter_before(c.begin) &&
           !delimiter_after(c.end);
  }

  // A letter turned into a reference no longer keeps an underscore of text beside it from
  // opening or closing, and a backslash left single before it would escape the reference's
  // "&": either is escaped.
  void guard_neighbour(std::size_t pos, bool before) {
    if (pos >= text_.size() || in_boundary(pos)) return;
    if (plain_underscore_before(text_, pos + 1) ||
        (before && ends_in_lone_backslash(text_, 0, pos + 1))) {
      escapes_.push_back(pos);
    }
  }

  // Makes the character beside place i on one side punctuation: a reference, or where the
  // character must stay as it is (or is a tilde the gfm reader looks past), an empty comment
  // between it and the runs. Returns whether a character was rewritten.
  bool make_punct(std::size_t i, bool after) {
    changed_ = true;
    const Char c = *beside(i, after);
    if (tilde_beside(i, after) || !rewritable(c)) {
      places_[i].comment[after] = true;
      return false;
    }
    places_[i].rewrite[after] = true;
    if (after) {
      guard_neighbour(c.end, false);
    } else if (c.begin > 0) {
      guard_neighbour(c.begin - 1, true);
    }
    return true;
  }

  // Makes each run of place i able to open and close as it must, by turning the character
  // beside it into punctuation; returns false where that cannot be done. A tilde beside it is
  // punctuation to velmoran's reader, but the gfm reader looks past it: an empty comment
  // between them is punctuation to both.
  bool settle_place(std::size_t i, bool& changed_before) {
    const Place& place = places_[i];
    if (place.count == 0) return true;
    const std::size_t end = place.first + place.count;
    const auto turnable = [](Side side) { return side == Side::Symbol || side == Side::Other; };
    // Each pass turns one more side into punctuation, and then nothing is left to turn.
    for (int pass = 0; pass < 3; ++pass) {
      // By side, as in Place: whether it must be made punctuation, whether a tilde is there.
      std::array<bool, 2> need{};
      const std::array<bool, 2> tilde = {tilde_beside(i, false), tilde_beside(i, true)};
      for (const bool past : {false, true}) {
        if (past && !tilde[0] && !tilde[1]) break;
        const std::array<Side, 2> sides = {side(i, false, past), side(i, true, past)};
        if (sides[0] == Side::Unsure || sides[1] == Side::Unsure) {
          for (std::size_t at = 0; at < 2; ++at) need[at] = need[at] || sides[at] == Side::Unsure;
          continue;
        }
        for (std::size_t k = place.first; k < end;) {
          const bool first = k == place.first;
          const char ch = runs_[k].ch;
          bool opens = false;
          bool closes = false;
          for (; k < end && runs_[k].ch == ch; ++k) (runs_[k].opens ? opens : closes) = true;
          // What stands beside this run: the place's sides at its ends, runs elsewhere.
          const std::array<Side, 2> beside_run = {first ? sides[0] : Side::Punct,
                                                  k == end ? sides[1] : Side::Punct};
          const std::array<bool, 2> at_place = {first, k == end};
          // A run needs something other than white space on the side of its text and, but
          // beside a letter there, punctuation or white space on its other side (an opener's
          // text is after it, a closer's before it). What stands beside the place can be
          // made punctuation.
          for (const bool opening : {true, false}) {
            if (!(opening ? opens : closes)) continue;
            if (opening ? can_open(ch, beside_run[0], beside_run[1])
                        : can_close(ch, beside_run[0], beside_run[1])) {
              continue;
            }
            const std::size_t inner = opening ? 1 : 0;
            const std::size_t outer = 1 - inner;
            const std::size_t at = beside_run[inner] == Side::Space ? inner : outer;
            const bool fixable =
                at_place[at] && (tilde[at] || (at == outer && turnable(beside_run[at])));
            if (!fixable) return false;
            need[at] = true;
          }
        }
      }
      if (!need[0] && !need[1]) return true;
      if (need[0] && make_punct(i, false)) changed_before = true;
      if (need[1]) make_punct(i, true);
    }
    return false;
  }

  // Settles every place; a character turned into punctuation for one place is also beside the
  // place before when only it stands between them, which is then settled again.
  bool settle_places() {
    std::size_t i = 0;
    while (i < places_.size()) {
      bool changed_before = false;
      if (!settle_place(i, changed_before)) return false;
      if (changed_before && i > 0 && places_[i - 1].linked) {
        --i;
      } else {
        ++i;
      }
    }
    return true;
  }

  Side read_as(Side side, const Reading& reading) const {
    if (side != Side::Symbol) return side;
    return reading.symbols ? Side::Punct : Side::Other;
  }

  // Whether the first form reads back, in every reading, with each text's marks. The text
  // may stand at a line's start and end, or between brackets (a link's text), which a reader
  // takes for white space and for punctuation.
  bool reads_back() {
    const bool at_edges =
        !places_.empty() && (places_.front().at == 0 || places_.back().skip == text_.size());
    for (const Side edge : {Side::Space, Side::Punct}) {
      if (edge == Side::Punct && !at_edges) break;
      edge_ = edge;
      bool symbols = false;
      for (const Reading& reading : kReadings) {
        // The symbols' reading differs only where a symbol stands beside a run; the extended
        // flavour is read by velmoran's reader alone.
        if (extended_ && !reading.symbols) continue;
        if (reading.symbols && !extended_ && !symbols) continue;
        if (!read(reading, symbols)) return false;
      }
    }
    edge_ = Side::Space;
    return true;
  }

  // Adds the delimiters of other marks that stand before pos.
  void read_other_delimiters(std::size_t& next, std::size_t pos) {
    const std::span<const MarkDelimiter> others = kept_.delimiters;
    for (; next < others.size() && others[next].begin < pos; ++next) {
      const MarkDelimiter& d = others[next];
      if (!d.opens && !d.closes) continue;
      const auto length = static_cast<std::uint32_t>(d.end - d.begin);
      delimiters_.push_back({text_[d.begin], length, 1, d.opens, d.closes, 0, -1, -1, true});
    }
  }

  bool read(const Reading& reading, bool& symbols) {
    delimiters_.clear();
    std::size_t next_other = 0;
    for (std::size_t i = 0; i < places_.size(); ++i) {
      const Place& place = places_[i];
      read_other_delimiters(next_other, place.at);
      const Side before_seen = side(i, false, reading.past_tildes);
      const Side after_seen = side(i, true, reading.past_tildes);
      symbols = symbols || before_seen == Side::Symbol || after_seen == Side::Symbol;
      const Side before = read_as(before_seen, reading);
      const Side after = read_as(after_seen, reading);
      const std::size_t end = place.first + place.count;
      for (std::size_t k = place.first; k < end;) {
        const bool first = k == place.first;
        const char ch = runs_[k].ch;
        std::uint32_t length = 0;
        for (; k < end && runs_[k].ch == ch; ++k) length += runs_[k].strong ? 2 : 1;
        const Side prev = first ? before : Side::Punct;
        const Side next = k == end ? after : Side::Punct;
        Delimiter d{ch, length, length, false, false, static_cast<std::uint32_t>(i), -1, -1};
        // Flanking as the readers work it out for this reading.
        const bool left = next != Side::Space &&
                          (next != Side::Punct || prev == Side::Space || prev == Side::Punct);
        const bool right = prev != Side::Space &&
                           (prev != Side::Punct || next == Side::Space || next == Side::Punct);
        if (ch == '*') {
          d.can_open = left;
          d.can_close = right;
        } else {
          d.can_open = left && (!right || prev == Side::Punct);
          d.can_close = right && (!left || next == Side::Punct);
        }
        // A run that can do neither is shown as text.
        if (!d.can_open && !d.can_close) return false;
        delimiters_.push_back(d);
      }
    }
    read_other_delimiters(next_other, text_.size());
    return pair_delimiters(reading) && shows_marks();
  }

  // Pairs the closing delimiter of another mark with the nearest opening one of its kind; a
  // reader takes every delimiter between them for text. Returns whether they pair so.
  bool pair_other(int current) {
    const Delimiter& closer = delimiters_[static_cast<std::size_t>(current)];
    int opener = closer.previous;
    for (; opener >= 0; opener = delimiters_[static_cast<std::size_t>(opener)].previous) {
      const Delimiter& o = delimiters_[static_cast<std::size_t>(opener)];
      if (o.other && o.can_open && o.ch == closer.ch && o.length == closer.length) break;
    }
    if (opener < 0 || delimiters_[static_cast<std::size_t>(opener)].next != current) return false;
    delimiters_[static_cast<std::size_t>(opener)].count = 0;
    delimiters_[static_cast<std::size_t>(current)].count = 0;
    remove(opener);
    return true;
  }

  void remove(int index) {
    Delimiter& d = delimiters_[static_cast<std::size_t>(index)];
    if (d.previous >= 0) delimiters_[static_cast<std::size_t>(d.previous)].next = d.next;
    if (d.next >= 0) delimiters_[static_cast<std::size_t>(d.next)].previous = d.previous;
    d.previous = d.next = -1;
  }

  // CommonMark's pairing of delimiter runs ("process emphasis"), noting what each pair shows
  // over the segments between them; returns whether every delimiter was used.
  bool pair_delimiters(const Reading& reading) {
    const int count = static_cast<int>(delimiters_.size());
    for (int k = 0; k < count; ++k) {
      delimiters_[static_cast<std::size_t>(k)].previous = k - 1;
      delimiters_[static_cast<std::size_t>(k)].next = k + 1 < count ? k + 1 : -1;
    }
    shown_.assign(2 * (segments_.size() + 1), 0);
    std::array<int, 12> bottoms;
    bottoms.fill(-1);
    const auto slot = [&](const Delimiter& d) {
      if (!reading.bottom_by_opening) {
        return d.ch == '_' ? 0 : 1 + static_cast<int>(d.length % 3);
      }
      return (d.ch == '_' ? 6 : 0) + (d.can_open ? 3 : 0) + static_cast<int>(d.length % 3);
    };
    int current = count > 0 ? 0 : -1;
    while (current >= 0) {
      Delimiter& closer = delimiters_[static_cast<std::size_t>(current)];
      if (!closer.can_close) {
        current = closer.next;
        continue;
      }
      if (closer.other) {
        if (!pair_other(current)) return false;
        const int next = closer.next;
        remove(current);
        current = next;
        continue;
      }
      const int bottom_slot = slot(closer);
      int opener = closer.previous;
      for (; opener >= 0 && opener > bottoms[static_cast<std::size_t>(bottom_slot)];
           opener = delimiters_[static_cast<std::size_t>(opener)].previous) {
        const Delimiter& o = delimiters_[static_cast<std::size_t>(opener)];
        if (o.other || o.ch != closer.ch || !o.can_open) continue;
        const bool both = o.can_close || closer.can_open;
        if (!both || (o.length + closer.length) % 3 != 0 ||
            (o.length % 3 == 0 && closer.length % 3 == 0)) {
          break;
        }
      }
      if (opener < 0 || opener <= bottoms[static_cast<std::size_t>(bottom_slot)]) {
        bottoms[static_cast<std::size_t>(bottom_slot)] = closer.previous;
        const int next = closer.next;
        if (!closer.can_open) remove(current);
        current = next;
        continue;
      }
      Delimiter& o = delimiters_[static_cast<std::size_t>(opener)];
      const std::uint32_t use = closer.count >= 2 && o.count >= 2 ? 2 : 1;
      const std::size_t kind = use == 2 ? 1 : 0;
      shown_[2 * (o.place + 1) + kind] += 1;
      shown_[2 * (closer.place + 1) + kind] -= 1;
      o.count -= use;
      closer.count -= use;
      for (int k = o.next; k >= 0 && k != current;) {
        const int next = delimiters_[static_cast<std::size_t>(k)].next;
        // A run left between a pair is shown as text.
        if (delimiters_[static_cast<std::size_t>(k)].count > 0) return false;
        remove(k);
        k = next;
      }
      if (o.count == 0) remove(opener);
      if (closer.count == 0) {
        const int next = closer.next;
        remove(current);
        current = next;
      }
    }
    return std::all_of(delimiters_.begin(), delimiters_.end(),
                       [](const Delimiter& d) { return d.count == 0; });
  }

  // Whether each segment that shows words shows the marks it has in the tree.
  bool shows_marks() const {
    int emph = 0;
    int strong = 0;
    for (std::size_t s = 0; s < segments_.size(); ++s) {
      emph += shown_[2 * s];
      strong += shown_[2 * s + 1];
      const std::uint8_t marks =
          static_cast<std::uint8_t>((emph > 0 ? kEmph : 0) | (strong > 0 ? kStrong : 0));
      if (!segments_[s].blank && marks != segments_[s].marks) return false;
    }
    return true;
  }

  // ---- The second form ---------------------------------------------------------------------

  // Adds a place at pos, which is boundary b's start when b is given, after empty places for
  // the boundaries before it; returns its index (the last place, when it stands there too).
  std::size_t place_at(std::size_t pos, std::optional<std::size_t> b) {
    const std::size_t until = b ? *b : static_cast<std::size_t>(
        std::lower_bound(boundaries_.begin(), boundaries_.end(), pos,
                         [](const Boundary& x, std::size_t p) { return x.begin < p; }) -
        boundaries_.begin());
    for (; next_boundary_ < until; ++next_boundary_) {
      const Boundary& boundary = boundaries_[next_boundary_];
      places_.push_back({boundary.begin, boundary.end, static_cast<std::uint32_t>(runs_.size())});
    }
    if (b && next_boundary_ == *b) {
      ++next_boundary_;
      places_.push_back({boundaries_[*b].begin, boundaries_[*b].end,
                         static_cast<std::uint32_t>(runs_.size())});
    } else if (places_.empty() || places_.back().at != pos) {
      places_.push_back({pos, pos, static_cast<std::uint32_t>(runs_.size())});
    }
    return places_.size() - 1;
  }

  // The place where the marks of segment s close: after its last character that is not white
  // space (at the boundary after it when nothing follows that character).
  std::size_t place_after(std::size_t s) {
    const std::size_t end = segment_end(s);
    const std::size_t trail = segments_[s].trail;
    if (trail == 0 && s < boundaries_.size()) return place_at(boundaries_[s].begin, s);
    return place_at(end - trail, std::nullopt);
  }

  // The place where the marks of segment s open: before its first character that is not white
  // space (at the boundary before it when that character opens it).
  std::size_t place_before(std::size_t s) {
    const std::size_t lead = segments_[s].lead;
    if (lead == 0 && s > 0) return place_at(boundaries_[s - 1].begin, s - 1);
    return place_at(segment_begin(s) + lead, std::nullopt);
  }

  void add_run(std::size_t place, char ch, bool strong, bool opens) {
    runs_.push_back({ch, strong, opens});
    ++places_[place].count;
  }

  void plan_by_construction() {
    places_.clear();
    runs_.clear();
    escapes_.clear();
    next_boundary_ = 0;
    by_construction_ = true;
    // For each segment that shows words, how far each of its marks goes on being shown (the
    // last such segment up to which no segment between drops it), to open first the mark
    // that lasts longer.
    const std::size_t n = segments_.size();
    std::vector<std::array<std::uint32_t, 2>>& lasts = lasts_;
    lasts.assign(n, {});
    std::optional<std::size_t> later;  // the next segment that shows words
    std::uint8_t kept = kEmph | kStrong;  // marks held by the blank segments up to it
    for (std::size_t s = n; s-- > 0;) {
      const Segment& segment = segments_[s];
      if (segment.blank) {
        kept &= segment.marks;
        continue;
      }
      for (std::size_t k = 0; k < 2; ++k) {
        const std::uint8_t bit = k == 0 ? kEmph : kStrong;
        const bool goes_on = later && (kept & bit) != 0 && (segments_[*later].marks & bit) != 0;
        lasts[s][k] = goes_on ? lasts[*later][k] : static_cast<std::uint32_t>(s);
      }
      later = s;
      kept = kEmph | kStrong;
    }

    struct Open {
      std::uint8_t mark;
      char ch;
    };
    std::array<Open, 2> open{};
    std::size_t depth = 0;
    const auto close_to = [&](std::size_t place, std::size_t keep) {
      for (; depth > keep; --depth) {
        add_run(place, open[depth - 1].ch, open[depth - 1].mark == kStrong, false);
      }
    };
    const auto open_mark = [&](std::size_t place, std::uint8_t mark) {
      char ch = '*';
      if (depth > 0) {
        ch = open[0].ch == '*' ? '_' : '*';
      } else if (places_[place].count > 0 && runs_.back().ch == '*') {
        // A closer of stars just before would join this opener.
        ch = '_';
      }
      add_run(place, ch, mark == kStrong, true);
      open[depth++] = {mark, ch};
    };

    std::optional<std::size_t> before;  // the last segment that shows words
    kept = kEmph | kStrong;
    for (std::size_t s = 0; s < n; ++s) {
      const Segment& segment = segments_[s];
      if (segment.blank) {
        kept &= segment.marks;
        continue;
      }
      const std::uint8_t stays = before ? segments_[*before].marks & kept & segment.marks : 0;
      std::size_t keep = depth;
      for (std::size_t d = 0; d < depth; ++d) {
        if ((stays & open[d].mark) == 0) {
          keep = d;
          break;
        }
      }
      if (keep < depth) close_to(place_after(*before), keep);
      std::uint8_t wanted = segment.marks;
      for (std::size_t d = 0; d < depth; ++d) wanted &= static_cast<std::uint8_t>(~open[d].mark);
      if (wanted != 0) {
        const std::size_t place = place_before(s);
        if (wanted == (kEmph | kStrong)) {
          const bool strong_first = lasts[s][1] > lasts[s][0];
          open_mark(place, strong_first ? kStrong : kEmph);
          open_mark(place, strong_first ? kEmph : kStrong);
        } else {
          open_mark(place, wanted);
        }
      }
      before = s;
      kept = kEmph | kStrong;
    }
    if (before && depth > 0) close_to(place_after(*before), 0);
    for (; next_boundary_ < boundaries_.size(); ++next_boundary_) {
      const Boundary& boundary = boundaries_[next_boundary_];
      places_.push_back({boundary.begin, boundary.end, static_cast<std::uint32_t>(runs_.size())});
    }
    link_places();
    guard_empty_places();
  }

  // A boundary whose runs are all taken out must not leave two characters side by side that
  // make syntax together, nor a line that starts with one.
  void guard_empty_places() {
    for (Place& place : places_) {
      if (place.count > 0 || place.at == place.skip) continue;
      const std::optional<Char> before = char_before(place.at);
      const std::optional<Char> after = char_after(place.skip);
      if (!after || is_flank_space(after->c)) continue;
      // (A comment opening a line would open a block of HTML; a delimiter there sees white
      // space, which does it no harm.)
      const bool line_start = !before || before->c == '\n';
      if (!line_start && (delimiter_before(place.at) || delimiter_after(place.skip))) {
        // A delimiter of another mark saw punctuation there, and still does.
        place.comment[1] = true;
        continue;
      }
      if (line_start) {
        // Text that the writer left plain after a delimiter could start a list item, a
        // heading underline or a definition there.
        if (after->c < 0x80 && (std::string_view("-+=:").find(static_cast<char>(after->c)) !=
                                    std::string_view::npos ||
                                is_ascii_digit(after->c))) {
          place.rewrite[1] = rewritable(*after);
        }
        continue;
      }
      if (before->c < 0x80 && std::string_view("!]`~^&\\-.<$").find(static_cast<char>(
                                    before->c)) != std::string_view::npos) {
        place.comment[1] = true;
      }
    }
  }

  // ---- Writing ---------------------------------------------------------------------------------

  // Appends text_[from, to), the characters to escape inside it escaped.
  void copy(std::string& out, std::size_t from, std::size_t to) {
    while (next_escape_ < escapes_.size() && escapes_[next_escape_] < to) {
      const std::size_t at = escapes_[next_escape_++];
      if (at < from) continue;
      out.append(text_, from, at - from);
      out += '\\';
      from = at;
    }
    out.append(text_, from, to - from);
  }

  // Appends what stands before a run: a backslash that nothing escapes would escape it.
  static void guard_backslash(std::string& out) {
    if (ends_in_lone_backslash(out, 0, out.size())) out += '\\';
  }

  std::string assemble() {
    std::sort(escapes_.begin(), escapes_.end());
    escapes_.erase(std::unique(escapes_.begin(), escapes_.end()), escapes_.end());
    next_escape_ = 0;
    std::string out;
    out.reserve(text_.size() + 16);
    std::size_t pos = 0;
    for (std::size_t i = 0; i <= places_.size(); ++i) {
      std::size_t to = i < places_.size() ? places_[i].at : text_.size();
      if (i > 0 && places_[i - 1].rewrite[1]) {
        const Char c = *char_after(pos);
        append_character_reference(out, c.c);
        pos = c.end;
      }
      if (i == places_.size()) {
        copy(out, pos, to);
        break;
      }
      const Place& place = places_[i];
      const bool already = i > 0 && places_[i - 1].linked && places_[i - 1].rewrite[1];
      if (place.rewrite[0] && !already) {
        const Char c = *char_before(to);
        copy(out, pos, c.begin);
        append_character_reference(out, c.c);
      } else if (to > pos) {
        copy(out, pos, to);
      }
      if (place.count > 0 || place.comment[0] || place.comment[1]) guard_backslash(out);
      if (place.comment[0]) out += kComment;
      for (std::size_t k = place.first; k < place.first + place.count; ++k) {
        out.append(runs_[k].strong ? 2 : 1, runs_[k].ch);
      }
      if (place.comment[1]) out += kComment;
      pos = place.skip;
    }
    return out;
  }

  std::vector<Boundary>& boundaries_;
  std::vector<Segment>& segments_;
  std::vector<Place>& places_;
  std::vector<Run>& runs_;
  std::vector<std::size_t>& escapes_;
  std::vector<Delimiter>& delimiters_;
  std::vector<int>& shown_;
  std::vector<std::array<std::uint32_t, 2>>& lasts_;
  std::string_view text_;
  std::span<const EmphasisRun> given_;
  const KeptText& kept_;
  bool extended_;
  bool past_tildes_;
  // Whether no mark stands inside another and no two runs side by side: each closer then
  // pairs with the opener before it once every run can open or close as it must.
  bool flat_ = true;
  // Set for the second form, whose places may leave a first-written run out.
  bool by_construction_ = false;
  // What the text's ends are to a reader while a reading is simulated.
  Side edge_ = Side::Space;
  bool changed_ = false;
  std::size_t next_escape_ = 0;
  std::size_t next_boundary_ = 0;
};

}  // namespace

std::string settle_emphasis(MarkdownWriter& w, std::string text,
                            std::span<const EmphasisRun> runs, const KeptText& kept) {
  if (runs.empty()) return text;
  if (!w.emphasis_scratch) w.emphasis_scratch.reset(new EmphasisScratch);
  Settler settler(*w.emphasis_scratch, text, runs, kept, w.flavour);
  std::optional<std::string> settled = settler.settle();
  return settled ? std::move(*settled) : std::move(text);
}

}  // namespace vel::markdown
