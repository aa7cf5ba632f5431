// A whole session: a list file of any bytes, then any stream of keys through
// start-up, the pages and a save (or a quit, or a stop by signal). Beyond no
// crash, it checks at every wait for a key that nothing reached the file,
// that the cursor is on the screen and that the one key just handled
// changed the record only as an entry may; at the end, that the file holds
// what the pages left, and that it was closed once.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "dvgen/globals.h"
#include "dvgen/program.h"
#include "fuzz/record_rules.h"
#include "fuzz/session_input.h"
#include "host/process.h"
#include "record/record.h"
#include "support/fault_files.h"

#include "fuzz/check.h"

namespace {

using namespace core;
using namespace files;
using test::call_count;
using test::clear_faults;
using test::FileCall;
namespace fs = std::filesystem;

// The list file, in a folder of this process's own, reused by every input.
// The program gets its whole path typed at the file prompt: the fuzzer's
// own paths stay relative to the folder that it was started in.
std::string file_name;

void check(bool ok, const char* what) {
  fuzz::check(ok, "session", what);
}

std::optional<std::string> read_all(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

record::dv_definition record_of(const std::string& file) {
  record::dv_definition r;
  std::memcpy(record::bytes(r), file.data(), record::record_size);
  return r;
}

// The record that start-up must load from the file, or the default one.
record::dv_definition expected_load(const fuzz::SessionInput& in) {
  if (in.file_exists && in.file.size() >= record::record_size) {
    const record::dv_definition r = record_of(in.file);
    if (r.version.get() == record::record_version) return r;
  }
  return record::default_record();
}

bool same(const record::dv_definition& a, const record::dv_definition& b) {
  return std::memcmp(record::bytes(a), record::bytes(b), record::record_size) == 0;
}

// The file's path and Enter at the file prompt, the fuzzer's keys, then a
// tail that ends the session from any state: Esc leaves every entry (a page
// then starts again on its first cell, the name prompt goes on to page 1),
// 0 is a value every cell takes, Alt-X stores it and saves, and n answers
// the question.
class SessionKeys : public KeySource {
 public:
  SessionKeys(const fuzz::SessionInput& in, const record::dv_definition& loaded)
      : in_(in), loaded_(loaded) {
    for (const char c : file_name) prefix_.push_back(char_key(static_cast<std::uint8_t>(c)));
    prefix_.push_back(KEY_ENTER);
  }

  keyword wait_key(const Screen& s) override {
    check(s.row() >= 1 && s.row() <= screen_rows && s.col() >= 1 && s.col() <= screen_cols,
          "the cursor left the screen");
    check_file_untouched();
    check_record_step();
    last_record_ = dvgen::dvstruc;
    last_key_ = next_key();
    ++waits_;
    return last_key_;
  }

  keyword last_key() const { return last_key_; }
  const record::dv_definition& last_record() const { return last_record_; }

 private:
  keyword next_key() {
    if (waits_ < prefix_.size()) return prefix_[waits_];
    const std::size_t i = waits_ - prefix_.size();
    if (i < in_.keys.size()) return in_.keys[i];
    if (in_.stop_at_end) throw Stopped{15};
    static constexpr keyword tail[] = {KEY_ESC, char_key('0'), KEY_ALT_X, char_key('n')};
    const std::size_t t = i - in_.keys.size();
    check(t < 4 * std::size(tail), "the session did not end on its tail of keys");
    return tail[t % std::size(tail)];
  }

  // No call that writes is made before the save; the bytes themselves are
  // compared now and then, and on every key of the tail.
  void check_file_untouched() const {
    check(call_count(FileCall::write) == 0 && call_count(FileCall::chsize) == 0,
          "a write before the save");
    if (waits_ % 16 != 0 && waits_ < prefix_.size() + in_.keys.size()) return;
    const std::optional<std::string> now = read_all(file_name);
    if (in_.file_exists) {
      check(now == in_.file, "the file changed before the save");
    } else if (waits_ < prefix_.size()) {
      check(!now, "the file was created before the file prompt ended");
    } else {
      check(now && now->empty(), "the new file is not empty before the save");
    }
  }

  void check_record_step() const {
    if (waits_ < prefix_.size()) {
      check(same(dvgen::dvstruc, record::default_record()),
            "the session did not start on defaults");
    } else if (waits_ == prefix_.size()) {
      check(same(dvgen::dvstruc, loaded_), "start-up loaded the wrong record");
    } else {
      check(fuzz::step_allowed(last_record_, dvgen::dvstruc), "a key changed the record wrongly");
    }
    check(dvgen::option >= 0 && dvgen::option <= 11, "the page number left 1 to 11");
  }

  const fuzz::SessionInput& in_;
  const record::dv_definition loaded_;
  std::vector<keyword> prefix_;
  record::dv_definition last_record_{};
  keyword last_key_ = 0;
  std::size_t waits_ = 0;
};

bool row_is(int r, const std::string& text) {
  const std::string row = screen().row_text(r);
  return row.compare(0, text.size(), text) == 0 &&
         row.find_first_not_of(' ', text.size() + 1) == std::string::npos;
}

void check_saved(const fuzz::SessionInput& in, const SessionKeys& keys,
                 const record::dv_definition& loaded, const std::string& after) {
  const std::string question = "Clear Data Base data? (Y/N) ";
  check(screen().row_text(1).compare(0, question.size(), question) == 0, "no clearing question");
  check(row_is(2, "Data written to disk"), "the save did not report its success");
  const int answer = keys.last_key() & 0xFF;
  const bool cleared = answer == 'y' || answer == 'Y';
  record::dv_definition expected = keys.last_record();
  if (cleared) {
    expected.first_rec.set(-1);
    expected.first_avail.set(-1);
  }
  check(same(dvgen::dvstruc, expected), "the save changed more than the list pointers");
  check(fuzz::written_allowed(loaded, expected, cleared), "the written record breaks a rule");
  check(after.size() >= record::record_size &&
            std::memcmp(after.data(), record::bytes(expected), record::record_size) == 0,
        "the file does not hold the record");
  const std::string before = in.file_exists ? in.file : std::string();
  if (cleared || before.size() <= record::record_size) {
    check(after.size() == record::record_size, "the file has the wrong length");
  } else {
    check(after.compare(record::record_size, std::string::npos, before, record::record_size) == 0,
          "the list data changed");
  }
}

void run_one(const fuzz::SessionInput& in) {
  std::error_code ec;
  fs::remove(file_name, ec);
  if (in.file_exists) {
    std::ofstream(file_name, std::ios::binary)
        .write(in.file.data(), static_cast<std::streamsize>(in.file.size()));
  }
  const record::dv_definition loaded = expected_load(in);
  SessionKeys keys(in, loaded);
  clear_faults();  // counts the file calls afresh
  screen().reset();
  attach_keys(&keys);
  int status = dvgen::status_ok;
  bool stopped = false;
  try {
    status = dvgen::run();
  } catch (const Stopped&) {
    stopped = true;
  }
  attach_keys(nullptr);
  check(status == dvgen::status_ok, "a session without faults did not end with status 0");
  check(call_count(FileCall::close) == 1, "the file was not closed once");
  const std::string after = read_all(file_name).value_or("<missing>");
  if (stopped || row_is(1, "Quitting without saving file")) {
    check(after == (in.file_exists ? in.file : std::string()), "a quit or a stop changed the file");
  } else {
    check_saved(in, keys, loaded, after);
  }
}

fs::path work_dir;

void remove_work_dir() {
  std::error_code ec;
  fs::remove_all(work_dir, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  files::use_host(host::native_process());
  std::string tmpl = (fs::temp_directory_path() / "dvgen-fuzz-XXXXXX").string();
  check(mkdtemp(tmpl.data()) != nullptr, "no temporary folder");
  work_dir = tmpl;
  file_name = (work_dir / "list.dvl").string();
  check(file_name.size() <= 80, "the temporary folder's path is too long for the file prompt");
  std::atexit(remove_work_dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  run_one(fuzz::parse_session_input(data, size));
  return 0;
}
