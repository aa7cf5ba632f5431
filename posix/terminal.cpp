#include "posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>

#include "core/charset.h"
#include "core/frame.h"
#include "core/keyboard.h"
#include "posix/capabilities.h"
#include "posix/host_calls.h"
#include "posix/terminfo.h"

namespace platform::terminal {

namespace {

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stop_asked = 0;  // SIGTSTP
volatile sig_atomic_t continued = 0;   // SIGCONT

// The signals that end the program: each restores the terminal first. The
// real-time ones are added at start, since their numbers are known only then.
// SIGIO, SIGPWR and SIGSTKFLT are Linux's (the BSDs have SIGIO, and SIGINFO
// and SIGEMT of their own, which end nothing by default).
constexpr int ending_signals[] = {
    SIGHUP,    SIGINT,    SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
    SIGUSR2,   SIGVTALRM, SIGPROF, SIGSYS,  SIGTRAP, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// One more than the highest signal number (NSIG is no POSIX name, but every
// system that the program builds on has it under that name or as _NSIG).
#if defined(NSIG)
constexpr int signal_count = NSIG;
#else
constexpr int signal_count = _NSIG;
#endif
// What each signal did before the program took it, given back by stop().
struct sigaction previous_action[signal_count];
bool taken_signal[signal_count];
// The signals whose handlers are ours: all of the above, less an ending
// signal or SIGTSTP that the parent left ignored (as nohup leaves SIGHUP).
sigset_t handled{};
// The mask of every wait: the one the program was started with, whatever
// it blocked, less the signals that the program handles.
sigset_t wait_mask{};
// The crash handlers run here, so that a stack overflow can give the
// terminal back too.
alignas(16) char crash_stack[1 << 16];

bool started = false;
volatile sig_atomic_t taken = 0;  // the terminal is in our modes
bool too_small = false;
// The notice is drawn once for each size: keys refused behind it do not
// draw it again.
bool notice_drawn = false;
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

// Output goes to a description of the terminal of our own, opened without
// blocking, so that O_NONBLOCK, set or not by another program on the one
// it shares, changes nothing; where the terminal cannot be opened again,
// standard output is used as it is.
int out_fd = STDOUT_FILENO;
bool own_out = false;
// The terminal went away under the output (EIO, POLLHUP): the key wait
// ends the program.
volatile sig_atomic_t terminal_gone = 0;
// On a way out each write waits for the terminal until then and drops the
// rest: the terminal may have stopped reading. 0: not on a way out.
volatile long long give_up_at_us = 0;
constexpr long long way_out_wait_us = 100000;

long long now_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000LL + t.tv_nsec / 1000;
}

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

// Opens the terminal of standard output again for our output.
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

// The way out starts: from now on, writes wait for the terminal only a
// little. Async-signal-safe.
void begin_way_out() {
  if (give_up_at_us == 0) give_up_at_us = now_us() + way_out_wait_us;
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

// Gives the terminal the shell's modes back, at once: output that the
// terminal has not taken yet is not waited for.
void give_back_modes() {
  if (taken != 0) tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes);
  taken = 0;
}

// A frame that did not all go leaves the terminal unknown: the next frame
// draws every cell.
bool send(std::string& bytes) {
  const bool sent = write_all(bytes.data(), bytes.size());
  if (!sent) writer.forget();
  bytes.clear();
  return sent;
}

// Writes a line on standard error; where that is the terminal, as the way
// out writes to it. Async-signal-safe.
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

void on_crash(int sig, siginfo_t* info, void*) {
  // Only async-signal-safe calls: the terminal first, one line, then
  // whatever handled the signal before us (a sanitizer's report, or the
  // default action).
  begin_way_out();
  if (taken != 0 && !in_background) leave();
  give_back_modes();
  char line[64] = "dvgen: crashed by ";
  std::size_t n = strlen(line);
  const char* name = sig == SIGSEGV  ? "SIGSEGV"
                     : sig == SIGBUS ? "SIGBUS"
                     : sig == SIGFPE ? "SIGFPE"
                     : sig == SIGILL ? "SIGILL"
                                     : "SIGABRT";
  for (const char* t : {name, "; nothing was saved\n"}) {
    const std::size_t len = strlen(t);
    memcpy(line + n, t, len);
    n += len;
  }
  tell_line(line, n);
  sigaction(sig, &previous_action[sig], nullptr);
  // A fault comes back when the instruction runs again; a signal that was
  // sent (abort, kill) has to be sent again.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a waiting poll returns at once
  sigaction(sig, &sa, &previous_action[sig]);
  taken_signal[sig] = true;
}

// The alternate stack and the crash handlers, before anything that may
// crash: the terminfo load included.
void install_crash_handlers() {
  stack_t st{};
  st.ss_sp = crash_stack;
  st.ss_size = sizeof crash_stack;
  sigaltstack(&st, nullptr);
  for (int sig : crash_signals) {
    struct sigaction sa {};
    sa.sa_sigaction = on_crash;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigaction(sig, &sa, &previous_action[sig]);
    taken_signal[sig] = true;
  }
}

// Takes every signal that the program handles, as the parent left them:
// an ignored ending signal or SIGTSTP stays ignored. They are blocked but
// inside the waits, so none can slip in between a check and a wait. One
// call a signal at start-up: the handler goes in while the signal is
// blocked, and an ignored one gets its old action back before it could
// come.
void take_signals() {
  struct Take {
    int sig;
    void (*handler)(int);
    bool ignored_stays;
  };
  std::vector<Take> takes;
  for (int sig : ending_signals) takes.push_back({sig, on_stop, true});
#if DVGEN_HAVE_SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) takes.push_back({sig, on_stop, true});
#endif
  takes.push_back({SIGTSTP, on_tstp, true});
  takes.push_back({SIGWINCH, on_winch, false});
  takes.push_back({SIGCONT, on_cont, false});
  sigset_t all;
  sigemptyset(&all);
  for (const Take& t : takes) sigaddset(&all, t.sig);
  sigprocmask(SIG_BLOCK, &all, &saved_mask);
  sigemptyset(&handled);
  wait_mask = saved_mask;
  for (const Take& t : takes) {
    install(t.sig, t.handler);
    const struct sigaction& old = previous_action[t.sig];
    if (t.ignored_stays && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN) {
      sigaction(t.sig, &old, nullptr);
      taken_signal[t.sig] = false;
      continue;
    }
    sigaddset(&handled, t.sig);
    sigdelset(&wait_mask, t.sig);
  }
  // Outside the waits the handled signals are blocked; the others stay as
  // the parent left them.
  sigset_t blocked = saved_mask;
  for (const Take& t : takes) {
    if (sigismember(&handled, t.sig) == 1) sigaddset(&blocked, t.sig);
  }
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

// The ending signal that came while the signals were blocked (during the
// save's file steps, or on the way out) and was not handled: taken off, and
// its number returned; 0 when none came.
int take_pending_stop() {
  sigset_t pending;
  sigpending(&pending);
  sigset_t ending = handled;
  for (int sig : {SIGWINCH, SIGCONT, SIGTSTP}) sigdelset(&ending, sig);
  int found = 0;
  for (int sig = 1; sig < signal_count; ++sig) {
    if (sigismember(&ending, sig) == 1 && sigismember(&pending, sig) == 1) {
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, sig);
      // Pending and blocked: sigwait takes it at once (sigtimedwait, which
      // macOS lacks, is not needed).
      int got = 0;
      if (sigwait(&one, &got) == 0 && got == sig && found == 0) found = sig;
    }
  }
  return found;
}

// Puts back what each signal did before the program took it, and the mask.
void give_back_signals() {
  for (int sig = 1; sig < signal_count; ++sig) {
    if (taken_signal[sig]) sigaction(sig, &previous_action[sig], nullptr);
    taken_signal[sig] = false;
  }
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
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
        terminfo::string("sgr0"), terminfo::string("cnorm"),
        // Blank first: where the alternate screen is missing or ignored,
        // the last screen is then written on a clear page, not over this one.
        caps.clear, terminfo::string("rmcup")}) {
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
  begin_way_out();
  leave();
  flag_pushed = 0;  // popped; after the stop it is not pushed again
  give_back_modes();
  give_up_at_us = 0;
}

// Back in the foreground after a stop: our modes (at once, so that keys
// typed right after the shell's fg are kept), the alternate screen, keypad
// and paste, and every cell drawn anew.
void take_back() {
  tcsetattr(STDIN_FILENO, TCSANOW, &program_modes);
  taken = 1;
  write_all(resume_seq.data(), resume_seq.size());
  writer.forget();
  notice_drawn = false;
}

void check_size() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    term_rows = ws.ws_row;
    term_cols = ws.ws_col;
  }
  too_small = term_rows < screen_rows || term_cols < screen_cols;
  writer.forget();
  notice_drawn = false;
}

bool show_notice() {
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
  notice_drawn = send(frame);
  return notice_drawn;
}

// False when the frame was cut short: by a signal, which the key wait
// looks at before it waits again, or by a terminal that went away.
bool present(const Screen& s) {
  if (too_small) return notice_drawn || show_notice();
  writer.frame(s, frame);
  return send(frame);
}

class TerminalKeys : public KeySource {
 public:
  keyword wait_key(const Screen& s) override {
    for (;;) {
      if (stop_signal != 0) throw Stopped{stop_signal};
      if (terminal_gone != 0) throw Stopped{SIGHUP};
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
        if (wait_for(nullptr, 0, nullptr, &wait_mask) < 0 && errno != EINTR) wait_failed();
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
      if (present(s)) read_input();
    }
  }

  // The message goes out first; what was read before it, and what the
  // terminal holds by then, was typed before anyone could see it.
  void drop_keys_before(const Screen& s) override {
    if (in_background || !present(s)) return;  // the key wait shows it again
    keyword out[KeyDecoder::max_out];
    for (;;) {
      pollfd pfd{STDIN_FILENO, POLLIN, 0};
      const timespec now{0, 0};
      if (wait_for(&pfd, 1, &now, &wait_mask) <= 0 || (pfd.revents & POLLIN) == 0) break;
      unsigned char bytes[256];
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n <= 0) break;  // the key wait finds out why
      for (ssize_t i = 0; i < n; ++i) push(out, decoder_.feed(bytes[i], out));
    }
    drop_all_but_markers();
  }

  KeyDecoder& decoder() { return decoder_; }

 private:
  // Behind the notice nobody sees what a key would do: every key is
  // refused, with one bell, and Ctrl-C ends the program as SIGINT does.
  // The paste markers go on to the console, which must know where a paste
  // begins and ends whatever the size of the window.
  void refuse_queue() {
    for (const keyword k : queue_) {
      if (k == ctrl_c) throw Stopped{SIGINT};
    }
    const bool refused = drop_all_but_markers();
    if (refused) {
      frame += caps.bell;
      send(frame);
    }
  }

  static constexpr keyword ctrl_c = KEY_NO_FUNCTION | 0x03;

  // Drops every key in hand but the paste markers; true when one went.
  bool drop_all_but_markers() {
    std::deque<keyword> markers;
    for (const keyword k : queue_) {
      if (k == KEY_PASTE_BEGIN || k == KEY_PASTE_END) markers.push_back(k);
    }
    const bool dropped = markers.size() < queue_.size();
    queue_.swap(markers);
    return dropped;
  }

  [[noreturn]] static void wait_failed() {
    throw std::runtime_error(std::string("waiting for the terminal: ") + strerror(errno));
  }

  void read_input() {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    // The escape delay while a sequence is open, the paste's timeout in a
    // paste; each counts from this wait, so only silence cuts anything.
    const long long wait = decoder_.wait_us(escape_delay_ms * 1000LL);
    const timespec delay{static_cast<time_t>(wait / 1000000),
                         static_cast<long>(wait % 1000000) * 1000};
    // The signals that the program handles are blocked except inside the
    // waits, so none can slip in between the checks above and the wait.
    const int r = wait_for(&pfd, 1, wait > 0 ? &delay : nullptr, &wait_mask);
    if (r < 0 && errno == EINTR) return;  // a signal: the loop looks at it
    if (r < 0) wait_failed();
    keyword out[KeyDecoder::max_out];
    if (r == 0) {
      // Silence for the whole delay: only now is an open sequence cut.
      push(out, decoder_.expire(out));
      return;
    }
    if ((pfd.revents & POLLIN) == 0) throw Stopped{SIGHUP};  // POLLHUP, POLLERR, POLLNVAL
    unsigned char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) throw Stopped{SIGHUP};  // the terminal went away
    // Bytes that were waiting are never late, however long the program
    // took to come back for them: they count as come together.
    for (ssize_t i = 0; i < n; ++i) push(out, decoder_.feed(bytes[i], out));
    if (decoder_.protocol() == KeyDecoder::Protocol::yes && !asked_push_) {
      // The terminal tells Esc from a sequence once asked: no more waiting.
      asked_push_ = true;
      write_all(push_flag, sizeof push_flag - 1);
      flag_pushed = 1;
    }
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
  // A crash from here on gives the terminal back (once it is taken) and
  // says so in one line, a stack overflow included.
  install_crash_handlers();
  if (!terminfo::load(error)) return false;
  caps.load();
  caps.charset = byte_charset();
  terminal_keys.decoder().use_charset(byte_charset());
  work_out_sequences();
  for (const auto& [sequence, key] : terminfo::key_strings()) {
    terminal_keys.decoder().learn(sequence, key);
  }

  if (tcgetattr(STDIN_FILENO, &saved_modes) != 0) {
    error = std::string("cannot read the terminal's modes: ") + strerror(errno);
    return false;
  }
  program_modes = raw_modes(saved_modes);
  open_output();
  take_signals();
  if (tcsetattr(STDIN_FILENO, TCSADRAIN, &program_modes) != 0) {
    error = std::string("cannot set the terminal's modes: ") + strerror(errno);
    give_back_signals();
    return false;
  }
  taken = 1;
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

int stop() {
  if (!started) return 0;
  started = false;
  // The terminal may have stopped reading: from here each write waits for
  // it only a little, and the modes change at once.
  begin_way_out();
  if (!in_background) {
    // Stopped and sent on behind the shell, the program has nothing of its
    // own on the terminal to take away; otherwise give it all back.
    frame.clear();
    leave();
  }
  give_back_modes();
  const int pending = stop_signal != 0 ? 0 : take_pending_stop();
  give_back_signals();
  return pending;
}

KeySource& keys() {
  return terminal_keys;
}

void show_last_screen(const Screen& s) {
  if (in_background) return;  // the shell's screen is not ours to write on
  std::string out;
  for (const std::string& row : s.text_rows()) {
    out += screen_to_terminal(row);
    out += '\n';
  }
  begin_way_out();
  write_all(out.data(), out.size());
}

void tell(const std::string& line) {
  const std::string text = line + "\n";
  tell_line(text.data(), text.size());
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

// The name of a signal without glibc's sigabbrev_np: those that the
// program takes, and the ones that stop it.
const char* abbrev_of(int sig) {
#if DVGEN_HAVE_SIGABBREV_NP
  return sigabbrev_np(sig);
#else
  static constexpr struct {
    int sig;
    const char* name;
  } names[] = {
      {SIGHUP, "HUP"},       {SIGINT, "INT"},   {SIGQUIT, "QUIT"},     {SIGTERM, "TERM"},
      {SIGPIPE, "PIPE"},     {SIGALRM, "ALRM"}, {SIGUSR1, "USR1"},     {SIGUSR2, "USR2"},
      {SIGPROF, "PROF"},     {SIGSYS, "SYS"},   {SIGTRAP, "TRAP"},     {SIGXCPU, "XCPU"},
      {SIGSEGV, "SEGV"},     {SIGBUS, "BUS"},   {SIGFPE, "FPE"},       {SIGILL, "ILL"},
      {SIGABRT, "ABRT"},     {SIGKILL, "KILL"}, {SIGSTOP, "STOP"},     {SIGTSTP, "TSTP"},
      {SIGCONT, "CONT"},     {SIGCHLD, "CHLD"}, {SIGTTIN, "TTIN"},     {SIGTTOU, "TTOU"},
      {SIGURG, "URG"},       {SIGXFSZ, "XFSZ"}, {SIGVTALRM, "VTALRM"},
#ifdef SIGWINCH
      {SIGWINCH, "WINCH"},
#endif
#ifdef SIGIO
      {SIGIO, "IO"},
#endif
#ifdef SIGPWR
      {SIGPWR, "PWR"},
#endif
#ifdef SIGSTKFLT
      {SIGSTKFLT, "STKFLT"},
#endif
  };
  for (const auto& n : names) {
    if (n.sig == sig) return n.name;
  }
  return nullptr;
#endif
}

const char* signal_name(int sig) {
  static char name[32];
#if DVGEN_HAVE_SIGRTMIN
  if (sig >= SIGRTMIN && sig <= SIGRTMAX) {
    snprintf(name, sizeof name, "SIGRTMIN+%d", sig - SIGRTMIN);
    return name;
  }
#endif
  if (const char* abbrev = abbrev_of(sig); abbrev != nullptr) {
    snprintf(name, sizeof name, "SIG%s", abbrev);
  } else {
    snprintf(name, sizeof name, "signal %d", sig);
  }
  return name;
}

}  // namespace platform::terminal

namespace platform {

std::vector<HostCall> terminal_host_calls() {
  return {
      {"ppoll", "pselect", DVGEN_HAVE_PPOLL == 1},
      {"sigabbrev_np", "a table of the signals' names", DVGEN_HAVE_SIGABBREV_NP == 1},
      {"SIGRTMIN", "no real-time signals to take", DVGEN_HAVE_SIGRTMIN == 1},
      {"tiparm", "tparm", terminfo::has_tiparm()},
  };
}

}  // namespace platform
