// dvgen: creates or edits the definition record at the head of a list file.
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/console.h"
#include "dvgen/args.h"
#include "dvgen/globals.h"
#include "dvgen/program.h"
#include "files/files.h"
#ifdef _WIN32
#include "windows/console.h"
#include "windows/host.h"
#else
#include "posix/locale.h"
#include "posix/terminal.h"
#endif

namespace {
// Bad usage, no terminal, or a terminal that cannot be set up.
constexpr int status_usage = 2;
// An error that the program did not expect, as sysexits.h counts it.
constexpr int status_crashed = 70;
}  // namespace

int main(int argc, char** argv) {
  namespace term = platform::terminal;
  // The command line is looked at before the terminal is touched, in the
  // locale's character set.
  std::string locale_error;
  const bool locale_ok = term::read_locale(locale_error);
#ifdef _WIN32
  // The wide command line: argv holds the ANSI code page's form.
  static_cast<void>(argc);
  static_cast<void>(argv);
  const dvgen::Args args = dvgen::parse_args(platform::windows::utf8_arguments());
#else
  const dvgen::Args args = dvgen::parse_args(std::vector<std::string>(argv + 1, argv + argc));
#endif
  switch (args.action) {
    case dvgen::Action::help:
      std::fputs(dvgen::help_text().c_str(), stdout);
      return 0;
    case dvgen::Action::version:
      std::fputs(dvgen::version_text().c_str(), stdout);
      return 0;
    case dvgen::Action::usage_error:
      std::fprintf(stderr, "%s\n", args.message.c_str());
      return status_usage;
    case dvgen::Action::run:
      break;
  }
  if (!locale_ok) {
    std::fprintf(stderr, "dvgen: %s\n", locale_error.c_str());
    return status_usage;
  }
  if (!args.file.empty() && !dvgen::set_start_name(args.file.c_str())) return status_usage;
  platform::prepare_file_calls();
  if (!term::interactive()) {
    std::fputs("dvgen: standard input and output must be a terminal\n", stderr);
    return status_usage;
  }
  std::string error;
  if (!term::start(error)) {
    std::fprintf(stderr, "dvgen: %s\n", error.c_str());
    return status_usage;
  }
  platform::attach_keys(&term::keys());
  int status = 0;
  int stopped_by = 0;
  try {
    status = dvgen::run();
  } catch (const platform::Stopped& s) {
    stopped_by = s.signal;
  } catch (const std::exception& e) {
    term::stop();
    term::tell(std::string("dvgen: ") + e.what() + "; nothing was saved");
    return status_crashed;
  } catch (...) {
    term::stop();
    term::tell("dvgen: an unknown error; nothing was saved");
    return status_crashed;
  }
  // An ending signal that came while the save wrote the record ends the
  // program once the terminal is back, as every other one does.
  if (const int came = term::stop(); stopped_by == 0) stopped_by = came;
  if (stopped_by != 0) {
    const std::string name = term::signal_name(stopped_by);
    if (dvgen::saved()) {
      term::show_last_screen(platform::screen());
      term::tell("dvgen: stopped by " + name + " after the file was saved");
    } else {
      term::tell("dvgen: stopped by " + name + "; nothing was saved");
    }
    term::reraise(stopped_by);
  }
  term::show_last_screen(platform::screen());
  for (const std::string& why :
       {dvgen::journal_report(), dvgen::open_failure(), dvgen::save_warning()}) {
    if (!why.empty()) term::tell(why);
  }
  return status;
}
