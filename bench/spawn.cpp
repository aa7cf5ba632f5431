// Starts a program and reports on it, for terminal_bench.py:
//
//   dvgen_spawn REPORT PROGRAM [ARG...]
//
// Writes "START_NS MAX_RSS_KIB EXIT_STATUS" to REPORT when PROGRAM ends:
// the CLOCK_MONOTONIC time just before the fork, and ru_maxrss of
// getrusage(RUSAGE_CHILDREN). A small process is needed in between because
// a child's ru_maxrss counts what it inherited at the fork: forked from the
// Python interpreter it would report the interpreter's memory. Standard
// input, output and error go to PROGRAM alone, so that the terminal closes
// the moment PROGRAM ends.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  close(STDIN_FILENO);
  close(STDOUT_FILENO);
  close(STDERR_FILENO);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return 2;
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr) return 2;
  std::fprintf(report, "%lld %ld %d\n",
               static_cast<long long>(start.tv_sec) * 1000000000LL + start.tv_nsec, ru.ru_maxrss,
               code);
  return std::fclose(report) == 0 ? code : 2;
}
