// Runs the program on a script of key words and prints, for each key, what
// changed on the screen between the wait before it and the wait after it:
// the cells, their UTF-8 bytes, the runs of changed cells along a row, and
// whether the cursor moved. That is the least a terminal must be sent for
// the key; terminal_bench.py sets it against the bytes actually sent.
//
//   dvgen_frames FOLDER KEYWORD...   (key words in hex, for example 1c0d)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "dvgen/program.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace {

using platform::Screen;

struct ScriptDone {};

struct Change {
  int cells = 0;
  int bytes = 0;
  int runs = 0;
  bool cursor_moved = false;
};

Change compare(const Screen& a, const Screen& b) {
  Change ch;
  for (int r = 1; r <= platform::screen_rows; ++r) {
    bool in_run = false;
    for (int c = 1; c <= platform::screen_cols; ++c) {
      const bool changed = a.at(r, c) != b.at(r, c);
      if (changed) {
        ++ch.cells;
        std::string glyph;
        platform::append_utf8(glyph, platform::cp437_glyph(b.at(r, c)));
        ch.bytes += static_cast<int>(glyph.size());
        if (!in_run) ++ch.runs;
      }
      in_run = changed;
    }
  }
  ch.cursor_moved = a.row() != b.row() || a.col() != b.col();
  return ch;
}

class Recorder : public platform::KeySource {
 public:
  explicit Recorder(std::vector<platform::keyword> keys) : keys_(std::move(keys)) {}

  platform::keyword wait_key(const Screen& s) override {
    if (next_ > 0) {
      const Change ch = compare(last_, s);
      std::printf("%zu %d %d %d %d\n", next_ - 1, ch.cells, ch.bytes, ch.runs,
                  ch.cursor_moved ? 1 : 0);
    }
    last_ = s;
    if (next_ == keys_.size()) throw ScriptDone{};
    return keys_[next_++];
  }

 private:
  std::vector<platform::keyword> keys_;
  std::size_t next_ = 0;
  Screen last_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: dvgen_frames FOLDER KEYWORD...\n", stderr);
    return 2;
  }
  std::vector<platform::keyword> keys;
  for (int i = 2; i < argc; ++i) {
    keys.push_back(static_cast<platform::keyword>(std::strtoul(argv[i], nullptr, 16)));
  }
  std::filesystem::current_path(argv[1]);
  Recorder recorder(keys);
  platform::attach_keys(&recorder);
  std::puts("# key cells bytes runs cursor_moved");
  try {
    dvgen::run();
  } catch (const ScriptDone&) {
  }
  return 0;
}
