#pragma once
// dvtool's words for its user: the usage, and each command's help and how
// it reads its arguments.

#include <span>

namespace dvtool {

// A command, its help and how it reads its arguments.
struct Command {
  const char* name;
  const char* help;
  // Arguments that begin with one dash are options (a FILE that does, is
  // given after "--"); for the others only those with two dashes are.
  bool files;
  // The status when the output cannot be written.
  int trouble;
};

// The usage that --help prints.
extern const char* const usage_text;
// Every command, in the order --help lists them.
std::span<const Command> commands();

}  // namespace dvtool
