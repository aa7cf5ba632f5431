// Runs the program on a script of key words and prints, for each key, what
// changed on the screen between the wait before it and the wait after it:
// the cells, their UTF-8 bytes, the runs of changed cells along a row, and
// whether the cursor moved. That is the least a terminal must be sent for
// the key; terminal_bench.py sets it against the bytes actually sent.
//
//   dvgen_frames FOLDER KEYWORD...   (key words in hex, for example 1c0d)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/cp437.h"
#include "dvgen/program.h"
#include "files/files.h"
#include "host/process.h"

namespace {

using core::Screen;

struct ScriptDone {};

struct Change {
  int cells = 0;
  int bytes = 0;
  int runs = 0;
  bool cursor_moved = false;
  int floor = 0;
};

int glyph_bytes(std::uint8_t b) {
  std::string glyph;
  core::append_utf8(glyph, core::cp437_glyph(b));
  return static_cast<int>(glyph.size());
}

int digits(int n) {
  return n >= 10 ? 2 : 1;
}

// The least bytes of a move over n cells or rows with the strings that
// terminals have: n one-byte steps (LF, BS, writing a cell again) where they
// apply, else a counted move (ESC [ n C, 3 bytes and the digits).
int move_floor(int n, int step_bytes) {
  if (n == 0) return 0;
  return std::min(n * step_bytes, 3 + (n > 1 ? digits(n) : 0));
}

// The least that a terminal can be sent for the change of row r, coming
// from row `from`: the move down to it, the changed cells, and for each gap
// between them the cheaper of writing it again and a move; an end of the row
// that becomes blank costs an erase (3 bytes) at most.
int row_floor(const Screen& a, const Screen& b, int r, int from) {
  int first = 0;
  int last = 0;
  for (int c = 1; c <= core::screen_cols; ++c) {
    if (a.at(r, c) != b.at(r, c)) {
      if (first == 0) first = c;
      last = c;
    }
  }
  if (first == 0) return 0;
  int blank_from = core::screen_cols + 1;  // b is blank from here to the end
  while (blank_from > 1 && b.at(r, blank_from - 1) == ' ') --blank_from;
  int cost = move_floor(r > from ? r - from : from - r, 1);  // none on the same row
  int gap_bytes = 0;
  int gap_cells = 0;
  for (int c = first; c <= last; ++c) {
    if (c >= blank_from) {
      return cost + std::min(gap_bytes, move_floor(gap_cells, 1)) + std::min(last - c + 1, 3);
    }
    if (a.at(r, c) != b.at(r, c)) {
      cost += std::min(gap_bytes, move_floor(gap_cells, 1)) + glyph_bytes(b.at(r, c));
      gap_bytes = 0;
      gap_cells = 0;
    } else {
      gap_bytes += glyph_bytes(b.at(r, c));
      ++gap_cells;
    }
  }
  return cost;
}

// The floor of the whole change: row by row from the cursor, or from a
// clear screen when that is less.
int frame_floor(const Screen& a, const Screen& b) {
  const auto rows = [&](const Screen& from, int start_row) {
    int cost = 0;
    int at_row = start_row;
    for (int r = 1; r <= core::screen_rows; ++r) {
      const int c = row_floor(from, b, r, at_row);
      if (c > 0) {
        cost += c;
        at_row = r;
      }
    }
    const int to = b.row();
    if (at_row != to || cost == 0) {
      cost += std::max(a.row() != b.row() || a.col() != b.col() ? 1 : 0,
                       move_floor(at_row > to ? at_row - to : to - at_row, 1));
    }
    return cost;
  };
  Screen blank;
  return std::min(rows(a, a.row()), 7 + rows(blank, 1));  // ESC [ H ESC [ 2 J
}

Change compare(const Screen& a, const Screen& b) {
  Change ch;
  for (int r = 1; r <= core::screen_rows; ++r) {
    bool in_run = false;
    for (int c = 1; c <= core::screen_cols; ++c) {
      const bool changed = a.at(r, c) != b.at(r, c);
      if (changed) {
        ++ch.cells;
        std::string glyph;
        core::append_utf8(glyph, core::cp437_glyph(b.at(r, c)));
        ch.bytes += static_cast<int>(glyph.size());
        if (!in_run) ++ch.runs;
      }
      in_run = changed;
    }
  }
  ch.cursor_moved = a.row() != b.row() || a.col() != b.col();
  ch.floor = frame_floor(a, b);
  return ch;
}

class Recorder : public core::KeySource {
 public:
  explicit Recorder(std::vector<core::keyword> keys) : keys_(std::move(keys)) {}

  core::keyword wait_key(const Screen& s) override {
    if (next_ > 0) {
      const Change ch = compare(last_, s);
      std::printf("%zu %d %d %d %d %d\n", next_ - 1, ch.cells, ch.bytes, ch.runs,
                  ch.cursor_moved ? 1 : 0, ch.floor);
    }
    last_ = s;
    if (next_ == keys_.size()) throw ScriptDone{};
    return keys_[next_++];
  }

 private:
  std::vector<core::keyword> keys_;
  std::size_t next_ = 0;
  Screen last_;
};

}  // namespace

int main(int argc, char** argv) {
  files::use_host(host::native_process());
  if (argc < 3) {
    std::fputs("usage: dvgen_frames FOLDER KEYWORD...\n", stderr);
    return 2;
  }
  std::vector<core::keyword> keys;
  for (int i = 2; i < argc; ++i) {
    keys.push_back(static_cast<core::keyword>(std::strtoul(argv[i], nullptr, 16)));
  }
  std::filesystem::current_path(argv[1]);
  Recorder recorder(keys);
  core::attach_keys(&recorder);
  std::puts("# key cells bytes runs cursor_moved floor");
  try {
    dvgen::run();
  } catch (const ScriptDone&) {
  }
  return 0;
}
