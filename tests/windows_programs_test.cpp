// dvgen.exe and dvtool.exe as a Windows user starts them (under Wine here),
// their standard streams on files: the words they write. Paths keep their
// single backslashes, a refused name says what is wrong with it, text
// beyond ASCII stays UTF-8, and help ends its lines with a line feed, as
// on Linux.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/keys.h"
#include "dvgen/args.h"
#include "dvgen/program.h"
#include "support/files.h"
#include "support/run.h"
#include "support/session.h"
#include "windows/host.h"

namespace {

using test::Result;
using test::run_program;
using test::TempDir;
using test::operator+;

// A built program, beside this test in the build folder.
std::string program(const char* name) {
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  path = path.substr(0, path.find_last_of(L"\\/") + 1);
  std::string utf8;
  EXPECT_TRUE(n > 0 && windows::wide_to_utf8(path, utf8));
  return utf8 + name;
}

const std::string device_words =
    "the name of a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), not of a file";
const std::string cut_words =
    "a part of the name ends in a dot or a space, which Windows would take off";

TEST(WindowsPrograms, MessagesReadAsAWindowsUserWritesNames) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {"dvtool.exe",
       {"show", "C:\\no\\x.dvl"},
       1,
       "dvtool: 'C:\\no\\x.dvl': No such file or directory\n"},
      {"dvtool.exe",
       {"new", "C:\\no\\x.dvl"},
       1,
       "dvtool: 'C:\\no\\x.dvl': No such file or directory\n"},
      // One reason for a device, whichever command meets it.
      {"dvtool.exe", {"show", "CON"}, 1, "dvtool: 'CON': " + device_words + "\n"},
      {"dvtool.exe",
       {"check", "sub\\nul.dvl"},
       2,
       "dvtool: 'sub\\nul.dvl': " + device_words + "\n"},
      {"dvtool.exe", {"new", "CON"}, 1, "dvtool: 'CON': " + device_words + "\n"},
      // A last space or dot: said, and the name in quotes.
      {"dvtool.exe", {"show", "prn "}, 1, "dvtool: 'prn ': " + cut_words + "\n"},
      {"dvtool.exe", {"new", "prn "}, 1, "dvtool: 'prn ': " + cut_words + "\n"},
      {"dvtool.exe", {"new", "list.dvl."}, 1, "dvtool: 'list.dvl.': " + cut_words + "\n"},
      // Beyond ASCII: UTF-8 into a file, as on Linux.
      {"dvgen.exe",
       {"--b\xc3\xb6gus"},
       2,
       "dvgen: unknown option '--b\xc3\xb6gus'; usage: dvgen [--help | --version] [--] [FILE]\n"},
      {"dvgen.exe",
       {"C:\\lists\\caf\xc4\x85.dvl"},
       2,
       "dvgen: C:\\lists\\caf\xc4\x85.dvl: a character that code page 437 lacks\n"},
      {"dvgen.exe",
       {"prn \xc4\x85"},
       2,
       "dvgen: prn \xc4\x85: a character that code page 437 lacks\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.at(0) + " " + c.args.back());
    const Result r = run_program(program(c.program), c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// Both programs' help ends its lines with a line feed alone, in a file as
// on Linux (the console shows it as a line end all the same); dvgen's
// points to the manual that the zip holds.
TEST(WindowsPrograms, HelpEndsItsLinesWithALineFeedAndNamesTheManualThatComes) {
  const Result dvgen = run_program(program("dvgen.exe"), {"--help"});
  EXPECT_EQ(dvgen.status, 0);
  EXPECT_EQ(dvgen.out, dvgen::help_text());
  EXPECT_NE(dvgen.out.find("See dvgen.txt.\n"), std::string::npos) << dvgen.out;
  EXPECT_EQ(dvgen.out.find("(1)"), std::string::npos) << dvgen.out;
  const Result dvtool = run_program(program("dvtool.exe"), {"--help"});
  EXPECT_EQ(dvtool.status, 0);
  ASSERT_FALSE(dvtool.out.empty());
  EXPECT_EQ(dvtool.out.back(), '\n');
  for (const Result* r : {&dvgen, &dvtool}) EXPECT_EQ(r->out.find('\r'), std::string::npos);
}

// The session's own last words name the file as it was typed.
TEST(WindowsPrograms, TheLastWordsOfASessionNameTheFileAsTyped) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "sub" / "folder");
  const struct {
    const char* typed;
    std::string words;
  } cases[] = {
      {"sub\\folder", "dvgen: sub\\folder: Is a directory"},
      {"sub\\prn ", "dvgen: 'sub\\prn ': " + cut_words},
      {"sub\\list.", "dvgen: 'sub\\list.': " + cut_words},
      {"sub\\com1.dvl", "dvgen: sub\\com1.dvl: " + device_words},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    test::run_session(dir.path(), test::type(c.typed) + core::KEY_ENTER);
    EXPECT_EQ(dvgen::open_failure(), c.words);
  }
}

}  // namespace
