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
  // Backslashes are counted and held back until the next character shows whether they need
  // doubling.
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    // One backslash before a quote comes out as 1 * 2 + 1 = 3 backslashes and the quote; before
    // any other character the count stays as it was.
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
  // TRUE makes the handle inheritable; without it the child could not use it as a standard stream.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(wide(name).c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int run_child(const Child& c, const std::string& name, const std::string& what,
              const std::function<void()>& started) {
  const bool handles = c.in != nullptr || c.out != nullptr || c.err != nullptr;
  STARTUPINFOW start{};
  start.cb = sizeof start;
  // One handle that is set is enough to pass all three, the null ones included.
  if (handles) {
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = c.in;
    start.hStdOutput = c.out;
    start.hStdError = c.err;
  }
  // CreateProcessW may write into the command line it is given, so it gets a copy of its own and
  // the caller's Child stays as it was.
  std::wstring command = c.command;
  PROCESS_INFORMATION child{};
  const BOOL begun =
      CreateProcessW(c.program.c_str(), command.data(), nullptr, nullptr, handles ? TRUE : FALSE,
                     c.own_console ? CREATE_NO_WINDOW : 0, nullptr,
                     c.folder.empty() ? nullptr : c.folder.c_str(), &start, &child);
  // The child holds its own copies by now, and a failed start needs none, so the handles are
  // closed on both paths.
  for (const HANDLE h : {c.in, c.out, c.err}) {
    if (h != nullptr) CloseHandle(h);
  }
  if (begun == 0) {
    ADD_FAILURE() << "cannot start " << name;
    return -1;
  }
  // This runs before the wait begins, so the time it takes does not count towards wait_ms.
  if (started) started();
  int status = -1;
  if (WaitForSingleObject(child.hProcess, c.wait_ms) != WAIT_OBJECT_0) {
    ADD_FAILURE() << name << " did not end: " << what;
    TerminateProcess(child.hProcess, 255);
    // TerminateProcess only asks for the end; the wait makes sure that the process is gone before
    // its files are read or removed. The status stays -1.
    WaitForSingleObject(child.hProcess, INFINITE);
  } else {
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    status = static_cast<int>(code);
  }
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return status;
}

Result run_program(const std::string& path, const std::vector<std::string>& args,
                   const std::string& input) {
  TempDir dir;
  const std::string in = (dir / "in").string(), out = (dir / "out").string(),
                    err = (dir / "err").string();
  write_file(in, input);
  Child child;
  child.program = wide(path);
  child.command = quoted(wide(path));
  for (const std::string& a : args) child.command += L" " + quoted(wide(a));
  child.in = open_for_child(in, false);
  child.out = open_for_child(out, true);
  child.err = open_for_child(err, true);
  Result r;
  // run_child closes the three handles, so they must not be used or closed again after this call.
  r.status = run_child(child, path, args.empty() ? "" : args[0]);
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

}  // namespace test
