#include "posix/signals.h"

#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "posix/modes.h"
#include "posix/terminal_output.h"

namespace posix::terminal::detail {

volatile sig_atomic_t stop_signal = 0;
volatile sig_atomic_t resized = 0;
volatile sig_atomic_t stop_asked = 0;  // SIGTSTP
volatile sig_atomic_t continued = 0;   // SIGCONT
sigset_t wait_mask{};

namespace {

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
// The crash handlers run here, so that a stack overflow can give the
// terminal back too.
alignas(16) char crash_stack[1 << 16];
sigset_t saved_mask{};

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

void on_crash(int sig, siginfo_t* info, void*) {
  // Only async-signal-safe calls: the terminal first, one line, then
  // whatever handled the signal before us (a sanitizer's report, or the
  // default action).
  give_back_on_crash();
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

}  // namespace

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

void give_back_signals() {
  for (int sig = 1; sig < signal_count; ++sig) {
    if (taken_signal[sig]) sigaction(sig, &previous_action[sig], nullptr);
    taken_signal[sig] = false;
  }
  sigprocmask(SIG_SETMASK, &saved_mask, nullptr);
}

int release_signals() {
  const int pending = stop_signal != 0 ? 0 : take_pending_stop();
  give_back_signals();
  return pending;
}

void raise_again(int sig) {
  signal(sig, SIG_DFL);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(sig);
  _exit(128 + sig);
}

const char* name_of(int sig) {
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

}  // namespace posix::terminal::detail
