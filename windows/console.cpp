#include "windows/console.h"

#include <windows.h>

#include <cstdio>

#include "core/code_page.h"
#include "core/console.h"
#include "core/screen.h"
#include "windows/console_loop.h"
#include "windows/endings.h"
#include "windows/host.h"

namespace windows::console {

using core::code_page;
using core::KeySource;
using core::Screen;
using core::screen_cols;
using core::screen_rows;

namespace {

using windows::ConsoleDevice;
using windows::InputEvent;

HANDLE input = INVALID_HANDLE_VALUE;
HANDLE original_output = INVALID_HANDLE_VALUE;  // the buffer that was active
HANDLE own = INVALID_HANDLE_VALUE;              // ours, active while we run
DWORD saved_input_mode = 0;
DWORD saved_output_mode = 0;
WORD attributes = FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE;
bool started = false;
bool vt_input = false;

void write_own(const wchar_t* text, DWORD length) {
  DWORD done = 0;
  WriteConsoleW(own, text, length, &done, nullptr);
}

// The ending events: the handler runs on a thread of its own, so it only
// says which event came and waits until the main loop has given the
// console back (Windows ends the process when the handler returns).
HANDLE ended_event = nullptr;
HANDLE given_back_event = nullptr;
// 0 means that no ending event has come.
volatile LONG ending_code = 0;

BOOL WINAPI on_ending(DWORD event) {
  int code = 0;
  switch (event) {
    case CTRL_BREAK_EVENT:
      code = windows::stopped_by_break;
      break;
    case CTRL_CLOSE_EVENT:
      code = windows::stopped_by_close;
      break;
    case CTRL_LOGOFF_EVENT:
      code = windows::stopped_by_logoff;
      break;
    case CTRL_SHUTDOWN_EVENT:
      code = windows::stopped_by_shutdown;
      break;
    default:
      return FALSE;  // Ctrl-C never comes here: it is a key
  }
  // The first event wins: a close that follows Ctrl-Break leaves the code of Ctrl-Break. The code
  // is stored before the event is set, so a woken main loop finds it in place.
  InterlockedCompareExchange(&ending_code, code, 0);
  SetEvent(ended_event);
  // The console is closing: the main loop has about five seconds.
  WaitForSingleObject(given_back_event, 4000);
  // TRUE keeps the default handler from running, so after Ctrl-Break the process goes on until the
  // main loop ends it.
  return TRUE;
}

class RealConsole final : public ConsoleDevice {
 public:
  Woke wait(int ms) override {
    const HANDLE handles[] = {ended_event, input};
    const DWORD r = WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(ms));
    if (r == WAIT_OBJECT_0) return Woke::ended;
    if (r == WAIT_OBJECT_0 + 1) return Woke::input;
    if (r == WAIT_FAILED) Sleep(static_cast<DWORD>(ms));
    return Woke::timeout;
  }
  int ending() override { return static_cast<int>(ending_code); }
  int read(InputEvent* events, int max) override {
    INPUT_RECORD records[64];
    DWORD waiting = 0;
    if (GetNumberOfConsoleInputEvents(input, &waiting) == 0 || waiting == 0) return 0;
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(max < 64 ? max : 64);
    if (ReadConsoleInputW(input, records, want, &got) == 0) return 0;
    for (DWORD i = 0; i < got; ++i) {
      InputEvent& e = events[i];
      e = InputEvent{};
      if (records[i].EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& k = records[i].Event.KeyEvent;
        e.kind = InputEvent::Kind::key;
        e.key.down = k.bKeyDown != 0;
        e.key.repeat = k.wRepeatCount;
        e.key.key = k.wVirtualKeyCode;
        e.key.ch = static_cast<char16_t>(k.uChar.UnicodeChar);
        e.key.state = k.dwControlKeyState;
      } else if (records[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        e.kind = InputEvent::Kind::size;
      }
    }
    return static_cast<int>(got);
  }
  void window(int& cols, int& rows) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(own, &info) == 0) return;
    cols = info.srWindow.Right - info.srWindow.Left + 1;
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  }
  void write_row(int row, const char16_t* cells, int count) override {
    CHAR_INFO out[screen_cols * 4];
    if (count > static_cast<int>(std::size(out))) count = static_cast<int>(std::size(out));
    for (int i = 0; i < count; ++i) {
      out[i].Char.UnicodeChar = static_cast<WCHAR>(cells[i]);
      out[i].Attributes = attributes;
    }
    SMALL_RECT where{0, static_cast<SHORT>(row), static_cast<SHORT>(count - 1),
                     static_cast<SHORT>(row)};
    WriteConsoleOutputW(own, out, COORD{static_cast<SHORT>(count), 1}, COORD{0, 0}, &where);
  }
  void clear() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(own, &info) == 0) return;
    const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
    DWORD done = 0;
    FillConsoleOutputCharacterW(own, L' ', cells, COORD{0, 0}, &done);
    FillConsoleOutputAttribute(own, attributes, cells, COORD{0, 0}, &done);
  }
  void cursor(int row, int col) override {
    SetConsoleCursorPosition(own, COORD{static_cast<SHORT>(col), static_cast<SHORT>(row)});
  }
  void bell() override { write_own(L"\a", 1); }
};

RealConsole real;
windows::ConsoleKeys console_keys(real);

// GetConsoleMode fails for a file or a pipe, which is what tells a console from redirected input
// or output.
bool is_console(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

bool interactive() {
  return is_console(GetStdHandle(STD_INPUT_HANDLE)) && is_console(GetStdHandle(STD_OUTPUT_HANDLE));
}

bool start(std::string& error) {
  input = GetStdHandle(STD_INPUT_HANDLE);
  original_output = GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleMode(input, &saved_input_mode) == 0 ||
      GetConsoleMode(original_output, &saved_output_mode) == 0 ||
      GetConsoleScreenBufferInfo(original_output, &info) == 0) {
    error = "the console cannot be taken over";
    return false;
  }
  attributes = info.wAttributes;
  ended_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  given_back_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  own = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (own == INVALID_HANDLE_VALUE || ended_event == nullptr || given_back_event == nullptr) {
    error = "no screen buffer of its own";
    return false;
  }
  // At least 80 x 25, and never smaller than the window.
  const SHORT window_cols = static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1);
  const SHORT window_rows = static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1);
  const COORD size{window_cols > screen_cols ? window_cols : static_cast<SHORT>(screen_cols),
                   window_rows > screen_rows ? window_rows : static_cast<SHORT>(screen_rows)};
  SetConsoleScreenBufferSize(own, size);
  SetConsoleActiveScreenBuffer(own);
  // Ctrl-C comes as a key (no ENABLE_PROCESSED_INPUT), no line editing, no
  // echo, and size changes come as events; quick-edit would stop the
  // program while the mouse selects.
  const DWORD modes = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
  SetConsoleMode(input, modes);
  // A console that takes virtual-terminal input (Windows Terminal, and the
  // console of Windows 10 and later) gives its keys as a terminal's, and,
  // asked as a terminal is, a paste between the bracketed-paste markers.
  // One that refuses the mode gives key events, and a paste as key events
  // too, known only by coming all at once.
  vt_input = SetConsoleMode(input, modes | ENABLE_VIRTUAL_TERMINAL_INPUT) != 0;
  if (vt_input) {
    DWORD output_mode = 0;
    GetConsoleMode(own, &output_mode);
    SetConsoleMode(own, output_mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    write_own(L"\x1b[?2004h", 8);
  }
  console_keys.use_vt_input(vt_input);
  SetConsoleCtrlHandler(on_ending, TRUE);
  started = true;
  console_keys.forget();
  return true;
}

int stop() {
  if (!started) return 0;
  started = false;
  if (vt_input) write_own(L"\x1b[?2004l", 8);
  SetConsoleMode(input, saved_input_mode);
  SetConsoleActiveScreenBuffer(original_output);
  CloseHandle(own);
  own = INVALID_HANDLE_VALUE;
  SetEvent(given_back_event);
  return static_cast<int>(ending_code);
}

// The console's character set needs no reading: its calls take UTF-16,
// whatever its code page.
bool read_locale(std::string&) {
  return true;
}

// When stderr is no console, or the line does not convert to UTF-16, its bytes go out unchanged
// through stdio.
void tell(const std::string& line) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  std::wstring wide;
  if (is_console(err) && windows::utf8_to_wide(line + "\r\n", wide)) {
    DWORD done = 0;
    WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
    return;
  }
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

KeySource& keys() {
  return console_keys;
}

void show_last_screen(const Screen& s) {
  std::string out;
  for (const std::string& row : s.text_rows()) {
    out += code_page().to_utf8(row);
    out += "\r\n";
  }
  std::wstring wide;
  if (!windows::utf8_to_wide(out, wide)) return;
  DWORD done = 0;
  WriteConsoleW(original_output, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr);
}

[[noreturn]] void reraise(int) {
  // As Windows ends a console program on Ctrl-C or Ctrl-Break.
  static_assert(windows::status_control_c_exit == STATUS_CONTROL_C_EXIT);
  ExitProcess(windows::status_control_c_exit);
}

const char* signal_name(int signal) {
  return windows::ending_name(signal);
}

class WindowsConsole final : public host::Terminal {
 public:
  bool read_locale(std::string& error) override { return console::read_locale(error); }
  bool interactive() override { return console::interactive(); }
  bool start(std::string& error) override { return console::start(error); }
  int stop() override { return console::stop(); }
  KeySource& keys() override { return console::keys(); }
  void show_last_screen(const Screen& screen) override { console::show_last_screen(screen); }
  void tell(const std::string& line) override { console::tell(line); }
  [[noreturn]] void reraise(int signal) override { console::reraise(signal); }
  const char* signal_name(int signal) override { return console::signal_name(signal); }
};

}  // namespace

}  // namespace windows::console

host::Terminal& host::native_terminal() {
  // Never destroyed, as the process's: the way out may still need it.
  static auto* console = new windows::console::WindowsConsole;
  return *console;
}
