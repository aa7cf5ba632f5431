#pragma once
// dvgen's command line: dvgen [--help | --version] [--] [FILE].

#include <string>
#include <vector>

namespace dvgen {

enum class Action { run, help, version, usage_error };

struct Args {
  Action action = Action::run;
  std::string file;     // FILE as given (UTF-8); empty: the usual dove1.dvl
  std::string message;  // for usage_error: the one line for standard error
};

Args parse_args(const std::vector<std::string>& args);

// The text of --help and --version.
std::string help_text();
std::string version_text();

}  // namespace dvgen
