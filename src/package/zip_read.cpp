/*
 * Reads a Zip archive held in memory and gives access to its entries by name. `open` finds the end
 * record by scanning back from the end, takes ZIP64 values when a locator precedes it, and walks
 * the central directory into an entry list plus a name index. `read_entry` then checks an entry,
 * stores or inflates it with libdeflate into a buffer of the declared size, and checks its CRC-32.
 * A running total of declared sizes is kept against a limit derived from the archive length. Free
 * functions build on `read`: they check up front the sizes the directory declares, require UTF-8,
 * turn UTF-16 XML into UTF-8 under a budget, and resolve relative, percent-encoded entry
 * references into normalised paths.
 */
#include "package/zip_read.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "package/bytes.hpp"

namespace vel::package {
namespace {

// Record signatures, fixed record lengths and field ids. Fields are read at fixed offsets from
// each record start with `le16`, `le32` and `le64`.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
// The longest comment the end record allows, and so how far back the scan for that record may go.
constexpr std::size_t kMaxCommentLength = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kEncryptedFlag = 0x0001;

// Clamps at the largest value instead of wrapping. For example, (max - 1) + 5 gives max, so a
// running total can only grow.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  return a > max - b ? max : a + b;
}

// True when [offset, offset + size) lies inside n bytes, without overflowing.
bool fits(std::uint64_t offset, std::uint64_t size, std::uint64_t n) {
  // Subtracting instead of adding avoids overflow. For example, offset 10 and size 5 in 12 bytes
  // gives 5 <= 2, which is false.
  return offset <= n && size <= n - offset;
}

std::string invalid(std::string_view what) { return "invalid Zip archive: " + std::string(what); }

const std::string kMultiDisk = "unsupported Zip archive: multi-disk archives are not supported";

// The values a ZIP64 extra field replaces: each 32-bit field that holds its maximum is taken
// from the field, in this order. Fails when the field is too short for them.
bool apply_zip64_extra(std::string_view extra, ZipEntry& entry) {
  std::size_t i = 0;
  while (i + 4 <= extra.size()) {
    const std::uint16_t id = le16(extra, i);
    const std::uint16_t size = le16(extra, i + 2);
    if (i + 4 + size > extra.size()) break;
    if (id == kZip64ExtraId) {
      const std::string_view field = extra.substr(i + 4, size);
      std::size_t at = 0;
      auto take = [&](std::uint64_t& value) {
        if (at + 8 > field.size()) return false;
        value = le64(field, at);
        at += 8;
        return true;
      };
      if (entry.uncompressed_size == 0xFFFFFFFF && !take(entry.uncompressed_size)) return false;
      if (entry.compressed_size == 0xFFFFFFFF && !take(entry.compressed_size)) return false;
      if (entry.local_header_offset == 0xFFFFFFFF && !take(entry.local_header_offset)) {
        return false;
      }
      return true;
    }
    i += 4 + size;
  }
  return true;
}

}  // namespace

// The limit is the archive length times `kDecompressionFactor`, clamped to the largest value on
// overflow, and never less than `kDecompressionFloor`. Only a total strictly above it counts as
// exceeded.
DecompressionLimit decompression_limit(std::uint64_t total, std::uint64_t archive_length) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t scaled =
      archive_length > max / kDecompressionFactor ? max : archive_length * kDecompressionFactor;
  const std::uint64_t limit = std::max(scaled, kDecompressionFloor);
  return {total > limit, limit};
}

void ZipArchive::DecompressorDeleter::operator()(libdeflate_decompressor* d) const {
  libdeflate_free_decompressor(d);
}

ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

// The scan starts with the record flush at the end, where n - 22 is the first candidate, and moves
// back one byte at a time down to `lowest`.
Result<ZipArchive, std::string> ZipArchive::open(std::string_view bytes) {
  const std::size_t n = bytes.size();
  if (n < kEndSize) return Err{invalid("too short to hold an end of central directory record")};
  // The end record sits at the very end unless a comment follows it; look back no further
  // than the longest comment allows.
  std::size_t end = n - kEndSize;
  const std::size_t lowest = end > kMaxCommentLength ? end - kMaxCommentLength : 0;
  while (le32(bytes, end) != kEndSignature) {
    if (end == lowest) return Err{invalid("could not find the end of central directory record")};
    --end;
  }
  // Values from the plain end record; a ZIP64 record may override each of them.
  std::uint64_t disk = le16(bytes, end + 4);
  std::uint64_t directory_disk = le16(bytes, end + 6);
  std::uint64_t entries_here = le16(bytes, end + 8);
  std::uint64_t entry_count = le16(bytes, end + 10);
  std::uint64_t directory_size = le32(bytes, end + 12);
  std::uint64_t directory_offset = le32(bytes, end + 16);

  // A ZIP64 locator only counts when it sits directly before the end record. Its record offset is
  // bounds-checked before anything is read there.
  if (end >= kZip64LocatorSize && le32(bytes, end - kZip64LocatorSize) == kZip64LocatorSignature) {
    const std::size_t locator = end - kZip64LocatorSize;
    const std::uint64_t record_disk = le32(bytes, locator + 4);
    const std::uint64_t record = le64(bytes, locator + 8);
    const std::uint64_t disks = le32(bytes, locator + 16);
    if (record_disk != 0 || disks > 1) return Err{kMultiDisk};
    if (!fits(record, kZip64EndSize, n) || le32(bytes, record) != kZip64EndSignature) {
      return Err{invalid("could not find the ZIP64 end of central directory record")};
    }
    disk = le32(bytes, record + 16);
    directory_disk = le32(bytes, record + 20);
    entries_here = le64(bytes, record + 24);
    entry_count = le64(bytes, record + 32);
    directory_size = le64(bytes, record + 40);
    directory_offset = le64(bytes, record + 48);
  }
  // Only single-disk archives are accepted, so every entry must be on this disk.
  if (disk != 0 || directory_disk != 0 || entries_here != entry_count) return Err{kMultiDisk};
  if (!fits(directory_offset, directory_size, n)) {
    return Err{invalid("the central directory lies outside the archive")};
  }

  ZipArchive archive;
  archive.bytes_ = bytes;
  const std::string_view directory = bytes.substr(directory_offset, directory_size);
  std::size_t at = 0;
  // The count is only believed as far as the directory's bytes go: nothing is reserved from
  // it, and each entry must fit.
  for (std::uint64_t i = 0; i < entry_count; ++i) {
    if (!fits(at, kCentralSize, directory.size()) ||
        le32(directory, at) != kCentralSignature) {
      return Err{invalid("damaged central directory entry")};
    }
    ZipEntry entry;
    entry.flags = le16(directory, at + 8);
    entry.method = le16(directory, at + 10);
    entry.crc32 = le32(directory, at + 16);
    entry.compressed_size = le32(directory, at + 20);
    entry.uncompressed_size = le32(directory, at + 24);
    const std::size_t name_length = le16(directory, at + 28);
    const std::size_t extra_length = le16(directory, at + 30);
    const std::size_t comment_length = le16(directory, at + 32);
    entry.local_header_offset = le32(directory, at + 42);
    // The whole record, including the variable name, extra field and comment, must fit before any
    // of them is sliced.
    const std::size_t record = kCentralSize + name_length + extra_length + comment_length;
    if (!fits(at, record, directory.size())) return Err{invalid("damaged central directory entry")};
    entry.name = directory.substr(at + kCentralSize, name_length);
    const std::string_view extra = directory.substr(at + kCentralSize + name_length, extra_length);
    if (!apply_zip64_extra(extra, entry)) {
      return Err{invalid("damaged ZIP64 extra field")};
    }
    const std::uint64_t local = entry.local_header_offset;
    // The data follows the local header's own name and extra lengths, which can differ from the
    // central ones. If no local header is found, `data_offset` stays empty and reading the entry
    // reports damage.
    if (fits(local, kLocalSize, n) && le32(bytes, local) == kLocalSignature) {
      const std::uint64_t data =
          local + kLocalSize + le16(bytes, local + 26) + le16(bytes, local + 28);
      if (data <= n) entry.data_offset = data;
    }
    // For a repeated name, the index keeps the first entry, but the list keeps every entry and
    // `declared_total` counts them all.
    archive.by_name_.emplace(entry.name, archive.entries_.size());  // the first name wins
    archive.entries_.push_back(entry);
    at += record;
  }
  return archive;
}

const ZipEntry* ZipArchive::find(std::string_view name) const {
  const auto it = by_name_.find(name);
  // The pointer refers into `entries_`.
  return it == by_name_.end() ? nullptr : &entries_[it->second];
}

// Keeps only the content, so damage and absence both come back as an empty value.
Result<std::optional<std::string>, TooLarge> ZipArchive::read(std::string_view name) {
  auto entry = read_entry(name);
  if (!entry) return Err{entry.error()};
  return std::move(entry->content);
}

// Four outcomes: a name not found gives no content and no reason, a damaged entry gives no content
// and a reason, a running total over the limit gives TooLarge, and success gives the content. All
// damage checks that need no data run before the size is charged.
Result<EntryRead, TooLarge> ZipArchive::read_entry(std::string_view name) {
  const auto damaged = [](std::string reason) {
    return EntryRead{std::nullopt, std::move(reason)};
  };
  const ZipEntry* entry = find(name);
  if (entry == nullptr) return EntryRead{};
  if (!entry->data_offset) return damaged("local header not found");
  if ((entry->flags & kEncryptedFlag) != 0) return damaged("encrypted entry");
  // 0 is stored and 8 is deflate.
  if (entry->method != 0 && entry->method != 8) {
    return damaged("unsupported compression method " + std::to_string(entry->method));
  }
  if (!fits(*entry->data_offset, entry->compressed_size, bytes_.size())) {
    return damaged("data runs past the end of the archive");
  }
  const std::string declared = std::to_string(entry->uncompressed_size);
  if (entry->method == 0 && entry->compressed_size != entry->uncompressed_size) {
    return damaged("sizes disagree: " + std::to_string(entry->compressed_size) +
                   " bytes stored, " + declared + " declared");
  }
  // The total is charged before inflating, so a stream found corrupt afterwards still counts.
  // Reading the same entry twice counts twice.
  const std::uint64_t total = saturating_add(read_total_, entry->uncompressed_size);
  const auto verdict = decompression_limit(total, bytes_.size());
  if (verdict.exceeded) return Err{TooLarge{total, verdict.limit, TooLarge::Counted::Read}};
  read_total_ = total;

  const std::string_view data = bytes_.substr(*entry->data_offset, entry->compressed_size);
  std::string content;
  if (entry->method == 0) {
    content.assign(data);
  } else {
    // Allocated on first deflate use and reused for later entries.
    if (!decompressor_) {
      decompressor_.reset(libdeflate_alloc_decompressor());
      if (!decompressor_) throw std::bad_alloc();
    }
    // The buffer is exactly the declared size, so a stream that would inflate past it stops
    // there instead of growing it: the guard's sums hold for what is really allocated.
    content.resize(entry->uncompressed_size);
    std::size_t produced = 0;
    const auto status = libdeflate_deflate_decompress(decompressor_.get(), data.data(),
                                                      data.size(), content.data(),
                                                      content.size(), &produced);
    if (status == LIBDEFLATE_INSUFFICIENT_SPACE) {
      return damaged("sizes disagree: inflates past the " + declared + " bytes declared");
    }
    if (status != LIBDEFLATE_SUCCESS) return damaged("corrupt deflate stream");
    // A stream that ends early leaves the buffer partly filled, and this is reported as a size
    // mismatch.
    if (produced != content.size()) {
      return damaged("sizes disagree: " + std::to_string(produced) + " bytes inflated, " +
                     declared + " declared");
    }
  }
  // The checksum covers stored and inflated content alike.
  if (libdeflate_crc32(0, content.data(), content.size()) != entry->crc32) {
    return damaged("CRC-32 mismatch");
  }
  return EntryRead{std::move(content), {}};
}

// Only entries whose data could be located are summed; the sum saturates instead of wrapping.
std::uint64_t declared_total(const ZipArchive& archive) {
  std::uint64_t total = 0;
  for (const auto& entry : archive.entries()) {
    if (entry.data_offset) total = saturating_add(total, entry.uncompressed_size);
  }
  return total;
}

std::uint64_t budget_input_size(const ZipArchive& archive) {
  // Real packages inflate to a few times their size, text-heavy ones to ten or so; a
  // sixteenth of what is declared leaves room for them while a bomb's padding of empty
  // bytes counts for little.
  return std::max(archive.length(), declared_total(archive) / 16);
}

// Checks the whole directory's declared sizes before anything is inflated, against the same limit
// `read_entry` applies per read.
std::optional<TooLarge> check_declared_size(const ZipArchive& archive,
                                            std::uint64_t archive_length) {
  const std::uint64_t total = declared_total(archive);
  const auto verdict = decompression_limit(total, archive_length);
  if (!verdict.exceeded) return std::nullopt;
  return TooLarge{total, verdict.limit};
}

Result<std::optional<std::string>, TooLarge> read_part(ZipArchive& archive,
                                                       std::string_view name) {
  return archive.read(name);
}

Result<std::optional<std::string>, TooLarge> read_text_part(ZipArchive& archive,
                                                            std::string_view name) {
  auto part = archive.read(name);
  // Content that `check_utf8` flags is turned into "absent", not an error. A TooLarge error and
  // absence pass through unchanged.
  if (part && *part && check_utf8(**part)) return std::optional<std::string>();
  return part;
}

// Returns UTF-8 text, or nothing for an encoding it does not handle, for UTF-16 that cannot be
// sized, or when the budget refuses the copy.
std::optional<std::string> xml_document_text(std::string bytes, Budget& budget) {
  using namespace std::string_view_literals;
  const std::string_view text = bytes;
  // The UTF-8 text is a copy up to half as large again as the UTF-16 bytes, which the
  // input's size does not show: it is charged to the tree before it is made.
  const auto decode = [&](std::string_view units, bool big_endian) -> std::optional<std::string> {
    const std::optional<std::size_t> size = utf16_utf8_size(units, big_endian);
    // The exact output size is known and charged before the conversion allocates anything.
    if (!size || !budget.charge(BudgetItem::DocumentTree, *size)) return std::nullopt;
    return utf16_to_utf8(units, big_endian);
  };
  // UTF-32 shares the little-endian mark's first two bytes; no book is written in it.
  if (text.starts_with("\xFF\xFE\0\0"sv)) return std::nullopt;
  if (text.starts_with("\xFE\xFF"sv)) return decode(text.substr(2), true);
  if (text.starts_with("\xFF\xFE"sv)) return decode(text.substr(2), false);
  // Without a mark, the "<" that starts every document (of "<?xml" when it declares its
  // encoding) tells which byte of each pair is zero. UTF-8 text never holds a zero byte there.
  if (text.starts_with("\0<"sv)) return decode(text, true);
  if (text.starts_with("<\0"sv)) return decode(text, false);
  // Text without a mark must already be UTF-8, and is then returned as it came.
  if (check_utf8(text)) return std::nullopt;
  return bytes;
}

Result<std::optional<std::string>, TooLarge> read_xml_text_part(ZipArchive& archive,
                                                                std::string_view name,
                                                                Budget& budget) {
  auto part = archive.read(name);
  // A TooLarge error or an absent part passes through. Only present content is decoded.
  if (!part || !*part) return part;
  return xml_document_text(std::move(**part), budget);
}

// Maps each way a required part can fail to a `PackageError`. The `missing` wording is used only
// when the entry does not exist; a damaged entry reports its name and the reason.
Result<std::string, PackageError> read_required_text_part(ZipArchive& archive,
                                                          std::string_view name,
                                                          std::string_view missing) {
  auto read = archive.read_entry(name);
  if (!read) return Err{too_large(read.error())};
  if (!read->content) {
    if (read->damage.empty()) return Err{missing_part(missing)};
    return Err{damaged_part(std::string(name), std::move(read->damage))};
  }
  if (check_utf8(*read->content)) return Err{not_utf8(std::string(name))};
  return std::move(*read->content);
}

namespace {

// Adds the segments of path to segments: "." and empty ones dropped, ".." taking the last one
// back when there is one.
void push_segments(std::string_view path, std::vector<std::string>& segments) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.emplace_back(segment);
    }
    start = end + 1;
  }
}

// Joins with single slashes and adds no leading slash; an empty list gives an empty string.
std::string join_segments(const std::vector<std::string>& segments) {
  std::string out;
  for (const std::string& segment : segments) {
    if (!out.empty()) out.push_back('/');
    out += segment;
  }
  return out;
}

}  // namespace

// Returns the decoded bytes when they are valid UTF-8. When they are not, a relationship reference
// keeps the text as written, and any other kind gets a lossy UTF-8 copy of the bytes.
std::string percent_decode(std::string_view text, EntryReference kind) {
  std::string bytes = percent_decode_bytes(text);
  if (!check_utf8(bytes)) return bytes;
  if (kind == EntryReference::Relationship) return std::string(text);
  std::string out;
  out.reserve(bytes.size());
  append_utf8_lossy(out, bytes);
  return out;
}

// For example, "word/document.xml" gives "word"; a name without a slash gives the empty folder.
std::string_view entry_folder(std::string_view entry) {
  const std::size_t slash = entry.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : entry.substr(0, slash);
}

// A target starting with "/" ignores the folder. For example, folder "word" and the link
// "../media/img.png#x" give "media/img.png".
std::string resolve_entry(std::string_view folder, std::string_view target, EntryReference kind) {
  std::vector<std::string> segments;
  if (target.starts_with('/')) {
    target.remove_prefix(1);
  } else {
    push_segments(folder, segments);
  }
  // Segment by segment, so that a relationship's segment that decodes to no UTF-8 alone stays
  // as written; an escaped "/" still separates segments, and an escaped ".." still goes back.
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    const std::string piece = percent_decode(target.substr(start, end - start), kind);
    // Only links are cut at the first "#" of a decoded segment, and nothing after that segment is
    // kept.
    const std::size_t hash = kind == EntryReference::Link ? piece.find('#') : std::string::npos;
    push_segments(std::string_view(piece).substr(0, hash), segments);
    if (hash != std::string::npos) break;
    start = end + 1;
  }
  return join_segments(segments);
}

// Plain join with no percent decoding: "word" and "../a/./b" give "a/b".
std::string join_entry_path(std::string_view folder, std::string_view path) {
  std::vector<std::string> segments;
  push_segments(folder, segments);
  push_segments(path, segments);
  return join_segments(segments);
}

}  // namespace vel::package
