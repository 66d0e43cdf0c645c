// The core-database client against RIVazIV.dll and the real core service.
#include "targets/OperateHGU.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "support/CoreDbFixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Adds Winsock and a pointer formatter to the core-database fixture. The tests seed stored values
// with Put, read them back with Get, and use Calls or CallNames to see which library functions ran
// and in what order.
class OperateHGUTest : public hstest::CoreDbTest {
 protected:
  // Winsock 2.0 around each test, as the handlers start it.
  void SetUp() override {
    // The base set-up runs first. A failed WSAStartup is fatal, so no test body runs without
    // Winsock.
    CoreDbTest::SetUp();
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 0), &data), 0);
  }
  // Clients are locals of the test bodies, so their destructors, which still call into the
  // library, have finished before Winsock is released here.
  void TearDown() override { WSACleanup(); }

  // The result must have the same form as the block address in the call log, because it is pasted
  // into the expected lines.
  static std::string PointerText(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
  }
};

TEST_F(OperateHGUTest, QueriesAndRegistersThroughTheLibraryInOrder) {
  Put(9, "Setting/ServerName", "OLDSV:8080");
  // Declared outside the client's scope because the expected log lines need the address after the
  // client is gone.
  std::string block;
  {
    // The inner scope makes the destructor run before the log is read: HgcFree and HgcCleanup are
    // expected as its last two lines.
    COperateHGU client;
    ASSERT_TRUE(client.Initialize());
    tagHGCAPPINFO* records = nullptr;
    DWORD count = 0;
    // The records stay the client's property. The test never frees them, and the log shows HgcFree
    // coming only after the later write.
    ASSERT_TRUE(client.QueryAppInfo(9, 1, "Setting/ServerName", "", "", &records, &count));
    ASSERT_NE(records, nullptr);
    EXPECT_EQ(count, 1u);
    // The value sits at offset 166 of the record.
    EXPECT_STREQ(reinterpret_cast<const char*>(records) + 166, "OLDSV:8080");
    // The address is turned into text while the block is still alive.
    block = PointerText(records);

    // The client hands the library one more argument than it receives here: a null between the
    // empty texts and the value, logged as "(null)".
    ASSERT_TRUE(client.RegistAppInfo(9, "Setting/ServerName", "", "", "NEWSV:8080"));
    EXPECT_EQ(Get(9, "Setting/ServerName"), "NEWSV:8080");
    EXPECT_STREQ(client.GetErrorMessage(), "成功");
  }
  EXPECT_THAT(Calls(), ElementsAre("HgcInitialize -> 1",
                                   "HgcQueryAppInfo 9|1|Setting/ServerName|| -> 1 block=" + block +
                                       " count=1",
                                   "HgcModifyAppInfo 9|Setting/ServerName|||(null)|NEWSV:8080 -> 1",
                                   "HgcFree block=" + block, "HgcCleanup"));
}

// Initialize is never called, yet one HgcCleanup is logged, so the destructor's cleanup does not
// depend on a successful start.
TEST_F(OperateHGUTest, DestructionAloneEndsTheClientOnce) {
  { COperateHGU client; }
  EXPECT_THAT(Calls(), ElementsAre("HgcCleanup"));
}

// The clients here are never initialized, so a refusal must come from the argument check itself.
// Ids 0 and 23 are both refused, while the other tests work with 4, 5, 8 and 9.
TEST_F(OperateHGUTest, InvalidArgumentsAreRefusedBeforeTheLibrary) {
  Put(9, "Setting/ServerName", "OLDSV");
  tagHGCAPPINFO* records = nullptr;
  DWORD count = 0;
  struct Case {
    const char* what;
    // The lambdas capture records and count by reference, which a plain function pointer could not
    // hold.
    std::function<BOOL(COperateHGU&)> call;
  };
  const Case cases[] = {
      {"query id 0",
       [&](COperateHGU& c) {
         return c.QueryAppInfo(0, 1, "Setting/ServerName", "", "", &records, &count);
       }},
      {"query id 23",
       [&](COperateHGU& c) {
         return c.QueryAppInfo(23, 1, "Setting/ServerName", "", "", &records, &count);
       }},
      {"query no records out",
       [&](COperateHGU& c) {
         return c.QueryAppInfo(9, 1, "Setting/ServerName", "", "", nullptr, &count);
       }},
      {"query no count out",
       [&](COperateHGU& c) {
         return c.QueryAppInfo(9, 1, "Setting/ServerName", "", "", &records, nullptr);
       }},
      {"regist id 0",
       [&](COperateHGU& c) { return c.RegistAppInfo(0, "Setting/ServerName", "", "", "X"); }},
      {"regist id 23",
       [&](COperateHGU& c) { return c.RegistAppInfo(23, "Setting/ServerName", "", "", "X"); }},
      {"regist empty key", [&](COperateHGU& c) { return c.RegistAppInfo(9, "", "", "", "X"); }},
      {"regist no key", [&](COperateHGU& c) { return c.RegistAppInfo(9, nullptr, "", "", "X"); }},
      {"regist no value",
       [&](COperateHGU& c) { return c.RegistAppInfo(9, "Setting/ServerName", "", "", nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with an empty log. Otherwise the HgcCleanup lines of earlier cases would
    // pile up and the exact match below would fail.
    DeleteFileA(CallLogPath().c_str());
    {
      COperateHGU client;
      EXPECT_FALSE(c.call(client));
      EXPECT_EQ(client.MessageNumber(), kHguMsgInvalidArgument);
      EXPECT_STREQ(client.GetErrorMessage(), "不正な引数です");
    }
    EXPECT_THAT(Calls(), ElementsAre("HgcCleanup"));
  }
  // None of the refused writes reached the stored value.
  EXPECT_EQ(Get(9, "Setting/ServerName"), "OLDSV");
}

// An empty value is a legal write that clears the entry, unlike a null value, which is refused as
// an invalid argument.
TEST_F(OperateHGUTest, EmptyValueIsRegisteredAndOneRequestObjectServesBothWrites) {
  Put(4, "ServerPath", "OLDSV");
  COperateHGU client;
  ASSERT_TRUE(client.Initialize());
  ASSERT_TRUE(client.RegistAppInfo(4, "ServerPath", "", "", ""));
  const CHguCmd_base* first = client.Request();
  EXPECT_EQ(Get(4, "ServerPath"), "");
  ASSERT_TRUE(client.RegistAppInfo(4, "ServerPath", "", "", "NEWSV"));
  // Without this check, two null pointers would pass the comparison that follows.
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(client.Request(), first);
  EXPECT_EQ(Get(4, "ServerPath"), "NEWSV");
}

TEST_F(OperateHGUTest, FailuresLeaveTheirMessageNumbers) {
  // The "readonly" mark makes the service refuse the write, so the old value must survive.
  Put(5, "Locked", "OLDSV", "readonly");
  {
    COperateHGU client;
    ASSERT_TRUE(client.Initialize());
    tagHGCAPPINFO* records = nullptr;
    DWORD count = 0;
    EXPECT_FALSE(client.QueryAppInfo(5, 1, "Missing", "", "", &records, &count));
    EXPECT_STREQ(client.GetErrorMessage(), "データベースからの取得に失敗しました");
    // The same client goes on after the failed query, and the newer failure replaces the earlier
    // message.
    EXPECT_FALSE(client.RegistAppInfo(5, "Locked", "", "", "NEWSV"));
    EXPECT_EQ(client.MessageNumber(), kHguMsgRegistFailed);
    EXPECT_STREQ(client.GetErrorMessage(), "データベースへの登録に失敗しました");
  }
  EXPECT_EQ(Get(5, "Locked"), "OLDSV");
  // A failed query returns no block, so nothing is freed.
  EXPECT_THAT(CallNames(),
              ElementsAre("HgcInitialize", "HgcQueryAppInfo", "HgcModifyAppInfo", "HgcCleanup"));

  // From here on the registered port has no listener, so the library loads but cannot start.
  // Clearing the log keeps this second part's calls apart from the first.
  testbed::RegisterCoreServicePort(ClosedPort());
  DeleteFileA(CallLogPath().c_str());
  {
    COperateHGU client;
    EXPECT_FALSE(client.Initialize());
    EXPECT_EQ(client.MessageNumber(), kHguMsgInitializeFailed);
    EXPECT_STREQ(client.GetErrorMessage(), "基幹クライアントモジュールの初期化に失敗しました");
    // Zero means that loading the library worked and only its start failed. A library that is not
    // found leaves ERROR_MOD_NOT_FOUND here instead.
    EXPECT_EQ(client.LibraryError(), 0u);
  }
  EXPECT_THAT(CallNames(), ElementsAre("HgcInitialize", "HgcCleanup"));
}

TEST_F(OperateHGUTest, LibraryComesOnlyFromTheSuitesCommonFolder) {
  // Without the suite's Common folder the library is not found, though it
  // lies in the current folder and in a folder of the search path.
  const std::string here = hstest::MakeScratchDir("coredb-cwd");
  ASSERT_TRUE(
      CopyFileA((common_ + "\\RIVazIV.dll").c_str(), (here + "\\RIVazIV.dll").c_str(), FALSE));
  // The current folder and Path belong to the whole process, so both are put back before the test
  // ends.
  char savedCwd[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, savedCwd);
  SetCurrentDirectoryA(here.c_str());
  SetEnvironmentVariableA("Path", (savedPath_ + ";.;" + here + ";" + common_).c_str());
  // The suite's folder is looked up through this key. With it gone, even the real Common folder on
  // the Path must not help.
  testbed::DeleteRegTree(CommonKey());

  std::string found;
  EXPECT_EQ(FindSuiteLibrary(kHgcLibraryName, &found), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  {
    COperateHGU client;
    EXPECT_FALSE(client.Initialize());
    EXPECT_EQ(client.MessageNumber(), kHguMsgInitializeFailed);
    EXPECT_EQ(client.LibraryError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
  // Not even HgcCleanup is logged, because no library was ever loaded.
  EXPECT_TRUE(Calls().empty());

  // With the key back the lookup succeeds, which shows that its absence alone caused the failure.
  testbed::SetRegString(CommonKey(), "InstallPath", common_);
  SetEnvironmentVariableA("Path", (savedPath_ + ";" + common_).c_str());
  SetCurrentDirectoryA(savedCwd);
  ASSERT_EQ(FindSuiteLibrary(kHgcLibraryName, &found), 0u);
  EXPECT_EQ(found, common_ + "\\RIVazIV.dll");
}

// Request classes --------------------------------------------------------------

int CALLBACK RecordProgress(DWORD userData, DWORD count, DWORD context) {
  // Packs the three arguments into one number so that a swapped one shows: user data 7, count 2
  // and context 5 give 7000 + 20 + 5 = 7025.
  return static_cast<int>(userData * 1000 + count * 10 + context);
}

TEST_F(OperateHGUTest, AppInfoRequestRegistersItsEntriesAndReportsProgress) {
  Put(8, "A", "old-a");
  Put(8, "B", "old-b", "readonly");
  CHgcLibrary library;
  CHgudCmdAppInfo request(library);
  EXPECT_EQ(request.ReportProgress(3), 0);  // no callback yet
  EXPECT_FALSE(request.SetUp(1, nullptr));

  request.SetUserData(7);
  request.SetProgressCallback(RecordProgress, 5);
  EXPECT_EQ(request.ReportProgress(2), 7025);

  HGUD_APPINFO_ENTRY entries[] = {{8, "A", "new-a"}, {8, "B", "new-b"}, {8, "C", "new-c"}};
  ASSERT_TRUE(request.SetUp(3, entries));
  // The request is used without COperateHGU, so the test itself must load, initialize and clean up
  // the library around Execute.
  ASSERT_TRUE(library.Load());
  ASSERT_EQ(library.Initialize(), HGC_RESULT_SUCCESS);
  // The second entry is refused: the first stays written, the third is never tried.
  EXPECT_NE(request.Execute(), HGC_RESULT_SUCCESS);
  // Only entry "A" counts as progress; the refused "B" does not.
  EXPECT_EQ(request.ProgressCount(), 1u);
  library.Cleanup();
  EXPECT_EQ(Get(8, "A"), "new-a");
  EXPECT_EQ(Get(8, "B"), "old-b");
  EXPECT_EQ(Get(8, "C"), std::nullopt);
}

TEST_F(OperateHGUTest, FileRequestNeedsTheLibrarysAddFile) {
  CHgcLibrary library;
  CHguCmd_base* request = new CHgufCmdAddFile(library);
  EXPECT_FALSE(request->SetUp(1, nullptr));
  // The parentheses zero both entries, so the second path is an empty text. Once SetUp accepts the
  // array the request owns it, and the test must not delete it.
  auto* files = new HGUF_FILE_ENTRY[2]();
  std::strcpy(files[0].szPath, "C:\\a.txt");
  ASSERT_TRUE(request->SetUp(2, files));
  // The stand-in has no "HgcAddFile".
  EXPECT_NE(request->Execute(), HGC_RESULT_SUCCESS);
  EXPECT_EQ(request->ProgressCount(), 0u);
  delete request;  // releases the block through the subclass's destructor
}

}  // namespace
