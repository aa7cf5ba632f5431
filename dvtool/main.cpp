// dvtool: the definition record of a list file, and its coded format texts,
// from the command line.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "dvtool/dvtool.h"
#include "dvtool/help.h"
#include "dvtool/text.h"
#include "files/files.h"
#include "host/process.h"

namespace {

using dvtool::Command;
using dvtool::commands;
using dvtool::Failure;
using dvtool::Output;
using dvtool::usage_text;

[[noreturn]] void misuse(const std::string& why, const std::string& help = "dvtool --help") {
  throw Failure{dvtool::status_usage, why + "; try '" + help + "'"};
}

struct Operands {
  std::vector<std::string> items;
  // set and apply: the count of FILEs, when a "--" after them ends them.
  std::size_t files = 0;
  bool json = false;
  bool lines = false;
  bool textconv = false;
  bool stat = false;
  dvtool::Writing writing;
  dvtool::JournalAct journal = dvtool::JournalAct::look;
  bool help = false;
  std::string help_word;  // --help or -h, as given
};

bool takes_raw(const Command& c) {
  return c.name == std::string("set") || c.name == std::string("apply");
}

// set and apply take several FILEs before a "--"; a "--" before any FILE
// ends the options, as it does everywhere.
bool separates(const Command& c, const Operands& o) {
  return takes_raw(c) && !o.items.empty() && o.files == 0;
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
    if (a == "--" && separates(c, o)) {
      o.files = o.items.size();
      options = false;
    } else if (options && a == "--") {
      options = false;
    } else if (options && (a == "--help" || a == "-h")) {
      // -h too, for every command: the one short option that everyone tries.
      o.help = true;
      o.help_word = a;
    } else if (options && a == "--json" && c.name == std::string("show")) {
      o.json = true;
    } else if (options && a == "--lines" && c.name == std::string("show")) {
      o.lines = true;
    } else if (options && a == "--textconv" && c.name == std::string("show")) {
      o.textconv = true;
    } else if (options && (a == "--finish" || a == "--drop") && c.name == std::string("journal")) {
      const auto act = a == "--finish" ? dvtool::JournalAct::finish : dvtool::JournalAct::drop;
      if (o.journal != dvtool::JournalAct::look && o.journal != act) {
        misuse("--finish and --drop go one at a time", help);
      }
      o.journal = act;
    } else if (options && a == "--stat" && c.name == std::string("diff")) {
      o.stat = true;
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
  if (o.lines && !o.json) misuse("--lines goes with --json", help);
  if (o.textconv && (o.lines || o.items.size() > 1)) {
    misuse("--textconv takes one FILE, as git gives it, and no --lines", help);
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

// Standard input stands for one FILE at most: it is read once.
void once(const Command& c, const std::vector<std::string>& files) {
  if (std::count(files.begin(), files.end(), dvtool::standard_input_name) > 1) {
    misuse(std::string(c.name) + " reads standard input for one FILE only",
           std::string("dvtool ") + c.name + " --help");
  }
}

bool put(host::Stream stream, const std::string& text);

// A command over several files, which writes as it goes.
Output streamed(const Command& c, const std::function<int(dvtool::Sink&)>& command) {
  dvtool::Sink sink([](bool error, const std::string& text) {
    return put(error ? host::Stream::err : host::Stream::out, text);
  });
  const int status = command(sink);
  if (sink.failed()) {
    throw Failure{c.trouble, std::string("standard output: ") + std::strerror(sink.error())};
  }
  return {"", {}, status};
}

// set and apply over the FILEs before "--", or the one FILE first.
Output write_many(const Command& c, const Operands& o, const dvtool::FileCommand& command) {
  const std::vector<std::string> files(o.items.begin(),
                                       o.items.begin() + static_cast<std::ptrdiff_t>(o.files));
  if (files.size() == 1) return command(files[0]);
  return streamed(c, [&](dvtool::Sink& s) { return dvtool::write_files(files, command, s); });
}

Output run_command(const Command& c, const std::vector<std::string>& args) {
  Operands o = split(c, args);
  if (o.help) return {c.help, {}, 0};
  const std::string name = c.name;
  const auto all = static_cast<std::size_t>(-1);
  if (name == "show") {
    want(c, o, 1, all, "one FILE or more");
    if (o.items.size() == 1 && !o.lines) return dvtool::show(o.items[0], o.json, o.textconv);
    once(c, o.items);
    const dvtool::Shown how = o.json ? dvtool::Shown::json_lines : dvtool::Shown::text;
    return streamed(c, [&](dvtool::Sink& s) { return dvtool::show_files(o.items, how, s); });
  }
  if (name == "diff" && o.stat) {
    want(c, o, 2, all, "FILE1 and one FILE or more");
    once(c, o.items);
    const std::vector<std::string> others(o.items.begin() + 1, o.items.end());
    return streamed(c, [&](dvtool::Sink& s) { return dvtool::diff_stat(o.items[0], others, s); });
  }
  if (name == "diff") {
    want(c, o, 2, 2, "two FILEs");
    if (o.items[0] == dvtool::standard_input_name && o.items[1] == dvtool::standard_input_name) {
      misuse("diff reads standard input for one FILE only", "dvtool diff --help");
    }
    return dvtool::diff(o.items[0], o.items[1]);
  }
  if (name == "check") {
    want(c, o, 1, all, "one FILE or more");
    if (o.items.size() == 1) return dvtool::check(o.items[0]);
    once(c, o.items);
    return streamed(c, [&](dvtool::Sink& s) { return dvtool::check_files(o.items, s); });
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
    if (o.files == 0) o.files = std::min<std::size_t>(o.items.size(), 1);
    want(c, o, o.files + 1, all, "a FILE and one PATH=VALUE or more");
    const auto given = o.items.begin() + static_cast<std::ptrdiff_t>(o.files);
    return write_many(c, o, dvtool::setter({given, o.items.end()}, o.writing));
  }
  if (name == "apply") {
    if (o.files == 0) o.files = std::min<std::size_t>(o.items.size(), 1);
    want(c, o, std::max<std::size_t>(o.files, 1), o.files + 1, "a FILE and at most one PATCH");
    // The patch is read before any list file is opened, so that no lock is
    // held while standard input is waited for.
    const bool named = o.items.size() > o.files;
    const std::string patch = dvtool::read_patch(named ? o.items.back() : "-");
    return write_many(c, o, dvtool::patcher(patch, o.writing));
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
  for (const Command& c : commands()) {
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
  std::vector<std::string> args = process.arguments(argc, argv);
  int trouble = dvtool::status_bad_file;
  try {
    dvtool::take_code_page(args);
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
