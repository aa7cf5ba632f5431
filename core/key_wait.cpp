#include "core/key_wait.h"

#include <csignal>

namespace core {

namespace {

constexpr keyword ctrl_c = KEY_NO_FUNCTION | 0x03;

bool marker(keyword k) {
  return k == KEY_PASTE_BEGIN || k == KEY_PASTE_END;
}

}  // namespace

bool pasted_key(keyword k) {
  return (k >> 8) == 0 || k == KEY_NO_FUNCTION || k == KEY_ENTER || k == KEY_TAB;
}

keyword KeyWait::wait_key(const Screen& s) {
  for (;;) {
    if (!host_.settle()) continue;
    if (host_.too_small() && !queue_.empty()) refuse_queue();
    if (!queue_.empty()) {
      const keyword k = queue_.front();
      queue_.pop_front();
      return k;
    }
    if (host_.present(s)) host_.read_input(*this);
  }
}

// The message goes out first; what was read before it, and what the host
// holds by then, was typed before anyone could see it.
void KeyWait::drop_keys_before(const Screen& s) {
  if (!host_.present(s)) return;  // the key wait shows it again
  host_.read_waiting(*this);
  drop_all_but_markers();
}

void KeyWait::arrive(const keyword* keys, int n) {
  for (int i = 0; i < n; ++i) queue_.push_back(keys[i]);
}

void KeyWait::arrive_batch(const KeyPress* presses, int n) {
  int run = 0;
  for (int i = 0; i < n; ++i) {
    if (presses[i].times <= 0) continue;  // no key of its own
    if (!pasted_key(presses[i].key)) {
      run = -1;  // a cursor key, Esc or an Alt key: typed
      break;
    }
    ++run;
  }
  if (run >= paste_presses) {
    arrive_pasted(presses, n);
    return;
  }
  for (int i = 0; i < n; ++i) {
    for (int t = 0; t < presses[i].times; ++t) queue_.push_back(presses[i].key);
  }
}

// As the decoder takes a marked paste: characters as typed, a Tab dropped,
// and a line end ends what the paste types.
void KeyWait::arrive_pasted(const KeyPress* presses, int n) {
  queue_.push_back(KEY_PASTE_BEGIN);
  for (int i = 0; i < n; ++i) {
    const keyword k = presses[i].key;
    if (k == KEY_ENTER) break;
    if (k == KEY_TAB) continue;
    for (int t = 0; t < presses[i].times; ++t) queue_.push_back(k);
  }
  queue_.push_back(KEY_PASTE_END);
}

// Behind the notice nobody sees what a key would do.
void KeyWait::refuse_queue() {
  for (const keyword k : queue_) {
    if (k == ctrl_c) throw Stopped{SIGINT};
  }
  if (drop_all_but_markers()) host_.ring_bell();
}

// Drops every key in hand but the paste markers; true when one went.
bool KeyWait::drop_all_but_markers() {
  std::deque<keyword> markers;
  for (const keyword k : queue_) {
    if (marker(k)) markers.push_back(k);
  }
  const bool dropped = markers.size() < queue_.size();
  queue_.swap(markers);
  return dropped;
}

}  // namespace core
