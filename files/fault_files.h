#pragma once
// For tests only: file calls that fail on demand. Linked into the tests and
// the fuzzers, never into the programs.
//
// inject_fault makes one chosen call fail with a chosen error, or move
// fewer bytes than asked; the calls that no fault names go to the host's
// calls (host_calls()). Every call is counted, those on the journal apart. Once this is
// linked in, it stands in front of the host's calls from the start.

#include "files/files.h"

namespace files {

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
  kinds_end,  // not a call: one past the last kind
};
inline constexpr int file_call_kinds = static_cast<int>(FileCall::kinds_end);

struct Fault {
  FileCall call;
  int nth = 1;              // which call of that kind fails, counted from 1
  int error = 0;            // errno to fail with; 0 with `count` set: move fewer bytes
  std::int64_t count = -1;  // read or write: moves at most this many bytes; limit: the limit
  bool repeat = false;      // every call from the nth on, not only the nth
  bool journal = false;     // a call on the save's journal (a name that ends in
                            // "-journal", or a handle opened by one), counted
                            // apart from the calls on the list file
};

void inject_fault(const Fault& fault);
void clear_faults();
// How many calls of that kind were made since the last clear_faults, on the
// list file or on the journal.
int call_count(FileCall call, bool journal = false);
// How many of the faults injected since the last clear_faults never stood in
// for a call: a test that expects its fault to be survived checks this, so
// that it cannot pass with the fault never reached.
int unfired_faults();

}  // namespace files
