#include <gtest/gtest.h>

#include <string>

#include "Testbed.h"
#include "engine/Command.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

// The raw text after "key=" in the file, or "(none)".
std::string RawValue(const std::string& file, const std::string& key) {
  std::string text = testbed::ReadFileBytes(file).value_or("");
  std::size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) at = text.find("\n" + key + " =");
  if (at == std::string::npos) return "(none)";
  at = text.find('=', at) + 1;
  std::size_t end = text.find_first_of("\r\n", at);
  std::string value = text.substr(at, end - at);
  return value.erase(0, value.find_first_not_of(' '));
}

class IniTargets : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = hstest::MakeScratchDir("ini");
    file_ = dir_ + "\\target.ini";
    command_.SetServerName("NEWSV");
  }
  void Write(const std::string& value) {
    ASSERT_TRUE(testbed::WriteFileBytes(file_, "[Server]\r\nName=" + value + "\r\nOther=keep\r\n"));
  }
  CStringArray Line(const std::string& kind, const std::string& field, const std::string& separator,
                    const std::string& token, const std::string& key = "Name") {
    return {kind, file_, "Server", key, field, separator, token};
  }
  std::string dir_, file_;
  CCommand command_;
};

TEST_F(IniTargets, FieldRuleRewritesTheSelectedPlace) {
  struct Case {
    std::string stored, field, separator, token;
    std::string expected;  // raw text in the file afterwards
  } cases[] = {
      {"OLDSV", "0", "\"\"", "0", "\"NEWSV\""},
      {"1,2,3,x,OLDSV:8080", "4", "\":\"", "0", "1,2,3,x,\"NEWSV:8080\""},
      {"\\\\OLDSV\\share\\dir", "0", "\"\\\"", "2", "\"\\\\NEWSV\\share\\dir\""},
      {"a, OLDSV,c", "1", "\"\"", "0", "a,\"NEWSV\",c"},
      {"NEWSV", "0", "\"\"", "0", "\"NEWSV\""},  // already the new name: written all the same
      {"x,OLDSV,", "1", "\"::\"", "0", "x,\"NEWSV\""},  // trailing comma lost, "::" acts as ":"
  };
  for (const Case& c : cases) {
    Write(c.stored);
    auto fields = Line("INI", c.field, c.separator, c.token);
    EXPECT_EQ(0u, command_.ChangeIni(fields)) << c.stored;
    EXPECT_EQ(c.expected, RawValue(file_, "Name")) << c.stored;
    EXPECT_EQ("keep", RawValue(file_, "Other"));
  }
  // Through the platform's reader the quotes of a whole value disappear.
  char back[64];
  Write("OLDSV");
  auto fields = Line("INI", "0", "\"\"", "0");
  command_.ChangeIni(fields);
  GetPrivateProfileStringA("Server", "Name", "", back, sizeof back, file_.c_str());
  EXPECT_STREQ("NEWSV", back);
}

TEST_F(IniTargets, LogsCurrentAndNewValue) {
  hstest::LogCapture log("ini-values");
  Write("1,2,3,x,OLDSV:8080");
  auto fields = Line("INI", "4", "\":\"", "0");
  ASSERT_EQ(0u, command_.ChangeIni(fields));
  std::vector<std::string> expected = {"INIファイル変更開始", "[現在値] 1,2,3,x,OLDSV:8080",
                                       "[置換後] 1,2,3,x,\"NEWSV:8080\""};
  EXPECT_EQ(expected, log.Messages(".."));
}

TEST_F(IniTargets, NothingToChangeAndBadCommands) {
  struct Case {
    std::string stored;  // "(absent)": no key at all
    CStringArray fields;
    DWORD code;
    std::string errorLine;  // expected error line, "" for none
  };
  const std::string f = "(file)";
  std::vector<Case> cases = {
      {"(absent)", Line("INI", "0", "\"\"", "0"), kNothingToChange, ""},
      {"", Line("INI", "0", "\"\"", "0"), kNothingToChange, ""},
      {"FAULT", Line("INI", "0", "\"\"", "0"), kNothingToChange, ""},
      {"a,\"\",c", Line("INI", "1", "\"\"", "0"), kNothingToChange, ""},
      {"OLDSV", Line("INI", "0", "\":\"", "1"), kBadCommand,
       "コマンド不正(" + file_ + " Server Name) Replace:OLDSV"},
      {"OLDSV", Line("INI", "0", "\":\"", "-1"), kBadCommand,
       "コマンド不正(" + file_ + " Server Name) Replace:OLDSV"},
      {"OLDSV", Line("INI", "3", "\"\"", "0"), kBadCommand,
       "コマンド不正(" + file_ + " Server Name) Field:3"},
      {"OLDSV", Line("INI", "-1", "\"\"", "0"), kBadCommand,
       "コマンド不正(" + file_ + " Server Name) Field:-1"},
      {"OLDSV", {"INI", file_, "Server", "Name", "0", "\":\""}, kBadCommand,
       "コマンド不正 項目不足(INI 必要:7 指定:6)"},
      {"OLDSV", {"INI", file_, "Server"}, kBadCommand, "コマンド不正 項目不足(INI 必要:6 指定:3)"},
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("ini-bad");
    if (c.stored == "(absent)") {
      ASSERT_TRUE(testbed::WriteFileBytes(file_, "[Server]\r\nOther=keep\r\n"));
    } else {
      Write(c.stored);
    }
    const std::string before = testbed::ReadFileBytes(file_).value_or("");
    CStringArray fields = c.fields;
    EXPECT_EQ(c.code, command_.ChangeIni(fields)) << c.stored << " " << fields.size();
    EXPECT_EQ(before, testbed::ReadFileBytes(file_).value_or("")) << "file must stay as it was";
    auto errors = log.Messages("!!");
    if (c.errorLine.empty()) {
      EXPECT_TRUE(errors.empty());
      EXPECT_TRUE(log.Has("..", "変更対象なし"));
    } else {
      ASSERT_EQ(1u, errors.size());
      EXPECT_EQ(c.errorLine, errors[0]);
    }
  }
  // A missing file is not created.
  auto fields = Line("INI", "0", "\"\"", "0");
  fields[1] = dir_ + "\\missing.ini";
  EXPECT_EQ(kNothingToChange, command_.ChangeIni(fields));
  EXPECT_FALSE(testbed::ReadFileBytes(fields[1]).has_value());
}

TEST_F(IniTargets, LongValuesAreRewrittenWhole) {
  const std::string tail(400, 'z');
  Write("OLDSV:8080," + tail);
  auto fields = Line("INI", "0", "\":\"", "0");
  ASSERT_EQ(0u, command_.ChangeIni(fields));
  EXPECT_EQ("\"NEWSV:8080\"," + tail, RawValue(file_, "Name"));
}

BOOL WINAPI RefuseWrite(LPCSTR, LPCSTR, LPCSTR, LPCSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST_F(IniTargets, FailedWritesAreReported) {
  os::sys.WritePrivateProfileStringA = RefuseWrite;
  hstest::LogCapture log("ini-write");
  Write("OLDSV");
  auto ini = Line("INI", "0", "\"\"", "0");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), command_.ChangeIni(ini));
  auto kcn = Line("INI_KCN", "0", "\"\"", "0");
  Write("http://OLDSV:8080/x");
  EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), command_.ChangeIniKcn(kcn));
  auto kvp = Line("INI_KVP", "0", "\"\"", "0");
  Write("\\\\OLDSV\\KORVANI11$");
  EXPECT_EQ(0u, command_.ChangeIniKvp(kvp));  // reported as a success, with its error line
  std::vector<std::string> expected = {
      "INIファイル書込み失敗。::WritePrivateProfileString(Server,Name,\"\"NEWSV\"\"," + file_ + ") -> 0x5",
      "INIファイル書込み失敗。::WritePrivateProfileString(Server,Name,\"http://NEWSV:8080/kcnote/index2.php\"," +
          file_ + ") -> 0x5",
      "INIファイル書込み失敗。::WritePrivateProfileString(Server,Name,\"\\\\NEWSV\\KORVANI12$\"," + file_ +
          ") -> 0x5",
  };
  EXPECT_EQ(expected, log.Messages("!!"));
}

TEST_F(IniTargets, PortalUrlKeepsOnlyThePort) {
  struct Case {
    std::string stored;
    DWORD code;
    std::string expected;  // raw value afterwards, or the error line
  } cases[] = {
      {"http://OLDSV:8080/some/page", 0, "http://NEWSV:8080/kcnote/index2.php"},
      {"https://OLDSV/kcnote/", 0, "http://NEWSV/kcnote/index2.php"},
      {"http://OLDSV", kBadCommand, "設定内容不正[]"},
      {"http://a:1:2/x", kBadCommand, "設定内容不正[a:1:2]"},
      {"OLDSV/x", 0, "http://NEWSV/kcnote/index2.php"},  // no "//": the host starts at byte 2
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("kcn");
    Write(c.stored);
    auto fields = Line("INI_KCN", "0", "\"\"", "0");
    EXPECT_EQ(c.code, command_.ChangeIniKcn(fields)) << c.stored;
    if (c.code == 0) {
      EXPECT_EQ(c.expected, RawValue(file_, "Name"));
      EXPECT_TRUE(log.Messages("!!").empty());
    } else {
      EXPECT_EQ(c.stored, RawValue(file_, "Name"));
      EXPECT_EQ(std::vector<std::string>{c.expected}, log.Messages("!!"));
    }
    EXPECT_TRUE(log.Has("..", "[現在値] " + c.stored));
  }
}

TEST_F(IniTargets, ProductShareBecomesTheFixedShareSilently) {
  struct Case {
    std::string stored;
    std::string expected;
  } cases[] = {
      {"\\\\OLDSV\\KORVANI11$\\dir", "\\\\NEWSV\\KORVANI12$"},
      {"C:\\local\\path", "C:\\local\\path"},
      {"http://OLDSV/", "http://OLDSV/"},
      {"FAULT", "FAULT"},
  };
  for (const Case& c : cases) {
    hstest::LogCapture log("kvp");
    Write(c.stored);
    auto fields = Line("INI_KVP", "0", "\"\"", "0");
    EXPECT_EQ(0u, command_.ChangeIniKvp(fields)) << c.stored;
    EXPECT_EQ(c.expected, RawValue(file_, "Name"));
    EXPECT_TRUE(log.Messages("..").empty()) << "nothing but the start banner";
  }
}

}  // namespace
