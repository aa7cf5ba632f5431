#include "posix/key_queue.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/charset.h"
#include "core/key_wait.h"
#include "core/keyboard.h"
#include "posix/frames.h"
#include "posix/modes.h"
#include "posix/signals.h"
#include "posix/terminal_output.h"
#include "posix/terminfo.h"
#include "posix/wait.h"

namespace posix::terminal::detail {

using core::byte_charset;
using core::KeyDecoder;
using core::KeyHost;
using core::KeySource;
using core::KeyWait;
using core::keyword;
using core::Screen;
using core::Stopped;

namespace {

int escape_delay_ms = 25;

// The terminal's part of the key wait (core/key_wait.h): the signals that
// came, the bytes through the decoder, the frames.
class TerminalKeys final : public KeyHost {
 public:
  bool settle() override {
    if (stop_signal != 0) throw Stopped{stop_signal};
    if (terminal_gone != 0) throw Stopped{SIGHUP};
    if (stop_asked != 0) {
      // Stopped by kill: the shell gets its terminal back, then we stop
      // as the default action would.
      stop_asked = 0;
      give_back();
      raise(SIGSTOP);
      continued = 1;
    }
    if (continued != 0) {
      continued = 0;
      in_background = !in_foreground();
      if (!in_background) take_back();
    }
    if (in_background) {
      // Behind the shell nothing is drawn or read: wait for the next
      // signal (the SIGCONT of fg, or one that ends the program).
      if (wait_for(nullptr, 0, nullptr, &wait_mask) < 0 && errno != EINTR) wait_failed();
      return false;
    }
    if (resized != 0) {
      resized = 0;
      check_size();
    }
    return true;
  }

  bool too_small() override { return detail::too_small; }
  bool present(const Screen& s) override { return !in_background && detail::present(s); }
  void ring_bell() override { detail::ring_bell(); }

  void read_waiting(KeyWait& wait) override {
    keyword out[KeyDecoder::max_out];
    for (;;) {
      pollfd pfd{STDIN_FILENO, POLLIN, 0};
      const timespec now{0, 0};
      if (wait_for(&pfd, 1, &now, &wait_mask) <= 0 || (pfd.revents & POLLIN) == 0) break;
      unsigned char bytes[256];
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n <= 0) break;  // the key wait finds out why
      for (ssize_t i = 0; i < n; ++i) wait.arrive(out, decoder_.feed(bytes[i], out));
    }
  }

  void read_input(KeyWait& wait) override {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    // The escape delay while a sequence is open, the paste's timeout in a
    // paste; each counts from this wait, so only silence cuts anything.
    const long long delay_us = decoder_.wait_us(escape_delay_ms * 1000LL);
    const timespec delay{static_cast<time_t>(delay_us / 1000000),
                         static_cast<long>(delay_us % 1000000) * 1000};
    // The signals that the program handles are blocked except inside the
    // waits, so none can slip in between the checks above and the wait.
    const int r = wait_for(&pfd, 1, delay_us > 0 ? &delay : nullptr, &wait_mask);
    if (r < 0 && errno == EINTR) return;  // a signal: the loop looks at it
    if (r < 0) wait_failed();
    keyword out[KeyDecoder::max_out];
    if (r == 0) {
      // Silence for the whole delay: only now is an open sequence cut.
      wait.arrive(out, decoder_.expire(out));
      return;
    }
    if ((pfd.revents & POLLIN) == 0) throw Stopped{SIGHUP};  // POLLHUP, POLLERR, POLLNVAL
    unsigned char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) throw Stopped{SIGHUP};  // the terminal went away
    // Bytes that were waiting are never late, however long the program
    // took to come back for them: they count as come together.
    for (ssize_t i = 0; i < n; ++i) wait.arrive(out, decoder_.feed(bytes[i], out));
    if (decoder_.protocol() == KeyDecoder::Protocol::yes && !asked_push_) {
      // The terminal tells Esc from a sequence once asked: no more waiting.
      asked_push_ = true;
      push_keyboard_flag();
    }
  }

  KeyDecoder& decoder() { return decoder_; }

 private:
  [[noreturn]] static void wait_failed() {
    throw std::runtime_error(std::string("waiting for the terminal: ") + strerror(errno));
  }

  KeyDecoder decoder_;
  bool asked_push_ = false;
};

TerminalKeys terminal_keys;
KeyWait key_wait(terminal_keys);

}  // namespace

void read_escape_delay() {
  // A whole number of milliseconds, 1 to 9999, and nothing else: "1000x"
  // or "1000 ms" is no delay at all, and leaves ours.
  const char* d = getenv("ESCDELAY");
  if (d == nullptr || *d == '\0') return;
  int v = 0;
  for (; *d != '\0'; ++d) {
    if (*d < '0' || *d > '9') return;
    v = v * 10 + (*d - '0');
    if (v >= 10000) return;
  }
  if (v > 0) escape_delay_ms = v;
}

void teach_keys() {
  // Keys come in as UTF-8, or in the single-byte set that read_locale
  // found, coded through tables made once.
  terminal_keys.decoder().use_charset(byte_charset());
  for (const auto& [sequence, key] : terminfo::key_strings()) {
    terminal_keys.decoder().learn(sequence, key);
  }
}

KeySource& key_source() {
  return key_wait;
}

}  // namespace posix::terminal::detail
