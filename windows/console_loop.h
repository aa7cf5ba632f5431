#pragma once
// The Windows console backend's key wait, over the few console calls it
// needs (ConsoleDevice): the real ones in windows/console.cpp, a fake
// console in the tests. Pure otherwise, so that the tests run on every host.
//
// Each wait shows the screen model first (the rows that changed, the
// cursor, the bells), then waits for input or an ending event, at most
// `size_check_ms`: a console window can become smaller than its buffer
// without any event, so its size is looked at after every event and every
// timeout, and behind the too-small notice every key is refused and Ctrl-C
// ends the program, as on a terminal.

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "core/console.h"
#include "core/screen.h"
#include "windows/console_keys.h"

namespace windows {

inline constexpr int size_check_ms = 250;

// Numbers for the ending events in Stopped::signal, after the signals of
// the C library (Ctrl-C behind the notice is SIGINT, as on a terminal).
inline constexpr int stopped_by_break = 1001;
inline constexpr int stopped_by_close = 1002;
inline constexpr int stopped_by_logoff = 1005;
inline constexpr int stopped_by_shutdown = 1006;

struct InputEvent {
  enum class Kind { key, size, other } kind = Kind::other;
  KeyEvent key;
};

class ConsoleDevice {
 public:
  enum class Woke { input, ended, timeout };
  virtual ~ConsoleDevice() = default;
  // Waits for input or an ending event, at most `ms` milliseconds.
  virtual Woke wait(int ms) = 0;
  // The ending event that came (one of stopped_by_...).
  virtual int ending() = 0;
  // Reads up to `max` waiting events; returns how many.
  virtual int read(InputEvent* events, int max) = 0;
  // The size of the console's window, in cells.
  virtual void window(int& cols, int& rows) = 0;
  // Writes `cells` (code points) at the row, from column 0.
  virtual void write_row(int row, const char16_t* cells, int count) = 0;
  // Clears the whole buffer.
  virtual void clear() = 0;
  virtual void cursor(int row, int col) = 0;
  virtual void bell() = 0;
};

class ConsoleKeys : public core::KeySource {
 public:
  explicit ConsoleKeys(ConsoleDevice& device) : device_(device) {}
  core::keyword wait_key(const core::Screen& s) override;
  // Draws everything anew on the next wait.
  void forget() { shown_valid_ = false; }

 private:
  void check_size();
  void present(const core::Screen& s);
  void show_notice();
  void refuse_queue();
  void read_input();

  ConsoleDevice& device_;
  std::deque<core::keyword> queue_;
  bool too_small_ = false;
  bool notice_shown_ = false;
  int cols_ = core::screen_cols;
  int rows_ = core::screen_rows;
  bool shown_valid_ = false;
  std::array<std::string, core::screen_rows> shown_{};
  unsigned long bells_ = 0;
};

}  // namespace windows
