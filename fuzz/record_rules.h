#pragma once
// What the pages may do to the record, as a checker: the session fuzzer
// compares the working copy between two waits for a key (one key handled)
// and the written record with the loaded one.

#include "record/record.h"

namespace fuzz {

// One key's worth of change: every byte outside the editable fields is
// unchanged; a changed number lies in its entry's range; a changed text got
// its characters and one zero byte rewritten and nothing behind them.
bool step_allowed(const record::dv_definition& before, const record::dv_definition& after);

// The written record against the loaded (or default) one: every pass-through
// byte is kept; first_rec and first_avail are kept, or -1 when the list data
// was cleared; every edited number that differs lies in its range.
bool written_allowed(const record::dv_definition& loaded, const record::dv_definition& written,
                     bool cleared);

}  // namespace fuzz
