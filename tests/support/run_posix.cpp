// Running a program on a POSIX host: posix_spawn, its output in files.
#include "support/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "support/session.h"

extern char** environ;

namespace test {

std::vector<std::string> command_of(const std::string& path) {
  std::vector<std::string> words;
  if (const char* emulator = std::getenv("DVGEN_EMULATOR")) {
    std::istringstream in(emulator);
    // Reading by >> splits at any run of blanks, so a word cannot hold a blank itself, and an
    // empty variable adds no words.
    for (std::string w; in >> w;) words.push_back(w);
  }
  words.push_back(path);
  return words;
}

Result run_program(const std::string& path, const std::vector<std::string>& args,
                   const std::string& input) {
  TempDir dir;
  const std::string in = (dir / "in").string(), out = (dir / "out").string(),
                    err = (dir / "err").string();
  // The input is complete before the program starts, so the program meets the end of the file
  // instead of waiting for more.
  write_file(in, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  // Output goes to files, not pipes: the parent reads nothing until the end, and a full pipe would
  // block the program.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = command_of(path);
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must stay unchanged until the spawn is
  // done.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Result r;
  const int spawned = posix_spawnp(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, not -1 with errno.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << path;
    return r;
  }
  int wstatus = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // With WNOHANG, waitpid gives 0 for as long as the program is still running.
  while (waitpid(pid, &wstatus, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << path << " did not end: " << (args.empty() ? "" : args[0]);
      kill(pid, SIGKILL);
      // The killed program must still be waited for, or it stays a zombie; wstatus then tells of
      // the signal, which makes the status -1 below.
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

std::string built_program(const char* name) {
  // The path comes from the running test program's own link in /proc, so it does not depend on the
  // current directory.
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

Result dvtool(const std::vector<std::string>& args, const std::string& input) {
  return run_program(built_program("dvtool"), args, input);
}

}  // namespace test
