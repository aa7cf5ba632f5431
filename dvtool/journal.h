#pragma once
// The journal beside a list file as dvtool tells of it (dvtool/journal.cpp).

#include <string>

#include "files/journal.h"

namespace dvtool {

// What the next open for writing will do with the journal that `v` shows,
// in one line, said by a command that changes nothing. Empty when there is
// none.
std::string journal_outlook(const files::JournalView& v, const files::ListFile& f);

// Finishes what a journal beside the opened and locked file holds, as the
// next open for writing does (files::recover_journal): "FILE: what was
// done", or empty when there is no journal. `wrote`: the file was written
// (a save finished). A journal that stays ends the command, status 1.
std::string finish_journal_of(files::ListFile& f, const std::string& path, bool& wrote);

}  // namespace dvtool
