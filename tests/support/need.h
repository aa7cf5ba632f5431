#pragma once
// A test that needs a program or a capability of the machine: without it the
// test is skipped on a developer's machine, and fails on CI, where every need
// belongs to the set-up (a run that quietly skips would pass without testing).

#include <gtest/gtest.h>

#include <cstdlib>

// CI is set, and not empty.
inline bool dv_on_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

#define DV_NEED(condition, reason)                    \
  do {                                                \
    if (!(condition)) {                               \
      if (dv_on_ci()) FAIL() << "needed: " << reason; \
      GTEST_SKIP() << "needed here: " << reason;      \
    }                                                 \
  } while (false)
