// The names that the Windows file calls refuse before any call, or take for
// a device: pure rules, tested on every host.
#include <gtest/gtest.h>

#include <cerrno>

#include "windows/file_names.h"

namespace {

using windows::name_kind;
using windows::NameKind;

TEST(WindowsNames, DevicesStreamsAndNamesWindowsWouldChange) {
  const struct {
    const char* name;
    NameKind kind;
  } cases[] = {
      {"list.dvl", NameKind::file},
      {"C:\\lists\\dove1.dvl", NameKind::file},
      {"c:dove1.dvl", NameKind::file},
      {"caf\xc3\xa9.dvl", NameKind::file},
      {"..\\up.dvl", NameKind::file},
      {"./here.dvl", NameKind::file},
      {"CONSOLE.dvl", NameKind::file},
      {"COM0", NameKind::file},
      {"COM10", NameKind::file},
      {"LPT", NameKind::file},
      {"nul\\list.dvl", NameKind::file},  // a folder's name is no device
      // Devices, in any folder, of any case, with any extension.
      {"CON", NameKind::device},
      {"con", NameKind::device},
      {"Nul.dvl", NameKind::device},
      {"PRN.txt.dvl", NameKind::device},
      {"aux .dvl", NameKind::device},
      {"COM1", NameKind::device},
      {"com9.dvl", NameKind::device},
      {"LPT1", NameKind::device},
      {"lpt9.txt", NameKind::device},
      {"C:\\lists\\NUL", NameKind::device},
      {"sub/prn", NameKind::device},
      // Streams, and names whose last dot or space Windows would cut off.
      {"list.dvl:extra", NameKind::stream},
      {"list.dvl::$DATA", NameKind::stream},
      {"C:\\a:b", NameKind::stream},
      {"list.", NameKind::cut},
      {"list.dvl ", NameKind::cut},
      {"folder.\\list.dvl", NameKind::cut},
      {"prn ", NameKind::cut},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_kind(c.name), c.kind) << c.name;
  }
}

// Each kind of refused name has its own error number and words, and no C
// library's number is taken for one.
TEST(WindowsNames, EachRefusedKindSaysWhatIsWrong) {
  const struct {
    NameKind kind;
    int error;
    const char* words;
  } cases[] = {
      {NameKind::file, 0, nullptr},
      {NameKind::device, windows::error_device_name,
       "the name of a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9), not of a file"},
      {NameKind::stream, windows::error_stream_name,
       "a ':' that follows no drive letter: Windows takes it for a stream of a file"},
      {NameKind::cut, windows::error_cut_name,
       "a part of the name ends in a dot or a space, which Windows would take off"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(windows::refused_error(c.kind), c.error) << c.error;
    const char* words = windows::refused_text(c.error);
    if (c.words == nullptr) {
      EXPECT_EQ(words, nullptr);
    } else {
      EXPECT_STREQ(words, c.words);
    }
  }
  for (const int error : {EINVAL, ENODEV, ENOENT, 200}) {
    EXPECT_EQ(windows::refused_text(error), nullptr) << error;
  }
}

}  // namespace
