#pragma once
// What the parts of the record mean, shared by both forms of `show`.

#include <cstdint>
#include <string>

#include "record/record.h"

namespace dvtool {

inline constexpr int setting_count = 7;

// The meaning of spare[i], i from 0 to 6.
const char* setting_meaning(int i);

// The type code's name, or "unknown" for a code above 10.
std::string type_text(int code);

// Communication parameter i (0 to 18, in the record's order; the block's
// two spare words are not among them): its name and its value.
struct Param {
  const char* name;
  bool is_text;
  std::string text;
  int number;
};
inline constexpr int param_count = 19;
Param param(const record::ParamRecord& p, int i);

// The three coded format texts with their length words, and merge_length.
struct Format {
  const char* name;
  const char* length_name;
  const std::uint8_t* field;
  record::le16 length;
};
inline constexpr int format_count = 3;
Format format(const record::dv_definition& r, int i);

}  // namespace dvtool
