#pragma once
// What a program has of the process it runs in, beyond its files: its
// arguments, its standard output and error, the words for an error number.
// Each host implements it (posix/, windows/); a program's main takes the
// host's own once, with native_process(), and hands it down.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host/file_calls.h"

namespace host {

enum class Stream { out, err };

class Process {
 public:
  virtual ~Process() = default;
  // The host's file calls.
  virtual FileCalls& files() = 0;
  // The program's arguments, without its own name, in UTF-8 (main's argc
  // and argv; a host may read them elsewhere, as Windows's wide command
  // line).
  virtual std::vector<std::string> arguments(int argc, char** argv) = 0;
  // Writes UTF-8 text on standard output or error and flushes it: as its
  // characters on a console, as the bytes themselves into a file or a
  // pipe. False when it could not all be written.
  virtual bool write(Stream stream, std::string_view utf8) = 0;
  // The words for an error number, the same on every host ("No space left
  // on device").
  virtual const char* error_text(int error) = 0;
  // A file that is not a list file, opened to read as a C stream by its
  // UTF-8 name; null with errno set.
  virtual std::FILE* open_to_read_stream(const char* name) = 0;
  // Standard input, for a program that reads a file from it. Whether it is
  // a terminal (on Windows a console), where a person types and no file
  // comes from; false for a file, a pipe or a device, and when there is none.
  virtual bool input_is_terminal() = 0;
  // One read of standard input, as FileCalls::read: the count moved, which
  // may be short, 0 at its end (a pipe whose writer is gone has ended), -1
  // with errno set (EBADF: the process has none).
  virtual std::int64_t read_input(void* buf, std::size_t n) = 0;
  // Readies the process for the file calls; once, at the start of a
  // program that writes list files.
  virtual void prepare_file_calls() = 0;
};

// The process of the host that the program was built for: defined by the
// host library it links (posix/ or windows/), the one place where a host is
// chosen.
Process& native_process();

}  // namespace host
