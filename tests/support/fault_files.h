#pragma once
// For tests and fuzzers only: file calls that fail on demand, named by what
// the call is for. Linked into the tests and the fuzzers, never into the
// programs.
//
// The layer stands in front of the host's calls (host_calls()) from the
// start, or in front of other calls that a test hands it (an in-memory file
// system, support/mem_files.h). It sees what each call is for from the call
// alone: its kind, the file it is on (the list file, its journal, the new
// file made beside a deleted one), where in the file it reads or writes, and
// what it cuts to. A fault names that purpose ("the journal's flush", "the
// record's write"), so a save that makes one more call of another purpose
// leaves every row as it was. Each call is also recorded, so that a test can
// make every call of a run fail in turn.

#include <cstdint>
#include <vector>

#include "files/files.h"

namespace test {

using host::FileCalls;
using host::FileInfo;
using host::OpenKind;

// The kind of a file call.
enum class FileCall {
  open,
  read,
  lseek,
  chsize,
  write,
  fsync,
  close,
  stat,
  fstat,
  lock,
  reserve,
  limit,
  sync_folder,
  remove,
  link,
  real_name,
  rename,
  case_variants,
  kinds_end,  // not a call: one past the last kind
};
inline constexpr int file_call_kinds = static_cast<int>(FileCall::kinds_end);

// What a call is for. "The list file" is any file that is neither a journal
// (a name that ends in "-journal", or the journal's own temporary name
// before it takes that one: "-journal.new", "-journal.2.new", ...) nor a new
// file made beside a deleted one (any other name that ends in ".new"); "the
// head" is its first head_size bytes.
enum class Purpose {
  // The list file.
  look_before_open,  // a stat of its name while no handle to a list file is open
  name_check,        // a stat of its name while one is: does the name still lead to it?
  open,              // an open of its name, of any kind (the create too)
  handle_look,       // an fstat of its handle
  lock,              // the lock
  real_name,         // the look for the name it leads to, for the journal's name
  case_look,         // the look in its folder for names that differ only in case
  head_seek,         // a seek to offset 0: to read the head, or to write the record
  cut_seek,          // a seek to the end of the head: the seek behind the record, to cut
  data_seek,         // any other seek (for data, for holes)
  head_read,         // a read from inside the head
  data_read,         // a read of list data, behind the head
  record_write,      // a write into the head: the record's write, or the rest of one
  room,              // the room reservation
  size_limit,        // the look at the file-size limit
  cut,               // a cut (truncate) of the list file
  record_flush,      // a flush whose last change on the file was a write, or nothing
  cut_flush,         // a flush whose last change on the file was a cut
  close,             // the close of its handle
  folder_flush,      // the flush of its folder, so that its new name survives
  // The journal.
  journal_look,              // a stat of its name
  journal_open,              // an open to read it (start-up's look for one)
  journal_create,            // its making, under its temporary name
  journal_rename,            // its taking its own name, once it is whole and flushed
  journal_handle_look,       // an fstat of its handle
  journal_read,              //
  journal_write,             //
  journal_flush,             //
  journal_close,             //
  journal_remove,            //
  journal_temporary_remove,  // the removal of a journal under its temporary name, never
                             // needed by a recovery: a lost one is removed again
  journal_folder_flush,      // the flush of its folder while it is there: after its making
  journal_gone_flush,        // the flush of its folder once it is removed
  // The new file made beside a deleted one, under a name of its own.
  new_create,       // its making
  new_handle_look,  //
  new_lock,         //
  new_room,         // its room reservation
  new_seek,         // any seek
  new_write,        // any write: list data copied over, or the record
  new_cut,          // its length set
  new_flush,        //
  new_close,        //
  new_link,         // its taking the list file's name
  new_remove,       // the removal of its own name
  other,            // anything else
};

// The words for a purpose, for a test's messages ("the journal's flush").
const char* purpose_text(Purpose p);

// Which calls a fault stands in for: those of a purpose, those of a kind
// (on the list file or on the journal), or every call alike (with `nth`:
// the nth call of all, whatever it is).
struct FaultOn {
  enum class By { purpose, kind, any } by;
  Purpose purpose = Purpose::other;
  FileCall call = FileCall::open;
  FaultOn(Purpose p) : by(By::purpose), purpose(p) {}  // NOLINT: a row names its purpose
  FaultOn(FileCall c) : by(By::kind), call(c) {}       // NOLINT
  static FaultOn any_call() {
    FaultOn f(Purpose::other);
    f.by = By::any;
    return f;
  }
};

struct Fault {
  FaultOn on;
  int nth = 1;              // which of those calls fails, counted from 1 from the fault's injection
  int error = 0;            // errno to fail with; 0 with `count` set: move fewer bytes
  std::int64_t count = -1;  // read or write: moves at most this many bytes; limit: the limit
  bool repeat = false;      // every call from the nth on, not only the nth
  bool journal = false;     // by kind: a call on the save's journal rather than the list file
};

// One call that went through the layer.
struct CallMade {
  FileCall call;
  Purpose purpose;
  std::int64_t at = -1;   // read and write: the position; seek, cut, room: the offset asked
  std::int64_t size = 0;  // read and write: the bytes asked for
  bool failed = false;    // a fault stood in for it
};

void inject_fault(const Fault& fault);
// Forgets every fault, the counts and the record of calls; puts the layer in
// front of the host's calls again (or of those that use_calls_behind named).
void clear_faults();
// The calls behind the layer: null, the host's.
void use_calls_behind(FileCalls* calls);
// How many calls of that kind were made since the last clear_faults, on the
// list file or on the journal.
int call_count(FileCall call, bool journal = false);
// How many calls of that purpose were made since the last clear_faults.
int purpose_count(Purpose p);
// Every call since the last clear_faults, in order.
const std::vector<CallMade>& calls_made();
// How many of the faults injected since the last clear_faults never stood in
// for a call: a test that expects its fault to be survived checks this, so
// that it cannot pass with the fault never reached.
int unfired_faults();

}  // namespace test
