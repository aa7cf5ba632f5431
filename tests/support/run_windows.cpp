// Running a program on Windows: CreateProcessW with its standard handles on
// files, and a command line quoted as the C runtime reads it back.
#include <gtest/gtest.h>
#include <windows.h>

#include "support/run.h"
#include "support/session.h"
#include "windows/host.h"

namespace test {

namespace {

// One argument as the C runtime's parser takes it back: in quotes, with
// the backslashes before a quote doubled and the quote escaped.
std::wstring quoted(const std::wstring& arg) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring wide(const std::string& s) {
  std::wstring w;
  if (!windows::utf8_to_wide(s, w)) ADD_FAILURE() << "not UTF-8: " << s;
  return w;
}

HANDLE open_for_child(const std::string& name, bool write) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(wide(name).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

Result run_program(const std::string& path, const std::vector<std::string>& args,
                   const std::string& input) {
  TempDir dir;
  const std::string in = (dir / "in").string(), out = (dir / "out").string(),
                    err = (dir / "err").string();
  write_file(in, input);
  std::wstring command = quoted(wide(path));
  for (const std::string& a : args) command += L" " + quoted(wide(a));
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = open_for_child(in, false);
  start.hStdOutput = open_for_child(out, true);
  start.hStdError = open_for_child(err, true);
  PROCESS_INFORMATION child{};
  Result r;
  const BOOL started = CreateProcessW(wide(path).c_str(), command.data(), nullptr, nullptr, TRUE, 0,
                                      nullptr, nullptr, &start, &child);
  for (const HANDLE h : {start.hStdInput, start.hStdOutput, start.hStdError}) CloseHandle(h);
  if (started == 0) {
    ADD_FAILURE() << "cannot start " << path;
    return r;
  }
  if (WaitForSingleObject(child.hProcess, 10000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << path << " did not end: " << (args.empty() ? "" : args[0]);
    TerminateProcess(child.hProcess, 255);
    WaitForSingleObject(child.hProcess, INFINITE);
  } else {
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    r.status = static_cast<int>(code);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

}  // namespace test
