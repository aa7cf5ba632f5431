/*
 * Gives names, places and ranges to parts of the record and reads values from them through its raw
 * bytes. The two tables are built at compile time from the struct members, so a name and its
 * offset come from the same member. A caller steps an index through param() or format() and passes
 * the entry to param_text(), format_field() or format_length(). Indexes are used unchecked, so
 * callers keep them below the matching count.
 */
#include "dvtool/settings.h"

#include <cstddef>

#include "dvtool/text.h"

namespace dvtool {

namespace {

using record::dv_definition;
using record::ParamRecord;

// The member's spelling becomes the name that `show` prints, so renaming a struct member changes
// the output.
#define PARAM(member, is_text)                                                   \
  Param {                                                                        \
#member, offsetof(ParamRecord, member), sizeof(ParamRecord::member), is_text \
  }

// `show` prints in this order. An entry too many fails to compile, but one too few leaves a zeroed
// entry with a null name.
constexpr Param params[param_count] = {
    PARAM(ComPort, false),          PARAM(BaudRate, false),        PARAM(Parity, false),
    PARAM(DataBits, false),         PARAM(Handshake, false),       PARAM(UploadProtocol, false),
    PARAM(DownloadProtocol, false), PARAM(emulation, false),       PARAM(sparea, false),
    PARAM(OrvantaLineMode, false),  PARAM(MaxDialWaitTime, false), PARAM(CmdFile, true),
    PARAM(MinuteBeeper, false),     PARAM(BaudDetect, false),      PARAM(EOFString, true),
    PARAM(TXDelay, false),          PARAM(LFXmit, false),          PARAM(DialPauseTime, false),
    PARAM(column_bell, false),
};

#undef PARAM

#define FORMAT(field, length)                                                        \
  Format {                                                                           \
#field, #length, offsetof(dv_definition, field), offsetof(dv_definition, length) \
  }

constexpr Format formats[format_count] = {
    FORMAT(list_format, list_length),
    FORMAT(def_list_format, def_list_length),
    FORMAT(def_merge_format, def_merge_length),
};

#undef FORMAT

}  // namespace

const char* setting_meaning(int i) {
  static const char* const meanings[setting_count] = {
      "first voice phone number field",
      "second voice phone number field",
      "data phone number field",
      "fax phone number field",
      "whether the Dialtor parameters are included",
      "e-mail service field",
      "e-mail address field",
  };
  return meanings[i];
}

// Pages 5 to 11 edit spare[0] to spare[6]; page 9 is the yes/no flag.
int setting_page(int i) {
  return 5 + i;
}

// spare[4] is a flag and stops at 1; the others may go up to the last field number.
int setting_max(int i) {
  return i == 4 ? 1 : record::field_count;
}

std::string type_text(int code) {
  const char* name = record::type_name(code);
  return name != nullptr ? name : "unknown";
}

// Any size but 1 is read as two bytes, taken singly so that the offset needs no alignment.
int number_at(const dv_definition& r, std::size_t offset, std::size_t size) {
  const unsigned char* b = record::bytes(r) + offset;
  if (size == 1) return b[0];
  return record::le16{{b[0], b[1]}}.get();
}

const Param& param(int i) {
  return params[i];
}

std::string param_text(const ParamRecord& p, const Param& q) {
  const auto* block = reinterpret_cast<const unsigned char*>(&p);
  // Tested before the size, so that a text of one byte would not print as a number.
  if (q.is_text) return field_text(reinterpret_cast<const char*>(block + q.offset), q.size);
  if (q.size == 1) return std::to_string(block[q.offset]);
  return std::to_string(record::le16{{block[q.offset], block[q.offset + 1]}}.get());
}

const Format& format(int i) {
  return formats[i];
}

// The pointer goes into `r` itself and is good only while `r` lives.
const std::uint8_t* format_field(const dv_definition& r, const Format& f) {
  return record::bytes(r) + f.field_at;
}

record::le16 format_length(const dv_definition& r, const Format& f) {
  const unsigned char* b = record::bytes(r) + f.length_at;
  return record::le16{{b[0], b[1]}};
}

}  // namespace dvtool
