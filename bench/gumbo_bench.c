/* Parse throughput of Debian's gumbo on one file, the peer of html_parse_bench:
   gumbo_bench FILE [REPS]. Prints the median time and MB/s in the same form. */
#include <gumbo.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Orders doubles ascending for qsort. The expression (x > y) - (x < y) yields -1, 0 or 1 straight
   from the comparisons, with no subtraction to truncate. */
static int compare(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: gumbo_bench FILE [REPS]\n");
    return 2;
  }
  FILE* f = fopen(argv[1], "rb");
  if (!f) return 1;
  fseek(f, 0, SEEK_END);
  const long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = malloc((size_t)size + 1);
  if (!text || fread(text, 1, (size_t)size, f) != (size_t)size) return 1;
  fclose(f);
  /* Defaults to 10 repetitions. A zero, negative or non-numeric count becomes 1, so seconds[reps /
     2] below always indexes a filled slot. */
  int reps = argc > 2 ? atoi(argv[2]) : 10;
  if (reps < 1) reps = 1;
  double* seconds = malloc(sizeof(double) * (size_t)reps);
  for (int i = 0; i < reps; ++i) {
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    GumboOptions options = kGumboDefaultOptions;
    /* In gumbo, max_errors caps how many parse errors are recorded, and 0 records none. */
    options.max_errors = 0;
    GumboOutput* output = gumbo_parse_with_options(&options, text, (size_t)size);
    /* The clock stops before gumbo_destroy_output, so freeing the tree is not timed. */
    clock_gettime(CLOCK_MONOTONIC, &end);
    gumbo_destroy_output(&options, output);
    seconds[i] = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
  }
  qsort(seconds, (size_t)reps, sizeof(double), compare);
  const double median = seconds[reps / 2];
  /* MB/s is bytes / median / 1e6. For example, 2,000,000 bytes in 0.01 s prints 200.0. */
  printf("%ld bytes, median %.4f s, %.1f MB/s\n", size, median, (double)size / median / 1e6);
  free(seconds);
  free(text);
  return 0;
}
