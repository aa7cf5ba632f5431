#include "posix/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "posix/signals.h"
#include "posix/wait.h"

namespace posix::terminal::detail {

volatile sig_atomic_t terminal_gone = 0;

namespace {

// Output goes to a description of the terminal of our own, opened without
// blocking, so that O_NONBLOCK, set or not by another program on the one
// it shares, changes nothing; where the terminal cannot be opened again,
// standard output is used as it is.
int out_fd = STDOUT_FILENO;
bool own_out = false;
// On a way out each write waits for the terminal until then and drops the
// rest: the terminal may have stopped reading. 0: not on a way out.
volatile long long give_up_at_us = 0;
constexpr long long way_out_wait_us = 100000;

long long now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

enum class Ready { yes, gone, late, signal };

// Waits until the terminal takes output. Outside a way out the signals that
// the program handles come in meanwhile; on a way out it waits only until
// give_up_at_us. Async-signal-safe.
Ready wait_writable() {
  pollfd pfd{out_fd, POLLOUT, 0};
  int r = 0;
  if (give_up_at_us != 0) {
    const long long left = give_up_at_us - now_us();
    if (left <= 0) return Ready::late;
    const timespec t{static_cast<time_t>(left / 1000000), static_cast<long>(left % 1000000) * 1000};
    r = wait_for(&pfd, 1, &t, nullptr);
  } else {
    r = wait_for(&pfd, 1, nullptr, &wait_mask);
  }
  if (r < 0) return errno == EINTR ? Ready::signal : Ready::gone;
  if (r == 0) return Ready::late;
  if ((pfd.revents & POLLOUT) == 0) return Ready::gone;  // POLLHUP, POLLERR, POLLNVAL
  return Ready::yes;
}

}  // namespace

// Sends all of `bytes`, waiting for the terminal while it takes none (a
// stalled connection, output stopped). False when they did not all go: the
// terminal went away, a way out gave up, or a signal came that ends or
// stops the program. Async-signal-safe.
bool write_all(const char* bytes, std::size_t n) {
  while (n > 0) {
    if (terminal_gone != 0) return false;
    ssize_t put = -1;
    if (own_out) {
      put = ::write(out_fd, bytes, n);
    } else {
      // A description that may block: a little at a time, each once the
      // terminal has room, so that a signal is never kept out for long.
      errno = EAGAIN;
    }
    if (put > 0) {
      bytes += put;
      n -= static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno != EAGAIN) {
      terminal_gone = 1;
      return false;
    }
    switch (wait_writable()) {
      case Ready::yes:
        if (!own_out) {
          put = ::write(out_fd, bytes, std::min<std::size_t>(n, 128));
          if (put > 0) {
            bytes += put;
            n -= static_cast<std::size_t>(put);
          } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
            terminal_gone = 1;
            return false;
          }
        }
        break;
      case Ready::gone:
        terminal_gone = 1;
        return false;
      case Ready::late:
        return false;
      case Ready::signal:
        if (stop_signal != 0 || stop_asked != 0) return false;
        break;
    }
  }
  return true;
}

void open_output() {
  const char* name = ttyname(STDOUT_FILENO);
  if (name == nullptr) return;
  const int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat ours {};
  struct stat theirs {};
  if (fstat(fd, &ours) != 0 || fstat(STDOUT_FILENO, &theirs) != 0 ||
      ours.st_rdev != theirs.st_rdev) {
    close(fd);
    return;
  }
  out_fd = fd;
  own_out = true;
}

void begin_way_out() {
  if (give_up_at_us == 0) give_up_at_us = now_us() + way_out_wait_us;
}

void end_way_out() {
  give_up_at_us = 0;
}

void tell_line(const char* line, std::size_t n) {
  struct stat err {};
  struct stat out {};
  if (fstat(STDERR_FILENO, &err) == 0 && fstat(out_fd, &out) == 0 && S_ISCHR(err.st_mode) &&
      err.st_rdev == out.st_rdev) {
    begin_way_out();
    write_all(line, n);
    return;
  }
  while (n > 0) {
    const ssize_t put = ::write(STDERR_FILENO, line, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    line += put;
    n -= static_cast<std::size_t>(put);
  }
}

}  // namespace posix::terminal::detail
