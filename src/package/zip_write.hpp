#pragma once
// Writing a ZIP archive into memory with fixed settings, so the same entries always give the
// same bytes: no clock, no extra fields, no ZIP64. A field that would not fit its 32 bits
// fails with a text instead of being cut.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

struct libdeflate_compressor;

namespace vel::package {

/// How an entry's bytes are kept: ZIP method 0 or 8.
enum class ZipMethod : std::uint16_t { Stored = 0, Deflated = 8 };

/// The settings of one entry; only the two presets below are ever used.
struct EntryOptions {
  ZipMethod method = ZipMethod::Deflated;
  int level = 6;                       // deflate level
  std::uint16_t dos_date = 0x0021;     // 1980-01-01
  std::uint16_t dos_time = 0x0000;     // 00:00:00
  std::uint32_t unix_mode = 0100644;   // a regular file, rw-r--r-- (33188)
  bool operator==(const EntryOptions&) const = default;
};

/// Returns the options of every package entry but an ODT or EPUB "mimetype": deflated.
constexpr EntryOptions deflated_entry_options() { return EntryOptions{}; }
/// Returns the options of the stored "mimetype" entry that ODT and EPUB packages start with.
constexpr EntryOptions stored_entry_options() {
  EntryOptions options;
  options.method = ZipMethod::Stored;
  return options;
}

/// A failure of the archive layer: an entry or the archive outgrowing its fields.
struct ZipWriteError {
  std::string message;
  bool operator==(const ZipWriteError&) const = default;
};

/// A failure to write an entry's bytes.
struct IoError {
  std::string message;
  bool operator==(const IoError&) const = default;
};

/// Returns the display text of an archive-layer failure.
std::string zip_error_text(const ZipWriteError& error);
/// Returns the display text of a write failure.
std::string io_error_text(const IoError& error);

/// The largest values the archive's fields take: the ZIP format's own unless a test lowers
/// them to reach the failures without gigabytes of data.
struct ZipFieldLimits {
  std::uint64_t size = 0xFFFFFFFF;   // entry sizes and offsets
  std::uint64_t count = 0xFFFF;      // entries
};

/// An archive being assembled in memory; entries appear in the order they are started.
class ZipWriter {
 public:
  /// Starts an empty archive.
  explicit ZipWriter(ZipFieldLimits limits = {});
  ZipWriter(ZipWriter&&) noexcept;
  ZipWriter& operator=(ZipWriter&&) noexcept;
  ~ZipWriter();

  /// Completes the open entry, if any, and opens a new one; fails when the completed entry
  /// does not fit its fields, the name is longer than 65535 bytes or the archive is finished.
  Result<Unit, ZipWriteError> start_entry(std::string_view name, const EntryOptions& options);

  /// Appends bytes to the open entry; fails without an open entry or past the size limit.
  Result<Unit, IoError> write(std::string_view bytes);

  /// Completes the open entry, if any, and adds one whole entry of bytes, compressed straight
  /// from them: a package's parts may be hundreds of megabytes, and an entry written through
  /// write() is held once more until it is complete. Fails as start_entry and write do, with
  /// their texts.
  std::optional<std::string> add_entry(std::string_view name, const EntryOptions& options,
                                       std::string_view bytes);

  /// Completes the last entry, writes the central directory and returns the archive's bytes;
  /// fails as start_entry does, or when the directory does not fit its fields.
  Result<std::string, ZipWriteError> finish();

 private:
  struct Written;
  Result<Unit, ZipWriteError> complete_entry();
  // Stores the open entry with its bytes.
  Result<Unit, ZipWriteError> store_entry(std::string_view data);
  // The failure of an open entry whose bytes pass the size limit.
  std::string too_large_text() const;
  void append_common_fields(const Written& entry);

  struct Written {
    std::string name;
    EntryOptions options;
    std::uint32_t crc32 = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t uncompressed_size = 0;
    std::uint64_t offset = 0;
  };
  struct CompressorDeleter {
    void operator()(libdeflate_compressor* c) const;
  };

  ZipFieldLimits limits_;
  std::string out_;
  std::vector<Written> written_;
  std::optional<Written> open_;  // the entry being written, its bytes in pending_
  std::string pending_;
  bool finished_ = false;
  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor_;
  int compressor_level_ = 0;
};

/// Starts an entry and writes all of bytes into it; returns nothing on success, or the failure
/// text (zip_error_text when the entry cannot be started, io_error_text when the bytes cannot
/// be written).
std::optional<std::string> add_zip_entry(ZipWriter& writer, EntryOptions options,
                                         std::string_view name, std::string_view bytes);

}  // namespace vel::package
