// dvtool.exe reading a record from standard input, on Windows (run under
// Wine here): from a pipe as cmd makes one (`type a.dvl | dvtool show -`),
// from a `<` redirect, in cmd too, and at a console, which gives no record. Each gives
// the bytes that the same command gives with the file named, as on Linux.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/record_bytes.h"
#include "support/run.h"
#include "support/session.h"
#include "windows/host.h"

namespace {

using test::Result;
using test::TempDir;

std::string utf8(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return {u.begin(), u.end()};
}

std::wstring wide(const std::string& s) {
  std::wstring w;
  EXPECT_TRUE(windows::utf8_to_wide(s, w)) << s;
  return w;
}

// The command line of dvtool.exe with these arguments, each in quotes (no
// argument here holds a quote or ends in a backslash).
std::wstring command_line(const std::vector<std::string>& args) {
  std::wstring line = L"\"" + wide(DVTOOL_PATH) + L"\"";
  for (const std::string& a : args) line += L" \"" + wide(a) + L"\"";
  return line;
}

HANDLE inherited_file(const std::filesystem::path& p) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// dvtool.exe with `in` as its standard input (closed once it has started),
// its output and errors in files; `feed` runs once it has started (it
// writes the pipe).
Result run_with_input(const std::vector<std::string>& args, HANDLE in,
                      const std::function<void()>& feed) {
  TempDir dir;
  test::Child child;
  child.program = wide(DVTOOL_PATH);
  child.command = command_line(args);
  child.in = in;
  child.out = inherited_file(dir / "out");
  child.err = inherited_file(dir / "err");
  Result r;
  r.status = test::run_child(child, DVTOOL_PATH, args[0], feed);
  r.out = test::read_file(dir / "out");
  r.err = test::read_file(dir / "err");
  return r;
}

// As `type a.dvl | dvtool.exe ...`: a pipe, written in two pieces after the
// program has started, then closed.
Result piped(const std::vector<std::string>& args, const std::string& input) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (CreatePipe(&read_end, &write_end, &inherit, 0) == 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
  const Result r = run_with_input(args, read_end, [&] {
    const std::size_t first = input.size() / 3;
    DWORD put = 0;
    WriteFile(write_end, input.data(), static_cast<DWORD>(first), &put, nullptr);
    Sleep(50);
    WriteFile(write_end, input.data() + first, static_cast<DWORD>(input.size() - first), &put,
              nullptr);
    CloseHandle(write_end);
  });
  return r;
}

// As `dvtool.exe ... <a.dvl`.
Result redirected(const std::vector<std::string>& args, const std::string& input) {
  return test::run_program(DVTOOL_PATH, args, input);
}

struct Files {
  TempDir dir;
  std::string list = utf8(dir / "list.dvl");
  std::string other = utf8(dir / "other.dvl");
  std::string bytes = test::bytes_of(test::named_record("From standard input"));
  Files() {
    test::write_file(dir / "list.dvl", bytes);
    test::write_file(dir / "other.dvl", test::default_bytes());
  }
};

TEST(WindowsInput, APipeAndARedirectGiveWhatTheFileGives) {
  const Files f;
  const struct {
    std::vector<std::string> from_file;
    std::vector<std::string> from_input;
  } cases[] = {
      {{"show", f.list}, {"show", "-"}},
      {{"show", "--json", f.list}, {"show", "--json", "-"}},
      {{"check", f.list}, {"check", "-"}},
      {{"diff", f.other, f.list}, {"diff", f.other, "-"}},
      {{"diff", f.list, f.other}, {"diff", "-", f.other}},
  };
  for (const auto& c : cases) {
    const Result want = test::run_program(DVTOOL_PATH, c.from_file);
    ASSERT_EQ(want.err, "") << c.from_file[0];
    for (const auto how : {piped, redirected}) {
      const Result got = how(c.from_input, f.bytes);
      EXPECT_EQ(got.status, want.status) << c.from_input[0] << ": " << got.err;
      EXPECT_EQ(got.out, want.out) << c.from_input[0];
      EXPECT_EQ(got.err, "") << c.from_input[0];
    }
  }
}

// What standard input cannot give is said as on Linux, naming it.
TEST(WindowsInput, WhatStandardInputCannotGive) {
  const Files f;
  std::string v7 = test::default_bytes();
  v7[test::at::version] = 7;
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"show", "-"},
       "",
       1,
       "",
       "dvtool: standard input: not a list file: 0 bytes, shorter than the 2142-byte definition "
       "record\n"},
      {{"check", "-"},
       v7,
       1,
       "standard input:/version: version 7, not 6: dvgen would use the default values\n",
       ""},
  };
  for (const auto& c : cases) {
    for (const auto how : {piped, redirected}) {
      const Result r = how(c.args, c.input);
      EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
      EXPECT_EQ(r.out, c.out) << c.args[0];
      EXPECT_EQ(r.err, c.err) << c.args[0];
    }
  }
}

// A command as cmd.exe runs it (`cmd /c LINE`), in a console of its own
// that has no window (as a user's, but for the window): its standard
// streams are that console unless LINE redirects them. The status is the
// last program's.
Result in_cmd(const std::string& line, const TempDir& dir) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_GT(n, 0u);
  test::Child child;
  child.program = std::wstring(system, n) + L"\\cmd.exe";
  child.command = L"cmd.exe /d /s /c \"" + wide(line) + L"\"";
  child.own_console = true;
  child.folder = dir.path().wstring();
  child.wait_ms = 20000;
  Result r;
  r.status = test::run_child(child, "cmd.exe", line);
  return r;
}

// The full Windows name of the built dvtool.exe, in quotes, for cmd.
std::string dvtool_in_cmd() {
  wchar_t full[MAX_PATH];
  const DWORD n = GetFullPathNameW(wide(DVTOOL_PATH).c_str(), MAX_PATH, full, nullptr);
  std::string name;
  EXPECT_TRUE(n > 0 && n < MAX_PATH && windows::wide_to_utf8(std::wstring(full, n), name));
  return "\"" + name + "\"";
}

// As the user types it in cmd: `dvtool show - <list.dvl`, the same bytes as
// `dvtool show list.dvl`. (cmd's own pipe is the pipe of piped() above:
// Wine's `type` stops at a file's first zero byte, so `type list.dvl |`
// cannot carry a record here.)
TEST(WindowsInput, ARedirectInCmd) {
  const Files f;
  const std::string tool = dvtool_in_cmd();
  for (const std::string command : {"show", "show --json", "check", "diff other.dvl"}) {
    const Result want = in_cmd(tool + " " + command + " list.dvl >want 2>&1", f.dir);
    const Result got = in_cmd(tool + " " + command + " - <list.dvl >got 2>&1", f.dir);
    EXPECT_EQ(got.status, want.status) << command;
    EXPECT_EQ(test::read_file(f.dir / "got"), test::read_file(f.dir / "want")) << command;
  }
}

// `dvtool show -` typed at a console is told at once that no record comes
// from there, as at a Linux terminal.
TEST(WindowsInput, AConsoleGivesNoRecord) {
  const Files f;
  const std::string tool = dvtool_in_cmd();
  const struct {
    std::string args;
    int status;
  } cases[] = {
      {"show -", 1},
      {"check -", 2},
      {"diff other.dvl -", 2},
  };
  for (const auto& c : cases) {
    const Result r = in_cmd(tool + " " + c.args + " 2>err", f.dir);
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_EQ(test::read_file(f.dir / "err"),
              "dvtool: standard input: a terminal gives no record; give a FILE\n")
        << c.args;
  }
}

}  // namespace
