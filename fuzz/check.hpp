#pragma once
// A fuzz invariant that must hold; a violation aborts so the fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>

#define VEL_FUZZ_REQUIRE(cond)                                                  \
  do {                                                                          \
    if (!(cond)) {                                                              \
      std::fprintf(stderr, "fuzz invariant failed: %s (%s:%d)\n", #cond, __FILE__, \
                   __LINE__);                                                   \
      std::abort();                                                             \
    }                                                                           \
  } while (false)
