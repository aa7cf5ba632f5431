#pragma once
// Every wait of the terminal, for input, for output or for a signal, goes
// through one call.

#include <poll.h>
#include <signal.h>
#include <time.h>

namespace posix::terminal::detail {

// Null `mask` keeps the signal mask as it is. ppoll where the system has
// it, pselect where not: a descriptor that hung up or failed then comes back
// ready, and the read or write that follows finds out.
int wait_for(pollfd* fds, nfds_t n, const timespec* timeout, const sigset_t* mask);

}  // namespace posix::terminal::detail
