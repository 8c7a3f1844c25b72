/*
 * Tests the in-memory ZIP reader against archives built by `build_archive`. The areas covered are
 * the decompression limit, entry reads and the reasons they fail, refused archives, text and XML
 * decoding, sums of declared sizes, deflate bombs, the running total across repeated reads, and
 * entry-name resolution. A replaced global `operator new` records the largest single allocation
 * while `counting` is set. The bomb test uses it to show that inflating follows the declared size,
 * not the stream. Archives are built before counting starts, so the test's own large buffers are
 * not measured.
 */
#include "package/zip_read.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "package/test_archive.hpp"

// Counts the largest single allocation while a test asks for it, to show that a hostile entry
// cannot make the reader allocate more than its declared size.
namespace {
// Both flags are atomics because `operator new` may run on any thread. Relaxed order is enough,
// since only the final maximum is read.
std::atomic<bool> counting{false};
std::atomic<std::size_t> largest{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) {
    std::size_t seen = largest.load(std::memory_order_relaxed);
    // Raises `largest` to `size` with compare-exchange. On a lost race `seen` is reloaded, and the
    // loop ends once another thread has stored something at least as large.
    while (size > seen && !largest.compare_exchange_weak(seen, size)) {
    }
  }
  // A zero-byte request still takes one byte, so that each `new` returns a distinct non-null
  // pointer as the language requires.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// g++ pairs the replaced operator delete with new expressions it sees inlined and warns that
// free does not match them; here it does, as operator new above takes its memory from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Both the plain and the sized form must go to `free`, matching the `malloc` above. Otherwise a
// sized delete could reach the library's allocator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace vel::package {
namespace {

using testing::build_archive;
using testing::TestArchive;
using testing::TestEntry;

// The largest 64-bit value. It is used to check that the limit and the sums saturate instead of
// wrapping.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Traced cases: a length of 100000 gives 100 × 100000 = 10000000, below the 67108864 floor, so the
// floor is the limit and only 67108865 exceeds it. A length of 1000000 gives 100000000, above the
// floor. `kMax / 100 + 1` times 100 overflows and saturates to `kMax`, which a total of `kMax`
// does not strictly exceed. A length of 0 falls back to the floor.
TEST(DecompressionLimit, IsTheLargerOfTheFloorAndTheFactor) {
  const struct {
    std::uint64_t total, length;
    DecompressionLimit expected;
  } cases[] = {
      {67108864, 100000, {false, 67108864}},
      {67108865, 100000, {true, 67108864}},
      {100000000, 1000000, {false, 100000000}},
      {100000001, 1000000, {true, 100000000}},
      {kMax, kMax / 100 + 1, {false, kMax}},
      {kMax, 0, {true, 67108864}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decompression_limit(c.total, c.length), c.expected) << c.total << " " << c.length;
  }
}

// Flattens a read into one string for table comparisons: a `TooLarge` failure becomes "too large",
// an absent or unreadable entry becomes "absent", otherwise the content itself.
std::string read_or(ZipArchive& archive, std::string_view name) {
  auto part = read_part(archive, name);
  if (!part) return "too large";
  return *part ? **part : "absent";
}

// Each table runs twice, once with a classic end record and once with a ZIP64 end record, so that
// both ways of finding the directory give the same entries.
TEST(ZipRead, ReadsEntriesOfEveryShape) {
  std::vector<TestEntry> entries = {
      {.name = "stored", .content = "plain bytes", .method = 0},
      {.name = "deflated", .content = std::string(5000, 'x') + "end"},
      {.name = "zip64", .content = "big fields", .zip64 = true},
      {.name = "descriptor", .content = "sizes after the data", .data_descriptor = true},
      {.name = "empty", .content = ""},
      {.name = "encrypted", .content = "secret", .method = 0, .flags = 1},
      {.name = "lzma", .content = "other method", .method = 12},
      {.name = "bad crc", .content = "damaged", .crc = 1234},
      {.name = "corrupt", .content = "abc", .data = std::string("\xFF\xFF\xFF", 3)},
      {.name = "stored size", .content = "abc", .method = 0, .declared = 4},
      {.name = "no local header", .content = "abc", .bad_local_header = true},
      {.name = "duplicate", .content = "first"},
      {.name = "duplicate", .content = "second"},
      {.name = "utf8 \xC3\xA9", .content = "named"},
  };
  for (const bool zip64_end : {false, true}) {
    const std::string bytes = build_archive(entries, TestArchive{.zip64_end = zip64_end});
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive) << archive.error();
    // The count includes both "duplicate" entries, since `entries` keeps every directory record.
    EXPECT_EQ(archive->entries().size(), entries.size());
    const struct {
      std::string_view name;
      std::string expected;
    } reads[] = {
        {"stored", "plain bytes"},
        {"deflated", std::string(5000, 'x') + "end"},
        {"zip64", "big fields"},
        {"descriptor", "sizes after the data"},
        {"empty", ""},
        {"encrypted", "absent"},
        {"lzma", "absent"},
        {"bad crc", "absent"},
        {"corrupt", "absent"},
        {"stored size", "absent"},
        {"no local header", "absent"},
        {"duplicate", "first"},
        {"utf8 \xC3\xA9", "named"},
        {"missing", "absent"},
        {"STORED", "absent"},
    };
    // "duplicate" must read as "first" because lookup takes the first match. "STORED" reads as
    // absent because names compare byte for byte.
    for (const auto& r : reads) EXPECT_EQ(read_or(*archive, r.name), r.expected) << r.name;
    // An entry that is there but cannot be read says why; an absent one says nothing.
    const struct {
      std::string_view name, damage;
    } damages[] = {
        {"encrypted", "encrypted entry"},
        {"lzma", "unsupported compression method 12"},
        {"bad crc", "CRC-32 mismatch"},
        {"corrupt", "corrupt deflate stream"},
        {"stored size", "sizes disagree: 3 bytes stored, 4 declared"},
        {"no local header", "local header not found"},
        {"missing", ""},
        {"stored", ""},
    };
    for (const auto& d : damages) {
      auto read = archive->read_entry(d.name);
      ASSERT_TRUE(read) << d.name;
      EXPECT_EQ(read->damage, d.damage) << d.name;
    }
  }
}

// An archive with no entries but a comment must still open: the end record is found past the
// trailing comment.
TEST(ZipRead, ReadsAnEmptyArchive) {
  const std::string bytes = build_archive({}, TestArchive{.comment = "a comment"});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->entries().empty());
  EXPECT_EQ(read_or(*archive, "x"), "absent");
}

TEST(ZipRead, RefusesArchivesItCannotRead) {
  const std::string good = build_archive({{.name = "a", .content = "abc"}});
  std::string bad_count = good;
  // With a 22-byte end record and no comment, size − 12 is the low byte of the total entry count.
  // Setting it to 5 makes the total differ from the per-disk count of 1, and that is reported as
  // multi-disk.
  bad_count[bad_count.size() - 12] = 5;  // entries on this disk and in total disagree
  std::string far_directory = good;
  // Bytes size − 6 to size − 3 are the four-byte directory offset. Filling them with 0xFF points
  // the directory past the archive's end.
  for (std::size_t i = far_directory.size() - 6; i < far_directory.size() - 2; ++i) {
    far_directory[i] = '\xFF';
  }
  std::string huge_count = good;
  // Size − 14 through size − 11 hold the per-disk and total counts. Both at 65535 agree with each
  // other but claim more records than the directory's bytes hold, so parsing fails on a record.
  huge_count[huge_count.size() - 14] = '\xFF';  // both counts claim 65535 entries
  huge_count[huge_count.size() - 13] = '\xFF';
  huge_count[huge_count.size() - 12] = '\xFF';
  huge_count[huge_count.size() - 11] = '\xFF';
  const struct {
    std::string bytes;
    std::string_view message;
  } cases[] = {
      {"", "invalid Zip archive: too short to hold an end of central directory record"},
      {"not a zip archive at all, just text",
       "invalid Zip archive: could not find the end of central directory record"},
      {far_directory, "invalid Zip archive: the central directory lies outside the archive"},
      {good.substr(10), "invalid Zip archive: damaged central directory entry"},
      {good.substr(0, good.size() - 2),
       "invalid Zip archive: could not find the end of central directory record"},
      {build_archive({{.name = "a", .content = "abc"}}, TestArchive{.disk = 1}),
       "unsupported Zip archive: multi-disk archives are not supported"},
      {build_archive({{.name = "a", .content = "abc"}}, TestArchive{.zip64_end = true, .disk = 2}),
       "unsupported Zip archive: multi-disk archives are not supported"},
      {bad_count, "unsupported Zip archive: multi-disk archives are not supported"},
      {huge_count, "invalid Zip archive: damaged central directory entry"},
  };
  for (const auto& c : cases) {
    auto archive = ZipArchive::open(c.bytes);
    ASSERT_FALSE(archive) << c.message;
    EXPECT_EQ(archive.error(), c.message);
  }
}

// `read_part` returns the Latin-1 bytes unchanged, and only the text readers reject them. The
// required form turns each failure into its own `PackageError`, and the caller's `missing` text is
// shown for an absent part.
TEST(ZipRead, ReadsText) {
  const std::string bytes = build_archive(
      {{.name = "good", .content = "caf\xC3\xA9"}, {.name = "bad", .content = "caf\xE9"},
       {.name = "bad crc", .content = "x", .crc = 1}});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive);
  EXPECT_EQ(read_text_part(*archive, "good")->value(), "caf\xC3\xA9");
  EXPECT_EQ(*read_text_part(*archive, "bad"), std::nullopt);
  EXPECT_EQ(read_part(*archive, "bad")->value(), "caf\xE9");
  // A required part: its text, or why it cannot be had.
  EXPECT_EQ(read_required_text_part(*archive, "good", "the good part").value(), "caf\xC3\xA9");
  const struct {
    std::string_view name;
    PackageError error;
  } failures[] = {
      {"bad", not_utf8("bad")},
      {"bad crc", damaged_part("bad crc", "CRC-32 mismatch")},
      {"missing", missing_part("the missing part")},
  };
  for (const auto& f : failures) {
    auto read = read_required_text_part(*archive, f.name, "the missing part");
    ASSERT_FALSE(read) << f.name;
    EXPECT_EQ(read.error(), f.error) << f.name;
  }
}

// Each case gets a fresh unlimited budget, so one decoded copy cannot refuse another. The failing
// cases are a UTF-32 mark, a lone low surrogate (0xDC00), a UTF-16 mark followed by an odd byte,
// and bare Latin-1.
TEST(ZipRead, ReadsXmlInUtf8OrUtf16) {
  using namespace std::string_view_literals;
  const struct {
    std::string_view bytes;
    std::optional<std::string_view> text;
  } cases[] = {
      {"<a>caf\xC3\xA9</a>"sv, "<a>caf\xC3\xA9</a>"sv},
      {"\xEF\xBB\xBF<a/>"sv, "\xEF\xBB\xBF<a/>"sv},  // UTF-8 keeps its mark for the parsers
      {"\xFE\xFF\0<\0a\0/\0>"sv, "<a/>"sv},
      {"\xFF\xFE<\0a\0/\0>\0"sv, "<a/>"sv},
      {"\0<\0?\0x\0>"sv, "<?x>"sv},               // no mark: the first "<" tells
      {"<\0?\0x\0>\0\xE9\0"sv, "<?x>\xC3\xA9"sv},
      {"\xFF\xFE\0\0<\0\0\0"sv, std::nullopt},  // UTF-32
      {"\xFE\xFF\0<\xDC\0"sv, std::nullopt},    // an unpaired surrogate
      {"\xFF\xFE<"sv, std::nullopt},               // an odd length
      {"<a>caf\xE9</a>"sv, std::nullopt},
  };
  for (const auto& c : cases) {
    Budget budget = Budget::unlimited();
    EXPECT_EQ(xml_document_text(std::string(c.bytes), budget),
              c.text ? std::optional<std::string>(*c.text) : std::nullopt)
        << c.bytes;
  }
  const std::string bytes =
      build_archive({{.name = "wide", .content = std::string("\xFF\xFE<\0/\0>\0"sv)}});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive);
  Budget budget = Budget::unlimited();
  EXPECT_EQ(read_xml_text_part(*archive, "wide", budget)->value(), "</>");
  EXPECT_EQ(*read_xml_text_part(*archive, "missing", budget), std::nullopt);
}

// Entries carry declared sizes without matching content. The sums are traced in the cases below.
TEST(DeclaredSize, AddsWhatTheDirectoryDeclares) {
  auto check = [](std::vector<TestEntry> entries) {
    const std::string bytes = build_archive(entries);
    auto archive = ZipArchive::open(bytes);
    EXPECT_TRUE(archive);
    return check_declared_size(*archive, bytes.size());
  };
  // A small archive may declare the floor, not a byte more.
  EXPECT_EQ(check({{.name = "a", .declared = 67108864 - 10}, {.name = "b", .declared = 10}}),
            std::nullopt);
  // 67108854 + 11 = 67108865 is one byte past the floor that a small archive gets.
  EXPECT_EQ(check({{.name = "a", .declared = 67108864 - 10}, {.name = "b", .declared = 11}}),
            (TooLarge{67108865, 67108864}));
  // The sum sticks at the largest value instead of wrapping.
  EXPECT_EQ(check({{.name = "a", .declared = kMax - 5, .zip64 = true},
                   {.name = "b", .declared = 10, .zip64 = true}}),
            (TooLarge{kMax, 67108864}));
  // An entry whose local header is not there adds nothing.
  EXPECT_EQ(check({{.name = "a", .declared = 67108864},
                   {.name = "b", .declared = 10, .bad_local_header = true}}),
            std::nullopt);
}

// A raw deflate stream of one fixed-code block: a zero byte, then `matches` copies of 258
// bytes at distance 1 (1 GiB for 4161790 matches) in 13 bits each.
std::string deflate_bomb(std::size_t matches) {
  std::string out;
  std::uint32_t buffer = 0;
  int filled = 0;
  // Deflate packs fields from the least significant bit upward. `filled` stays below 8 between
  // calls and `count` is at most 8, so the shifted value fits in 32 bits.
  auto bits = [&](std::uint32_t value, int count) {  // least significant bit first
    buffer |= value << filled;
    filled += count;
    while (filled >= 8) {
      out.push_back(static_cast<char>(buffer & 0xFF));
      buffer >>= 8;
      filled -= 8;
    }
  };
  // Huffman codes are stored from their most significant bit first. The code is reversed bit by
  // bit before packing, e.g. `0xC5` in 8 bits becomes `0xA3`.
  auto code = [&](std::uint32_t value, int count) {  // Huffman codes go most significant first
    std::uint32_t reversed = 0;
    for (int i = 0; i < count; ++i) reversed |= ((value >> i) & 1) << (count - 1 - i);
    bits(reversed, count);
  };
  bits(1, 1);        // final block
  bits(1, 2);        // fixed codes
  code(0x30, 8);     // literal 0
  for (std::size_t i = 0; i < matches; ++i) {
    code(0xC5, 8);   // length 258
    code(0, 5);      // distance 1
  }
  code(0, 7);        // end of block
  // Flushes the last partial byte. Its unused high bits are zero.
  if (filled > 0) out.push_back(static_cast<char>(buffer & 0xFF));
  return out;
}

TEST(ZipRead, InflatesNoMoreThanTheDeclaredSize) {
  // 2^30 / 258 = 4161790 matches, about 1 GiB of output from a stream of a few megabytes.
  const std::size_t gib_matches = (std::size_t{1} << 30) / 258;
  const std::string bytes = build_archive(
      {{.name = "bomb", .content = std::string(1024, '\0'), .data = deflate_bomb(gib_matches)},
       {.name = "short", .content = std::string(2048, '\0'), .data = deflate_bomb(2)}});
  largest = 0;
  counting = true;
  {
    auto archive = ZipArchive::open(bytes);
    ASSERT_TRUE(archive);
    // The declared sizes sum to only 1024 + 2048, well under the floor. The directory check
    // therefore passes, and only inflation can catch the mismatch.
    EXPECT_EQ(check_declared_size(*archive, bytes.size()), std::nullopt);
    EXPECT_EQ(read_or(*archive, "bomb"), "absent");
    EXPECT_EQ(read_or(*archive, "short"), "absent");
    EXPECT_EQ(archive->read_entry("bomb")->damage,
              "sizes disagree: inflates past the 1024 bytes declared");
    EXPECT_EQ(archive->read_entry("short")->damage,
              "sizes disagree: 517 bytes inflated, 2048 declared");
  }
  counting = false;
  // Inflating the 1 GiB bomb must never have allocated more than 1 MiB at once. This shows output
  // is capped near the declared 1024 bytes, not grown to what the stream produces.
  EXPECT_LE(largest.load(), std::size_t{1} << 20);
}

// The expected limit of 67108864 shows this archive gets the floor. A fifth read would declare 5 ×
// 16 MiB = 83886080 in total. The refused read is not added to the total, so "small" is measured
// as 4 × 16 MiB + 1 and is refused as well.
TEST(ZipRead, BoundsTheTotalOfRepeatedReads) {
  // A 16 MiB entry in a small archive: four reads reach the 64 MiB floor exactly, the fifth
  // would pass it, and so would any other read after it.
  const std::size_t size = std::size_t{1} << 24;
  const std::string bytes = build_archive({{.name = "chapter", .content = std::string(size, 'a')},
                                           {.name = "small", .content = "b"}});
  auto archive = ZipArchive::open(bytes);
  ASSERT_TRUE(archive);
  for (int i = 0; i < 4; ++i) {
    auto part = read_part(*archive, "chapter");
    ASSERT_TRUE(part && *part) << i;
    EXPECT_EQ((*part)->size(), size);
  }
  auto fifth = read_part(*archive, "chapter");
  ASSERT_FALSE(fifth);
  constexpr auto kRead = TooLarge::Counted::Read;
  EXPECT_EQ(fifth.error(), (TooLarge{5 * size, 67108864, kRead}));
  auto small = read_part(*archive, "small");
  ASSERT_FALSE(small);
  EXPECT_EQ(small.error(), (TooLarge{4 * size + 1, 67108864, kRead}));
  // Absent and unreadable entries inflate nothing and are not refused.
  EXPECT_EQ(read_or(*archive, "missing"), "absent");
}


// An incomplete escape ("a%2") and non-hex digits ("%zz") stay as written, while lowercase hex
// ("%4a") decodes to "J". Only an escape that yields invalid UTF-8 ("%FF") separates the two
// kinds.
TEST(EntryNames, PercentDecodeByKindOfReference) {
  const struct {
    std::string_view text;
    std::string_view relationship;
    std::string_view link;
  } cases[] = {
      {"ch%201.xhtml", "ch 1.xhtml", "ch 1.xhtml"},
      {"a%2", "a%2", "a%2"},
      {"a%zz%4a", "a%zzJ", "a%zzJ"},
      {"%FF", "%FF", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percent_decode(c.text, EntryReference::Relationship), c.relationship) << c.text;
    EXPECT_EQ(percent_decode(c.text, EntryReference::Link), c.link) << c.text;
  }
}

TEST(EntryNames, FolderOfAnEntry) {
  EXPECT_EQ(entry_folder("word/document.xml"), "word");
  EXPECT_EQ(entry_folder("OEBPS/text/ch1.xhtml"), "OEBPS/text");
  EXPECT_EQ(entry_folder("content.opf"), "");
}

// Escaped dots and slashes act like written ones. From "word/media", "%2e%2e%2F%2e%2e" steps back
// twice to the root, giving "d.png". Going up past the root, as in "../../../etc/passwd", stops at
// the root.
TEST(EntryNames, ResolveByKindOfReference) {
  const struct {
    std::string_view folder;
    std::string_view target;
    std::string_view relationship;
    std::string_view link;
  } cases[] = {
      {"word", "media/image1.png", "word/media/image1.png", "word/media/image1.png"},
      {"word", "../customXml/a.png", "customXml/a.png", "customXml/a.png"},
      {"word", "/word/media/b.png", "word/media/b.png", "word/media/b.png"},
      {"word", "media/a%20b.png", "word/media/a b.png", "word/media/a b.png"},
      {"word", "../../x.png", "x.png", "x.png"},
      {"word", "./media//c.png", "word/media/c.png", "word/media/c.png"},
      {"word", "media/%2e%2e%2F%2e%2e/d.png", "d.png", "d.png"},
      {"word", "media/%zz%4", "word/media/%zz%4", "word/media/%zz%4"},
      // Not UTF-8 once decoded: a relationship's segment is kept as written.
      {"word", "media/%ff.png", "word/media/%ff.png", "word/media/\xEF\xBF\xBD.png"},
      {"word", "media/%C3%A9.png", "word/media/\xC3\xA9.png", "word/media/\xC3\xA9.png"},
      {"word", "", "word", "word"},
      // A link's path ends at its first "#", escaped or not.
      {"word", "media/a.png#x/y", "word/media/a.png#x/y", "word/media/a.png"},
      {"word", "a%23b/c.png", "word/a#b/c.png", "word/a"},
      // Targets of the package's own relationships, and of parts in other folders.
      {"", "word/main.xml", "word/main.xml", "word/main.xml"},
      {"", "/word/main.xml", "word/main.xml", "word/main.xml"},
      {"", "../../../etc/passwd", "etc/passwd", "etc/passwd"},
      {"doc/parts", "../media/e.png", "doc/media/e.png", "doc/media/e.png"},
      {"doc/parts", "/../../f.png", "f.png", "f.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve_entry(c.folder, c.target, EntryReference::Relationship), c.relationship)
        << c.folder << " " << c.target;
    EXPECT_EQ(resolve_entry(c.folder, c.target, EntryReference::Link), c.link)
        << c.folder << " " << c.target;
  }
}

}  // namespace
}  // namespace vel::package
