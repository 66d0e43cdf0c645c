// Reading a whole file: its bytes, a size cap, and "not there" told apart
// from a file that cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "Testbed.h"
#include "support/TestSupport.h"
#include "support/WholeFile.h"

namespace {

// Small enough that the table can sit on both sides of the limit: 8 bytes must still be read, 9
// must be refused.
constexpr DWORD kCap = 8;

TEST(WholeFile, ReadsTheBytesUpToTheCapAndNamesWhatFailed) {
  const std::string dir = hstest::MakeScratchDir("wholefile");
  testbed::WriteFileBytes(dir + "\\empty", "");
  // The explicit length 5 keeps the embedded NUL, which would otherwise end the string after "a".
  // The CR LF pair would expose any text-mode translation.
  testbed::WriteFileBytes(dir + "\\bytes", std::string("a\0\r\nb", 5));
  testbed::WriteFileBytes(dir + "\\at-cap", std::string(kCap, 'x'));
  testbed::WriteFileBytes(dir + "\\over-cap", std::string(kCap + 1, 'x'));
  const struct {
    const char* name;
    DWORD expected;
    std::string bytes;
  } cases[] = {
      {"empty", 0, ""},
      {"bytes", 0, std::string("a\0\r\nb", 5)},
      {"at-cap", 0, std::string(kCap, 'x')},
      {"over-cap", ERROR_FILE_TOO_LARGE, ""},
      {"missing", ERROR_FILE_NOT_FOUND, ""},
      {"no-folder\\file", ERROR_PATH_NOT_FOUND, ""},
  };
  for (const auto& c : cases) {
    std::string bytes;
    EXPECT_EQ(c.expected, ReadWholeFile(dir + "\\" + c.name, bytes, kCap)) << c.name;
    // Content is compared for successful reads only, so what a failed read leaves in the string is
    // not pinned down.
    if (c.expected == 0) {
      EXPECT_EQ(c.bytes, bytes) << c.name;
    }
  }
}

TEST(WholeFile, WithoutACapReadsALargerFile) {
  const std::string dir = hstest::MakeScratchDir("wholefile-nocap");
  // 65539 bytes, three past 64 KiB, so the length is not a round block size.
  const std::string content(64 * 1024 + 3, 'y');
  testbed::WriteFileBytes(dir + "\\large", content);
  std::string bytes;
  EXPECT_EQ(0u, ReadWholeFile(dir + "\\large", bytes));
  EXPECT_EQ(content, bytes);
}

TEST(WholeFile, AFileHeldWithoutSharingGivesThePlatformsCode) {
  const std::string path = hstest::MakeScratchDir("wholefile-locked") + "\\held";
  testbed::WriteFileBytes(path, "held");
  // Share mode 0 makes other opens fail while this handle lives, so it is closed only after the
  // read.
  HANDLE held = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  std::string bytes;
  EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), ReadWholeFile(path, bytes));
  CloseHandle(held);
}

}  // namespace
