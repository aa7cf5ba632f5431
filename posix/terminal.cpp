#include "posix/terminal.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>

#include "core/charset.h"
#include "core/frame.h"
#include "core/keyboard.h"
#include "posix/capabilities.h"
#include "posix/terminfo.h"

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

bool started = false;
bool too_small = false;
int term_rows = screen_rows;
int term_cols = screen_cols;
termios saved_modes{};    // the shell's, given back on every way out
termios program_modes{};  // ours, set again after a stop
sigset_t saved_mask{};
bool in_background = false;  // continued behind the shell: nothing is drawn
int escape_delay_ms = 25;

// What takes the terminal over (alternate screen, keypad, paste) and what
// gives it back, worked out once: the crash handler may only write bytes.
char enter_seq[128];
std::size_t enter_len = 0;
char leave_seq[256];
std::size_t leave_len = 0;
std::string resume_seq;
// Once the keyboard protocol's flag is pushed, every way out pops it first,
// before the alternate screen (whose own flag stack it is) is left.
char leave_popping_seq[256];
std::size_t leave_popping_len = 0;
volatile sig_atomic_t flag_pushed = 0;
constexpr char push_flag[] = "\033[>1u";  // disambiguate: Esc comes as CSI 27 u
constexpr char pop_flag[] = "\033[<u";
// Asked in the first paint, not waited for: the protocol's flags, then the
// device attributes, which every terminal answers.
constexpr char ask_flags[] = "\033[?u";
// xterm and mlterm send Alt with a letter as an 8-bit meta character unless
// their metaSendsEscape mode is on: it is saved with the first frame, set
// while the program runs (again after a stop) and restored on every way out,
// never reset, which would undo the user's own setting.
constexpr char save_meta_mode[] = "\033[?1036s";
constexpr char set_meta_mode[] = "\033[?1036h";
constexpr char restore_meta_mode[] = "\033[?1036r";

void add_seq(char* seq, std::size_t size, std::size_t& len, const std::string& s) {
  if (len + s.size() < size) {
    memcpy(seq + len, s.data(), s.size());
    len += s.size();
  }
}

TerminfoCapabilities caps;
FrameWriter writer(caps);
std::string frame;  // the bytes of one frame, sent with one write()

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

// What gives the terminal back, the keyboard protocol's pop included once
// pushed. Async-signal-safe.
void leave() {
  if (flag_pushed != 0) {
    write_all(leave_popping_seq, leave_popping_len);
  } else {
    write_all(leave_seq, leave_len);
  }
}

void send(std::string& bytes) {
  write_all(bytes.data(), bytes.size());
  bytes.clear();
}

void on_crash(int sig, siginfo_t* info, void*) {
  // Only async-signal-safe calls: the terminal first, then whatever handled
  // the signal before us (a sanitizer's report, or the default action).
  leave();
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

// Bracketed paste, from terminfo where the entry has it. The decoder knows
// the markers that terminals send; an entry that names other ones keeps
// paste off.
void paste_strings(std::string& on, std::string& off) {
  const std::string start = terminfo::string("PS");
  const std::string end = terminfo::string("PE");
  if ((!start.empty() && start != "\033[200~") || (!end.empty() && end != "\033[201~")) return;
  on = terminfo::string("BE");
  off = terminfo::string("BD");
  if (on.empty()) on = "\033[?2004h";
  if (off.empty()) off = "\033[?2004l";
}

void work_out_sequences() {
  std::string paste_on;
  std::string paste_off;
  paste_strings(paste_on, paste_off);
  for (const std::string& s : {terminfo::string("smcup"), terminfo::string("smkx"), paste_on,
                               std::string(set_meta_mode)}) {
    add_seq(enter_seq, sizeof enter_seq, enter_len, s);
  }
  // After a stop the shell may have hidden the cursor; at start it shows.
  resume_seq.assign(enter_seq, enter_len);
  resume_seq += terminfo::string("cnorm");
  for (const std::string& s :
       {std::string(restore_meta_mode), paste_off, terminfo::string("rmkx"),
        terminfo::string("sgr0"), terminfo::string("cnorm"), terminfo::string("rmcup")}) {
    add_seq(leave_seq, sizeof leave_seq, leave_len, s);
  }
  add_seq(leave_popping_seq, sizeof leave_popping_seq, leave_popping_len, pop_flag);
  add_seq(leave_popping_seq, sizeof leave_popping_seq, leave_popping_len,
          std::string(leave_seq, leave_len));
}

// Raw input, and output as it is sent: without OPOST a line feed only moves
// down, which the frame writer counts on.
termios raw_modes(const termios& from) {
  termios t = from;
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool in_foreground() {
  const pid_t group = tcgetpgrp(STDIN_FILENO);
  return group == -1 || group == getpgrp();
}

// Puts back the shell's modes and screen, as on the way out, but keeps what
// the program shows for the way back.
void give_back() {
  leave();
  flag_pushed = 0;  // popped; after the stop it is not pushed again
  tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
}

// Back in the foreground after a stop: our modes (at once, so that keys
// typed right after the shell's fg are kept), the alternate screen, keypad
// and paste, and every cell drawn anew.
void take_back() {
  tcsetattr(STDIN_FILENO, TCSANOW, &program_modes);
  write_all(resume_seq.data(), resume_seq.size());
  writer.forget();
}

void check_size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    term_rows = ws.ws_row;
    term_cols = ws.ws_col;
  }
  too_small = term_rows < screen_rows || term_cols < screen_cols;
  writer.forget();
}

void show_notice() {
  char size[48];
  snprintf(size, sizeof size, "This one is %d x %d.", term_cols, term_rows);
  const char* lines[] = {"dvgen needs a terminal of 80 x 25.", size, "Please enlarge it.",
                         "Ctrl-C leaves without saving."};
  frame += caps.clear;
  int row = 0;
  for (const char* line : lines) {
    if (row >= term_rows) break;
    frame += caps.cursor_address(row++, 0);
    frame.append(line, std::min(strlen(line), static_cast<std::size_t>(term_cols)));
  }
  send(frame);
}

void present(const Screen& s) {
  if (too_small) {
    show_notice();
    return;
  }
  writer.frame(s, frame);
  send(frame);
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

  KeyDecoder& decoder() { return decoder_; }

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
    if (refused) {
      frame += caps.bell;
      send(frame);
    }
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
    const long long now = now_us();
    const long long delay_us = escape_delay_ms * 1000LL;
    for (ssize_t i = 0; i < n; ++i) push(out, decoder_.feed(bytes[i], now, delay_us, out));
    if (decoder_.protocol() == KeyDecoder::Protocol::yes && !asked_push_) {
      // The terminal tells Esc from a sequence once asked: no more waiting.
      asked_push_ = true;
      write_all(push_flag, sizeof push_flag - 1);
      flag_pushed = 1;
    }
  }

  static long long now_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
  }

  void push(const keyword* out, int n) {
    for (int i = 0; i < n; ++i) queue_.push_back(out[i]);
  }

  KeyDecoder decoder_;
  std::deque<keyword> queue_;
  bool asked_push_ = false;
};

TerminalKeys terminal_keys;

}  // namespace

bool interactive() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

bool start(std::string& error) {
  // Glyphs go out and keys come in as UTF-8, or in the single-byte set that
  // read_locale found, both coded here through tables made once.
  if (const char* d = getenv("ESCDELAY"); d != nullptr && *d != '\0') {
    const long v = strtol(d, nullptr, 10);
    if (v > 0 && v < 10000) escape_delay_ms = static_cast<int>(v);
  }
  if (!terminfo::load(error)) return false;
  caps.load();
  caps.charset = byte_charset();
  terminal_keys.decoder().use_charset(byte_charset());
  work_out_sequences();
  for (const auto& [sequence, key] : terminfo::key_strings()) {
    terminal_keys.decoder().learn(sequence, key);
  }

  // Every signal that the handlers catch is blocked but inside the key
  // wait's ppoll, so none can slip in between its check and the wait.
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
  program_modes = raw_modes(saved_modes);
  tcsetattr(STDIN_FILENO, TCSADRAIN, &program_modes);
  for (std::size_t i = 0; i < std::size(crash_signals); ++i) {
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    sigaction(crash_signals[i], &sa, &previous_crash_action[i]);
  }
  started = true;
  // The first frame takes the terminal over and asks about the keyboard
  // protocol: it goes out with the first screen, in the same write.
  frame.assign(save_meta_mode);
  frame.append(enter_seq, enter_len);
  frame += ask_flags;
  const std::string attributes = terminfo::string("u9");
  frame += attributes.empty() ? "\033[c" : attributes;
  check_size();
  return true;
}

void stop() {
  if (!started) return;
  started = false;
  if (!in_background) {
    // Stopped and sent on behind the shell, the program has nothing of its
    // own on the terminal to take away; otherwise give it all back.
    frame.clear();
    leave();
    tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_modes);
  }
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
    out += screen_to_terminal(row);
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
