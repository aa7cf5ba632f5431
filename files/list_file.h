#pragma once
// A list file held open for one editing run: found by a name that is
// checked to lead to a regular file, locked against other editors from
// open to close, and its head (the first `head_size` bytes) written in
// place with every check that keeps the file whole, behind a journal
// (files/journal.h) that lets the next open finish a save cut short.
//
// Everything goes through the file calls of files/files.h, so the fault
// seam reaches each step.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/names.h"
#include "files/files.h"

namespace files {

inline constexpr std::size_t head_size = 2142;
// Room for a name from the file prompt (core::path_capacity) or from a command
// line, which may be as long as the system takes (PATH_MAX, 4096 here).
inline constexpr std::size_t list_path_capacity = 4096;
static_assert(list_path_capacity >= core::path_capacity);
// The journal's name: the list file's real name and "-journal".
inline constexpr std::size_t journal_path_capacity = list_path_capacity + 8;

// Why an open or a save did not go through.
enum class Why {
  none,
  system,            // a call failed: `error` holds its errno
  not_regular,       // a FIFO, a device, a socket
  locked,            // another program holds the lock
  replaced,          // the name no longer leads to the file that was opened
  changed,           // the bytes on disk are not those this run knows
  journal_mismatch,  // a journal that cannot be trusted for this file is in the way
  journal_unlocked,  // a journal waits, and the file system gives no lock
  no_lock,           // the file system gives no lock, so no journal is made
  journal_damaged,   // a journal of ours, damaged, beside a head it does not explain
  case_ambiguous,    // missing, and several names beside it differ from it only in case
};

struct Trouble {
  Why why = Why::none;
  int error = 0;
};
inline Trouble system_trouble(int error) {
  return {Why::system, error};
}

// The trouble in plain words, for the screen and for messages: the system's
// own text of an error ("No space left on device"), or one of ours.
const char* trouble_text(const Trouble& t);

struct ListFile {
  int h = -1;
  char path[list_path_capacity] = {};  // UTF-8, as opened
  FileInfo opened;                     // device and inode of the handle
  bool created = false;                // this run made the file
  bool folder_flushed = false;
  // What the file is known to hold: its first bytes (at most head_size)
  // and its length, as start-up read them or this run last wrote them.
  std::uint8_t known[head_size] = {};
  std::size_t known_count = 0;
  std::int64_t known_size = 0;
  // A restore failed and what the file holds could not even be read back:
  // the next save takes it as it stands.
  bool unknown = false;
  bool locked = false;  // false: the file system gives no lock
  // Beside the file that the name leads to; empty when no such name can be
  // made, `journal_error` then says why.
  char journal[journal_path_capacity] = {};
  int journal_error = 0;
  // A journal found at the open that this run must leave alone: no save
  // goes through while it is there.
  Trouble blocked;
  // This run's journal stayed behind a save that failed: the next save
  // finishes it first.
  bool journal_pending = false;
};

// The words that both programs use, made only here: each is one line.
//
// After a refusal because of the journal beside the file (one left alone at
// the open, or one whose save could not be finished): the journal's name
// and what the user can do about it.
std::string journal_way_out(const ListFile& f);
// At the open of a file with more than one name: a save cut short through
// another of its names leaves its journal beside that one, where this open
// does not look. Empty for a file of one name.
std::string names_note(const ListFile& f);

enum class Opened { ok, missing, failed };

// A file from DOS comes with its name in upper case, where a Unix system
// tells case apart. The names in the folder of `f`'s path that differ from
// it only in the case of ASCII letters, sorted: none when the folder cannot
// be read, and none on a host whose names take no case.
std::vector<std::string> case_variants_of(const ListFile& f);
// Makes `f`'s path that of `other`, a name in the same folder: false, and
// the path as it was, when it does not fit.
bool take_case_variant(ListFile& f, const std::string& other);
// "A, B, C and 2 more": the first few of those names, for one line.
std::string some_names(const std::vector<std::string>& names);

// Opens an existing regular file and locks it. `missing`: no file of that
// name. On `failed`, nothing stays open and `t` says why.
Opened open_existing(ListFile& f, Trouble& t);
// Opens an existing regular file for reading only, without a lock, for a
// program that only looks. `missing` and `failed` as above.
Opened open_to_read(ListFile& f, Trouble& t);
// Creates the file (or opens one that appeared meanwhile) and locks it.
Opened create_list(ListFile& f, Trouble& t);
// Takes the handle of a file that this run has just made with
// files::create_new(), open for reading and writing: checks and locks it
// as open_existing() does, and closes it on `failed`. It is never opened
// again, so a umask that takes writing away does not keep it from being
// written.
Opened adopt_created(ListFile& f, int h, Trouble& t);
// Reads the head into `buf` and remembers it. Returns the count read, or -1
// (with `t`) when the read failed.
std::int64_t load_head(ListFile& f, void* buf, Trouble& t);

enum class Saved {
  ok,          // on disk and flushed
  refused,     // nothing was written: `why`
  undone,      // a step failed after writing began; the file holds what it held before
  damaged,     // and finishing it failed too (`undo`): the head may be torn
  kept,        // a late step failed (`why`), but the file holds the new head whole
  no_journal,  // nothing was written: no journal can be made here (`why`); a
               // save in place, without one, can still be asked for
};

struct SaveResult {
  Saved outcome = Saved::ok;
  Trouble why;
  Trouble undo;
  // On ok: the new file's folder could not be opened for its flush, and
  // why. The record is on disk and flushed; only a crash could still take
  // the new name away.
  Trouble folder;
  // On ok: the save's journal could not be removed, and why. The record is
  // on disk and flushed; the next open, or this run's next save, removes it
  // (journal_left_line() says so).
  Trouble journal_left;
};

// What a save does with the list data after the record.
enum class Cut {
  none,       // it stays
  list_data,  // the file is cut to the record's length
};
// Which file the record goes into.
enum class Where {
  at_its_name,     // the one that the name leads to, which must be the opened one
  wherever_it_is,  // the opened one, wherever it is now (see gone()): the name is
                   // not looked at, and the record is written in place
};
// How it is written.
enum class Write {
  journaled,  // behind a journal
  in_place,   // without one, where none can be made (Saved::no_journal)
};
struct SaveOptions {
  Cut cut = Cut::none;
  Where where = Where::at_its_name;
  Write write = Write::journaled;
};

// Writes `head_size` bytes at offset 0, and with Cut::list_data cuts the
// file to that length after them. Checks first that the name still leads
// to the opened file, that the file holds what this run knows (unless it is
// unknown), and that the write has room.
//
// Journaled: makes the journal, flushed with its folder, and writes; a step
// that fails after the first byte went out is done once more from the top,
// as the journal's recovery would do it. When that fails too, the bytes and
// the length that the file had go back while none of the list data is cut
// off (as in place, below), and the journal goes; otherwise it stays for
// the next save or open to finish. The journal is removed once the file is
// flushed.
//
// In place: a step that fails after the first byte puts back the bytes and
// the length that the file had; when that fails as well, but only by
// refusals that changed nothing on the disk, the head and the length are
// read back, and the save counts as undone when they are the old ones.
//
// A new file's folder is flushed after its first save at its name: a folder
// that cannot be opened for it leaves the save ok (with `folder`), a flush
// that fails keeps it (the next save writes and flushes everything again).
SaveResult save_head(ListFile& f, const void* head, SaveOptions o = {});

// What became of the opened file when its name no longer leads to it.
enum class Gone {
  no,        // the name leads to it, or cannot be looked at (the save says why)
  replaced,  // the name leads to another file
  moved,     // the name leads nowhere, and the file still has another name
  deleted,   // no name leads to the file any more
};
Gone gone(const ListFile& f);

// For a file deleted since it was opened: makes its name anew. A new file
// beside the name gets the list data that the opened file still holds (none
// with Cut::list_data; holes stay holes) and `head` at offset 0, is
// flushed, and then takes the name, never in place of a file that has
// appeared there (refused with Why::replaced), and the folder is flushed.
// `f` is then that file. refused: nothing was made, and `f` is as it was;
// ok and kept as for save_head.
SaveResult recreate(ListFile& f, const void* head, Cut cut);

// Takes the file that the name leads to now in place of `f`: opened and
// locked as by open_existing, its head read into `buf` (`got` bytes). On
// failure `f` stays as it was, and `t` says why.
Opened reopen(ListFile& f, void* buf, std::int64_t& got, Trouble& t);

// Closes the file; its lock goes with it. Safe to call when it is closed.
void close_list(ListFile& f);

// --- within files/ (list_file.cpp, journal.cpp, gone.cpp) -------------------

// Takes `count` bytes and the length `size` as what the file holds.
void remember(ListFile& f, const void* bytes, std::size_t count, std::int64_t size);

// Whether a failed flush of a folder is an error of the flush itself; any
// other error says that the folder could not be opened for it.
bool folder_flush_failed(int error);

// Whether a lock that failed with `error` says that this file system gives
// no lock at all.
bool cannot_lock(int error);

// After a save that is on disk: a new file's folder is flushed once, so
// that its name survives a crash.
void flush_new_folder(ListFile& f, SaveResult& r);

}  // namespace files
