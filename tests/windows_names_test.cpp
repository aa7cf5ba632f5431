// The names that the Windows file calls refuse before any call, or take for
// a device: pure rules, tested on every host.
#include <gtest/gtest.h>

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
      {"list.dvl:extra", NameKind::bad},
      {"list.dvl::$DATA", NameKind::bad},
      {"C:\\a:b", NameKind::bad},
      {"list.", NameKind::bad},
      {"list.dvl ", NameKind::bad},
      {"folder.\\list.dvl", NameKind::bad},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name_kind(c.name), c.kind) << c.name;
  }
}

}  // namespace
