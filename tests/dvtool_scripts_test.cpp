// dvtool as scripts and version control use it, run as a program: records
// on standard input, git's text converter in a real repository, waiting for
// the lock, patches that no record could need, huge arguments, files whose
// version is not 6, and new under a umask that takes away writing.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "record/record.h"
#include "support/files.h"
#include "support/need.h"
#include "support/run.h"
#include "support/session.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using record::dv_definition;
using test::built_program;
using test::dvtool;
using test::one_line;
using test::read_file;
using test::Result;
using test::TempDir;
using test::write_file;

// A shell command line, with the build folder first on PATH, so that it
// finds dvtool as a user's shell finds the installed one.
Result sh(const std::string& command, const std::string& input = "") {
  const std::string path =
      "PATH='" + fs::path(built_program("dvtool")).parent_path().string() + "':\"$PATH\"; ";
  return test::run_program("/bin/sh", {"-c", path + command}, input);
}

dv_definition titled(const char* title) {
  dv_definition r = test::named_record("Club");
  test::put_text(r.field_data[0].field_name, sizeof r.field_data[0].field_name, title);
  return r;
}

dv_definition with_version(std::int16_t v) {
  dv_definition r = record::default_record();
  r.version.set(v);
  return r;
}

// --- standard input ------------------------------------------------------------

// What each reading command prints for a file, it prints for the same bytes
// piped in: in pieces, followed by more than any pipe holds, or cut short.
TEST(DvtoolInput, ADashReadsTheRecordFromStandardInput) {
  for (const char* p : {"cat", "head", "tail", "sleep"}) DV_NEED_PROGRAM(p);
  TempDir dir;
  const std::string file = (dir / "club.dvl").string();
  const std::string other = (dir / "other.dvl").string();
  write_file(file, test::bytes_of(titled("Member")) + test::list_data(5000));
  write_file(other, test::bytes_of(titled("Guest")));
  // Pieces of 100 bytes and a pause, then a megabyte more: the reader stops
  // at the record's end, and the writer may get SIGPIPE.
  const std::string pieces = "(head -c 100 '" + file + "'; sleep 0.2; tail -c +101 '" + file +
                             "'; head -c 1000000 /dev/zero) | ";
  const struct {
    std::vector<std::string> from_file;
    std::string piped;  // the same command, reading standard input
  } cases[] = {
      {{"show", file}, "dvtool show -"},
      {{"show", "--json", file}, "dvtool show --json -"},
      {{"check", file}, "dvtool check -"},
      {{"diff", file, other}, "dvtool diff - '" + other + "'"},
      {{"diff", other, file}, "dvtool diff '" + other + "' -"},
  };
  for (const auto& c : cases) {
    const Result want = dvtool(c.from_file);
    const Result got = sh(pieces + c.piped);
    EXPECT_EQ(got.status, want.status) << c.piped << ": " << got.err;
    EXPECT_EQ(got.out, c.from_file[0] == "check" ? "" : want.out) << c.piped;
    EXPECT_EQ(got.err, "") << c.piped;
    // And from a file on standard input.
    const Result redirected = sh(c.piped + " <'" + file + "'");
    EXPECT_EQ(redirected.out, got.out) << c.piped;
  }
  // The piped record as git shows one from its history.
  EXPECT_NE(sh("cat '" + file + "' | dvtool show -").out.find("Member"), std::string::npos);
}

TEST(DvtoolInput, WhatStandardInputCannotGive) {
  const std::string v7 = test::bytes_of(with_version(7));
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string err;
  } cases[] = {
      {{"show", "-"}, "", 1, "dvtool: standard input: not a list file: 0 bytes, shorter than"},
      {{"show", "--json", "-"}, v7, 1, "dvtool: standard input: not a list file: version 7"},
      {{"diff", "-", "-"}, v7, 2, "dvtool: diff reads standard input for one FILE only"},
      {{"check", "-"}, v7.substr(0, 100), 1, ""},
  };
  for (const auto& c : cases) {
    const Result r = dvtool(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << c.args[0] << ": " << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
  // check names standard input as it names a file.
  EXPECT_EQ(dvtool({"check", "-"}, v7).out,
            "standard input:/version: version 7, not 6: dvgen would use the default values\n");
}

// A person who types `dvtool show -` at a terminal is told at once.
TEST(DvtoolInput, ATerminalIsRefused) {
  int master = -1, slave = -1;
  DV_NEED(openpty(&master, &slave, nullptr, nullptr, nullptr) == 0, "a pseudo-terminal");
  TempDir dir;
  const std::string err = (dir / "err").string();
  for (const char* command : {"show", "check"}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, slave, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string path = built_program("dvtool"), name = command, dash = "-";
    char* argv[] = {path.data(), name.data(), dash.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    EXPECT_TRUE(WIFEXITED(wstatus)) << command;
    EXPECT_EQ(WEXITSTATUS(wstatus), std::string(command) == "show" ? 1 : 2) << command;
    EXPECT_EQ(read_file(err), "dvtool: standard input: a terminal gives no record; give a FILE\n");
  }
  close(slave);
  close(master);
}

// --- git -----------------------------------------------------------------------

// The lines of docs/dvtool.md that make dvtool git's text converter, as given there.
std::vector<std::string> readme_git_lines() {
  const fs::path readme = fs::path(DVGEN_SOURCE_DIR) / "docs" / "dvtool.md";
  std::istringstream text(read_file(readme));
  std::vector<std::string> out;
  for (std::string l; std::getline(text, l);) {
    if (l.rfind("*.dvl ", 0) == 0 || l.rfind("git config diff.dvl.textconv ", 0) == 0) {
      out.push_back(l);
    }
  }
  return out;
}

// A repository of list files set up by docs/dvtool.md's two lines: git diff and
// git log -p show a changed title in words, and an empty file (as dvgen
// leaves one that it created and quit) or one of another version does not
// stop them.
TEST(DvtoolGit, TheReadmesLinesMakeGitShowRecordsInWords) {
  DV_NEED_PROGRAM("git");
  const std::vector<std::string> setup = readme_git_lines();
  ASSERT_EQ(setup.size(), 2u) << "docs/dvtool.md gives the .gitattributes line and git config";
  // dvtool(1) gives the same two lines.
  const std::string manual = read_file(fs::path(DVGEN_SOURCE_DIR) / "man" / "dvtool.1");
  for (std::string line : setup) {
    for (std::size_t at = 0; (at = line.find('-', at)) != std::string::npos; at += 2) {
      line.insert(at, 1, '\\');
    }
    EXPECT_NE(manual.find("\n" + line + "\n"), std::string::npos) << line;
  }
  TempDir dir;
  const std::string repo = dir.path().string();
  const std::string git = "cd '" + repo + "' && HOME='" + repo +
                          "' GIT_CONFIG_NOSYSTEM=1 GIT_AUTHOR_NAME=t GIT_AUTHOR_EMAIL=t@t "
                          "GIT_COMMITTER_NAME=t GIT_COMMITTER_EMAIL=t@t git ";
  ASSERT_EQ(sh(git + "init -q").status, 0);
  write_file(dir / ".gitattributes", setup[0] + "\n");
  ASSERT_EQ(sh("cd '" + repo + "' && HOME='" + repo + "' " + setup[1]).status, 0);
  const std::string file = (dir / "club.dvl").string();
  const auto commit = [&](const std::string& bytes, const char* message) {
    write_file(file, bytes);
    const Result r = sh(git + "add -A && " + git + "commit -q -m '" + message + "'");
    EXPECT_EQ(r.status, 0) << r.err;
  };
  commit("", "made and left");
  commit(test::bytes_of(titled("Name")) + test::list_data(40), "a record");
  commit(test::bytes_of(titled("Member")) + test::list_data(40), "a title");
  commit(test::bytes_of(with_version(7)), "another version");

  const Result diff = sh(git + "diff HEAD~2 HEAD~1");
  EXPECT_EQ(diff.status, 0) << diff.err;
  EXPECT_NE(diff.out.find("\n-   1  Name "), std::string::npos) << diff.out;
  EXPECT_NE(diff.out.find("\n+   1  Member "), std::string::npos) << diff.out;
  // Only the title's line changed.
  int changed = 0;
  for (const std::string& l : test::lines(diff.out)) {
    if ((l[0] == '-' || l[0] == '+') && l.rfind("---", 0) != 0 && l.rfind("+++", 0) != 0) ++changed;
  }
  EXPECT_EQ(changed, 2) << diff.out;

  const Result log = sh(git + "log -p");
  EXPECT_EQ(log.status, 0) << log.err;
  for (const char* line :
       {"\n+not a list file: 0 bytes, shorter than the 2142-byte definition record\n",
        "\n+not a list file: version 7, only version 6 is read\n", "\n+Orvanta name      Club\n"}) {
    EXPECT_NE(log.out.find(line), std::string::npos) << line << log.out;
  }
  EXPECT_EQ(log.err, "");
}

// The converter's mode: one line for a regular file that is no list file,
// and status 0; a file that is missing or no regular file still fails.
TEST(DvtoolGit, TheConvertersModeFailsOnlyWithoutAFile) {
  TempDir dir;
  const std::string short_file = (dir / "short.dvl").string();
  write_file(short_file, "abc");
  Result r = dvtool({"show", "--textconv", short_file});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "not a list file: 3 bytes, shorter than the 2142-byte definition record\n");
  EXPECT_EQ(r.err, "");
  const std::string good = (dir / "good.dvl").string();
  write_file(good, test::default_bytes());
  EXPECT_EQ(dvtool({"show", "--textconv", good}).out, dvtool({"show", good}).out);
  EXPECT_EQ(dvtool({"show", "--textconv", "--json", good}).out,
            dvtool({"show", "--json", good}).out);
  r = dvtool({"show", "--textconv", (dir / "missing.dvl").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dvtool({"show", "--textconv", dir.path().string()}).status, 1);
}

// --- the lock ------------------------------------------------------------------

using ms = std::chrono::milliseconds;

// Another program holds the file for `hold`; the command starts at once.
// `took`: how long the command ran.
Result while_held(const std::string& file, ms hold, const std::vector<std::string>& args,
                  const std::string& input, ms& took) {
  const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  std::thread letting_go([fd, hold] {
    std::this_thread::sleep_for(hold);
    close(fd);
  });
  const auto t0 = std::chrono::steady_clock::now();
  const Result r = dvtool(args, input);
  took = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - t0);
  letting_go.join();
  return r;
}

TEST(DvtoolWait, WaitsForTheLockAsLongAsItIsTold) {
  TempDir dir;
  const std::string file = (dir / "held.dvl").string();
  const std::string start = test::bytes_of(titled("Name")) + test::list_data(10);
  const std::string busy = "dvtool: '" + file + "': the file is being edited by another program\n";
  ms took{};

  // Let go within the wait: the command goes through.
  write_file(file, start);
  Result r = while_held(file, ms(400), {"set", "--wait", "5", file, "/ov_name=Ours"}, "", took);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(took, ms(400));
  EXPECT_LT(took, ms(4000));
  EXPECT_NE(read_file(file).find("Ours"), std::string::npos);
  write_file(file, start);
  r = while_held(file, ms(300), {"apply", "--wait=2.5", file}, R"({"ov_name": "Ours"})", took);
  EXPECT_EQ(r.status, 0) << r.err;

  // Held longer than the wait: refused as without it, after the wait.
  write_file(file, start);
  r = while_held(file, ms(1500), {"set", "--wait", "0.3", file, "/ov_name=Ours"}, "", took);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, busy);
  EXPECT_GE(took, ms(300));
  EXPECT_LT(took, ms(1400));
  // No wait is the default: refused at once.
  r = while_held(file, ms(300), {"set", file, "/ov_name=Ours"}, "", took);
  EXPECT_EQ(r.err, busy);
  EXPECT_EQ(read_file(file), start);

  // new makes its file, so no other program holds it before.
  EXPECT_EQ(dvtool({"new", "--wait", "1", (dir / "new.dvl").string()}).status, 2);
  for (const char* bad : {"x", "-1", "1.", ".5", "", "1e3", "5s"}) {
    const Result b = dvtool({"set", "--wait", bad, file, "/ov_name=x"});
    EXPECT_EQ(b.status, 2) << bad;
    EXPECT_TRUE(one_line(b.err)) << b.err;
  }
  EXPECT_EQ(dvtool({"set", file, "/ov_name=x", "--wait"}).status, 2);
  EXPECT_EQ(dvtool({"show", "--wait", "1", file}).status, 2);
}

// --- what no record needs ------------------------------------------------------

std::string nested(const std::string& open, const std::string& inner, const std::string& close,
                   int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += inner;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// Patches that the record's JSON could never need are refused in dvtool's
// words with status 2, and nothing is written: nested some 48,000 deep,
// and numbers beyond a double.
TEST(DvtoolPatch, RefusesWhatNoRecordNeeds) {
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  const std::string deep_file = (dir / "deep.json").string();
  write_file(deep_file, "{\"ov_name\":" + nested("[", "", "]", 48000) + "}");
  const std::string deep =
      "the patch nests objects and arrays more than 8 deep; a record's JSON nests 3\n";
  const struct {
    std::vector<std::string> args;  // FILE is put after the command
    std::string input;
    std::string err;
  } cases[] = {
      {{"apply", deep_file}, "", deep},
      {{"apply"}, "{\"sig\":" + nested("{\"a\":", "1", "}", 48000) + "}", deep},
      {{"apply", "--raw", "-"}, "{\"DefParams\":" + nested("[", "0", "]", 8) + "}", deep},
      {{"apply"},
       R"({"first_rec":1e400})",
       "the patch holds the number '1e400', far beyond every value of a record\n"},
      {{"apply", "--raw"},
       R"({"first_rec":-1e400})",
       "the patch holds the number '-1e400', far beyond every value of a record\n"},
      // Seven deep, the patch is read, and refused for what it gives.
      {{"apply"},
       "{\"ov_name\":" + nested("[", "", "]", 7) + "}",
       "/ov_name: an array is no text: it takes at most 25 characters of code page 437, each "
       "from 0x20 to 0xFF\n"},
  };
  for (const auto& c : cases) {
    write_file(file, test::default_bytes());
    std::vector<std::string> args = {c.args[0], file};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const Result r = dvtool(args, c.input);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err, "dvtool: " + c.err);
    EXPECT_EQ(read_file(file), test::default_bytes());
  }
}

// An error line repeats at most 40 characters of a value, then "...".
TEST(DvtoolMessages, AHugeValueIsEchoedShort) {
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  write_file(file, test::default_bytes());
  const std::string huge(130000, 'x');
  // The value echoed may begin with a slash or dashes of its own.
  const std::string echo = std::string(38, 'x') + "...";
  const struct {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"set", file, "/" + huge + "=1"}, ""},
      {{"set", file, huge}, ""},
      {{"set", "--raw", file, "/first_rec=" + huge}, ""},
      {{"set", "--raw", file, "/raw/eof=" + huge}, ""},
      {{"show", "--" + huge, file}, ""},
      {{huge}, ""},
      {{"decode", huge}, ""},
      {{"apply", file}, "{\"" + huge + "\": 1}"},
      {{"apply", file}, "{\"ov_name\": \"" + huge + "\n\"}"},
      {{"apply", "--raw", file}, "{\"first_rec\": \"" + huge + "\"}"},
      // A name longer than any that the system takes.
      {{"show", huge}, ""},
      {{"set", huge, "/ov_name=x"}, ""},
      {{"apply", file, huge}, "{}"},
  };
  for (const auto& c : cases) {
    const Result r = dvtool(c.args, c.input);
    EXPECT_NE(r.status, 0) << r.err.substr(0, 200);
    EXPECT_TRUE(one_line(r.err)) << r.err.substr(0, 200);
    EXPECT_LT(r.err.size(), 250u) << r.err.substr(0, 200);
    EXPECT_NE(r.err.find(echo), std::string::npos) << r.err.substr(0, 200);
    EXPECT_EQ(r.err.find(std::string(41, 'x')), std::string::npos) << r.err.substr(0, 200);
  }
  // Characters, not bytes: 40 of them, whatever their width.
  std::string accents;
  for (int i = 0; i < 60; ++i) accents += "é";
  const Result r = dvtool({"set", file, "/" + accents + "=1"});
  EXPECT_NE(r.err.find("/" + accents.substr(0, 39 * 2) + "...:"), std::string::npos) << r.err;
  // File names stay whole: they say which file.
  const std::string long_name = (dir / (std::string(100, 'n') + ".dvl")).string();
  EXPECT_EQ(dvtool({"show", long_name}).err,
            "dvtool: '" + long_name + "': No such file or directory\n");
}

// --- the version word ----------------------------------------------------------

// No command leaves a file that dvtool cannot put right: a whole record of
// another version is written by --raw when the command gives /version, or
// with --force, and every command that leaves such a record says so.
TEST(DvtoolVersion, NoCommandLeavesAFileThatItCannotUndo) {
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  const std::string data = test::list_data(50);
  const std::string v7 = test::bytes_of(with_version(7)) + data;
  dv_definition named7 = with_version(7);
  test::put_text(named7.dv_file.ov_name, sizeof named7.dv_file.ov_name, "X");
  const std::string warning =
      "dvtool: warning: /version: version 7, not 6: dvgen would use the default values; 'dvtool "
      "set --raw FILE /version=6' puts it right\n";
  const std::string refused = "dvtool: '" + file +
                              "': not a list file: version 7, only version 6 is read; --raw writes "
                              "it when given /version, or with --force\n";
  const struct {
    const char* what;
    std::string before;
    std::vector<std::string> args;  // FILE is put after the command
    std::string input;
    int status;
    std::string after;
    std::string err;
  } cases[] = {
      {"a good file made version 7, with a warning",
       test::default_bytes() + data,
       {"set", "--raw", "/version=7"},
       "",
       0,
       v7,
       warning},
      {"and put right",
       v7,
       {"set", "--raw", "/version=6"},
       "",
       0,
       test::default_bytes() + data,
       ""},
      {"by apply too",
       v7,
       {"apply", "--raw"},
       R"({"version": 6})",
       0,
       test::default_bytes() + data,
       ""},
      {"given as it is, /version counts",
       v7,
       {"set", "--raw", "/version=7", "/ov_name=X"},
       "",
       0,
       test::bytes_of(named7) + data,
       warning},
      {"other values need --force", v7, {"set", "--raw", "/ov_name=X"}, "", 1, v7, refused},
      {"in apply too", v7, {"apply", "--raw"}, R"({"ov_name": "X"})", 1, v7, refused},
      {"with --force",
       v7,
       {"set", "--raw", "--force", "/ov_name=X"},
       "",
       0,
       test::bytes_of(named7) + data,
       warning},
      {"--force in apply",
       v7,
       {"apply", "--force", "--raw"},
       R"({"ov_name": "X"})",
       0,
       test::bytes_of(named7) + data,
       warning},
      {"without --raw, nothing", v7, {"set", "/version=6"}, "", 1, v7, refused},
      {"--force goes with --raw",
       v7,
       {"set", "--force", "/version=6"},
       "",
       2,
       v7,
       "dvtool: --force goes with --raw: only --raw writes a record whose version is not 6; try "
       "'dvtool set --help'\n"},
      {"a short file never",
       "short",
       {"set", "--raw", "--force", "/version=6"},
       "",
       1,
       "short",
       "dvtool: '" + file +
           "': not a list file: 5 bytes, shorter than the 2142-byte definition "
           "record\n"},
  };
  for (const auto& c : cases) {
    write_file(file, c.before);
    std::vector<std::string> args = {c.args[0], file};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    const Result r = dvtool(args, c.input);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(read_file(file), c.after) << c.what;
  }
}

// --- new -----------------------------------------------------------------------

// dvgen creates and saves a file under a umask that takes writing away, and
// so does dvtool new, as a user who is not root (who may write anything).
TEST(DvtoolNew, WorksUnderAUmaskThatTakesWritingAway) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  const std::string file = (dir / "new.dvl").string();
  std::string as_user;
  if (geteuid() == 0) {
    DV_NEED_PROGRAM("setpriv");
    as_user = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  // A copy that the user can reach, wherever the build folder lies.
  const fs::path copy = dir / "dvtool";
  fs::copy_file(built_program("dvtool"), copy);
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  const Result r = sh("umask 0222; " + as_user + "'" + copy.string() + "' new '" + file + "'");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(file), test::default_bytes());
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

}  // namespace

// --- help and manual -------------------------------------------------------------

namespace help {

// The text of a roff line as man prints it: the font macros' arguments
// (quoted ones whole), in turns of font for the alternating ones, with the
// escapes of fonts and dashes resolved.
std::string roff_text(const std::string& line) {
  std::string text = line;
  bool alternating = false;
  if (text.rfind(".", 0) == 0) {
    const std::size_t blank = text.find(' ');
    const std::string macro =
        text.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
    alternating = macro.size() == 2;
    text = blank == std::string::npos ? "" : text.substr(blank + 1);
  }
  std::vector<std::string> args;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '"') {
      const std::size_t end = text.find('"', i + 1);
      args.push_back(text.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      const std::size_t end = std::min(text.find(' ', i), text.size());
      args.push_back(text.substr(i, end - i));
      i = end;
    }
  }
  std::string out;
  for (const std::string& a : args) out += (alternating || out.empty() ? "" : " ") + a;
  for (const char* font : {"\\fB", "\\fR", "\\fP", "\\fI"}) {
    for (std::size_t at; (at = out.find(font)) != std::string::npos;) out.erase(at, 3);
  }
  for (std::size_t at; (at = out.find("\\-")) != std::string::npos;) out.erase(at, 1);
  return out;
}

// The SYNOPSIS of dvtool(1), one line for each of its forms.
std::vector<std::string> manual_synopsis(const std::string& manual) {
  std::istringstream in(manual);
  std::vector<std::string> forms(1);
  bool inside = false;
  for (std::string l; std::getline(in, l);) {
    if (l.rfind(".SH", 0) == 0) {
      inside = l == ".SH SYNOPSIS";
      continue;
    }
    if (!inside) continue;
    if (l == ".br") {
      forms.emplace_back();
      continue;
    }
    const std::string t = roff_text(l);
    std::string& form = forms.back();
    // An alternating macro that opens with a bracket joins the word before.
    form += (form.empty() ? "" : " ") + t;
  }
  return forms;
}

// The forms of `dvtool --help`'s usage, without "Usage:".
std::vector<std::string> usage_forms(const std::string& help) {
  std::vector<std::string> forms;
  for (const std::string& l : test::lines(help)) {
    const std::size_t at = l.find("dvtool ");
    if (l.rfind("Usage: dvtool ", 0) == 0 || l.rfind("       dvtool ", 0) == 0) {
      forms.push_back(l.substr(at));
    }
  }
  return forms;
}

// The clause of the help's "Exit status:" that names `status`.
std::string exit_clause(const std::string& text, int status) {
  std::string flat = text.substr(text.find("Exit status:"));
  for (char& c : flat) c = c == '\n' ? ' ' : c;
  const std::string from = std::to_string(status) + " ";
  std::size_t at = flat.find(": " + from);
  if (at == std::string::npos) at = flat.find(", " + from);
  if (at == std::string::npos) return "";
  at += 2;
  std::size_t end = at;
  for (const char* next : {", 0 ", ", 1 ", ", 2 ", ";", "."}) {
    const std::size_t n = flat.find(next, at + 1);
    if (n != std::string::npos && (end == at || n < end)) end = n;
  }
  return flat.substr(at, end - at);
}

}  // namespace help

// What --help says, dvtool(1) says: the same forms of the command line, the
// same options, and the status of a failed output as it really is.
TEST(DvtoolHelp, AgreesWithTheManual) {
  const std::string manual = read_file(fs::path(DVGEN_SOURCE_DIR) / "man" / "dvtool.1");
  const std::string usage = dvtool({"--help"}).out;
  std::vector<std::string> from_help = help::usage_forms(usage);
  std::vector<std::string> from_manual = help::manual_synopsis(manual);
  EXPECT_EQ(from_help, from_manual);
  EXPECT_EQ(dvtool({"-h"}).out, usage);

  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  write_file(file, test::default_bytes());
  // Each run prints something.
  const std::string other = (dir / "other.dvl").string();
  write_file(other, test::bytes_of(with_version(7)));
  const std::string changed = (dir / "changed.dvl").string();
  write_file(changed, test::bytes_of(titled("X")));
  const struct {
    std::vector<std::string> args;
  } runs[] = {{{"show", file}},   {{"show", "--json", file}}, {{"diff", file, changed}},
              {{"check", other}}, {{"encode", "A"}},          {{"decode", "41"}},
              {{"paths"}},        {{"journal", file}}};
  for (const auto& run : runs) {
    const std::string command = run.args[0];
    const Result help = dvtool({command, "--help"});
    EXPECT_EQ(help.status, 0) << command;
    // Its usage is the one of dvtool --help.
    const std::vector<std::string> own = help::usage_forms(help.out);
    ASSERT_FALSE(own.empty()) << command;
    EXPECT_NE(std::find(from_help.begin(), from_help.end(), own[0]), from_help.end()) << own[0];
    // A full disk on standard output: the status that the help gives for it.
    std::string line;
    for (const std::string& a : run.args) line += " '" + a + "'";
    const Result full = sh("dvtool" + line + " >/dev/full");
    EXPECT_NE(full.status, 0) << command;
    EXPECT_NE(help::exit_clause(help.out, full.status).find("output"), std::string::npos)
        << command << " exits with " << full.status << "; its help: " << help.out;
  }
  // Each option of every help is in the manual.
  for (const char* command :
       {"show", "diff", "check", "journal", "new", "set", "apply", "paths", "encode", "decode"}) {
    const std::string text = dvtool({command, "--help"}).out + usage;
    for (std::size_t at = 0; (at = text.find("--", at)) != std::string::npos; at += 2) {
      std::size_t end = at + 2;
      while (end < text.size() && (std::isalpha(static_cast<unsigned char>(text[end])) != 0)) ++end;
      if (end == at + 2) continue;
      const std::string option = text.substr(at, end - at);
      EXPECT_NE(manual.find("\\-\\-" + option.substr(2)), std::string::npos) << option;
    }
  }
  // The patch's limits, which the manual states, are what apply takes.
  EXPECT_NE(manual.find("1 MiB"), std::string::npos);
  EXPECT_NE(manual.find("more than 8\ndeep"), std::string::npos);
  const Result big =
      dvtool({"apply", file}, "{\"ov_name\": \"" + std::string(1 << 20, 'x') + "\"}");
  EXPECT_EQ(big.status, 2);
  EXPECT_EQ(big.err,
            "dvtool: standard input: more than 1 MiB, far too long for a patch of a record\n");
}

// docs/dvtool.md names as the commands that take --wait those whose usage in
// dvtool --help shows it, and no other.
TEST(DvtoolHelp, TheReadmeNamesTheCommandsThatWait) {
  std::string readme = read_file(fs::path(DVGEN_SOURCE_DIR) / "docs" / "dvtool.md");
  for (char& c : readme) c = c == '\n' ? ' ' : c;
  const std::size_t take = readme.find(" take `--wait SECONDS`");
  ASSERT_NE(take, std::string::npos) << "docs/dvtool.md's sentence on --wait";
  const std::size_t from = readme.rfind(". ", take) + 2;
  std::vector<std::string> named;
  for (std::size_t at = from; (at = readme.find('`', at)) < take;) {
    const std::size_t end = readme.find('`', at + 1);
    named.push_back(readme.substr(at + 1, end - at - 1));
    at = end + 1;
  }
  std::vector<std::string> waiting;
  for (const std::string& form : help::usage_forms(dvtool({"--help"}).out)) {
    const std::string command = form.substr(7, form.find(' ', 7) - 7);  // after "dvtool "
    // A command with a form for several files has two.
    if (form.find("--wait") != std::string::npos &&
        std::find(waiting.begin(), waiting.end(), command) == waiting.end()) {
      waiting.push_back(command);
    }
  }
  EXPECT_EQ(named, waiting);
}
