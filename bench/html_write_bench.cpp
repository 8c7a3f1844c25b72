// Throughput of the HTML writer alone, on the tree of one GFM file:
// html_write_bench FILE [REPS]. Reads the file once, then times write_html REPS times and
// prints the minimum and median time and MB of output per second.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_input.hpp"
#include "html/write/html_writer.hpp"
#include "markdown/read/reader.hpp"

int main(int argc, char** argv) {
  const std::string text = read_bench_input(argc, argv, "html_write_bench");
  const int reps = bench_reps(argc, argv, 20);
  const auto document = vel::markdown::read_gfm(text);
  if (!document) {
    std::fprintf(stderr, "%s: not readable as GFM\n", argv[1]);
    return 1;
  }
  std::vector<double> seconds;
  std::size_t bytes = 0;
  for (int i = 0; i < reps; ++i) {
    const auto start = std::chrono::steady_clock::now();
    const std::string html = vel::html::write_html(*document);
    const auto end = std::chrono::steady_clock::now();
    bytes = html.size();
    seconds.push_back(std::chrono::duration<double>(end - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("%zu bytes of HTML, min %.2f ms, median %.2f ms, %.1f MB/s\n", bytes,
              seconds.front() * 1e3, median * 1e3, bytes / median / 1e6);
  return 0;
}
