/*
 * Builds a classic, non-ZIP64 ZIP archive in memory. An entry is started with `start_entry`,
 * filled by `write` into a pending buffer, and stored when the next entry starts or when `finish`
 * runs; `add_entry` does all three in one call. Storing appends the local header and the stored or
 * deflated data to `out_` at once, and keeps the header fields in `written_`. `finish` writes the
 * central directory and end record from `written_`, then hands over the bytes. After `finish`,
 * nothing more may be added. `ZipFieldLimits` caps the entry count and every size or offset, so
 * that each fits its header field.
 */
#include "package/zip_write.hpp"

#include <libdeflate.h>

#include <utility>

#include "package/bytes.hpp"

namespace vel::package {
namespace {

// General-purpose bit 11 marks a name as UTF-8. It is set only for names with a byte of 0x80 or
// above, so ASCII names carry no flag.
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kMadeByUnix = 0x031E;  // Unix host, so the mode is meaningful
constexpr std::size_t kMaxNameLength = 0xFFFF;

bool is_ascii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Version 2.0 is what deflate requires, and 1.0 is enough for stored data.
std::uint16_t version_needed(ZipMethod method) { return method == ZipMethod::Deflated ? 20 : 10; }

}  // namespace

// The fields that local and central headers share, from "version needed" to "extra length".
void ZipWriter::append_common_fields(const Written& entry) {
  // The local header and the central directory record share this byte sequence, so both come from
  // one routine and cannot drift apart.
  append_le(out_, version_needed(entry.options.method), 2);
  append_le(out_, is_ascii(entry.name) ? 0 : kUtf8NameFlag, 2);
  append_le(out_, static_cast<std::uint16_t>(entry.options.method), 2);
  append_le(out_, entry.options.dos_time, 2);
  append_le(out_, entry.options.dos_date, 2);
  append_le(out_, entry.crc32, 4);
  append_le(out_, entry.compressed_size, 4);
  append_le(out_, entry.uncompressed_size, 4);
  append_le(out_, entry.name.size(), 2);
  append_le(out_, 0, 2);  // no extra fields
}

std::string zip_error_text(const ZipWriteError& error) { return error.message; }
std::string io_error_text(const IoError& error) { return error.message; }

void ZipWriter::CompressorDeleter::operator()(libdeflate_compressor* c) const {
  libdeflate_free_compressor(c);
}

ZipWriter::ZipWriter(ZipFieldLimits limits) : limits_(limits) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

Result<Unit, ZipWriteError> ZipWriter::start_entry(std::string_view name,
                                                   const EntryOptions& options) {
  if (finished_) return Err{ZipWriteError{"the archive is already finished"}};
  // Starting an entry first stores the open one, so a failure to store it is reported by this call
  // and the new entry is not opened.
  if (auto done = complete_entry(); !done) return done;
  if (name.size() > kMaxNameLength) {
    return Err{ZipWriteError{"entry name longer than 65535 bytes"}};
  }
  // `written_` already includes the entry just completed, so this counts every entry stored so far
  // against the limit.
  if (written_.size() >= limits_.count) {
    return Err{ZipWriteError{"more than " + std::to_string(limits_.count) +
                             " entries need ZIP64, which this archive does not use"}};
  }
  Written entry;
  entry.name = std::string(name);
  entry.options = options;
  open_ = std::move(entry);
  return Unit{};
}

Result<Unit, IoError> ZipWriter::write(std::string_view bytes) {
  if (!open_) return Err{IoError{"no entry is open to write to"}};
  // The limit minus the pending size is used instead of adding the two, so the check cannot
  // overflow. Each accepted write keeps `pending_` within `limits_.size`. For example, with a
  // limit of 100 and 90 bytes pending, 10 more bytes are accepted but 11 are refused.
  if (bytes.size() > limits_.size - pending_.size()) return Err{IoError{too_large_text()}};
  pending_ += bytes;
  return Unit{};
}

std::string ZipWriter::too_large_text() const {
  return "entry " + open_->name + " is larger than " + std::to_string(limits_.size) +
         " bytes, which needs ZIP64";
}

Result<Unit, ZipWriteError> ZipWriter::complete_entry() {
  if (!open_) return Unit{};
  // Moving out and then clearing leaves `pending_` empty for the next entry, since a moved-from
  // string's contents are unspecified.
  const std::string data = std::move(pending_);
  pending_.clear();
  return store_entry(data);
}

// Requires an open entry. `open_` is emptied before any check, so an entry that fails here is
// dropped, not left open.
Result<Unit, ZipWriteError> ZipWriter::store_entry(std::string_view data) {
  Written entry = std::move(*open_);
  open_.reset();
  entry.uncompressed_size = data.size();
  entry.crc32 = libdeflate_crc32(0, data.data(), data.size());
  // Deflated into room as large as the worst case, which is left untouched (and so takes no
  // memory) beyond what the compressed stream fills.
  std::unique_ptr<char[]> compressed;
  std::string_view stored = data;
  if (entry.options.method == ZipMethod::Deflated) {
    // One compressor is kept across entries and replaced only when the requested level changes.
    if (!compressor_ || compressor_level_ != entry.options.level) {
      compressor_.reset(libdeflate_alloc_compressor(entry.options.level));
      compressor_level_ = entry.options.level;
      // On failure `compressor_` stays null, so the next deflated entry tries to allocate again.
      if (!compressor_) return Err{ZipWriteError{"cannot set up the deflate compressor"}};
    }
    // Deflating an empty entry still gives a (two-byte) stream: it stays a deflated entry.
    const std::size_t bound = libdeflate_deflate_compress_bound(compressor_.get(), data.size());
    compressed.reset(new char[bound]);
    stored = std::string_view(compressed.get(),
                              libdeflate_deflate_compress(compressor_.get(), data.data(),
                                                          data.size(), compressed.get(), bound));
  }
  entry.compressed_size = stored.size();
  // The offset is where this entry's local header begins. The central directory records it in a
  // 4-byte field, hence the check below.
  entry.offset = out_.size();
  if (entry.compressed_size > limits_.size || entry.offset > limits_.size) {
    return Err{ZipWriteError{"entry " + entry.name + " ends past byte " +
                             std::to_string(limits_.size) + ", which needs ZIP64"}};
  }
  // Local file header signature, followed by the shared fields, the name and the data. No data
  // descriptor is needed because the sizes and CRC are known.
  append_le(out_, 0x04034b50, 4);
  append_common_fields(entry);
  out_ += entry.name;
  out_ += stored;
  written_.push_back(std::move(entry));
  return Unit{};
}

std::optional<std::string> ZipWriter::add_entry(std::string_view name,
                                                const EntryOptions& options,
                                                std::string_view bytes) {
  if (auto started = start_entry(name, options); !started) {
    return zip_error_text(started.error());
  }
  // This path bypasses `write`, so the size limit is checked here before the bytes are stored.
  if (bytes.size() > limits_.size) return too_large_text();
  if (auto stored = store_entry(bytes); !stored) return zip_error_text(stored.error());
  return std::nullopt;
}

Result<std::string, ZipWriteError> ZipWriter::finish() {
  if (finished_) return Err{ZipWriteError{"the archive is already finished"}};
  // Any entry still open is stored before the directory is written. If that fails, `finished_`
  // stays false.
  if (auto done = complete_entry(); !done) return Err{std::move(done).error()};
  finished_ = true;
  const std::uint64_t directory_offset = out_.size();
  for (const auto& entry : written_) {
    append_le(out_, 0x02014b50, 4);
    append_le(out_, kMadeByUnix, 2);
    append_common_fields(entry);
    append_le(out_, 0, 2);  // comment
    append_le(out_, 0, 2);  // disk
    append_le(out_, 0, 2);  // internal attributes
    // The Unix mode goes in the high 16 bits of the external attributes. It is read that way
    // because the "made by" host is Unix.
    append_le(out_, std::uint64_t{entry.options.unix_mode} << 16, 4);
    append_le(out_, entry.offset, 4);
    out_ += entry.name;
  }
  const std::uint64_t directory_size = out_.size() - directory_offset;
  if (directory_offset > limits_.size || directory_size > limits_.size) {
    return Err{ZipWriteError{"the central directory ends past byte " +
                             std::to_string(limits_.size) + ", which needs ZIP64"}};
  }
  append_le(out_, 0x06054b50, 4);
  // Disk numbers are zero: the archive is always a single disk.
  append_le(out_, 0, 2);
  append_le(out_, 0, 2);
  append_le(out_, written_.size(), 2);
  append_le(out_, written_.size(), 2);
  append_le(out_, directory_size, 4);
  append_le(out_, directory_offset, 4);
  // The end record has a zero-length comment, so it ends the archive.
  append_le(out_, 0, 2);
  // `out_` is moved out. `finished_`, set above, keeps later calls from appending to the
  // moved-from buffer.
  return std::move(out_);
}

std::optional<std::string> add_zip_entry(ZipWriter& writer, EntryOptions options,
                                         std::string_view name, std::string_view bytes) {
  return writer.add_entry(name, options, bytes);
}

}  // namespace vel::package
