#pragma once
// The command line every benchmark program shares: NAME FILE [REPS].
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

/// Returns the whole file the command line names; prints the usage line and exits with 2
/// when none is named.
inline std::string read_bench_input(int argc, char** argv, const char* name) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPS]\n", name);
    std::exit(2);
  }
  std::ifstream in(argv[1], std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Returns the repetition count the command line gives, at least 1, or `fallback`.
inline int bench_reps(int argc, char** argv, int fallback) {
  return argc > 2 ? std::max(1, std::atoi(argv[2])) : fallback;
}
