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
volatile sig_atomic_t stop_asked = 0;  // SIGTSTP
volatile sig_atomic_t continued = 0;   // SIGCONT

// The signals that end the program: each restores the terminal first. The
// real-time ones are added at start, since their numbers are known only then.
constexpr int ending_signals[] = {SIGHUP,    SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGALRM,
                                  SIGUSR1,   SIGUSR2, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,
                                  SIGSTKFLT, SIGSYS,  SIGTRAP,   SIGXCPU};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction previous_crash_action[std::size(crash_signals)];

SCREEN* term_screen = nullptr;
WINDOW* pad = nullptr;
bool started = false;
bool too_small = false;
termios saved_modes{};    // the shell's, given back on every way out
termios program_modes{};  // ours, set again after a stop
sigset_t saved_mask{};
bool in_background = false;  // continued behind the shell: nothing is drawn
int escape_delay_ms = 25;

// Restore strings for the crash handler, which may not call curses, and
// for a stop; and what takes the terminal back after it.
char restore_seq[256];
std::size_t restore_len = 0;
char resume_seq[128];
std::size_t resume_len = 0;
const char* paste_on = nullptr;  // bracketed paste, when the terminal can
const char* paste_off = nullptr;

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
void on_tstp(int) {
  stop_asked = 1;
}
void on_cont(int) {
  continued = 1;
}

void write_all(const char* bytes, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(STDOUT_FILENO, bytes, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes += put;
    n -= static_cast<std::size_t>(put);
  }
}

void on_crash(int sig, siginfo_t* info, void*) {
  // Only async-signal-safe calls: the terminal first, then whatever handled
  // the signal before us (a sanitizer's report, or the default action).
  write_all(restore_seq, restore_len);
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_modes);
  for (std::size_t i = 0; i < std::size(crash_signals); ++i) {
    if (crash_signals[i] == sig) sigaction(sig, &previous_crash_action[i], nullptr);
  }
  // A fault comes back when the instruction runs again; a signal that was
  // sent (abort, kill) has to be sent again.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(sig, &sa, nullptr);
}

// terminfo's string for capname, or null when the terminal has none.
const char* capability(const char* capname) {
  const char* s = tigetstr(capname);
  return s == nullptr || s == reinterpret_cast<const char*>(-1) ? nullptr : s;
}

void add_seq(char* seq, std::size_t size, std::size_t& len, const char* s) {
  if (s == nullptr) return;
  const std::size_t n = strlen(s);
  if (len + n < size) {
    memcpy(seq + len, s, n);
    len += n;
  }
}

void add_restore(const char* capname) {
  add_seq(restore_seq, sizeof restore_seq, restore_len, capability(capname));
}

// Bracketed paste, from terminfo where the entry has it. The decoder knows
// the markers that terminals send; an entry that names other ones keeps
// paste off.
void set_up_paste() {
  const char* start = capability("PS");
  const char* end = capability("PE");
  if ((start != nullptr && strcmp(start, "\033[200~") != 0) ||
      (end != nullptr && strcmp(end, "\033[201~") != 0)) {
    return;
  }
  paste_on = capability("BE") != nullptr ? capability("BE") : "\033[?2004h";
  paste_off = capability("BD") != nullptr ? capability("BD") : "\033[?2004l";
}

bool in_foreground() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group == -1 || group == getpgrp();
}

// Puts back the shell's modes and screen, as on the way out, but keeps the
// curses screen for the way back.
void give_back() {
  fflush(stdout);
  write_all(restore_seq, restore_len);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

// Back in the foreground after a stop: our modes (at once, so that keys
// typed right after the shell's fg are kept), the alternate screen and
// paste, and every cell drawn anew.
void take_back() {
  tcsetattr(STDIN_FILENO, TCSANOW, &program_modes);
  write_all(resume_seq, resume_len);
  clearok(curscr, TRUE);
  shown_valid = false;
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
  mvwaddnstr(stdscr, 3, 0, "Ctrl-C leaves without saving.", COLS);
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
      if (stop_asked != 0) {
        // Stopped by kill: the shell gets its terminal back, then we stop
        // as the default action would.
        stop_asked = 0;
        give_back();
        raise(SIGSTOP);
        continued = 1;
      }
      if (continued != 0) {
        continued = 0;
        in_background = !in_foreground();
        if (!in_background) take_back();
      }
      if (in_background) {
        // Behind the shell nothing is drawn or read: wait for the next
        // signal (the SIGCONT of fg, or one that ends the program).
        ppoll(nullptr, 0, nullptr, &saved_mask);
        continue;
      }
      if (resized != 0) {
        resized = 0;
        check_size();
      }
      if (too_small && !queue_.empty()) refuse_queue();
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
  // Behind the notice nobody sees what a key would do: every key is
  // refused, with one bell, and Ctrl-C ends the program as SIGINT does.
  void refuse_queue() {
    bool refused = false;
    for (const keyword k : queue_) {
      if (k == ctrl_c) throw Stopped{SIGINT};
      if (k != KEY_PASTE_BEGIN && k != KEY_PASTE_END) refused = true;
    }
    queue_.clear();
    if (refused) beep();
  }

  static constexpr keyword ctrl_c = KEY_NO_FUNCTION | 0x03;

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
  // Every signal they catch is blocked but inside the key wait's ppoll, so
  // none can slip in between its check and the wait.
  sigset_t block;
  sigemptyset(&block);
  for (int sig : ending_signals) sigaddset(&block, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&block, sig);
  for (int sig : {SIGWINCH, SIGTSTP, SIGCONT}) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &saved_mask);
  for (int sig : ending_signals) install(sig, on_stop);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, on_stop);
  install(SIGWINCH, on_winch);
  install(SIGTSTP, on_tstp);
  install(SIGCONT, on_cont);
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

  tcgetattr(STDIN_FILENO, &program_modes);

  set_up_paste();
  add_seq(restore_seq, sizeof restore_seq, restore_len, paste_off);
  add_restore("sgr0");
  add_restore("cnorm");
  add_restore("rmcup");
  add_seq(resume_seq, sizeof resume_seq, resume_len, capability("smcup"));
  add_seq(resume_seq, sizeof resume_seq, resume_len, capability("cnorm"));
  add_seq(resume_seq, sizeof resume_seq, resume_len, paste_on);
  fflush(stdout);
  if (paste_on != nullptr) write_all(paste_on, strlen(paste_on));
  for (std::size_t i = 0; i < std::size(crash_signals); ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    sigaction(crash_signals[i], &sa, &previous_crash_action[i]);
  }

  check_size();
  return true;
}

void stop() {
  if (!started) return;
  started = false;
  if (pad != nullptr) delwin(pad);
  pad = nullptr;
  if (in_background) {
    // Stopped and sent on behind the shell, which has the terminal and its
    // modes: nothing of ours is on it to take away.
    sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
    return;
  }
  fflush(stdout);
  if (paste_off != nullptr) write_all(paste_off, strlen(paste_off));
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
  if (in_background) return;  // the shell's screen is not ours to write on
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
  static char name[32];
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
    snprintf(name, sizeof name, "SIGRTMIN+%d", sig - SIGRTMIN);
  } else if (const char* abbrev = sigabbrev_np(sig); abbrev != nullptr) {
    snprintf(name, sizeof name, "SIG%s", abbrev);
  } else {
    snprintf(name, sizeof name, "signal %d", sig);
  }
  return name;
}

}  // namespace platform::terminal
