#pragma once
// dvgen's command line: dvgen [--code-page N] [--help | --version] [--] [FILE].
// The code page is chosen before the rest is read (core::choose_code_page),
// since FILE is read in it.

#include <string>
#include <vector>

namespace core {
class CodePage;
}

namespace dvgen {

enum class Action { run, help, version, usage_error };

struct Args {
  Action action = Action::run;
  std::string file;     // FILE as given (UTF-8); empty: the usual dove1.dvl
  std::string message;  // for usage_error: the one line for standard error
};

Args parse_args(const std::vector<std::string>& args);

// The code page that --code-page N names, else DVGEN_CODE_PAGE's value
// `variable` (null: not set), else 437; null with the usage error's line in
// `message` for a page that is none of those known.
const core::CodePage* code_page_of(const std::vector<std::string>& args, const char* variable,
                                   std::string& message);

// The text of --help and --version.
std::string help_text();
std::string version_text();

}  // namespace dvgen
