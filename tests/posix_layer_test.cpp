// The POSIX layer: the calls that the build chose, and the list file's lock
// held against other processes through every step of an editing run, as
// the lock that a system without Linux's open-file-description locks gives
// (a process's classic fcntl() lock) would lose it to a second handle.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "files/list_file.h"
#include "posix/host_calls.h"
#include "support/fault_files.h"
#include "support/session.h"

namespace {

using posix::HostCall;
using test::FileCall;
using test::Purpose;

std::vector<HostCall> all_calls() {
  std::vector<HostCall> calls = posix::file_host_calls();
  for (const HostCall& c : posix::terminal_host_calls()) calls.push_back(c);
  return calls;
}

bool linux_only(const std::string& call) {
  for (const char* c :
       {"ppoll", "fallocate", "F_OFD_SETLK", "SEEK_DATA", "sigabbrev_np", "renameat2", "statx"}) {
    if (call == c) return true;
  }
  return false;
}

// A normal build on Linux takes Linux's calls, and no macOS one; a build
// with the fallbacks only takes none of them, nor tiparm, which the old
// terminfo library of macOS lacks.
TEST(HostCalls, TheBuildChoseWhatItFound) {
  const std::vector<HostCall> calls = all_calls();
  ASSERT_EQ(calls.size(), 11u);
  for (const HostCall& c : calls) {
    const std::string call = c.call;
    SCOPED_TRACE(call + " or " + c.fallback);
#if defined(DVGEN_EXPECT_FALLBACKS)
    if (linux_only(call) || call == "tiparm" || call == "F_FULLFSYNC" || call == "st_birthtime") {
      EXPECT_FALSE(c.chosen);
    }
#elif defined(DVGEN_EXPECT_LINUX)
    EXPECT_EQ(c.chosen, call != "F_FULLFSYNC" && call != "st_birthtime");
    EXPECT_EQ(c.chosen, linux_only(call) || call == "SIGRTMIN" || call == "tiparm");
#else
    if (linux_only(call)) {
      EXPECT_FALSE(c.chosen) << "a Linux call found on another system";
    }
#endif
  }
}

// --- the lock, step by step ---------------------------------------------------

// What another process gets of the file: it takes the lock with flock() and
// with a classic fcntl() lock, each of which other programs may use alone.
struct Others {
  bool by_flock = false;
  bool by_fcntl = false;
};

Others try_from_another_process(const std::string& path) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "no pipe";
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    char got = 'x';
    const int h = ::open(path.c_str(), O_RDWR);
    if (h >= 0) {
      struct flock whole {};
      whole.l_type = F_WRLCK;
      whole.l_whence = SEEK_SET;
      const bool by_fcntl = fcntl(h, F_SETLK, &whole) == 0;
      const bool by_flock = flock(h, LOCK_EX | LOCK_NB) == 0;
      got = static_cast<char>('0' + (by_flock ? 1 : 0) + (by_fcntl ? 2 : 0));
    }
    if (write(pipe_fds[1], &got, 1) != 1) _exit(2);
    _exit(0);
  }
  close(pipe_fds[1]);
  char got = 'x';
  const bool read_it = pid > 0 && read(pipe_fds[0], &got, 1) == 1;
  close(pipe_fds[0]);
  if (pid > 0) waitpid(pid, nullptr, 0);
  if (!read_it || got == 'x') {
    ADD_FAILURE() << "the other process could not open " << path;
    return {};
  }
  return {((got - '0') & 1) != 0, ((got - '0') & 2) != 0};
}

std::string head_of(char fill) {
  return std::string(files::head_size, fill);
}

// Each step that could open the list file a second time, and so lose a
// classic lock on its close: the open, the load, saves that go through,
// that are undone and read back, that leave a journal and that finish it,
// the look at the name, a file made anew and a file taken in place of a
// replaced one. After each, another process still gets nothing, by either
// kind of lock.
TEST(PosixLock, EveryStepKeepsOtherProcessesOut) {
  test::TempDir dir;
  const std::string path = (dir / "club.dvl").string();
  test::write_file(path, head_of('a') + "list data");
  test::clear_faults();
  files::ListFile f;
  std::snprintf(f.path, sizeof f.path, "%s", path.c_str());
  files::Trouble t;
  const std::string b = head_of('b');
  const auto fails = [](std::vector<test::Fault> faults) {
    for (const test::Fault& fault : faults) test::inject_fault(fault);
  };
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"the open", [&] { ASSERT_EQ(files::open_existing(f, t), files::Opened::ok); }},
      {"the load",
       [&] {
         char buf[files::head_size];
         ASSERT_EQ(files::load_head(f, buf, t), std::int64_t{files::head_size});
       }},
      {"a save", [&] { EXPECT_EQ(files::save_head(f, b.data()).outcome, files::Saved::ok); }},
      {"a save undone",
       [&] {
         fails({{.on = Purpose::record_write, .count = 1000},
                {.on = Purpose::record_write, .nth = 2, .error = ENOSPC},
                {.on = Purpose::record_write, .nth = 3, .error = EIO}});
         EXPECT_EQ(files::save_head(f, b.data()).outcome, files::Saved::undone);
       }},
      {"a save undone in place and read back",
       [&] {
         fails({{.on = Purpose::cut, .error = EPERM, .repeat = true}});
         const files::SaveOptions in_place{.cut = files::Cut::list_data,
                                           .write = files::Write::in_place};
         EXPECT_EQ(files::save_head(f, b.data(), in_place).outcome, files::Saved::undone);
       }},
      {"a save that leaves its journal",
       [&] {
         fails({{.on = Purpose::record_write, .count = 1000},
                {.on = Purpose::record_write, .nth = 2, .error = ENOSPC},
                {.on = Purpose::record_write, .nth = 3, .error = EIO, .repeat = true}});
         EXPECT_EQ(files::save_head(f, b.data()).outcome, files::Saved::damaged);
       }},
      {"the save that finishes the journal",
       [&] { EXPECT_EQ(files::save_head(f, b.data()).outcome, files::Saved::ok); }},
      {"the look at the name", [&] { EXPECT_EQ(files::gone(f), files::Gone::no); }},
      {"the file made anew",
       [&] {
         std::filesystem::remove(path);
         EXPECT_EQ(files::recreate(f, b.data(), files::Cut::none).outcome, files::Saved::ok);
       }},
      {"a replaced file taken in its place",
       [&] {
         const std::string other = (dir / "other").string();
         test::write_file(other, head_of('c'));
         std::filesystem::rename(other, path);
         char buf[files::head_size];
         std::int64_t got = 0;
         EXPECT_EQ(files::reopen(f, buf, got, t), files::Opened::ok);
       }},
  };
  for (const auto& [what, step] : steps) {
    SCOPED_TRACE(what);
    step();
    test::clear_faults();
    const Others others = try_from_another_process(path);
    EXPECT_FALSE(others.by_flock);
    EXPECT_FALSE(others.by_fcntl);
  }
  // And once it is closed, they get in: the check sees a free file.
  files::close_list(f);
  const Others others = try_from_another_process(path);
  EXPECT_TRUE(others.by_flock);
  EXPECT_TRUE(others.by_fcntl);
}

}  // namespace
