// The record's layout, checked member by member against the file format.
#include <cstddef>

#include "record/record.h"

namespace record {

// A wrong offset stops the build, and the message is the member's name.
#define AT(type, member, offset) static_assert(offsetof(type, member) == (offset), #member)

static_assert(sizeof(le16) == 2);
static_assert(sizeof(file_ident) == 32);
AT(file_ident, ov_name, 0);
AT(file_ident, eof, 26);
AT(file_ident, filler1, 27);
AT(file_ident, sig, 28);
AT(file_ident, ov_flags, 30);
AT(file_ident, filler2, 31);

static_assert(sizeof(ParamRecord) == 136);
AT(ParamRecord, ComPort, 0);
AT(ParamRecord, BaudRate, 2);
AT(ParamRecord, Parity, 4);
AT(ParamRecord, DataBits, 6);
AT(ParamRecord, Handshake, 8);
AT(ParamRecord, UploadProtocol, 10);
AT(ParamRecord, DownloadProtocol, 12);
AT(ParamRecord, emulation, 14);
AT(ParamRecord, sparea, 15);
AT(ParamRecord, OrvantaLineMode, 16);
AT(ParamRecord, MaxDialWaitTime, 18);
AT(ParamRecord, CmdFile, 20);
// CmdFile takes 96 bytes, so this must land at 20 + 96 = 116.
AT(ParamRecord, MinuteBeeper, 116);
AT(ParamRecord, BaudDetect, 118);
AT(ParamRecord, EOFString, 120);
AT(ParamRecord, TXDelay, 124);
AT(ParamRecord, LFXmit, 126);
AT(ParamRecord, DialPauseTime, 128);
AT(ParamRecord, column_bell, 130);
AT(ParamRecord, spare, 132);

static_assert(sizeof(field_entry) == 28);
AT(field_entry, field_name, 0);
AT(field_entry, field_length, 26);

// The sum of the parts: spare starts at 2062 and its 40 numbers take 80 bytes, which gives 2142.
static_assert(sizeof(dv_definition) == record_size);
AT(dv_definition, dv_file, 0);
AT(dv_definition, version, 32);
AT(dv_definition, first_rec, 34);
AT(dv_definition, first_avail, 36);
AT(dv_definition, DefParams, 38);
// ParamRecord's 136 bytes end at 38 + 136 = 174, and 40 entries of 28 bytes then end at 174 + 1120
// = 1294, where sort_order begins.
AT(dv_definition, field_data, 174);
AT(dv_definition, sort_order, 1294);
// From here to 1982 come four pairs of a two-byte length and 150 bytes, so a pair starts 152 after
// the one before: 1374, 1526, 1678, 1830.
AT(dv_definition, list_length, 1374);
AT(dv_definition, list_format, 1376);
AT(dv_definition, def_list_length, 1526);
AT(dv_definition, def_list_format, 1528);
AT(dv_definition, merge_length, 1678);
AT(dv_definition, field_types, 1680);
AT(dv_definition, def_merge_length, 1830);
AT(dv_definition, def_merge_format, 1832);
AT(dv_definition, auto_ann, 1982);
AT(dv_definition, spare, 2062);
static_assert(alignof(dv_definition) == 1, "the record must have no padding");

#undef AT

}  // namespace record
