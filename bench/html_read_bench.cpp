// Throughput of the HTML reader on one file: html_read_bench FILE [REPS].
// Times the preparation and our parser alone, then the whole read to the tree's JSON form.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_input.hpp"
#include "ast/json.hpp"
#include "html/parse/dom.hpp"
#include "html/read/reader.hpp"

namespace {

// Times `run` reps times on the steady clock and returns the middle of the sorted times. For even
// counts this is the upper middle: reps 10 gives index 5. reps must be at least 1, which
// bench_reps guarantees.
template <class Run>
double median_seconds(int reps, Run&& run) {
  std::vector<double> seconds;
  for (int i = 0; i < reps; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    const auto end = std::chrono::steady_clock::now();
    seconds.push_back(std::chrono::duration<double>(end - start).count());
  }
  std::sort(seconds.begin(), seconds.end());
  return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string text = read_bench_input(argc, argv, "html_read_bench");
  const int reps = bench_reps(argc, argv, 10);
  std::size_t nodes = 0;
  // This timing covers only preparation plus parse_html. nodes keeps the count from the last
  // repetition.
  const double parse = median_seconds(reps, [&] {
    const std::string prepared = vel::html::prepare_html_source(text);
    nodes = vel::html::parse::parse_html(prepared).node_count();
  });
  bool failed = false;
  std::size_t json_bytes = 0;
  // This timing covers the whole read_html plus JSON serialization. failed reflects the last
  // repetition, and a failed read returns before serializing, so json_bytes keeps any earlier
  // value.
  const double read = median_seconds(reps, [&] {
    auto tree = vel::html::read_html(text);
    failed = !tree;
    if (!tree) return;
    std::string json;
    vel::ast::tree_to_json(*tree, json);
    json_bytes = json.size();
  });
  std::printf("%zu bytes, parse median %.4f s (%zu nodes), read median %.4f s%s (%zu bytes of JSON)\n",
              text.size(), parse, nodes, read, failed ? " FAILED" : "", json_bytes);
  // Exits 1 when the last read failed, so a script can detect it.
  return failed ? 1 : 0;
}
