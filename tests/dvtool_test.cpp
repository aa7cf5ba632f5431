// dvtool, run as a program: show, show --json, diff, check, encode, decode
// and every way it refuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/cp437.h"
#include "dvtool/dvtool.h"
#include "record/record.h"
#include "support/run.h"
#include "support/session.h"

// Runs a command-line tool as a separate process and judges it by exit status, standard output and
// standard error. Input files start as a definition record changed in memory, which is turned into
// bytes and written to a temporary directory that is named on the command line. The tests of show,
// its JSON and diff share one record builder, so a change there moves the expected values of
// several tests at once. The check tests start from the default record instead, and encode and
// decode take their input as arguments. Tables of cases drive the larger tests.
extern char** environ;

namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

using test::lines;
using test::Result;

// Runs dvtool with the arguments, standard output and error into files. A
// run that has not ended after 10 seconds (one that waits on a FIFO, say)
// is killed and fails the test.
Result dvtool(const std::vector<std::string>& args) {
  return test::run_program(DVTOOL_PATH, args);
}

// Copies the record as the bytes a file holds. The size is given explicitly because a record is
// full of zero bytes, and a string built from the pointer alone would end at the first of them.
std::string bytes_of(const record::dv_definition& r) {
  return std::string(reinterpret_cast<const char*>(record::bytes(r)), record::record_size);
}

std::string utf8(const std::string& cp437) {
  return core::cp437_to_utf8(cp437);
}

// A record with something in every part that show reports.
record::dv_definition fixture() {
  // Starts from the default record, so whatever is not set below keeps its default. The tests rely
  // on that too: version 6, BaudRate 5 and the EOFString "^z" are expected although nothing here
  // writes them.
  record::dv_definition r = record::default_record();
  // 26 bytes without a zero byte, an escape sequence among them.
  std::memcpy(r.dv_file.ov_name, "Club\x1b[2J members 2024 abcd", 26);
  r.first_rec.set(12);
  r.first_avail.set(-1);
  r.dv_file.ov_flags = 3;
  // strcpy writes the title and its zero byte and leaves the bytes behind them alone. For "Name"
  // that is 5 of 26 bytes, so 21 remain, which the raw part of the JSON must show.
  std::strcpy(r.field_data[0].field_name, "Name");
  r.field_data[0].field_length.set(20);
  r.field_types[0] = 2;
  // Byte 82 is é in code page 437, so this title must come out as "Café". The negative length and
  // the type code 99 are values without a proper meaning: show has to print the number as it is
  // and call the type "unknown".
  std::strcpy(r.field_data[1].field_name, "Caf\x82");
  r.field_data[1].field_length.set(-3);
  r.field_types[1] = 99;
  // Fills 25 of the 26 bytes, the longest title that still ends in a zero byte. The last field is
  // used so that loops over the fields are tested at their far end.
  std::memset(r.field_data[39].field_name, 'Z', 25);
  r.field_data[39].field_length.set(50);
  r.field_types[39] = 10;
  // The two patterns differ so that mixed-up or shifted entries show: sort_order repeats 0 1 2,
  // while auto_ann falls from 40 to 1.
  for (int i = 0; i < record::field_count; ++i) {
    r.sort_order[i].set(static_cast<std::int16_t>(i % 3));
    r.auto_ann[i].set(static_cast<std::int16_t>(40 - i));
  }
  // With the titles above, 1, 2 and 40 each lead to a name that show puts in brackets. 0 and 41
  // lead to no field and are printed bare. The fifth value, 1, is not a field number but a yes or
  // no.
  const std::int16_t settings[] = {1, 2, 0, 41, 1, 40, 0};
  for (int i = 0; i < 7; ++i) r.spare[i].set(settings[i]);
  r.spare[7].set(555);  // not one of the seven
  std::strcpy(r.DefParams.CmdFile, "C:\\DIAL\\CMD.TXT");
  r.DefParams.TXDelay.set(-200);
  r.DefParams.spare[1].set(9);
  // These 19 bytes read as "Name: \1\t\2\n": six plain characters, then four elements of three
  // bytes each, then a zero byte, so 6 + 12 + 1 = 19. A field number is stored one lower than it
  // is written, so BF 00 BF is \1 and BF 01 BF is \2.
  const std::uint8_t list[] = {0x4E, 0x61, 0x6D, 0x65, 0x3A, 0x20, 0xBF, 0x00, 0xBF, 0x89,
                               0x00, 0x89, 0xBF, 0x01, 0xBF, 0xA3, 0x00, 0xA3, 0x00};
  std::memcpy(r.list_format, list, sizeof list);
  r.list_length.set(19);
  // Two characters in B9 elements and a zero byte, 3 + 3 + 1 = 7. The first is an escape byte,
  // which must be shown as the glyph ← and not sent to the terminal.
  const std::uint8_t def_list[] = {0xB9, 0x1B, 0xB9, 0xB9, 0x82, 0xB9, 0x00};
  std::memcpy(r.def_list_format, def_list, sizeof def_list);
  r.def_list_length.set(7);
  std::memset(r.def_merge_format, 0x5C, 150);  // 300 characters as ASCII form
  // Larger than the 150 bytes of the field, so a reader has to stop at the field's end and not
  // trust this word. The tests expect the word itself to be reported unchanged as 400.
  r.def_merge_length.set(400);
  r.merge_length.set(77);
  return r;
}

// The length is spelled out to match the 26 bytes copied into ov_name, which fill that field with
// no zero byte to end it.
const std::string name_utf8 = utf8(std::string("Club\x1b[2J members 2024 abcd", 26));

// Gives each test a fresh directory with the fixture's file in it. dir has to stay declared before
// file, because members are initialised in that order and file is built from dir. The text added
// after the record stands for the data that follows it in a real list, and no output expected of
// show mentions it.
class Dvtool : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = (dir / "club.dvl").string();
  void SetUp() override { write_file(file, bytes_of(fixture()) + "list data follows"); }
};

// Compares whole lines, so spacing and column widths count, but not where in the text the line
// stands.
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
  // Lines that must appear exactly, in whatever order. The row of backslashes is 118 long and not
  // 119: each byte 5C is written as two characters, so 59 of them make 118 and the next pair would
  // pass the limit of 119.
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
    // Builds the start of a field's row, the number right-aligned in four columns and two spaces:
    // "   9  " for 9, "  10  " for 10. rfind with position 0 matches only at the start of a line,
    // so a number further along a row does not count.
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
      // char may be signed, and then the bytes of a UTF-8 character would be negative and fail the
      // comparison with 0x20. As unsigned values they are 0x80 or more and pass, which leaves the
      // control bytes and 0x7F as the ones refused.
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
  // The same record that SetUp wrote to the file, built again so that the loops below can take
  // their expected values from it.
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
  // The three keys beside the numbers are CmdFile, EOFString and spare. Counting them makes a key
  // that is added to the output, and not to this test, fail here.
  EXPECT_EQ(p.size(), std::size(numbers) + 3);

  const nlohmann::json& fields = j.at("field_data");
  ASSERT_EQ(fields.size(), 40u);
  for (int i = 0; i < 40; ++i) {
    const nlohmann::json& e = fields[static_cast<std::size_t>(i)];
    // The title goes in as a pointer to its characters and therefore ends at its zero byte. This
    // works because every title of the fixture has one; the 26-byte case is left to ov_name, which
    // is compared with name_utf8.
    EXPECT_EQ(e.at("field_name"), utf8(f.field_data[i].field_name)) << i;
    EXPECT_EQ(e.at("field_length"), f.field_data[i].field_length.get()) << i;
    EXPECT_EQ(e.at("field_type"), f.field_types[i]) << i;
  }
  // The loop above gets its expected titles from the same conversion function the project
  // provides, so this literal checks the conversion itself.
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
  // Hex is two digits for a byte with a space between bytes, so n bytes take 3n - 1 characters.
  // Here that is 449 for 150 bytes: the field's size counts, not the 400 of the length word.
  EXPECT_EQ(j.at("def_merge_format").at("hex").get<std::string>().size(), 150u * 3 - 1);
  EXPECT_EQ(j.at("merge_length"), 77);
}

// A length below zero must be reported as it stands and read as no bytes. The 'A' in the first
// byte would appear in the text or the hex if the length were ignored or taken as unsigned.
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

// One text for encode with the two lines it must print, and what decode must make of the hex. text
// and decoded are separate because the way back need not give the same spelling: a tab goes in and
// its glyph ○ comes out.
struct CodeCase {
  std::string text;  // UTF-8
  std::string hex;
  int length;
  std::string decoded;  // what decode gives back
};

// The expected hex for n letters x and the closing zero byte: for 2 it is "78 78 00".
std::string x_hex(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "78 ";
  return out + "00";
}

// An empty result has no zero byte and length 0, which also holds for "\41", whose field number is
// out of range and is dropped with status 0. Any other result counts its zero byte, so "-5" has
// length 3 and 119 letters have length 120. A character outside plain ASCII takes three bytes, B9
// on both sides: "é☺⌂" gives 3 * 3 + 1 = 10.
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
    // An assertion that ends the test, since out[0] and out[1] are read next. An empty hex line
    // still counts as a line, so two are expected for the empty text as well.
    ASSERT_EQ(out.size(), 2u) << c.text;
    EXPECT_EQ(out[0], c.hex) << c.text;
    EXPECT_EQ(out[1], "length " + std::to_string(c.length)) << c.text;

    // Feeds encode's own hex line back as a single argument, spaces and all. For an empty result
    // that is one empty argument, which decode accepts.
    const Result d = dvtool({"decode", out[0]});
    EXPECT_EQ(d.status, 0) << out[0] << ": " << d.err;
    EXPECT_EQ(d.out, c.decoded + "\n") << out[0];
  }
}

TEST(DvtoolCodes, DecodeTakesHexInAnyGrouping) {
  const std::string expected = "A\\\\B\n";
  // The same bytes in one argument, in several, and in pieces of mixed size and case. The last
  // form has no closing zero byte, which decode does not need. The byte 5C comes back as two
  // backslashes, because a single one would start an escape.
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
  // The stored byte is one lower than the field number, so FF gives 255 + 1 = 256. decode writes
  // it although encode takes no number above 40.
  EXPECT_EQ(dvtool({"decode", "BF FF BF"}).out, "\\256\n");
  EXPECT_EQ(dvtool({"decode", "B9 00 B9"}).out, "\n");
  EXPECT_EQ(dvtool({"decode", ""}).out, "\n");
  // After "--" the argument is text even though it looks like an option. It has 6 characters, so
  // the length with the zero byte is 7.
  EXPECT_EQ(dvtool({"encode", "--", "--json"}).out, "2D 2D 6A 73 6F 6E 00\nlength 7\n");
}

// A command line that must be refused, with its exit status and a piece of the message. Only a
// piece is compared because many messages also carry a path in the temporary directory, which
// differs from run to run.
struct Refusal {
  std::vector<std::string> args;
  int status;
  std::string says;  // part of the message
};

TEST(DvtoolErrors, EachIsOneLineOnStandardErrorAndNothingElse) {
  TempDir dir;
  // Writes a file and returns its path, so that an entry of the table below can make its own input
  // in place.
  const auto file = [&](const std::string& name, const std::string& bytes) {
    write_file(dir / name, bytes);
    return (dir / name).string();
  };
  const std::string good = bytes_of(record::default_record());
  record::dv_definition v5 = record::default_record(), v7 = v5;
  v5.version.set(5);
  v7.version.set(7);
  // Each of these control characters takes three bytes in the coded form, so 50 of them need 150
  // and the zero byte makes 151, one more than a format field holds. They are far below the limit
  // of 119 characters, so it is the field's size that must refuse them.
  std::string controls;
  for (int i = 0; i < 50; ++i) controls += '\x01';
  // One byte more than the 150 of a format field, each in an argument of its own.
  std::vector<std::string> many_bytes(151, "41");
  many_bytes.insert(many_bytes.begin(), "decode");
  // Each 5C becomes two characters, so 60 bytes give 120, one more than the ASCII form may have,
  // while the byte count is well within the field.
  std::vector<std::string> backslashes(60, "5C");
  backslashes.insert(backslashes.begin(), "decode");
  const std::string good_file = file("good.dvl", good);
  const std::string fifo = (dir / "fifo").string();
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would hang
  // until the run is killed.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // A command line that is wrong in itself gives 2, while show gives 1 for a file it cannot use.
  // The whole table is built before the first run, so every file exists by then, and a name that
  // occurs more than once holds what its last entry wrote. Contents written under one name must
  // therefore suit all the cases that use it. The cut at 2141 bytes is one short of a record.
  const Refusal cases[] = {
      {{}, 2, "missing command"},
      {{"frob"}, 2, "unknown command 'frob'"},
      {{"--frob"}, 2, "unknown command"},
      {{"show"}, 2, "one FILE"},
      {{"show", "-", "-"}, 2, "show reads standard input for one FILE only"},
      {{"show", "--lines", "a", "b"}, 2, "--lines goes with --json"},
      {{"show", "--textconv", "a", "b"}, 2, "--textconv takes one FILE, as git gives it"},
      {{"show", "--textconv", "--json", "--lines", "a"}, 2, "--textconv takes one FILE"},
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
      {{"encode", std::string(120, 'x')}, 2, "text too long: 120 characters"},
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
      {backslashes, 2, "text too long: the ASCII form"},
      // Help and version stand alone.
      {{"--help", "x"}, 2, "--help takes no arguments"},
      {{"-h", "show"}, 2, "-h takes no arguments"},
      {{"--version", "x"}, 2, "--version takes no arguments"},
      {{"show", "--help", "x"}, 2, "--help takes no other arguments"},
      {{"check", "x", "--help"}, 2, "try 'dvtool check --help'"},
      {{"show", "-j", good_file}, 2, "unknown option '-j'; try 'dvtool show --help'"},
      {{"show", "-", good_file, "-"}, 2, "show reads standard input for one FILE only"},
      {{"encode", "--json", "x"}, 2, "unknown option '--json'"},
      // diff and check: trouble is 2, for them 1 is an answer.
      {{"diff"}, 2, "two FILEs"},
      {{"diff", good_file}, 2, "two FILEs"},
      {{"diff", good_file, good_file, good_file}, 2, "two FILEs"},
      {{"diff", good_file, (dir / "missing.dvl").string()}, 2, "No such file or directory"},
      {{"diff", file("short.dvl", good.substr(0, 2141)), good_file}, 2, "2141 bytes"},
      {{"diff", good_file, file("v7.dvl", bytes_of(v7))}, 2, "version 7"},
      {{"check"}, 2, "one FILE"},
      {{"check", "-", good_file, "-"}, 2, "check reads standard input for one FILE only"},
      {{"diff", "--stat", good_file}, 2, "diff takes FILE1 and one FILE or more"},
      {{"diff", "--stat", "-", good_file, "-"}, 2, "diff reads standard input for one FILE only"},
      {{"check", "--stat", good_file, good_file}, 2, "unknown option '--stat'"},
      {{"set", good_file, good_file, "--"}, 2, "set takes a FILE and one PATH=VALUE or more"},
      {{"set", good_file, "other.dvl", "/ov_name=x"},
       2,
       "'other.dvl': give PATH=VALUE; after several FILEs, put -- before the PATH=VALUEs"},
      {{"set", good_file, good_file, "--", "/ov_name=x", "other.dvl"}, 2, "'other.dvl': give"},
      {{"apply", good_file, good_file, "--", "a.json", "b.json"}, 2, "at most one PATCH"},
      {{"apply", good_file, good_file, "--", (dir / "missing.json").string()},
       1,
       "missing.json': No such file or directory"},
      {{"check", (dir / "missing.dvl").string()}, 2, "No such file or directory"},
      {{"check", dir.path().string()}, 2, "Is a directory"},
      // Regular files only: nothing waits for a FIFO's writer.
      {{"show", fifo}, 1, "Not a regular file"},
      {{"show", "--json", fifo}, 1, "Not a regular file"},
      {{"diff", good_file, fifo}, 2, "Not a regular file"},
      {{"check", fifo}, 2, "Not a regular file"},
      {{"check", "/dev/null"}, 2, "'/dev/null': Not a regular file"},
      // What is echoed stays on one line and reads as what was given.
      {{"show", (dir / "a\nb\x1b[2J\xe9.dvl").string()}, 1, "a\\nb\\e[2J\\xE9.dvl': No such file"},
      {{"check", (dir / "tab\there").string()}, 2, "tab\\there': No such file"},
      {{"frob\x1b[2J"}, 2, "unknown command 'frob\\e[2J'"},
      {{"show", "--x\n"}, 2, "unknown option '--x\\n'"},
      {{"decode", "4\x01"}, 2, "bad hex '4\\x01'"},
      {{"decode", "\xc2\x85"}, 2, "bad hex '\\xC2\\x85'"},  // a C1 control
  };
  for (const Refusal& c : cases) {
    const Result r = dvtool(c.args);
    // The case without arguments needs its own label, since args[0] does not exist there.
    const std::string what = c.args.empty() ? "(none)" : c.args[0] + " ...";
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    EXPECT_EQ(r.out, "") << what;
    // Needed before the newline check below as well: with an empty message, find gives npos and
    // size() - 1 wraps round to the same value, so that check alone would accept silence.
    EXPECT_EQ(r.err.rfind("dvtool: ", 0), 0u) << what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << what << ": " << r.err;
    // The first newline has to be the last character, which means exactly one line, and one that
    // is ended.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": one line";
    EXPECT_EQ(r.err.find("ascii_buf"), std::string::npos) << what << ": " << r.err;
  }
}

TEST(DvtoolHelp, HelpAndVersion) {
  const Result h = dvtool({"--help"});
  EXPECT_EQ(h.status, 0);
  // rfind with position 0 asks whether the text begins with this line; what follows it is free to
  // change.
  EXPECT_EQ(h.out.rfind("Usage: dvtool show [--json] [--textconv] FILE\n", 0), 0u);
  EXPECT_EQ(h.err, "");
  const Result v = dvtool({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, std::string("dvtool ") + DVTOOL_VERSION + "\n");
  EXPECT_EQ(v.err, "");
}

TEST(DvtoolHelp, EachCommandHasItsOwn) {
  for (const char* command : {"show", "diff", "check", "encode", "decode"}) {
    const Result r = dvtool({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    // The space after the command keeps a longer word that begins the same way from matching.
    EXPECT_EQ(r.out.rfind(std::string("Usage: dvtool ") + command + " ", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << command;
    EXPECT_EQ(r.err, "") << command;
    EXPECT_NE(dvtool({"--help"}).out.find(std::string("dvtool ") + command), std::string::npos);
  }
  // After "--", --help is a FILE.
  EXPECT_NE(dvtool({"show", "--", "--help"}).err.find("'--help': No such file"), std::string::npos);
}

// --- show ----------------------------------------------------------------

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while ((i = line.find_first_not_of(' ', i)) != std::string::npos) {
    const std::size_t end = line.find(' ', i);
    out.push_back(line.substr(i, end - i));
    i = end;
  }
  return out;
}

// Fills the columns with values as wide as their types allow and reads the output back word by
// word. Two values that touched, such as "-32768-32768", would come back as one word and make the
// lists differ.
TEST(DvtoolShow, WidestValuesStayApart) {
  TempDir dir;
  record::dv_definition r = record::default_record();
  const std::int16_t widest[] = {4, 1004, -32768, -32768, 32767, -1, 40, 10000};
  std::vector<std::string> order;
  for (int i = 0; i < 40; ++i) {
    const std::int16_t v = widest[static_cast<std::size_t>(i) % std::size(widest)];
    r.sort_order[i].set(v);
    // Stored from the far end, so the announce order must read as the sort order backwards, and
    // printing one array in place of the other is noticed.
    r.auto_ann[39 - i].set(v);
    order.push_back(std::to_string(v));
  }
  std::memset(r.field_data[0].field_name, 'T', 26);  // no zero byte
  r.field_data[0].field_length.set(-10000);
  r.field_types[0] = 255;
  std::memset(r.field_data[1].field_name, 'U', 26);
  r.field_data[1].field_length.set(-32768);
  write_file(dir / "wide.dvl", bytes_of(r));
  const std::vector<std::string> out = lines(dvtool({"show", (dir / "wide.dvl").string()}).out);

  // Collects the values of an order, which show prints 20 to a line: those after the label and
  // those on the next line. It expects a line to follow the one with the label.
  const auto values_after = [&](const std::string& label) {
    std::vector<std::string> v;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (out[i].rfind(label, 0) != 0) continue;
      for (const std::string& w : words(out[i].substr(label.size()))) v.push_back(w);
      for (const std::string& w : words(out[i + 1])) v.push_back(w);
    }
    return v;
  };
  EXPECT_EQ(values_after("Sort order"), order);
  std::vector<std::string> reversed(order.rbegin(), order.rend());
  EXPECT_EQ(values_after("Announce order"), reversed);

  // The rows are compared as words, so the column widths may change as long as the columns stay
  // apart. This works because the titles contain no spaces.
  const std::vector<std::string> first = {"1", std::string(26, 'T'), "-10000", "255", "unknown"};
  const std::vector<std::string> second = {"2", std::string(26, 'U'), "-32768", "0", "General"};
  EXPECT_TRUE(std::find_if(out.begin(), out.end(),
                           [&](const std::string& l) { return words(l) == first; }) != out.end());
  EXPECT_TRUE(std::find_if(out.begin(), out.end(),
                           [&](const std::string& l) { return words(l) == second; }) != out.end());
}

// --- show --json: the hidden bytes ------------------------------------------

TEST_F(Dvtool, JsonIsWhatTheCommandLibraryGives) {
  // The program must print exactly what the library function returns. The file also has data after
  // the record and fixture() has none, so equal output means that data has no effect.
  EXPECT_EQ(dvtool({"show", "--json", file}).out, dvtool::show_json(fixture()));
}

TEST_F(Dvtool, JsonRawKeysHoldTheHiddenBytes) {
  // ordered_json keeps the keys as they stand in the text. The plain json type sorts them by name,
  // and the comparison of their order below would mean nothing.
  const nlohmann::ordered_json j =
      nlohmann::ordered_json::parse(dvtool({"show", "--json", file}).out);
  const nlohmann::ordered_json& raw = j.at("raw");
  std::vector<std::string> keys;
  for (const auto& [key, value] : raw.items()) keys.push_back(key);
  // In the order of the bytes in the record.
  const std::vector<std::string> expected = {
      "ov_name",         "eof",         "filler1",          "filler2",
      "CmdFile",         "EOFString",   "field_name",       "list_format",
      "def_list_format", "field_types", "def_merge_format", "spare"};
  EXPECT_EQ(keys, expected);
  // The bytes after each text's zero byte: none for a name of 26 characters.
  EXPECT_EQ(raw.at("ov_name"), "");
  EXPECT_EQ(raw.at("eof"), "1A");
  EXPECT_EQ(raw.at("filler1"), "00");
  EXPECT_EQ(raw.at("EOFString"), "00");  // "^z", its zero byte, one more
  // The path has 15 characters, so with its zero byte 16 of the 96 bytes are used. The other 80
  // make 80 * 3 - 1 = 239 characters of hex.
  EXPECT_EQ(raw.at("CmdFile").get<std::string>().size(), (96 - 16) * 3 - 1);
  ASSERT_EQ(raw.at("field_name").size(), 40u);
  EXPECT_EQ(raw.at("field_name")[0].get<std::string>().size(), (26 - 5) * 3 - 1);  // "Name"
  EXPECT_EQ(raw.at("field_name")[39], "");  // 25 characters and the zero byte
  // Format fields whole, whatever their length words say.
  const std::string list = raw.at("list_format");
  EXPECT_EQ(list.size(), 150u * 3 - 1);
  EXPECT_EQ(list.substr(0, 8), "4E 61 6D");
  std::string backslashes = "5C";
  for (int i = 1; i < 150; ++i) backslashes += " 5C";
  EXPECT_EQ(raw.at("def_merge_format"), backslashes);
  EXPECT_EQ(raw.at("field_types").get<std::string>().size(), 110u * 3 - 1);
  // spare[7] to spare[39]: 555 first.
  EXPECT_EQ(raw.at("spare").get<std::string>().substr(0, 8), "2B 02 00");
  EXPECT_EQ(raw.at("spare").get<std::string>().size(), 66u * 3 - 1);

  // Numbers are integers; text, hex and complete the only others.
  const nlohmann::ordered_json flat = j.flatten();
  for (const auto& [pointer, value] : flat.items()) {
    // "/complete" has 9 characters. The size is compared first so that the subtraction cannot wrap
    // below zero on a shorter pointer.
    const bool complete = pointer.size() > 9 && pointer.substr(pointer.size() - 9) == "/complete";
    EXPECT_TRUE(value.is_number_integer() || value.is_string() || (complete && value.is_boolean()))
        << pointer;
  }
}

// --- diff --------------------------------------------------------------------

struct DiffCase {
  const char* what;
  std::function<void(record::dv_definition&)> change;
  std::vector<std::string> pointers;  // of the lines, in order
  std::string first_line;             // when given, the whole first line
};

// Cuts at the first ": ", which ends the pointer. Later ones may belong to a value, as in "Name:
// \1".
std::string pointer_of(const std::string& line) {
  return line.substr(0, line.find(": "));
}

TEST(DvtoolDiff, NamesEachValueThatDiffers) {
  // A change to a visible text can also show under /raw: "Names" takes one byte more than "Name",
  // so the rest behind it shrinks from 21 to 20. A changed length word does not, because the raw
  // part holds the whole format field whatever the length says. Values are printed as JSON
  // strings, so each backslash of the ASCII form appears doubled in a line.
  const DiffCase cases[] = {
      {"nothing", [](record::dv_definition&) {}, {}, ""},
      {"a number",
       [](record::dv_definition& r) { r.first_rec.set(-1); },
       {"/first_rec"},
       "/first_rec: 12 -> -1"},
      {"a title",
       [](record::dv_definition& r) { r.field_data[1].field_name[3] = 'e'; },
       {"/field_data/1/field_name"},
       "/field_data/1/field_name: \"Café\" -> \"Cafe\""},
      {"a title made longer: its rest loses a byte",
       [](record::dv_definition& r) { std::strcpy(r.field_data[0].field_name, "Names"); },
       {"/field_data/0/field_name", "/raw/field_name/0"},
       "/field_data/0/field_name: \"Name\" -> \"Names\""},
      {"a type code",
       [](record::dv_definition& r) { r.field_types[39] = 11; },
       {"/field_data/39/field_type"},
       "/field_data/39/field_type: 10 -> 11"},
      {"orders and settings",
       [](record::dv_definition& r) {
         r.sort_order[5].set(40);
         r.auto_ann[0].set(0);
         r.spare[6].set(7);
       },
       {"/sort_order/5", "/auto_ann/0", "/spare/6"},
       "/sort_order/5: 2 -> 40"},
      {"a parameter",
       [](record::dv_definition& r) { r.DefParams.TXDelay.set(5); },
       {"/DefParams/TXDelay"},
       "/DefParams/TXDelay: -200 -> 5"},
      {"a filler byte",
       [](record::dv_definition& r) { r.dv_file.filler2 = 7; },
       {"/raw/filler2"},
       "/raw/filler2: \"00\" -> \"07\""},
      {"a spare word past the settings",
       [](record::dv_definition& r) { r.spare[39].set(1); },
       {"/raw/spare"},
       ""},
      {"a coded byte: the views and the raw bytes",
       [](record::dv_definition& r) { r.list_format[0] = 'M'; },
       {"/list_format/text", "/list_format/hex", "/raw/list_format"},
       "/list_format/text: \"Name: \\\\1\\\\t\\\\2\\\\n\" -> \"Mame: \\\\1\\\\t\\\\2\\\\n\""},
      {"a coded byte past the length word",
       [](record::dv_definition& r) { r.list_format[100] = 1; },
       {"/raw/list_format"},
       ""},
      {"a length word",
       [](record::dv_definition& r) { r.def_list_length.set(3); },
       {"/def_list_length", "/def_list_format/text", "/def_list_format/hex"},
       "/def_list_length: 7 -> 3"},
  };
  TempDir dir;
  const std::string a = (dir / "a.dvl").string(), b = (dir / "b.dvl").string();
  write_file(a, bytes_of(fixture()));
  for (const DiffCase& c : cases) {
    record::dv_definition r = fixture();
    c.change(r);
    // The first file has nothing after its record and this one has, so the case without a change
    // also shows that diff compares the records only.
    write_file(b, bytes_of(r) + "other list data");
    const Result d = dvtool({"diff", a, b});
    EXPECT_EQ(d.status, c.pointers.empty() ? 0 : 1) << c.what << ": " << d.err;
    EXPECT_EQ(d.err, "") << c.what;
    const std::vector<std::string> out = lines(d.out);
    std::vector<std::string> pointers;
    for (const std::string& l : out) pointers.push_back(pointer_of(l));
    EXPECT_EQ(pointers, c.pointers) << c.what << ":\n" << d.out;
    // out may be empty here, since the comparison of the pointers reports a failure without ending
    // the test.
    if (!c.first_line.empty() && !out.empty()) {
      EXPECT_EQ(out[0], c.first_line) << c.what;
    }
  }
  // The lines swap their values when the files do.
  record::dv_definition r = fixture();
  r.first_rec.set(-1);
  write_file(b, bytes_of(r));
  EXPECT_EQ(dvtool({"diff", b, a}).out, "/first_rec: -1 -> 12\n");
}

// --- check -------------------------------------------------------------------

struct CheckCase {
  const char* what;
  std::function<std::string()> bytes;  // the file
  std::vector<std::string> findings;   // after "NAME:"
};

// Changes the default record and not the fixture, which has values out of range and would add
// findings of its own.
std::string with(const std::function<void(record::dv_definition&)>& change) {
  record::dv_definition r = record::default_record();
  change(r);
  return bytes_of(r);
}

TEST(DvtoolCheck, FindsWhatDvgenWouldNotTake) {
  // Pointers count from 0 and the words in brackets from 1, so /field_data/2 is field 3. The seven
  // settings are on pages 5 to 11, which makes /spare/4 page 9.
  const CheckCase cases[] = {
      {"the default record", [] { return with([](record::dv_definition&) {}); }, {}},
      {"every value at the edge of its range, and list data",
       [] {
         return with([](record::dv_definition& r) {
                  // 25 characters are the most that leave room for the zero byte in 26. The case
                  // further down fills all 26 and must be reported.
                  std::memset(r.dv_file.ov_name, 'N', 25);
                  std::memset(r.field_data[0].field_name, 'T', 25);
                  r.field_data[0].field_length.set(50);
                  r.field_types[0] = 10;
                  r.sort_order[0].set(40);
                  r.auto_ann[39].set(40);
                  // The fifth setting is a yes or no and takes 0 or 1, while the others are field
                  // numbers up to 40.
                  for (int i = 0; i < 7; ++i) r.spare[i].set(i == 4 ? 1 : 40);
                  r.spare[7].set(-5);  // not a setting
                  r.list_length.set(-9);
                }) +
                "list data";
       },
       {}},
      {"values out of range",
       [] {
         return with([](record::dv_definition& r) {
           r.field_data[2].field_length.set(60);
           r.field_data[3].field_length.set(-1);
           r.field_types[4] = 11;
           r.field_types[5] = 255;
           r.sort_order[7].set(41);
           r.auto_ann[8].set(-1);
           r.spare[0].set(-1);
           r.spare[4].set(2);
           r.spare[6].set(41);
         });
       },
       {"/field_data/2/field_length (field 3): 60, outside 0 to 50: page 1 holds its cell until it "
        "is "
        "retyped",
        "/field_data/3/field_length (field 4): -1, outside 0 to 50: page 1 holds its cell until it "
        "is "
        "retyped",
        "/field_data/4/field_type (field 5): 11, outside 0 to 10: page 2 holds its cell until it "
        "is retyped",
        "/field_data/5/field_type (field 6): 255, outside 0 to 10: page 2 holds its cell until it "
        "is retyped",
        "/sort_order/7 (sort order entry 8): 41, outside 0 to 40: page 3 holds its cell until it "
        "is retyped",
        "/auto_ann/8 (announce order entry 9): -1, outside 0 to 40: page 4 holds its cell until it "
        "is retyped",
        "/spare/0 (page 5): -1, outside 0 to 40: page 5 holds its cell until it is retyped",
        "/spare/4 (page 9): 2, outside 0 to 1: page 9 holds its cell until it is retyped",
        "/spare/6 (page 11): 41, outside 0 to 40: page 11 holds its cell until it is retyped"}},
      {"texts without a zero byte",
       [] {
         return with([](record::dv_definition& r) {
           std::memset(r.dv_file.ov_name, 'N', 26);
           std::memset(r.field_data[39].field_name, 'T', 26);
           std::memset(r.DefParams.EOFString, 'E', 4);  // not a text of the pages
         });
       },
       {"/ov_name: no zero byte in its 26 bytes: the pages take at most 25 characters",
        "/field_data/39/field_name (field 40): no zero byte in its 26 bytes: the pages take at "
        "most 25 "
        "characters"}},
      {"a short file",
       [] { return with([](record::dv_definition&) {}).substr(0, 2141); },
       {" 2141 bytes, shorter than the 2142-byte definition record: dvgen would use the default "
        "values"}},
      {"an empty file",
       [] { return std::string(); },
       {" 0 bytes, shorter than the 2142-byte definition record: dvgen would use the default "
        "values"}},
      {"another version: nothing else counts",
       [] {
         return with([](record::dv_definition& r) {
           r.version.set(7);
           // Out of range on purpose: with another version only the version may be reported, so a
           // finding for this type code would fail the case.
           r.field_types[0] = 11;
         });
       },
       {"/version: version 7, not 6: dvgen would use the default values"}},
  };
  TempDir dir;
  const std::string name = (dir / "list.dvl").string();
  for (const CheckCase& c : cases) {
    write_file(name, c.bytes());
    const Result r = dvtool({"check", name});
    EXPECT_EQ(r.status, c.findings.empty() ? 0 : 1) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.what;
    std::vector<std::string> expected;
    // Each expected line is complete, name included, so both the wording and the order of the
    // findings are fixed.
    for (const std::string& f : c.findings) expected.push_back(name + ":" + f);
    EXPECT_EQ(lines(r.out), expected) << c.what;
  }
}

TEST(DvtoolCheck, FindingsOfAnOddNameStayOnTheirLines) {
  TempDir dir;
  // A newline and an escape sequence in the name itself. Printed raw, the newline would split the
  // finding into two lines, so the single line asserted below shows that the name was escaped.
  const std::string name = (dir / "a\nb\x1b[2J.dvl").string();
  write_file(name, "short");
  const Result r = dvtool({"check", name});
  EXPECT_EQ(r.status, 1);
  const std::vector<std::string> out = lines(r.out);
  ASSERT_EQ(out.size(), 1u) << r.out;
  EXPECT_NE(out[0].find("a\\nb\\e[2J.dvl: 5 bytes"), std::string::npos) << out[0];
}

// --- what encode and decode drop ---------------------------------------------

struct DropCase {
  std::vector<std::string> args;
  std::string out;
  std::vector<std::string> warnings;
};

TEST(DvtoolCodes, WarnOfWhatTheyDrop) {
  // Positions count from 1, in characters for encode and in bytes for decode. "\400" fills
  // characters 1 to 4, so "\401" is reported at 5, and é counts as one character although it is
  // two bytes of UTF-8. In "\1\&2" the "\&" adds no byte itself but keeps the 2 from being read as
  // part of the field number. Zero bytes between elements are passed over by decode without a
  // warning.
  const DropCase cases[] = {
      {{"encode", "A\\x"}, "41 00\nlength 2\n", {"dropped '\\x' at character 2: no such escape"}},
      {{"encode", "\\41\\0"},
       "\nlength 0\n",
       {"dropped '\\41' at character 1: fields are numbered 1 to 40",
        "dropped '\\0' at character 4: fields are numbered 1 to 40"}},
      {{"encode", "\\400\\401"},
       "\nlength 0\n",
       {"dropped '\\400' at character 1: fields are numbered 1 to 40",
        "dropped '\\401' at character 5: fields are numbered 1 to 40"}},
      {{"encode", "ab\\"},
       "61 62 00\nlength 3\n",
       {"dropped '\\' at character 3: a backslash at the end"}},
      {{"encode", "\\s"}, "\nlength 0\n", {"dropped '\\s' at character 1: no character after it"}},
      {{"encode", "\\\t"}, "\nlength 0\n", {"dropped '\\○' at character 1: no such escape"}},
      {{"encode", "é\\Z"},
       "B9 82 B9 00\nlength 4\n",
       {"dropped '\\Z' at character 2: no such escape"}},
      // What decode writes itself is taken without a word.
      {{"encode", "\\1\\&2\\\\\\sA"}, "BF 00 BF 32 5C B6 00 B6 00\nlength 9\n", {}},
      {{"decode", "81 00 81"}, "\n", {"dropped 81 00 81 at byte 1: code byte 81 has no escape"}},
      {{"decode", "41 B9 00 B9 42"}, "AB\n", {"dropped B9 00 B9 at byte 2: it holds no character"}},
      {{"decode", "41 BF 01"}, "A\n", {"dropped BF 01 at byte 2: an element cut short by the end"}},
      {{"decode", "BF FF BF 00 00 B9 41 B9"}, "\\256A\n", {}},
  };
  for (const DropCase& c : cases) {
    const Result r = dvtool(c.args);
    EXPECT_EQ(r.status, 0) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
    std::vector<std::string> expected;
    for (const std::string& w : c.warnings) expected.push_back("dvtool: warning: " + w);
    // Comparing all lines of standard error also catches a warning too many, which matters for the
    // cases that expect none.
    EXPECT_EQ(lines(r.err), expected) << c.args[1];
  }
}

}  // namespace
