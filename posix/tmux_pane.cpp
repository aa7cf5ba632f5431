#include "posix/tmux_pane.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "posix/wait.h"

extern char** environ;

namespace posix::terminal::detail {

namespace {

// tmux answers in a few milliseconds; one that takes longer is ended, and
// the program goes on without the passthrough rather than keep the user
// waiting for the first screen.
constexpr long deadline_ns = 300'000'000;
constexpr std::size_t most_output = 256;

bool pane_changed = false;  // our value is set: the pane's own is to be given back
std::string pane_value;     // the pane's own; empty where the pane had none

const char* pane() {
  const char* p = getenv("TMUX_PANE");
  return p != nullptr && *p != '\0' ? p : nullptr;
}

long ns_since(const timespec& start) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1'000'000'000L + (now.tv_nsec - start.tv_nsec);
}

timespec left_of(const timespec& start) {
  const long left = deadline_ns - ns_since(start);
  if (left <= 0) return {0, 0};
  return {static_cast<time_t>(left / 1'000'000'000L), left % 1'000'000'000L};
}

// What tmux writes, until it closes its output or the deadline passes:
// true at the end of its output.
bool read_to_end(int fd, const timespec& start, std::string& out) {
  char buf[128];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const timespec left = left_of(start);
    if (left.tv_sec == 0 && left.tv_nsec == 0) return false;
    const int ready = wait_for(&p, 1, &left, nullptr);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    if (out.size() < most_output) out.append(buf, static_cast<std::size_t>(n));
  }
}

// Whether tmux ended well in time; one that did not is killed.
bool reap(pid_t pid, const timespec& start, bool output_ended) {
  for (;;) {
    int status = 0;
    const pid_t r = output_ended ? waitpid(pid, &status, WNOHANG) : 0;
    if (r == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Reaped by no one else but the system, where SIGCHLD is ignored: its
    // output tells.
    if (r < 0 && errno == ECHILD) return true;
    if (r < 0 && errno != EINTR) return false;
    if (!output_ended || ns_since(start) >= deadline_ns) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    const timespec a_little{0, 500'000};
    nanosleep(&a_little, nullptr);
  }
}

// Runs tmux with `args` (each one word of its own: no shell comes between),
// its input and errors on /dev/null, its output into `out`. True when it
// ended with status 0 in time; nothing is said otherwise.
bool run_tmux(std::initializer_list<const char*> args, std::string& out) {
  std::vector<char*> argv{const_cast<char*>("tmux")};
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  int ends[2];
  if (pipe(ends) != 0) return false;
  for (const int fd : ends) fcntl(fd, F_SETFD, FD_CLOEXEC);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // tmux gets no mask of ours: the program blocks the signals it handles.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, "tmux", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(ends[1]);
  if (spawned != 0) {
    close(ends[0]);
    return false;
  }
  const bool ended = read_to_end(ends[0], start, out);
  close(ends[0]);
  return reap(pid, start, ended);
}

// tmux reads the pane's output in its own time: the pane's setting waits
// until tmux has left the alternate screen, and so has passed on every
// byte before that. Not past the deadline.
void wait_until_screen_left(const char* p) {
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  while (ns_since(start) < deadline_ns) {
    std::string on;
    if (!run_tmux({"display-message", "-p", "-t", p, "#{alternate_on}"}, on)) return;
    if (on.empty() || on[0] != '1') return;
    const timespec a_little{0, 1'000'000};
    nanosleep(&a_little, nullptr);
  }
}

}  // namespace

bool under_tmux() {
  const char* tmux = getenv("TMUX");
  const char* term = getenv("TERM");
  const std::string_view t = term != nullptr ? term : "";
  return tmux != nullptr && *tmux != '\0' && (t.starts_with("screen") || t.starts_with("tmux"));
}

void take_pane_passthrough() {
  const char* p = pane();
  if (pane_changed || p == nullptr || !under_tmux()) return;
  // The pane's own value, empty where only the window, the session or the
  // default gives one: that pane is given no value of its own back.
  std::string value;
  if (!run_tmux({"show-options", "-p", "-v", "-t", p, "allow-passthrough"}, value)) return;
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
  if (value == "on" || value == "all") return;
  pane_value = value;
  // Even where tmux fails or is cut short here, the pane may have our
  // value: it is given back all the same.
  pane_changed = true;
  std::string ignored;
  run_tmux({"set-option", "-p", "-t", p, "allow-passthrough", "on"}, ignored);
}

void give_back_pane_passthrough(bool screen_left) {
  const char* p = pane();
  if (!pane_changed || p == nullptr) return;
  pane_changed = false;
  if (screen_left) wait_until_screen_left(p);
  std::string ignored;
  if (pane_value.empty()) {
    run_tmux({"set-option", "-p", "-u", "-t", p, "allow-passthrough"}, ignored);
  } else {
    run_tmux({"set-option", "-p", "-t", p, "allow-passthrough", pane_value.c_str()}, ignored);
  }
}

}  // namespace posix::terminal::detail
