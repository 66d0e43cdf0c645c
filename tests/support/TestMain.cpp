// Runs every test of the process; the platform seam is put back after each
// test so that no stand-in leaks into the next one. Message boxes never reach
// the screen: every box is answered at once (OK, or No to a question) and
// noted in hstest::ShownMessages().
#include <gtest/gtest.h>

#include "os/Sys.h"
#include "support/TarnLog.h"
#include "support/TestSupport.h"

namespace {

int WINAPI AnswerMessageBox(HWND, LPCSTR text, LPCSTR caption, UINT flags) {
  hstest::ShownMessages().push_back({flags, caption != nullptr ? caption : "", text != nullptr ? text : ""});
  return (flags & MB_YESNO) ? IDNO : IDOK;
}

void ResetSeam() {
  os::ResetSyscalls();
  os::sys.MessageBoxA = AnswerMessageBox;
}

class ResetSeamAfterEachTest : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    // The log keeps its files open between entries; the next test may remove their folders.
    tarnlog::CloseFiles();
    ResetSeam();
    hstest::ShownMessages().clear();
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The test bench's "suite" items copy from the build's suite folder.
  if (GetEnvironmentVariableA("HS_SUITE_DIR", nullptr, 0) == 0) {
    SetEnvironmentVariableA("HS_SUITE_DIR", (hstest::BinDir() + "\\bin\\suite").c_str());
  }
  ResetSeam();
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ResetSeamAfterEachTest);
  return RUN_ALL_TESTS();
}
