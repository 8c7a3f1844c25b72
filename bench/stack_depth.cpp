// The stack a conversion takes: stack_depth FROM FILE...
// Converts each file from FROM to every written format, each conversion alone on a fresh
// stack, and prints one line per conversion: the file, the output format, the bytes of stack
// the conversion touched, and "ok" or the error text. bench/stack_depth.py runs it over the
// deepest documents each reader accepts; the largest figure, with room to spare, is what
// kConversionStack in src/front/pipeline.hpp must cover.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/stack.hpp"
#include "front/format.hpp"
#include "front/pipeline.hpp"

namespace {

using vel::front::DocFormat;

// Far more than any conversion takes: the conversion then runs on this stack, not on one of
// its own.
constexpr std::size_t kStackBytes = std::size_t{1} << 30;

struct Job {
  std::string_view input;
  DocFormat from;
  DocFormat to;
  std::string outcome;
};

void convert(void* data) noexcept {
  Job& job = *static_cast<Job*>(data);
  try {
    const auto result = vel::front::convert_core(job.input, job.from, job.to);
    job.outcome = result ? "ok" : vel::front::convert_error_text(result.error());
  } catch (const std::exception& e) {
    job.outcome = std::string("exception: ") + e.what();
  }
}

// Runs the job on a thread whose stack is a fresh mapping: its pages read as zero until
// written, so the lowest written byte marks how deep the conversion went.
std::size_t stack_taken(Job& job) {
  void* map = mmap(nullptr, kStackBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (map == MAP_FAILED) return 0;
  std::size_t taken = 0;
  // A thread of its own, not a switch on this one: the conversion must see this mapping as
  // its thread's stack, with room enough to run in place.
  if (vel::call_on_thread_stack(map, kStackBytes, convert, &job)) {
    // Only the pages written to are resident; reading the others would map each of them.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident(kStackBytes / page);
    std::size_t first = resident.size();
    if (mincore(map, kStackBytes, resident.data()) == 0) {
      first = 0;
      while (first < resident.size() && (resident[first] & 1) == 0) ++first;
    }
    const auto* bytes = static_cast<const std::uint64_t*>(map);
    std::size_t i = first * page / 8;
    while (i < kStackBytes / 8 && bytes[i] == 0) ++i;
    taken = kStackBytes - i * 8;
  } else {
    job.outcome = "no thread";
  }
  munmap(map, kStackBytes);
  return taken;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FROM FILE...\n", argv[0]);
    return 2;
  }
  const std::uint8_t from = vel::front::parse_format_name(argv[1]);
  if (from == vel::front::kNoFormat) {
    std::fprintf(stderr, "unknown format %s\n", argv[1]);
    return 2;
  }
  std::printf("# kConversionStack\t%zu\n", vel::front::kConversionStack);
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string input((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    for (std::size_t to = 0; to < vel::front::kFormatCount; ++to) {
      const auto format = static_cast<DocFormat>(to);
      Job job{input, static_cast<DocFormat>(from), format, {}};
      const std::size_t taken = stack_taken(job);
      std::printf("%s\t%s\t%zu\t%s\n", argv[i],
                  std::string(vel::front::format_display_name(format)).c_str(), taken,
                  job.outcome.c_str());
      std::fflush(stdout);
    }
  }
  return 0;
}
