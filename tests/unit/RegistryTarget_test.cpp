/*
 * Runs CCommand::ChangeReg against a real registry seeded for each test and checks three results
 * together: the return code, the log lines and the data left behind. The fixture clears the
 * suite's keys before and after each test and gives the command the server name NEWSV, so a test
 * only plants an old value, calls Change and reads the value back. Changes are expected in the
 * 32-bit view alone. Failures that a real registry does not give on demand come from replacing
 * entries of os::sys, a shared table that has to be reset before the next step relies on it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Testbed.h"
#include "engine/Command.h"
#include "os/Sys.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

using testbed::ParseRegPath;

namespace {

const char kKey32[] = "HKLM32\\SOFTWARE\\KORVANI\\Agent";
const char kKey64[] = "HKLM64\\SOFTWARE\\KORVANI\\Agent";

class RegistryTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    hstest::ClearSuiteRegistry();
    command_.SetServerName("NEWSV");
  }
  void TearDown() override { hstest::ClearSuiteRegistry(); }
  // An ASSERT in a helper returns from the helper only, so a failed Set is reported but the
  // calling test still runs on.
  void Set(const char* key, const char* name, DWORD type, const std::string& data) {
    ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegValue(ParseRegPath(key), name, type, data));
  }
  DWORD Change(const std::string& subKey, const std::string& name) {
    CStringArray fields = {"REG", subKey, name};
    return command_.ChangeReg(fields);
  }
  std::optional<testbed::RegData> Read(const char* key, const char* name) {
    return testbed::ReadRegValue(ParseRegPath(key), name);
  }
  CCommand command_;
};

// Whatever the old type, the result is REG_SZ with six bytes, the five letters of NEWSV and the
// NUL. The old data only affects the log line: a multi-string shows its first string, a DWORD its
// decimal value, binary its bytes in hex. Lengths are passed explicitly because a plain literal
// would stop at the first NUL; the multi-string is 5+1+6+1+1 = 14 bytes.
TEST_F(RegistryTarget, AnyValueTypeIsReplacedByTheServerNameAsAString) {
  const DWORD one = 1;
  struct Case {
    const char* name;
    DWORD type;
    std::string data;
    std::string shown;  // in the "[現在値]" line
  } cases[] = {
      {"Sz", REG_SZ, std::string("OLDSV\0", 6), "OLDSV"},
      {"Already", REG_EXPAND_SZ, std::string("NEWSV\0", 6), "NEWSV"},  // written all the same
      {"Unterminated", REG_SZ, "OLDSV", "OLDSV"},
      {"Multi", REG_MULTI_SZ, std::string("OLDSV\0second\0\0", 14), "OLDSV"},
      {"Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&one), 4), "1"},
      {"Bytes", REG_BINARY, "\x01\xAB", "01 AB"},
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("reg-types");
    Set(kKey32, c.name, c.type, c.data);
    EXPECT_EQ(0u, Change("Agent", c.name)) << c.name;
    auto data = Read(kKey32, c.name);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), data->type) << c.name;
    EXPECT_EQ(std::string("NEWSV\0", 6), data->bytes) << c.name;
    std::vector<std::string> expected = {"レジストリ変更開始", "[現在値] " + c.shown, "[置換後] NEWSV"};
    EXPECT_EQ(expected, log.Messages("..")) << c.name;
  }
}

TEST_F(RegistryTarget, DeeperSubKeysAreReached) {
  Set("HKLM32\\SOFTWARE\\KORVANI\\Agent\\Sub", "Host", REG_SZ, std::string("OLDSV\0", 6));
  EXPECT_EQ(0u, Change("Agent\\Sub", "Host"));
  EXPECT_EQ(std::string("NEWSV\0", 6), Read("HKLM32\\SOFTWARE\\KORVANI\\Agent\\Sub", "Host")->bytes);
}

// Two different failures end alike: a key or value that is absent gives 0x2, while the empty value
// is read successfully (0x0) but has no data to replace. All return kNothingToChange, with one
// error line and the closing line.
TEST_F(RegistryTarget, NothingToChangeCreatesNothing) {
  struct Case {
    const char* what;
    std::string subKey, name;
    std::string error;
  } cases[] = {
      {"missing key", "Missing", "Host", "レジストリオープン失敗。RegOpenKeyEx(SOFTWARE\\KORVANI\\Missing) -> 0x2"},
      {"missing value", "Agent", "Missing", "レジストリエントリ取得失敗。RegQueryValueEx(Missing) -> 0x2"},
      {"empty value", "Agent", "Empty", "レジストリエントリ取得失敗。RegQueryValueEx(Empty) -> 0x0"},
      {"64-bit view only", "Only64", "Host", "レジストリオープン失敗。RegOpenKeyEx(SOFTWARE\\KORVANI\\Only64) -> 0x2"},
  };
  Set(kKey32, "Empty", REG_BINARY, "");
  Set("HKLM64\\SOFTWARE\\KORVANI\\Only64", "Host", REG_SZ, std::string("OLDSV\0", 6));
  for (const Case& c : cases) {
    hstest::LogCapture log("reg-nothing");
    EXPECT_EQ(kNothingToChange, Change(c.subKey, c.name)) << c.what;
    EXPECT_EQ(std::vector<std::string>{c.error}, log.Messages("!!")) << c.what;
    EXPECT_EQ("変更対象なし", log.Messages("..").back()) << c.what;
  }
  // The failed changes must not have created the key or value they looked for, nor altered the
  // ones that exist.
  EXPECT_FALSE(testbed::RegKeyExists(ParseRegPath("HKLM32\\SOFTWARE\\KORVANI\\Missing")));
  EXPECT_FALSE(testbed::RegKeyExists(ParseRegPath("HKLM32\\SOFTWARE\\KORVANI\\Only64")));
  EXPECT_FALSE(Read(kKey32, "Missing").has_value());
  EXPECT_EQ(static_cast<DWORD>(REG_BINARY), Read(kKey32, "Empty")->type);
  EXPECT_EQ(std::string("OLDSV\0", 6), Read("HKLM64\\SOFTWARE\\KORVANI\\Only64", "Host")->bytes);
  EXPECT_FALSE(Read(kKey64, "Empty").has_value()) << "the 32-bit view was used";
}

// Counts across calls, so a test sets it to 0 before installing the function below; otherwise the
// second read would no longer be the one that fails.
int g_queries = 0;
LSTATUS WINAPI SecondQueryFails(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
  if (++g_queries == 2) return ERROR_MORE_DATA;  // the value grew between the two reads
  return RegQueryValueExA(key, name, reserved, type, data, size);
}
LSTATUS WINAPI SetFails(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) { return ERROR_ACCESS_DENIED; }

TEST_F(RegistryTarget, ReadAndWriteFailures) {
  Set(kKey32, "Host", REG_SZ, std::string("OLDSV\0", 6));
  {
    hstest::LogCapture log("reg-read-fails");
    g_queries = 0;
    os::sys.RegQueryValueExA = SecondQueryFails;
    // The first read succeeds and the second gives ERROR_MORE_DATA, 234 or 0xEA, which is treated
    // as a value that cannot be read, so no write follows.
    EXPECT_EQ(kNothingToChange, Change("Agent", "Host"));
    os::ResetSyscalls();
    EXPECT_EQ(std::vector<std::string>{"レジストリエントリ取得失敗。RegQueryValueEx(Host) -> 0xEA"},
              log.Messages("!!"));
  }
  {
    hstest::LogCapture log("reg-write-fails");
    os::sys.RegSetValueExA = SetFails;
    // Unlike a failed read, a failed write returns the system's own code: ERROR_ACCESS_DENIED is
    // 5.
    EXPECT_EQ(5u, Change("Agent", "Host"));
    os::ResetSyscalls();
    EXPECT_EQ(std::vector<std::string>{"レジストリ設定失敗。RegSetValueEx(HKLM,Host,NEWSV) -> 0x5"},
              log.Messages("!!"));
  }
  EXPECT_EQ(std::string("OLDSV\0", 6), Read(kKey32, "Host")->bytes);

  // Without the third field there is no value name, so the command is rejected as malformed.
  CStringArray shortLine = {"REG", "Agent"};
  EXPECT_EQ(kBadCommand, command_.ChangeReg(shortLine));
}

}  // namespace

namespace {

// The standard registry format keeps at most 1 MB of data in one value: a
// server name whose string (with its NUL) is larger is not written.
TEST_F(RegistryTarget, ANewValueLargerThanAValueMayBeIsNotWritten) {
  constexpr std::size_t kLargest = 1024 * 1024;
  Set(kKey32, "Server", REG_SZ, std::string("OLDSV\0", 6));
  // The refused length comes first, while the value still holds OLDSV for the check that it was
  // left alone. 1048576 letters and the NUL make 1048577 bytes, one too many; 1048575 letters make
  // exactly 1048576 and are written.
  for (std::size_t length : {kLargest, kLargest - 1}) {
    SCOPED_TRACE(length);
    hstest::LogCapture log("reg-too-long");
    const std::string name(length, 'N');
    command_.SetServerName(name.c_str());
    if (length + 1 > kLargest) {
      EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, Change("Agent", "Server"));
      EXPECT_EQ(std::vector<std::string>{"置換後の値が長すぎるため変更しない(REG SOFTWARE\\KORVANI\\Agent Server) 長さ:" +
                                         std::to_string(length + 1) + " 上限:" + std::to_string(kLargest)},
                log.Messages("!!"));
      EXPECT_EQ(std::string("OLDSV\0", 6), Read(kKey32, "Server")->bytes);
    } else {
      EXPECT_EQ(0u, Change("Agent", "Server"));
      EXPECT_EQ(name + std::string(1, '\0'), Read(kKey32, "Server")->bytes);
    }
  }
}

}  // namespace
