#include "windows/endings.h"

#include <csignal>

#include "windows/console_loop.h"

namespace windows {

const char* ending_name(int signal) {
  switch (signal) {
    case SIGINT:
      // Behind the too-small notice Ctrl-C ends the program, as on a
      // terminal, where it is SIGINT.
      return "Ctrl-C";
    case stopped_by_break:
      return "Ctrl-Break";
    case stopped_by_close:
      return "the closing of its window";
    case stopped_by_logoff:
      return "log-off";
    case stopped_by_shutdown:
      return "shut-down";
    default:
      return "an ending event";
  }
}

}  // namespace windows
