#pragma once
// The save's journal: a file beside the list file, named NAME-journal, that
// holds what a save is about to do, so that a save cut short by a crash or
// a power cut is finished on the next open instead of leaving a torn
// record. Written and flushed, with its folder, before the first byte of
// the list file changes; removed once the save is flushed.
//
// Its bytes, every integer little-endian, so that every host reads the same
// journals (format version 2):
//
//   offset  size  what
//        0     8  "DVGENJNL"
//        8     4  format version: 2
//       12     4  flags: 1 = the save cuts the list data off,
//                        2 = the list file's birth time follows the new record
//       16     8  the list file's volume (device)
//       24     8  the list file's number on it (inode)
//       32     8  the length of the list file before the save
//       40     8  the length that the save leaves
//       48  2142  the old record: the first bytes of the file before the save
//                 (as many as it had), zero after them
//     2190  2142  the new record
//     4332     8  the list file's birth time, in the host's own units (0
//                 without flag 2)
//     4340     4  CRC-32C (Castagnoli) of bytes 0 to 4339
//
// 4344 bytes in all. Version 1, of older builds, has no birth time: its
// CRC-32C of bytes 0 to 4331 stands at 4332, 4336 bytes in all; it is still
// read, and judged without a birth time.
//
// It is written and flushed under a temporary name of its own
// (NAME-journal.new, or NAME-journal.2.new and on while another file has
// that one), and only then takes its name, in one step that never replaces
// a file: a NAME-journal is always whole.

#include <cstddef>
#include <cstdint>
#include <string>

#include "files/list_file.h"

namespace files {

inline constexpr char journal_magic[8] = {'D', 'V', 'G', 'E', 'N', 'J', 'N', 'L'};
inline constexpr std::uint32_t journal_version = 2;
inline constexpr std::size_t journal_size = 48 + 2 * head_size + 8 + 4;
inline constexpr std::size_t journal_v1_size = 48 + 2 * head_size + 4;
inline constexpr char journal_suffix[] = "-journal";

struct Journal {
  std::uint32_t version = journal_version;  // as read: 1 for an older build's
  std::uint64_t volume = 0;
  std::uint64_t file_id = 0;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  bool cut = false;
  bool has_birth = false;  // the list file's birth time is known
  std::uint64_t birth = 0;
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

// What a torn journal still holds of the two records: each one whose bytes
// are all there is copied into `j`, the rest is not looked at (its lengths
// and its checksum cannot be trusted).
struct Copies {
  bool old_head = false;
  bool new_head = false;
};
Copies torn_copies(const std::uint8_t* bytes, std::size_t n, Journal& j);

// --- the journal at the open ------------------------------------------------

enum class Found {
  none,            // no journal
  finished,        // the save had finished: only its journal was removed
  rolled_forward,  // a save cut short was finished from its journal
  incomplete,      // a journal never completed was removed; the file untouched
  left,            // a journal left alone, and the file too (`why`)
  failed,          // finishing the save failed (`why`): the journal stays
  pending,         // looked at only: a save cut short waits in its journal
  damaged,         // a journal of ours, damaged, beside a head that neither of
                   // its records explains: both left alone (`why`)
  not_removed,     // the save is finished, but its journal could not be
                   // removed (`why`): the next open removes it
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
// The one line that both programs show for what was found: recovery_text,
// then `why` after ": "; a verdict that leaves the user something to do by
// hand names the journal. Empty for Found::none.
std::string recovery_line(const ListFile& f, const Recovery& r);
// Whether what was found stays in the way of every save until the user
// settles it: a journal left alone, damaged, not removed, or one whose save
// could not be finished.
bool journal_stays(const Recovery& r);
// recovery_line, and for a journal that stays, the way out after "; ": the
// line on standard error, and the reason of a command that stops there.
std::string recovery_report(const ListFile& f, const Recovery& r);
// The line for a save that is complete but whose journal could not be
// removed (SaveResult::journal_left): why, and that the next open removes it.
std::string journal_left_line(const ListFile& f, const Trouble& why);
// The journal's temporary name number n (0: NAME-journal.new, then
// NAME-journal.2.new, ...) into `out`; false when there is no room.
bool temporary_journal_name(const ListFile& f, int n, char* out, std::size_t room);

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

// Makes the journal of a save, flushed with its folder: written and flushed
// under its temporary name, then given its own. A temporary name left by an
// earlier run is taken again when its file is empty or one of our journals;
// another file there is passed over for the next name. `ok` when it is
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
// nothing. A journal that another program holds open, where that keeps it
// from being removed (EWOULDBLOCK, a Windows share mode), is tried again for
// up to a second. `error`, when given, gets why it was not removed.
bool drop_journal(ListFile& f, int* error = nullptr);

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
