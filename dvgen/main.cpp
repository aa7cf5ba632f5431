// dvgen: creates or edits the definition record at the head of a list file.
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/code_page.h"
#include "core/console.h"
#include "dvgen/args.h"
#include "dvgen/globals.h"
#include "dvgen/program.h"
#include "files/files.h"
#include "host/process.h"
#include "host/terminal.h"

namespace {
// Bad usage, no terminal, or a terminal that cannot be set up.
constexpr int status_usage = 2;
// An error that the program did not expect, as sysexits.h counts it.
constexpr int status_crashed = 70;
// Not a status: the session may start.
constexpr int go_on = -1;

// The command line and the terminal, before the session: go_on once the
// terminal is ours, or the status to end with.
int prepare(host::Process& process, host::Terminal& term, int argc, char** argv) {
  // The command line is looked at before the terminal is touched, in the
  // locale's character set and the file's code page, which is chosen first:
  // the locale's tables are made for it.
  const std::vector<std::string> arguments = process.arguments(argc, argv);
  std::string page_error;
  const core::CodePage* page =
      dvgen::code_page_of(arguments, std::getenv(core::code_page_variable), page_error);
  if (page == nullptr) {
    process.write(host::Stream::err, page_error + "\n");
    return status_usage;
  }
  core::use_code_page(*page);
  std::string locale_error;
  const bool locale_ok = term.read_locale(locale_error);
  const dvgen::Args args = dvgen::parse_args(arguments);
  switch (args.action) {
    case dvgen::Action::help:
      process.write(host::Stream::out, dvgen::help_text());
      return 0;
    case dvgen::Action::version:
      process.write(host::Stream::out, dvgen::version_text());
      return 0;
    case dvgen::Action::usage_error:
      process.write(host::Stream::err, args.message + "\n");
      return status_usage;
    case dvgen::Action::run:
      break;
  }
  if (!locale_ok) {
    process.write(host::Stream::err, "dvgen: " + locale_error + "\n");
    return status_usage;
  }
  if (!args.file.empty() && !dvgen::set_start_name(args.file.c_str())) return status_usage;
  files::prepare_file_calls();
  if (!term.interactive()) {
    process.write(host::Stream::err, "dvgen: standard input and output must be a terminal\n");
    return status_usage;
  }
  std::string error;
  if (!term.start(error)) {
    process.write(host::Stream::err, "dvgen: " + error + "\n");
    return status_usage;
  }
  return go_on;
}

// The session on the terminal, and what is left to read once it ends.
int run_session(host::Terminal& term) {
  core::attach_keys(&term.keys());
  int status = 0;
  int stopped_by = 0;
  try {
    status = dvgen::run();
  } catch (const core::Stopped& s) {
    stopped_by = s.signal;
  } catch (const std::exception& e) {
    term.stop();
    term.tell(std::string("dvgen: ") + e.what() + "; nothing was saved");
    return status_crashed;
  } catch (...) {
    term.stop();
    term.tell("dvgen: an unknown error; nothing was saved");
    return status_crashed;
  }
  // An ending signal that came while the save wrote the record ends the
  // program once the terminal is back, as every other one does.
  if (const int came = term.stop(); stopped_by == 0) stopped_by = came;
  if (stopped_by != 0) {
    const std::string name = term.signal_name(stopped_by);
    if (dvgen::saved()) {
      term.show_last_screen(core::screen());
      term.tell("dvgen: stopped by " + name + " after the file was saved");
    } else {
      term.tell("dvgen: stopped by " + name + "; nothing was saved");
    }
    term.reraise(stopped_by);
  }
  term.show_last_screen(core::screen());
  for (const std::string& why : {dvgen::journal_report(), dvgen::open_failure(),
                                 dvgen::save_warning(), dvgen::journal_left_warning()}) {
    if (!why.empty()) term.tell(why);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // The host, chosen once: the one this program was built for.
  host::Process& process = host::native_process();
  host::Terminal& term = host::native_terminal();
  files::use_host(process);
  if (const int status = prepare(process, term, argc, argv); status != go_on) return status;
  return run_session(term);
}
