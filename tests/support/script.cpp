// The key scripts, the temporary folders and the file helpers of the tests:
// nothing here runs the program, so the tests of the pure core use them too.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "support/session.h"

namespace test {

namespace {
std::string rows_of(const core::Screen& screen) {
  std::string rows;
  for (int r = 1; r <= core::screen_rows; ++r) rows += row(screen, r) + "\n";
  return rows;
}
}  // namespace

keyword ScriptKeys::wait_key(const core::Screen& screen) {
  // The callback comes before the checks below, so it also sees the wait at which the script turns
  // out to be exhausted.
  if (on_wait) on_wait(screen, next_);
  // The extra keys are added once, at the first wait past the end. Clearing `then` also tells
  // run_session_then that they were called for.
  if (next_ >= keys_.size() && !then.empty()) {
    keys_.insert(keys_.end(), then.begin(), then.end());
    then.clear();
  }
  if (next_ >= keys_.size()) throw ScriptExhausted{rows_of(screen)};
  if (keys_[next_] == SHOWN) throw TypedAheadKept{rows_of(screen)};
  return keys_[next_++];
}

void ScriptKeys::drop_keys_before(const core::Screen&) {
  // Skips to just behind the next SHOWN: with the keys a, b, SHOWN, c and next_ at 1, next_
  // becomes 3 and c is read next. With no SHOWN ahead, nothing is dropped.
  for (std::size_t i = next_; i < keys_.size(); ++i) {
    if (keys_[i] == SHOWN) {
      next_ = i + 1;
      return;
    }
  }
}

TempDir::TempDir() {
  // A name of its own, made here: create_directory says whether it was new.
  static std::mt19937_64 random{std::random_device{}()};
  const auto base = std::filesystem::temp_directory_path();
  for (int tries = 0; tries < 100; ++tries) {
    const auto candidate = base / ("dvgen-test-" + std::to_string(random() % 1000000000000ULL));
    // A false result means that the folder was there already, so another name is tried; other
    // errors throw.
    if (std::filesystem::create_directory(candidate)) {
      std::filesystem::permissions(candidate, std::filesystem::perms::owner_all);
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The overload with an error code does not throw for a file system error, which would end the
  // test program when it came out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

Keys type(const std::string& text) {
  Keys k;
  // The cast keeps bytes above 127 from turning negative where char is signed.
  for (const char c : text) k.push_back(core::char_key(static_cast<std::uint8_t>(c)));
  return k;
}

Keys operator+(Keys a, const Keys& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Keys operator+(Keys a, keyword k) {
  a.push_back(k);
  return a;
}

std::string row(const core::Screen& s, int r) {
  std::string t = s.row_text(r);
  // On a blank row the search gives npos, and npos + 1 is 0, so the whole row is erased.
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test
