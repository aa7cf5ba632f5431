// dvtool's writing commands run as a program: new, set, apply and paths,
// each ending with the bytes of the file; the lock held by another program
// and by a dvgen on a terminal; the bash completion of set's paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "record/record.h"
#include "support/files.h"
#include "support/need.h"
#include "support/run.h"
#include "support/session.h"

// Builds list files in memory, hands them to dvtool and compares the exit status, the messages and
// the bytes left on disk with a record changed the same way. For set and apply the usual path is
// start(), which gives the record, and file_of(), which puts list data behind it; the command
// runs, and a second start() with the expected change applied gives the bytes to find. Status 2 is
// expected where arguments, values or a patch are refused, and 1 where the file itself cannot be
// used. The lock tests hold the file from this process or from a dvgen driven through Dvgen, and
// the completion tests run the bash script through complete() and look at the candidates it
// leaves.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using record::dv_definition;
using test::read_file;
using test::TempDir;
using test::write_file;

using test::built_program;
using test::dvtool;
using test::lines;
using test::one_line;
using test::Result;

// The record a set case starts from: something behind the name's zero
// byte, values out of their pages' ranges, a coded list format with bytes
// behind its length word.
dv_definition start() {
  // Each call builds the same record anew, so a test can write one to the file and change another
  // into what it expects.
  dv_definition r = record::default_record();
  // The count of 10 carries the copy past the zero byte: six characters, the zero, then "xyz". A
  // string copy would stop at the zero and leave nothing behind it to be kept.
  std::memcpy(r.dv_file.ov_name, "ABCDEF\0xyz", 10);
  r.first_rec.set(12);
  r.first_avail.set(30);
  std::memcpy(r.field_data[0].field_name, "Name\0old", 8);
  r.field_data[0].field_length.set(20);
  // Fourteen bytes: "Caf", 0x82 for é, the zero byte and nine more. The case that sets "Café" and
  // expects no change rests on 0x82 being the code page 437 byte of é.
  std::memcpy(r.field_data[1].field_name, "Caf\x82\0old title", 14);
  r.field_data[1].field_length.set(-3);  // the pages take 0 to 50
  r.field_types[1] = 99;                 // and 0 to 10
  r.spare[3].set(41);                    // and 0 to 40
  const std::uint8_t list[] = {0x4E, 0x61, 0x6D, 0x65, 0x3A, 0x20, 0xBF, 0x00, 0xBF, 0x89,
                               0x00, 0x89, 0xBF, 0x01, 0xBF, 0xA3, 0x00, 0xA3, 0x00};
  std::memcpy(r.list_format, list, sizeof list);
  r.list_length.set(19);
  // Byte 100 lies far behind the 19 bytes that the length word counts. A write that rebuilt the
  // whole field from its text would lose it, and the byte comparison would show that.
  r.list_format[100] = 0x77;
  return r;
}

// Follows the record in each file that file_of makes, so a write that cut the file at the end of
// the record, or moved what comes after it, changes the bytes compared.
const std::string list_data = test::list_data(300);

// The layout of a list file as these tests need it: the record first, the list data straight after
// it. Given the same record it returns the same bytes, which lets it serve both as input and as
// expectation.
std::string file_of(const dv_definition& r) {
  return test::bytes_of(r) + list_data;
}

using Change = std::function<void(dv_definition&)>;
// For cases that must leave the record as start() made it: values given as they already are, and
// all the refusals.
const Change nothing = [](dv_definition&) {};

// One run of set on a file holding start(). The expected file is not spelled out but made by
// applying change to another start(), so a case names only the bytes that move.
struct SetCase {
  const char* what;
  std::vector<std::string> args;  // after "set"; FILE is put first unless "FILE" stands in them
  int status;
  Change change;     // what the record becomes
  std::string says;  // part of the one line on standard error; "" for none
};

// Copies n bytes and leaves the rest of the field alone, as dvtool is expected to do. n counts the
// ending zero byte, so "a=b" goes in with 4, and it must not exceed the size of the field.
template <std::size_t N>
void text(char (&field)[N], const char* bytes, std::size_t n) {
  std::memcpy(field, bytes, n);
}

// The cases do not build on one another, as the file is written anew for each, so they can be
// added or moved freely. A taken case has status 0 and the change it makes; a refused one has
// status 2 and the change "nothing", which demands that not a byte moved. The text in says need
// only occur somewhere in the message, so it can be cut down to the part that matters.
const SetCase set_cases[] = {
    // --- taken ---
    {"a length",
     {"/field_data/2/field_length=12"},
     0,
     [](dv_definition& r) { r.field_data[2].field_length.set(12); },
     ""},
    {"a shorter name: its characters and one zero byte, the bytes behind kept",
     {"/ov_name=AB"},
     0,
     [](dv_definition& r) { text(r.dv_file.ov_name, "AB\0DEF\0xyz", 10); },
     ""},
    {"a name of 25 characters fills all 26 bytes",
     {"/ov_name=" + std::string(25, 'N')},
     0,
     [](dv_definition& r) {
       // 25 characters and the zero byte at index 25 make 26 bytes, so here nothing of the old
       // "xyz" is left behind the name.
       std::memset(r.dv_file.ov_name, 'N', 25);
       r.dv_file.ov_name[25] = 0;
     },
     ""},
    {"UTF-8 in, code page 437 in the file",
     {"/field_data/3/field_name=Straße é ⌂"},
     0,
     [](dv_definition& r) { text(r.field_data[3].field_name, "Stra\xE1\x65 \x82 \x7F", 11); },
     ""},
    {"an empty title",
     {"/field_data/0/field_name="},
     0,
     [](dv_definition& r) { r.field_data[0].field_name[0] = 0; },
     ""},
    {"numbers as a person types them",
     {"/field_data/6/field_length=007", "/field_data/7/field_length=+8", "/sort_order/3=-0",
      "/spare/2=1e1"},
     0,
     [](dv_definition& r) {
       // Three lines for four arguments: "-0" gives 0, which sort entry 3 already holds. "007" is
       // read as decimal 7, and "1e1" counts as the whole number 10.
       r.field_data[6].field_length.set(7);
       r.field_data[7].field_length.set(8);
       r.spare[2].set(10);
     },
     ""},
    {"the value is split at the first =",
     {"/field_data/4/field_name=a=b"},
     0,
     [](dv_definition& r) { text(r.field_data[4].field_name, "a=b", 4); },
     ""},
    {"every range at its edges",
     {"/field_data/2/field_length=50", "/field_data/3/field_length=0",
      "/field_data/39/field_type=10", "/sort_order/39=40", "/auto_ann/0=1", "/spare/4=1",
      "/spare/6=40", "/spare/0=0"},
     0,
     [](dv_definition& r) {
       // Only the edges that differ from the start have a line here. /field_data/3/field_length=0
       // and /spare/0=0 are taken too, but those values are 0 already.
       r.field_data[2].field_length.set(50);
       // The path puts the type under field_data/39, while the record keeps the types in an array
       // of their own, field_types, under the same index.
       r.field_types[39] = 10;
       r.sort_order[39].set(40);
       r.auto_ann[0].set(1);
       r.spare[4].set(1);
       r.spare[6].set(40);
     },
     ""},
    {"values out of range, given as they are, are no change",
     {"/field_data/1/field_length=-3", "/field_data/1/field_type=99", "/spare/3=41"},
     0,
     nothing,
     ""},
    {"and they stay out of range beside a change",
     {"/field_data/1/field_length=-3", "/field_data/1/field_name=Cafe"},
     0,
     [](dv_definition& r) { r.field_data[1].field_name[3] = 'e'; },
     ""},
    {"the same bytes given otherwise are no change: --raw is not needed",
     {"/first_rec=12.0", "/field_data/1/field_name=Café", "/raw/eof=1a", "/version=6"},
     0,
     nothing,
     ""},
    {"a view given as it is",
     {"/list_format/hex=4e 61 6d 65 3a 20 bf 00 bf 89 00 89 bf 01 bf a3 00 a3 00",
      "/list_format/complete=true"},
     0,
     nothing,
     ""},
    {"--raw: the list pointers",
     {"--raw", "FILE", "/first_rec=-1", "/first_avail=32767"},
     0,
     [](dv_definition& r) {
       // These two words are signed and 16 bits wide: 32767 is the largest value, and 32768 is
       // refused further down even with --raw.
       r.first_rec.set(-1);
       r.first_avail.set(32767);
     },
     ""},
    {"--raw may follow the file; a record of another version is written, and named",
     {"FILE", "--raw", "/version=-32768"},
     0,
     [](dv_definition& r) { r.version.set(-32768); },
     "warning: /version: version -32768, not 6: dvgen would use the default values"},
    {"--raw: a value that fits its type but no page",
     {"--raw", "FILE", "/field_data/0/field_length=-100", "/field_data/0/field_type=255"},
     0,
     [](dv_definition& r) {
       // The length is a signed word and takes -100; the type is a single byte, for which 255 is
       // the most. With --raw only the width of the value limits it, not the range of the page.
       r.field_data[0].field_length.set(-100);
       r.field_types[0] = 255;
     },
     ""},
    {"--raw: a name of 26 characters, without a zero byte, and a control byte",
     {"--raw", "FILE", "/ov_name=☺" + std::string(25, 'M'), "/field_data/5/field_name=a\tb"},
     0,
     [](dv_definition& r) {
       // ☺ is the code page 437 character of byte 0x01. With the 25 letters behind it the name
       // takes all 26 bytes, so there is no room for a zero byte.
       r.dv_file.ov_name[0] = 1;
       std::memset(r.dv_file.ov_name + 1, 'M', 25);
       text(r.field_data[5].field_name, "a\tb", 4);
     },
     ""},
    {"--raw: raw bytes in either case",
     {"--raw", "FILE", "/raw/filler1=7f", "/raw/spare=" + std::string(66 * 2, 'A')},
     0,
     [](dv_definition& r) {
       r.dv_file.filler1 = 0x7F;
       // /raw/spare covers the 66 bytes behind the seven values that have paths of their own,
       // /spare/0 to /spare/6. The offset of 7 counts elements while the 66 counts bytes, and the
       // argument gives two hex digits for each byte, 132 in all.
       std::memset(r.spare + 7, 0xAA, 66);
     },
     ""},
    {"--raw: a parameter text and a number",
     {"--raw", "FILE", "/DefParams/CmdFile=C:\\X", "/DefParams/emulation=7"},
     0,
     [](dv_definition& r) {
       text(r.DefParams.CmdFile, "C:\\X", 5);
       r.DefParams.emulation = 7;
     },
     ""},
    {"--raw: a format's text is coded from its first byte on and sets its length word",
     {"--raw", "FILE", "/list_format/text=A\\1"},
     0,
     [](dv_definition& r) {
       // Only these five bytes are written and the length word falls from 19 to 5. The old list's
       // bytes from index 5 on, 0x20 first, stay in the field behind the new length.
       const std::uint8_t coded[] = {0x41, 0xBF, 0x00, 0xBF, 0x00};
       std::memcpy(r.list_format, coded, sizeof coded);
       r.list_length.set(5);
     },
     ""},
    {"--raw: a raw rest that fits beside its text",
     {"--raw", "FILE", "/raw/ov_name=" + std::string(19 * 2, '5')},
     0,
     [](dv_definition& r) { std::memset(r.dv_file.ov_name + 7, 0x55, 19); },
     ""},

    // --- refused: status 2, nothing written ---
    {"a length above its page's range",
     {"/field_data/2/field_length=51"},
     2,
     nothing,
     "/field_data/2/field_length (field 3): 51 is outside 0 to 50"},
    {"a length below it", {"/field_data/2/field_length=-1"}, 2, nothing, "-1 is outside 0 to 50"},
    {"a type code", {"/field_data/0/field_type=11"}, 2, nothing, "11 is outside 0 to 10"},
    {"a sort entry",
     {"/sort_order/0=41"},
     2,
     nothing,
     "/sort_order/0 (sort order entry 1): 41 is outside 0 to 40"},
    {"an announce entry",
     {"/auto_ann/39=-1"},
     2,
     nothing,
     "/auto_ann/39 (announce order entry 40): -1 is outside 0 to 40"},
    {"the yes/no setting", {"/spare/4=2"}, 2, nothing, "/spare/4 (page 9): 2 is outside 0 to 1"},
    {"a field setting", {"/spare/5=41"}, 2, nothing, "/spare/5 (page 10): 41 is outside 0 to 40"},
    {"a number that is none",
     {"/field_data/0/field_length=abc"},
     2,
     nothing,
     "'abc' is not a whole number from 0 to 50"},
    {"a fraction", {"/sort_order/1=1.5"}, 2, nothing, "1.5 is not a whole number"},
    {"two signs", {"/sort_order/1=--1"}, 2, nothing, "'--1' is not a whole number"},
    {"a number beyond any range",
     {"/sort_order/1=99999999999999999999"},
     2,
     nothing,
     "is outside 0 to 40"},
    {"a name of 26 characters",
     {"/ov_name=" + std::string(26, 'N')},
     2,
     nothing,
     "/ov_name: 26 characters: it takes at most 25 characters of code page 437, each from 0x20 to "
     "0xFF"},
    {"a control byte in a title",
     {"/field_data/0/field_name=a\tb"},
     2,
     nothing,
     "the control byte 0x09 at character 2"},
    {"a control byte's glyph in a title",
     {"/field_data/0/field_name=☺"},
     2,
     nothing,
     "the control byte 0x01 at character 1"},
    {"a character that code page 437 lacks", {"/ov_name=5 €"}, 2, nothing, "U+20AC"},
    {"bad UTF-8", {"/ov_name=\xff"}, 2, nothing, "not valid UTF-8"},
    {"all or nothing: one bad value stops the good one",
     {"/field_data/2/field_length=12", "/ov_name=Good", "/field_data/3/field_length=60"},
     2,
     nothing,
     "/field_data/3/field_length (field 4): 60 is outside"},
    {"a list pointer without --raw",
     {"/first_rec=-1"},
     2,
     nothing,
     "/first_rec: no page of dvgen edits this value: changing it takes --raw"},
    {"a raw byte without --raw", {"/raw/eof=1B"}, 2, nothing, "/raw/eof: no page of dvgen"},
    {"a parameter without --raw", {"/DefParams/ComPort=1"}, 2, nothing, "takes --raw"},
    {"a format's text without --raw", {"/list_format/text=A"}, 2, nothing, "takes --raw"},
    {"a length word without --raw", {"/def_merge_length=3"}, 2, nothing, "takes --raw"},
    {"--raw: a word beyond 16 bits",
     {"--raw", "FILE", "/first_rec=32768"},
     2,
     nothing,
     "/first_rec: 32768 is outside -32768 to 32767"},
    {"--raw: a byte beyond 8 bits",
     {"--raw", "FILE", "/field_data/0/field_type=256"},
     2,
     nothing,
     "256 is outside 0 to 255"},
    {"--raw: a text longer than its field",
     {"--raw", "FILE", "/DefParams/EOFString=abcde"},
     2,
     nothing,
     "/DefParams/EOFString: 5 characters: it takes at most 4"},
    {"an accent of its own is no code page 437 character",
     {"/first_rec=12.0", "/field_data/1/field_name=Cafe\xcc\x81"},
     2,
     nothing,
     "U+0301"},
    {"--raw: raw bytes of the wrong size",
     {"--raw", "FILE", "/raw/eof=1B1B"},
     2,
     nothing,
     "/raw/eof: 2 bytes: it takes 1 byte in hex"},
    {"--raw: fewer raw bytes than the key holds",
     {"--raw", "FILE", "/raw/spare=01"},
     2,
     nothing,
     "/raw/spare: 1 byte: it takes 66 bytes in hex"},
    {"--raw: bad hex", {"--raw", "FILE", "/raw/eof=zz"}, 2, nothing, "bad hex 'zz'"},
    {"--raw: a raw rest that does not fit beside its text",
     {"--raw", "FILE", "/raw/ov_name=55"},
     2,
     nothing,
     "/raw/ov_name: 1 byte, where /ov_name and its zero byte leave 19"},
    {"--raw: a format's text too long for its field",
     {"--raw", "FILE", "/list_format/text=" + std::string(60, '\t')},
     2,
     nothing,
     "/list_format/text: text too long for a format field"},
    {"--raw: a format's text and a length word that disagree",
     {"--raw", "FILE", "/list_format/text=A", "/list_length=9"},
     2,
     nothing,
     "/list_length: cannot be written as given: /list_format/text writes over it"},
    {"a read-only view", {"--raw", "FILE", "/list_format/hex=00"}, 2, nothing, "read-only"},
    {"another read-only view", {"/list_format/complete=false"}, 2, nothing, "read-only"},
    {"a path the record lacks",
     {"/nothing=1"},
     2,
     nothing,
     "/nothing: the record has no such value; 'dvtool paths' lists them"},
    {"an element past the end", {"/field_data/40/field_length=1"}, 2, nothing, "no such value"},
    {"an index with a leading zero", {"/sort_order/01=1"}, 2, nothing, "no such value"},
    {"a path that names several values",
     {"/field_data/2=1"},
     2,
     nothing,
     "/field_data/2: names several values"},
    {"the whole record", {"=1"}, 2, nothing, "an empty PATH names the whole record"},
    {"no =", {"/ov_name"}, 2, nothing, "'/ov_name': give PATH=VALUE"},
    {"a path given twice", {"/ov_name=a", "/ov_name=b"}, 2, nothing, "/ov_name: given twice"},
    {"a path that could end a line", {"/x\n=1"}, 2, nothing, "/x\\n: the record has no such"},
    {"no PATH=VALUE", {}, 2, nothing, "set takes a FILE and one PATH=VALUE or more"},
    {"an unknown option", {"--json", "FILE", "/ov_name=a"}, 2, nothing, "unknown option '--json'"},
};

// The arguments of a case, FILE put in.
std::vector<std::string> with_file(const std::vector<std::string>& args, const std::string& file,
                                   const char* command) {
  // The command goes first, so that index 1 is the place straight behind it, where the file
  // belongs when a case does not place it.
  std::vector<std::string> out = {command};
  bool placed = false;
  for (const std::string& a : args) {
    if (a == "FILE") {
      out.push_back(file);
      placed = true;
    } else {
      out.push_back(a);
    }
  }
  // {"/ov_name=AB"} becomes set, the file, /ov_name=AB. An empty list becomes set and the file
  // alone, which is the case without any PATH=VALUE. Cases that try options before or behind the
  // file write "FILE" where it is to stand.
  if (!placed) out.insert(out.begin() + 1, file);
  return out;
}

// Goes through the whole table with one file name. The checks are EXPECTs that carry the case's
// description, so one failing case is named and the others still run.
TEST(DvtoolSet, EachCaseEndsWithTheBytesOfTheFile) {
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  for (const SetCase& c : set_cases) {
    // Written anew each time, since a case that was taken has changed the file.
    write_file(file, file_of(start()));
    const Result r = dvtool(with_file(c.args, file, "set"));
    dv_definition expected = start();
    // The change is applied to a record of its own and not to what dvtool wrote, so a byte that
    // dvtool moved without being asked differs from it.
    c.change(expected);
    const std::string bytes = read_file(file);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    // Holds for refused cases as well: their change does nothing, so the file must equal the one
    // written above.
    EXPECT_EQ(bytes, file_of(expected)) << c.what;
    // Says plainly when the length is wrong, which is hard to see in a mismatch of two long binary
    // strings.
    EXPECT_EQ(bytes.size(), record::record_size + list_data.size()) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    // An empty says demands silence on standard error. Otherwise there must be exactly one message
    // line, so a second warning or a usage text behind the first fails the case.
    if (c.says.empty()) {
      EXPECT_EQ(r.err, "") << c.what;
    } else {
      EXPECT_TRUE(one_line(r.err)) << c.what << ": " << r.err;
      // rfind with position 0 can match only at the very start, which makes it a test of the
      // beginning of the line. The same form is used in the tests below.
      EXPECT_EQ(r.err.rfind("dvtool: ", 0), 0u) << c.what << ": " << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    }
  }
}

TEST(DvtoolSet, SaysWhatACodedTextDrops) {
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  write_file(file, file_of(start()));
  // An unknown escape in a format's text is no error: it is left out with a warning, the rest is
  // written and the status stays 0. Characters count from 1, so in A\x the backslash is character
  // 2.
  const Result r = dvtool({"set", "--raw", file, "/def_list_format/text=A\\x"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "dvtool: warning: /def_list_format/text: dropped '\\x' at character 2: no such "
            "escape\n");
  dv_definition expected = start();
  // What is left of the text is the A, and with the ending zero byte the length word becomes 2.
  // Bytes further back in the field stay as they were.
  const std::uint8_t coded[] = {0x41, 0x00};
  std::memcpy(expected.def_list_format, coded, sizeof coded);
  expected.def_list_length.set(2);
  EXPECT_EQ(read_file(file), file_of(expected));
}

// A file that is no list file is not written, and none is made. Only a
// list file of another version is told how it could be.
TEST(DvtoolSet, OnlyListFilesAreWritten) {
  TempDir dir;
  const std::string good = test::bytes_of(record::default_record());
  dv_definition v7 = record::default_record();
  v7.version.set(7);
  // Has the same version as v7 but another sig. The message still speaks of version 7, yet the
  // hint about --raw must be missing, so the version alone does not earn it.
  dv_definition unsigned7 = v7;
  unsigned7.dv_file.sig.set(1375);
  // Filled by whole lines to 3010 bytes, which is longer than the 2142 bytes of a record. It
  // therefore gets past the check of the length and has to be refused for its content.
  std::string letter;
  while (letter.size() < 3000) letter += "Dear members,\n";
  const std::string hint = "; --raw writes it when given /version, or with --force";
  // A FIFO is a trap for a program that simply opens its file: opening one for reading waits until
  // a writer comes. The command on it below must come back with a message instead.
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // short.dvl is one byte less than a record, 2141 of 2142, so the length check is tried at its
  // edge.
  const struct {
    const char* name;
    std::string bytes;
    bool made;  // false: there is no such file
    std::string says;
    bool hinted = false;  // the ways of writing it are named
  } cases[] = {
      {"short.dvl", good.substr(0, 2141), true, "not a list file: 2141 bytes, shorter than"},
      {"empty.dvl", "", true, "not a list file: 0 bytes"},
      {"v7.dvl", test::bytes_of(v7) + "data", true, "not a list file: version 7", true},
      {"unsigned7.dvl", test::bytes_of(unsigned7), true, "not a list file: version 7"},
      {"letter.txt", letter, true, "not a list file: version "},
      {"missing.dvl", "", false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::string file = (dir / c.name).string();
    if (c.made) write_file(file, c.bytes);
    for (const char* command : {"set", "apply"}) {
      // Both commands run on the same file without writing it again between them, which works
      // because the first must have left it untouched. The value itself would be accepted, so the
      // refusal can only come from the file.
      const Result r = std::string(command) == "set"
                           ? dvtool({"set", file, "/ov_name=x"})
                           : dvtool({"apply", file, "-"}, R"({"ov_name": "x"})");
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_TRUE(one_line(r.err)) << r.err;
      EXPECT_EQ(r.err.rfind("dvtool: '" + file + "': " + c.says, 0), 0u) << r.err;
      // Checks both ways: the hint must be there where hinted is set and must be absent everywhere
      // else.
      EXPECT_EQ(r.err.find(hint) != std::string::npos, c.hinted) << r.err;
      // For missing.dvl this means that neither command may create the file it was asked to
      // change.
      EXPECT_EQ(fs::exists(file), c.made) << c.name;
      if (c.made) {
        EXPECT_EQ(read_file(file), c.bytes) << c.name;
      }
    }
  }
  const Result r = dvtool({"set", fifo, "/ov_name=x"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dvtool: '" + fifo + "': Not a regular file\n");
  EXPECT_EQ(dvtool({"set", dir.path().string(), "/ov_name=x"}).status, 1);
}

// --- apply -------------------------------------------------------------------

json form_of(const std::string& file) {
  // Takes the JSON from dvtool itself, so patches built on it have the full shape of the record
  // and hold its odd values as dvtool shows them.
  const Result r = dvtool({"show", "--json", file});
  EXPECT_EQ(r.status, 0) << r.err;
  // The json type here is the ordered one, which keeps the keys as printed. The paths test relies
  // on that when it compares the order of the lines.
  return json::parse(r.out);
}

// The sort order of start() with entry i set to n.
json sort_order_with(std::size_t i, int n) {
  // All 40 entries are given because a patch replaces an array whole; a shorter one is refused.
  // The others are 0, as start() has them.
  json a = json::array();
  for (int k = 0; k < 40; ++k) a.push_back(0);
  a[i] = n;
  return a;
}

// Changes a text, an array, an array of objects and a nested object in one patch. What the patch
// leaves out must keep its bytes, the list data included.
TEST(DvtoolApply, APartialPatchChangesWhatItGives) {
  TempDir dir;
  const std::string file = (dir / "list.dvl").string(), patch = (dir / "patch.json").string();
  write_file(file, file_of(start()));
  // Starts from the file's own elements, so entry 1 still carries its length of -3 and its type of
  // 99. Both are out of range but unchanged, and the patch must go through with them.
  json fields = form_of(file)["field_data"];
  fields[1]["field_name"] = "Caffè";  // è is 0x8A
  fields[39]["field_type"] = 4;
  // A braced list whose elements are all pairs beginning with a string becomes a JSON object, so
  // the inner braces around BaudRate make an object and not an array.
  const json p = {{"ov_name", "Members"},
                  {"sort_order", sort_order_with(2, 7)},
                  {"field_data", fields},
                  {"DefParams", {{"BaudRate", 6}}}};
  write_file(patch, p.dump());

  dv_definition expected = start();
  text(expected.dv_file.ov_name, "Members", 8);
  expected.sort_order[2].set(7);
  // Six bytes with the zero. The new name is one byte longer than the old, so it writes over the
  // first byte of the old rest, and the others behind it stay.
  text(expected.field_data[1].field_name, "Caff\x8A", 6);
  expected.field_types[39] = 4;
  // The only value in the patch that no page edits, and so the only reason why these runs need
  // --raw.
  expected.DefParams.BaudRate.set(6);

  // From a file, from "-" and from standard input without a name.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"apply", "--raw", file, patch},
        {"apply", "--raw", file, "-"},
        {"apply", file, "--raw"}}) {
    // The run before has already made the change, so without a fresh file a command that did
    // nothing would pass.
    write_file(file, file_of(start()));
    // The patch is offered on standard input in all three runs; the first reads it from the named
    // file instead. The last has no operand behind the file, which must mean the same as "-".
    const Result r = dvtool(args, p.dump());
    EXPECT_EQ(r.status, 0) << args.back() << ": " << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(file), file_of(expected)) << args.back();
  }
  // Without --raw the parameter is refused, and so nothing at all is written.
  write_file(file, file_of(start()));
  // The name, the sort entry and the field changes would pass without --raw. That none of them is
  // written shows that the whole patch is checked before the file is touched.
  const Result r = dvtool({"apply", file, patch});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "dvtool: /DefParams/BaudRate: no page of dvgen edits this value: changing it takes "
            "--raw\n");
  EXPECT_EQ(read_file(file), file_of(start()));
}

TEST(DvtoolApply, RefusesAPatchThatDoesNotKeepTheRecordsShape) {
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  write_file(file, file_of(start()));
  // These three copies of the real field_data differ from it in one point each: 39 elements
  // instead of 40, a key missing in element 3, and a key too many there. The messages count fields
  // from 1, so index 3 is field 4.
  json short_fields = form_of(file)["field_data"];
  short_fields.erase(39);
  json lacking = form_of(file)["field_data"];
  lacking[3].erase("field_type");
  json extra = form_of(file)["field_data"];
  extra[3]["field_colour"] = 1;
  // Each patch has a fault in its shape, its types or its JSON. Some also hold a good change, such
  // as the sort order beside a spare array of eight, to see that it is not written alone.
  const struct {
    std::string patch;
    std::string says;
  } cases[] = {
      {R"({"sort_order": [1, 2, 3]})",
       "/sort_order: 3 elements, where the record has 40: a patch replaces an array whole, so "
       "give all of them (or use set)"},
      {json{{"field_data", short_fields}}.dump(), "/field_data: 39 elements"},
      {json{{"sort_order", sort_order_with(0, 1)}, {"spare", {1, 2, 3, 4, 1, 5, 6, 7}}}.dump(),
       "/spare: 8 elements, where the record has 7"},
      {json{{"field_data", lacking}}.dump(), "/field_data/3 (field 4): lacks 'field_type'"},
      {json{{"field_data", extra}}.dump(),
       "/field_data/3/field_colour (field 4): the record has no such"},
      {R"({"DefParams": {"spare": [5]}})", "/DefParams/spare: 1 element, where the record has 2"},
      {R"({"ov_name": null})", "/ov_name: null would remove it"},
      {R"({"raw": {"eof": null}})", "/raw/eof: null would remove it"},
      {R"({"sort_order": null})", "/sort_order: null"},
      {R"({"frob": 1})", "/frob: the record has no such value"},
      {R"({"DefParams": {"Colour": 1}})", "/DefParams/Colour: the record has no such value"},
      {R"({"DefParams": 5})", "/DefParams: 5 given for an object"},
      {R"({"sort_order": 5})", "/sort_order: 5 given for an array"},
      {R"({"ov_name": ["a"]})", "/ov_name: an array is no text"},
      {R"({"first_rec": "12"})", "/first_rec: '12' is not a whole number"},
      {R"([])", "the patch is an array: a merge patch of the record is a JSON object"},
      {R"("x")", "the patch is 'x'"},
      {R"({"ov_name": "a\u0000"})", "/ov_name: the character U+0000 has no code page 437 byte"},
      {R"({"ov_name": )", "the patch is not JSON: parse error at line 1"},
      {"", "the patch is not JSON"},
      {"{\"ov_name\": \"\xff\"}", "the patch is not JSON"},
  };
  for (const auto& c : cases) {
    // --raw is given so that a refusal comes from the patch itself and not from a value that would
    // need the option. The file is written once before the loop: each refusal must leave it as it
    // was for the next.
    const Result r = dvtool({"apply", "--raw", file}, c.patch);
    EXPECT_EQ(r.status, 2) << c.patch << ": " << r.err;
    EXPECT_TRUE(one_line(r.err)) << r.err;
    EXPECT_NE(r.err.find("dvtool: " + c.says), std::string::npos) << c.patch << ": " << r.err;
    EXPECT_EQ(read_file(file), file_of(start())) << c.patch;
  }
  // A patch too long to be one, and one that is not there.
  EXPECT_EQ(dvtool({"apply", file}, std::string(2 << 20, ' ')).status, 2);
  // A patch file that cannot be opened counts as file trouble, status 1, while the patches above
  // were read and refused, status 2.
  const Result missing = dvtool({"apply", file, (dir / "none.json").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("none.json': No such file or directory"), std::string::npos);
  EXPECT_EQ(dvtool({"apply", file, "a", "b"}).status, 2);
}

// Sets the file's times back an hour: a write would move them.
void age(const std::string& file) {
  // The hour makes a write visible beyond doubt. With fresh times, a write soon after might land
  // on the same time stamp and go unnoticed.
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  // The first entry is the access time, the second the modification time; the tests look at the
  // second.
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Returns the time down to the nanosecond. A failed stat is reported with EXPECT because gtest's
// ASSERT cannot be used in a function that returns a value; the time is then zero.
struct timespec modified(const std::string& file) {
  struct stat st {};
  EXPECT_EQ(stat(file.c_str(), &st), 0);
  return st.st_mtim;
}

// Showing a record and applying that output must be a round trip even for values that set would
// refuse, since nothing in it is a change.
TEST(DvtoolApply, ItsOwnDocumentChangesNothingAndNeedsNoRaw) {
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  // Values that the pages would refuse, a name without a zero byte.
  dv_definition r = start();
  // All 26 bytes are letters, without a zero byte. Giving such a name anew takes --raw; given back
  // as it was, it must pass without.
  std::memset(r.dv_file.ov_name, 'Q', 26);
  r.field_data[7].field_length.set(-32768);
  r.field_types[8] = 200;
  r.auto_ann[3].set(99);
  write_file(file, file_of(r));
  age(file);
  // Taken after age(), so it is the hour-old time. Running show in between only reads the file and
  // does not move its modification time.
  const struct timespec before = modified(file);
  const std::string doc = dvtool({"show", "--json", file}).out;
  const Result a = dvtool({"apply", file, "-"}, doc);
  EXPECT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.err, "");
  EXPECT_EQ(read_file(file), file_of(r));
  // Nothing was written at all.
  const struct timespec after = modified(file);
  // Equal bytes would not be enough here, as a program that wrote the same bytes again would pass
  // that check. The unmoved time rules this out.
  EXPECT_EQ(after.tv_sec, before.tv_sec);
  EXPECT_EQ(after.tv_nsec, before.tv_nsec);
}

TEST(DvtoolApply, AnotherFilesDocumentCopiesItsRecordAndKeepsTheListData) {
  TempDir dir;
  const std::string a = (dir / "a.dvl").string(), b = (dir / "b.dvl").string();
  dv_definition ra = start();
  // A text whose elements have no escape: coded again, they would be gone.
  std::memset(ra.def_merge_format, 0x81, 150);
  // An A followed by 149 bytes of 0x81, with the length word at 150. The copy must bring over
  // these exact bytes, so it cannot rest on the text form of the format alone.
  ra.def_merge_format[0] = 'A';
  ra.def_merge_length.set(150);
  ra.first_rec.set(3);
  ra.first_avail.set(4);
  // The list data behind a differs from that of b in content and length, so data carried over
  // along with the record would show in b.
  write_file(a, file_of(ra));
  const std::string doc = dvtool({"show", "--json", a}).out;
  const std::string b_list = "the list data of b";
  const dv_definition rb = record::default_record();

  // Without --raw: the list pointers, the formats, ... are no page's.
  write_file(b, test::bytes_of(rb) + b_list);
  const Result refused = dvtool({"apply", b, "-"}, doc);
  // Everything in the document that differs from b is asked for at once, and some of it takes
  // --raw, so not even the values that a page could edit are written.
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(read_file(b), test::bytes_of(rb) + b_list);

  // With it, all 2142 bytes, the list pointers among them.
  const Result copied = dvtool({"apply", "--raw", b, "-"}, doc);
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(read_file(b), test::bytes_of(ra) + b_list);

  // Less the list pointers, which stay b's.
  write_file(b, test::bytes_of(rb) + b_list);
  // A key that is left out keeps the value of the target file. The list pointers belong to the
  // list data behind them, and that stays b's, so this is the form for copying a definition
  // between two lists.
  json no_pointers = json::parse(doc);
  no_pointers.erase("first_rec");
  no_pointers.erase("first_avail");
  EXPECT_EQ(dvtool({"apply", "--raw", b}, no_pointers.dump()).status, 0);
  dv_definition expected = ra;
  expected.first_rec = rb.first_rec;
  expected.first_avail = rb.first_avail;
  EXPECT_EQ(read_file(b), test::bytes_of(expected) + b_list);
}

// The README's example, as a shell runs it.
TEST(DvtoolApply, TheReadmeCopyOfADefinition) {
  // jq is used by the pipeline below, and the test has no meaning without it.
  DV_NEED_PROGRAM("jq");
  TempDir dir;
  const std::string a = (dir / "dove1.dvl").string(), b = (dir / "club.dvl").string();
  dv_definition ra = start();
  write_file(a, file_of(ra));
  dv_definition rb = record::default_record();
  // Pointers unlike those of a, which are 12 and 30, so it can be told whose are in the file at
  // the end.
  rb.first_rec.set(5);
  rb.first_avail.set(6);
  write_file(b, test::bytes_of(rb) + "club's list");
  const std::string d = built_program("dvtool");
  const std::string command = "'" + d + "' show --json '" + a +
                              "' | jq 'del(.first_rec, .first_avail)' | '" + d + "' apply --raw '" +
                              b + "' -";
  // The status of a pipeline is that of its last command, here apply. Should show or jq go wrong,
  // it comes out through apply or through the byte comparison below.
  ASSERT_EQ(std::system(command.c_str()), 0);
  ra.first_rec.set(5);
  ra.first_avail.set(6);
  EXPECT_EQ(read_file(b), test::bytes_of(ra) + "club's list");
}

// --- new -----------------------------------------------------------------------

TEST(DvtoolNew, MakesTheDefaultRecordAndNothingElse) {
  // The file must hold the record alone, with no list data behind it, and the command must print
  // nothing.
  TempDir dir;
  const std::string file = (dir / "new.dvl").string();
  const Result r = dvtool({"new", file});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(read_file(file), test::bytes_of(record::default_record()));
  // Read and write for all, less the umask, as dvgen makes them.
  const mode_t mask = umask(0);
  // The mask can be read only by setting it, so the old value is put back at once. Left at 0, it
  // would give the files made afterwards wider permissions.
  umask(mask);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // With a mask of 022, for example, 0666 becomes 0644.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  // And dvtool reads it as dvgen's.
  EXPECT_EQ(dvtool({"check", file}).status, 0);
}

// A file from DOS has its name in upper case. dvtool writes only the file
// that it is given, and never makes a second one of the same letters: it
// names those that are there.
TEST(DvtoolWrite, ANameThatDiffersOnlyInCaseIsNamedNeverTaken) {
  // Counts on a file system that tells upper from lower case: the cases put names such as
  // DOVE1.DVL and Dove1.dvl side by side in one folder.
  const std::string good = test::bytes_of(record::default_record());
  // Three names at most are listed and the rest are counted, so four give "and 1 more". They are
  // expected in byte order, upper case before lower. dove2.dvl differs in a character and must not
  // be mentioned.
  const struct {
    const char* what;
    std::vector<std::string> there;
    std::vector<std::string> args;  // the file name is "dove1.dvl", in the folder
    std::string says;
  } cases[] = {
      {"new beside one",
       {"DOVE1.DVL"},
       {"new"},
       "'DOVE1.DVL' differs from it only in case: give that name to change it, or another for a "
       "new file"},
      {"new beside two",
       {"DOVE1.DVL", "Dove1.dvl"},
       {"new"},
       "'DOVE1.DVL' and 'Dove1.dvl' differ from it only in case: give one of those names to "
       "change it, or another for a new file"},
      {"set beside one",
       {"DOVE1.DVL"},
       {"set", "", "/ov_name=x"},
       "No such file or directory; 'DOVE1.DVL' differs from it only in case"},
      {"apply beside four",
       {"DOVE1.DVL", "DOVE1.dvl", "Dove1.DVL", "dove1.DVL"},
       {"apply", "", "-"},
       "No such file or directory; 'DOVE1.DVL', 'DOVE1.dvl', 'Dove1.DVL' and 1 more differ from "
       "it only in case"},
      {"set with none: as ever",
       {"dove2.dvl"},
       {"set", "", "/ov_name=x"},
       "No such file or directory"},
  };
  for (const auto& c : cases) {
    // A folder for each case, as the names left by one would turn up in the message of the next.
    TempDir dir;
    for (const std::string& n : c.there) write_file((dir / n).string(), good);
    const std::string file = (dir / "dove1.dvl").string();
    std::vector<std::string> args = c.args;
    // "new" stands alone in its row and gets a slot for the file here. The rows of set and apply
    // already have one at index 1, the empty string, which the next line fills.
    if (args.size() == 1) args.push_back(file);
    args[1] = file;
    // The patch on standard input is there for apply, whose operand is "-".
    const Result r = dvtool(args, R"({"ov_name": "x"})");
    EXPECT_EQ(r.status, 1) << c.what;
    EXPECT_EQ(r.err, "dvtool: '" + file + "': " + c.says + "\n") << c.what;
    // For set and apply this also means that a near miss in the name must not lead to a new file.
    EXPECT_FALSE(fs::exists(file)) << c.what;
    for (const std::string& n : c.there) {
      EXPECT_EQ(read_file((dir / n).string()), good) << c.what << ": " << n;
    }
  }
}

TEST(DvtoolNew, RefusesAnExistingName) {
  TempDir dir;
  const std::string file = (dir / "old.dvl").string();
  const std::string link = (dir / "link.dvl").string();
  write_file(file, "not to be touched");
  // The link points to a name that does not exist. A check that follows links would find the name
  // free, and creating the file would then make nowhere.dvl through the link, which the check
  // after the loop rules out.
  ASSERT_EQ(symlink((dir / "nowhere.dvl").c_str(), link.c_str()), 0);
  // A regular file, a dangling link and a folder: in each case the name is taken, and the message
  // must be the same.
  for (const std::string& name : {file, link, dir.path().string()}) {
    const Result r = dvtool({"new", name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.err, "dvtool: '" + name + "': File exists\n");
  }
  EXPECT_EQ(read_file(file), "not to be touched");
  EXPECT_FALSE(fs::exists(dir / "nowhere.dvl"));
  // Here the folder is missing and not only the file; new must report it and not make the folder.
  const std::string in_nothing = (dir / "none" / "x.dvl").string();
  const Result r = dvtool({"new", in_nothing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dvtool: '" + in_nothing + "': No such file or directory\n");
  EXPECT_EQ(dvtool({"new"}).status, 2);
  EXPECT_EQ(dvtool({"new", "a", "b"}).status, 2);
}

// --- the lock ------------------------------------------------------------------

struct Lock {
  // Printed with a failure, to tell which of the two locks was held.
  const char* kind;
  std::function<int(int)> take;  // 0 when taken
};

// Locks without waiting: when another holds the file it returns -1 at once. The start and length
// are left at 0, and a length of 0 reaches to the end of the file however far it grows.
int ofd_lock(int fd) {
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &whole);
}

// Another program holds the file, with either kind of lock: dvtool writes
// nothing and says so in one line.
TEST(DvtoolLock, AFileHeldElsewhereIsNotWritten) {
  TempDir dir;
  const std::string file = (dir / "held.dvl").string();
  // On a local Linux file system the two kinds do not see each other, so a program that tries only
  // one would write to a file held with the other. Hence the same checks run for both.
  const Lock locks[] = {
      {"flock", [](int fd) { return flock(fd, LOCK_EX | LOCK_NB); }},
      {"an open file description lock", ofd_lock},
  };
  for (const Lock& l : locks) {
    write_file(file, file_of(start()));
    // Both locks belong to this open file description, so dvtool, which opens the file for itself,
    // meets them as another's. Close-on-exec keeps the descriptor out of the programs started
    // below; a copy there would keep the lock alive after close(fd).
    const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(l.take(fd), 0) << l.kind;
    const std::string line =
        "dvtool: '" + file + "': the file is being edited by another program\n";
    const Result s = dvtool({"set", file, "/ov_name=Mine"});
    EXPECT_EQ(s.status, 1) << l.kind;
    EXPECT_EQ(s.err, line) << l.kind;
    const Result a = dvtool({"apply", file}, R"({"ov_name": "Mine"})");
    EXPECT_EQ(a.status, 1) << l.kind;
    EXPECT_EQ(a.err, line) << l.kind;
    EXPECT_EQ(read_file(file), file_of(start())) << l.kind;
    // Closing the only descriptor drops either kind of lock, with no unlock call.
    close(fd);
    // Let go, the same command goes through.
    EXPECT_EQ(dvtool({"set", file, "/ov_name=Mine"}).status, 0) << l.kind;
  }
}

// dvgen on a terminal of its own, here a pseudo-terminal.
class Dvgen {
 public:
  Dvgen(const std::string& dir, const std::string& file) {
    // The size is set before dvgen starts, so it sees a screen of 25 rows by 80 columns from the
    // beginning.
    struct winsize size {};
    size.ws_row = 25;
    size.ws_col = 80;
    // Worked out before the fork, which leaves the child with little more to do than to change
    // folder and start the program.
    const std::string path = built_program("dvgen");
    // In the parent this gives the child's process number and the master side of the terminal. In
    // the child it returns 0, with standard input, output and error on the other side. On failure
    // it is -1, which started() reports.
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm", 1);
      execl(path.c_str(), "dvgen", file.c_str(), static_cast<char*>(nullptr));
      // Reached only when execl failed. _exit leaves without running the test program's exit
      // handlers or flushing its buffers a second time, and 127 is the shell's status for a
      // command that was not found.
      _exit(127);
    }
  }
  // Ends a dvgen that a failed assertion left running and collects it, so no zombie remains. The
  // check for a positive number matters: kill with -1 would signal every process that this user
  // may reach.
  ~Dvgen() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  // A copy would hold the same process and descriptor, and both would be ended and closed twice.
  Dvgen(const Dvgen&) = delete;
  Dvgen& operator=(const Dvgen&) = delete;

  bool started() const { return pid_ > 0; }
  // Reads what it shows until `text` has come, for 10 seconds at most.
  bool shows(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Searches everything read so far and not only the newest piece, so a text that was split
    // between two reads is found, and one that came earlier is found at once.
    while (seen_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      struct pollfd p {
        master_, POLLIN, 0
      };
      // Waits 100 milliseconds at a time, so the deadline is looked at again even when dvgen shows
      // nothing.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const ssize_t got = read(master_, buf, sizeof buf);
      // When the program has gone, reading the master side ends with an error or with nothing;
      // waiting longer would be useless.
      if (got <= 0) return false;
      seen_.append(buf, static_cast<std::size_t>(got));
    }
    return true;
  }
  // What is written to the master side reaches dvgen as key strokes. Enter is "\r", as a terminal
  // sends it.
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Ends it as a signal does, and its status.
  int stop() {
    kill(pid_, SIGTERM);
    // Its last output must find a reader.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int wstatus = 0;
    // Looks for the end without waiting, since dvgen may still be writing to the terminal. If
    // nobody read, it could block on a full buffer and never come to its end.
    while (waitpid(pid_, &wstatus, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
      // A text that is not expected to come, so the call goes on reading until the terminal closes
      // or its own time is up.
      shows("\x01never");
    }
    // Tells the destructor that there is nothing left to end; once collected, the number may be
    // given to another process.
    pid_ = -1;
    return wstatus;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  // What dvgen has shown so far, control sequences included. It is never cleared, so shows()
  // cannot tell a second appearance of a text from the first.
  std::string seen_;
};

TEST(DvtoolLock, ADvgenOnTheFileKeepsDvtoolOut) {
  TempDir dir;
  const std::string file = (dir / "edited.dvl").string();
  write_file(file, file_of(start()));
  // Declared after dir, so it is destroyed first: dvgen is gone before its folder is dealt with,
  // even when an assertion ends the test early.
  Dvgen dvgen(dir.path().string(), "edited.dvl");
  DV_NEED(dvgen.started(), "a pseudo-terminal");
  ASSERT_TRUE(dvgen.shows("filename?")) << "no file prompt";
  dvgen.type("\r");
  // The name prompt comes once the file is open and locked.
  ASSERT_TRUE(dvgen.shows("Orvanta")) << "no name prompt";

  const std::string line = "dvtool: '" + file + "': the file is being edited by another program\n";
  const Result s = dvtool({"set", file, "/field_data/2/field_length=12"});
  EXPECT_EQ(s.status, 1);
  EXPECT_EQ(s.err, line);
  // --raw widens the values that may be written, but it must not get past the lock.
  const Result a = dvtool({"apply", "--raw", file}, R"({"first_rec": -1})");
  EXPECT_EQ(a.status, 1);
  EXPECT_EQ(a.err, line);
  EXPECT_EQ(read_file(file), file_of(start()));
  // Reading goes on as before.
  EXPECT_EQ(dvtool({"show", file}).status, 0);

  // Returns after the process has been waited for, so its lock is gone and the next command can be
  // expected to succeed.
  dvgen.stop();
  const Result after = dvtool({"set", file, "/field_data/2/field_length=12"});
  EXPECT_EQ(after.status, 0) << after.err;
  // Only the one change made by dvtool is expected, so this also shows that a dvgen ended by a
  // signal at this prompt left no change in the file.
  dv_definition expected = start();
  expected.field_data[2].field_length.set(12);
  EXPECT_EQ(read_file(file), file_of(expected));
}

// --- paths and the completion ---------------------------------------------------

bool is_view(const std::string& pointer) {
  // The views are derived from a format's bytes and are read-only, so "dvtool paths" does not list
  // them. /list_format/hex is one; a path under /raw/ is a value of its own even if it ends in the
  // same word.
  for (const char* end : {"/complete", "/hex"}) {
    const std::string e = end;
    // The first comparison keeps the subtraction after it from going below zero, which an unsigned
    // size cannot represent.
    if (pointer.size() > e.size() && pointer.compare(pointer.size() - e.size(), e.size(), e) == 0 &&
        pointer.rfind("/raw/", 0) != 0) {
      return true;
    }
  }
  return false;
}

TEST(DvtoolPaths, EveryValueOfShowJsonButTheViews) {
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  write_file(file, file_of(start()));
  const Result r = dvtool({"paths"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::vector<std::string> expected;
  // flatten turns the nested document into one object whose keys are JSON pointers such as
  // /field_data/3/field_name, the same form that the PATH arguments have.
  const json flat = form_of(file).flatten();
  for (const auto& [pointer, value] : flat.items()) {
    if (!is_view(pointer)) expected.push_back(pointer);
  }
  // Compares the order too: the paths must come in the order in which show --json prints the
  // values.
  EXPECT_EQ(lines(r.out), expected);
  EXPECT_EQ(expected.front(), "/ov_name");
  // Exactly six views are left out. If is_view matched too much or too little, the expected list
  // would be wrong with it, and this count would tell.
  EXPECT_EQ(expected.size(), flat.size() - 6);
  EXPECT_EQ(dvtool({"paths", "x"}).status, 2);
}

// Every path, set to the value that the file holds, in one run: each is
// taken, and nothing changes.
TEST(DvtoolPaths, SetTakesEachOfThem) {
  // No --raw is given although many of the paths would need it for a change. The record also holds
  // values out of range, so this tries each path's reading of its own value.
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
  write_file(file, file_of(start()));
  const json flat = form_of(file).flatten();
  std::vector<std::string> args = {"set", file};
  for (const std::string& p : lines(dvtool({"paths"}).out)) {
    const json& v = flat.at(p);
    // A string goes in as it is, because dump() would put quotes and escapes around it. Numbers
    // and booleans have the same form in JSON as on the command line.
    args.push_back(p + "=" + (v.is_string() ? v.get<std::string>() : v.dump()));
  }
  const Result r = dvtool(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read_file(file), file_of(start()));
}

// The folder comes from the build, so the script in the source tree is tested and not a copy
// installed on the machine.
const fs::path completion = fs::path(DVGEN_SOURCE_DIR) / "dvtool" / "dvtool.bash-completion";

// bash-completion's helpers, which the completion uses, as a shell that
// completes loads them.
const char* const bash_completion = "/usr/share/bash-completion/bash_completion";

// What bash completes for the words, the last one being completed, in
// folder `in` (the test's own when empty).
std::vector<std::string> complete(const std::vector<std::string>& words, const fs::path& in = {}) {
  // Plays the part of the interactive shell: a script loads the helpers and the completion, fills
  // in the variables that bash would set, calls _dvtool and prints its answer one candidate to a
  // line. The words are put between single quotes, so none may contain one.
  TempDir dir;
  std::string line;
  for (const std::string& w : words) line += (line.empty() ? "" : " ") + w;
  std::string script = "source '" + std::string(bash_completion) + "'\nsource '" +
                       completion.string() + "'\nCOMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  // The word being completed is the last and the cursor stands at the end of the line. For dvtool,
  // apply, --r the index is 2.
  script += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) + "\nCOMP_LINE='" + line +
            "'\nCOMP_POINT=" + std::to_string(line.size()) +
            "\n_dvtool\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n";
  write_file(dir / "complete.sh", script);
  // The script and its output stay in a folder of their own, so they do not appear among the file
  // names completed in the folder given as in.
  const std::string out = (dir / "out").string();
  const std::string command = (in.empty() ? "" : "cd '" + in.string() + "' && ") + "bash '" +
                              (dir / "complete.sh").string() + "' >'" + out + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> got = lines(read_file(out));
  // With no candidates printf still runs its format once and prints an empty line. That line means
  // "none" and not an empty candidate.
  if (got.size() == 1 && got[0].empty()) got.clear();
  // Sorted, so the tests below do not depend on the order in which the script finds its
  // candidates; their expected lists must be in byte order.
  std::sort(got.begin(), got.end());
  return got;
}

TEST(DvtoolCompletion, CompletesSetsPathsFromDvtoolPaths) {
  DV_NEED_PROGRAM("bash");
  DV_NEED(fs::exists(bash_completion), "bash-completion, " << bash_completion);
  const std::string d = built_program("dvtool");
  EXPECT_EQ(complete({d, "set", "list.dvl", "/field_data/3/field_l"}),
            std::vector<std::string>{"/field_data/3/field_length="});
  EXPECT_EQ(complete({d, "set", "--raw", "list.dvl", "/raw/fil"}),
            (std::vector<std::string>{"/raw/filler1=", "/raw/filler2="}));
  // The 5 belongs to --wait and must not be taken for the FILE, or list.dvl would be followed by
  // files and not by paths. The read-only views hex and complete are not offered.
  EXPECT_EQ(complete({d, "set", "--wait", "5", "list.dvl", "/list_format/"}),
            std::vector<std::string>{"/list_format/text="});
  EXPECT_EQ(complete({d, "apply", "--r"}), (std::vector<std::string>{"--raw"}));
  EXPECT_EQ(complete({d, "set", "--"}),
            (std::vector<std::string>{"--", "--force", "--help", "--raw", "--wait"}));
  EXPECT_EQ(complete({d, "show", "--"}),
            (std::vector<std::string>{"--", "--help", "--json", "--lines", "--textconv"}));
  EXPECT_EQ(complete({d, "diff", "--s"}), std::vector<std::string>{"--stat"});
  // Several FILEs, then "--" and the paths.
  EXPECT_EQ(complete({d, "set", "a.dvl", "b.dvl", "--", "/field_data/3/field_l"}),
            std::vector<std::string>{"/field_data/3/field_length="});
  // The first "--" ends the options and the second ends the FILEs, so paths are offered after it,
  // one for each of the seven spare values.
  EXPECT_EQ(complete({d, "set", "--", "a.dvl", "--", "/spare/"}).size(), 7u);
  EXPECT_EQ(complete({d, "journal", "--"}),
            (std::vector<std::string>{"--", "--drop", "--finish", "--help"}));
  EXPECT_EQ(complete({d, "pa"}), std::vector<std::string>{"paths"});
  // The value of --wait is a number that cannot be guessed, so neither files nor paths may be
  // offered for it.
  EXPECT_EQ(complete({d, "set", "--wait", ""}), std::vector<std::string>{});
}

// File names are bash-completion's: a name with a blank is one candidate,
// and each command is offered files only where it takes them.
TEST(DvtoolCompletion, FileNamesStayWhole) {
  DV_NEED_PROGRAM("bash");
  DV_NEED(fs::exists(bash_completion), "bash-completion, " << bash_completion);
  TempDir dir;
  // complete() returns one element for each line, so a name split at its blank would come back as
  // two.
  write_file(dir / "my list.dvl", "");
  write_file(dir / "list.dvl", "");
  fs::create_directory(dir / "sub");
  const std::string d = built_program("dvtool");
  const std::vector<std::string> all = {"list.dvl", "my list.dvl", "sub"};
  EXPECT_EQ(complete({d, "show", "my"}, dir.path()), std::vector<std::string>{"my list.dvl"});
  EXPECT_EQ(complete({d, "apply", "list.dvl", ""}, dir.path()), all);
  // "-" takes the place of the first of diff's two operands, so a second file is still offered.
  EXPECT_EQ(complete({d, "diff", "-", ""}, dir.path()), all);
  EXPECT_EQ(complete({d, "set", "--raw", ""}, dir.path()), all);
  EXPECT_EQ(complete({d, "show", "su"}, dir.path()), std::vector<std::string>{"sub"});
  // show and check take several FILEs, diff two, or with --stat several.
  EXPECT_EQ(complete({d, "show", "list.dvl", ""}, dir.path()), all);
  EXPECT_EQ(complete({d, "check", "a", "b", ""}, dir.path()), all);
  EXPECT_EQ(complete({d, "journal", "--drop", ""}, dir.path()), all);
  // journal takes a single FILE, and so has nothing more to offer after one; with --drop in front,
  // files are offered.
  EXPECT_EQ(complete({d, "journal", "list.dvl", ""}, dir.path()), std::vector<std::string>{});
  EXPECT_EQ(complete({d, "diff", "a", "b", ""}, dir.path()), std::vector<std::string>{});
  EXPECT_EQ(complete({d, "diff", "--stat", "a", "b", ""}, dir.path()), all);
  // set: a second FILE, where the word cannot begin a PATH; the paths after --.
  EXPECT_EQ(complete({d, "set", "list.dvl", "my"}, dir.path()),
            std::vector<std::string>{"my list.dvl"});
  // After "--" only paths may follow, and none begins with "my", so the file of that name must not
  // be offered here.
  EXPECT_EQ(complete({d, "set", "list.dvl", "my list.dvl", "--", "my"}, dir.path()),
            std::vector<std::string>{});
  // apply: FILEs, and after -- one PATCH.
  EXPECT_EQ(complete({d, "apply", "a", "b", "--", ""}, dir.path()), all);
  // The one PATCH is already given as p, so nothing is left to complete.
  EXPECT_EQ(complete({d, "apply", "a", "b", "--", "p", ""}, dir.path()),
            std::vector<std::string>{});
  EXPECT_EQ(complete({d, "apply", "a", "b", ""}, dir.path()), std::vector<std::string>{});
}

// The script is shellcheck-clean.
TEST(DvtoolCompletion, PassesShellcheck) {
  DV_NEED_PROGRAM("shellcheck");
  // Run through a shell, so that shellcheck is looked up on the search path. Its findings go into
  // the failure message.
  const Result r = test::run_program("/bin/sh", {"-c", "shellcheck '" + completion.string() + "'"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
}

// The commands that the completion offers are dvtool's, all of them.
TEST(DvtoolCompletion, KnowsEveryCommand) {
  // Collects the commands from the usage lines of --help and from the word list in the script and
  // compares the two, so a command added to only one of them fails here.
  std::vector<std::string> from_help;
  for (const std::string& l : lines(dvtool({"--help"}).out)) {
    // The first usage line begins with "Usage: " and the later ones with seven blanks in its
    // place, so the command stands in the same column in both.
    const std::string lead =
        l.rfind("Usage: dvtool ", 0) == 0 ? "Usage: dvtool " : "       dvtool ";
    if (l.rfind(lead, 0) != 0) continue;
    // The word from behind the lead up to the next blank. On a line that ends with the command no
    // blank is found; the length is then huge and substr stops at the end of the line.
    const std::string command = l.substr(lead.size(), l.find(' ', lead.size()) - lead.size());
    // A command with a form for several files has two lines.
    if (command != "COMMAND" && command != "--help" &&
        std::find(from_help.begin(), from_help.end(), command) == from_help.end()) {
      from_help.push_back(command);
    }
  }
  const std::string text = read_file(completion);
  // Finds the list by its exact spelling in the script, so rewriting that line there has to be
  // followed here.
  const std::size_t at = text.find("local commands=\"");
  ASSERT_NE(at, std::string::npos);
  const std::size_t from = at + std::strlen("local commands=\"");
  std::vector<std::string> offered;
  // The blank added at the end closes the last word, which the loop below would otherwise miss.
  std::string words = text.substr(from, text.find('"', from) - from) + " ";
  for (std::size_t i = 0, blank; (blank = words.find(' ', i)) != std::string::npos; i = blank + 1) {
    // A word of length zero comes from two blanks in a row and is passed over.
    if (blank > i) offered.push_back(words.substr(i, blank - i));
  }
  std::sort(from_help.begin(), from_help.end());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(offered, from_help);
  // Two empty or equally shortened lists would match each other, so the number is checked as well;
  // it grows with each new command.
  EXPECT_EQ(offered.size(), 10u);
}

// -h is --help for every command, wherever its options may stand; after
// "--" it is an operand like any other.
TEST(DvtoolHelp, DashHIsHelpForEveryCommand) {
  for (const char* command :
       {"show", "diff", "check", "journal", "new", "set", "apply", "paths", "encode", "decode"}) {
    // Names the command in each failure below, as the checks themselves do not.
    SCOPED_TRACE(command);
    const Result help = dvtool({command, "--help"});
    const Result h = dvtool({command, "-h"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out, help.out);
    EXPECT_EQ(h.err, "");
    // Anything beside -h is an error and not ignored, so a mistyped command line does not end in a
    // help text with status 0.
    const Result more = dvtool({command, "-h", "x"});
    EXPECT_EQ(more.status, 2);
    EXPECT_EQ(more.err, std::string("dvtool: -h takes no other arguments; try 'dvtool ") + command +
                            " --help'\n");
  }
  // Here -h is text to be coded: 2D is the hyphen, 68 the h, and the ending zero byte makes the
  // length 3.
  EXPECT_EQ(dvtool({"encode", "--", "-h"}).out, "2D 68 00\nlength 3\n");
  EXPECT_EQ(dvtool({"show", "--", "-h"}).err, "dvtool: '-h': No such file or directory\n");
}

TEST(DvtoolHelp, EachWritingCommandHasItsOwn) {
  // The general help is fetched once; each command must be named in it as well as have a page of
  // its own.
  const std::string usage = dvtool({"--help"}).out;
  for (const char* command : {"new", "set", "apply", "paths"}) {
    const Result r = dvtool({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_EQ(r.out.rfind(std::string("Usage: dvtool ") + command, 0), 0u) << r.out;
    EXPECT_NE(r.out.find("Exit status:"), std::string::npos) << command;
    EXPECT_EQ(r.err, "") << command;
    EXPECT_NE(usage.find(std::string("dvtool ") + command), std::string::npos) << command;
  }
  for (const char* command : {"set", "apply"}) {
    EXPECT_NE(dvtool({command, "--help"}).out.find("--raw"), std::string::npos) << command;
  }
  // The counterpart to the loop above: a command that only reads must refuse --raw as unknown and
  // not take it in silence.
  EXPECT_NE(dvtool({"show", "--raw", "x"}).err.find("unknown option '--raw'"), std::string::npos);
}

}  // namespace
