#pragma once
// Identifiers of one ODT document: headings get one made from their text, bookmarks and the
// references to them one of the form anchor, anchor-1, …; all unique within the document.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "odt/read_styles.hpp"

namespace vel::odt {

/// Returns the identifier form of a text: its letters, digits, "-", "_" and "." lower-cased,
/// words split at white space and joined with "-".
std::string slug_id(std::string_view text);

/// The identifiers handed out so far: each held by one element (a heading, a bookmark,
/// reference mark or section, a table or frame a link names), and the names links and
/// references reach them by.
class IdRegistry {
 public:
  /// Returns a new unique identifier for a heading's plain text; links to "#text|outline"
  /// reach the first heading of that text.
  std::string heading_id(std::string_view text);
  /// Returns the identifier of a bookmark name: the one registered under it, or a new one.
  std::string anchor_id(std::string_view name);
  /// Returns the identifier of a bookmark, reference mark or section named name, and whether
  /// this is the first such target of that name: the first gets the name's identifier (the
  /// one references to it reach), a later one a new identifier of its own.
  std::pair<std::string, bool> target_id(std::string_view name);
  /// Returns a new identifier for an element named name that links reach by the name and one
  /// of kinds ("|table" for a table), registered under each of these fragments.
  std::string element_id(std::string_view name, std::span<const std::string_view> kinds);
  /// Returns the identifier a link to "#fragment" reaches: that of the bookmark, reference
  /// mark or section named fragment (or, for "name|region", as links to sections are written,
  /// named name), of the first heading whose text is the fragment's before "|outline"
  /// (outline numbering such as "1.2." before the text is passed over), or of the element
  /// registered under the fragment; null while no such target has been met.
  const std::string* link_target(std::string_view fragment) const;
  /// Returns the first identifier base, base-1, base-2, … from the base's counter on that no
  /// element holds; the counter moves past it.
  std::string unique_id(const std::string& base);

 private:
  // Runs of numbers n, first to last, whose identifier (base for 0, else base-n) is held.
  using Runs = std::map<std::uint64_t, std::uint64_t>;

  // Marks id as held: unique_id never hands it out again.
  void hold(const std::string& id);
  // A new identifier anchor, anchor-1, … held from now on.
  std::string new_anchor();

  // Bookmark and reference names with the identifier each first got.
  TextMap<std::string> anchor_ids_;
  // Bookmark, reference mark and section names with the identifier the first target of the
  // name got: links to "#name" reach it.
  TextMap<std::string> target_ids_;
  // "text|outline" of headings, "name|table" and "name|frame" of elements links name, with
  // their identifiers.
  TextMap<std::string> element_ids_;
  TextMap<std::uint32_t> id_counters_;
  // The held identifiers by base and number, so the first free number after a counter is
  // found without trying every held one in turn.
  TextMap<Runs> held_numbers_;
};

}  // namespace vel::odt
