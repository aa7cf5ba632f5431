#include "posix/wait.h"

#include <sys/select.h>

namespace posix::terminal::detail {

// Every wait of the program, for input, for output or for a signal: null
// `mask` keeps the signal mask as it is. The one place that calls ppoll, or
// where there is none pselect, which takes the same mask as atomically but
// tells no hang-up: a descriptor that hung up or failed comes back ready,
// and the read or write that follows finds out.
int wait_for(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask) {
#if DVGEN_HAVE_PPOLL
  return ppoll(fds, n, timeout, mask);
#else
  fd_set readable;
  fd_set writable;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  int top = -1;
  for (nfds_t i = 0; i < n; ++i) {
    if ((fds[i].events & POLLIN) != 0) FD_SET(fds[i].fd, &readable);
    if ((fds[i].events & POLLOUT) != 0) FD_SET(fds[i].fd, &writable);
    if (fds[i].fd > top) top = fds[i].fd;
  }
  const int r = pselect(top + 1, &readable, &writable, nullptr, timeout, mask);
  if (r <= 0) return r;
  int ready = 0;
  for (nfds_t i = 0; i < n; ++i) {
    fds[i].revents = static_cast<short>((FD_ISSET(fds[i].fd, &readable) ? POLLIN : 0) |
                                        (FD_ISSET(fds[i].fd, &writable) ? POLLOUT : 0));
    if (fds[i].revents != 0) ++ready;
  }
  return ready;
#endif
}

}  // namespace posix::terminal::detail
