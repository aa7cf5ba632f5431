#pragma once
// How the program tells of an ending that the console brought (Ctrl-C
// behind the too-small notice, Ctrl-Break, the window closed, log-off,
// shut-down) and how it ends then. Pure: tested on every host.

namespace windows {

// What the user did, in the words of "dvgen: stopped by ...": the key
// pressed or what happened to the console, never a C library's signal.
const char* ending_name(int signal);

// The status that Windows gives a console program that Ctrl-C or
// Ctrl-Break ends (STATUS_CONTROL_C_EXIT), so that a script or cmd that
// started dvgen sees it ended as any console program does.
inline constexpr unsigned long status_control_c_exit = 0xC000013AUL;

}  // namespace windows
