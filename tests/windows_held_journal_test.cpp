// A save's journal that another program holds open, on Windows (under Wine
// here): a virus scanner or an indexer that opens the new file without
// letting it be deleted. tests/windows/hold_open.cpp is that program; the
// test starts it on the journal as soon as the journal has its name, and
// keeps it there until the save is over. The save is complete all the same,
// says that its journal stays and why, and the next open removes it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "dvgen/program.h"
#include "dvtool/dvtool.h"
#include "files/files.h"
#include "record/record.h"
#include "support/files.h"
#include "support/pass_files.h"
#include "support/session.h"
#include "windows/host.h"

namespace {

using namespace core;
using namespace test;
namespace fs = std::filesystem;
using clock = std::chrono::steady_clock;

constexpr char list_name[] = "list.dvl";
constexpr std::size_t list_tail = 300;

std::string utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return {u.begin(), u.end()};
}

bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// hold_open.exe, beside this test in the build folder, on two pipes: the
// name goes to its standard input, "held" comes back, and closing its
// standard input lets the file go.
class Holder {
 public:
  Holder() = default;
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  ~Holder() { let_go(); }

  // Starts the program on `name`; what it said ("held" once it holds it).
  std::string hold(const std::string& name) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE child_in = nullptr, child_out = nullptr;
    if (CreatePipe(&child_in, &to_child_, &inherit, 0) == 0) return "no pipe";
    if (CreatePipe(&from_child_, &child_out, &inherit, 0) == 0) return "no pipe";
    SetHandleInformation(to_child_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(from_child_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = child_in;
    start.hStdOutput = child_out;
    start.hStdError = child_out;
    std::wstring program = beside_this(L"hold_open.exe");
    std::wstring command = L"\"" + program + L"\"";
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &start, &child);
    CloseHandle(child_in);
    CloseHandle(child_out);
    if (started == 0) return "not started";
    CloseHandle(child.hThread);
    process_ = child.hProcess;
    const std::string line = name + "\n";
    DWORD put = 0;
    WriteFile(to_child_, line.data(), static_cast<DWORD>(line.size()), &put, nullptr);
    std::string said;
    char c = 0;
    DWORD got = 0;
    while (ReadFile(from_child_, &c, 1, &got, nullptr) != 0 && got == 1 && c != '\n') said += c;
    return said;
  }

  // Ends the program: it closes the file, and is gone.
  void let_go() {
    if (to_child_ != nullptr) CloseHandle(to_child_);
    to_child_ = nullptr;
    if (process_ != nullptr) {
      EXPECT_EQ(WaitForSingleObject(process_, 10000), WAIT_OBJECT_0) << "hold_open did not end";
      CloseHandle(process_);
    }
    process_ = nullptr;
    if (from_child_ != nullptr) CloseHandle(from_child_);
    from_child_ = nullptr;
  }

 private:
  static std::wstring beside_this(const wchar_t* name) {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
  }

  HANDLE to_child_ = nullptr;
  HANDLE from_child_ = nullptr;
  HANDLE process_ = nullptr;
};

// The host's file calls, and once the save's journal has taken its name,
// the other program holds it: what it said is in `said`.
class HeldOnceNamed final : public test::PassFiles {
 public:
  explicit HeldOnceNamed(Holder& holder) : holder_(holder) {}
  int rename_no_replace(const char* f, const char* t) override {
    const int done = host().rename_no_replace(f, t);
    if (done == 0 && said.empty() && ends_with(t, "-journal")) said = holder_.hold(t);
    return done;
  }

  std::string said;

 private:
  Holder& holder_;
};

class HeldByAnotherProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir / list_name, bytes_of(named_record("Club members")) + list_data(list_tail));
  }
  void TearDown() override { files::use_file_calls(nullptr); }

  // The file as the save leaves it: the new name over the old one's
  // characters and one zero byte, the list data kept.
  static std::string saved_bytes() {
    record::dv_definition r = named_record("Club members");
    put_text(r.dv_file.ov_name, sizeof r.dv_file.ov_name, "Renamed");
    return bytes_of(r) + list_data(list_tail);
  }
  fs::path journal() const { return dir / (std::string(list_name) + "-journal"); }

  // Checks the line that says the journal stays, after what comes before it.
  static void check_left_line(const std::string& said, const std::string& before) {
    const std::string line = before +
                             "saved, but its journal could not be removed yet: Resource "
                             "temporarily unavailable; the next open removes it (";
    EXPECT_EQ(said.substr(0, line.size()), line);
    EXPECT_TRUE(ends_with(said, "list.dvl-journal)")) << said;
  }

  TempDir dir;
  Holder holder;
  HeldOnceNamed calls{holder};
};

TEST_F(HeldByAnotherProgram, DvtoolSetIsWrittenAndSaysTheJournalStays) {
  const std::string path = utf8(dir / list_name);
  files::use_file_calls(&calls);
  const auto saving = clock::now();
  const dvtool::Output o = dvtool::set_values(path, {"/ov_name=Renamed"}, {});
  const auto took = clock::now() - saving;
  files::use_file_calls(nullptr);
  EXPECT_EQ(calls.said, "held");
  holder.let_go();
  EXPECT_GE(took, std::chrono::milliseconds(950)) << "the removal was tried again";
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(o.written);
  ASSERT_EQ(o.warnings.size(), 1u);
  check_left_line(o.warnings[0], dvtool::quoted_name(path) + ": ");
  EXPECT_TRUE(fs::exists(journal()));
  EXPECT_EQ(read_file(dir / list_name), saved_bytes());

  // Let go: the next open removes it, and the save stands.
  const dvtool::Output next = dvtool::set_values(path, {"/ov_name=Renamed"}, {});
  EXPECT_EQ(next.warnings,
            std::vector<std::string>{dvtool::quoted_name(path) +
                                     ": The last save had finished; its journal was removed"});
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(read_file(dir / list_name), saved_bytes());
}

TEST_F(HeldByAnotherProgram, DvgenSaysOnStandardErrorThatTheJournalStays) {
  const Keys to_save =
      type(list_name) + KEY_ENTER + type("Renamed") + KEY_ENTER + KEY_ALT_X + char_key('n');
  files::use_file_calls(&calls);
  const Session s = run_session(dir.path(), to_save);
  files::use_file_calls(nullptr);
  EXPECT_EQ(calls.said, "held");
  holder.let_go();
  EXPECT_EQ(s.status, dvgen::status_ok);
  EXPECT_EQ(row(s.screen, 2), "Data written to disk");
  check_left_line(dvgen::journal_left_warning(), "dvgen: list.dvl: ");
  EXPECT_TRUE(fs::exists(journal()));
  EXPECT_EQ(read_file(dir / list_name), saved_bytes());

  const Session next = run_session(dir.path(), open_file(list_name) + KEY_ALT_Q);
  EXPECT_EQ(next.status, dvgen::status_ok);
  EXPECT_EQ(dvgen::journal_report(),
            "dvgen: list.dvl: The last save had finished; its journal was removed");
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(read_file(dir / list_name), saved_bytes());
}

}  // namespace
