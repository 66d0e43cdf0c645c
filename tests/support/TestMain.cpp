// Runs every test of the process; the platform seam is put back to the real
// functions after each test so that no stand-in leaks into the next one.
#include <gtest/gtest.h>

#include "os/Sys.h"
#include "support/TestSupport.h"

namespace {
class ResetSeam : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override { os::ResetSyscalls(); }
};
}  // namespace

int main(int argc, char** argv) {
  // The test bench's "suite" items copy from the build's suite folder.
  if (GetEnvironmentVariableA("HS_SUITE_DIR", nullptr, 0) == 0) {
    SetEnvironmentVariableA("HS_SUITE_DIR", (hstest::BinDir() + "\\bin\\suite").c_str());
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSeam);
  return RUN_ALL_TESTS();
}
