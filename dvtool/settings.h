#pragma once
// What the parts of the record mean: the names, places and ranges that
// both forms of `show`, `diff` and `check` read them by.

#include <cstddef>
#include <cstdint>
#include <string>

#include "record/record.h"

namespace dvtool {

inline constexpr int setting_count = 7;

// The meaning of spare[i], i from 0 to 6.
const char* setting_meaning(int i);
// The page that edits spare[i], and the largest value it takes (the
// smallest is 0).
int setting_page(int i);
int setting_max(int i);

// The type code's name, or "unknown" for a code above 10.
std::string type_text(int code);

// A 16-bit number or one byte at `offset` in the record.
int number_at(const record::dv_definition& r, std::size_t offset, std::size_t size);

// The communication parameters in the record's order (the block's two spare
// words are not among them): name, offset in the block, size. A text is a
// char field read up to its first zero byte; the others are numbers of one
// or two bytes.
struct Param {
  const char* name;
  std::size_t offset;
  std::size_t size;
  bool is_text;
};
inline constexpr int param_count = 19;
const Param& param(int i);
// Its value as `show` prints it.
std::string param_text(const record::ParamRecord& p, const Param& q);

// The three coded format texts: their names, the offsets of the field and
// of its length word in the record.
struct Format {
  const char* name;
  const char* length_name;
  std::size_t field_at;
  std::size_t length_at;
};
inline constexpr int format_count = 3;
const Format& format(int i);
const std::uint8_t* format_field(const record::dv_definition& r, const Format& f);
record::le16 format_length(const record::dv_definition& r, const Format& f);

}  // namespace dvtool
