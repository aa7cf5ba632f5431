// For tests only, loaded with LD_PRELOAD into a built program: a crash in
// the middle of a save. The first write to the file named by
// DVGEN_CUT_FILE (its last name part) puts out only DVGEN_CUT_BYTES bytes;
// the writes after it reach no disk; the next flush of that file kills the
// process, as a power cut would stop it.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>

#include "named_file.h"

namespace {

bool cut_done = false;

bool is_the_file(int fd) {
  return preload::is_named_file(fd, "DVGEN_CUT_FILE");
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  if (is_the_file(fd)) {
    if (cut_done) return static_cast<ssize_t>(n);  // lost on its way to the disk
    cut_done = true;
    const char* bytes = std::getenv("DVGEN_CUT_BYTES");
    const auto cut = static_cast<size_t>(bytes != nullptr ? std::atol(bytes) : 1000);
    if (n > cut) n = cut;
  }
  return real(fd, buf, n);
}

extern "C" int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  if (cut_done && is_the_file(fd)) raise(SIGKILL);
  return real(fd);
}
