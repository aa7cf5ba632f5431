/*
 * Builds the definition record that a new file starts with, and judges a read one by its byte
 * count, signature and version.
 */
#include "record/record.h"

#include <cstddef>
#include <cstring>

namespace record {

dv_definition default_record() {
  dv_definition r;
  // What is not set below stays zero, including the zero byte that ends the 12-character name.
  std::memset(&r, 0, sizeof r);
  std::memcpy(r.dv_file.ov_name, "Address List", 12);
  r.dv_file.eof = 0x1A;
  r.dv_file.sig.set(record_signature);
  r.version.set(record_version);
  r.first_rec.set(-1);
  r.first_avail.set(-1);

  ParamRecord& p = r.DefParams;
  p.ComPort.set(-1);
  p.BaudRate.set(5);
  p.DataBits.set(3);
  p.Handshake.set(1);
  p.emulation = 1;
  p.OrvantaLineMode.set(1);
  p.MaxDialWaitTime.set(45);
  p.MinuteBeeper.set(1);
  p.BaudDetect.set(1);
  std::memcpy(p.EOFString, "^z", 2);
  p.LFXmit.set(1);
  p.DialPauseTime.set(1);
  return r;
}

bool accept(const dv_definition& read, std::int64_t count) {
  return count == static_cast<long>(record_size) && read.version.get() == record_version;
}

bool signed_head(const dv_definition& read, std::int64_t count) {
  // dv_file opens the record, so sig lies at byte 28 (26 + 1 + 1) and 30 bytes must have been
  // read.
  constexpr auto end_of_sig = static_cast<std::int64_t>(offsetof(file_ident, sig) + sizeof(le16));
  return count >= end_of_sig && read.dv_file.sig.get() == record_signature;
}

const char* type_name(int code) {
  static const char* const names[] = {
      "General",
      "Spell",
      "Name",
      "Address",
      "City",
      "State",
      "Country",
      "Organisation",
      "Password",
      "Dialtor filename",
      "Dialtor pathname",
  };
  // 10 is the last index of names; a name added there needs this bound raised.
  return code >= 0 && code <= 10 ? names[code] : nullptr;
}

}  // namespace record
