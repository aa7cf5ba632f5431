#pragma once
// The key wait of every host, written once: what the program does with the
// keys that come while it waits. A host only hands over its input as key
// words (a terminal's bytes through the key decoder, a console's events
// through its key map) and draws; KeyWait keeps the keys that came and
// decides what each may do:
//
// - Behind the too-small notice nobody sees what a key would do: every key
//   is refused, with one bell, and Ctrl-C ends the program as SIGINT does.
//   The paste markers go on to the console, which must know where a paste
//   begins and ends whatever the size of the window.
// - A message waits for a key pressed once it shows: the keys read before it
//   was drawn, and those waiting by then, were typed ahead and are dropped.
// - A paste types characters only: its markers go to the console calls,
//   which let no key word inside one act. Where the input marks no paste, a
//   run of characters and line ends that came at once, faster than anyone
//   types, is taken as one, with the rules of a marked paste: its characters
//   as typed, up to its first line end, and nothing else.

#include <cstdint>
#include <deque>

#include "core/console.h"
#include "core/keys.h"
#include "core/screen.h"

namespace core {

class KeyWait;

// What a host does for the key wait.
class KeyHost {
 public:
  virtual ~KeyHost() = default;
  // Acts on what the host was told since it last looked: an ending signal
  // or event throws Stopped, a new size is looked at. False when it cannot
  // take keys now (behind the shell) and has waited for that to change: the
  // wait asks again.
  virtual bool settle() = 0;
  // True while the window is smaller than the screen.
  virtual bool too_small() = 0;
  // Draws the screen, or the notice in its place. False when the drawing
  // was cut short (by a signal, or a terminal that went away, which the
  // next settle or read finds out) or cannot be done now.
  virtual bool present(const Screen& s) = 0;
  virtual void ring_bell() = 0;
  // Waits for input, at most for as long as the host needs to look at its
  // own events again, and hands what came to `wait` (maybe nothing).
  virtual void read_input(KeyWait& wait) = 0;
  // Hands over what is waiting already, without waiting.
  virtual void read_waiting(KeyWait& wait) = 0;
};

// A key as one event brought it, and how many times (a held key's repeat
// count): one press, however many key words.
struct KeyPress {
  keyword key = 0;
  int times = 1;
};

class KeyWait final : public KeySource {
 public:
  // So many presses of characters and line ends read at once are a paste:
  // a program that is waiting reads each typed key as it comes, one at a
  // time, and even a key typed while it draws has at most one for company.
  static constexpr int paste_presses = 3;

  explicit KeyWait(KeyHost& host) : host_(host) {}

  keyword wait_key(const Screen& s) override;
  void drop_keys_before(const Screen& s) override;

  // Key words from input that marks its pastes (a terminal's decoded
  // bytes, the paste markers among them).
  void arrive(const keyword* keys, int n);
  // The key presses of one read from input that marks no paste (a
  // console's events, read together): a run of characters and line ends
  // read at once is a paste.
  void arrive_batch(const KeyPress* presses, int n);

 private:
  void refuse_queue();
  bool drop_all_but_markers();
  void arrive_pasted(const KeyPress* presses, int n);

  KeyHost& host_;
  std::deque<keyword> queue_;
};

// True for the keys that a paste brings: characters (those beyond the
// character set among them), Enter and Tab.
bool pasted_key(keyword k);

}  // namespace core
