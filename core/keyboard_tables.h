#pragma once
// The key decoder's tables: what the bytes of a finished sequence mean.
// Shared by the state machine (keyboard.cpp), the CSI and SS3 endings
// (keyboard_csi.cpp) and the paste (keyboard_paste.cpp).

#include <cstdint>

#include "core/keys.h"

namespace core::keytab {

inline constexpr std::uint8_t ESC = 0x1B;
inline constexpr std::uint8_t BEL = 0x07;

// A finished sequence that is no key at all: a report or a reply.
inline constexpr keyword nothing = 0;

// A control byte as a key: Backspace, Tab, Enter, or a Ctrl key with no
// function.
keyword control_key(std::uint8_t b);

// Alt with a letter or a digit, as the PC keyboard reports it.
keyword alt_key(std::uint8_t b);

enum class Introducer { csi, ss3 };

// The keys that end in one letter after ESC [ or ESC O.
keyword final_key(std::uint8_t final_byte, Introducer in);

// CSI n ~: the editing keys.
keyword tilde_key(int n);

}  // namespace core::keytab
