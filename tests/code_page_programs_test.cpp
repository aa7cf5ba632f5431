// The file's code page in the programs: a session of dvgen under 850 and
// 866, dvgen's and dvtool's --code-page and DVGEN_CODE_PAGE, dvtool's texts
// in a page (its hex staying bytes), and the tables against the C library's
// iconv that they were made from.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/code_page.h"
#include "core/keyboard.h"
#include "dvgen/args.h"
#include "record/record.h"
#include "support/need.h"
#include "support/record_bytes.h"
#include "support/run.h"
#include "support/screens.h"
#include "support/session.h"

using namespace core;
using namespace test;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

Result dvgen(const std::vector<std::string>& args) {
  return run_program(built_program("dvgen"), args);
}

// DVGEN_CODE_PAGE for the programs that a test starts, and unset after it.
class Variable {
 public:
  explicit Variable(const char* value) {
    if (value != nullptr) setenv(code_page_variable, value, 1);
  }
  ~Variable() { unsetenv(code_page_variable); }
};

// The page in use in this process for one test, and 437 again after it.
class InPage {
 public:
  explicit InPage(int number) { use_code_page(*find_code_page(number)); }
  ~InPage() { use_code_page(cp437_page()); }
};

// The key words of typing UTF-8 text in a UTF-8 terminal.
Keys typed(const std::string& utf8) {
  KeyDecoder d;
  Keys keys;
  keyword out[KeyDecoder::max_out];
  for (const char c : utf8) {
    const int n = d.feed(static_cast<std::uint8_t>(c), out);
    keys.insert(keys.end(), out, out + n);
  }
  return keys;
}

// "Größe ÄÖÜ ØÀ" as a list written under code page 850 holds it; under 437
// its last two bytes are ¥ and ╖.
const std::string title_850 =
    "Gr\x94\xe1"
    "e \x8e\x99\x9a \x9d\xb7";

std::string with_title(const std::string& bytes) {
  record::dv_definition r = record::default_record();
  std::memcpy(r.field_data[0].field_name, bytes.data(), bytes.size());
  r.field_data[0].field_name[bytes.size()] = '\0';
  std::memcpy(r.dv_file.ov_name, bytes.data(), bytes.size());
  r.dv_file.ov_name[bytes.size()] = '\0';
  return bytes_of(r);
}

// The title is drawn as the page's characters, and typed again it gives the
// file's bytes back; a character that the page lacks is refused, as under 437.
TEST(CodePageSession, ATitleIsDrawnAndTypedInThePage) {
  const struct {
    int page;
    std::string in_file;  // field 1's title, in the page
    std::string shown;    // its row as the terminal shows it
    std::string typed;    // typed over it
    std::string saved;    // the title then
  } cases[] = {
      {850, title_850, "Größe ÄÖÜ ØÀ", "Größe ÄÖÜ ØÀ", title_850},
      {850, "Name", "Name", "Größe ÄÖÜ ØÀ", title_850},
      {437, title_850, "Größe ÄÖÜ ¥╖", "Größe ÄÖÜ ÀÈ",
       "Gr\x94\xe1"
       "e \x8e\x99\x9a "},
      {866, "\x8c\xae\xe1\xaa\xa2\xa0", "Москва", "Санкт", "\x91\xa0\xad\xaa\xe2"},
      {865, "\x92\x9d\x8f", "ÆØÅ", "Ørn", "\x9drn"},
      {852, "\x9d\xa2\x64\xab", "Łódź", "Kraków", "Krak\xa2w"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.page) + " " + c.shown);
    const InPage page(c.page);
    TempDir dir;
    write_file(dir / "list.dvl", with_title(c.in_file));
    const Keys start = open_file("list.dvl");
    const Recorded r = run_recorded(dir.path(), start + typed(c.typed) + KEY_ALT_X + type("n"));
    ASSERT_GT(r.waits.size(), start.size());
    const Screen& page1 = r.waits[start.size()];
    bool drawn = false;
    for (int row = 1; row <= screen_rows; ++row) {
      const std::string shown = code_page().to_utf8(page1.row_text(row));
      drawn = drawn || shown.find(c.shown) != std::string::npos;
    }
    EXPECT_TRUE(drawn) << "page 1 shows the title as the page's characters";
    const std::string saved = read_file(dir / "list.dvl");
    EXPECT_EQ(saved.substr(at::field_name(0), c.saved.size() + 1), c.saved + '\0');
  }
}

TEST(CodePageCommandLine, DvgenTakesTheOptionAndTheVariable) {
  const dvgen::Args a = dvgen::parse_args({"--code-page", "850", "Größe.dvl"});
  EXPECT_EQ(a.action, dvgen::Action::run);
  EXPECT_EQ(a.file, "Größe.dvl");
  const struct {
    std::vector<std::string> args;
    const char* message;
  } bad[] = {
      {{"--code-page"},
       "dvgen: --code-page takes N, the number of a code page such as 850; usage: dvgen "
       "[--help | --version] [--] [FILE]"},
      {{"--code-page=1", "x.dvl"},
       "dvgen: unknown code page '1': the code pages are 437, 737, 775, 850, 852, 855, 858, "
       "860, 861, 862, 863, 865 and 866; usage: dvgen [--help | --version] [--] [FILE]"},
  };
  for (const auto& c : bad) {
    const dvgen::Args b = dvgen::parse_args(c.args);
    EXPECT_EQ(b.action, dvgen::Action::usage_error);
    EXPECT_EQ(b.message, c.message);
  }
  // A name is read in the page that the command line names.
  {
    const InPage page(850);
    EXPECT_EQ(dvgen::parse_args({"Øre.dvl"}).action, dvgen::Action::run);
  }
  EXPECT_EQ(dvgen::parse_args({"Øre.dvl"}).message,
            "dvgen: Øre.dvl: a character that code page 437 lacks");

  const struct {
    const char* variable;
    std::vector<std::string> args;
    int status;
    const char* err;  // how standard error begins
  } runs[] = {
      {nullptr, {"--code-page", "850", "--version"}, 0, ""},
      {"866", {"--version"}, 0, ""},
      {"9", {"--version"}, 2, "dvgen: DVGEN_CODE_PAGE: unknown code page '9': the code pages"},
      {"9", {"--code-page=850", "--version"}, 0, ""},
      {nullptr, {"--code-page", "9", "--help"}, 2, "dvgen: unknown code page '9'"},
  };
  for (const auto& c : runs) {
    const Variable v(c.variable);
    const Result r = dvgen(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
  }
}

class DvtoolInPage : public ::testing::Test {
 protected:
  void SetUp() override { write_file(file, with_title(title_850)); }
  TempDir dir;
  const std::string file = (dir / "list.dvl").string();
};

TEST_F(DvtoolInPage, ShowReadsTheTextsInTheNamedPage) {
  const struct {
    const char* variable;
    std::vector<std::string> args;
    const char* name;
  } cases[] = {
      {nullptr, {"show", file}, "Größe ÄÖÜ ¥╖"},
      {nullptr, {"--code-page", "850", "show", file}, "Größe ÄÖÜ ØÀ"},
      {nullptr, {"show", file, "--code-page=850"}, "Größe ÄÖÜ ØÀ"},
      {"850", {"show", file}, "Größe ÄÖÜ ØÀ"},
      {"850", {"show", "--code-page", "866", file}, "GrФсe ОЩЪ Э╖"},
  };
  for (const auto& c : cases) {
    const Variable v(c.variable);
    const Result r = dvtool(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("Orvanta name      ") + c.name + "\n"), std::string::npos)
        << r.out.substr(0, 200);
    EXPECT_NE(r.out.find(std::string("1  ") + c.name), std::string::npos) << "field 1's title";
  }
  const Result bad = dvtool({"show", "--code-page", "8500", file});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err,
            "dvtool: unknown code page '8500': the code pages are 437, 737, 775, 850, 852, 855, "
            "858, 860, 861, 862, 863, 865 and 866; try 'dvtool --help'\n");
  EXPECT_EQ(bad.out, "");
}

// The JSON form holds the page's characters; its hex, the same bytes in
// every page. Written back under the same page it changes no byte.
TEST_F(DvtoolInPage, JsonTextsInThePageAndHexAsBytes) {
  const Result in437 = dvtool({"show", "--json", file});
  const Result in850 = dvtool({"show", "--json", "--code-page", "850", file});
  ASSERT_EQ(in437.status, 0);
  ASSERT_EQ(in850.status, 0);
  const json a = json::parse(in437.out), b = json::parse(in850.out);
  EXPECT_EQ(b["ov_name"], "Größe ÄÖÜ ØÀ");
  EXPECT_EQ(b["field_data"][0]["field_name"], "Größe ÄÖÜ ØÀ");
  EXPECT_EQ(a["ov_name"], "Größe ÄÖÜ ¥╖");
  EXPECT_EQ(a["raw"], b["raw"]);
  EXPECT_EQ(a["list_format"]["hex"], b["list_format"]["hex"]);
  const std::string before = read_file(file);
  const Result back = dvtool({"apply", "--raw", "--code-page", "850", file, "-"}, in850.out);
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(read_file(file), before);
}

TEST_F(DvtoolInPage, SetAndApplyStoreThePagesBytes) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::size_t at;     // the text checked: the name or field 1's title
    std::string title;  // that text after it, up to its zero byte
    const char* err;
  } cases[] = {
      {{"set", "--code-page", "850", file, "/field_data/0/field_name=Øre À"},
       "",
       0,
       at::field_name(0),
       "\x9dre \xb7",
       ""},
      {{"--code-page=866", "set", file, "/field_data/0/field_name=Санкт"},
       "",
       0,
       at::field_name(0),
       "\x91\xa0\xad\xaa\xe2",
       ""},
      {{"apply", file, "--code-page", "865"},
       R"({"ov_name": "Ærø"})",
       0,
       at::ov_name,
       "\x92r\x9b",
       ""},
      {{"set", "--code-page", "850", file, "/field_data/0/field_name=Я"},
       "",
       2,
       at::field_name(0),
       title_850,
       "dvtool: /field_data/0/field_name (field 1): the character U+042F has no code page 850 "
       "byte"},
      {{"set", file, "/field_data/0/field_name=Ø"},
       "",
       2,
       at::field_name(0),
       title_850,
       "dvtool: /field_data/0/field_name (field 1): the character U+00D8 has no code page 437 "
       "byte"},
  };
  for (const auto& c : cases) {
    write_file(file, with_title(title_850));
    const Result r = dvtool(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    const std::string saved = read_file(file);
    EXPECT_EQ(saved.substr(c.at, c.title.size() + 1), c.title + '\0');
  }
}

// bash completes N after --code-page, and passes over it when it counts
// the operands.
TEST(CodePageCompletion, OffersThePagesAndSkipsTheirNumber) {
  DV_NEED_PROGRAM("bash");
  const char* const helpers = "/usr/share/bash-completion/bash_completion";
  DV_NEED(fs::exists(helpers), "bash-completion, " << helpers);
  const fs::path script = fs::path(DVGEN_SOURCE_DIR) / "dvtool" / "dvtool.bash-completion";
  const struct {
    std::vector<std::string> words;
    const char* offered;
  } cases[] = {
      {{"dvtool", "show", "--code-page", "85"}, "850\n852\n855\n858\n"},
      // The FILE, not a path, comes first.
      {{"dvtool", "set", "--code-page", "850", "/ov_na"}, "\n"},
      {{"dvtool", "set", "--code-page", "850", "list.dvl", "/ov_na"}, "/ov_name=\n"},
  };
  for (const auto& c : cases) {
    std::string words, line;
    for (const std::string& w : c.words) {
      words += "'" + w + "' ";
      line += (line.empty() ? "" : " ") + w;
    }
    const std::string run =
        "source '" + std::string(helpers) + "'; source '" + script.string() + "'; PATH='" +
        fs::path(built_program("dvtool")).parent_path().string() + ":'$PATH; COMP_WORDS=(" + words +
        "); COMP_CWORD=" + std::to_string(c.words.size() - 1) + "; COMP_LINE='" + line +
        "'; COMP_POINT=" + std::to_string(line.size()) +
        "; _dvtool; printf '%s\\n' \"${COMPREPLY[@]}\"";
    const Result r = run_program("bash", {"-c", run});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.offered) << line;
  }
}

// The tables are glibc's: iconv reads each page's bytes 0x80 to 0xFF as the
// same characters.
TEST(CodePageTables, AgreeWithIconv) {
  DV_NEED_PROGRAM("iconv");
  std::string high;
  for (int b = 0x80; b < 0x100; ++b) high += static_cast<char>(b);
  for (int n = 1; n < 1000; ++n) {
    const CodePage* p = find_code_page(n);
    if (p == nullptr) continue;
    const Result r =
        run_program("/bin/sh", {"-c", "iconv -f CP" + std::to_string(n) + " -t UTF-8"}, high);
    ASSERT_EQ(r.status, 0) << n << ": " << r.err;
    EXPECT_EQ(r.out, p->to_utf8(high)) << n;
  }
}

}  // namespace
