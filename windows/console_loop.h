#pragma once
// The Windows console backend's key wait, over the few console calls it
// needs (ConsoleDevice): the real ones in windows/console.cpp, a fake
// console in the tests. Pure otherwise, so that the tests run on every host.
//
// Each wait shows the screen model first (the rows that changed, the
// cursor, the bells), then waits for input or an ending event, at most
// `size_check_ms`: a console window can become smaller than its buffer
// without any event, so its size is looked at after every event and every
// timeout. What the keys may do (the too-small notice and its Ctrl-C,
// refused keys, keys typed ahead of a message, pastes) is the key wait's of
// every host (core/key_wait.h): the console hands it the key presses of
// each read, all that was waiting taken together, and draws.
//
// A console in virtual-terminal input mode (ENABLE_VIRTUAL_TERMINAL_INPUT)
// gives its keys as a terminal's characters, one event each with no virtual
// key, and marks a paste with the bracketed-paste markers once asked to:
// those characters go through the terminal's key decoder, with its rules
// for a paste. Events that still carry a virtual key are mapped as they
// are. A read that holds no marker is taken as unmarked input: its run of
// characters and line ends may still be a paste.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/key_wait.h"
#include "core/keyboard.h"
#include "core/screen.h"
#include "windows/console_keys.h"

namespace windows {

inline constexpr int size_check_ms = 250;
// How long a lone ESC from a console in virtual-terminal input mode waits
// for the rest of a sequence, as on a terminal.
inline constexpr long long escape_delay_us = 25000;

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

class ConsoleKeys final : public core::KeySource, private core::KeyHost {
 public:
  explicit ConsoleKeys(ConsoleDevice& device) : device_(device), wait_(*this) {}
  core::keyword wait_key(const core::Screen& s) override { return wait_.wait_key(s); }
  void drop_keys_before(const core::Screen& s) override { wait_.drop_keys_before(s); }
  // Draws everything anew on the next wait.
  void forget() { shown_valid_ = false; }
  // The console gives its keys as a terminal's characters.
  void use_vt_input(bool on) { vt_input_ = on; }

  // At most so many events are taken as one read: a paste longer than that
  // is cut.
  static constexpr int max_batch = 4096;

 private:
  bool settle() override { return true; }
  bool too_small() override { return too_small_; }
  bool present(const core::Screen& s) override;
  void ring_bell() override { device_.bell(); }
  void read_input(core::KeyWait& wait) override;
  void read_waiting(core::KeyWait& wait) override;

  // The events that were waiting, as key presses, `marked` when they hold
  // a paste marker; returns how many events were read.
  int read_events(std::vector<core::KeyPress>& presses, bool& marked);
  void take(const KeyEvent& e, std::vector<core::KeyPress>& presses, bool& marked);
  void feed(char32_t c, std::vector<core::KeyPress>& presses, bool& marked);
  void decoded(const core::keyword* keys, int n, std::vector<core::KeyPress>& presses,
               bool& marked);
  void deliver(core::KeyWait& wait, const std::vector<core::KeyPress>& presses, bool marked);
  void check_size();
  void show_notice();

  ConsoleDevice& device_;
  core::KeyWait wait_;
  bool too_small_ = false;
  bool notice_shown_ = false;
  int cols_ = core::screen_cols;
  int rows_ = core::screen_rows;
  bool shown_valid_ = false;
  std::array<std::string, core::screen_rows> shown_{};
  unsigned long bells_ = 0;
  bool vt_input_ = false;
  core::KeyDecoder decoder_;
  char16_t high_surrogate_ = 0;
};

}  // namespace windows
