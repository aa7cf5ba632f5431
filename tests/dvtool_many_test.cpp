// dvtool over many files, run as a program: show (text and JSON lines),
// check and diff --stat over a mix of files, set and apply over several
// files among which one is held by another program or is no list file; and
// the one-file forms, which stay as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dvtool/dvtool.h"
#include "record/record.h"
#include "support/files.h"
#include "support/run.h"
#include "support/session.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using record::dv_definition;
using test::built_program;
using test::dvtool;
using test::lines;
using test::read_file;
using test::Result;
using test::TempDir;
using test::write_file;

std::string concat(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::string out;
  for (const std::string& s : a) out += s;
  for (const std::string& s : b) out += s;
  return out;
}

dv_definition named(const char* name) {
  return test::named_record(name, 3, 4);
}

// The files that the cases pick from, by a short name.
class Files {
 public:
  Files() {
    dv_definition wide = named("Wide");
    wide.field_data[2].field_length.set(60);  // a finding of check
    wide.field_types[4] = 11;
    dv_definition v7 = named("Seven");
    v7.version.set(7);
    put("a.dvl", test::bytes_of(named("Club A")) + test::list_data(100));
    put("b.dvl", test::bytes_of(named("Club B")));
    put("wide.dvl", test::bytes_of(wide));
    put("v7.dvl", test::bytes_of(v7));
    put("letter.txt", "Dear members,\n");
    put("caf\xe9.dvl", test::bytes_of(named("Latin-1 name")));
  }
  std::string operator[](const std::string& name) const {
    if (name == "-") return name;
    return (dir_ / name).string();
  }
  std::vector<std::string> all(const std::vector<std::string>& names) const {
    std::vector<std::string> out;
    for (const std::string& n : names) out.push_back((*this)[n]);
    return out;
  }
  const TempDir& dir() const { return dir_; }

 private:
  void put(const std::string& name, const std::string& bytes) { write_file(dir_ / name, bytes); }
  TempDir dir_;
};

// --- show, check and diff --stat -------------------------------------------------

struct ReadCase {
  const char* what;
  std::vector<std::string> options;  // after the command
  std::vector<std::string> files;    // by their short names; "missing.dvl" is none
  int status;
};

// What one run over several files gives is what the runs over each file
// give, each in the form for many: show's text under a line that names the
// file, its JSON on one line with the name, each failed file's line on
// standard error; the status is the greatest.
TEST(DvtoolMany, ShowGivesEachFileInTurn) {
  const Files f;
  const ReadCase cases[] = {
      {"text of two", {}, {"a.dvl", "b.dvl"}, 0},
      {"text, a file that fails between", {}, {"a.dvl", "letter.txt", "missing.dvl", "b.dvl"}, 1},
      {"text, the first fails", {}, {"v7.dvl", "a.dvl"}, 1},
      {"JSON lines of two", {"--json"}, {"a.dvl", "b.dvl"}, 0},
      {"JSON lines with failures", {"--json"}, {"missing.dvl", "a.dvl", "v7.dvl", "wide.dvl"}, 1},
      {"JSON lines of one, asked for", {"--json", "--lines"}, {"a.dvl"}, 0},
      {"JSON lines, a name that is not UTF-8", {"--json"}, {"caf\xe9.dvl", "b.dvl"}, 0},
  };
  for (const ReadCase& c : cases) {
    std::vector<std::string> args = {"show"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::vector<std::string> files = f.all(c.files);
    args.insert(args.end(), files.begin(), files.end());
    const Result r = dvtool(args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    const bool json_lines = !c.options.empty();
    std::string out, err;
    for (const std::string& file : files) {
      const Result one = dvtool({"show", json_lines ? "--json" : "--", file});
      err += one.err;
      if (one.status != 0) continue;
      if (json_lines) {
        // The name as given where it is UTF-8, a byte that is not as \xHH.
        std::string name = file;
        const std::size_t e9 = name.find('\xe9');
        if (e9 != std::string::npos) name.replace(e9, 1, "\\xE9");
        out += json{{"file", name}, {"record", json::parse(one.out)}}.dump() + "\n";
      } else {
        out += (out.empty() ? "==> " : "\n==> ") + file + " <==\n" + one.out;
      }
    }
    EXPECT_EQ(r.out, out) << c.what;
    EXPECT_EQ(r.err, err) << c.what;
    EXPECT_EQ(lines(r.err).size(), static_cast<std::size_t>(std::count_if(
                                       files.begin(), files.end(),
                                       [](const std::string& n) {
                                         return n.find("missing") != std::string::npos ||
                                                n.find("letter") != std::string::npos ||
                                                n.find("v7") != std::string::npos;
                                       })))
        << c.what << ": one line for each file that fails";
  }
}

TEST(DvtoolMany, CheckGivesEachFilesFindingsAndTheWorstStatus) {
  const Files f;
  const std::string folder = f.dir().path().string();
  const ReadCase cases[] = {
      {"all clean", {}, {"a.dvl", "b.dvl", "a.dvl"}, 0},
      {"clean and with findings", {}, {"a.dvl", "wide.dvl", "v7.dvl", "letter.txt", "b.dvl"}, 1},
      {"trouble outweighs findings", {}, {"wide.dvl", "missing.dvl", "a.dvl"}, 2},
      {"a folder is trouble", {}, {"a.dvl", "."}, 2},
  };
  for (const ReadCase& c : cases) {
    std::vector<std::string> args = {"check"};
    const std::vector<std::string> files = f.all(c.files);
    args.insert(args.end(), files.begin(), files.end());
    const Result r = dvtool(args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    std::string out, err;
    for (const std::string& file : files) {
      const Result one = dvtool({"check", file});
      out += one.out;
      err += one.err;
    }
    EXPECT_EQ(r.out, out) << c.what;
    EXPECT_EQ(r.err, err) << c.what;
  }
  // Each file that dvgen would not take as it is has its own line or lines,
  // named as a compiler names them; a clean file has none.
  const Result r = dvtool({"check", f["a.dvl"], f["v7.dvl"], f["letter.txt"], f["b.dvl"]});
  EXPECT_EQ(
      lines(r.out),
      (std::vector<std::string>{
          f["v7.dvl"] + ":/version: version 7, not 6: dvgen would use the default values",
          f["letter.txt"] + ": 14 bytes, shorter than the 2142-byte definition record: dvgen would "
                            "use the default values"}));
}

TEST(DvtoolMany, DiffStatGivesALineAFileAndTheTotals) {
  const Files f;
  dv_definition changed = named("Club A");
  changed.field_data[6].field_length.set(12);
  write_file(f.dir() / "changed.dvl", test::bytes_of(changed) + "other list data");
  dv_definition far = named("Club A");
  for (int i = 0; i < 6; ++i) far.field_data[i].field_length.set(static_cast<std::int16_t>(i + 1));
  write_file(f.dir() / "far.dvl", test::bytes_of(far));
  const struct {
    const char* what;
    std::vector<std::string> files;  // the first is the base
    int status;
    std::vector<std::string> out;  // NAME stands for the folder
  } cases[] = {
      {"equal, the list data aside",
       {"a.dvl", "a.dvl", "changed.dvl"},
       1,
       {"NAME/a.dvl: equal", "NAME/changed.dvl: 1 value differs: /field_data/6/field_length",
        "2 files against NAME/a.dvl: 1 equal, 1 different"}},
      {"many values: the first four, and the count of the rest",
       {"a.dvl", "far.dvl", "wide.dvl"},
       1,
       {"NAME/far.dvl: 6 values differ: /field_data/0/field_length /field_data/1/field_length "
        "/field_data/2/field_length /field_data/3/field_length and 2 more",
        "NAME/wide.dvl: 4 values differ: /ov_name /field_data/2/field_length "
        "/field_data/4/field_type /raw/ov_name",
        "2 files against NAME/a.dvl: 0 equal, 2 different"}},
      {"all equal",
       {"b.dvl", "b.dvl"},
       0,
       {"NAME/b.dvl: equal", "1 file against NAME/b.dvl: 1 equal, 0 different"}},
      {"a file that is no list file is trouble, the others are compared",
       {"a.dvl", "letter.txt", "changed.dvl"},
       2,
       {"NAME/changed.dvl: 1 value differs: /field_data/6/field_length",
        "2 files against NAME/a.dvl: 0 equal, 1 different, 1 not read"}},
  };
  const std::string folder = f.dir().path().string();
  for (const auto& c : cases) {
    std::vector<std::string> args = {"diff", "--stat"};
    for (const std::string& n : c.files) args.push_back(f[n]);
    const Result r = dvtool(args);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
    std::vector<std::string> expected;
    for (std::string l : c.out) {
      for (std::size_t at; (at = l.find("NAME")) != std::string::npos;) l.replace(at, 4, folder);
      expected.push_back(l);
    }
    EXPECT_EQ(lines(r.out), expected) << c.what;
    EXPECT_EQ(lines(r.err).size(), c.status == 2 ? 1u : 0u) << c.what << ": " << r.err;
  }
  // A base that cannot be read ends it: one line, nothing else.
  const Result r = dvtool({"diff", "--stat", f["letter.txt"], f["a.dvl"]});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(lines(r.err).size(), 1u);
}

// --- set and apply -----------------------------------------------------------

// Holds a file as another program does, with flock().
class Holder {
 public:
  explicit Holder(const std::string& file) : fd_(open(file.c_str(), O_RDWR | O_CLOEXEC)) {
    held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~Holder() {
    if (fd_ >= 0) close(fd_);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

struct WriteCase {
  const char* what;
  // The arguments after the command; "FILES" stands for the files, which
  // are a.dvl, b.dvl and wide.dvl, and `odd`, when it is given, between
  // them.
  std::vector<std::string> args;
  std::string input;
  const char* odd;  // "held", "letter.txt", "missing.dvl" or ""
  int status;
  std::function<void(dv_definition&)> change;  // what a.dvl, b.dvl and wide.dvl become
  std::vector<bool> written;                   // of a, b and wide: "written" or "no change"
  std::string says;                            // part of the odd file's line
};

const auto named_members = [](dv_definition& r) { std::strcpy(r.dv_file.ov_name, "Members"); };

const WriteCase write_cases[] = {
    {"set over three",
     {"set", "FILES", "--", "/ov_name=Members"},
     "",
     "",
     0,
     named_members,
     {true, true, true},
     ""},
    {"set: a file held by another program is left, the others written",
     {"set", "FILES", "--", "/ov_name=Members"},
     "",
     "held",
     1,
     named_members,
     {true, true, true},
     "the file is being edited by another program"},
    {"set: a file that is no list file is left",
     {"set", "--wait", "0.1", "FILES", "--", "/ov_name=Members"},
     "",
     "letter.txt",
     1,
     named_members,
     {true, true, true},
     "not a list file: 14 bytes"},
    {"set: a missing file is not made",
     {"set", "FILES", "--", "/ov_name=Members", "/field_data/6/field_name=Tel"},
     "",
     "missing.dvl",
     1,
     [](dv_definition& r) {
       std::strcpy(r.dv_file.ov_name, "Members");
       std::strcpy(r.field_data[6].field_name, "Tel");
     },
     {true, true, true},
     "No such file or directory"},
    {"set: a value equal to a file's is no change there; one that its page "
     "would not take, and that one file holds, is refused for the others",
     {"set", "FILES", "--", "/field_data/2/field_length=60"},
     "",
     "",
     2,
     [](dv_definition& r) { r.field_data[2].field_length.set(60); },
     {false, false, false},
     "/field_data/2/field_length (field 3): 60 is outside 0 to 50"},
    {"apply over three, the patch from standard input",
     {"apply", "FILES", "--"},
     R"({"ov_name": "Members"})",
     "",
     0,
     named_members,
     {true, true, true},
     ""},
    {"apply, from a file named after --, beside a held file",
     {"apply", "FILES", "--", "PATCH"},
     "",
     "held",
     1,
     named_members,
     {true, true, true},
     "the file is being edited by another program"},
    {"apply over a file that is no list file",
     {"apply", "--raw", "FILES", "--", "PATCH"},
     "",
     "letter.txt",
     1,
     named_members,
     {true, true, true},
     "not a list file"},
};

TEST(DvtoolMany, SetAndApplyWriteEachFileOnItsOwn) {
  for (const WriteCase& c : write_cases) {
    const Files f;
    write_file(f.dir() / "patch.json", R"({"ov_name": "Members"})");
    const std::string odd = std::string(c.odd) == "held" ? "held.dvl" : c.odd;
    const std::string held_bytes = test::bytes_of(named("Held")) + "held list data";
    if (odd == "held.dvl") write_file(f.dir() / odd, held_bytes);
    std::vector<std::string> names = {"a.dvl", "b.dvl", "wide.dvl"};
    if (!odd.empty()) names.insert(names.begin() + 1, odd);
    std::map<std::string, std::string> before;
    for (const std::string& n : names) {
      if (n != "missing.dvl") before[n] = read_file(f[n]);
    }
    Holder holder(f["held.dvl"]);
    if (odd == "held.dvl") {
      ASSERT_TRUE(holder.held());
    }

    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      if (a == "FILES") {
        for (const std::string& n : names) args.push_back(f[n]);
      } else {
        args.push_back(a == "PATCH" ? f["patch.json"] : a);
      }
    }
    const Result r = dvtool(args, c.input);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;

    // One line a file, in their order: on standard output those done, on
    // standard error the one that is not, and a last line that counts it.
    std::vector<std::string> out;
    std::vector<std::string> err;
    for (std::size_t i = 0, k = 0; i < names.size(); ++i) {
      const std::string& n = names[i];
      if (n == odd) continue;
      const bool wide_refused = c.status == 2 && n != "wide.dvl";
      if (wide_refused) {
        err.push_back("dvtool: '" + f[n] + "': " + c.says);
      } else {
        out.push_back(f[n] + (c.written[k] ? ": written" : ": no change"));
      }
      ++k;
    }
    if (!odd.empty()) {
      const std::vector<std::string> e = lines(r.err);
      ASSERT_FALSE(e.empty()) << c.what;
      EXPECT_EQ(e[0].rfind("dvtool: '" + f[odd] + "': ", 0), 0u) << c.what << ": " << e[0];
      EXPECT_NE(e[0].find(c.says), std::string::npos) << c.what << ": " << e[0];
      err.push_back(e[0]);
    }
    const std::size_t failed = err.size();
    if (failed != 0) {
      err.push_back("dvtool: " + std::to_string(failed) + " of " + std::to_string(names.size()) +
                    " files not written; " + std::to_string(names.size() - failed) + " done");
    }
    EXPECT_EQ(lines(r.out), out) << c.what;
    EXPECT_EQ(lines(r.err), err) << c.what;

    // The odd file is as it was, or still missing; the others changed whole.
    for (const std::string& n : names) {
      if (n == "missing.dvl") {
        EXPECT_FALSE(fs::exists(f[n])) << c.what;
        continue;
      }
      const std::string now = read_file(f[n]);
      if (n == odd || (c.status == 2 && n != "wide.dvl")) {
        EXPECT_EQ(now, before[n]) << c.what << ": " << n;
        continue;
      }
      dv_definition expected;
      std::memcpy(record::bytes(expected), before[n].data(), record::record_size);
      c.change(expected);
      EXPECT_EQ(now, test::bytes_of(expected) + before[n].substr(record::record_size))
          << c.what << ": " << n;
    }
  }
}

// A file that begins with a dash: the first "--" ends the options, the
// next one the FILEs.
TEST(DvtoolMany, FilesThatBeginWithADash) {
  TempDir dir;
  const std::string good = test::bytes_of(named("Club"));
  write_file(dir / "-a.dvl", good);
  write_file(dir / "-b.dvl", good);
  const std::string here = "cd '" + dir.path().string() + "' && '" + built_program("dvtool") + "' ";
  const Result r =
      test::run_program("/bin/sh", {"-c", here + "set -- -a.dvl -b.dvl -- /ov_name=Members"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "-a.dvl: written\n-b.dvl: written\n");
  dv_definition expected = named("Club");
  named_members(expected);
  EXPECT_EQ(read_file(dir / "-a.dvl"), test::bytes_of(expected));
  EXPECT_EQ(read_file(dir / "-b.dvl"), test::bytes_of(expected));
}

// --- one file, as before ---------------------------------------------------------

// With one FILE every command gives what it gave before, byte for byte: the
// new "--" after a FILE is what "--" was there before, the end of options.
TEST(DvtoolMany, OneFileIsAsBefore) {
  const Files f;
  const dv_definition club = named("Club A");
  EXPECT_EQ(dvtool({"show", f["a.dvl"]}).out, dvtool::show_text(club));
  EXPECT_EQ(dvtool({"show", "--json", f["a.dvl"]}).out, dvtool::show_json(club));
  EXPECT_EQ(
      dvtool({"check", f["wide.dvl"]}).out,
      f["wide.dvl"] +
          ":/field_data/2/field_length (field 3): 60, outside 0 to 50: page 1 holds its cell until "
          "it is retyped\n" +
          f["wide.dvl"] +
          ":/field_data/4/field_type (field 5): 11, outside 0 to 10: page 2 holds its cell until "
          "it "
          "is retyped\n");
  const struct {
    std::vector<std::string> old_form, new_form;
    std::string input;
  } pairs[] = {
      {{"set", "F", "/ov_name=Members"}, {"set", "F", "--", "/ov_name=Members"}, ""},
      {{"set", "F", "/field_data/0/field_length=99"},
       {"set", "F", "--", "/field_data/0/field_length=99"},
       ""},
      {{"set", "--raw", "F", "/first_rec=-1"}, {"set", "F", "--raw", "--", "/first_rec=-1"}, ""},
      {{"apply", "F", "P"}, {"apply", "F", "--", "P"}, ""},
      {{"apply", "F"}, {"apply", "F", "--"}, R"({"ov_name": "X"})"},
      {{"apply", "F", "-"}, {"apply", "F", "--", "-"}, R"({"first_rec": 1})"},
  };
  const std::string patch = (f.dir() / "p.json").string();
  write_file(patch, R"({"ov_name": "From a patch"})");
  for (const auto& p : pairs) {
    std::vector<Result> results;
    std::vector<std::string> bytes;
    for (const auto* form : {&p.old_form, &p.new_form}) {
      write_file(f["b.dvl"], test::bytes_of(named("Club B")));
      std::vector<std::string> args;
      for (const std::string& a : *form)
        args.push_back(a == "F" ? f["b.dvl"] : a == "P" ? patch : a);
      results.push_back(dvtool(args, p.input));
      bytes.push_back(read_file(f["b.dvl"]));
    }
    const std::string what = concat(p.old_form, {});
    EXPECT_EQ(results[0].status, results[1].status) << what;
    EXPECT_EQ(results[0].out, "") << what;
    EXPECT_EQ(results[1].out, "") << what;
    EXPECT_EQ(results[0].err, results[1].err) << what;
    EXPECT_EQ(bytes[0], bytes[1]) << what;
  }
}

}  // namespace
