// For tests only, loaded with LD_PRELOAD into a built program: a slow disk,
// to hold the program inside a save while a test sends it a signal. The
// first flush of the file named by DVGEN_SLOW_FILE (its last name part)
// makes the file DVGEN_SLOW_MARK, so that the test knows the flush has
// begun, then takes DVGEN_SLOW_MS milliseconds (1500) before it goes on.
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "named_file.h"

namespace {

bool slowed = false;

void make_mark() {
  const char* mark = std::getenv("DVGEN_SLOW_MARK");
  if (mark == nullptr || *mark == '\0') return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

// Sleeps to a deadline, so that a signal handled meanwhile does not cut it
// short.
void wait_ms(long ms) {
  timespec until{};
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += ms / 1000;
  until.tv_nsec += (ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

}  // namespace

extern "C" int fsync(int fd) {
  static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
  if (!slowed && preload::is_named_file(fd, "DVGEN_SLOW_FILE")) {
    slowed = true;
    make_mark();
    const char* ms = std::getenv("DVGEN_SLOW_MS");
    wait_ms(ms != nullptr ? std::atol(ms) : 1500);
  }
  return real(fd);
}
