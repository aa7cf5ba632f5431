#include "dvgen/program.h"

#include <cerrno>
#include <cstring>

#include "core/console.h"
#include "core/names.h"
#include "core/text.h"
#include "dvgen/globals.h"
#include "dvgen/screens.h"
#include "entry/entry.h"
#include "files/journal.h"
#include "files/list_file.h"

namespace dvgen {

using namespace core;
using namespace files;

namespace {

static_assert(head_size == record::record_size, "the file layer writes the whole record");

constexpr int last_page = 11;

// What the next Alt-X does, as the last refused save said, when the name
// no longer leads to the file that was opened.
enum class Next {
  save,                 // the usual save
  write_moved,          // into the opened file, under whatever name it has now
  make_anew,            // the name made again, for the deleted file
  warn_replaced,        // tell that another file has the name, and ask
  write_over_replaced,  // into the file that has the name now
};

// What one session of the program keeps besides the globals, each member as
// a session starts. A session lasts from its first call (set_start_name or
// run) to the first call of the next one, so that what a run found can be
// read once it has ended; the next one starts afresh, with nothing of it.
struct Session {
  // What the file prompt starts with: dove1.dvl, or the FILE given.
  char start_name[sizeof dos_fn] = "dove1.dvl";
  // The run has begun: the next set_start_name or run starts a new session.
  bool ran = false;
  // The list file of this run, open from start-up to the end.
  ListFile list;
  // Why start-up could not open it, for standard error.
  Trouble open_trouble;
  // A save found bytes that another program wrote: the next save writes over
  // them, keeping that program's list pointers.
  bool changed_elsewhere = false;
  // A failed save may have left the new record, whole or in part, in the file.
  bool file_may_hold_new = false;
  // What the next Alt-X does when the name leads elsewhere.
  Next next_alt_x = Next::save;
  // Below "Data written to disk", when the save went elsewhere than expected.
  const char* written_note = nullptr;
  // The new file's folder could not be opened for its flush, for standard error.
  Trouble folder_trouble;
  // The last save is on disk, but its journal could not be removed.
  Trouble journal_left;
  // The record is on disk, for a signal that comes after it.
  bool saved_record = false;
  // What start-up found of a journal, and its line for standard error,
  // made while the names in it lead where they did.
  Recovery found_journal;
  std::string journal_line;
  // No journal can be made beside the file, and the user has been told: the
  // next Alt-X saves in place without one.
  bool save_in_place = false;
  // The file's head is not a list file's (a letter, a picture): start-up
  // said so, and the first Alt-X asks before a record is written over it.
  bool ask_before_writing = false;

  void open_failed(const Trouble& t);
  bool finish_journal();
  bool open_list_file();
  Opened open_missing(Trouble& t);
  bool load_record();
  void take_list_pointers_from_file();
  SaveResult refuse_gone(Gone g);
  SaveResult save_gone(Gone g, bool cut);
  void show_save_trouble(const SaveResult& r);
  bool save();
  int quit();
};

Session session;

// The session that a call belongs to: a new one once the last one has run.
Session& this_session() {
  if (session.ran) session = Session{};
  return session;
}

// Closes the list file on every way out, a thrown stop included.
struct CloseAtEnd {
  ~CloseAtEnd() { close_list(session.list); }
};

// A line of ours that holds names (given in UTF-8), in the screen's code
// page 437; a character that it lacks shows as '?'.
void out_names(const std::string& utf8) {
  static char shown[2 * journal_path_capacity + 200];
  if (utf8_to_cp437(utf8, shown, sizeof shown) != nullptr) {
    std::size_t n = 0;
    for (const char c : utf8) {
      if (n + 1 < sizeof shown) shown[n++] = static_cast<unsigned char>(c) < 0x80 ? c : '?';
    }
    shown[n] = '\0';
  }
  outglyphs(shown, sizeof shown);
}

void Session::open_failed(const Trouble& t) {
  open_trouble = t;
  core::printf("\nCan't open DOS file\n");
}

// Finishes a save that a journal beside the file holds, and says what was
// found, where "Creating new file" is said. A journal that cannot be used
// is a failed open; one left alone keeps every save out.
bool Session::finish_journal() {
  found_journal = recover_journal(list);
  if (found_journal.found == Found::none) return true;
  journal_line = recovery_report(list, found_journal);
  core::printf("\n");
  _outtext(recovery_line(list, found_journal).c_str());
  core::printf("\n");
  // It stays in the way: where it is, and what can be done.
  if (journal_stays(found_journal)) {
    out_names(journal_way_out(list));
    core::printf("\n");
  }
  if (found_journal.found != Found::failed) return true;
  close_list(list);
  open_failed(found_journal.why);
  return false;
}

// A name that no file has: made anew, unless its folder holds a name that
// differs from it only in case, as a file from DOS has it (DOVE1.DVL for
// dove1.dvl). One such name is opened, and said where "Creating new file"
// would stand; of several, none is.
Opened Session::open_missing(Trouble& t) {
  const std::vector<std::string> others = case_variants_of(list);
  if (others.empty()) {
    core::printf("\nCreating new file\n");
    return create_list(list, t);
  }
  core::printf("\n");
  if (others.size() > 1) {
    out_names(std::to_string(others.size()) + " names differ only in case: " + some_names(others));
    core::printf("\n");
    t = {Why::case_ambiguous, 0};
    return Opened::failed;
  }
  if (!take_case_variant(list, others[0])) {
    t = system_trouble(ENAMETOOLONG);
    return Opened::failed;
  }
  out_names("Opening " + printable_name(others[0]) +
            ", the only name in the folder that differs only in case");
  core::printf("\n");
  const Opened o = open_existing(list, t);
  // Gone since the look: what was said is opened, or nothing.
  if (o == Opened::missing) t = system_trouble(ENOENT);
  return o == Opened::missing ? Opened::failed : o;
}

// Opens the named file, or creates it when no file of that name exists.
bool Session::open_list_file() {
  Trouble t;
  if (!cp437_path(dos_fn, list.path, sizeof list.path)) {
    open_failed({Why::system, ENAMETOOLONG});
    return false;
  }
  Opened o = open_existing(list, t);
  if (o == Opened::missing) o = open_missing(t);
  if (o != Opened::ok) {
    open_failed(t);
    return false;
  }
  // Where "Creating new file" stands: a save cut short through another of
  // the file's names leaves its journal beside that one, unseen here.
  const std::string names = names_note(list);
  if (!names.empty()) {
    core::printf("\n");
    _outtext(names.c_str());
    core::printf("\n");
  }
  return finish_journal();
}

// A failed read is a failed open: defaults saved over a file that could not
// be read would cut its list data loose from its record.
bool Session::load_record() {
  Trouble t;
  const std::int64_t ret = load_head(list, record::bytes(dvstemp), t);
  if (ret < 0) {
    close_list(list);
    open_failed(t);
    return false;
  }
  if (record::accept(dvstemp, ret)) {
    dvstruc = dvstemp;
  } else {
    core::printf("\nUsing default values\n");
    // A record of another version is converted by saving, as any short or
    // empty file is filled; a file that never was a list file is named.
    if (ret > 0 && !record::signed_head(dvstemp, ret)) {
      _outtext("This is not a list file: saving writes a new record over its first 2142 bytes");
      core::printf("\n");
      ask_before_writing = true;
    }
  }
  return true;
}

// The list pointers of the record that the file holds now, which another
// program moved: they belong to its list data, and no page edits them.
void Session::take_list_pointers_from_file() {
  record::dv_definition on_disk;
  std::memcpy(record::bytes(on_disk), list.known, record::record_size);
  if (!record::accept(on_disk, static_cast<std::int64_t>(list.known_count))) return;
  dvstruc.first_rec = on_disk.first_rec;
  dvstruc.first_avail = on_disk.first_avail;
}

SaveResult refused(Trouble t) {
  SaveResult r;
  r.outcome = Saved::refused;
  r.why = t;
  return r;
}

// The first refusal for a file whose name leads elsewhere now: the next
// Alt-X does what the refusal says.
SaveResult Session::refuse_gone(Gone g) {
  next_alt_x = g == Gone::moved     ? Next::write_moved
               : g == Gone::deleted ? Next::make_anew
                                    : Next::warn_replaced;
  return refused({Why::replaced, 0});
}

// The save when the name leads elsewhere: the refusal first, then what it
// announced. Another program's file at the name is written over only on
// the user's word, given after it was named.
SaveResult Session::save_gone(Gone g, bool cut) {
  const Next announced = next_alt_x;
  next_alt_x = Next::save;
  if (g == Gone::moved && announced == Next::write_moved) {
    const SaveResult r =
        save_head(list, record::bytes(dvstruc),
                  {.cut = cut ? Cut::list_data : Cut::none, .where = Where::wherever_it_is});
    if (r.outcome == Saved::ok) written_note = "The file has another name now";
    if (r.outcome != Saved::ok) next_alt_x = Next::write_moved;
    return r;
  }
  if (g == Gone::deleted && announced == Next::make_anew) {
    const SaveResult r = recreate(list, record::bytes(dvstruc), cut ? Cut::list_data : Cut::none);
    if (r.outcome != Saved::refused) return r;
    if (r.why.why == Why::replaced) return refuse_gone(Gone::replaced);  // a file came
    next_alt_x = Next::make_anew;
    return r;
  }
  if (g == Gone::replaced && announced == Next::warn_replaced) {
    next_alt_x = Next::write_over_replaced;
    return refused({Why::replaced, 0});
  }
  if (g == Gone::replaced && announced == Next::write_over_replaced) {
    Trouble t;
    std::int64_t got = 0;
    if (reopen(list, record::bytes(dvstemp), got, t) != Opened::ok) {
      next_alt_x = Next::write_over_replaced;
      return refused(t);
    }
    // From here on that file is the list file, with its own list data.
    changed_elsewhere = true;
    if (!cut) take_list_pointers_from_file();
    return save_head(list, record::bytes(dvstruc),
                     {.cut = cut ? Cut::list_data : Cut::none,
                      .write = save_in_place ? Write::in_place : Write::journaled});
  }
  return refuse_gone(g);
}

// Shows why the save did not go through, below "Can't write DOS file".
void Session::show_save_trouble(const SaveResult& r) {
  core::printf("\nCan't write DOS file\n");
  if (r.why.why == Why::replaced && next_alt_x == Next::write_over_replaced) {
    _outtext("Another file now has this name; Alt-X again writes your edits over it");
    return;
  }
  _outtext(trouble_text(r.why));
  if (r.outcome == Saved::refused && list.blocked.why != Why::none &&
      r.why.why == list.blocked.why && r.why.error == list.blocked.error) {
    // The journal that the open left alone is in the way of every save.
    core::printf("\n");
    out_names(journal_way_out(list));
  } else if (r.why.why == Why::replaced) {
    _outtext(next_alt_x == Next::write_moved ? "\nAlt-X again writes your edits into it, under "
                                               "its new name"
             : next_alt_x == Next::make_anew ? "\nAlt-X again makes the file anew under this "
                                               "name, with your edits"
                                             : "\nAlt-X again asks before it writes over the "
                                               "file that has this name now");
  } else if (r.why.why == Why::changed) {
    _outtext("\nAlt-X again writes your edits over it");
  } else if (r.outcome == Saved::undone) {
    _outtext("\nNothing was changed in the file");
  } else if (r.outcome == Saved::no_journal) {
    _outtext("\nNo journal can be made: Alt-X again saves in place without one");
  } else if (r.outcome == Saved::damaged) {
    _outtext("\nThe record on disk may be damaged: ");
    _outtext(trouble_text(r.undo));
    if (list.journal_pending) _outtext("\nIts journal finishes the save on the next open");
  }
}

// Writes the record at offset 0, optionally cutting the list data off.
// True once it is on disk and flushed. A failed or refused save says why,
// waits for a key and leaves `dvstruc` as it was when the save began
// (unless the file was cut, or its journal will finish it, which the record
// must then say), so that the page loop can go on with every edit. Where no
// journal can be made, it says so, and the next save is made in place.
bool Session::save() {
  const record::dv_definition before_save = dvstruc;
  clear_screen();
  core::printf("Clear Data Base data? (Y/N) ");
  int c = getche();
  if (is_lower(static_cast<std::uint8_t>(c))) c -= 'a' - 'A';
  const bool clear_list = c == 'Y';
  if (clear_list) {
    dvstruc.first_rec.set(-1);
    dvstruc.first_avail.set(-1);
  } else if (changed_elsewhere) {
    take_list_pointers_from_file();
  }
  if (ask_before_writing) {
    // Asked once, as for a file that another program replaced.
    ask_before_writing = false;
    dvstruc = before_save;
    core::printf("\nCan't write DOS file\n");
    _outtext("This is not a list file\nAlt-X again writes a new record over its first 2142 bytes");
    wait_key_after_shown();
    return false;
  }
  const Gone g = gone(list);
  SaveResult r = g == Gone::no
                     ? save_head(list, record::bytes(dvstruc),
                                 {.cut = clear_list ? Cut::list_data : Cut::none,
                                  .write = save_in_place ? Write::in_place : Write::journaled})
                     : save_gone(g, clear_list);
  if (g == Gone::no) next_alt_x = Next::save;
  // The name went elsewhere between the look and the save.
  if (r.outcome == Saved::refused && r.why.why == Why::replaced && next_alt_x == Next::save) {
    const Gone now = gone(list);
    r = refuse_gone(now == Gone::no ? Gone::replaced : now);
  }
  if (r.outcome == Saved::ok) {
    saved_record = true;
    core::printf("\nData written to disk");
    if (written_note != nullptr) {
      core::printf("\n");
      _outtext(written_note);
    }
    folder_trouble = r.folder;
    journal_left = r.journal_left;
    return true;
  }
  if (r.why.why == Why::changed) changed_elsewhere = true;
  if (r.outcome == Saved::damaged || r.outcome == Saved::kept) file_may_hold_new = true;
  if (r.outcome == Saved::no_journal) save_in_place = true;
  // The file keeps the new record, or will once its journal is finished,
  // which may have cut the list data: the record then says so.
  if (r.outcome != Saved::kept && !list.journal_pending) dvstruc = before_save;
  show_save_trouble(r);
  // Only a key pressed once the message shows takes it away.
  wait_key_after_shown();
  return false;
}

int Session::quit() {
  clear_screen();
  core::printf(file_may_hold_new ? "Quitting: the file may hold the new record"
                                 : "Quitting without saving file");
  close_list(list);
  return status_ok;
}

}  // namespace

keyword run_page(int n) {
  if (n <= 2) return table_page(n);
  if (n <= 4) return order_page(n);
  return setting_page(n);
}

int run() {
  this_session().ran = true;
  reset_globals();
  std::memcpy(dos_fn, session.start_name, sizeof dos_fn);
  clear_screen();
  core::printf("Dovelin File Generator\n\n");
  keyword k = entry::get_string("DOS filename? ", dos_fn, sizeof dos_fn, buffer, 80, 0);
  if (k == KEY_ESC) return status_ok;

  const CloseAtEnd closer;
  if (!session.open_list_file() || !session.load_record()) {
    return session.open_trouble.why == Why::locked ? status_locked : status_ok;
  }
  // Whatever key ends the name prompt, the pages follow.
  entry::get_string("\nOrvanta File name? ", dvstruc.dv_file.ov_name,
                    sizeof dvstruc.dv_file.ov_name, buffer, 25, 0);

  option = 1;
  for (;;) {
    k = run_page(option);
    if (k == KEY_ALT_Q) return session.quit();
    if (k == KEY_ALT_X) {
      const Screen at_alt_x = screen();
      if (session.save()) return status_ok;
      // Back to the page as it stood: pages 3 to 11 redraw only their
      // bottom rows.
      screen().restore_cells(at_alt_x);
    } else if (k == KEY_ENTER || k == KEY_PGDN) {
      if (option < last_page) ++option;
    } else if (k == KEY_PGUP) {
      if (option > 1) --option;
    }
  }
}

bool set_start_name(const char* typed) {
  char name[sizeof dos_fn] = {};
  if (core::name_to_cp437(typed, name, sizeof name) != nullptr) return false;
  std::memcpy(this_session().start_name, name, sizeof name);
  return true;
}

bool saved() {
  return session.saved_record;
}

std::string journal_report() {
  const Recovery& found = session.found_journal;
  if (found.found == Found::none) return {};
  return "dvgen: " + core::message_name(session.list.path) + ": " + session.journal_line;
}

std::string open_failure() {
  if (session.open_trouble.why == Why::none) return {};
  return "dvgen: " + core::message_name(session.list.path) + ": " +
         trouble_text(session.open_trouble);
}

std::string journal_left_warning() {
  if (session.journal_left.why == Why::none) return {};
  return "dvgen: " + printable_name(session.list.path) + ": " +
         journal_left_line(session.list, session.journal_left);
}

std::string save_warning() {
  if (session.folder_trouble.why == Why::none) return {};
  return "dvgen: " + core::message_name(session.list.path) +
         ": saved, but its folder could not be flushed: " + trouble_text(session.folder_trouble);
}

}  // namespace dvgen
