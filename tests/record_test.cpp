// The definition record as file bytes: where every field lies, the byte
// order of its words, the default record byte for byte, and the accept rule.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dvgen/globals.h"
#include "record/record.h"
#include "support/record_bytes.h"

using namespace record;
using test::bytes_of;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Clears the whole object with memset, so that any nonzero byte found later comes from the one
// member that a test marked.
dv_definition zeroed() {
  dv_definition r;
  std::memset(&r, 0, sizeof r);
  return r;
}

// The bytes `want` at `offset` and zero everywhere else.
void expect_only(const std::string& b, std::size_t offset, const Bytes& want,
                 const std::string& what) {
  // Walks every byte, so it catches a member that lies at the wrong offset as well as one that
  // spills into its neighbours. A two-byte mark at 28 expects want[0] at 28, want[1] at 29 and
  // zero elsewhere.
  for (std::size_t i = 0; i < b.size(); ++i) {
    const bool inside = i >= offset && i < offset + want.size();
    const std::uint8_t expected = inside ? want[i - offset] : 0;
    // The cast matters where char is signed: 0xA1 would otherwise compare as -95 and never match.
    if (static_cast<std::uint8_t>(b[i]) != expected) {
      ADD_FAILURE() << what << ": byte " << i << " is " << int(static_cast<std::uint8_t>(b[i]))
                    << ", expected " << int(expected);
      // One misplaced mark can upset several bytes; the first is enough to find it, so the rest
      // are not reported.
      return;
    }
  }
}

// One probe of the layout: mark writes through the member's name, while offset and bytes say
// independently where that write must appear in the record's bytes.
struct Marked {
  std::string what;
  std::size_t offset;
  Bytes bytes;
  std::function<void(dv_definition&)> mark;
};

// The two halves differ, so a word stored in the wrong byte order cannot pass. W and w are the
// same value in two forms and must change together.
constexpr std::int16_t W = 0x1234;  // a word marker: bytes 0x34 0x12
const Bytes w = {0x34, 0x12};

// The offsets are written out as numbers and not taken from offsetof, so that a member added,
// removed or resized shows up as a failure here. Long arrays are probed at chosen elements, which
// fixes both their start and their stride.
std::vector<Marked> members() {
  std::vector<Marked> m = {
      {"ov_name[0]", 0, {0xA1}, [](dv_definition& r) { r.dv_file.ov_name[0] = '\xA1'; }},
      {"ov_name[25]", 25, {0xA2}, [](dv_definition& r) { r.dv_file.ov_name[25] = '\xA2'; }},
      {"eof", 26, {0xA3}, [](dv_definition& r) { r.dv_file.eof = 0xA3; }},
      {"filler1", 27, {0xA4}, [](dv_definition& r) { r.dv_file.filler1 = 0xA4; }},
      {"sig", 28, w, [](dv_definition& r) { r.dv_file.sig.set(W); }},
      {"ov_flags", 30, {0xA5}, [](dv_definition& r) { r.dv_file.ov_flags = 0xA5; }},
      {"filler2", 31, {0xA6}, [](dv_definition& r) { r.dv_file.filler2 = 0xA6; }},
      {"version", 32, w, [](dv_definition& r) { r.version.set(W); }},
      {"first_rec", 34, w, [](dv_definition& r) { r.first_rec.set(W); }},
      {"first_avail", 36, w, [](dv_definition& r) { r.first_avail.set(W); }},
      {"ComPort", 38, w, [](dv_definition& r) { r.DefParams.ComPort.set(W); }},
      {"BaudRate", 40, w, [](dv_definition& r) { r.DefParams.BaudRate.set(W); }},
      {"Parity", 42, w, [](dv_definition& r) { r.DefParams.Parity.set(W); }},
      {"DataBits", 44, w, [](dv_definition& r) { r.DefParams.DataBits.set(W); }},
      {"Handshake", 46, w, [](dv_definition& r) { r.DefParams.Handshake.set(W); }},
      {"UploadProtocol", 48, w, [](dv_definition& r) { r.DefParams.UploadProtocol.set(W); }},
      {"DownloadProtocol", 50, w, [](dv_definition& r) { r.DefParams.DownloadProtocol.set(W); }},
      {"emulation", 52, {0xB1}, [](dv_definition& r) { r.DefParams.emulation = 0xB1; }},
      {"sparea", 53, {0xB2}, [](dv_definition& r) { r.DefParams.sparea = 0xB2; }},
      {"OrvantaLineMode", 54, w, [](dv_definition& r) { r.DefParams.OrvantaLineMode.set(W); }},
      {"MaxDialWaitTime", 56, w, [](dv_definition& r) { r.DefParams.MaxDialWaitTime.set(W); }},
      {"CmdFile[0]", 58, {0xB3}, [](dv_definition& r) { r.DefParams.CmdFile[0] = '\xB3'; }},
      {"CmdFile[95]", 153, {0xB4}, [](dv_definition& r) { r.DefParams.CmdFile[95] = '\xB4'; }},
      {"MinuteBeeper", 154, w, [](dv_definition& r) { r.DefParams.MinuteBeeper.set(W); }},
      {"BaudDetect", 156, w, [](dv_definition& r) { r.DefParams.BaudDetect.set(W); }},
      {"EOFString",
       158,
       {1, 2, 3, 4},
       [](dv_definition& r) { std::memcpy(r.DefParams.EOFString, "\1\2\3\4", 4); }},
      {"TXDelay", 162, w, [](dv_definition& r) { r.DefParams.TXDelay.set(W); }},
      {"LFXmit", 164, w, [](dv_definition& r) { r.DefParams.LFXmit.set(W); }},
      {"DialPauseTime", 166, w, [](dv_definition& r) { r.DefParams.DialPauseTime.set(W); }},
      {"column_bell", 168, w, [](dv_definition& r) { r.DefParams.column_bell.set(W); }},
      {"DefParams.spare[0]", 170, w, [](dv_definition& r) { r.DefParams.spare[0].set(W); }},
      {"DefParams.spare[1]", 172, w, [](dv_definition& r) { r.DefParams.spare[1].set(W); }},
      {"list_length", 1374, w, [](dv_definition& r) { r.list_length.set(W); }},
      {"list_format[0]", 1376, {0xC1}, [](dv_definition& r) { r.list_format[0] = 0xC1; }},
      {"list_format[149]", 1525, {0xC2}, [](dv_definition& r) { r.list_format[149] = 0xC2; }},
      {"def_list_length", 1526, w, [](dv_definition& r) { r.def_list_length.set(W); }},
      {"def_list_format[0]", 1528, {0xC3}, [](dv_definition& r) { r.def_list_format[0] = 0xC3; }},
      {"def_list_format[149]",
       1677,
       {0xC4},
       [](dv_definition& r) { r.def_list_format[149] = 0xC4; }},
      {"merge_length", 1678, w, [](dv_definition& r) { r.merge_length.set(W); }},
      {"field_types[40]", 1720, {0xC5}, [](dv_definition& r) { r.field_types[40] = 0xC5; }},
      {"field_types[149]", 1829, {0xC6}, [](dv_definition& r) { r.field_types[149] = 0xC6; }},
      {"def_merge_length", 1830, w, [](dv_definition& r) { r.def_merge_length.set(W); }},
      {"def_merge_format[0]", 1832, {0xC7}, [](dv_definition& r) { r.def_merge_format[0] = 0xC7; }},
      {"def_merge_format[149]",
       1981,
       {0xC8},
       [](dv_definition& r) { r.def_merge_format[149] = 0xC8; }},
  };
  // The arrays of 40, at their first, second and last element.
  for (const int i : {0, 1, 19, 20, 39}) {
    // The offsets are computed in size_t, while the lambdas capture i itself by value, since they
    // run after this loop has ended.
    const auto n = static_cast<std::size_t>(i);
    const std::string at = std::string("[").append(std::to_string(i)).append("]");
    // An entry of field_data takes 28 bytes: 26 of name, then a two-byte length. Entry 39 starts
    // at 174 + 28 * 39 = 1266 and its length lies at 1292, so the array ends just before
    // sort_order at 1294.
    m.push_back({"field_name" + at, 174 + 28 * n, {0xD1}, [i](dv_definition& r) {
                   r.field_data[i].field_name[0] = '\xD1';
                 }});
    m.push_back({"field_name" + at + "[25]", 174 + 28 * n + 25, {0xD2}, [i](dv_definition& r) {
                   r.field_data[i].field_name[25] = '\xD2';
                 }});
    m.push_back({"field_length" + at, 174 + 28 * n + 26, w,
                 [i](dv_definition& r) { r.field_data[i].field_length.set(W); }});
    // Forty words from 1294 end at 1374, where list_length begins.
    m.push_back(
        {"sort_order" + at, 1294 + 2 * n, w, [i](dv_definition& r) { r.sort_order[i].set(W); }});
    // One byte an element, so element 39 lies at 1719, next to field_types[40], which the fixed
    // list above puts at 1720.
    m.push_back(
        {"field_types" + at, 1680 + n, {0xD3}, [i](dv_definition& r) { r.field_types[i] = 0xD3; }});
    // Forty words from 1982 end at 2062, where spare begins.
    m.push_back(
        {"auto_ann" + at, 1982 + 2 * n, w, [i](dv_definition& r) { r.auto_ann[i].set(W); }});
    // The last element lies at 2062 + 78 = 2140 and its two bytes close the record at 2142.
    m.push_back({"spare" + at, 2062 + 2 * n, w, [i](dv_definition& r) { r.spare[i].set(W); }});
  }
  // Two elements of spare that the loop above passes over; they lie at 2074 and 2076.
  for (const int i : {6, 7}) {
    m.push_back({"spare[" + std::to_string(i) + "]", 2062 + 2 * static_cast<std::size_t>(i), w,
                 [i](dv_definition& r) { r.spare[i].set(W); }});
  }
  return m;
}

// The size is asserted first, because the offsets mean nothing in a record of another length.
TEST(Record, EveryFieldLiesAtItsFileOffset) {
  ASSERT_EQ(sizeof(dv_definition), 2142u);
  for (const Marked& m : members()) {
    // A fresh record for each member, or the marks of earlier ones would count as stray bytes.
    dv_definition r = zeroed();
    m.mark(r);
    expect_only(bytes_of(r), m.offset, m.bytes, m.what);
  }
}

// Sets and reads are checked separately against bytes written by hand, so that matching mistakes
// in set() and get() cannot cancel out. For example 1376 is 0x0560 and must be stored as 60 05,
// and -2 is 0xFFFE, stored as FE FF.
TEST(Record, WordsAreLittleEndianTwosComplement) {
  const std::pair<std::int16_t, Bytes> cases[] = {
      {0, {0x00, 0x00}},     {1, {0x01, 0x00}},      {0x0102, {0x02, 0x01}},
      {1376, {0x60, 0x05}},  {-1, {0xFF, 0xFF}},     {-2, {0xFE, 0xFF}},
      {32767, {0xFF, 0x7F}}, {-32768, {0x00, 0x80}}, {0x0600, {0x00, 0x06}},
  };
  for (const auto& [v, b] : cases) {
    le16 x{};
    x.set(v);
    EXPECT_EQ(x.b[0], b[0]) << v;
    EXPECT_EQ(x.b[1], b[1]) << v;
    const le16 y{{b[0], b[1]}};
    EXPECT_EQ(y.get(), v);
  }
}

// The default record: every byte not listed here is zero.
struct Span {
  std::size_t offset;
  Bytes bytes;
  const char* field;
};

// A member left out is thereby expected to be zero, as Parity at 42 and TXDelay at 162 are, and so
// is everything from 168 to the end.
const Span default_spans[] = {
    {0,
     {'A', 'd', 'd', 'r', 'e', 's', 's', ' ', 'L', 'i', 's', 't'},
     "ov_name: \"Address List\", then 14 zero bytes"},
    {26, {0x1A}, "eof: the DOS end-of-text character"},
    {28, {0x60, 0x05}, "sig: 1376"},
    {32, {0x06, 0x00}, "version: 6"},
    {34, {0xFF, 0xFF}, "first_rec: -1"},
    {36, {0xFF, 0xFF}, "first_avail: -1"},
    {38, {0xFF, 0xFF}, "ComPort: -1"},
    {40, {0x05, 0x00}, "BaudRate: 5"},
    {44, {0x03, 0x00}, "DataBits: 3"},
    {46, {0x01, 0x00}, "Handshake: 1"},
    {52, {0x01}, "emulation: 1"},
    {54, {0x01, 0x00}, "OrvantaLineMode: 1"},
    {56, {0x2D, 0x00}, "MaxDialWaitTime: 45"},
    {154, {0x01, 0x00}, "MinuteBeeper: 1"},
    {156, {0x01, 0x00}, "BaudDetect: 1"},
    {158, {0x5E, 0x7A, 0x00, 0x00}, "EOFString: \"^z\""},
    {164, {0x01, 0x00}, "LFXmit: 1"},
    {166, {0x01, 0x00}, "DialPauseTime: 1"},
};

// Lays the spans over a zeroed record and compares all of it; owner runs alongside golden so that
// a failure can name the field and its meant value.
TEST(Record, DefaultRecordByteForByte) {
  std::vector<std::uint8_t> golden(record_size, 0);
  std::vector<const char*> owner(record_size, "a byte with no default: zero");
  for (const Span& s : default_spans) {
    for (std::size_t i = 0; i < s.bytes.size(); ++i) {
      golden[s.offset + i] = s.bytes[i];
      owner[s.offset + i] = s.field;
    }
  }
  const std::string b = bytes_of(default_record());
  // Must stop the test on a mismatch, since the loop below indexes b up to record_size.
  ASSERT_EQ(b.size(), record_size);
  for (std::size_t i = 0; i < record_size; ++i) {
    EXPECT_EQ(static_cast<std::uint8_t>(b[i]), golden[i]) << "byte " << i << ", " << owner[i];
  }
}

// The first checks hold only while no earlier test in the same process has changed these globals.
TEST(Record, TheWorkingCopyStartsAsTheDefaultRecord) {
  // Nothing in this program has run yet: static storage holds the start values.
  EXPECT_EQ(bytes_of(dvgen::dvstruc), bytes_of(default_record()));
  EXPECT_STREQ(dvgen::dos_fn, "dove1.dvl");
  // The start values exist twice, in static storage and in what reset_globals() sets; both are
  // held to the same record and file name.
  dvgen::reset_globals();
  EXPECT_EQ(bytes_of(dvgen::dvstruc), bytes_of(default_record()));
  EXPECT_STREQ(dvgen::dos_fn, "dove1.dvl");
}

// One case for accept(): count stands for the result of reading the file, the bytes read or -1,
// and the version is given as its two raw bytes.
struct Header {
  const char* what;
  std::int64_t count;
  std::uint8_t version_lo, version_hi;
  bool accepted;
};

// The short reads all carry version 6, so only their count can refuse them. The last two rows each
// have a 6 in one byte of the version, so a test of a single byte, or of the word read in the
// wrong order, would let one through.
TEST(Record, AcceptRule) {
  const Header cases[] = {
      {"empty file", 0, 6, 0, false},
      {"a read error", -1, 6, 0, false},
      {"two bytes", 2, 6, 0, false},
      {"one byte short", 2141, 6, 0, false},
      {"version 6", 2142, 6, 0, true},
      {"version 5", 2142, 5, 0, false},
      {"version 7", 2142, 7, 0, false},
      {"version -1", 2142, 0xFF, 0xFF, false},
      {"version 6 byte-swapped (0x0600)", 2142, 0x00, 0x06, false},
      {"version 0x0106", 2142, 0x06, 0x01, false},
  };
  for (const Header& h : cases) {
    dv_definition r = default_record();
    // Written as raw bytes, past set(), so that the case does not depend on the conversion that
    // another test checks.
    r.version.b[0] = h.version_lo;
    r.version.b[1] = h.version_hi;
    EXPECT_EQ(accept(r, h.count), h.accepted) << h.what;
  }
}

TEST(Record, Version6IsAcceptedWhateverElseItHolds) {
  // Fixed seeds make a failure repeatable, and the message gives the seed to repeat.
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    const dv_definition r = test::record_of(test::random_record(seed));
    EXPECT_TRUE(accept(r, 2142)) << "seed " << seed;
  }
}

TEST(Record, TypeNames) {
  const char* const names[] = {
      "General",         "Spell",   "Name",         "Address",  "City",
      "State",           "Country", "Organisation", "Password", "Dialtor filename",
      "Dialtor pathname"};
  for (int code = 0; code <= 10; ++code) EXPECT_STREQ(type_name(code), names[code]) << code;
  // The codes just outside the range on both sides, and the largest that an unsigned byte can
  // hold, give a null pointer, which a caller must check before using the name as text.
  for (const int code : {-1, 11, 255}) EXPECT_EQ(type_name(code), nullptr) << code;
}

}  // namespace
