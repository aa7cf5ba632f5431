#pragma once
// dvtool's commands. Each builds its whole output as a string, so that a
// command that fails has written nothing to standard output.

#include <string>
#include <vector>

#include "record/record.h"

namespace dvtool {

inline constexpr int status_bad_file = 1;
inline constexpr int status_usage = 2;

// Ends a command: one line for standard error, and the exit status.
struct Failure {
  int status;
  std::string message;
};

// The record at the head of the file; Failure (status 1) when the file
// cannot be read, is shorter than a record or is not of version 6.
record::dv_definition load_record(const std::string& path);

std::string show_text(const record::dv_definition& r);
std::string show_json(const record::dv_definition& r);

// The coded form of an ASCII form given in UTF-8: its bytes in hex, then
// the length word. Failure (status 2) when the text cannot be coded.
std::string encode(const std::string& utf8);
// The ASCII form, in UTF-8, of coded bytes given in hex.
std::string decode(const std::vector<std::string>& hex);

}  // namespace dvtool
