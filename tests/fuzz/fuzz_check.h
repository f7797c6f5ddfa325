// What every fuzz harness checks with: a property that does not hold ends the run with a
// line on stderr that says which one (its words, file and line), then an abort.
#pragma once
#include <cstdio>
#include <cstdlib>

inline void Check(bool holds, const char* what, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
  if (holds) return;
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}
