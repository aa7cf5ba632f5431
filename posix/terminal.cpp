// The host's Terminal on a POSIX host, each call over the pieces of the
// terminal: its output (terminal_output), signals, modes, frames and key
// queue.
#include "posix/terminal.h"

#include <unistd.h>

#include <string>

#include "host/terminal.h"
#include "posix/frames.h"
#include "posix/key_queue.h"
#include "posix/locale.h"
#include "posix/modes.h"
#include "posix/signals.h"
#include "posix/terminal_output.h"
#include "posix/terminfo.h"
#include "posix/tmux_pane.h"

namespace posix::terminal {

using core::KeySource;
using core::Screen;

namespace {

class PosixTerminal final : public host::Terminal {
 public:
  bool read_locale(std::string& error) override { return terminal::read_locale(error); }

  bool interactive() override { return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1; }

  bool start(std::string& error) override {
    detail::read_escape_delay();
    // A crash from here on gives the terminal back (once it is taken) and
    // says so in one line, a stack overflow included.
    detail::install_crash_handlers();
    if (!terminfo::load(error)) return false;
    detail::load_capabilities();
    detail::work_out_sequences();
    detail::teach_keys();
    if (!detail::read_modes(error)) return false;
    detail::open_output();
    detail::take_signals();
    if (!detail::set_modes(error)) {
      detail::give_back_signals();
      return false;
    }
    started_ = true;
    // Under tmux its pane passes the first frame's modes on, once told to.
    detail::take_pane_passthrough();
    // The first frame takes the terminal over and asks about the keyboard
    // protocol: it goes out with the first screen, in the same write.
    detail::begin_frames(detail::takeover_bytes());
    return true;
  }

  int stop() override {
    if (!started_) return 0;
    started_ = false;
    detail::leave_terminal();
    return detail::release_signals();
  }

  KeySource& keys() override { return detail::key_source(); }

  void show_last_screen(const Screen& s) override { detail::show_text_rows(s); }

  void tell(const std::string& line) override {
    const std::string text = line + "\n";
    detail::tell_line(text.data(), text.size());
  }

  [[noreturn]] void reraise(int sig) override { detail::raise_again(sig); }

  const char* signal_name(int sig) override { return detail::name_of(sig); }

 private:
  bool started_ = false;
};

}  // namespace

}  // namespace posix::terminal

host::Terminal& host::native_terminal() {
  // Never destroyed, as the process's: the way out may still need it.
  static auto* terminal = new posix::terminal::PosixTerminal;
  return *terminal;
}
