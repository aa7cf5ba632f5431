#include "dvgen/program.h"

#include <cerrno>

#include "dvgen/globals.h"
#include "dvgen/screens.h"
#include "entry/entry.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/text.h"

namespace dvgen {

using namespace platform;

namespace {

constexpr int last_page = 11;

// Closes the list file on every way out, a thrown stop included, unless the
// save or the quit has closed it already.
struct ListFile {
  int h = -1;
  ~ListFile() {
    if (h != -1) platform::close(h);
  }
  int release() {
    const int r = h;
    h = -1;
    return r;
  }
};

int write_failed(ListFile& file) {
  if (file.h != -1) platform::close(file.release());
  platform::printf("\nCan't write DOS file");
  return status_write_failed;
}

// Writes the record at offset 0, optionally cutting the list data off.
// Every step is checked: the message that the data is on disk comes only
// after the record was written in full, flushed and the file closed.
//
// The record goes first and the cut after it: if the write fails, the file
// keeps its old record and its list data; if the cut fails, the record on
// disk already says that there is no list data.
int save(ListFile& file) {
  clear_screen();
  platform::printf("Clear Data Base data? (Y/N) ");
  int c = getche();
  if (is_lower(static_cast<std::uint8_t>(c))) c -= 'a' - 'A';
  const bool clear_list = c == 'Y';
  if (clear_list) {
    dvstruc.first_rec.set(-1);
    dvstruc.first_avail.set(-1);
  }
  const long size = static_cast<long>(record::record_size);
  if (lseek(file.h, 0, 0) != 0 ||
      platform::write(file.h, record::bytes(dvstruc), record::record_size) != size ||
      platform::fsync(file.h) != 0) {
    return write_failed(file);
  }
  if (clear_list && (lseek(file.h, size, 0) != size || chsize(file.h, size) != 0 ||
                     platform::fsync(file.h) != 0)) {
    return write_failed(file);
  }
  if (platform::close(file.release()) != 0) return write_failed(file);
  platform::printf("\nData written to disk");
  return status_ok;
}

int quit(ListFile& file) {
  clear_screen();
  platform::printf("Quitting without saving file");
  platform::close(file.release());
  return status_ok;
}

// Opens the named file, or creates it when no file of that name exists.
int open_list_file() {
  int h = platform::open(dos_fn, DOS_RDWR_BINARY);
  if (h == -1 && errno == ENOENT) {
    platform::printf("\nCreating new file\n");
    h = platform::open(dos_fn, DOS_RDWR_BINARY_CREATE, DOS_PERM_READ_WRITE);
  }
  return h;
}

void load_record(int h) {
  const long ret = platform::read(h, record::bytes(dvstemp), record::record_size);
  if (record::accept(dvstemp, ret)) {
    dvstruc = dvstemp;
  } else {
    platform::printf("\nUsing default values\n");
  }
}

}  // namespace

keyword run_page(int n) {
  if (n <= 2) return table_page(n);
  if (n <= 4) return order_page(n);
  return setting_page(n);
}

int run() {
  reset_globals();
  clear_screen();
  platform::printf("Dovelin File Generator\n\n");
  keyword k = entry::get_string("DOS filename? ", dos_fn, sizeof dos_fn, buffer, 80, 0);
  if (k == KEY_ESC) return status_ok;

  ListFile file;
  file.h = open_list_file();
  if (file.h == -1) {
    platform::printf("\nCan't open DOS file\n");
    return status_ok;
  }
  load_record(file.h);
  // Whatever key ends the name prompt, the pages follow.
  entry::get_string("\nOrvanta File name? ", dvstruc.dv_file.ov_name,
                    sizeof dvstruc.dv_file.ov_name, buffer, 25, 0);

  option = 1;
  for (;;) {
    k = run_page(option);
    if (k == KEY_ALT_Q) return quit(file);
    if (k == KEY_ALT_X) return save(file);
    if (k == KEY_ENTER || k == KEY_PGDN) {
      if (option < last_page) ++option;
    } else if (k == KEY_PGUP) {
      if (option > 1) --option;
    }
  }
}

}  // namespace dvgen
