#pragma once
// List files for session tests: a record followed by list data.

#include <cstdint>
#include <cstring>
#include <string>

#include "record/record.h"
#include "support/record_bytes.h"

namespace test {

// The default record with a name and the two list pointers set.
inline record::dv_definition named_record(const char* name, std::int16_t first_rec = 7,
                                          std::int16_t first_avail = 9) {
  record::dv_definition r = record::default_record();
  put_text(r.dv_file.ov_name, sizeof r.dv_file.ov_name, name);
  r.first_rec.set(first_rec);
  r.first_avail.set(first_avail);
  return r;
}

// List data that no record byte looks like.
inline std::string list_data(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>('L' + i % 7);
  return out;
}

inline std::string default_bytes() {
  return bytes_of(record::default_record());
}

}  // namespace test
