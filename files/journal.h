#pragma once
// The save's journal: a file beside the list file, named NAME-journal, that
// holds what a save is about to do, so that a save cut short by a crash or
// a power cut is finished on the next open instead of leaving a torn
// record. Written and flushed, with its folder, before the first byte of
// the list file changes; removed once the save is flushed.
//
// Its bytes, every integer little-endian, so that every host reads the same
// journals:
//
//   offset  size  what
//        0     8  "DVGENJNL"
//        8     4  format version: 1
//       12     4  flags: 1 = the save cuts the list data off
//       16     8  the list file's volume (device)
//       24     8  the list file's number on it (inode)
//       32     8  the length of the list file before the save
//       40     8  the length that the save leaves
//       48  2142  the old record: the first bytes of the file before the save
//                 (as many as it had), zero after them
//     2190  2142  the new record
//     4332     4  CRC-32C (Castagnoli) of bytes 0 to 4331
//
// 4336 bytes in all.

#include <cstddef>
#include <cstdint>

#include "files/list_file.h"

namespace files {

inline constexpr char journal_magic[8] = {'D', 'V', 'G', 'E', 'N', 'J', 'N', 'L'};
inline constexpr std::uint32_t journal_version = 1;
inline constexpr std::size_t journal_size = 48 + 2 * head_size + 4;
inline constexpr char journal_suffix[] = "-journal";

struct Journal {
  std::uint64_t volume = 0;
  std::uint64_t file_id = 0;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  bool cut = false;
  std::uint8_t old_head[head_size] = {};
  std::uint8_t new_head[head_size] = {};
};

// CRC-32C of n bytes, on from `crc` (0 to begin).
std::uint32_t crc32c(const void* bytes, std::size_t n, std::uint32_t crc = 0);

void encode_journal(const Journal& j, std::uint8_t (&out)[journal_size]);

enum class JournalBytes {
  good,
  no_magic,       // not a journal of ours: never removed
  torn,           // ours, but never completed (length or checksum)
  other_version,  // ours, of a format that this program does not know
};
JournalBytes decode_journal(const std::uint8_t* bytes, std::size_t n, Journal& j);

// --- the journal at the open ------------------------------------------------

enum class Found {
  none,            // no journal
  finished,        // the save had finished: only its journal was removed
  rolled_forward,  // a save cut short was finished from its journal
  incomplete,      // a journal never completed was removed; the file untouched
  left,            // a journal left alone, and the file too (`why`)
  failed,          // finishing the save failed (`why`): the journal stays
  pending,         // looked at only: a save cut short waits in its journal
};

struct Recovery {
  Found found = Found::none;
  Trouble why;
};

// Finishes the save that a journal beside the opened file holds, when the
// journal is sure to belong to it and the lock is held; removes a journal
// that was never completed; leaves any other alone, and then no save goes
// through. Done right after the open, before the head is loaded.
Recovery recover_journal(ListFile& f);
// What recover_journal would find, changing nothing: for a program that
// only looks.
Recovery look_at_journal(ListFile& f);
// Removes this run's own journal, left behind a failed save, for a file that
// is removed as well.
void forget_journal(ListFile& f);
// What was found, in one line for the user; `why` follows it after ": ".
const char* recovery_text(Found found);

// --- the journal of a save (files/list_file.cpp) ----------------------------

// Names the journal beside the file that the name leads to (a link's target
// is where its record is): into `f.journal`, or `f.journal_error` says why
// there is none.
void name_journal(ListFile& f);

// The length that a save leaves: the record alone after a cut, or the
// file's own when it is longer.
std::int64_t size_after(std::int64_t before, bool cut);

// Before a save: a journal that this run must leave alone refuses it, and
// this run's own journal, left behind a failed save, is finished first.
// false when the save stops there, `r` saying why (refused, or damaged
// when finishing it failed). `changed_since`: another program had changed
// the file since the failed save, so its journal went and the save is to
// be refused as for any change.
bool finish_pending_journal(ListFile& f, SaveResult& r, bool& changed_since);

// Makes the journal of a save, flushed with its folder. `ok` when it is
// made; otherwise the outcome (refused, or no_journal) and why. A folder
// that cannot even be opened for its flush (one that may be written but not
// read) keeps the journal from surviving a power cut, not a crash: the save
// goes on, and `folder` says why.
Saved make_journal(ListFile& f, const Journal& j, Trouble& t, Trouble& folder);

// The save's writes, in the one order that a journal's recovery repeats:
// the record, flushed; on a cut, the cut after it, flushed. The record goes
// first: it already says that there is no list data when the cut is made.
bool write_forward(ListFile& f, const std::uint8_t* head, bool cut);

// Removes the journal and flushes its folder; errno stays as it was. A
// removal that does not reach the disk leaves a journal of a finished save,
// which the next open only removes, so a failed flush of the folder changes
// nothing.
bool drop_journal(ListFile& f);

// --- looking at a journal ---------------------------------------------------

// A journal beside the opened file, as a program that only looks sees it.
struct JournalView {
  // What the next open for writing would do with it, under the lock:
  // finished (the head is the new record already: only the journal goes),
  // rolled_forward (the save is finished from it), incomplete (never
  // completed: it goes, the file stays), left (`why`: both stay), failed
  // (it could not be read, `why`; nothing was tried), or none.
  Found next = Found::none;
  Trouble why;
  bool decoded = false;  // `journal` holds its bytes: magic, version and checksum good
  Journal journal;
  FileInfo file;  // the file as it stands, once the journal was decoded
  std::uint8_t head[head_size] = {};
  std::size_t head_count = 0;
};
// Reads and judges the journal by the rules of recover_journal, changing
// nothing.
JournalView inspect_journal(ListFile& f);

}  // namespace files
