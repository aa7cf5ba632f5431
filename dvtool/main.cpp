// dvtool: the definition record of a list file, and its coded format texts,
// from the command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "dvtool/dvtool.h"
#include "files/files.h"
#include "host/process.h"

namespace {

using dvtool::Failure;
using dvtool::Output;

constexpr const char* usage_text =
    "Usage: dvtool show [--json] [--textconv] FILE\n"
    "       dvtool diff FILE1 FILE2\n"
    "       dvtool check FILE\n"
    "       dvtool journal [--finish | --drop] FILE\n"
    "       dvtool new FILE\n"
    "       dvtool set [--raw [--force]] [--wait SECONDS] FILE PATH=VALUE...\n"
    "       dvtool apply [--raw [--force]] [--wait SECONDS] FILE [PATCH]\n"
    "       dvtool paths\n"
    "       dvtool encode TEXT\n"
    "       dvtool decode HEX...\n"
    "       dvtool COMMAND --help | -h\n"
    "       dvtool --help | -h | --version\n"
    "\n"
    "  show FILE      the definition record at the head of a list file\n"
    "  show --json    the same as one JSON object, which holds every byte of it\n"
    "  diff           the values in which two records differ\n"
    "  check          what dvgen would not take in a record as it stands\n"
    "  journal FILE   the journal that a save cut short left beside FILE, and what\n"
    "                 the next open for writing does with it\n"
    "  new FILE       a new list file that holds the default record\n"
    "  set            values of a record, each named by its JSON Pointer\n"
    "  apply          a JSON merge patch over the record's form of show --json\n"
    "  paths          every JSON Pointer that set changes\n"
    "  encode TEXT    the coded bytes of a format text's escaped ASCII form\n"
    "  decode HEX...  the escaped ASCII form of coded bytes given in hex\n"
    "  --textconv     show: one line, and status 0, for a file that is no list\n"
    "                 file (git's text converter)\n"
    "  --raw          set and apply: also values that no page of dvgen edits\n"
    "  --force        with --raw: also a file whose version is not 6\n"
    "  --wait SECONDS set and apply: wait that long for another program's lock\n"
    "  --finish       journal: do now what the next open for writing would do\n"
    "  --drop         journal: remove the journal, and say what the file holds\n"
    "\n"
    "A FILE of '-' is standard input for show, check and diff. new, set and apply\n"
    "lock FILE as dvgen does and write only its record.\n"
    "\n"
    "Exit status: 0 done, 1 the file is missing or not a list file (or, for the\n"
    "writing commands, cannot be written), or the output cannot be written,\n"
    "2 bad usage; diff and check: 0 equal or clean, 1 different or with\n"
    "findings, 2 trouble; journal: 0 no journal (left), 1 a journal (still)\n"
    "there, 2 trouble.\n";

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

constexpr Command commands[] = {
    {"show",
     "Usage: dvtool show [--json] [--textconv] FILE\n"
     "\n"
     "The definition record at the head of the list file FILE in readable form;\n"
     "with --json, as one JSON object that holds every byte of the record. A FILE\n"
     "of '-' is standard input, read up to the record's 2142 bytes.\n"
     "\n"
     "  --textconv  for git's text converter: a regular file that is no list file\n"
     "              gives one line that says why, and status 0\n"
     "\n"
     "Exit status: 0 done, 1 the file is missing or not a list file, standard\n"
     "input is a terminal, or the output cannot be written, 2 bad usage.\n",
     true, dvtool::status_bad_file},
    {"diff",
     "Usage: dvtool diff FILE1 FILE2\n"
     "\n"
     "One line for each value in which the two records differ: its JSON Pointer\n"
     "in the form of show --json, the value in FILE1, and the value in FILE2.\n"
     "One FILE, not both, may be '-': standard input.\n"
     "\n"
     "Exit status: 0 equal, 1 different, 2 trouble: a file that cannot be read,\n"
     "is shorter than a record or not version 6, standard input that is a\n"
     "terminal, output that cannot be written, bad usage.\n",
     true, dvtool::status_trouble},
    {"check",
     "Usage: dvtool check FILE\n"
     "\n"
     "Whether dvgen takes the record of FILE (its size and version), every value\n"
     "that its pages would not take as it stands, and the name and titles that\n"
     "have no zero byte: one line each, named by its JSON Pointer. A FILE of '-'\n"
     "is standard input; only its bytes are seen, not what lies beside a file.\n"
     "\n"
     "Exit status: 0 clean, 1 with findings, 2 trouble: a file that cannot be\n"
     "read or is no regular file, standard input that is a terminal, output\n"
     "that cannot be written, bad usage.\n",
     true, dvtool::status_trouble},
    {"journal",
     "Usage: dvtool journal [--finish | --drop] FILE\n"
     "\n"
     "The journal that a save of the list file FILE left beside it, FILE-journal\n"
     "(beside a link's target): whose it is (the device, inode and lengths of the\n"
     "save, and of FILE as it stands), whether the next open for writing trusts\n"
     "it and why, what FILE holds (the old record, the new one or a mix), what\n"
     "that open will do, and the values in which the save's old and new records\n"
     "differ, as diff prints them. Nothing is changed.\n"
     "\n"
     "  --finish  do now what the next open for writing would do: finish the\n"
     "            save, or remove a journal never completed, under FILE's lock\n"
     "            as set takes it; a journal that it would leave alone stays\n"
     "  --drop    remove the journal, whatever it holds, under FILE's lock, and\n"
     "            say what FILE holds then; for a journal that you have judged\n"
     "\n"
     "A save cut short is finished only through the name that it was made\n"
     "through: a file of several names (hard links) shows its journal only\n"
     "through that one.\n"
     "\n"
     "Exit status: 0 no journal (or, with --finish and --drop, none left),\n"
     "1 a journal is there (or stays), 2 trouble: FILE missing, no regular\n"
     "file, being edited by another program, the journal cannot be removed,\n"
     "output that cannot be written, bad usage.\n",
     true, dvtool::status_trouble},
    {"encode",
     "Usage: dvtool encode TEXT\n"
     "\n"
     "The coded bytes of the escaped ASCII form TEXT (UTF-8), in hex, and on a\n"
     "second line its length word. An escape that stores nothing is named on\n"
     "standard error. Put -- before a TEXT that is -h or begins with two dashes.\n"
     "\n"
     "Exit status: 0 done, 1 the output cannot be written, 2 bad usage or a\n"
     "TEXT that cannot be coded.\n",
     false, dvtool::status_bad_file},
    {"decode",
     "Usage: dvtool decode HEX...\n"
     "\n"
     "The escaped ASCII form, in UTF-8, of coded bytes given as pairs of hex\n"
     "digits, at most 150 of them. An element that gives nothing is named on\n"
     "standard error.\n"
     "\n"
     "Exit status: 0 done, 1 the output cannot be written, 2 bad usage or bytes\n"
     "that cannot be decoded.\n",
     false, dvtool::status_bad_file},
    {"new",
     "Usage: dvtool new FILE\n"
     "\n"
     "Creates the list file FILE holding the default record, as dvgen saves a new\n"
     "file: 2142 bytes, version 6, no list data. An existing FILE is refused, and\n"
     "a FILE that cannot be finished is removed again.\n"
     "\n"
     "Exit status: 0 done, 1 FILE exists or cannot be made, or the output cannot\n"
     "be written, 2 bad usage.\n",
     true, dvtool::status_bad_file},
    {"set",
     "Usage: dvtool set [--raw [--force]] [--wait SECONDS] FILE PATH=VALUE...\n"
     "\n"
     "Sets values of the record of the list file FILE. PATH is a JSON Pointer\n"
     "into the record's form of show --json ('dvtool paths' lists them); VALUE,\n"
     "split off at the first '=', is a number, a text in UTF-8, or hex for the\n"
     "keys under /raw. A text is written as dvgen's pages write it: its\n"
     "characters and one zero byte, the bytes behind them kept. Every value is\n"
     "written, or none.\n"
     "\n"
     "A value equal to the file's is no change and passes. A changed value must\n"
     "be one that its page takes: lengths 0 to 50, types 0 to 10, order entries\n"
     "0 to 40, settings 0 to 40 (/spare/4: 0 to 1), the name and titles at most\n"
     "25 characters from 0x20 to 0xFF of code page 437.\n"
     "\n"
     "  --raw           also change the values that no page edits (/first_rec,\n"
     "                  /first_avail, /DefParams, the formats, /raw, ...), and\n"
     "                  take any value that fits a key's type\n"
     "  --force         with --raw: also write a file whose version is not 6\n"
     "                  when /version is not given (it is written when it is)\n"
     "  --wait SECONDS  when another program holds FILE, try again for that\n"
     "                  long (5, 0.5); 0, the default, refuses at once\n"
     "\n"
     "A command that leaves a record that dvgen would not take (a version\n"
     "other than 6) says so on standard error.\n"
     "\n"
     "Exit status: 0 done, 1 the file is missing, not a list file, being edited\n"
     "by another program, changed meanwhile or cannot be written, or the output\n"
     "cannot be written, 2 bad usage: an unknown PATH, a bad VALUE, a change\n"
     "that needs --raw.\n",
     true, dvtool::status_bad_file},
    {"apply",
     "Usage: dvtool apply [--raw [--force]] [--wait SECONDS] FILE [PATCH]\n"
     "\n"
     "Applies a JSON merge patch (RFC 7396) over the record's form of show --json,\n"
     "by the rules of set. PATCH is a file; '-' or none is standard input. An\n"
     "array in a patch replaces the whole array, so it gives all elements with\n"
     "all of their keys; null, and a key that the record lacks, are bad usage,\n"
     "as are a patch of more than 1 MiB and one nested more than 8 deep.\n"
     "The show --json of another list file, applied with --raw, makes FILE's\n"
     "record equal to that file's, list pointers included; FILE's list data\n"
     "stays.\n"
     "\n"
     "  --raw, --force, --wait SECONDS  as for set\n"
     "\n"
     "Exit status: as for set; 1 also when PATCH cannot be read.\n",
     true, dvtool::status_bad_file},
    {"paths",
     "Usage: dvtool paths\n"
     "\n"
     "Every JSON Pointer that set changes, one a line, in the order of show --json.\n"
     "The views complete and hex of a format are read-only and left out.\n"
     "\n"
     "Exit status: 0 done, 1 the output cannot be written, 2 bad usage.\n",
     true, dvtool::status_bad_file},
};

[[noreturn]] void misuse(const std::string& why, const std::string& help = "dvtool --help") {
  throw Failure{dvtool::status_usage, why + "; try '" + help + "'"};
}

struct Operands {
  std::vector<std::string> items;
  bool json = false;
  bool textconv = false;
  dvtool::Writing writing;
  dvtool::JournalAct journal = dvtool::JournalAct::look;
  bool help = false;
  std::string help_word;  // --help or -h, as given
};

bool takes_raw(const Command& c) {
  return c.name == std::string("set") || c.name == std::string("apply");
}

// SECONDS of --wait: a whole or decimal number, such as 5 or 0.5.
double seconds_of(const std::string& value, const std::string& help) {
  const std::size_t dot = value.find('.');
  const std::string whole = value.substr(0, dot);
  const std::string part = dot == std::string::npos ? "" : value.substr(dot + 1);
  const auto digits = [](const std::string& d) {
    return d.find_first_not_of("0123456789") == std::string::npos;
  };
  if (whole.empty() || !digits(whole) || !digits(part) ||
      (dot != std::string::npos && part.empty())) {
    misuse("--wait takes SECONDS, a number such as 5 or 0.5, not " + dvtool::quoted(value), help);
  }
  // At most some thirty years: waiting is done in steps of a steady clock.
  return whole.size() > 9 ? 1e9 : std::stod(value);
}

bool is_option(const Command& c, const std::string& a) {
  return a.size() > 1 && a[0] == '-' && (c.files || a[1] == '-');
}

// The arguments after the command. Options may stand anywhere up to "--",
// after which everything is an operand. --help stands alone.
Operands split(const Command& c, const std::vector<std::string>& args) {
  const std::string help = std::string("dvtool ") + c.name + " --help";
  Operands o;
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      // -h too, for every command: the one short option that everyone tries.
      o.help = true;
      o.help_word = a;
    } else if (options && a == "--json" && c.name == std::string("show")) {
      o.json = true;
    } else if (options && a == "--textconv" && c.name == std::string("show")) {
      o.textconv = true;
    } else if (options && (a == "--finish" || a == "--drop") && c.name == std::string("journal")) {
      const auto act = a == "--finish" ? dvtool::JournalAct::finish : dvtool::JournalAct::drop;
      if (o.journal != dvtool::JournalAct::look && o.journal != act) {
        misuse("--finish and --drop go one at a time", help);
      }
      o.journal = act;
    } else if (options && a == "--raw" && takes_raw(c)) {
      o.writing.raw = true;
    } else if (options && a == "--force" && takes_raw(c)) {
      o.writing.force = true;
    } else if (options && a.rfind("--wait=", 0) == 0 && takes_raw(c)) {
      o.writing.wait = seconds_of(a.substr(7), help);
    } else if (options && a == "--wait" && takes_raw(c)) {
      if (++i == args.size()) misuse("--wait takes SECONDS", help);
      o.writing.wait = seconds_of(args[i], help);
    } else if (options && is_option(c, a)) {
      misuse("unknown option " + dvtool::quoted(a), help);
    } else {
      o.items.push_back(a);
    }
  }
  if (o.help && args.size() != 2) misuse(o.help_word + " takes no other arguments", help);
  if (o.writing.force && !o.writing.raw) {
    misuse("--force goes with --raw: only --raw writes a record whose version is not 6", help);
  }
  return o;
}

// Checks the count of operands: from `least` to `most`.
void want(const Command& c, const Operands& o, std::size_t least, std::size_t most,
          const char* what) {
  if (o.items.size() < least || o.items.size() > most) {
    misuse(std::string(c.name) + " takes " + what, std::string("dvtool ") + c.name + " --help");
  }
}

Output run_command(const Command& c, const std::vector<std::string>& args) {
  const Operands o = split(c, args);
  if (o.help) return {c.help, {}, 0};
  const std::string name = c.name;
  if (name == "show") {
    want(c, o, 1, 1, "one FILE");
    return dvtool::show(o.items[0], o.json, o.textconv);
  }
  if (name == "diff") {
    want(c, o, 2, 2, "two FILEs");
    if (o.items[0] == dvtool::standard_input_name && o.items[1] == dvtool::standard_input_name) {
      misuse("diff reads standard input for one FILE only", "dvtool diff --help");
    }
    return dvtool::diff(o.items[0], o.items[1]);
  }
  if (name == "check") {
    want(c, o, 1, 1, "one FILE");
    return dvtool::check(o.items[0]);
  }
  if (name == "journal") {
    want(c, o, 1, 1, "one FILE");
    return dvtool::journal(o.items[0], o.journal);
  }
  if (name == "new") {
    want(c, o, 1, 1, "one FILE");
    return dvtool::new_file(o.items[0]);
  }
  if (name == "set") {
    want(c, o, 2, static_cast<std::size_t>(-1), "a FILE and one PATH=VALUE or more");
    return dvtool::set_values(o.items[0], {o.items.begin() + 1, o.items.end()}, o.writing);
  }
  if (name == "apply") {
    want(c, o, 1, 2, "a FILE and at most one PATCH");
    // The patch is read before the list file is opened, so that no lock is
    // held while standard input is waited for.
    const std::string patch = dvtool::read_patch(o.items.size() == 2 ? o.items[1] : "-");
    return dvtool::apply_patch(o.items[0], patch, o.writing);
  }
  if (name == "paths") {
    want(c, o, 0, 0, "no arguments");
    return dvtool::paths();
  }
  if (name == "encode") {
    want(c, o, 1, 1, "one TEXT; quote it");
    return dvtool::encode(o.items[0]);
  }
  want(c, o, 1, static_cast<std::size_t>(-1), "the coded bytes in hex");
  return dvtool::decode(o.items);
}

// The command of the first argument, or nullptr for --help and --version,
// whose output is in `out`.
const Command* find(const std::vector<std::string>& args, std::string& out) {
  if (args.empty()) misuse("missing command");
  const std::string& first = args[0];
  if (first == "--help" || first == "-h" || first == "--version") {
    if (args.size() > 1) misuse(first + " takes no arguments");
    out = first == "--version" ? std::string("dvtool ") + DVTOOL_VERSION + "\n" : usage_text;
    return nullptr;
  }
  for (const Command& c : commands) {
    if (first == c.name) return &c;
  }
  misuse("unknown command " + dvtool::quoted(first));
}

// Text on standard output or error, as the host writes it: on Windows a
// console gets its characters (the console's code page plays no part), a
// file or a pipe the same bytes as on Linux.
bool put(host::Stream stream, const std::string& text) {
  return host::native_process().write(stream, text);
}

int finish(const Output& o, int trouble) {
  for (const std::string& w : o.warnings) put(host::Stream::err, "dvtool: warning: " + w + "\n");
  if (!put(host::Stream::out, o.out)) {
    std::perror("dvtool: standard output");
    return trouble;
  }
  return o.status;
}

}  // namespace

int main(int argc, char** argv) {
  // The host, chosen once: the one this program was built for. Its
  // arguments are UTF-8 on every host (on Windows from the wide command
  // line, for names and texts beyond the ANSI code page).
  host::Process& process = host::native_process();
  files::use_host(process);
  const std::vector<std::string> args = process.arguments(argc, argv);
  int trouble = dvtool::status_bad_file;
  try {
    std::string out;
    const Command* c = find(args, out);
    if (c == nullptr) return finish({out, {}, 0}, trouble);
    trouble = c->trouble;
    return finish(run_command(*c, args), trouble);
  } catch (const Failure& f) {
    put(host::Stream::err, "dvtool: " + f.message + "\n");
    return f.status;
  } catch (const std::exception& e) {
    put(host::Stream::err, std::string("dvtool: ") + e.what() + "\n");
    return trouble;
  }
}
