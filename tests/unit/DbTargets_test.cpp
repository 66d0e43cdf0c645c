// "DB", "DB_UTF7" and "DB_UTF7_ZUR" against RIVazIV.dll and the real core
// service; the UTF-7 conversions also against Python's codec.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "CoreDb.h"
#include "engine/Command.h"
#include "os/Sys.h"
#include "support/CoreDbFixture.h"
#include "support/LogCapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

constexpr char kKey[] = "Setting/ServerName";
constexpr char kUncKey[] = "SYSTEM/SHAREFLDR/PATH";

struct Outcome {
  DWORD result = 0;
  std::vector<std::string> info;    // ".." lines
  std::vector<std::string> errors;  // "!!" lines
};

class DbTargets : public hstest::CoreDbTest {
 protected:
  using Handler = DWORD (CCommand::*)(CStringArray&);

  // Each call is a complete run with its own command object. The log is read while that object
  // still exists, so messages from its destruction are not in the result; the client's HgcCleanup
  // happens after that, yet before the caller looks at the call log.
  Outcome Run(Handler handler, CStringArray fields) {
    hstest::LogCapture log("db");
    CCommand command;
    command.SetServerName(server_.c_str());
    Outcome out;
    out.result = (command.*handler)(fields);
    out.info = log.Messages("..");
    out.errors = log.Messages("!!");
    return out;
  }
  Outcome Db(const std::string& appId, const std::string& separator,
             const std::string& token = "") {
    CStringArray fields = {"DB", appId, kKey, separator};
    // An empty token is left off, giving a line of four entries, which is enough when the
    // separator is empty.
    if (!token.empty()) fields.push_back(token);
    return Run(&CCommand::ChangeDb, fields);
  }
  Outcome Utf7(const std::string& separator, const std::string& token) {
    return Run(&CCommand::ChangeDbUtf7, {"DB_UTF7", "22", kUncKey, separator, token});
  }
  // A test that needs another host name sets this before the call, because Run hands it to the new
  // command.
  std::string server_ = "NEWSV";
};

// Seam stand-ins -------------------------------------------------------------

std::string g_callLog;
// Appends to the file in which the library records its own calls, so CallNames returns both kinds
// in one sequence. The file is read whole and written back, and a missing one counts as empty.
int WINAPI RecordingCleanup() {
  testbed::WriteFileBytes(g_callLog,
                          testbed::ReadFileBytes(g_callLog).value_or("") + "WSACleanup\r\n");
  return WSACleanup();
}
// The real release comes first so the process's socket count stays balanced; the error is set
// afterwards, where that call can no longer replace it.
int WINAPI FailingCleanup() {
  WSACleanup();
  WSASetLastError(WSAENETDOWN);
  return SOCKET_ERROR;
}
// No real start takes place, so there is nothing to release. The code is both returned and set as
// last error, since the log line shows the two values.
int WINAPI NotReadyStartup(WORD, LPWSADATA) {
  WSASetLastError(WSASYSNOTREADY);
  return WSASYSNOTREADY;
}
// Lets the real start succeed and then reports version 1.1, so the command sees a success code
// with a version it has to refuse.
int WINAPI OldVersionStartup(WORD version, LPWSADATA data) {
  int rc = WSAStartup(version, data);
  data->wVersion = MAKEWORD(1, 1);
  return rc;
}
int g_startups = 0, g_cleanups = 0;
int WINAPI CountingStartup(WORD version, LPWSADATA data) {
  ++g_startups;
  return WSAStartup(version, data);
}
int WINAPI CountingCleanup() {
  ++g_cleanups;
  return WSACleanup();
}
// Fails for UTF-7 alone; other code pages go to the real function, so conversions to or from them
// keep working during the test.
int WINAPI FailingUtf7Decode(UINT codePage, DWORD flags, LPCCH text, int length, LPWSTR wide,
                             int size) {
  if (codePage == CP_UTF7) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return MultiByteToWideChar(codePage, flags, text, length, wide, size);
}
// Sets the last error itself, ERROR_INVALID_PARAMETER, which is the 87 in the expected message.
int WINAPI FailingUtf7Encode(UINT codePage, DWORD flags, LPCWCH wide, int length, LPSTR text,
                             int size, LPCCH defaultChar, LPBOOL usedDefault) {
  if (codePage == CP_UTF7) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return WideCharToMultiByte(codePage, flags, wide, length, text, size, defaultChar, usedDefault);
}

// "DB" -------------------------------------------------------------------------

TEST_F(DbTargets, DbPutsTheServerNameIntoTheEntry) {
  struct Case {
    std::string stored, separator, token;
    DWORD result;
    std::string after;  // the entry afterwards
    std::string error;  // the one error line, if any
  } cases[] = {
      {"OLDSV", "\"\"", "", 0, "NEWSV", ""},
      {"OLDSV:8080", "\":\"", "0", 0, "NEWSV:8080", ""},
      {"\"OLDSV:8080\"", "\":\"", "0", 0, "NEWSV:8080", ""},  // its quotes go
      {"NEWSV:80", "\"::\"", "0", 0, "NEWSV:80", ""},         // written all the same
      {"\"\"", "\":\"", "0", kNothingToChange, "\"\"", ""},
      {"a:b:c", "\":\"", "3", kBadCommand, "a:b:c",
       "コマンド不正(9 Setting/ServerName) Replace:a:b:c"},
      {"a:b", "\":\"", "-1", kBadCommand, "a:b", "コマンド不正(9 Setting/ServerName) Replace:a:b"},
  };
  // a:b:c has the pieces 0 to 2, so token 3 is refused and the entry stays. In OLDSV:8080 token 0
  // is the host, which leaves the port in place.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored + " " + c.separator + " " + c.token);
    Put(9, kKey, c.stored);
    Outcome out = Db("9", c.separator, c.token);
    EXPECT_EQ(out.result, c.result);
    EXPECT_EQ(Get(9, kKey), c.after);
    ASSERT_FALSE(out.info.empty());
    EXPECT_EQ(out.info.front(), "基幹DB変更開始");
    // The log shows the entry as stored, with its quotes, while the new value is logged without
    // them.
    EXPECT_EQ(out.info[1], "[現在値] " + c.stored);
    if (c.result == 0) {
      EXPECT_EQ(out.info.back(), "[置換後] " + c.after);
    } else if (c.result == kNothingToChange) {
      EXPECT_EQ(out.info.back(), "変更対象なし");
    }
    if (c.error.empty()) {
      EXPECT_THAT(out.errors, IsEmpty());
    } else {
      EXPECT_THAT(out.errors, ElementsAre(c.error));
    }
  }
}

TEST_F(DbTargets, LibraryCallsFollowTheClientOrderWithSocketsReleasedBeforeTheEnd) {
  Put(9, kKey, "OLDSV:8080");
  // Has to be set before the hook is used, as RecordingCleanup writes to this path.
  g_callLog = CallLogPath();
  os::sys.WSACleanup = RecordingCleanup;
  EXPECT_EQ(Db("9", "\":\"", "0").result, 0u);
  // The command's own sockets end after its write; the run's hold on them
  // ends after the client.
  EXPECT_THAT(CallNames(), ElementsAre("HgcInitialize", "HgcQueryAppInfo", "HgcModifyAppInfo",
                                       "WSACleanup", "HgcFree", "HgcCleanup", "WSACleanup"));
  // Calls()[2] is the write, third in the sequence above. It receives the whole new value and not
  // just the exchanged host.
  EXPECT_EQ(Calls()[2], "HgcModifyAppInfo 9|Setting/ServerName|||(null)|NEWSV:8080 -> 1");
}

int g_libraryLoads = 0;
HMODULE WINAPI CountingLoad(LPCSTR name, HANDLE file, DWORD flags) {
  ++g_libraryLoads;
  return LoadLibraryExA(name, file, flags);
}

TEST_F(DbTargets, ARunLoadsTheLibraryAndConnectsOnceForAllItsLines) {
  Put(9, kKey, "OLDSV");
  Put(5, "Server/HostName", "OLDSV:80");
  g_callLog = CallLogPath();
  g_libraryLoads = 0;
  os::sys.WSACleanup = RecordingCleanup;
  os::sys.LoadLibraryExA = CountingLoad;
  {
    // The block ends the command before the counts are checked; HgcCleanup and the final
    // WSACleanup come with its destruction.
    CCommand run;
    run.SetServerName("NEWSV");
    CStringArray first = {"DB", "9", kKey, "\"\""};
    CStringArray second = {"DB", "5", "Server/HostName", "\":\"", "0"};
    EXPECT_EQ(run.ChangeDb(first), 0u);
    EXPECT_EQ(run.ChangeDb(second), 0u);
  }
  EXPECT_EQ(g_libraryLoads, 1);
  // Each line still frees its own query block after its write, while the start and cleanup of the
  // client are shared.
  EXPECT_THAT(CallNames(), ElementsAre("HgcInitialize", "HgcQueryAppInfo", "HgcModifyAppInfo", "WSACleanup",
                                       "HgcFree", "HgcQueryAppInfo", "HgcModifyAppInfo", "WSACleanup", "HgcFree",
                                       "HgcCleanup", "WSACleanup"));
  EXPECT_EQ(Get(9, kKey), "NEWSV");
  EXPECT_EQ(Get(5, "Server/HostName"), "NEWSV:80");
}

TEST_F(DbTargets, EveryWayOutReleasesTheSocketsItStarted) {
  Put(9, kKey, "OLDSV");
  Put(9, "Locked", "OLDSV", "readonly");
  // The counters are globals that survive from one test to the next, so they start from zero here.
  g_startups = g_cleanups = 0;
  os::sys.WSAStartup = CountingStartup;
  os::sys.WSACleanup = CountingCleanup;
  Db("9", "\"\"");                                           // written
  Run(&CCommand::ChangeDb, {"DB", "9", "Locked", "\"\""});   // refused
  Run(&CCommand::ChangeDb, {"DB", "9", "Missing", "\"\""});  // not there
  Run(&CCommand::ChangeDb, {"DB", "0", kKey, "\"\""});       // bad id
  // Each command (a run of its own here) holds them once itself and once for its run's client.
  EXPECT_EQ(g_startups, 8);
  // Four commands with two starts each make eight; a smaller number here would mean that one of
  // the ways out keeps the sockets open.
  EXPECT_EQ(g_cleanups, 8);
}

TEST_F(DbTargets, ApplicationIdOutsideOneToTwentyTwoIsNothingToChangeWithoutAQuery) {
  Put(9, kKey, "OLDSV");
  for (const char* id : {"0", "23", "abc"}) {
    SCOPED_TRACE(id);
    // Removes the calls of the previous id, so the two names expected below belong to this run
    // alone.
    DeleteFileA(CallLogPath().c_str());
    Outcome out = Db(id, "\"\"");
    EXPECT_EQ(out.result, kNothingToChange);
    // atoi turns abc into 0, so that id is refused and logged as 0.
    const std::string shown = std::to_string(std::atoi(id));
    EXPECT_THAT(out.errors, ElementsAre("COperateHGU::QueryAppInfo(" + shown +
                                        ",Setting/ServerName)失敗 -> [不正な引数です]"));
    EXPECT_EQ(out.info.back(), "変更対象なし");
    EXPECT_THAT(CallNames(), ElementsAre("HgcInitialize", "HgcCleanup"));
  }
  EXPECT_EQ(Get(9, kKey), "OLDSV");
}

TEST_F(DbTargets, MissingEntryIsNothingToChange) {
  Outcome out = Run(&CCommand::ChangeDb, {"DB", "11", "Nowhere", "\"\""});
  EXPECT_EQ(out.result, kNothingToChange);
  EXPECT_THAT(out.errors, ElementsAre("COperateHGU::QueryAppInfo(11,Nowhere)失敗 -> "
                                      "[データベースからの取得に失敗しました]"));
  EXPECT_THAT(out.info, ElementsAre("基幹DB変更開始", "変更対象なし"));
}

TEST_F(DbTargets, ServiceDownFailsTheStartOfTheClient) {
  // A port with no listener lets the library load and then fail to connect.
  testbed::RegisterCoreServicePort(ClosedPort());
  Outcome out = Db("9", "\"\"");
  EXPECT_EQ(out.result, kBadCommand);
  EXPECT_THAT(
      out.errors,
      ElementsAre(
          "COperateHGU::Initialize()失敗 -> [基幹クライアントモジュールの初期化に失敗しました]"));
  // The client is cleaned up even though its start failed.
  EXPECT_THAT(CallNames(), ElementsAre("HgcInitialize", "HgcCleanup"));
}

TEST_F(DbTargets, RefusedWriteFailsWithTheClientsMessage) {
  Put(9, kKey, "OLDSV", "readonly");
  Outcome out = Db("9", "\"\"");
  EXPECT_EQ(out.result, kBadCommand);
  EXPECT_THAT(out.errors, ElementsAre("COperateHGU::RegistAppInfo(9,Setting/ServerName)失敗 -> "
                                      "[データベースへの登録に失敗しました]"));
  EXPECT_EQ(Get(9, kKey), "OLDSV");
  // The query's block is freed after a refused write as well. WSACleanup is not in the list
  // because no recording hook is installed here.
  EXPECT_THAT(CallNames(), ElementsAre("HgcInitialize", "HgcQueryAppInfo", "HgcModifyAppInfo",
                                       "HgcFree", "HgcCleanup"));
}

TEST_F(DbTargets, FailedSocketReleaseAfterTheWriteIsAFailureWithTheEntryWritten) {
  Put(9, kKey, "OLDSV");
  os::sys.WSACleanup = FailingCleanup;
  Outcome out = Db("9", "\"\"");
  // SOCKET_ERROR is -1, which reads as 0xFFFFFFFF in a DWORD; the write made before it is not
  // undone.
  EXPECT_EQ(out.result, 0xFFFFFFFFu);
  EXPECT_EQ(Get(9, kKey), "NEWSV");
  EXPECT_THAT(out.errors, ElementsAre("WSockCleanup()-> 0xFFFFFFFF,WSAGetLastError()->0x2742"));
}

TEST_F(DbTargets, SocketsThatDoNotStartEndTheCommandBeforeTheClient) {
  Put(9, kKey, "OLDSV");
  os::sys.WSAStartup = NotReadyStartup;
  Outcome out = Db("9", "\"\"");
  EXPECT_EQ(out.result, static_cast<DWORD>(WSASYSNOTREADY));
  EXPECT_THAT(out.errors, ElementsAre("WSockStartup20()-> 0x276B,WSAGetLastError()->0x276B"));
  EXPECT_THAT(CallNames(), IsEmpty());  // the library is not even loaded

  os::sys.WSAStartup = OldVersionStartup;
  out = Db("9", "\"\"");
  EXPECT_EQ(out.result, static_cast<DWORD>(WSAVERNOTSUPPORTED));
  ASSERT_EQ(out.errors.size(), 1u);
  // Only the front part is compared: OldVersionStartup sets no last error, so the value after the
  // comma is not fixed by the test.
  EXPECT_EQ(out.errors[0].rfind("WSockStartup20()-> 0x276C,", 0), 0u) << out.errors[0];
  EXPECT_EQ(Get(9, kKey), "OLDSV");
}

TEST_F(DbTargets, UnloadableLibraryFailsThatCommandOnly) {
  Put(9, kKey, "OLDSV");
  testbed::DeleteRegTree(CommonKey());  // the suite's Common folder is not known
  Outcome out = Db("9", "\"\"");
  // Put back before the checks so the second Db call below can find the library.
  testbed::SetRegString(CommonKey(), "InstallPath", common_);
  EXPECT_EQ(out.result, kBadCommand);
  // Two lines: the load fails with 0x7E, the platform's code for a module that was not found, and
  // the start of the client then fails because of it.
  EXPECT_THAT(
      out.errors,
      ElementsAre(
          "RIVazIV.dll読み込み失敗(ErrorCode:0x0000007E)",
          "COperateHGU::Initialize()失敗 -> [基幹クライアントモジュールの初期化に失敗しました]"));
  EXPECT_EQ(Get(9, kKey), "OLDSV");
  // The next command finds the library again.
  EXPECT_EQ(Db("9", "\"\"").result, 0u);
  EXPECT_EQ(Get(9, kKey), "NEWSV");
}

TEST_F(DbTargets, RecordsAreReadOnlyWithinTheirBlock) {
  // The limit lies between 1024 bytes, which are read and replaced, and 1025, where no end is
  // found within the space for a value.
  struct Case {
    std::string value, flags;
    DWORD result;
    std::string error;
  } cases[] = {
      {std::string(1024, 'A'), "", 0, ""},
      {std::string(1025, 'A'), "", kBadCommand,
       "COperateHGU::QueryAppInfo(9,Setting/ServerName) -> 値が終端されていません"},
      {std::string(3000, 'A'), "", kBadCommand,
       "COperateHGU::QueryAppInfo(9,Setting/ServerName) -> 値が終端されていません"},
      {"OLDSV", "norecord", kBadCommand,
       "COperateHGU::QueryAppInfo(9,Setting/ServerName) -> レコードなし(件数:0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value.size()) + " " + c.flags);
    DeleteFileA(CallLogPath().c_str());
    Put(9, kKey, c.value, c.flags);
    Outcome out = Db("9", "\"\"");
    EXPECT_EQ(out.result, c.result);
    if (c.error.empty()) {
      EXPECT_THAT(out.errors, IsEmpty());
      EXPECT_EQ(Get(9, kKey), "NEWSV");
    } else {
      EXPECT_THAT(out.errors, ElementsAre(c.error));
      EXPECT_EQ(Get(9, kKey), c.value);
      // Neither a current value nor the nothing-to-change line follows, since the record was not
      // usable.
      EXPECT_THAT(out.info, ElementsAre("基幹DB変更開始"));
      // The block the query returned is released all the same.
      EXPECT_THAT(CallNames(),
                  ElementsAre("HgcInitialize", "HgcQueryAppInfo", "HgcFree", "HgcCleanup"));
    }
  }
}

TEST_F(DbTargets, LineWithoutTheFieldsItNeedsFailsAlone) {
  Put(9, kKey, "OLDSV");
  EXPECT_EQ(Run(&CCommand::ChangeDb, {"DB", "9", kKey}).result, kBadCommand);
  Outcome out = Run(&CCommand::ChangeDbUtf7, {"DB_UTF7", "9", kKey, "\":\""});
  EXPECT_EQ(out.result, kBadCommand);
  EXPECT_EQ(out.errors.size(), 1u);
  EXPECT_EQ(Get(9, kKey), "OLDSV");
  // The fields are checked before the client starts, so the library sees no call.
  EXPECT_THAT(CallNames(), IsEmpty());
}

// A value holds at most 1024 bytes in the client's record: a new value that
// does not fit (for "DB_UTF7" in its UTF-7 form) is not written.
TEST_F(DbTargets, ANewValueLongerThanTheRecordHoldsIsNotWritten) {
  constexpr std::size_t kLargest = 1024;
  const std::string tail = "\\" + std::string(1000, 'x');  // after the host
  Put(9, kKey, "\\\\OLDSV" + tail);
  // The value that is too long comes first, so the entry still holds the original host when the
  // fitting one is tried.
  for (std::size_t length : {kLargest + 1, kLargest}) {
    SCOPED_TRACE(length);
    // The tail has 1001 characters and the leading backslashes 2, so the host gets 1025 - 1003 =
    // 22 letters in the first round and 21 in the second.
    server_ = std::string(length - tail.size() - 2, 'N');
    const std::string before = *Get(9, kKey);
    Outcome out = Db("9", "\"\\\"", "2");
    if (length > kLargest) {
      EXPECT_EQ(out.result, kTooLong);
      EXPECT_THAT(out.errors, ElementsAre("置換後の値が長すぎるため変更しない(DB 9,Setting/ServerName) 長さ:1025 上限:1024"));
      EXPECT_EQ(Get(9, kKey), before);
    } else {
      EXPECT_EQ(out.result, 0u);
      EXPECT_EQ(Get(9, kKey), "\\\\" + server_ + tail);
    }
  }

  // UTF-7 takes more bytes than the decoded text: the encoded form counts.
  std::string kana;
  // Sixteen bits per kana make 5920 bits, at least 987 base64 characters, though the same text
  // takes 740 bytes in code page 932. The longer host then pushes the encoded form past 1024 while
  // the decoded one stays well below.
  for (int i = 0; i < 370; ++i) kana += "あ";
  const std::string before = testbed::AnsiToUtf7("\\\\OLDSV\\" + kana);
  ASSERT_LE(before.size(), kLargest);
  server_ = "NEWSERVER0123456789ABCDEFGHIJKL";
  const std::string after = testbed::AnsiToUtf7("\\\\" + server_ + "\\" + kana);
  ASSERT_GT(after.size(), kLargest);
  Put(22, kUncKey, before);
  Outcome out = Utf7("\"\\\"", "2");
  EXPECT_EQ(out.result, kTooLong);
  EXPECT_THAT(out.errors, ElementsAre("置換後の値が長すぎるため変更しない(DB_UTF7 22,SYSTEM/SHAREFLDR/PATH) 長さ:" +
                                      std::to_string(after.size()) + " 上限:1024"));
  EXPECT_EQ(Get(22, kUncKey), before);
}

// "DB_UTF7" and "DB_UTF7_ZUR" ---------------------------------------------------

TEST_F(DbTargets, Utf7EntryIsDecodedChangedAndStoredInUtf7Again) {
  struct Case {
    std::string before, after;  // decoded texts
  } cases[] = {
      {"\\\\OLDSV\\share\\dir", "\\\\NEWSV\\share\\dir"},
      {"\\\\OLDSV\\share\\", "\\\\NEWSV\\share"},  // the trailing backslash is lost
      {"\\\\OLDSV\\共有\\フォルダ", "\\\\NEWSV\\共有\\フォルダ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    const std::string stored = testbed::AnsiToUtf7(c.before);
    Put(22, kUncKey, stored);
    // Split at the backslash, \\OLDSV\share\dir gives two empty pieces, then OLDSV, share and dir,
    // so token 2 is the host.
    Outcome out = Utf7("\"\\\"", "2");
    EXPECT_EQ(out.result, 0u);
    EXPECT_THAT(out.errors, IsEmpty());
    auto now = Get(22, kUncKey);
    ASSERT_TRUE(now.has_value());
    // UTF-7 allows more than one encoding of a text, so the decoded forms are compared.
    EXPECT_EQ(testbed::Utf7ToAnsi(*now), c.after);
    EXPECT_THAT(out.info, ElementsAre("基幹DB変更開始", "[現在値] " + stored, "[置換後] " + *now));
    EXPECT_NE(*now, c.after);  // not stored as plain text
  }
}

TEST_F(DbTargets, Utf7ValuesThatCannotBeUsedAreNotWritten) {
  // A character without a form in code page 932 decodes to nothing.
  Put(22, kUncKey, "caf+AOk-");
  Outcome out = Utf7("\"\"", "");
  EXPECT_EQ(out.result, kNothingToChange);
  EXPECT_EQ(out.info.back(), "変更対象なし");
  EXPECT_EQ(Get(22, kUncKey), "caf+AOk-");

  // A decoded text must stay below 1024 bytes.
  Put(22, kUncKey, std::string(1023, 'a'));
  EXPECT_EQ(Utf7("\"\"", "").result, 0u);
  // 1024 bytes still fit the record, so the query succeeds and the decoder is what refuses them; a
  // plain DB line accepts this length.
  Put(22, kUncKey, std::string(1024, 'a'));
  out = Utf7("\"\"", "");
  EXPECT_EQ(out.result, kBadCommand);
  // (The log keeps the first 1023 bytes of a message.)
  EXPECT_THAT(out.errors, ElementsAre("UTF7デコード処理：デコード後の文字列が長すぎます(1024)。",
                                      StartsWith("基幹DBのUTF7エンコードデータのデコード失敗。"
                                                 "CCommand::DecodeUTF7(aaaaaaaa")));
  EXPECT_EQ(Get(22, kUncKey), std::string(1024, 'a'));
}

TEST_F(DbTargets, Utf7ConversionFailuresAreLoggedAndNothingIsWritten) {
  const std::string stored = testbed::AnsiToUtf7("\\\\OLDSV\\share");
  Put(22, kUncKey, stored);
  os::sys.MultiByteToWideChar = FailingUtf7Decode;
  Outcome out = Utf7("\"\\\"", "2");
  EXPECT_EQ(out.result, kBadCommand);
  EXPECT_THAT(out.errors,
              ElementsAre("UTF7デコード処理：変換に失敗(87)。",
                          "基幹DBのUTF7エンコードデータのデコード失敗。CCommand::DecodeUTF7(" +
                              stored + ") -> FALSE"));
  // The decoder has to work again, or the second run would fail before it reaches the encoder.
  os::ResetSyscalls();

  os::sys.WideCharToMultiByte = FailingUtf7Encode;
  out = Utf7("\"\\\"", "2");
  EXPECT_EQ(out.result, kBadCommand);
  // The message shows the text with NEWSV already in it: the host is exchanged first and the
  // result is encoded after that.
  EXPECT_THAT(
      out.errors,
      ElementsAre(
          "UTF7エンコード処理：変換に失敗(87)。",
          "置き換え文字列のUTF7エンコード失敗。CCommand::EncodeUTF7(\\\\NEWSV\\share) -> FALSE"));
  EXPECT_EQ(Get(22, kUncKey), stored);
}

TEST_F(DbTargets, ZurEntryChangesOnlyWhereZurSrvIsInstalled) {
  hstest::ClearSuiteRegistry();
  SetUp();  // the port and the call log again
  const std::string stored = testbed::AnsiToUtf7("\\\\OLDSV\\charge");
  Put(20, "CHARGE/PATH/ROOT", stored);
  // Run takes the line by value, so one constant can serve both calls though the handlers want a
  // modifiable array.
  const CStringArray line = {"DB_UTF7_ZUR", "20", "CHARGE/PATH/ROOT", "\"\\\"", "2"};

  Outcome out = Run(&CCommand::ChangeDbUtf7Zur, line);
  EXPECT_EQ(out.result, kNothingToChange);
  // The installation check comes ahead of the usual work: the opening log line is absent and the
  // library gets no call.
  EXPECT_THAT(out.info, ElementsAre("変更対象なし"));
  EXPECT_THAT(out.errors, IsEmpty());
  EXPECT_THAT(Calls(), IsEmpty());
  EXPECT_EQ(Get(20, "CHARGE/PATH/ROOT"), stored);

  // "ZurSrv" installed: its folder comes through the remote-update client library.
  const std::string zeph = dir_ + "\\Zeph";
  testbed::MakeDirectories(zeph + "\\TandorZephC");
  ASSERT_TRUE(CopyFileA(hstest::SuitePart("TandorZephC.dll").c_str(),
                        (zeph + "\\TandorZephC\\TandorZephC.dll").c_str(), FALSE));
  testbed::SetRegString(
      testbed::ParseRegPath("HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService"), "InstallPath",
      zeph);
  testbed::SetRegString(testbed::ParseRegPath("HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\ZurSrv"),
                        "InstallPath", "C:\\ZurSrv");
  out = Run(&CCommand::ChangeDbUtf7Zur, line);
  EXPECT_EQ(out.result, 0u);
  EXPECT_EQ(testbed::Utf7ToAnsi(Get(20, "CHARGE/PATH/ROOT").value_or("")), "\\\\NEWSV\\charge");
  hstest::ClearSuiteRegistry();
}

// UTF-7 against an independent codec ---------------------------------------------

// Python's "utf-7" codec, run on the build machine: each input line is the hex
// of a text, each output line the hex of its conversion.
const char kCodecScript[] =
    "import os, sys\n"
    "mode, src, dst = sys.argv[1:4]\n"
    "out = []\n"
    "for line in open(src).read().split():\n"
    "    data = bytes.fromhex(line)\n"
    "    try:\n"
    "        res = data.decode('utf-8').encode('utf-7') if mode == 'encode' else "
    "data.decode('utf-7').encode('utf-8')\n"
    "        out.append(res.hex())\n"
    "    except Exception:\n"
    "        out.append('error')\n"
    "open(dst + '.tmp', 'w').write('\\n'.join(out) + '\\n')\n"
    "os.rename(dst + '.tmp', dst)\n";

// The bytes are taken as unsigned because a negative char would index outside the digits; 0xE3
// gives 14 and 3, hence e3.
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  // Stops at the last full pair, so a stray odd digit is dropped.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Converts every text with Python ("encode": UTF-8 to UTF-7, "decode": back).
std::vector<std::string> PythonUtf7(const std::string& mode,
                                    const std::vector<std::string>& texts) {
  const char* python = std::getenv("HS_PYTHON");
  if (python == nullptr || *python == '\0') {
    ADD_FAILURE() << "HS_PYTHON names no Python interpreter";
    return {};
  }
  const std::string dir = hstest::MakeScratchDir("utf7-" + mode);
  std::string input;
  // One line per text. The script splits on white space, so an empty text would vanish and shift
  // the results that follow.
  for (const std::string& t : texts) input += Hex(t) + "\n";
  testbed::WriteFileBytes(dir + "\\codec.py", kCodecScript);
  testbed::WriteFileBytes(dir + "\\in.txt", input);
  const std::string output = dir + "\\out.txt";
  const std::string line = "\"" + hstest::WinePath(python) + "\" \"" +
                           testbed::UnixPath(dir + "\\codec.py") + "\" " + mode + " \"" +
                           testbed::UnixPath(dir + "\\in.txt") + "\" \"" +
                           testbed::UnixPath(output) + "\"";
  if (!testbed::StartUnixProgram(line)) {
    ADD_FAILURE() << "cannot start " << python;
    return {};
  }
  // The script writes under another name and renames at the end, so the file's appearance means it
  // is complete. The wait ends after 1000 sleeps of 20 ms, about 20 seconds, and an absent file
  // then yields an empty list.
  for (int i = 0; i < 1000 && GetFileAttributesA(output.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(20);
  std::vector<std::string> out;
  std::istringstream lines(testbed::ReadFileBytes(output).value_or(""));
  std::string hex;
  while (lines >> hex) out.push_back(hex == "error" ? "(error)" : Unhex(hex));
  return out;
}

TEST(Utf7Conversions, AgreeWithPythonsCodecBothWays) {
  const std::vector<std::string> texts = {
      "\\\\OLDSV\\share\\dir",
      "\\\\サーバ\\共有フォルダ\\",
      "a+b=c",
      "~user",
      "Hello, World!",
      "1+1 ~ 2 !",
      "全角＋～！",
      "C:\\Program Files\\KORVANI",
      "+-+",
      "日本語のテキスト",
  };
  hstest::LogCapture log("utf7");
  CCommand command;
  std::vector<std::string> encoded, utf8;
  for (const std::string& t : texts) {
    std::string e = t;
    // EncodeUTF7 works in place, so it gets a copy and the original stays available for the
    // comparison.
    ASSERT_TRUE(command.EncodeUTF7(e)) << t;
    // unsigned matters where char is signed: a byte from 0x80 up would be negative there and pass
    // the test.
    for (unsigned char c : e) ASSERT_LT(c, 0x80) << e;
    encoded.push_back(e);
    // The script reads and writes UTF-8, so the expected texts are converted from the ANSI code
    // page.
    utf8.push_back(testbed::AnsiToUtf8(t));
  }
  // HostSwitch's UTF-7 read by Python.
  EXPECT_EQ(PythonUtf7("decode", encoded), utf8);

  // Python's UTF-7 read by HostSwitch.
  std::vector<std::string> fromPython = PythonUtf7("encode", utf8);
  // A Python that could not be started gives an empty list; stopping here keeps the loop from
  // indexing past its end.
  ASSERT_EQ(fromPython.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    CString decoded;
    EXPECT_TRUE(command.DecodeUTF7(fromPython[i], decoded));
    EXPECT_EQ(decoded, texts[i]) << fromPython[i];
  }
  EXPECT_THAT(log.Messages("!!"), IsEmpty());
}

}  // namespace
