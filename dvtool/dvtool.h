#pragma once
// dvtool's commands. Each builds its whole output as a string, so that a
// command that fails has written nothing to standard output; a command that
// writes a list file writes all of what it was given or nothing.

#include <cstddef>
#include <functional>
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

// Ends a command for input it cannot take: bad usage, status 2.
[[noreturn]] inline void refuse(const std::string& why) {
  throw Failure{status_usage, why};
}

// What a command that went through gives: standard output, the lines of
// warning for standard error, and the exit status.
struct Output {
  std::string out;
  std::vector<std::string> warnings;
  int status = 0;
  // A writing command: the record was written (not only looked at).
  bool written = false;
};

// A value that a message repeats, as it may be printed (see
// core::printable_name): at most `echo_limit` characters of it, then
// "..." when it is longer, so that a huge argument gives a short line.
inline constexpr std::size_t echo_limit = 40;
std::string echoed(const std::string& value);
// An argument or a value quoted for a message, as echoed: it stays on one
// line and cannot pass for another.
std::string quoted(const std::string& arg);
// A file name as a command to type shows it, within the quotes of that
// command: whole, as core::message_name writes it, but echoed when it is
// longer than any name that the system takes.
std::string shown_name(const std::string& path);
// A file name quoted for a message, as printable_name writes it (echoed when
// it is that long).
std::string quoted_name(const std::string& path);

// The name that stands for standard input where a command reads a record.
inline constexpr const char* standard_input_name = "-";

// The first bytes of a regular file, as many as a record has, and their
// count. Failure with `status` when it cannot be read or is no regular file.
// For "-", the first bytes of standard input, which may be a pipe but no
// terminal.
struct Head {
  record::dv_definition r{};
  std::size_t count = 0;
  // A journal beside the file, in one line: what the next open for writing
  // will do with it. Empty when there is none. Nothing is changed by
  // looking.
  std::string journal;
  // For standard error: the file has more than one name (FILE: and
  // files::names_note). Empty when it has one.
  std::string names;
};
Head read_head(const std::string& path, int status);

// The record at the head of the file; Failure with `status` as for
// read_head, and when the file is shorter than a record or not version 6.
// The file's names note, if any, goes into `warnings`.
record::dv_definition load_record(const std::string& path, int status,
                                  std::vector<std::string>& warnings);
// Why the first `count` bytes of a file, read into `r`, are no record.
std::string why_not_a_list_file(const record::dv_definition& r, std::size_t count);

std::string show_text(const record::dv_definition& r);
// `pretty`: laid out as dump(2) lays it out, with a final line feed; else
// on one line, as dump() writes it, with none.
std::string show_json(const record::dv_definition& r, bool pretty = true);
// The same, put after what `out` holds.
void put_json(std::string& out, const record::dv_definition& r, bool pretty);
// `dvtool show`: the record of FILE (or "-") in readable form or as JSON.
// With `textconv`, a regular file that is no list file gives one line that
// says why, and status 0, so that git can show any file that it holds. A
// journal beside the file is a warning.
Output show(const std::string& path, bool json, bool textconv);

// One line for each value in which record `a` differs from `b`, named by
// its JSON Pointer: "POINTER: A -> B".
std::string differences(const record::dv_definition& a, const record::dv_definition& b);
// The differences of two files' records; status 1 when there are any.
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

// --- Writing --------------------------------------------------------------
// new, set and apply hold FILE as dvgen does: locked from open to end, and
// written by the same careful writer (files/list_file.h), which checks
// before it writes that the name still leads to the file and that its
// record is what was read. Only the record is written, never the list data.
// Trouble with the file is a Failure with status 1, in dvgen's words and
// with the name quoted as every command quotes it; a bad path or value is one with status 2, and nothing is written.

// How a writing command may write. A file of a whole record whose version
// is not 6 is written only with `raw`, and then only when the command gives
// /version itself or with `force`; a shorter file never is. Each command
// warns when it leaves a record that dvgen would not take.
struct Writing {
  bool raw = false;    // also the values that no page edits, any that fits
  bool force = false;  // also a record whose version is not 6
  double wait = 0;     // seconds to wait for another program's lock
};

// Creates FILE holding the default record. An existing FILE is refused; a
// file made and not finished is removed again.
Output new_file(const std::string& path);

// Sets values of the record, each PATH=VALUE naming its value by the JSON
// Pointer of show --json. A value equal to the file's is no change. A
// changed value must be one that its page takes; with `raw` any that fits
// its type, and also those that no page edits.
Output set_values(const std::string& path, const std::vector<std::string>& assignments,
                  const Writing& how);

// Applies an RFC 7396 merge patch, given as JSON text, over the record's
// form of show --json, by the rules of set_values.
Output apply_patch(const std::string& path, const std::string& patch, const Writing& how);

// The text of PATCH: a file's, or standard input's for "-". Failure with
// status 1 when it cannot be read, 2 when it is far too long for a patch.
std::string read_patch(const std::string& name);

// Every JSON Pointer that set changes, one a line.
Output paths();

// --- The journal ------------------------------------------------------------

// What `dvtool journal` does with the journal beside FILE.
enum class JournalAct {
  look,    // shows it, and what the next open for writing will do; status 1 when there is one
  finish,  // does what the next open for writing would do, under the file's lock
  drop,    // removes it, under the lock, and says what the file holds then
};
Output journal(const std::string& path, JournalAct act);

// --- Many files ------------------------------------------------------------
// A command over several FILEs takes them one after the other, each on its
// own as the command takes one FILE, and goes on past a file that fails:
// that file's message is its line on standard error. Its status is the
// greatest of the files' statuses. What it prints goes out as it goes.

// Standard output and error of a command over many files. Output is
// gathered into blocks, so that ten thousand records cost a few hundred
// writes; a line of error is written after the output before it.
class Sink {
 public:
  // Writes text to standard error (`error`) or output; false when it cannot.
  using Put = std::function<bool(bool error, const std::string& text)>;
  explicit Sink(Put put) : put_(std::move(put)) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void out(const std::string& text);
  // "dvtool: " and the line, on standard error.
  void err(const std::string& line);
  void flush();
  // Standard output could not be written: nothing more is, and the command
  // stops at the next file.
  bool failed() const { return failed_; }
  // Why it could not: the system's error number.
  int error() const { return error_; }

 private:
  Put put_;
  std::string block_;
  bool failed_ = false;
  int error_ = 0;
};

// How show prints each record.
enum class Shown {
  text,        // show's readable form, below a line that names the file
  json_lines,  // one JSON object a line: {"file": NAME, "record": {...}}
};

// `dvtool show FILE...`: each record in turn, a failed file on standard
// error; status 1 when any failed.
int show_files(const std::vector<std::string>& paths, Shown how, Sink& sink);
// `dvtool check FILE...`: the findings of each file, as check gives them,
// and trouble with a file on standard error; 0 when every file is clean, 1
// with findings, 2 when any file is trouble.
int check_files(const std::vector<std::string>& paths, Sink& sink);
// `dvtool diff --stat BASE FILE...`: one line for each FILE, how many values
// of its record differ from BASE's and which, then a line of totals; 0 when
// all are equal, 1 when any differs, 2 when BASE or any FILE is trouble.
// Failure (status 2) when BASE cannot be read.
int diff_stat(const std::string& base, const std::vector<std::string>& paths, Sink& sink);

// What set or apply does to one file, its changes checked once for all.
using FileCommand = std::function<Output(const std::string& path)>;
// set's changes, parsed and checked before any file is touched.
FileCommand setter(const std::vector<std::string>& assignments, const Writing& how);
// apply's patch, parsed and checked against the record's shape likewise.
FileCommand patcher(const std::string& patch, const Writing& how);
// `dvtool set FILE... -- PATH=VALUE...` and `apply FILE... -- [PATCH]`: each
// file locked, written and let go in turn, before the next is opened; one
// line for each, on standard output when it went through (written, or no
// change), on standard error when not (and nothing of it was written); then
// a line of the count that failed, if any did. The status is the greatest
// of the files'.
int write_files(const std::vector<std::string>& paths, const FileCommand& command, Sink& sink);

}  // namespace dvtool
