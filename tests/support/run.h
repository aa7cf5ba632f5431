#pragma once
// Runs a built program as a user would, with arguments and standard input,
// and keeps what it printed and its exit status.

#include <functional>
#include <string>
#include <vector>

namespace test {

struct Result {
  int status = -1;  // the exit status; -1 when the program did not exit
  std::string out;
  std::string err;
};

// The words that start a built program. A cross build runs its programs
// through the emulator that CTest runs the tests under: DVGEN_EMULATOR holds
// its words, separated by blanks, and they come first.
std::vector<std::string> command_of(const std::string& path);

// A run that has not ended after 10 seconds is killed and fails the test.
Result run_program(const std::string& path, const std::vector<std::string>& args,
                   const std::string& input = "");

// The lines of a program's output, each without its line feed.
std::vector<std::string> lines(const std::string& text);
// Whether a program's errors are one line: the whole of what it said.
bool one_line(const std::string& err);

#ifndef _WIN32
// A built program (dvtool, dvgen): it lies beside the test programs, at the
// top of the build folder.
std::string built_program(const char* name);
// The built dvtool with these arguments and `input` on standard input, as
// run_program runs it.
Result dvtool(const std::vector<std::string>& args, const std::string& input = "");
#endif

#ifdef _WIN32
// A program to start on Windows, as run_child starts it.
struct Child {
  std::wstring program;  // its name
  std::wstring command;  // its whole command line, its own name first, quoted
  // Its standard streams: inheritable handles (a HANDLE each), which the run
  // closes once it has started it; all three null: it inherits no handle.
  void* in = nullptr;
  void* out = nullptr;
  void* err = nullptr;
  bool own_console = false;  // in a console of its own that has no window
  std::wstring folder;       // where it starts; empty: where the test runs
  unsigned long wait_ms = 10000;
};

// Starts the program, runs `started` once it has, and waits for its end:
// its exit status. -1 and a failed test that names it (`name`) when it
// cannot be started, or when it has not ended in time (and `what` it was
// doing); it is killed then.
int run_child(const Child& child, const std::string& name, const std::string& what,
              const std::function<void()>& started = {});
#endif

}  // namespace test
