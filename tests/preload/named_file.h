// For the test libraries that LD_PRELOAD puts in front of the C library:
// whether a descriptor is open on the file that an environment variable
// names by its last name part (club.dvl matches /tmp/x/club.dvl, and not
// club.dvl-journal).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace preload {

inline bool is_named_file(int fd, const char* variable) {
  const char* want = std::getenv(variable);
  if (want == nullptr || *want == '\0') return false;
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const std::size_t w = std::strlen(want);
  const auto len = static_cast<std::size_t>(n);
  return len > w && path[len - w - 1] == '/' && std::strcmp(path + len - w, want) == 0;
}

}  // namespace preload
