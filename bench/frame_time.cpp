// The frame writer's own time: what it costs to work out the bytes of one
// frame, with terminfo's strings for TERM=xterm-256color, no terminal.
// The screens come from a session of the program: page 1 as it is first
// shown, after Down, after a typed character, and page 2 after PgDn.
//
//   dvgen_frame_time [ROUNDS]   (default 20000)
//
// Each change is timed there and back (page 1 to 2 and 2 to 1), so that the
// writer starts every frame from the screen before it; the figure is the
// mean of one frame. The bytes are those of the way there.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/frame.h"
#include "core/keys.h"
#include "dvgen/program.h"
#include "files/files.h"
#include "host/process.h"
#include "posix/capabilities.h"
#include "posix/terminfo.h"

namespace {

using namespace core;
using namespace files;
using namespace posix;
using Clock = std::chrono::steady_clock;

struct ScriptDone {};

// Gives the keys of the script and keeps the screen shown before each.
class Recorder : public KeySource {
 public:
  explicit Recorder(std::vector<keyword> keys) : keys_(std::move(keys)) {}

  keyword wait_key(const Screen& s) override {
    screens.push_back(s);
    if (next_ == keys_.size()) throw ScriptDone{};
    return keys_[next_++];
  }

  std::vector<Screen> screens;

 private:
  std::vector<keyword> keys_;
  std::size_t next_ = 0;
};

// The mean time of one frame, from `from` to `to` and back, and the bytes
// of the way there.
void time_change(const char* label, const TerminfoCapabilities& caps, const Screen& from,
                 const Screen& to, int rounds) {
  FrameWriter writer(caps);
  std::string out;
  // A first round outside the clock, so that whatever is worked out once is.
  writer.frame(from, out);
  out.clear();
  writer.frame(to, out);
  const std::size_t bytes = out.size();
  writer.frame(from, out);
  out.clear();
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) {
    writer.frame(to, out);
    writer.frame(from, out);
    out.clear();
  }
  const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  std::printf("  %-22s %9.2f us  %5zu bytes\n", label, us / (2.0 * rounds), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  files::use_host(host::native_process());
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (rounds <= 0) {
    std::fputs("usage: dvgen_frame_time [ROUNDS]\n", stderr);
    return 2;
  }
  setenv("TERM", "xterm-256color", 1);
  std::string error;
  if (!terminfo::load(error)) {
    std::fprintf(stderr, "dvgen_frame_time: %s\n", error.c_str());
    return 1;
  }
  TerminfoCapabilities caps;
  caps.load();

  char folder[] = "/tmp/dvgen-frame-time-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::filesystem::current_path(folder);
  // The file name and the Orvanta name as they are, then on page 1.
  Recorder recorder({KEY_ENTER, KEY_ENTER, KEY_DOWN, char_key('A'), KEY_PGDN});
  attach_keys(&recorder);
  try {
    dvgen::run();
  } catch (const ScriptDone&) {
  }
  attach_keys(nullptr);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  const std::vector<Screen>& s = recorder.screens;
  if (s.size() != 6) {
    std::fputs("dvgen_frame_time: the session did not reach page 2\n", stderr);
    return 1;
  }
  // s[2]: page 1; s[3]: after Down; s[4]: after a typed A; s[5]: page 2.
  std::printf("One frame of the frame writer, TERM=xterm-256color (mean of %d there and back)\n",
              rounds);
  std::printf("  %-22s %12s  %11s\n", "change", "time", "sent");
  time_change("no change", caps, s[2], s[2], rounds);
  time_change("Down on page 1", caps, s[2], s[3], rounds);
  time_change("a typed character", caps, s[3], s[4], rounds);
  time_change("PgDn page 1 to 2", caps, s[4], s[5], rounds);
  std::puts("  targets: no change under 5 us; Down and a typed character under 20 us");
  return 0;
}
