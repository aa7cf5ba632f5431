// dvtool: the definition record of a list file, and its coded format texts,
// from the command line.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/dvtool.h"

namespace {

using dvtool::Failure;

constexpr const char* usage_text =
    "Usage: dvtool show [--json] FILE\n"
    "       dvtool encode TEXT\n"
    "       dvtool decode HEX...\n"
    "       dvtool --help | --version\n"
    "\n"
    "  show FILE      the definition record at the head of a list file\n"
    "  show --json    the same as one JSON object\n"
    "  encode TEXT    the coded bytes of a format text's escaped ASCII form\n"
    "  decode HEX...  the escaped ASCII form of coded bytes given in hex\n"
    "\n"
    "Exit status: 0 done, 1 the file is missing or not a list file, 2 bad usage.\n";

// Every usage error leaves through here as a Failure with status 2, which main turns into one line
// on standard error.
[[noreturn]] void misuse(const std::string& why) {
  throw Failure{dvtool::status_usage, why + "; try 'dvtool --help'"};
}

struct Operands {
  std::vector<std::string> items;
  bool json = false;
};

// The arguments after the command. Options may stand anywhere up to "--",
// after which everything is an operand, so that a text may begin with "--".
Operands split(const std::vector<std::string>& args, bool takes_json) {
  Operands o;
  bool options = true;
  // Item 0 is the command itself, so the operands start at 1.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Only the first "--" is dropped. Options are off after it, so a second "--" falls through to
    // the operands and can itself be the text.
    if (options && a == "--") {
      options = false;
    } else if (options && takes_json && a == "--json") {
      o.json = true;
    } else if (options && a.size() > 2 && a.compare(0, 2, "--") == 0) {
      // "--json" also ends here for a command that does not take it. A word with a single dash,
      // such as "-x", is no option and stays an operand.
      misuse("unknown option '" + a + "'");
    } else {
      o.items.push_back(a);
    }
  }
  return o;
}

// Picks the command by its first argument alone, so "--help" and "--version" count only there:
// "show --help" is refused by split as an unknown option.
std::string run(const std::vector<std::string>& args) {
  // Must come first, as args[0] does not exist in an empty list.
  if (args.empty()) misuse("missing command");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") return usage_text;
  if (command == "--version") return std::string("dvtool ") + DVTOOL_VERSION + "\n";
  if (command == "show") {
    const Operands o = split(args, true);
    if (o.items.size() != 1) misuse("show takes one FILE");
    const record::dv_definition r = dvtool::load_record(o.items[0]);
    return o.json ? dvtool::show_json(r) : dvtool::show_text(r);
  }
  if (command == "encode") {
    const Operands o = split(args, false);
    if (o.items.size() != 1) misuse("encode takes one TEXT; quote it");
    return dvtool::encode(o.items[0]);
  }
  if (command == "decode") {
    const Operands o = split(args, false);
    if (o.items.empty()) misuse("decode takes the coded bytes in hex");
    return dvtool::decode(o.items);
  }
  // misuse never returns, so this path needs no return value.
  misuse("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string out = run(std::vector<std::string>(argv + 1, argv + argc));
    // fwrite may only fill the stream's buffer, so a full disk can show up first at the flush.
    // Without both checks, cut-off output would end with status 0.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
      std::perror("dvtool: standard output");
      return dvtool::status_bad_file;
    }
    return 0;
  } catch (const Failure& f) {
    // Failure does not derive from std::exception, so it needs this handler of its own, which also
    // keeps the status the command chose.
    std::fprintf(stderr, "dvtool: %s\n", f.message.c_str());
    return f.status;
  } catch (const std::exception& e) {
    // Whatever else the library throws, such as running out of memory, ends with status 1 and a
    // message instead of terminating the program.
    std::fprintf(stderr, "dvtool: %s\n", e.what());
    return dvtool::status_bad_file;
  }
}
