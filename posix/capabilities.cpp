/*
 * Supplies the frame writer's terminal strings from terminfo: load() copies the fixed ones and the
 * flags into inherited fields, while moves with a count or position are built anew on each call.
 */
#include "posix/capabilities.h"

#include "posix/terminfo.h"

namespace posix {

void TerminfoCapabilities::load() {
  clear = terminfo::string("clear");
  clear_eol = terminfo::string("el");
  // An empty answer keeps the value the field already had, as for bel below; the other strings are
  // overwritten even by an empty one.
  if (const std::string cr = terminfo::string("cr"); !cr.empty()) carriage_return = cr;
  right1 = terminfo::string("cuf1");
  left1 = terminfo::string("cub1");
  down1 = terminfo::string("cud1");
  up1 = terminfo::string("cuu1");
  insert_char = terminfo::string("ich1");
  enter_insert = terminfo::string("smir");
  exit_insert = terminfo::string("rmir");
  if (const std::string b = terminfo::string("bel"); !b.empty()) bell = b;
  auto_margins = terminfo::flag("am");
  newline_glitch = terminfo::flag("xenl");
}

// Row goes before column, the order in which cup takes its parameters.
std::string TerminfoCapabilities::cursor_address(int row, int col) const {
  return terminfo::param("cup", row, col);
}
std::string TerminfoCapabilities::right(int n) const {
  return terminfo::param("cuf", n);
}
std::string TerminfoCapabilities::left(int n) const {
  return terminfo::param("cub", n);
}
std::string TerminfoCapabilities::down(int n) const {
  return terminfo::param("cud", n);
}
std::string TerminfoCapabilities::up(int n) const {
  return terminfo::param("cuu", n);
}

}  // namespace posix
