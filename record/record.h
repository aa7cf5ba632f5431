#pragma once
// The 2142-byte definition record at the head of every list file.
//
// Every member is a byte or an array of bytes, so the struct has no padding
// and its bytes are the file's bytes on any host: 16-bit numbers are kept as
// two little-endian bytes behind `le16`.

#include <cstddef>
#include <cstdint>

namespace record {

// A 16-bit two's-complement number stored little-endian.
struct le16 {
  std::uint8_t b[2];

  constexpr std::int16_t get() const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[0] | (b[1] << 8)));
  }
  constexpr void set(std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    b[0] = static_cast<std::uint8_t>(u & 0xFF);
    b[1] = static_cast<std::uint8_t>(u >> 8);
  }
};

struct file_ident {
  char ov_name[26];  // the file's name, at most 25 characters and a zero byte
  std::uint8_t eof;  // 0x1A right after the name
  std::uint8_t filler1;
  le16 sig;
  std::uint8_t ov_flags;
  std::uint8_t filler2;
};

// Default communication parameters: carried through unchanged.
struct ParamRecord {
  le16 ComPort;
  le16 BaudRate;
  le16 Parity;
  le16 DataBits;
  le16 Handshake;
  le16 UploadProtocol;
  le16 DownloadProtocol;
  std::uint8_t emulation;
  std::uint8_t sparea;
  le16 OrvantaLineMode;
  le16 MaxDialWaitTime;
  char CmdFile[96];
  le16 MinuteBeeper;
  le16 BaudDetect;
  char EOFString[4];
  le16 TXDelay;
  le16 LFXmit;
  le16 DialPauseTime;
  le16 column_bell;
  le16 spare[2];
};

struct field_entry {
  char field_name[26];  // title, at most 25 characters and a zero byte
  le16 field_length;
};

inline constexpr int field_count = 40;
inline constexpr int format_size = 150;

struct dv_definition {
  file_ident dv_file;
  le16 version;
  le16 first_rec;
  le16 first_avail;
  ParamRecord DefParams;
  field_entry field_data[field_count];
  le16 sort_order[field_count];
  le16 list_length;
  std::uint8_t list_format[format_size];
  le16 def_list_length;
  std::uint8_t def_list_format[format_size];
  le16 merge_length;
  std::uint8_t field_types[format_size];  // 0 to 39: type code of fields 1 to 40
  le16 def_merge_length;
  std::uint8_t def_merge_format[format_size];
  le16 auto_ann[field_count];
  le16 spare[field_count];  // 0 to 6: the seven settings of pages 5 to 11
};

inline constexpr std::size_t record_size = 2142;
inline constexpr std::int16_t record_version = 6;
// The signature word `sig` of every list file.
inline constexpr std::int16_t record_signature = 1376;

// The record as its bytes.
inline unsigned char* bytes(dv_definition& r) {
  return reinterpret_cast<unsigned char*>(&r);
}
inline const unsigned char* bytes(const dv_definition& r) {
  return reinterpret_cast<const unsigned char*>(&r);
}

// The record a new file gets.
dv_definition default_record();

// A record read from a file is taken only when the read delivered exactly
// 2142 bytes and its version is 6. Nothing else is looked at.
bool accept(const dv_definition& read, std::int64_t count);

// The first `count` bytes of a file, read into `read`, begin as a list
// file's: they reach the signature word, and it is 1376. A record of
// another version has it too; a letter or a picture has not.
bool signed_head(const dv_definition& read, std::int64_t count);

// The names of the type codes 0 to 10; nullptr for any other code.
const char* type_name(int code);

}  // namespace record
