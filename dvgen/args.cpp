/*
 * Turns the command line into an Args holding what to do, the FILE and, for a usage error, the
 * message. parse_args returns at the first misuse, but reads on after --help or --version, so a
 * later bad option is still reported. FILE is checked last, once the action is known.
 */
#include "dvgen/args.h"

#include <cstring>

#include "core/code_page.h"
#include "core/names.h"
#include "dvgen/globals.h"

namespace dvgen {

namespace {

constexpr const char* usage_line = "usage: dvgen [--help | --version] [--] [FILE]";

Args misuse(const std::string& why) {
  return {Action::usage_error, {}, "dvgen: " + why + "; " + usage_line};
}

}  // namespace

// `message` is written only when null is returned; misuse serves here just to word it like the
// other usage errors.
const core::CodePage* code_page_of(const std::vector<std::string>& args, const char* variable,
                                   std::string& message) {
  std::string why;
  const core::CodePage* page = core::choose_code_page(args, variable, why);
  if (page == nullptr) message = misuse(why).message;
  return page;
}

Args parse_args(const std::vector<std::string>& args) {
  Args a;
  bool options = true;
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string page;
    if (options && arg == "--") {
      // From here on each argument falls through to the FILE branches, so a second "--" is itself
      // taken as a FILE.
      options = false;
    } else if (options && (arg == "--help" || arg == "-h")) {
      a.action = Action::help;
    } else if (options && arg == "--version") {
      // Help wins in either order, since --help sets its action without looking at the earlier
      // one.
      if (a.action != Action::help) a.action = Action::version;
    } else if (options && core::take_code_page_option(args, i, page)) {
      // Chosen before the command line is read (choose_code_page); named
      // here only to be passed over.
      Args bad;
      // Only failure counts here: the page returned is dropped, and the reason goes straight into
      // the result.
      if (code_page_of({arg, page}, nullptr, bad.message) == nullptr) {
        bad.action = Action::usage_error;
        return bad;
      }
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return misuse("unknown option '" + core::printable_name(arg) + "'");
    } else if (have_file) {
      return misuse("one FILE at most");
    } else {
      a.file = arg;
      have_file = true;
    }
  }
  // With --help or --version the name is not converted, so a FILE that could not be used does not
  // stop them.
  if (a.action == Action::run && have_file) {
    // A trial conversion: the buffer has the size of dos_fn, so the length limit is the same, and
    // the result is thrown away. a.file keeps the bytes as typed.
    char name[sizeof dos_fn];
    if (const char* why = core::name_to_cp437(a.file, name, sizeof name); why != nullptr) {
      return {Action::usage_error, {}, "dvgen: " + core::message_name(a.file) + ": " + why};
    }
  }
  return a;
}

// The manual named in the last line follows the host style, so use_host_style must have been
// called first.
std::string help_text() {
  // On Windows the manual is the text file that comes with the program.
  const char* manual = core::host_style() == core::HostStyle::windows ? "dvgen.txt" : "dvgen(1)";
  return std::string("Usage: dvgen [FILE]\n") +
         "Creates or edits the definition record at the head of a list file.\n"
         "FILE, when given, is offered at the file prompt in place of dove1.dvl;\n"
         "it may be at most 80 characters, all of them in the file's code page.\n"
         "\n"
         "  --code-page N  the DOS code page of the file's texts and names: 437 (the\n"
         "                 default, or DVGEN_CODE_PAGE), 850, 852, 865, 866, ...\n"
         "  -h, --help     show this text and exit\n"
         "  --version      show the version and exit\n"
         "  --             end of the options: a FILE that starts with '-' may follow\n"
         "\n"
         "Exit status: 0 saved or left, 1 the file is being edited by another program,\n"
         "2 bad usage or no terminal. See " +
         manual + ".\n";
}

std::string version_text() {
  return std::string("dvgen ") + DVGEN_VERSION + "\n";
}

}  // namespace dvgen
