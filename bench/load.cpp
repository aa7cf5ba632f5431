// A long session with no terminal: a million key words through the pages,
// then a save. Prints the time per key of each block of keys and the memory
// (peak and resident) at the start, after each block and at the end, so
// that growth of either shows.
//
//   dvgen_load [KEYS [BLOCK]]   (default 1000000 and 100000)
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/keys.h"
#include "dvgen/globals.h"
#include "dvgen/program.h"
#include "files/files.h"
#include "host/process.h"

namespace {

using namespace core;
using namespace files;
using Clock = std::chrono::steady_clock;

long max_rss_kib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}

long rss_kib() {
  long pages = 0;
  long resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Keys a user might press on the pages, weighted: characters and digits,
// moves inside and between cells, page changes, Esc and keys that are refused.
// Never Alt-X or Alt-Q, which would end the session early.
class RandomKeys {
 public:
  keyword next() {
    const unsigned pick = kind_(rng_);
    if (pick < 30) return char_key(static_cast<std::uint8_t>(0x20 + byte_(rng_) % 0xE0));
    if (pick < 45) return char_key(static_cast<std::uint8_t>('0' + byte_(rng_) % 10));
    if (pick < 85) return moves[byte_(rng_) % std::size(moves)];
    if (pick < 95) return pages[byte_(rng_) % std::size(pages)];
    return others[byte_(rng_) % std::size(others)];
  }

 private:
  static constexpr keyword moves[] = {KEY_TAB,   KEY_SHIFT_TAB, KEY_UP,  KEY_DOWN,      KEY_LEFT,
                                      KEY_RIGHT, KEY_HOME,      KEY_END, KEY_BACKSPACE, KEY_DEL};
  static constexpr keyword pages[] = {KEY_PGDN, KEY_PGUP, KEY_PGUP, KEY_ENTER};
  static constexpr keyword others[] = {KEY_ESC, KEY_INS, KEY_PAD_5, KEY_NO_FUNCTION};
  std::mt19937 rng_{20240605};
  std::uniform_int_distribution<unsigned> kind_{0, 99};
  std::uniform_int_distribution<unsigned> byte_{0, 0xFFFF};
};

class LoadKeys : public KeySource {
 public:
  LoadKeys(long total, long block) : total_(total), block_(block) {
    for (char c : std::string("load.dvl"))
      prologue_.push_back(char_key(static_cast<std::uint8_t>(c)));
    prologue_.push_back(KEY_ENTER);  // the file name
    prologue_.push_back(KEY_ENTER);  // the Orvanta name as it is
    // Esc drops a number that is out of range, so that Alt-X saves at once.
    epilogue_ = {KEY_ESC, KEY_ALT_X, char_key('n')};
  }

  keyword wait_key(const Screen&) override {
    if (given_ < prologue_.size()) return prologue_[given_++];
    if (random_ == 0 && !started_) {
      started_ = true;
      report("start");
      start_ = last_ = Clock::now();
    }
    if (random_ < total_) {
      ++random_;
      ++per_page_[dvgen::option];
      if (random_ % block_ == 0) report_block();
      return keys_.next();
    }
    if (ending_ < epilogue_.size()) return epilogue_[ending_++];
    throw std::runtime_error("the session did not end after Alt-X and n");
  }

  void finish() const {
    std::printf("keys per page:");
    for (int p = 1; p <= 11; ++p) std::printf(" %d:%ld", p, per_page_[p]);
    std::printf("\n");
    const double s = std::chrono::duration<double>(Clock::now() - start_).count();
    std::printf("total: %ld keys in %.2f s, %.3f us per key\n", random_, s,
                s * 1e6 / double(random_));
    std::printf("max RSS at the start %ld KiB, at the end %ld KiB\n", first_max_rss_,
                max_rss_kib());
  }

 private:
  void report(const char* what) {
    std::printf("%-8s %10ld keys %10s", what, random_, "");
    const long max_rss = max_rss_kib();  // after the first output, which sets up stdout
    if (first_max_rss_ == 0) first_max_rss_ = max_rss;
    std::printf("  max RSS %6ld KiB  RSS %6ld KiB\n", max_rss, rss_kib());
  }
  void report_block() {
    const auto now = Clock::now();
    const double us = std::chrono::duration<double, std::micro>(now - last_).count();
    last_ = now;
    std::printf("block    %10ld keys %7.3f us/key  max RSS %6ld KiB  RSS %6ld KiB\n", random_,
                us / double(block_), max_rss_kib(), rss_kib());
  }

  long total_;
  long block_;
  std::vector<keyword> prologue_, epilogue_;
  std::size_t given_ = 0, ending_ = 0;
  long random_ = 0;
  long first_max_rss_ = 0;
  bool started_ = false;
  long per_page_[12] = {};
  RandomKeys keys_;
  Clock::time_point start_, last_;
};

}  // namespace

int main(int argc, char** argv) {
  files::use_host(host::native_process());
  const long total = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long block = argc > 2 ? std::atol(argv[2]) : 100000;
  if (total <= 0 || block <= 0) {
    std::fputs("usage: dvgen_load [KEYS [BLOCK]]\n", stderr);
    return 2;
  }
  char folder[] = "/tmp/dvgen-load-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::filesystem::current_path(folder);
  LoadKeys keys(total, block);
  attach_keys(&keys);
  const int status = dvgen::run();
  keys.finish();
  std::printf("exit status %d, file %ju bytes\n", status,
              static_cast<std::uintmax_t>(std::filesystem::file_size("load.dvl")));
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  return status;
}
