#pragma once
// The calls that the POSIX layer was built with: for each call that only
// some systems have (most of them Linux's or glibc's, F_FULLFSYNC macOS's),
// whether the build found it and chose it, or chose the POSIX fallback in
// its place (posix/CMakeLists.txt decides).

#include <vector>

namespace posix {

struct HostCall {
  const char* call;      // the system's own call, "ppoll"
  const char* fallback;  // what stands in for it elsewhere, "pselect"
  bool chosen;           // the build uses `call`
};

// Those of the file calls (posix/files.cpp).
std::vector<HostCall> file_host_calls();
// Those of the terminal (posix/terminal_host_calls.cpp).
std::vector<HostCall> terminal_host_calls();

}  // namespace posix
