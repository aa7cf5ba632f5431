#pragma once
// Runs a built program as a user would, with arguments and standard input,
// and keeps what it printed and its exit status.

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

}  // namespace test
