// What the Windows console host says of an ending, and how it ends: pure
// rules, tested on every host.
#include <gtest/gtest.h>

#include <csignal>

#include "windows/console_loop.h"
#include "windows/endings.h"

namespace {

// "dvgen: stopped by ...; nothing was saved" names what the user did.
TEST(WindowsEndings, EachEndingIsNamedAsTheUserMadeIt) {
  const struct {
    int signal;
    const char* name;
  } cases[] = {
      {SIGINT, "Ctrl-C"},
      {windows::stopped_by_break, "Ctrl-Break"},
      {windows::stopped_by_close, "the closing of its window"},
      {windows::stopped_by_logoff, "log-off"},
      {windows::stopped_by_shutdown, "shut-down"},
      {SIGTERM, "an ending event"},
  };
  for (const auto& c : cases) EXPECT_STREQ(windows::ending_name(c.signal), c.name) << c.signal;
}

// The status of a console program that Ctrl-C ends, as cmd's %ERRORLEVEL%
// shows it (-1073741510); a POSIX parent of Wine sees its low byte, 58.
TEST(WindowsEndings, CtrlCEndsWithTheStatusWindowsGivesIt) {
  EXPECT_EQ(windows::status_control_c_exit, 0xC000013AUL);
  EXPECT_EQ(static_cast<int>(windows::status_control_c_exit & 0xFF), 58);
}

}  // namespace
