// dvtool's record keys and commands, called in-process: every byte of the
// record under exactly one key, the JSON written back byte for byte, the
// dropped-input notes of encode and decode held against the codec itself,
// and the writing commands failing at each step through the fault seam.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "core/cp437.h"
#include "dvtool/dropped.h"
#include "dvtool/dvtool.h"
#include "dvtool/record_map.h"
#include "dvtool/write_json.h"
#include "record/record.h"
#include "support/fault_files.h"
#include "support/session.h"

namespace {

using dvtool::json;
using record::dv_definition;

// A record of random bytes whose texts end anywhere (or nowhere) and whose
// format fields hold elements and length words of every kind.
dv_definition random_record(unsigned seed) {
  std::mt19937 rng(seed);
  dv_definition r;
  unsigned char* b = record::bytes(r);
  for (std::size_t i = 0; i < record::record_size; ++i) b[i] = static_cast<unsigned char>(rng());
  const auto end_text = [&](char* field, std::size_t size) {
    const std::size_t zero = rng() % (size + 1);  // size: no zero byte at all
    for (std::size_t i = 0; i < zero; ++i) {
      if (field[i] == 0) field[i] = 'a';
    }
    if (zero < size) field[zero] = 0;
  };
  end_text(r.dv_file.ov_name, 26);
  end_text(r.DefParams.CmdFile, 96);
  end_text(r.DefParams.EOFString, 4);
  for (record::field_entry& f : r.field_data) end_text(f.field_name, 26);
  const std::uint8_t codes[] = {0x41, 0x5C, 0x00, 0x89, 0xA3, 0xB6, 0xB9, 0xBF, 0x81};
  for (std::uint8_t* f : {r.list_format, r.def_list_format, r.def_merge_format}) {
    for (int i = 0; i < record::format_size; ++i) {
      if (rng() % 2 == 0) f[i] = codes[rng() % std::size(codes)];
    }
  }
  r.list_length.set(static_cast<std::int16_t>(rng() % 170) - 10);
  r.def_list_length.set(static_cast<std::int16_t>(rng() % 40));
  r.version.set(6);
  return r;
}

// The value of every key, in the order of the keys (which is the order of
// the JSON's leaves: see PointersAreTheJsonKeys).
std::vector<json> values(const dv_definition& r) {
  std::vector<json> out;
  for (const dvtool::Key& k : dvtool::record_keys()) out.push_back(dvtool::key_value(k, r));
  return out;
}

std::vector<std::string> changed(const std::vector<json>& a, const std::vector<json>& b) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) out.push_back(dvtool::record_keys()[i].pointer);
  }
  return out;
}

// The views of a format field: read from its bytes and length word, they
// hold no byte of their own.
bool is_view(const std::string& p) {
  for (const char* f : {"/list_format/", "/def_list_format/", "/def_merge_format/"}) {
    if (p.rfind(f, 0) == 0) return true;
  }
  return false;
}

// The format whose views a key of its bytes may change: "/list_format" for
// both /raw/list_format and /list_length.
std::string format_of(const std::string& p) {
  for (const auto& [format, key, length] :
       {std::tuple{"/list_format", "/raw/list_format", "/list_length"},
        {"/def_list_format", "/raw/def_list_format", "/def_list_length"},
        {"/def_merge_format", "/raw/def_merge_format", "/def_merge_length"}}) {
    if (p == key || p == length) return format;
  }
  return "";
}

// The key that a change of byte `at` changes, besides views; "" when not
// exactly one changed. A change that moves a text's first zero byte
// changes the text and its rest: then both, joined by " ".
std::string owner_of_change(const dv_definition& r, std::size_t at, std::uint8_t to,
                            const std::vector<json>& before) {
  dv_definition c = r;
  record::bytes(c)[at] = to;
  std::vector<std::string> owners;
  std::string views_of;
  for (const std::string& p : changed(before, values(c))) {
    if (is_view(p)) {
      views_of = p.substr(0, p.find('/', 1));
    } else {
      owners.push_back(p);
    }
  }
  if (owners.size() == 1 && !views_of.empty() && format_of(owners[0]) != views_of) return "";
  if (owners.size() == 1) return owners[0];
  if (owners.size() == 2 && views_of.empty()) return owners[0] + " " + owners[1];
  return "";
}

// The raw rest of a text: /ov_name has /raw/ov_name, /DefParams/CmdFile
// has /raw/CmdFile, /field_data/3/field_name has /raw/field_name/3.
std::string raw_name(const std::string& text) {
  if (text.rfind("/field_data/", 0) == 0) {
    const std::size_t n = std::strlen("/field_data/");
    return "/field_name/" + text.substr(n, text.find('/', n) - n);
  }
  return text.substr(text.rfind('/'));
}

// show --json writes the record's JSON between pieces laid out once; it is
// byte for byte the library's layout of the same JSON, for random bytes and
// control characters in every text.
TEST(DvtoolKeys, ShowJsonIsTheLayoutOfTheRecordsJson) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    const dv_definition r = seed == 300 ? record::default_record() : random_record(seed);
    ASSERT_EQ(dvtool::show_json(r), dvtool::record_json(r).dump(2) + "\n") << "seed " << seed;
    // And on one line, as show --json over many files writes each record.
    ASSERT_EQ(dvtool::show_json(r, false), dvtool::record_json(r).dump()) << "seed " << seed;
  }
}

TEST(DvtoolKeys, EachByteChangesExactlyOneKey) {
  for (const unsigned seed : {1u, 2u, 3u}) {
    const dv_definition r = seed == 3 ? record::default_record() : random_record(seed);
    const auto before = values(r);
    std::set<std::string> owners;
    for (std::size_t at = 0; at < record::record_size; ++at) {
      const std::uint8_t was = record::bytes(r)[at];
      for (const std::uint8_t to : {static_cast<std::uint8_t>(was ^ 0x5A), std::uint8_t{0}}) {
        if (to == was) continue;
        const std::string owner = owner_of_change(r, at, to, before);
        EXPECT_NE(owner, "") << "seed " << seed << ", byte " << at << " to " << int(to);
        // A second key only when the change made or took a text's zero byte.
        const std::size_t blank = owner.find(' ');
        if (blank != std::string::npos) {
          EXPECT_TRUE(to == 0 || was == 0) << owner << ", byte " << at;
          EXPECT_EQ(owner.substr(blank + 1), "/raw" + raw_name(owner.substr(0, blank))) << owner;
        }
        owners.insert(owner.substr(0, blank));
        if (blank != std::string::npos) owners.insert(owner.substr(blank + 1));
      }
    }
    if (seed == 1) {
      // Every key that holds bytes was met: none is a copy of another.
      for (const dvtool::Key& k : dvtool::record_keys()) {
        if (is_view(k.pointer)) continue;
        EXPECT_EQ(owners.count(k.pointer), 1u) << k.pointer;
      }
    }
  }
}

// The key of single bytes, in the default record, at the edges of each
// part: the layout that the manual page documents.
TEST(DvtoolKeys, BytesLieUnderTheirDocumentedKeys) {
  const struct {
    std::size_t at;
    const char* key;
  } cases[] = {
      {0, "/ov_name"},
      {12, "/ov_name"},  // "Address List" and its zero byte
      {13, "/raw/ov_name"},
      {25, "/raw/ov_name"},
      {26, "/raw/eof"},
      {27, "/raw/filler1"},
      {28, "/sig"},
      {29, "/sig"},
      {30, "/ov_flags"},
      {31, "/raw/filler2"},
      {32, "/version"},
      {35, "/first_rec"},
      {37, "/first_avail"},
      {38, "/DefParams/ComPort"},
      {52, "/DefParams/emulation"},
      {53, "/DefParams/sparea"},
      {58, "/DefParams/CmdFile"},
      {59, "/raw/CmdFile"},
      {153, "/raw/CmdFile"},
      {158, "/DefParams/EOFString"},
      {160, "/DefParams/EOFString"},  // "^z" and its zero byte
      {161, "/raw/EOFString"},
      {169, "/DefParams/column_bell"},
      {170, "/DefParams/spare/0"},
      {173, "/DefParams/spare/1"},
      {174, "/field_data/0/field_name"},
      {175, "/raw/field_name/0"},
      {200, "/field_data/0/field_length"},
      {202, "/field_data/1/field_name"},
      {1266, "/field_data/39/field_name"},
      {1293, "/field_data/39/field_length"},
      {1294, "/sort_order/0"},
      {1373, "/sort_order/39"},
      {1374, "/list_length"},
      {1376, "/raw/list_format"},
      {1525, "/raw/list_format"},
      {1526, "/def_list_length"},
      {1528, "/raw/def_list_format"},
      {1678, "/merge_length"},
      {1680, "/field_data/0/field_type"},
      {1719, "/field_data/39/field_type"},
      {1720, "/raw/field_types"},
      {1829, "/raw/field_types"},
      {1830, "/def_merge_length"},
      {1832, "/raw/def_merge_format"},
      {1982, "/auto_ann/0"},
      {2061, "/auto_ann/39"},
      {2062, "/spare/0"},
      {2075, "/spare/6"},
      {2076, "/raw/spare"},
      {2141, "/raw/spare"},
  };
  const dv_definition r = record::default_record();
  const auto before = values(r);
  for (const auto& c : cases) {
    // A byte that is not a text's zero byte, changed to another that is not
    // zero either.
    const std::uint8_t was = record::bytes(r)[c.at];
    const auto to = static_cast<std::uint8_t>(was == 0 ? 0x20 : was ^ 0x01);
    const std::string owner = owner_of_change(r, c.at, to, before);
    // Making a text's zero byte a character changes its rest as well.
    const std::size_t blank = owner.find(' ');
    EXPECT_EQ(owner.substr(0, blank), c.key) << "byte " << c.at;
    if (blank != std::string::npos) {
      EXPECT_EQ(was, 0) << "byte " << c.at;
    }
  }
}

TEST(DvtoolKeys, PointersAreTheJsonKeys) {
  const json j = dvtool::record_json(random_record(7));
  const json flat = j.flatten();
  std::vector<std::string> pointers;
  for (const dvtool::Key& k : dvtool::record_keys()) pointers.push_back(k.pointer);
  std::vector<std::string> from_json;
  for (const auto& [pointer, value] : flat.items()) from_json.push_back(pointer);
  EXPECT_EQ(pointers, from_json);
  EXPECT_EQ(dvtool::pointer({"a/b", "c~d", "0"}), "/a~1b/c~0d/0");
}

// --- show --json gives back every byte ---------------------------------

std::string unhex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 3) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// The code page 437 bytes of the UTF-8 that a text shows: each character
// back to the byte whose glyph it is.
std::string cp437_of(const std::string& utf8) {
  static const std::map<std::string, char> bytes = [] {
    std::map<std::string, char> m;
    for (int b = 1; b <= 255; ++b) {
      const std::string glyph = core::cp437_to_utf8(std::string(1, static_cast<char>(b)));
      EXPECT_EQ(m.count(glyph), 0u) << "two bytes show as " << glyph;
      m[glyph] = static_cast<char>(b);
    }
    return m;
  }();
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    out += bytes.at(utf8.substr(i, n));
    i += n;
  }
  return out;
}

template <std::size_t N>
void put_rest(char (&field)[N], const json& hex) {
  const std::string b = unhex(hex.get<std::string>());
  ASSERT_LT(b.size(), N);
  std::memcpy(field + N - b.size(), b.data(), b.size());
}

// The pages' rule: the characters, then one zero byte if there is room.
template <std::size_t N>
void put_text(char (&field)[N], const json& text) {
  const std::string t = cp437_of(text.get<std::string>());
  ASSERT_LE(t.size(), N);
  std::memcpy(field, t.data(), t.size());
  if (t.size() < N) field[t.size()] = 0;
}

void put_bytes(void* to, std::size_t size, const json& hex) {
  const std::string b = unhex(hex.get<std::string>());
  ASSERT_EQ(b.size(), size);
  std::memcpy(to, b.data(), size);
}

void put_number(record::le16& to, const json& v) {
  to.set(v.get<std::int16_t>());
}

// The record built from show --json alone, as dvtool(1) says a writer does
// it: the raw bytes first, then the meaningful keys over them. Format texts
// that are unchanged are not written, and the views are read-only.
dv_definition rebuild(const json& j) {
  dv_definition r{};
  const json& raw = j.at("raw");
  put_rest(r.dv_file.ov_name, raw.at("ov_name"));
  put_bytes(&r.dv_file.eof, 1, raw.at("eof"));
  put_bytes(&r.dv_file.filler1, 1, raw.at("filler1"));
  put_bytes(&r.dv_file.filler2, 1, raw.at("filler2"));
  put_rest(r.DefParams.CmdFile, raw.at("CmdFile"));
  put_rest(r.DefParams.EOFString, raw.at("EOFString"));
  for (int i = 0; i < record::field_count; ++i) {
    put_rest(r.field_data[i].field_name, raw.at("field_name")[static_cast<std::size_t>(i)]);
  }
  put_bytes(r.list_format, 150, raw.at("list_format"));
  put_bytes(r.def_list_format, 150, raw.at("def_list_format"));
  put_bytes(r.field_types + 40, 110, raw.at("field_types"));
  put_bytes(r.def_merge_format, 150, raw.at("def_merge_format"));
  put_bytes(r.spare + 7, 66, raw.at("spare"));

  put_text(r.dv_file.ov_name, j.at("ov_name"));
  put_number(r.dv_file.sig, j.at("sig"));
  r.dv_file.ov_flags = j.at("ov_flags").get<std::uint8_t>();
  put_number(r.version, j.at("version"));
  put_number(r.first_rec, j.at("first_rec"));
  put_number(r.first_avail, j.at("first_avail"));

  record::ParamRecord& p = r.DefParams;
  const json& jp = j.at("DefParams");
  const std::pair<const char*, record::le16*> words[] = {
      {"ComPort", &p.ComPort},
      {"BaudRate", &p.BaudRate},
      {"Parity", &p.Parity},
      {"DataBits", &p.DataBits},
      {"Handshake", &p.Handshake},
      {"UploadProtocol", &p.UploadProtocol},
      {"DownloadProtocol", &p.DownloadProtocol},
      {"OrvantaLineMode", &p.OrvantaLineMode},
      {"MaxDialWaitTime", &p.MaxDialWaitTime},
      {"MinuteBeeper", &p.MinuteBeeper},
      {"BaudDetect", &p.BaudDetect},
      {"TXDelay", &p.TXDelay},
      {"LFXmit", &p.LFXmit},
      {"DialPauseTime", &p.DialPauseTime},
      {"column_bell", &p.column_bell},
  };
  for (const auto& [name, word] : words) put_number(*word, jp.at(name));
  p.emulation = jp.at("emulation").get<std::uint8_t>();
  p.sparea = jp.at("sparea").get<std::uint8_t>();
  put_text(p.CmdFile, jp.at("CmdFile"));
  put_text(p.EOFString, jp.at("EOFString"));
  put_number(p.spare[0], jp.at("spare")[0]);
  put_number(p.spare[1], jp.at("spare")[1]);

  for (std::size_t i = 0; i < 40; ++i) {
    const json& f = j.at("field_data")[i];
    put_text(r.field_data[i].field_name, f.at("field_name"));
    put_number(r.field_data[i].field_length, f.at("field_length"));
    r.field_types[i] = f.at("field_type").get<std::uint8_t>();
    put_number(r.sort_order[i], j.at("sort_order")[i]);
    put_number(r.auto_ann[i], j.at("auto_ann")[i]);
  }
  for (std::size_t i = 0; i < 7; ++i) put_number(r.spare[i], j.at("spare")[i]);
  put_number(r.list_length, j.at("list_length"));
  put_number(r.def_list_length, j.at("def_list_length"));
  put_number(r.def_merge_length, j.at("def_merge_length"));
  put_number(r.merge_length, j.at("merge_length"));
  return r;
}

std::string bytes_of(const dv_definition& r) {
  return std::string(reinterpret_cast<const char*>(record::bytes(r)), record::record_size);
}

TEST(DvtoolJson, GivesBackEveryByte) {
  std::vector<dv_definition> records = {record::default_record()};
  for (unsigned seed = 10; seed < 60; ++seed) records.push_back(random_record(seed));
  for (const dv_definition& r : records) {
    const json j = json::parse(dvtool::show_json(r));
    EXPECT_EQ(bytes_of(rebuild(j)), bytes_of(r));
    // A format's hex is the start of its raw bytes, as far as its length
    // word reaches.
    const std::int16_t length = r.list_length.get();
    const std::size_t covered = length < 0 ? 0 : length > 150 ? 150 : std::size_t(length);
    EXPECT_EQ(
        j.at("list_format").at("hex"),
        j.at("raw").at("list_format").get<std::string>().substr(0, covered * 3 - (covered > 0)));
  }
}

// Words whose two bytes differ, read as the file's little-endian numbers and
// written back as the same two bytes: on a big-endian host as on any other.
TEST(DvtoolJson, WordsAreTheFilesLittleEndianNumbers) {
  const struct {
    std::size_t at;
    std::uint8_t low, high;
    const char* pointer;
    int value;
  } cases[] = {
      {28, 0x60, 0x05, "/sig", 1376},
      {34, 0x34, 0x12, "/first_rec", 0x1234},
      {36, 0xFE, 0xFF, "/first_avail", -2},
      {40, 0x01, 0x80, "/DefParams/BaudRate", -32767},
      {200, 0x02, 0x01, "/field_data/0/field_length", 0x0102},
      {1294, 0x00, 0x7F, "/sort_order/0", 0x7F00},
      {1678, 0x28, 0x00, "/merge_length", 40},
      {2060, 0xFF, 0x7F, "/auto_ann/39", 32767},
  };
  dv_definition r = record::default_record();
  dv_definition blank = record::default_record();
  for (const auto& c : cases) {
    record::bytes(r)[c.at] = c.low;
    record::bytes(r)[c.at + 1] = c.high;
    record::bytes(blank)[c.at] = record::bytes(blank)[c.at + 1] = 0;
  }
  const json shown = json::parse(dvtool::show_json(r));
  const dv_definition back = dvtool::write_json(blank, shown, true).r;
  for (const auto& c : cases) {
    EXPECT_EQ(shown.at(json::json_pointer(c.pointer)), c.value) << c.pointer;
    EXPECT_EQ(record::bytes(back)[c.at], c.low) << c.pointer;
    EXPECT_EQ(record::bytes(back)[c.at + 1], c.high) << c.pointer;
  }
  EXPECT_EQ(bytes_of(back), bytes_of(r));
}

// An escape stores something exactly when encode says nothing of it.
TEST(DvtoolDropped, EscapeNotesAgreeWithTheCodec) {
  std::vector<std::string> texts;
  for (int y = 0x01; y <= 0xFF; ++y) texts.push_back(std::string("\\") + static_cast<char>(y));
  for (const char* t : {"\\", "\\s", "\\S", "\\sA", "\\S\\", "\\0", "\\00", "\\01", "\\40", "\\41",
                        "\\040", "\\256", "\\257", "\\99999999999", "\\1x"}) {
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    std::memcpy(codec::ascii_buf, t.c_str(), t.size() + 1);
    std::uint8_t coded[codec::field_size];
    std::int16_t length = 0;
    ASSERT_TRUE(codec::ascii_to_format(coded, &length));
    const bool stores = length > 0;
    // "\&" stores nothing on purpose: decode writes it between a field
    // number and a digit.
    const bool noted = !dvtool::dropped_escapes(t).empty();
    if (t == "\\&") {
      EXPECT_FALSE(stores || noted);
    } else {
      EXPECT_NE(stores, noted) << t;
    }
  }
}

// An element gives ASCII text exactly when decode says nothing of it.
TEST(DvtoolDropped, ElementNotesAgreeWithTheCodec) {
  std::vector<std::vector<std::uint8_t>> elements;
  for (int b = 0x80; b <= 0xFF; ++b) {
    for (const int a : {0x00, 0x01, 0x41, 0xFF}) {
      const auto code = static_cast<std::uint8_t>(b);
      elements.push_back({code, static_cast<std::uint8_t>(a), code});
    }
  }
  elements.push_back({0xBF});
  elements.push_back({0xBF, 0x01});
  elements.push_back({0x41, 0xA3, 0x00});
  for (const std::vector<std::uint8_t>& e : elements) {
    ASSERT_TRUE(codec::format_to_ascii(e.data(), static_cast<std::int16_t>(e.size())));
    const std::size_t gives = std::strlen(reinterpret_cast<const char*>(codec::ascii_buf));
    const bool noted = !dvtool::dropped_elements(e.data(), e.size()).empty();
    // The 0x41 before a cut element gives its character all the same.
    const bool whole = e.size() == 3 && e[0] >= 0x80;
    EXPECT_EQ(whole ? gives == 0 : true, noted) << int(e[0]) << " " << e.size();
  }
}

// --- the JSON written back -----------------------------------------------

using test::FileCall;
using test::read_file;
using test::TempDir;
using test::write_file;

// A command's outcome: its status, and its one line for standard error.
struct Ran {
  int status = 0;
  std::string message;
};

Ran ran(const std::function<void()>& command) {
  try {
    command();
    return {};
  } catch (const dvtool::Failure& f) {
    return {f.status, f.message};
  }
}

// Random records hold values that no page takes, names without a zero
// byte, control bytes in titles, format fields of any length word: each
// goes back unchanged without --raw, since none of it is a change.
TEST(DvtoolWriteJson, EveryRecordGoesBackByteForByte) {
  std::vector<dv_definition> records = {record::default_record()};
  for (unsigned seed = 100; seed < 160; ++seed) records.push_back(random_record(seed));
  const dv_definition other = random_record(99);
  for (const dv_definition& r : records) {
    const json form = dvtool::record_json(r);
    // Over its own record: nothing changes, and nothing needs --raw.
    EXPECT_EQ(bytes_of(dvtool::write_json(r, form, false).r), bytes_of(r));
    // Over another one: with --raw, all 2142 bytes come across.
    EXPECT_EQ(bytes_of(dvtool::write_json(other, form, true).r), bytes_of(r));
    EXPECT_EQ(ran([&] { dvtool::write_json(other, form, false); }).status, 2);
    // And the JSON parsed from show --json does the same.
    const json shown = json::parse(dvtool::show_json(r));
    EXPECT_EQ(bytes_of(dvtool::write_json(other, shown, true).r), bytes_of(r));
  }
}

// The same through files: the list data after the record stays as it is.
TEST(DvtoolWriteJson, ApplyGivesBackTheRecordAndKeepsTheListData) {
  TempDir dir;
  const std::string a = (dir / "a.dvl").string(), b = (dir / "b.dvl").string();
  for (unsigned seed = 200; seed < 220; ++seed) {
    const dv_definition r = random_record(seed);
    write_file(a, bytes_of(r) + "list data of a");
    EXPECT_EQ(ran([&] { dvtool::apply_patch(a, dvtool::show_json(r), {}); }).status, 0);
    EXPECT_EQ(read_file(a), bytes_of(r) + "list data of a");

    write_file(b, bytes_of(random_record(seed + 1000)) + "of b");
    EXPECT_EQ(ran([&] { dvtool::apply_patch(b, dvtool::show_json(r), {.raw = true}); }).status, 0);
    EXPECT_EQ(read_file(b), bytes_of(r) + "of b");
  }
}

// --- failures through the fault seam ----------------------------------------

struct FaultCase {
  const char* what;
  test::Fault fault;
  bool kept = false;  // the file stays: another program holds it
  // A fault before it, which does not fail the command by itself.
  std::optional<test::Fault> before = std::nullopt;
};

class DvtoolFaults : public ::testing::Test {
 protected:
  void SetUp() override { test::clear_faults(); }
  void TearDown() override { test::clear_faults(); }
  TempDir dir;
};

std::size_t files_in(const std::filesystem::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// A new that fails at any step after it made the file removes it again.
TEST_F(DvtoolFaults, ANewThatFailsHalfWayLeavesNoFile) {
  const FaultCase cases[] = {
      {"the making", {FileCall::open, 1, EIO}},
      {"the look at the new file", {FileCall::fstat, 1, EIO}},
      // The handle that made the file is kept: it is never opened again.
      {"the look at the handle", {FileCall::fstat, 2, EIO}},
      {"the lock", {FileCall::lock, 1, ENOMEM}},
      {"the first read", {FileCall::read, 1, EIO}},
      {"the look before the write", {FileCall::stat, 1, EIO}},
      {"the read before the write", {FileCall::read, 2, EIO}},
      {"the file-size limit", {FileCall::limit, 1, 0, 100}},
      {"the room on the disk", {FileCall::reserve, 1, ENOSPC}},
      {"the write", {FileCall::write, 1, ENOSPC}},
      // The first write call puts 100 bytes out, the second fails, and so
      // does the write once more from the top.
      {"the write after a part of it",
       {FileCall::write, 2, EIO, -1, true},
       false,
       test::Fault{FileCall::write, 1, 0, 100}},
      {"the flush, twice", {FileCall::fsync, 1, EIO, -1, true}},
      {"the journal", {FileCall::open, 2, EIO, -1, false, true}},
      {"the flush of the journal", {FileCall::fsync, 1, EIO, -1, false, true}},
      {"the flush of the folder", {FileCall::sync_folder, 1, EIO}},
      {"another program's lock", {FileCall::lock, 1, EWOULDBLOCK}, true},
  };
  const std::string file = (dir / "new.dvl").string();
  for (const FaultCase& c : cases) {
    test::clear_faults();
    std::filesystem::remove(file);
    const test::Fault& f = c.fault;
    if (c.before) test::inject_fault(*c.before);
    test::inject_fault(f);
    const Ran r = ran([&] { dvtool::new_file(file); });
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.message.rfind("'" + file + "': ", 0), 0u) << c.what << ": " << r.message;
    EXPECT_EQ(test::unfired_faults(), 0) << c.what << ": the fault was not reached";
    EXPECT_EQ(std::filesystem::exists(file), c.kept) << c.what << ": " << r.message;
    EXPECT_EQ(files_in(dir.path()), c.kept ? 1u : 0u) << c.what;
  }
  // Without a fault the same goes through.
  test::clear_faults();
  std::filesystem::remove(file);
  EXPECT_EQ(ran([&] { dvtool::new_file(file); }).status, 0);
  EXPECT_EQ(read_file(file), bytes_of(record::default_record()));
  EXPECT_EQ(test::call_count(FileCall::sync_folder), 1);
  // A folder that cannot be opened for its flush leaves a file that is
  // there, whole, and a warning.
  test::clear_faults();
  std::filesystem::remove(file);
  test::inject_fault({FileCall::sync_folder, 1, EACCES});
  const dvtool::Output o = dvtool::new_file(file);
  EXPECT_EQ(o.warnings,
            std::vector<std::string>{
                "'" + file + "': saved, but its folder could not be flushed: Permission denied"});
  EXPECT_EQ(read_file(file), bytes_of(record::default_record()));
}

// A write of set that fails after its first byte puts the record back;
// one refused before it writes nothing.
TEST_F(DvtoolFaults, ASetThatFailsLeavesTheFileAsItWas) {
  const std::string file = (dir / "list.dvl").string();
  const std::string before = bytes_of(record::default_record()) + "list data";
  const struct {
    const char* what;
    test::Fault fault;
    std::string says;
  } cases[] = {
      {"the write", {FileCall::write, 1, ENOSPC}, "No space left on device; nothing was written"},
      {"the journal",
       {FileCall::fsync, 1, EIO, -1, false, true},
       "Input/output error; nothing was written"},
      {"the name", {FileCall::stat, 2, ENOENT}, "moved, replaced or deleted"},
      {"the lock", {FileCall::lock, 1, EWOULDBLOCK}, "the file is being edited by another program"},
  };
  for (const auto& c : cases) {
    test::clear_faults();
    write_file(file, before);
    test::inject_fault(c.fault);
    const Ran r = ran([&] { dvtool::set_values(file, {"/ov_name=Changed"}, {}); });
    EXPECT_EQ(test::unfired_faults(), 0) << c.what << ": the fault was not reached";
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.message.rfind("'" + file + "': ", 0), 0u) << c.what << ": " << r.message;
    EXPECT_NE(r.message.find(c.says), std::string::npos) << c.what << ": " << r.message;
    EXPECT_EQ(read_file(file), before) << c.what;
  }
}

// A journal that this program did not make is never followed, used or
// removed: the command ends, and both files are left as they are.
TEST_F(DvtoolFaults, AForeignJournalIsLeftAlone) {
  const std::string file = (dir / "list.dvl").string();
  const std::string journal = file + "-journal";
  const std::string other = (dir / "other").string();
  const std::string before = bytes_of(record::default_record()) + "list data";
  const struct {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a link to nowhere", [&] { std::filesystem::create_symlink(other, journal); }},
      {"a link to a file",
       [&] {
         write_file(other, "another file");
         std::filesystem::create_symlink(other, journal);
       }},
      {"a file without the magic", [&] { write_file(journal, "not a journal"); }},
      {"a folder", [&] { std::filesystem::create_directory(journal); }},
  };
  for (const auto& c : cases) {
    test::clear_faults();
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    write_file(file, before);
    c.make();
    const auto listed = [&] {
      std::vector<std::string> names;
      for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        std::string name = e.path().filename().string();
        if (e.is_regular_file()) name.append(":").append(read_file(e.path().string()));
        names.push_back(name);
      }
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> was = listed();
    const Ran r = ran([&] { dvtool::set_values(file, {"/ov_name=Changed"}, {}); });
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.message, "'" + file +
                             "': The journal and the file were left alone: the journal does "
                             "not match this file; 'dvtool journal " +
                             file + "' shows the journal " + journal + " and what to do")
        << c.what;
    EXPECT_EQ(listed(), was) << c.what;
  }
}

// Where no journal can be made the record is still written, in place, and a
// warning says so: a name with no room for "-journal" on a real disk, and a
// file system without locks.
TEST_F(DvtoolFaults, WithoutAJournalTheRecordIsWrittenInPlace) {
  const std::string before = bytes_of(record::default_record()) + "list data";
  std::string changed = before;
  std::memcpy(changed.data(), "Changed", 8);
  const struct {
    const char* what;
    std::string name;
    std::optional<test::Fault> fault;
    const char* why;
  } cases[] = {
      {"a name with no room for -journal", std::string(250, 'n'), std::nullopt,
       "File name too long"},
      {"no lock", "list.dvl", test::Fault{FileCall::lock, 1, ENOLCK},
       "this file system gives no lock"},
  };
  for (const auto& c : cases) {
    test::clear_faults();
    const std::string file = (dir / c.name).string();
    write_file(file, before);
    if (c.fault) test::inject_fault(*c.fault);
    dvtool::Output o;
    EXPECT_EQ(ran([&] { o = dvtool::set_values(file, {"/ov_name=Changed"}, {}); }).message, "")
        << c.what;
    EXPECT_EQ(test::unfired_faults(), 0) << c.what;
    EXPECT_EQ(o.warnings, std::vector<std::string>{"'" + file + "': no journal can be made (" +
                                                   c.why + "): the record was written in place"})
        << c.what;
    EXPECT_EQ(read_file(file), changed) << c.what;
    EXPECT_EQ(files_in(dir.path()), 1u) << c.what << ": no journal is left";
    std::filesystem::remove(file);
  }
}

// Another program, one that takes no lock, writes the record between
// dvtool's read and its write.
class ChangeBeforeTheWrite final : public host::FileCalls {
 public:
  explicit ChangeBeforeTheWrite(std::string file) : file_(std::move(file)) {}
  int stat(const char* name, host::FileInfo& info) override {
    // The second look at the name is the writer's, right before it writes.
    if (++stats_ == 2) {
      const int fd = ::open(file_.c_str(), O_WRONLY | O_CLOEXEC);
      EXPECT_EQ(pwrite(fd, "Theirs", 7, 0), 7);
      ::close(fd);
    }
    return host().stat(name, info);
  }
  int open(const char* n, host::OpenKind k, unsigned p) override { return host().open(n, k, p); }
  int remove(const char* n) override { return host().remove(n); }
  std::int64_t read(int h, void* b, std::size_t n) override { return host().read(h, b, n); }
  std::int64_t write(int h, const void* b, std::size_t n) override { return host().write(h, b, n); }
  std::int64_t lseek(int h, std::int64_t p, int w) override { return host().lseek(h, p, w); }
  int truncate(int h, std::int64_t s) override { return host().truncate(h, s); }
  int fsync(int h) override { return host().fsync(h); }
  int close(int h) override { return host().close(h); }
  int fstat(int h, host::FileInfo& i) override { return host().fstat(h, i); }
  int lock(int h) override { return host().lock(h); }
  int reserve(int h, std::int64_t n) override { return host().reserve(h, n); }
  std::int64_t file_size_limit() override { return host().file_size_limit(); }
  int sync_folder(const char* n) override { return host().sync_folder(n); }
  int link(const char* e, const char* n) override { return host().link(e, n); }
  int rename_no_replace(const char* f, const char* t) override {
    return host().rename_no_replace(f, t);
  }
  int real_name(const char* n, char* o, std::size_t s) override {
    return host().real_name(n, o, s);
  }
  int case_variants(const char* n, std::vector<std::string>& f) override {
    return host().case_variants(n, f);
  }

 private:
  static FileCalls& host() { return files::host_calls(); }
  std::string file_;
  int stats_ = 0;
};

TEST_F(DvtoolFaults, ARecordChangedBeforeTheWriteIsNotWrittenOver) {
  const std::string file = (dir / "list.dvl").string();
  std::string theirs = bytes_of(record::default_record()) + "list data";
  write_file(file, theirs);
  std::memcpy(theirs.data(), "Theirs", 7);
  for (const bool apply : {false, true}) {
    write_file(file, bytes_of(record::default_record()) + "list data");
    ChangeBeforeTheWrite calls(file);
    files::use_file_calls(&calls);
    const Ran r = ran([&] {
      if (apply) {
        dvtool::apply_patch(file, R"({"ov_name": "Ours"})", {});
      } else {
        dvtool::set_values(file, {"/ov_name=Ours"}, {});
      }
    });
    files::use_file_calls(nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.message,
              "'" + file + "': The file was changed by another program; nothing was written");
    EXPECT_EQ(read_file(file), theirs);
  }
}

}  // namespace
