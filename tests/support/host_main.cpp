// The main of every test program that reaches the host: the host's own
// file calls, chosen once before any test runs, as a program's main does.
#include <gtest/gtest.h>

#include "files/files.h"
#include "host/process.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  files::use_host(host::native_process());
  return RUN_ALL_TESTS();
}
