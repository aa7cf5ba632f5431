// dvtool, run as a program: show, show --json, encode, decode and every
// way it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "record/record.h"
#include "support/session.h"

extern char** environ;

namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs dvtool with the arguments, standard output and error into files.
Result dvtool(const std::vector<std::string>& args) {
  TempDir dir;
  const std::string out = (dir / "out").string(), err = (dir / "err").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> all = {DVTOOL_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  Result r;
  const int spawned = posix_spawn(&pid, DVTOOL_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << DVTOOL_PATH;
    return r;
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  r.out = read_file(out);
  r.err = read_file(err);
  return r;
}

std::string bytes_of(const record::dv_definition& r) {
  return std::string(reinterpret_cast<const char*>(record::bytes(r)), record::record_size);
}

std::string utf8(const std::string& cp437) {
  return platform::cp437_to_utf8(cp437);
}

// A record with something in every part that show reports.
record::dv_definition fixture() {
  record::dv_definition r = record::default_record();
  // 26 bytes without a zero byte, an escape sequence among them.
  std::memcpy(r.dv_file.ov_name, "Club\x1b[2J members 2024 abcd", 26);
  r.first_rec.set(12);
  r.first_avail.set(-1);
  r.dv_file.ov_flags = 3;
  std::strcpy(r.field_data[0].field_name, "Name");
  r.field_data[0].field_length.set(20);
  r.field_types[0] = 2;
  std::strcpy(r.field_data[1].field_name, "Caf\x82");
  r.field_data[1].field_length.set(-3);
  r.field_types[1] = 99;
  std::memset(r.field_data[39].field_name, 'Z', 25);
  r.field_data[39].field_length.set(50);
  r.field_types[39] = 10;
  for (int i = 0; i < record::field_count; ++i) {
    r.sort_order[i].set(static_cast<std::int16_t>(i % 3));
    r.auto_ann[i].set(static_cast<std::int16_t>(40 - i));
  }
  const std::int16_t settings[] = {1, 2, 0, 41, 1, 40, 0};
  for (int i = 0; i < 7; ++i) r.spare[i].set(settings[i]);
  r.spare[7].set(555);  // not one of the seven
  std::strcpy(r.DefParams.CmdFile, "C:\\DIAL\\CMD.TXT");
  r.DefParams.TXDelay.set(-200);
  r.DefParams.spare[1].set(9);
  const std::uint8_t list[] = {0x4E, 0x61, 0x6D, 0x65, 0x3A, 0x20, 0xBF, 0x00, 0xBF, 0x89,
                               0x00, 0x89, 0xBF, 0x01, 0xBF, 0xA3, 0x00, 0xA3, 0x00};
  std::memcpy(r.list_format, list, sizeof list);
  r.list_length.set(19);
  const std::uint8_t def_list[] = {0xB9, 0x1B, 0xB9, 0xB9, 0x82, 0xB9, 0x00};
  std::memcpy(r.def_list_format, def_list, sizeof def_list);
  r.def_list_length.set(7);
  std::memset(r.def_merge_format, 0x5C, 150);  // 300 characters as ASCII form
  r.def_merge_length.set(400);
  r.merge_length.set(77);
  return r;
}

const std::string name_utf8 = utf8(std::string("Club\x1b[2J members 2024 abcd", 26));

class Dvtool : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = (dir / "club.dvl").string();
  void SetUp() override { write_file(file, bytes_of(fixture()) + "list data follows"); }
};

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

bool has_line(const std::string& text, const std::string& line) {
  for (const std::string& l : lines(text)) {
    if (l == line) return true;
  }
  return false;
}

TEST_F(Dvtool, ShowGivesEveryPartOfTheRecord) {
  const Result r = dvtool({"show", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string expected[] = {
      "Orvanta name      Club←[2J members 2024 abcd",
      "version           6",
      "first_rec         12",
      "first_avail       -1",
      "ov_flags          3",
      "   1  Name                          20     2  Name",
      "   2  Café                          -3    99  unknown",
      "   3                                 0     0  General",
      "  40  ZZZZZZZZZZZZZZZZZZZZZZZZZ     50    10  Dialtor pathname",
      "Sort order        0  1  2  0  1  2  0  1  2  0  1  2  0  1  2  0  1  2  0  1",
      "Announce order   40 39 38 37 36 35 34 33 32 31 30 29 28 27 26 25 24 23 22 21",
      "                 20 19 18 17 16 15 14 13 12 11 10  9  8  7  6  5  4  3  2  1",
      "  spare[0]  first voice phone number field               1  (Name)",
      "  spare[1]  second voice phone number field              2  (Café)",
      "  spare[2]  data phone number field                      0",
      "  spare[3]  fax phone number field                       41",
      "  spare[4]  whether the Dialtor parameters are included  1  (yes)",
      "  spare[5]  e-mail service field                         40  (ZZZZZZZZZZZZZZZZZZZZZZZZZ)",
      "  ComPort           -1",
      "  BaudRate          5",
      "  MaxDialWaitTime   45",
      "  CmdFile           C:\\DIAL\\CMD.TXT",
      "  EOFString         ^z",
      "  TXDelay           -200",
      "  spare             0 9",
      "  list_format       list_length 19",
      "    Name: \\1\\t\\2\\n",
      "  def_list_format   def_list_length 7",
      "    ←é",
      "  def_merge_format  def_merge_length 400 (beyond the field: 150 bytes read)",
      "    " + std::string(118, '\\'),
      "    (cut: the ASCII form is longer than 119 characters)",
      "  merge_length      77",
  };
  for (const std::string& line : expected) EXPECT_TRUE(has_line(r.out, line)) << line;
  // Every field has its line.
  for (int n = 1; n <= 40; ++n) {
    const std::string no = (n < 10 ? "   " : "  ") + std::to_string(n) + "  ";
    bool found = false;
    for (const std::string& l : lines(r.out)) found = found || l.rfind(no, 0) == 0;
    EXPECT_TRUE(found) << "field " << n;
  }
}

TEST_F(Dvtool, NoByteOfTheFileReachesTheTerminalRaw) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", file}, {"show", "--json", file}}) {
    const Result r = dvtool(args);
    ASSERT_EQ(r.status, 0);
    for (const char c : r.out) {
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << "byte " << int(b);
    }
  }
}

TEST_F(Dvtool, JsonCarriesTheRecordFieldByField) {
  const Result r = dvtool({"show", "--json", file});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const nlohmann::json j = nlohmann::json::parse(r.out);
  const record::dv_definition f = fixture();
  EXPECT_EQ(j.at("ov_name"), name_utf8);
  EXPECT_EQ(j.at("sig"), 1376);
  EXPECT_EQ(j.at("ov_flags"), 3);
  EXPECT_EQ(j.at("version"), 6);
  EXPECT_EQ(j.at("first_rec"), 12);
  EXPECT_EQ(j.at("first_avail"), -1);

  const nlohmann::json& p = j.at("DefParams");
  const std::pair<const char*, int> numbers[] = {
      {"ComPort", -1},    {"BaudRate", 5},        {"Parity", 0},           {"DataBits", 3},
      {"Handshake", 1},   {"UploadProtocol", 0},  {"DownloadProtocol", 0}, {"emulation", 1},
      {"sparea", 0},      {"OrvantaLineMode", 1}, {"MaxDialWaitTime", 45}, {"MinuteBeeper", 1},
      {"BaudDetect", 1},  {"TXDelay", -200},      {"LFXmit", 1},           {"DialPauseTime", 1},
      {"column_bell", 0},
  };
  for (const auto& [name, value] : numbers) EXPECT_EQ(p.at(name), value) << name;
  EXPECT_EQ(p.at("CmdFile"), "C:\\DIAL\\CMD.TXT");
  EXPECT_EQ(p.at("EOFString"), "^z");
  EXPECT_EQ(p.at("spare"), nlohmann::json::array({0, 9}));
  EXPECT_EQ(p.size(), std::size(numbers) + 3);

  const nlohmann::json& fields = j.at("field_data");
  ASSERT_EQ(fields.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    const nlohmann::json& e = fields[static_cast<std::size_t>(i)];
    EXPECT_EQ(e.at("field_name"), utf8(f.field_data[i].field_name)) << i;
    EXPECT_EQ(e.at("field_length"), f.field_data[i].field_length.get()) << i;
    EXPECT_EQ(e.at("field_type"), f.field_types[i]) << i;
  }
  EXPECT_EQ(fields[1].at("field_name"), "Café");
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(j.at("sort_order")[i], f.sort_order[i].get());
    EXPECT_EQ(j.at("auto_ann")[i], f.auto_ann[i].get());
  }
  EXPECT_EQ(j.at("spare"), nlohmann::json::array({1, 2, 0, 41, 1, 40, 0}));

  EXPECT_EQ(j.at("list_length"), 19);
  EXPECT_EQ(j.at("list_format").at("text"), "Name: \\1\\t\\2\\n");
  EXPECT_EQ(j.at("list_format").at("complete"), true);
  EXPECT_EQ(j.at("list_format").at("hex"),
            "4E 61 6D 65 3A 20 BF 00 BF 89 00 89 BF 01 BF A3 00 A3 00");
  EXPECT_EQ(j.at("def_list_length"), 7);
  EXPECT_EQ(j.at("def_list_format").at("text"), "←é");
  EXPECT_EQ(j.at("def_merge_length"), 400);
  EXPECT_EQ(j.at("def_merge_format").at("text"), std::string(118, '\\'));
  EXPECT_EQ(j.at("def_merge_format").at("complete"), false);
  EXPECT_EQ(j.at("def_merge_format").at("hex").get<std::string>().size(), 150u * 3 - 1);
  EXPECT_EQ(j.at("merge_length"), 77);
}

TEST(DvtoolShow, NegativeLengthWordReadsNoText) {
  TempDir dir;
  record::dv_definition r = record::default_record();
  r.list_format[0] = 'A';
  r.list_length.set(-3);
  write_file(dir / "neg.dvl", bytes_of(r));
  const Result text = dvtool({"show", (dir / "neg.dvl").string()});
  EXPECT_TRUE(has_line(text.out, "  list_format       list_length -3 (no text)")) << text.out;
  EXPECT_FALSE(has_line(text.out, "    A"));
  const nlohmann::json j =
      nlohmann::json::parse(dvtool({"show", "--json", (dir / "neg.dvl").string()}).out);
  EXPECT_EQ(j.at("list_length"), -3);
  EXPECT_EQ(j.at("list_format").at("text"), "");
  EXPECT_EQ(j.at("list_format").at("hex"), "");
}

TEST_F(Dvtool, JsonMayFollowTheFile) {
  const Result a = dvtool({"show", "--json", file});
  const Result b = dvtool({"show", file, "--json"});
  EXPECT_EQ(b.status, 0);
  EXPECT_EQ(a.out, b.out);
}

struct CodeCase {
  std::string text;  // UTF-8
  std::string hex;
  int length;
  std::string decoded;  // what decode gives back
};

std::string x_hex(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "78 ";
  return out + "00";
}

const CodeCase code_cases[] = {
    {"", "", 0, ""},
    {"A\\\\B", "41 5C 42 00", 4, "A\\\\B"},
    {"Name: \\1\\t\\2\\n", "4E 61 6D 65 3A 20 BF 00 BF 89 00 89 BF 01 BF A3 00 A3 00", 19,
     "Name: \\1\\t\\2\\n"},
    {"\\1", "BF 00 BF 00", 4, "\\1"},
    {"\\40", "BF 27 BF 00", 4, "\\40"},
    {"\\41", "", 0, ""},
    {"\\n", "A3 00 A3 00", 4, "\\n"},
    {"\t", "B9 09 B9 00", 4, "○"},  // a tab, shown as its glyph
    {"○", "B9 09 B9 00", 4, "○"},   // and the glyph goes back to the byte
    {"Θ", "B9 E9 B9 00", 4, "Θ"},   // byte 0xE9
    {"é☺⌂", "B9 82 B9 B9 01 B9 B9 7F B9 00", 10, "é☺⌂"},
    {"\\sA\\Sz", "B6 00 B6 B6 B9 B6 00", 7, "\\sA\\Sz"},
    {"-5", "2D 35 00", 3, "-5"},
    {std::string(119, 'x'), x_hex(119), 120, std::string(119, 'x')},  // as long as it can be
};

TEST(DvtoolCodes, EncodeAndDecode) {
  for (const CodeCase& c : code_cases) {
    const Result e = dvtool({"encode", c.text});
    EXPECT_EQ(e.status, 0) << c.text << ": " << e.err;
    const std::vector<std::string> out = lines(e.out);
    ASSERT_EQ(out.size(), 2u) << c.text;
    EXPECT_EQ(out[0], c.hex) << c.text;
    EXPECT_EQ(out[1], "length " + std::to_string(c.length)) << c.text;

    const Result d = dvtool({"decode", out[0]});
    EXPECT_EQ(d.status, 0) << out[0] << ": " << d.err;
    EXPECT_EQ(d.out, c.decoded + "\n") << out[0];
  }
}

TEST(DvtoolCodes, DecodeTakesHexInAnyGrouping) {
  const std::string expected = "A\\\\B\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"415C4200"},
                                               {"41", "5C", "42", "00"},
                                               {"41 5c", "4200"},
                                               {"--", "415C42"}}) {
    std::vector<std::string> all = {"decode"};
    all.insert(all.end(), args.begin(), args.end());
    const Result r = dvtool(all);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
  }
  EXPECT_EQ(dvtool({"decode", "BF FF BF"}).out, "\\256\n");
  EXPECT_EQ(dvtool({"decode", "B9 00 B9"}).out, "\n");
  EXPECT_EQ(dvtool({"decode", ""}).out, "\n");
  EXPECT_EQ(dvtool({"encode", "--", "--json"}).out, "2D 2D 6A 73 6F 6E 00\nlength 7\n");
}

struct Refusal {
  std::vector<std::string> args;
  int status;
  std::string says;  // part of the message
};

TEST(DvtoolErrors, EachIsOneLineOnStandardErrorAndNothingElse) {
  TempDir dir;
  const auto file = [&](const std::string& name, const std::string& bytes) {
    write_file(dir / name, bytes);
    return (dir / name).string();
  };
  const std::string good = bytes_of(record::default_record());
  record::dv_definition v5 = record::default_record(), v7 = v5;
  v5.version.set(5);
  v7.version.set(7);
  std::string controls;
  for (int i = 0; i < 50; ++i) controls += '\x01';
  std::vector<std::string> many_bytes(151, "41");
  many_bytes.insert(many_bytes.begin(), "decode");
  std::vector<std::string> backslashes(60, "5C");
  backslashes.insert(backslashes.begin(), "decode");

  const Refusal cases[] = {
      {{}, 2, "missing command"},
      {{"frob"}, 2, "unknown command 'frob'"},
      {{"--frob"}, 2, "unknown command"},
      {{"show"}, 2, "one FILE"},
      {{"show", "a", "b"}, 2, "one FILE"},
      {{"show", "--yaml", "a"}, 2, "unknown option '--yaml'"},
      {{"show", (dir / "missing.dvl").string()}, 1, "No such file or directory"},
      {{"show", file("empty.dvl", "")}, 1, "0 bytes"},
      {{"show", file("short.dvl", good.substr(0, 2141))}, 1, "2141 bytes"},
      {{"show", "--json", file("short.dvl", good.substr(0, 2141))}, 1, "2141 bytes"},
      {{"show", file("v5.dvl", bytes_of(v5))}, 1, "version 5"},
      {{"show", file("v7.dvl", bytes_of(v7) + "data")}, 1, "version 7"},
      {{"show", dir.path().string()}, 1, "Is a directory"},
      {{"encode"}, 2, "one TEXT"},
      {{"encode", "a", "b"}, 2, "one TEXT"},
      {{"encode", std::string(120, 'x')}, 2, "text too long for ascii_buf"},
      {{"encode", controls}, 2, "text too long for a format field"},
      {{"encode", "\xff"}, 2, "not valid UTF-8"},
      {{"encode", "\xc3"}, 2, "not valid UTF-8"},
      {{"encode", "\xc0\xaf"}, 2, "not valid UTF-8"},  // overlong
      {{"encode", "€"}, 2, "U+20AC"},
      {{"decode"}, 2, "hex"},
      {{"decode", "4"}, 2, "bad hex '4'"},
      {{"decode", "41", "zz"}, 2, "bad hex 'zz'"},
      {{"decode", "0x41"}, 2, "bad hex"},
      {many_bytes, 2, "151"},
      {backslashes, 2, "text too long for ascii_buf"},
  };
  for (const Refusal& c : cases) {
    const Result r = dvtool(c.args);
    const std::string what = c.args.empty() ? "(none)" : c.args[0] + " ...";
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err.rfind("dvtool: ", 0), 0u) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": one line";
  }
}

TEST(DvtoolHelp, HelpAndVersion) {
  const Result h = dvtool({"--help"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out.rfind("Usage: dvtool show [--json] FILE\n", 0), 0u);
  EXPECT_EQ(h.err, "");
  const Result v = dvtool({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("dvtool ") + DVTOOL_VERSION + "\n");
  EXPECT_EQ(v.err, "");
}

}  // namespace
