#pragma once
// Reading a ZIP archive held whole in memory, through its central directory, under a size
// guard. Only what package readers need: stored and deflated entries, ZIP64, CRC-32 checked;
// anything an entry does not allow (encryption, other methods, damage) reads as absent, with
// the reason kept for the parts a reader cannot do without.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/budget.hpp"
#include "core/result.hpp"
#include "package/error.hpp"

struct libdeflate_decompressor;

namespace vel::package {

/// The least any archive may decompress to (64 MiB), whatever its size.
inline constexpr std::uint64_t kDecompressionFloor = 67108864;
/// How many times its own size an archive may decompress to.
inline constexpr std::uint64_t kDecompressionFactor = 100;

/// The guard's verdict: the limit for an archive, and whether a total exceeds it.
struct DecompressionLimit {
  bool exceeded = false;
  std::uint64_t limit = 0;
  bool operator==(const DecompressionLimit&) const = default;
};

/// Returns the limit max(100 × archive_length, saturating, 64 MiB) and whether total is
/// strictly greater than it.
DecompressionLimit decompression_limit(std::uint64_t total, std::uint64_t archive_length);

/// One entry of the central directory.
struct ZipEntry {
  std::string_view name;  // bytes as stored
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t local_header_offset = 0;
  // Where the entry's data starts, found through its local header's own lengths; nothing
  // when that header cannot be located.
  std::optional<std::uint64_t> data_offset;
};

/// What reading one entry gave: its content, or nothing and, when the entry exists, why it
/// cannot be read ("CRC-32 mismatch", "corrupt deflate stream", ...).
struct EntryRead {
  std::optional<std::string> content;
  std::string damage;  // empty when the entry was read or is not in the archive
};

/// An archive opened over borrowed bytes, with the running total of what it has inflated.
class ZipArchive {
 public:
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  /// Returns the archive over bytes (which must outlive it), or the reason it cannot be read:
  /// no end record, a directory outside the bytes or damaged, or several disks.
  static Result<ZipArchive, std::string> open(std::string_view bytes);

  /// Returns every central directory entry in directory order, duplicates included.
  std::span<const ZipEntry> entries() const { return entries_; }
  /// Returns the first entry named exactly name, or null.
  const ZipEntry* find(std::string_view name) const;
  /// Returns the length of the archive's bytes.
  std::uint64_t length() const { return bytes_.size(); }

  /// Returns an entry's content, nothing when it is absent or cannot be read, or TooLarge when
  /// its declared size would take the archive's running total past the guard's limit.
  Result<std::optional<std::string>, TooLarge> read(std::string_view name);
  /// Returns an entry's content or why it has none; fails as read does.
  Result<EntryRead, TooLarge> read_entry(std::string_view name);

 private:
  ZipArchive() = default;

  std::string_view bytes_;
  std::vector<ZipEntry> entries_;
  std::unordered_map<std::string_view, std::size_t> by_name_;
  // Declared sizes of every entry read so far: reading one entry many times costs as much as
  // reading many, so the guard bounds the sum rather than each read.
  std::uint64_t read_total_ = 0;
  struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const;
  };
  std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor_;
};

/// Returns the uncompressed sizes the directory declares for the entries whose local header is
/// found, added with saturation. Inflates nothing.
std::uint64_t declared_total(const ZipArchive& archive);

/// Returns the input size a conversion's budget counts for an archive: its length, or a
/// sixteenth of its declared content when that is more.
std::uint64_t budget_input_size(const ZipArchive& archive);

/// Returns TooLarge when the declared sizes of the entries whose local header is found, added
/// with saturation, exceed the limit for archive_length; nothing otherwise. Inflates nothing.
std::optional<TooLarge> check_declared_size(const ZipArchive& archive,
                                            std::uint64_t archive_length);

/// Returns an entry's bytes (see ZipArchive::read).
Result<std::optional<std::string>, TooLarge> read_part(ZipArchive& archive,
                                                       std::string_view name);

/// Returns an entry as text: as read_part, with invalid UTF-8 read as an absent entry.
Result<std::optional<std::string>, TooLarge> read_text_part(ZipArchive& archive,
                                                            std::string_view name);

/// Returns an XML document's bytes as UTF-8 text: UTF-8 as it is, UTF-16 decoded (told by its
/// byte-order mark, or without one by a first character "<" in two bytes); nothing when they
/// are neither, or when the budget's document tree refuses the decoded copy (the overrun
/// stays in the budget).
std::optional<std::string> xml_document_text(std::string bytes, Budget& budget);

/// Returns an XML entry as text: as read_part, decoded by xml_document_text, with an entry it
/// cannot decode read as absent.
Result<std::optional<std::string>, TooLarge> read_xml_text_part(ZipArchive& archive,
                                                                std::string_view name,
                                                                Budget& budget);

/// Returns a part a reader cannot do without, as UTF-8 text, or the failure that says why it
/// cannot be had: MissingPart showing `missing` (a static text) when the archive has no such
/// entry, DamagedPart when it cannot be read, NotUtf8, or TooLarge.
Result<std::string, PackageError> read_required_text_part(ZipArchive& archive,
                                                          std::string_view name,
                                                          std::string_view missing);

// ---- Entry names ------------------------------------------------------------------------

/// The two kinds of reference by which a part names another entry. They read escapes that
/// decode to no UTF-8, and "#", differently.
enum class EntryReference {
  /// A relationship's target: a segment whose escapes decode to no UTF-8 stays as written,
  /// and "#" is part of the name.
  Relationship,
  /// A link of a document's markup: bytes that are no UTF-8 read as U+FFFD, and the path ends
  /// at its first "#", written or escaped.
  Link,
};

/// Returns text with every "%" and two hexadecimal digits turned into that byte; when these
/// bytes are no UTF-8, text as written (Relationship) or each invalid sequence as U+FFFD (Link).
std::string percent_decode(std::string_view text, EntryReference kind);

/// Returns the folder an entry lies in: its name before the last "/" ("" at the root).
std::string_view entry_folder(std::string_view entry);

/// Returns the entry that a reference of kind names from folder: from the archive's root when
/// it starts with "/", else from folder; each segment percent-decoded, "." and empty segments
/// dropped, ".." taking one segment back but never leaving the archive.
std::string resolve_entry(std::string_view folder, std::string_view target, EntryReference kind);

/// Returns path read from folder as written, nothing decoded: the segments of both, "." and
/// empty ones dropped, ".." taking one segment back but never leaving the archive.
std::string join_entry_path(std::string_view folder, std::string_view path);

}  // namespace vel::package
