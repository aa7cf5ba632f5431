// The Win32 file calls under the careful writer, on Windows (run under
// Wine here): wide names, devices refused, the share mode and the lock byte,
// identity, and Linux's words for the reasons.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "files/files.h"
#include "files/journal.h"
#include "files/list_file.h"
#include "support/files.h"
#include "support/session.h"
#include "windows/host.h"

namespace {

using namespace core;
using namespace files;
using test::TempDir;

std::string utf8(const std::filesystem::path& p) {
  const std::u8string u = p.u8string();
  return {u.begin(), u.end()};
}

struct Held {
  ListFile f;
  Trouble t;
  Opened o = Opened::failed;
  Held(const std::string& path, bool to_write) {
    std::strcpy(f.path, path.c_str());
    o = to_write ? open_existing(f, t) : open_to_read(f, t);
  }
  ~Held() { close_list(f); }
};

TEST(WindowsFiles, ANameOfCodePage437GlyphsIsTheWideName) {
  TempDir dir;
  // The name as the file prompt holds it (code page 437), as dvgen opens it.
  char path[path_capacity];
  ASSERT_TRUE(cp437_path("caf\x82.dvl", path, sizeof path));
  const std::string full = utf8(dir.path()) + "\\" + path;
  const int h = files::create_new(full.c_str(), 0666);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files::close(h), 0);
  EXPECT_TRUE(std::filesystem::exists(dir.path() / L"caf\u00e9.dvl"));
  EXPECT_EQ(files::create_new(full.c_str(), 0666), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_STREQ(error_text(errno), "File exists");
}

TEST(WindowsFiles, DevicesAndStreamsAreRefusedBeforeAnyCall) {
  TempDir dir;
  test::write_file(dir / "list.dvl", test::default_bytes());
  const std::string device_words =
      "the name of a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), not of a file";
  // One reason for a device, whether it is looked at, opened or made.
  for (const char* device : {"NUL", "con.dvl", "COM3", "lpt2.txt"}) {
    Held held(device, true);
    EXPECT_EQ(held.o, Opened::failed) << device;
    EXPECT_EQ(trouble_text(held.t), device_words) << device;
    EXPECT_EQ(files::open(device, DOS_RDWR_BINARY_CREATE, DOS_PERM_READ_WRITE), -1) << device;
    EXPECT_EQ(error_text(errno), device_words) << device;
    EXPECT_EQ(files::create_new(device, 0666), -1) << device;
    EXPECT_EQ(error_text(errno), device_words) << device;
  }
  const struct {
    const char* name;
    const char* why;
  } refused[] = {
      {"list.dvl:hidden",
       "a ':' that follows no drive letter: Windows takes it for a stream of a file"},
      {"list.dvl.", "a part of the name ends in a dot or a space, which Windows would take off"},
      {"list.dvl ", "a part of the name ends in a dot or a space, which Windows would take off"},
  };
  for (const auto& c : refused) {
    const std::string full = utf8(dir.path()) + "\\" + c.name;
    Held held(full, true);
    EXPECT_EQ(held.o, Opened::failed) << c.name;
    EXPECT_STREQ(trouble_text(held.t), c.why) << c.name;
  }
  EXPECT_EQ(test::read_file(dir / "list.dvl"), test::default_bytes()) << "no stream was added";
}

// What another program meets while dvgen holds a file: no second editor and
// no writer (the share mode), no lock of the far byte, but reading goes on,
// as dvtool show does. And the file cannot be moved or deleted meanwhile
// (no FILE_SHARE_DELETE), where on Linux the save finds it gone.
TEST(WindowsFiles, AHeldFileKeepsOtherEditorsOutAndReadersIn) {
  TempDir dir;
  const std::string bytes = test::default_bytes() + test::list_data(100);
  test::write_file(dir / "list.dvl", bytes);
  const std::string path = utf8(dir / "list.dvl");
  Held editor(path, true);
  ASSERT_EQ(editor.o, Opened::ok);
  char known[head_size];
  ASSERT_EQ(load_head(editor.f, known, editor.t), std::int64_t{head_size});

  Held second(path, true);
  EXPECT_EQ(second.o, Opened::failed);
  EXPECT_STREQ(trouble_text(second.t), "the file is being edited by another program");

  Held reader(path, false);
  ASSERT_EQ(reader.o, Opened::ok);
  char head[head_size];
  EXPECT_EQ(load_head(reader.f, head, reader.t), std::int64_t{head_size});
  EXPECT_EQ(std::string(head, head_size), bytes.substr(0, head_size));

  // A program that shares writing and locks bytes, as DOS programs do.
  const std::wstring wide = (dir / "list.dvl").wstring();
  const HANDLE other = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED far_byte{};
  far_byte.Offset = 0xFFFFFFFEu;
  far_byte.OffsetHigh = 0x7FFFFFFFu;
  EXPECT_EQ(
      LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &far_byte),
      FALSE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  OVERLAPPED record{};
  EXPECT_NE(LockFileEx(other, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &record), FALSE)
      << "the record itself is not locked";
  CloseHandle(other);

  const std::wstring moved = (dir / "moved.dvl").wstring();
  EXPECT_EQ(MoveFileW(wide.c_str(), moved.c_str()), FALSE);
  EXPECT_EQ(DeleteFileW(wide.c_str()), FALSE);

  // The save goes through, and the reader sees it.
  record::dv_definition renamed = test::named_record("Renamed");
  const SaveResult s = save_head(editor.f, record::bytes(renamed));
  EXPECT_EQ(s.outcome, Saved::ok) << trouble_text(s.why);
  close_list(editor.f);
  EXPECT_TRUE(test::read_file(dir / "list.dvl") == test::bytes_of(renamed) + test::list_data(100));
}

TEST(WindowsFiles, IdentityIsTheVolumeAndTheFileIndex) {
  TempDir dir;
  test::write_file(dir / "a.dvl", "a");
  test::write_file(dir / "b.dvl", "b");
  FileInfo a1, a2, b;
  ASSERT_EQ(files::name_info(utf8(dir / "a.dvl").c_str(), a1), 0);
  ASSERT_EQ(files::name_info(utf8(dir / "a.dvl").c_str(), a2), 0);
  ASSERT_EQ(files::name_info(utf8(dir / "b.dvl").c_str(), b), 0);
  EXPECT_TRUE(same_file(a1, a2));
  EXPECT_FALSE(same_file(a1, b));
  EXPECT_TRUE(a1.regular);
  EXPECT_EQ(a1.size, 1);
  FileInfo folder;
  ASSERT_EQ(files::name_info(utf8(dir.path()).c_str(), folder), 0);
  EXPECT_TRUE(folder.directory);
  EXPECT_FALSE(folder.regular);
}

TEST(WindowsFiles, TheCutTheRoomAndTheFlush) {
  TempDir dir;
  test::write_file(dir / "f.dvl", std::string(5000, 'x'));
  const int h = files::open(utf8(dir / "f.dvl").c_str(), DOS_RDWR_BINARY);
  ASSERT_GE(h, 0);
  EXPECT_EQ(files::lseek(h, 10, 0), 10);
  EXPECT_EQ(files::chsize(h, 3000), 0);
  EXPECT_EQ(files::lseek(h, 0, 1), 10) << "the cut leaves the position";
  EXPECT_EQ(files::chsize(h, 3100), 0);
  EXPECT_EQ(files::flush(h), 0);
  // Wine has no FileAllocationInfo: it says EOPNOTSUPP, and the careful
  // writer goes on as on a file system that cannot say.
  const int reserved = files::reserve(h, 8000);
  EXPECT_TRUE(reserved == 0 || errno == EOPNOTSUPP) << error_text(errno);
  FileInfo info;
  ASSERT_EQ(files::handle_info(h, info), 0);
  EXPECT_EQ(info.size, 3100) << "room is reserved without a new length";
  EXPECT_EQ(files::close(h), 0);
  EXPECT_EQ(test::read_file(dir / "f.dvl"), std::string(3000, 'x') + std::string(100, '\0'));
  EXPECT_EQ(files::file_size_limit(), -1);
  EXPECT_EQ(files::sync_folder(utf8(dir / "f.dvl").c_str()), 0);
}

TEST(WindowsFiles, Win32ErrorsReadAsOnLinux) {
  const struct {
    DWORD win32;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "No such file or directory"},
      {ERROR_PATH_NOT_FOUND, "No such file or directory"},
      {ERROR_ACCESS_DENIED, "Permission denied"},
      {ERROR_DISK_FULL, "No space left on device"},
      {ERROR_HANDLE_DISK_FULL, "No space left on device"},
      {1295, "Disk quota exceeded"},
      {ERROR_WRITE_PROTECT, "Read-only file system"},
      {ERROR_SHARING_VIOLATION, "Resource temporarily unavailable"},
      {ERROR_FILENAME_EXCED_RANGE, "File name too long"},
      {ERROR_NOT_SUPPORTED, "Operation not supported"},
      {ERROR_CRC, "Input/output error"},
      {ERROR_FILE_TOO_LARGE, "File too large"},
      {0xDEADu, "Input/output error"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(error_text(windows::errno_of(c.win32)), c.text) << c.win32;
  }
  const std::string missing = utf8(TempDir().path() / "gone" / "x.dvl");
  EXPECT_EQ(files::open(missing.c_str(), DOS_RDWR_BINARY), -1);
  EXPECT_EQ(errno, ENOENT);
}

// A list file that may not be written (its read-only attribute, as the open
// found it) still gives a journal that can be removed: the journal never
// gets the attribute, so no save leaves one behind that Windows will not
// delete.
TEST(WindowsFiles, AReadOnlyListFileGivesAJournalThatCanBeRemoved) {
  TempDir dir;
  test::write_file(dir / "list.dvl", test::default_bytes() + test::list_data(10));
  const std::string path = utf8(dir / "list.dvl");
  Held editor(path, true);
  ASSERT_EQ(editor.o, Opened::ok);
  char known[head_size];
  ASSERT_EQ(load_head(editor.f, known, editor.t), std::int64_t{head_size});
  editor.f.opened.perm = 0444;
  record::dv_definition renamed = test::named_record("Renamed");
  const SaveResult s = save_head(editor.f, record::bytes(renamed));
  EXPECT_EQ(s.outcome, Saved::ok) << trouble_text(s.why);
  EXPECT_EQ(s.journal_left.why, Why::none) << trouble_text(s.journal_left);
  close_list(editor.f);
  EXPECT_FALSE(std::filesystem::exists(dir / "list.dvl-journal"));
  EXPECT_FALSE(std::filesystem::exists(dir / "list.dvl-journal.new"));
}

// The journal's name is given in one step that never replaces a file.
TEST(WindowsFiles, AMoveNeverReplacesAFile) {
  TempDir dir;
  test::write_file(dir / "a", "a");
  test::write_file(dir / "b", "b");
  EXPECT_EQ(files::move_name(utf8(dir / "a").c_str(), utf8(dir / "b").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(test::read_file(dir / "b"), "b");
  EXPECT_EQ(files::move_name(utf8(dir / "a").c_str(), utf8(dir / "c").c_str()), 0);
  EXPECT_EQ(test::read_file(dir / "c"), "a");
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
  FileInfo info;
  ASSERT_EQ(files::name_info(utf8(dir / "c").c_str(), info), 0);
  EXPECT_TRUE(info.has_birth) << "the creation time";
}

// A file that another program holds open without letting it be deleted (a
// virus scanner, an indexer: no FILE_SHARE_DELETE) cannot be removed; the
// sharing violation reads as EWOULDBLOCK. A journal's removal waits for such
// a program for about a second: one that lets go within it is waited out,
// one that does not is given up on, with that reason.
TEST(WindowsFiles, AJournalHeldWithoutDeleteSharingIsTriedAgainForASecond) {
  using clock = std::chrono::steady_clock;
  using std::chrono::milliseconds;
  TempDir dir;
  ListFile f;
  const std::string journal = utf8(dir / "list.dvl-journal");
  std::strcpy(f.journal, journal.c_str());
  const auto hold = [&] {
    return CreateFileW((dir / "list.dvl-journal").wstring().c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  };
  test::write_file(dir / "list.dvl-journal", "journal");

  HANDLE other = hold();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(files::remove_name(journal.c_str()), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_STREQ(error_text(errno), "Resource temporarily unavailable");
  auto started = clock::now();
  int error = 0;
  EXPECT_FALSE(drop_journal(f, &error));
  const auto gave_up = clock::now() - started;
  EXPECT_EQ(error, EWOULDBLOCK);
  EXPECT_GE(gave_up, milliseconds(950));
  EXPECT_LT(gave_up, milliseconds(3000));
  EXPECT_TRUE(std::filesystem::exists(dir / "list.dvl-journal"));
  CloseHandle(other);

  // Let go within the window: the removal goes through once it is.
  other = hold();
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  std::thread let_go([other] {
    std::this_thread::sleep_for(milliseconds(300));
    CloseHandle(other);
  });
  started = clock::now();
  error = 0;
  EXPECT_TRUE(drop_journal(f, &error)) << error_text(error);
  const auto removed = clock::now() - started;
  let_go.join();
  EXPECT_GE(removed, milliseconds(250));
  EXPECT_LT(removed, milliseconds(900));
  EXPECT_FALSE(std::filesystem::exists(dir / "list.dvl-journal"));
}

}  // namespace
