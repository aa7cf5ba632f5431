#pragma once
// Terminal input to key words. Pure: bytes go in, and `expire` tells it
// that no byte followed within the escape delay; no clock, no I/O.
//
// Knows the sequences of xterm and its kin, VT220/rxvt, screen and tmux, and
// the Linux console: cursor and editing keys in normal and application mode,
// ESC [ Z for Shift-Tab, the keypad's 5, minus, plus and Enter, UTF-8
// characters mapped to the file's code page, and ESC as Esc or as the Alt prefix.
//
// Input that nobody typed gives nothing: mouse and focus reports, device
// attributes, cursor and keyboard-protocol replies, and the strings that
// start with ESC P, ESC ], ESC _ or ESC ^. A bracketed paste comes out
// between KEY_PASTE_BEGIN and KEY_PASTE_END as its characters alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/keys.h"

namespace core {
struct ByteCharset;
}

namespace core {

class KeyDecoder {
 public:
  // At most this many key words come out of one byte or one timeout.
  static constexpr int max_out = 8;

  // What the terminal said of the keyboard protocol that tells Esc from the
  // start of a sequence: its flags' reply (CSI ? flags u) came before the
  // device attributes (yes), or the device attributes came first (no).
  enum class Protocol { unknown, yes, no };
  Protocol protocol() const { return protocol_; }

  // Teaches the decoder the terminal's own string for a key (from its
  // terminfo entry). A learned string wins over the built-in table where
  // both know it: the terminal says what its keys send.
  void learn(std::string_view sequence, keyword k);

  // The terminal's single-byte character set, or null (from the start) for
  // UTF-8: each byte from 0x80 up is then one character of that set.
  void use_charset(const ByteCharset* charset) { charset_ = charset; }

  // A paste ends at its end marker, or when no byte came for this long:
  // its end may never come.
  static constexpr long long paste_timeout_us = 500000;

  // Takes one byte that arrived at `at_us` (microseconds on any steady
  // clock). When the last byte came `wait_us(delay_us)` or more before it,
  // what is open is finished first, as expire would have.
  // Writes the key words it completes into out and returns their number.
  int feed(std::uint8_t b, long long at_us, long long delay_us, keyword out[max_out]);
  // The same for bytes that came together, with no time between them.
  int feed(std::uint8_t b, keyword out[max_out]);
  // No byte came within wait_us: finishes what is open (a lone ESC becomes
  // KEY_ESC, a cut sequence a refused key, and a paste ends with
  // KEY_PASTE_END, its cut character refused and a cut end marker dropped).
  int expire(keyword out[max_out]);
  // How long to wait for the next byte before calling expire: the escape
  // delay while a sequence is open, paste_timeout_us inside a paste; 0: for
  // as long as it takes.
  long long wait_us(long long escape_delay_us) const {
    if (state_ == State::paste) return paste_timeout_us;
    return state_ != State::ground ? escape_delay_us : 0;
  }
  // True while a sequence is open (a paste's end marker or character
  // included): the next byte may finish it, or a timeout cut it.
  bool pending() const {
    return state_ == State::paste ? marker_len_ > 0 || utf8_need_ > 0 : state_ != State::ground;
  }
  // True between KEY_PASTE_BEGIN and KEY_PASTE_END.
  bool in_paste() const { return state_ == State::paste; }

  // A string that nobody ends is cut after this many bytes.
  static constexpr int max_string = 4096;

 private:
  enum class State {
    ground,
    esc,
    csi,
    ss3,
    linux_fkey,
    utf8,
    x10_mouse,     // ESC [ M and three bytes of any value
    string_start,  // ESC P, ESC ], ESC _ or ESC ^: a string if a byte follows in time
    string,
    string_esc,  // ESC inside a string: ST when a backslash follows
    paste,
  };

  int ground(std::uint8_t b, keyword out[max_out]);
  // The bytes after an ESC, after ESC [ or ESC O, and of the states below.
  int escape_byte(std::uint8_t b, keyword out[max_out]);
  int sequence_byte(std::uint8_t b, keyword out[max_out]);
  // The final byte of a CSI or SS3 sequence: the terminal's own string for a
  // key first, then the built-in tables.
  int final_byte(std::uint8_t b, keyword out[max_out]);
  int linux_fkey_byte(std::uint8_t b, keyword out[max_out]);
  int utf8_byte(std::uint8_t b, keyword out[max_out]);
  keyword finish_csi(std::uint8_t final_byte);
  keyword finish_ss3(std::uint8_t final_byte) const;
  keyword finish_utf8() const;
  // A byte from 0x80 up in the single-byte set: its character, or a refused key.
  keyword byte_character(std::uint8_t b) const;
  // Ends an open sequence as a refused key and gives b to the ground state.
  int abort_and_reprocess(std::uint8_t b, keyword out[max_out]);
  int end_sequence(keyword k, keyword out[max_out]);
  int string_byte(std::uint8_t b);
  int paste(std::uint8_t b, keyword out[max_out]);
  int paste_byte(std::uint8_t b, keyword out[max_out]);
  int take(std::uint8_t b, keyword out[max_out]);
  keyword protocol_key() const;
  // The learned key for the bytes of the sequence so far, or 0.
  keyword learned(std::string_view bytes) const;
  // The learned key for the open CSI or SS3 sequence as it stands, or 0.
  keyword learned_sequence() const;
  void start_sequence(std::uint8_t introducer);

  State state_ = State::ground;
  char params_[32] = {};
  int param_len_ = 0;
  bool param_overflow_ = false;
  char32_t code_point_ = 0;
  int utf8_need_ = 0;
  int utf8_len_ = 0;
  bool alt_ = false;  // the open UTF-8 character came after ESC
  int x10_left_ = 0;
  std::uint8_t string_intro_ = 0;
  int string_len_ = 0;
  int marker_len_ = 0;      // bytes of the paste's end marker seen so far
  bool paste_cut_ = false;  // a line end was pasted: the rest types nothing
  std::vector<std::pair<std::string, keyword>> learned_;
  Protocol protocol_ = Protocol::unknown;
  long long last_at_us_ = 0;
  const ByteCharset* charset_ = nullptr;
  char seq_[40] = {};  // the bytes of the open CSI or SS3 sequence, ESC first
  int seq_len_ = 0;
};

}  // namespace core
