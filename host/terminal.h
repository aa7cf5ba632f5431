#pragma once
// The real screen and keyboard, as dvgen's main is written against them:
// the terminal (posix/) or the Windows console (windows/). A host
// implements Terminal; main takes the host's own once, with
// native_terminal().
//
// The screen model and the key source are the core's (core/screen.h,
// core/console.h); they are only named here.

#include <string>

namespace core {
class Screen;
class KeySource;
}  // namespace core

namespace host {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Reads the character set that the terminal speaks, once, before the
  // command line is looked at. False, with the reason in `error`, for one
  // that the program cannot use.
  virtual bool read_locale(std::string& error) = 0;

  // True when standard input and standard output are both the terminal.
  virtual bool interactive() = 0;

  // Takes it over. False, with the reason in `error`, when it cannot.
  virtual bool start(std::string& error) = 0;

  // Gives it back as it was found. Returns the ending signal (or event)
  // that came while it could not be acted on (during a save's file steps,
  // or on the way out), or 0. Safe to call more than once.
  virtual int stop() = 0;

  // Key words from it. Throws core::Stopped on an ending signal or
  // event, and when the terminal goes away.
  virtual core::KeySource& keys() = 0;

  // Writes the screen's text, without blank rows at its end, to the
  // terminal that was given back, so that the program's last message stays
  // readable after it ends.
  virtual void show_last_screen(const core::Screen& screen) = 0;

  // Writes one line on standard error.
  virtual void tell(const std::string& line) = 0;

  // Ends the process as the signal (or event) would have ended it.
  [[noreturn]] virtual void reraise(int signal) = 0;

  // The signal's or event's name ("SIGTERM", "Ctrl-Break").
  virtual const char* signal_name(int signal) = 0;
};

// The terminal of the host that the program was built for: defined by the
// host's terminal library (posix/ or windows/).
Terminal& native_terminal();

}  // namespace host
