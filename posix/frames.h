#pragma once
// What the terminal shows: the screen model mirrored as frames, each sent
// with one write(), or the notice when the window is too small for it.

#include <string>

#include "core/screen.h"
#include "posix/capabilities.h"

namespace posix::terminal::detail {

// The frame writer's strings, from the loaded description.
extern TerminfoCapabilities caps;
// The window is smaller than the screen: the notice shows in its place.
extern bool too_small;

// Takes the loaded description's strings, and the single-byte set where the
// locale has one.
void load_capabilities();
// The first frame starts with these bytes; the window's size is looked at.
void begin_frames(const std::string& first);
// Looks at the window's size again; every cell is drawn anew.
void check_size();
// The terminal's screen is unknown: the next frame draws every cell.
void redraw_all();
// False when the frame was cut short: by a signal, which the key wait
// looks at before it waits again, or by a terminal that went away.
bool present(const core::Screen& s);
void ring_bell();
// What was put together for the next frame goes nowhere.
void drop_frame();
// The screen's text, without blank rows at its end, on the terminal that
// was given back.
void show_text_rows(const core::Screen& s);

}  // namespace posix::terminal::detail
