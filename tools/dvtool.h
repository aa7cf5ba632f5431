#pragma once
// dvtool's commands. Each builds its whole output as a string, so that a
// command that fails has written nothing to standard output.

#include <cstddef>
#include <string>
#include <vector>

#include "record/record.h"

namespace dvtool {

inline constexpr int status_bad_file = 1;
inline constexpr int status_usage = 2;
// diff and check answer with 0 and 1, so their trouble is 2.
inline constexpr int status_trouble = 2;

// Ends a command: one line for standard error, and the exit status.
struct Failure {
  int status;
  std::string message;
};

// What a command that went through gives: standard output, the lines of
// warning for standard error, and the exit status.
struct Output {
  std::string out;
  std::vector<std::string> warnings;
  int status = 0;
};

// A name or an argument quoted for a message: it stays on one line and
// cannot pass for another.
std::string quoted(const std::string& arg);

// The first bytes of a regular file, as many as a record has, and their
// count. Failure with `status` when it cannot be read or is no regular file.
struct Head {
  record::dv_definition r{};
  std::size_t count = 0;
};
Head read_head(const std::string& path, int status);

// The record at the head of the file; Failure with `status` as for
// read_head, and when the file is shorter than a record or not version 6.
record::dv_definition load_record(const std::string& path, int status);

std::string show_text(const record::dv_definition& r);
std::string show_json(const record::dv_definition& r);

// One line for each value that differs, named by its JSON Pointer; status 1
// when any does.
Output diff(const std::string& a, const std::string& b);
// One line for each thing that dvgen would not take as it stands; status 1
// when there is any.
Output check(const std::string& path);

// The coded form of an ASCII form given in UTF-8: its bytes in hex, then
// the length word; a warning for each escape that stores nothing. Failure
// (status 2) when the text cannot be coded.
Output encode(const std::string& utf8);
// The ASCII form, in UTF-8, of coded bytes given in hex; a warning for each
// element that gives nothing.
Output decode(const std::vector<std::string>& hex);

}  // namespace dvtool
