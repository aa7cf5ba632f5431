#include "platform/terminal.h"

#include <curses.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/cp437.h"
#include "platform/keyboard.h"

namespace platform::terminal {

namespace {

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t resized = 0;

SCREEN* term_screen = nullptr;
WINDOW* pad = nullptr;
bool started = false;
bool too_small = false;
termios saved_modes{};
sigset_t saved_mask{};
int escape_delay_ms = 25;

// Restore strings for the crash handler, which may not call curses.
char restore_seq[256];
std::size_t restore_len = 0;

// What the terminal shows, to send only the cells that changed.
std::array<std::uint8_t, screen_rows * screen_cols> shown{};
bool shown_valid = false;
unsigned long bells_rung = 0;

void on_stop(int sig) {
  stop_signal = sig;
}
void on_winch(int) {
  resized = 1;
}

void on_crash(int sig) {
  // Only async-signal-safe calls: the terminal's modes, then the default.
  if (restore_len > 0) {
    ssize_t ignored = ::write(STDOUT_FILENO, restore_seq, restore_len);
    (void)ignored;
  }
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_modes);
  signal(sig, SIG_DFL);
  raise(sig);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(sig, &sa, nullptr);
}

void add_restore(const char* capname) {
  const char* s = tigetstr(capname);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return;
  const std::size_t n = strlen(s);
  if (restore_len + n < sizeof restore_seq) {
    memcpy(restore_seq + restore_len, s, n);
    restore_len += n;
  }
}

void check_size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    resize_term(ws.ws_row, ws.ws_col);
  }
  too_small = LINES < screen_rows || COLS < screen_cols;
  werase(stdscr);
  clearok(curscr, TRUE);
  shown_valid = false;
}

void show_notice() {
  werase(stdscr);
  char size[48];
  snprintf(size, sizeof size, "This one is %d x %d.", COLS, LINES);
  mvwaddnstr(stdscr, 0, 0, "dvgen needs a terminal of 80 x 25.", COLS);
  mvwaddnstr(stdscr, 1, 0, size, COLS);
  mvwaddnstr(stdscr, 2, 0, "Please enlarge it.", COLS);
  wnoutrefresh(stdscr);
  doupdate();
}

void present(const Screen& s) {
  if (too_small) {
    show_notice();
    return;
  }
  for (int r = 1; r <= screen_rows; ++r) {
    for (int c = 1; c <= screen_cols; ++c) {
      const std::uint8_t b = s.at(r, c);
      const auto i = static_cast<std::size_t>((r - 1) * screen_cols + (c - 1));
      if (shown_valid && shown[i] == b) continue;
      shown[i] = b;
      wchar_t wc[2] = {static_cast<wchar_t>(cp437_glyph(b)), 0};
      cchar_t cc;
      setcchar(&cc, wc, A_NORMAL, 0, nullptr);
      // The bottom-right cell of a pad reports an error although it is set.
      mvwadd_wch(pad, r - 1, c - 1, &cc);
    }
  }
  if (!shown_valid) {
    touchwin(stdscr);
    wnoutrefresh(stdscr);
    touchwin(pad);
  }
  shown_valid = true;
  wmove(pad, s.row() - 1, s.col() - 1);
  pnoutrefresh(pad, 0, 0, 0, 0, screen_rows - 1, screen_cols - 1);
  doupdate();
  for (; bells_rung < s.bells(); ++bells_rung) beep();
}

class TerminalKeys : public KeySource {
 public:
  keyword wait_key(const Screen& s) override {
    for (;;) {
      if (stop_signal != 0) throw Stopped{stop_signal};
      if (resized != 0) {
        resized = 0;
        check_size();
      }
      if (!queue_.empty()) {
        const keyword k = queue_.front();
        queue_.pop_front();
        return k;
      }
      present(s);
      read_input();
    }
  }

 private:
  void read_input() {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    timespec delay{escape_delay_ms / 1000, (escape_delay_ms % 1000) * 1000000L};
    // The stop and resize signals are blocked except inside ppoll, so none
    // can slip in between the checks above and the wait.
    const int r = ppoll(&pfd, 1, decoder_.pending() ? &delay : nullptr, &saved_mask);
    if (r < 0) return;  // a signal: the loop looks at it
    keyword out[KeyDecoder::max_out];
    if (r == 0) {
      push(out, decoder_.expire(out));
      return;
    }
    unsigned char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) throw Stopped{SIGHUP};  // the terminal went away
    for (ssize_t i = 0; i < n; ++i) push(out, decoder_.feed(bytes[i], out));
  }

  void push(const keyword* out, int n) {
    for (int i = 0; i < n; ++i) queue_.push_back(out[i]);
  }

  KeyDecoder decoder_;
  std::deque<keyword> queue_;
};

TerminalKeys terminal_keys;

}  // namespace

bool interactive() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

bool start(std::string& error) {
  // Only the character type matters here: glyphs go out as wide characters.
  setlocale(LC_CTYPE, "");
  if (strcmp(nl_langinfo(CODESET), "UTF-8") != 0) setlocale(LC_CTYPE, "C.UTF-8");
  if (const char* d = getenv("ESCDELAY"); d != nullptr && *d != '\0') {
    const long v = strtol(d, nullptr, 10);
    if (v > 0 && v < 10000) escape_delay_ms = static_cast<int>(v);
  }

  // Our handlers go in before curses starts, so that curses keeps them.
  sigset_t block;
  sigemptyset(&block);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGWINCH}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &saved_mask);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) install(sig, on_stop);
  install(SIGWINCH, on_winch);
  tcgetattr(STDIN_FILENO, &saved_modes);

  term_screen = newterm(nullptr, stdout, stdin);
  if (term_screen == nullptr) {
    const char* t = getenv("TERM");
    error = std::string("unknown terminal type \"") + (t != nullptr ? t : "") +
            "\"; set TERM to your terminal's name (for example xterm-256color)";
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    return false;
  }
  started = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, FALSE);  // keys are decoded by our own table
  meta(stdscr, TRUE);
  pad = newpad(screen_rows, screen_cols);

  add_restore("sgr0");
  add_restore("cnorm");
  add_restore("rmcup");
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) install(sig, on_crash);

  check_size();
  return true;
}

void stop() {
  if (!started) return;
  started = false;
  if (pad != nullptr) delwin(pad);
  pad = nullptr;
  endwin();
  delscreen(term_screen);
  term_screen = nullptr;
  fflush(stdout);
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

KeySource& keys() {
  return terminal_keys;
}

void show_last_screen(const Screen& s) {
  int last = screen_rows;
  auto blank = [&](int r) { return s.row_text(r).find_first_not_of(' ') == std::string::npos; };
  while (last > 0 && blank(last)) --last;
  int first = 1;
  while (first <= last && blank(first)) ++first;
  std::string out;
  for (int r = first; r <= last; ++r) {
    std::string row = s.row_text(r);
    row.erase(row.find_last_not_of(' ') + 1);
    out += cp437_to_utf8(row);
    out += '\n';
  }
  fputs(out.c_str(), stdout);
  fflush(stdout);
}

void reraise(int sig) {
  signal(sig, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
  _exit(128 + sig);
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    default:
      return "a signal";
  }
}

}  // namespace platform::terminal
