// For the tests only: another program that holds a file open as a virus
// scanner or an indexer does, reading it and letting others read and write
// it, but not delete it (no FILE_SHARE_DELETE). It reads the file's name
// (UTF-8, one line) from standard input, opens it, writes "held" and a line
// feed to standard output, and lets go when its standard input ends; "not
// held" and the Win32 error when the open fails.
#include <windows.h>

#include <string>

namespace {

bool put(HANDLE out, const std::string& text) {
  DWORD put = 0;
  return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &put, nullptr) != 0 &&
         put == text.size();
}

}  // namespace

int main() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  std::string name;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(in, &c, 1, &got, nullptr) != 0 && got == 1 && c != '\n') name += c;
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), n);
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    put(out, "not held " + std::to_string(GetLastError()) + "\n");
    return 1;
  }
  put(out, "held\n");
  // Until the test closes our standard input.
  while (ReadFile(in, &c, 1, &got, nullptr) != 0 && got != 0) {
  }
  CloseHandle(h);
  return 0;
}
