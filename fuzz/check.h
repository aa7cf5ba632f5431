#pragma once
// A failed check in a fuzzer: say which, then abort so libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline void check(bool ok, const char* target, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s check failed: %s\n", target, what);
  std::abort();
}

}  // namespace fuzz
