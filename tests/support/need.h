#pragma once
// A test that needs a program or a capability of the machine: without it the
// test is skipped on a developer's machine, and fails on CI, where every need
// belongs to the set-up (a run that quietly skips would pass without testing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

// CI is set, and not empty.
inline bool dv_on_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

// Whether a program of that name is on PATH, as a shell would find it.
inline bool dv_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
#ifdef _WIN32
  const char separator = ';';
  const std::string file = std::string(name) + ".exe";
#else
  const char separator = ':';
  const std::string file(name);
#endif
  const std::string_view all(path);
  for (std::size_t from = 0; from <= all.size();) {
    std::size_t end = all.find(separator, from);
    if (end == std::string_view::npos) end = all.size();
    const std::string folder(all.substr(from, end - from));
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status st = fs::status(fs::path(folder.empty() ? "." : folder) / file, error);
    const fs::perms run = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    if (fs::is_regular_file(st) && (st.permissions() & run) != fs::perms::none) return true;
    from = end + 1;
  }
  return false;
}

#define DV_NEED(condition, reason)                    \
  do {                                                \
    if (!(condition)) {                               \
      if (dv_on_ci()) FAIL() << "needed: " << reason; \
      GTEST_SKIP() << "needed here: " << reason;      \
    }                                                 \
  } while (false)

// The test runs the program `name`, found on PATH.
#define DV_NEED_PROGRAM(name) DV_NEED(dv_on_path(name), "the program " << (name) << " on PATH")
