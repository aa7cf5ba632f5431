#include "posix/key_queue.h"

#include <poll.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <stdexcept>
#include <string>

#include "core/charset.h"
#include "core/keyboard.h"
#include "posix/frames.h"
#include "posix/modes.h"
#include "posix/signals.h"
#include "posix/terminal_output.h"
#include "posix/terminfo.h"
#include "posix/wait.h"

namespace posix::terminal::detail {

using core::byte_charset;
using core::KEY_NO_FUNCTION;
using core::KEY_PASTE_BEGIN;
using core::KEY_PASTE_END;
using core::KeyDecoder;
using core::KeySource;
using core::keyword;
using core::Screen;
using core::Stopped;

namespace {

int escape_delay_ms = 25;

class TerminalKeys : public KeySource {
 public:
  keyword wait_key(const Screen& s) override {
    for (;;) {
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
        continue;
      }
      if (resized != 0) {
        resized = 0;
        check_size();
      }
      if (too_small && !queue_.empty()) refuse_queue();
      if (!queue_.empty()) {
        const keyword k = queue_.front();
        queue_.pop_front();
        return k;
      }
      if (present(s)) read_input();
    }
  }

  // The message goes out first; what was read before it, and what the
  // terminal holds by then, was typed before anyone could see it.
  void drop_keys_before(const Screen& s) override {
    if (in_background || !present(s)) return;  // the key wait shows it again
    keyword out[KeyDecoder::max_out];
    for (;;) {
      pollfd pfd{STDIN_FILENO, POLLIN, 0};
      const timespec now{0, 0};
      if (wait_for(&pfd, 1, &now, &wait_mask) <= 0 || (pfd.revents & POLLIN) == 0) break;
      unsigned char bytes[256];
      const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
      if (n <= 0) break;  // the key wait finds out why
      for (ssize_t i = 0; i < n; ++i) push(out, decoder_.feed(bytes[i], out));
    }
    drop_all_but_markers();
  }

  KeyDecoder& decoder() { return decoder_; }

 private:
  // Behind the notice nobody sees what a key would do: every key is
  // refused, with one bell, and Ctrl-C ends the program as SIGINT does.
  // The paste markers go on to the console, which must know where a paste
  // begins and ends whatever the size of the window.
  void refuse_queue() {
    for (const keyword k : queue_) {
      if (k == ctrl_c) throw Stopped{SIGINT};
    }
    const bool refused = drop_all_but_markers();
    if (refused) ring_bell();
  }

  static constexpr keyword ctrl_c = KEY_NO_FUNCTION | 0x03;

  // Drops every key in hand but the paste markers; true when one went.
  bool drop_all_but_markers() {
    std::deque<keyword> markers;
    for (const keyword k : queue_) {
      if (k == KEY_PASTE_BEGIN || k == KEY_PASTE_END) markers.push_back(k);
    }
    const bool dropped = markers.size() < queue_.size();
    queue_.swap(markers);
    return dropped;
  }

  [[noreturn]] static void wait_failed() {
    throw std::runtime_error(std::string("waiting for the terminal: ") + strerror(errno));
  }

  void read_input() {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    // The escape delay while a sequence is open, the paste's timeout in a
    // paste; each counts from this wait, so only silence cuts anything.
    const long long wait = decoder_.wait_us(escape_delay_ms * 1000LL);
    const timespec delay{static_cast<time_t>(wait / 1000000),
                         static_cast<long>(wait % 1000000) * 1000};
    // The signals that the program handles are blocked except inside the
    // waits, so none can slip in between the checks above and the wait.
    const int r = wait_for(&pfd, 1, wait > 0 ? &delay : nullptr, &wait_mask);
    if (r < 0 && errno == EINTR) return;  // a signal: the loop looks at it
    if (r < 0) wait_failed();
    keyword out[KeyDecoder::max_out];
    if (r == 0) {
      // Silence for the whole delay: only now is an open sequence cut.
      push(out, decoder_.expire(out));
      return;
    }
    if ((pfd.revents & POLLIN) == 0) throw Stopped{SIGHUP};  // POLLHUP, POLLERR, POLLNVAL
    unsigned char bytes[256];
    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) throw Stopped{SIGHUP};  // the terminal went away
    // Bytes that were waiting are never late, however long the program
    // took to come back for them: they count as come together.
    for (ssize_t i = 0; i < n; ++i) push(out, decoder_.feed(bytes[i], out));
    if (decoder_.protocol() == KeyDecoder::Protocol::yes && !asked_push_) {
      // The terminal tells Esc from a sequence once asked: no more waiting.
      asked_push_ = true;
      push_keyboard_flag();
    }
  }

  void push(const keyword* out, int n) {
    for (int i = 0; i < n; ++i) queue_.push_back(out[i]);
  }

  KeyDecoder decoder_;
  std::deque<keyword> queue_;
  bool asked_push_ = false;
};

TerminalKeys terminal_keys;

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
  return terminal_keys;
}

}  // namespace posix::terminal::detail
