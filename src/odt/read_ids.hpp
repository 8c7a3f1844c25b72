#pragma once
// Identifiers of one ODT document: headings get one made from their text, bookmarks and the
// references to them one of the form anchor, anchor-1, …; all unique within the document.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "odt/read_styles.hpp"

namespace vel::odt {

/// Returns the identifier form of a text: its letters, digits, "-", "_" and "." lower-cased,
/// words split at white space and joined with "-".
std::string slug_id(std::string_view text);

/// The identifiers handed out so far and the keys (heading identifiers and bookmark names, in
/// one key space) that hold them.
class IdRegistry {
 public:
  /// Returns a new unique identifier for a heading's plain text, registered under itself.
  std::string heading_id(std::string_view text);
  /// Returns the identifier of a bookmark name: the one registered under it, or a new one.
  std::string anchor_id(std::string_view name);
  /// Returns anchor_id of the name of a bookmark, reference mark or section, and whether this
  /// is the first time the name stands as such a target: the identifier it gets then is the
  /// one links to "#name" reach.
  std::pair<std::string, bool> target_id(std::string_view name);
  /// Returns the identifier a link to "#fragment" reaches: that of the bookmark, reference
  /// mark or section named fragment (or, for "name|region", as links to sections are written,
  /// named name); null while no such target has been met.
  const std::string* link_target(std::string_view fragment) const;
  /// Returns the first identifier base, base-1, base-2, … from the base's counter on that no
  /// key holds; the counter moves past it.
  std::string unique_id(const std::string& base);
  /// Registers id under key, releasing the identifier the key held before.
  void assign_id(const std::string& key, const std::string& id);

 private:
  // Runs of numbers n, first to last, whose identifier (base for 0, else base-n) is held.
  using Runs = std::map<std::uint64_t, std::uint64_t>;

  void hold(const std::string& id);
  void release(const std::string& id);
  void mark(const std::string& id, bool held);

  TextMap<std::string> anchor_ids_;
  // Bookmark, reference mark and section names with the identifier each first got. Kept
  // apart from anchor_ids_, whose key a later heading may take over.
  TextMap<std::string> target_ids_;
  TextMap<std::uint64_t> used_ids_;
  TextMap<std::uint32_t> id_counters_;
  // The held identifiers by base and number, so the first free number after a counter is
  // found without trying every held one in turn.
  TextMap<Runs> held_numbers_;
};

}  // namespace vel::odt
