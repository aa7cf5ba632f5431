// The terminal as the host's Terminal.
#include "host/terminal.h"

#include "posix/locale.h"
#include "posix/terminal.h"

namespace platform::terminal {

namespace {

// Keeps no state: each override passes its arguments to the free function of the same name. The
// terminal:: prefix is needed, since the bare name would find the member itself and recurse
// without end.
class PosixTerminal final : public host::Terminal {
 public:
  bool read_locale(std::string& error) override { return terminal::read_locale(error); }
  bool interactive() override { return terminal::interactive(); }
  bool start(std::string& error) override { return terminal::start(error); }
  int stop() override { return terminal::stop(); }
  KeySource& keys() override { return terminal::keys(); }
  void show_last_screen(const Screen& screen) override { terminal::show_last_screen(screen); }
  void tell(const std::string& line) override { terminal::tell(line); }
  [[noreturn]] void reraise(int signal) override { terminal::reraise(signal); }
  const char* signal_name(int signal) override { return terminal::signal_name(signal); }
};

}  // namespace

}  // namespace platform::terminal

host::Terminal& host::native_terminal() {
  // Built on the first call; later calls return the same object, so callers share it and must not
  // delete it.
  static platform::terminal::PosixTerminal terminal;
  return terminal;
}
