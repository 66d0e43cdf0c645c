#include <gtest/gtest.h>

#include <string>

#include "Testbed.h"
#include "support/InstFuncCustomActLib.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

const char kHttpd[] = "C:\\Apache\\bin\\httpd.exe";

class ApacheDetection : public ::testing::Test {
 protected:
  void TearDown() override { testbed::RemoveTree("C:\\Apache"); }
};

TEST_F(ApacheDetection, NotInstalledAtTheFixedPlace) {
  testbed::RemoveTree("C:\\Apache");
  ASSERT_TRUE(testbed::WriteFileBytes("C:\\Program Files\\Apache\\bin\\httpd.exe", "x"));
  hstest::LogCapture log("apache-missing");
  BOOL installed = TRUE;
  char version[1024] = "unchanged";
  EXPECT_EQ(0u, CheckApacheInstalled(&installed, version, sizeof version));
  EXPECT_FALSE(installed);
  EXPECT_STREQ("unchanged", version);
  std::vector<std::string> expected = {" [CheckApacheInstalled] 必須情報は正常",
                                       "[CheckApacheInstalled] FindFirstFile()失敗.(err_code = 0x00000000)"};
  EXPECT_EQ(expected, log.Messages(".."));
  EXPECT_EQ(std::vector<std::string>{"----------<終了>----------"}, log.Messages("--"));
  // The last four bytes are two line ends, so the end banner is followed by one blank line.
  EXPECT_EQ(log.Raw().substr(log.Raw().size() - 4), "\r\n\r\n");
  testbed::RemoveTree("C:\\Program Files\\Apache");
}

TEST_F(ApacheDetection, BufferSizeDecides) {
  ASSERT_TRUE(testbed::WriteFileBytes(kHttpd, "MZ"));
  // The version "6.000.00" has 8 characters and needs 9 bytes with its NUL, so size 8 fails with
  // code 8 and size 9 is the smallest that succeeds.
  struct Case {
    DWORD size;
    DWORD result;
    BOOL installed;
    const char* errorLine;
  } cases[] = {
      {0, 87, FALSE, " [CheckApacheInstalled] パラメータエラー().(ErrCode=0x00000057)"},
      {8, 8, FALSE, "[CheckApacheInstalled] FindFirstFile().(err_code = 0x00000008)"},
      {9, 0, TRUE, nullptr},
      {1024, 0, TRUE, nullptr},
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("apache-size");
    // Starts as the opposite of the expected flag, so a call that leaves it alone fails the check.
    BOOL installed = !c.installed;
    char version[1024] = {};
    EXPECT_EQ(c.result, CheckApacheInstalled(&installed, version, c.size)) << c.size;
    EXPECT_EQ(c.installed, installed) << c.size;
    if (c.errorLine != nullptr) {
      EXPECT_EQ(std::vector<std::string>{c.errorLine}, log.Messages("!!"));
      EXPECT_EQ(1u, log.Messages("--").size());
    } else {
      EXPECT_STREQ("6.000.00", version);
      EXPECT_TRUE(log.Messages("--").empty()) << "a successful detection writes no end banner";
      EXPECT_TRUE(log.Has("..", " [CheckApacheInstalled] 検索成功 (C:\\Apache\\bin\\httpd.exe) "));
      EXPECT_TRUE(log.Has("..", " [CheckApacheInstalled] バージョン用格納メモリＯＫ"));
    }
  }
  BOOL installed = TRUE;
  EXPECT_EQ(87u, CheckApacheInstalled(&installed, nullptr, 100));
  EXPECT_FALSE(installed);
}

// Closes the real search handle before reporting failure, and sets the error last so that the real
// call cannot replace it.
BOOL WINAPI FindCloseFails(HANDLE h) {
  FindClose(h);
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

TEST_F(ApacheDetection, FailedEndOfSearchIsAnError) {
  ASSERT_TRUE(testbed::WriteFileBytes(kHttpd, "MZ"));
  os::sys.FindClose = FindCloseFails;
  hstest::LogCapture log("apache-close");
  BOOL installed = TRUE;
  char version[16];
  EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_HANDLE), CheckApacheInstalled(&installed, version, sizeof version));
  EXPECT_FALSE(installed);
  EXPECT_EQ(std::vector<std::string>{"[CheckApacheInstalled] FindClose()失敗.(err_code = 0x00000006)"},
            log.Messages("!!"));
}

}  // namespace
