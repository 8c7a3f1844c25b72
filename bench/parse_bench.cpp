// Parse throughput of our CommonMark parser on one file, with the GFM extensions on:
// parse_bench FILE [REPS]. Prints the median time and MB/s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_input.hpp"
#include "markdown/parse/parse.hpp"

int main(int argc, char** argv) {
  const std::string text = read_bench_input(argc, argv, "parse_bench");
  const int reps = bench_reps(argc, argv, 10);
  vel::markdown::parse::Options options;
  // Turns on the GFM extensions: tables, strikethrough, task lists, extended autolinks and
  // footnotes.
  options.tables = options.strikethrough = options.task_lists = true;
  options.extended_autolinks = options.footnotes = true;
  std::vector<double> seconds;
  std::size_t nodes = 0;
  for (int i = 0; i < reps; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const auto tree = vel::markdown::parse::parse_markdown(text, options);
    const auto end = std::chrono::steady_clock::now();
    // Node counts are summed over every repetition and divided by reps when printed. For example,
    // 5 parses of 1000 nodes sum to 5000 and print 1000.
    nodes += tree.nodes.size();
    seconds.push_back(std::chrono::duration<double>(end - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  // After sorting, the middle element is the median. With 10 reps this is index 5, the upper of
  // the two middle times.
  const double median = seconds[seconds.size() / 2];
  std::printf("%zu bytes, median %.4f s, %.1f MB/s (%zu nodes per parse)\n", text.size(), median,
              text.size() / median / 1e6, nodes / static_cast<std::size_t>(reps));
  return 0;
}
