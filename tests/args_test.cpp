// dvgen's command line: what each argument list does, and a FILE given there
// as the file prompt's starting text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/names.h"
#include "dvgen/args.h"
#include "dvgen/globals.h"
#include "dvgen/program.h"
#include "record/record.h"
#include "support/files.h"
#include "support/record_bytes.h"
#include "support/screens.h"
#include "support/session.h"

using namespace core;
using namespace test;
using dvgen::Action;

namespace {

// One row of the table: the arguments, and what parse_args() must make of them.
struct Case {
  std::vector<std::string> args;
  Action action;
  const char* file_or_message;  // the FILE kept, or the usage error's line
};

const Case cases[] = {
    {{}, Action::run, ""},
    {{"list.dvl"}, Action::run, "list.dvl"},
    {{"café.dvl"}, Action::run, "café.dvl"},
    {{"--", "-odd.dvl"}, Action::run, "-odd.dvl"},
    {{"-"}, Action::run, "-"},
    {{"--", "--help"}, Action::run, "--help"},
    {{"--help"}, Action::help, ""},
    {{"-h"}, Action::help, ""},
    {{"-h", "x.dvl"}, Action::help, "x.dvl"},
    {{"--", "-h"}, Action::run, "-h"},
    {{"--version"}, Action::version, ""},
    {{"--version", "--help"}, Action::help, ""},
    {{"--help", "x.dvl"}, Action::help, "x.dvl"},
    {{"-x"},
     Action::usage_error,
     "dvgen: unknown option '-x'; usage: dvgen [--help | --version] [--] [FILE]"},
    {{"--helpme"},
     Action::usage_error,
     "dvgen: unknown option '--helpme'; usage: dvgen [--help | --version] [--] [FILE]"},
    {{"a.dvl", "b.dvl"},
     Action::usage_error,
     "dvgen: one FILE at most; usage: dvgen [--help | --version] [--] [FILE]"},
    {{"--", "a", "b"},
     Action::usage_error,
     "dvgen: one FILE at most; usage: dvgen [--help | --version] [--] [FILE]"},
    {{"-\x1b[2J"},
     Action::usage_error,
     "dvgen: unknown option '-\\e[2J'; usage: dvgen [--help | --version] [--] [FILE]"},
    {{"caf\xe9.dvl"}, Action::usage_error, "dvgen: caf\\xE9.dvl: not valid UTF-8"},
    {{"日本.dvl"}, Action::usage_error, "dvgen: 日本.dvl: a character that code page 437 lacks"},
    {{"tab\there"}, Action::usage_error, "dvgen: tab\\there: a character that code page 437 lacks"},
    {{std::string(80, 'n')}, Action::run, ""},
    {{std::string(81, 'n')}, Action::usage_error, ""},
};

TEST(CommandLine, EachArgumentListDoesWhatItSays) {
  for (const Case& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += "[" + a + "] ";
    SCOPED_TRACE(what);
    const dvgen::Args a = dvgen::parse_args(c.args);
    EXPECT_EQ(a.action, c.action);
    if (c.action == Action::usage_error) {
      // An empty text is not compared, so the row with 81 characters checks the action, the single
      // line and the prefix alone.
      if (*c.file_or_message != '\0') {
        EXPECT_EQ(a.message, c.file_or_message);
      }
      EXPECT_EQ(a.message.find('\n'), std::string::npos) << "one line";
      // Searching backwards from position 0 can match only there, so this tests the prefix.
      EXPECT_EQ(a.message.rfind("dvgen: ", 0), 0u);
    } else if (*c.file_or_message != '\0') {
      EXPECT_EQ(a.file, c.file_or_message);
    }
  }
}

TEST(CommandLine, HelpAndVersion) {
  EXPECT_EQ(dvgen::version_text().rfind("dvgen ", 0), 0u);
  EXPECT_NE(dvgen::help_text().find("--version"), std::string::npos);
}

// The host's ways, as each host's process sets them, for the test.
struct InStyle {
  explicit InStyle(HostStyle style) : was(host_style()) { use_host_style(style); }
  ~InStyle() { use_host_style(was); }
  HostStyle was;
};

// The help points to the manual as the system has it: a page of man(1), or
// the text file that comes in the Windows zip; its lines end in a line feed
// on both. A name on the command line is shown as that system writes it.
TEST(CommandLine, TheHelpAndNamesAsEachSystemHasThem) {
  const struct {
    HostStyle style;
    const char* help_ends;
    const char* bad_name;
  } styles[] = {
      {HostStyle::posix, "2 bad usage or no terminal. See dvgen(1).\n",
       "dvgen: C:\\\\lists\\\\caf\xc4\x85 .dvl : a character that code page 437 lacks"},
      {HostStyle::windows, "2 bad usage or no terminal. See dvgen.txt.\n",
       "dvgen: 'C:\\lists\\caf\xc4\x85 .dvl ': a character that code page 437 lacks"},
  };
  for (const auto& c : styles) {
    const InStyle style(c.style);
    const std::string help = dvgen::help_text();
    ASSERT_GE(help.size(), std::string(c.help_ends).size());
    EXPECT_EQ(help.substr(help.size() - std::string(c.help_ends).size()), c.help_ends);
    EXPECT_EQ(help.find('\r'), std::string::npos);
    // U+0105 (a with ogonek) is not in code page 437.
    const dvgen::Args a = dvgen::parse_args({"C:\\lists\\caf\xc4\x85 .dvl "});
    EXPECT_EQ(a.action, Action::usage_error);
    EXPECT_EQ(a.message, c.bad_name);
  }
}

// Sets the start name for one test. The name outlives the test that sets it, so the destructor
// puts dove1.dvl back, which ABadNameIsNotTaken expects to find.
struct StartName {
  explicit StartName(const char* utf8) { EXPECT_TRUE(dvgen::set_start_name(utf8)); }
  ~StartName() { dvgen::set_start_name("dove1.dvl"); }
};

// FILE takes the place of dove1.dvl: the prompt starts with it, Enter takes
// it, and Alt-Q at the prompt opens it whatever was typed.
TEST(CommandLine, FileIsThePromptsStartingText) {
  const StartName name("café.dvl");
  TempDir dir;
  write_file(dir / "café.dvl", bytes_of(named_record("Cafe list")));
  Recorded r = run_recorded(dir.path(), Keys{KEY_ENTER, KEY_ENTER, KEY_ALT_Q});
  EXPECT_EQ(row(r.waits.at(0), 3), "DOS filename? caf\x82.dvl");
  EXPECT_EQ(row(r.waits.at(1), 4), "Orvanta File name? Cafe list");

  // Each session is given its FILE, as each start of the program is.
  const StartName again("café.dvl");
  r = run_recorded(dir.path(), Keys{KEY_END} + type("x") + KEY_ALT_Q + KEY_ENTER + KEY_ALT_Q);
  EXPECT_EQ(row(r.waits.at(r.waits.size() - 2), 4), "Orvanta File name? Cafe list");
  EXPECT_FALSE(std::filesystem::exists(dir / "café.dvlx"));
  EXPECT_FALSE(std::filesystem::exists(dir / "dove1.dvl"));
}

TEST(CommandLine, ABadNameIsNotTaken) {
  const StartName good("good.dvl");
  EXPECT_FALSE(dvgen::set_start_name("caf\xe9"));
  EXPECT_FALSE(dvgen::set_start_name(std::string(81, 'n').c_str()));
  TempDir dir;
  const Session s = run_session(dir.path(), {KEY_ESC});
  EXPECT_EQ(row(s.screen, 3), "DOS filename? good.dvl") << "the last good name stays";
}

}  // namespace
