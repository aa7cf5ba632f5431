#include <vector>

#include "posix/host_calls.h"
#include "posix/terminfo.h"

// The build's choices for the terminal: each Linux or glibc call that it
// found, or the POSIX fallback that stands in for it.

namespace posix {

std::vector<HostCall> terminal_host_calls() {
  return {
      {"ppoll", "pselect", DVGEN_HAVE_PPOLL == 1},
      {"sigabbrev_np", "a table of the signals' names", DVGEN_HAVE_SIGABBREV_NP == 1},
      {"SIGRTMIN", "no real-time signals to take", DVGEN_HAVE_SIGRTMIN == 1},
      {"tiparm", "tparm", terminfo::has_tiparm()},
  };
}

}  // namespace posix
