#pragma once
// Terminal input to key words. Pure: bytes go in, and `expire` tells it
// that no byte followed within the escape delay; no clock, no I/O.
//
// Knows the sequences of xterm and its kin, VT220/rxvt, screen and tmux, and
// the Linux console: cursor and editing keys in normal and application mode,
// ESC [ Z for Shift-Tab, the keypad's 5, minus, plus and Enter, UTF-8
// characters mapped to code page 437, and ESC as Esc or as the Alt prefix.

#include <cstdint>

#include "platform/keys.h"

namespace platform {

class KeyDecoder {
 public:
  // At most this many key words come out of one byte or one timeout.
  static constexpr int max_out = 2;

  // Takes one byte; writes the key words it completes into out and returns
  // their number.
  int feed(std::uint8_t b, keyword out[max_out]);
  // No byte came within the escape delay: finishes what is pending (a lone
  // ESC becomes KEY_ESC, a cut sequence a refused key).
  int expire(keyword out[max_out]);
  // True while a sequence is open: the caller should wait for the next byte
  // only as long as the escape delay, then call expire.
  bool pending() const { return state_ != State::ground; }

 private:
  enum class State { ground, esc, csi, ss3, linux_fkey, utf8 };

  int ground(std::uint8_t b, keyword out[max_out]);
  keyword finish_csi(std::uint8_t final_byte) const;
  keyword finish_ss3(std::uint8_t final_byte) const;
  keyword finish_utf8() const;
  // Ends an open sequence as a refused key and gives b to the ground state.
  int abort_and_reprocess(std::uint8_t b, keyword out[max_out]);

  State state_ = State::ground;
  char params_[16] = {};
  int param_len_ = 0;
  bool param_overflow_ = false;
  char32_t code_point_ = 0;
  int utf8_need_ = 0;
  int utf8_len_ = 0;
  bool alt_ = false;  // the open UTF-8 character came after ESC
};

}  // namespace platform
