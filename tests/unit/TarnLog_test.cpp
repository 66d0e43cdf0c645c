/*
 * Drives the log through its macros and compares the files it leaves, mostly byte for byte, with
 * entries rebuilt by Entry from a fixed clock, the calling line and the thread number. The fixture
 * points the program path, registry and log files at a scratch folder. Failures are produced by
 * swapping functions in os::sys, steered by the g_fail variables and g_fullFolders. The log keeps
 * its path and open files between calls, so tests use ResetForTests to begin again and CloseFiles
 * to force a reopening. The later tests start child processes that compete for the same lock and
 * file, then check the merged result line by line.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>

#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HsVersion.h"
#include "Testbed.h"
#include "os/Sys.h"
#include "support/NoCopy.h"
#include "support/TarnLog.h"
#include "support/TestSupport.h"

namespace {

const char kCommonKey[] = "HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\Common";
const char kTandorInstKey[] = "HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\TandorInst";

// The log's own texts as code page 932 bytes.
const std::string kStart = "==========<\x8a\x4a\x8e\x6e>========== HostSwitch " HS_VERSION_STRING;
const std::string kEnd = "----------<\x8f\x49\x97\xb9>----------";
const std::string kCut =
    "\x8f\x6f\x97\xcd\x83\x54\x83\x43\x83\x59\x83\x49\x81\x5b\x83\x6f\x81\x5b\x82\xc5\x82\xb7\x81\x42"
    "\x8f\x6f\x97\xcd\x82\xf0\x90\xd8\x82\xe8\x8b\x6c\x82\xdf\x82\xdc\x82\xb7";
const std::string kNoDestination =
    "\x8f\x6f\x97\xcd\x90\xe6\x82\xaa\x90\xdd\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9"
    "\x82\xf1\x81\x42\x83\x66\x83\x74\x83\x48\x83\x8b\x83\x67\x8f\x6f\x97\xcd\x90\xe6\x82\xf0\x8e\x67"
    "\x97\x70\x82\xb5\x82\xdc\x82\xb7";
const std::string kBadDestination =
    "\x8f\x6f\x97\xcd\x90\xe6\x8e\x77\x92\xe8\x82\xaa\x95\x73\x90\xb3\x82\xc5\x82\xb7\x81\x42\x83\x66"
    "\x83\x74\x83\x48\x83\x8b\x83\x67\x8f\x6f\x97\xcd\x90\xe6\x82\xf0\x8e\x67\x97\x70\x82\xb5\x82\xdc"
    "\x82\xb7";
const std::string kLockCreateFailed =
    "\x94\x72\x91\xbc\x83\x49\x83\x75\x83\x57\x83\x46\x83\x4e\x83\x67\x8d\xec\x90\xac\x82\xc9\x8e\xb8"
    "\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd";
const std::string kLockTimeout =
    "\x94\x72\x91\xbc\x82\xc5\x91\xd2\x82\xc4\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd";

// The rejected number stands in brackets inside the text, so BadKind(11) contains "[11]".
std::string BadKind(int kind) {
  return "\x95\x73\x90\xb3\x82\xc8\x83\x8d\x83\x4f\x8e\xed\x95\xca[" + std::to_string(kind) +
         "]\x82\xaa\x8e\x77\x92\xe8\x82\xb3\x82\xea\x82\xdc\x82\xb5\x82\xbd";
}
// The error code appears in decimal: ERROR_ACCESS_DENIED, which is 5, gives "GetLastError[5]".
std::string FileError(DWORD code) {
  return "\x83\x74\x83\x40\x83\x43\x83\x8b\x83\x47\x83\x89\x81\x5b\x82\xaa\x94\xad\x90\xb6\x82\xb5"
         "\x82\xdc\x82\xb5\x82\xbd\x81\x42"
         "GetLastError[" +
         std::to_string(code) + "]";
}
// The rejected size is followed by the size used instead, so BadSize(5000) names both 5000KB and
// 4096KB.
std::string BadSize(int kb) {
  return "\x83\x54\x83\x43\x83\x59\x8e\x77\x92\xe8" + std::to_string(kb) +
         "KB\x82\xcd\x95\x73\x90\xb3\x82\xc5\x82\xb7\x81\x42"
         "4096KB\x82\xc6\x82\xb5\x82\xdc\x82\xb7";
}

// The source column drops the folders of the calling file, so this bare name matches however the
// compiler was given the path.
const char kThisFile[] = "TarnLog_test.cpp";

// SYSTEMTIME has the day of the week between month and day: the 2 is Tuesday and the 5 is the day,
// which gives 2024/03/05 07:08:09:045.
void WINAPI FixedLocalTime(LPSYSTEMTIME time) { *time = SYSTEMTIME{2024, 3, 2, 5, 7, 8, 9, 45}; }

// Lower-case hexadecimal without leading zeros. It is the number of the calling thread, so the
// result matches only entries written by that same thread.
std::string ThreadHex() {
  char tid[16];
  std::snprintf(tid, sizeof tid, "%x", static_cast<unsigned>(GetCurrentThreadId()));
  return tid;
}

// One entry as this thread writes it at the fixed time.
std::string Entry(const std::string& marker, int line, const std::string& message,
                  const std::string& file = kThisFile) {
  // Six columns separated by tabs: time, marker, file, line, thread and message, closed by CR LF.
  // The message comes last, so its length does not shift the other columns.
  return "2024/03/05 07:08:09:045\t" + marker + "\t" + file + "\t" + std::to_string(line) + "\t" +
         ThreadHex() + "\t" + message + "\r\n";
}

// A file that cannot be read gives the same empty string as an empty file. Where the difference
// matters, the tests ask Exists.
std::string Read(const std::string& path) { return testbed::ReadFileBytes(path).value_or(""); }

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class TarnLog : public ::testing::Test {
 protected:
  // One scratch folder serves as the program's folder and as the suite's Common folder, so the
  // default logs and ThinClient.ini are all found in it. The clock is replaced here too, since
  // Entry expects the fixed time.
  void SetUp() override {
    hstest::ClearSuiteRegistry();
    dir_ = hstest::MakeScratchDir("tarnlog");
    hstest::FakeModulePath(dir_ + "\\HostSwitch.exe");
    // The thin-client settings are looked for in the suite's Common folder.
    SetString(kCommonKey, "InstallPath", dir_);
    os::sys.GetLocalTime = FixedLocalTime;
    tarnlog::ResetForTests();
    log_ = dir_ + "\\HostSwitch\x83\x8d\x83\x4f.TXT";  // "HostSwitchログ.TXT"
    sys_ = dir_ + "\\HostSwitch_sys.log";
  }
  // The log's state belongs to the whole process, so without this reset the next test would
  // inherit the path, the limit and the open files.
  void TearDown() override {
    tarnlog::ResetForTests();
    hstest::ClearSuiteRegistry();
  }

  // A failed ASSERT leaves only this helper: the test is marked as failed but goes on with its
  // next line. The same holds for WriteSettings.
  static void SetString(const std::string& key, const char* name, const std::string& value) {
    ASSERT_EQ(ERROR_SUCCESS, testbed::SetRegString(testbed::ParseRegPath(key), name, value));
  }
  void WriteSettings(const std::string& folder, const std::string& lines) {
    ASSERT_TRUE(testbed::WriteFileBytes(folder + "\\ThinClient.ini", "[Setting]\r\n" + lines + "\r\n"));
  }

  std::string dir_;
  // The log given to Start in most tests. The system log sys_ receives the notices about entries
  // that could not be written here.
  std::string log_;
  std::string sys_;
};

TEST_F(TarnLog, EntriesCarryHeaderMarkerAndExactText) {
  // An entry records the line of the call, so __LINE__ has to stand on the same source line as the
  // call. Moving the call to a line of its own would make the expected number wrong.
  const int start = __LINE__; TARN_LOG.Start(log_.c_str(), 4096);
  SetLastError(1234);
  const int info = __LINE__; LOG_INFO("[現在値] %s", "KVSERVER01");
  EXPECT_EQ(1234u, GetLastError());  // logging leaves the caller's error code alone
  const int error = __LINE__; LOG_ERROR("RegOpenKeyEx()失敗(ErrorCode:0x%08X)", 2);
  // The whole loop stands on one line so that its eight entries share one line number. The tab in
  // the format has to come out as ^I, as a raw tab would add a column.
  const int kinds = __LINE__; for (int k = 2; k <= 9; ++k) TARN_LOG.Output(k, "kind %d\tand a tab", k);
  const int system = __LINE__; TARN_LOG.Output(kLogSystemNotice, "to the system log");
  const int end = __LINE__; TARN_LOG.End();

  // The Japanese parts are spelled as bytes here, so the comparison does not depend on how the
  // compiler encoded the literals in the calls above.
  std::string expected = Entry("==", start, kStart) +
                         Entry("..", info, "[\x8c\xbb\x8d\xdd\x92\x6c] KVSERVER01") +
                         Entry("!!", error, "RegOpenKeyEx()\x8e\xb8\x94\x73(ErrorCode:0x00000002)");
  // Indexed by kind minus 2: kind 2 has "@@" and kind 9 has "##". The marker of kind 6 is empty,
  // which leaves two tabs side by side and keeps the column count.
  const char* markers[] = {"@@", "->", "<-", ";;", "", "==", "--", "##"};
  for (int k = 2; k <= 9; ++k) {
    expected += Entry(markers[k - 2], kinds, "kind " + std::to_string(k) + "^Iand a tab");
    // An end entry is followed by an empty line, whether it is written through Output or through
    // End.
    if (k == kLogEnd) expected += "\r\n";
  }
  expected += Entry("--", end, kEnd) + "\r\n";
  EXPECT_EQ(expected, Read(log_));
  EXPECT_EQ(Entry("##", system, "to the system log"), Read(sys_));
}

// A value from the machine never starts an entry of its own: its control
// characters are written in caret notation, and a normal value is unchanged.
TEST_F(TarnLog, ValuesWithLineEndsStayInTheirEntry) {
  TARN_LOG.Start(log_.c_str(), 4096);
  // The part after the line end has the six columns of a real entry. Written unchanged, it would
  // read as a second entry that the program did not make.
  const std::string forged = "KVSERVER01\r\n2026/12/18 10:00:00:000\t..\tUndo.cpp\t1\t1\t[復旧] 終了";
  const int value = __LINE__; LOG_INFO("[現在値] %s", forged.c_str());
  // The last character's second byte is 0x5C, the code of a backslash. It has to pass unchanged,
  // like the real backslashes in front of it.
  const int plain = __LINE__; LOG_INFO("[現在値] %s", "\\\\KVSERVER01\\共有 \x95\x5C");
  const std::string log = Read(log_);
  EXPECT_NE(std::string::npos,
            log.find(Entry("..", value, "[現在値] KVSERVER01^M^J2026/12/18 10:00:00:000^I..^IUndo.cpp^I1^I1^I[復旧] 終了")));
  EXPECT_NE(std::string::npos, log.find(Entry("..", plain, "[現在値] \\\\KVSERVER01\\共有 \x95\x5C")));
  // The banner and the two entries: three lines.
  EXPECT_EQ(3, std::count(log.begin(), log.end(), '\n'));
}

TEST_F(TarnLog, SourceColumnHoldsOnlyTheFileName) {
  TARN_LOG.Start(log_.c_str(), 4096);
  // The banner is taken from the file as it is, since this test is about the entries that follow
  // it.
  const std::string banner = Read(log_);
  // Covers both kinds of slash, relative and absolute paths, and a drive letter with no slash
  // after it, where the colon is what ends the folder part.
  const char* sources[] = {"Command.cpp", ".\\engine\\Command.cpp", "C:\\src\\engine\\Command.cpp",
                           "src/engine/Command.cpp", "C:Command.cpp"};
  std::string expected = banner;
  for (const char* source : sources) {
    CTarnLogWrapper(source, 42).Output(kLogInfo, "from %s", source);
    // Only the column is shortened. The message still shows the full source text, because there it
    // is an ordinary %s argument.
    expected += Entry("..", 42, std::string("from ") + source, "Command.cpp");
  }
  EXPECT_EQ(expected, Read(log_));
}

TEST_F(TarnLog, LongMessageIsCutAfterItsNoticeAndNeverInsideACharacter) {
  TARN_LOG.Start(log_.c_str(), 4096);
  const std::string a = "\x82\xa0";  // "あ"
  const std::string asia = "\x88\x9f";  // "亜": its second byte is also a possible first byte
  std::string manyA;
  for (int i = 0; i < 512; ++i) manyA += a;
  // A message may have 1023 bytes. 1021 letters and a two-byte character fit exactly, while 1022
  // letters and the same character make 1024 and are cut back to 1022. In the last case the cut
  // falls just after a complete character, at 1021 + 2. Its final byte could also begin a
  // character, so looking at that byte alone would drop too much; the text has to be followed from
  // its start.
  struct Case {
    std::string message;
    std::string written;
    bool notice;
  } cases[] = {
      {std::string(1023, 'a'), std::string(1023, 'a'), false},
      {std::string(1021, 'f') + a, std::string(1021, 'f') + a, false},
      {std::string(1024, 'b'), std::string(1023, 'b'), true},
      {std::string(5000, 'c'), std::string(1023, 'c'), true},
      // The 1023rd byte would be the first half of a character: cut before it.
      {std::string(1022, 'd') + a, std::string(1022, 'd'), true},
      {manyA, manyA.substr(0, 1022), true},
      {std::string(1021, 'e') + asia + "e", std::string(1021, 'e') + asia, true},
  };
  for (const Case& c : cases) {
    tarnlog::CloseFiles();  // the log keeps its file open between entries
    // Deleting the file leaves just this case's output to compare. The log creates the file again
    // without a second banner.
    ASSERT_TRUE(DeleteFileA(log_.c_str()));
    const int line = __LINE__; TARN_LOG.Output(kLogInfo, "%s", c.message.c_str());
    // The notice about the cut comes before the shortened entry and carries the same line number.
    const std::string expected = (c.notice ? Entry("##", line, kCut) : "") + Entry("..", line, c.written);
    EXPECT_EQ(expected, Read(log_)) << c.message.size() << " bytes";
  }
}

TEST_F(TarnLog, FullFileBecomesTheOnlyBackup) {
  const std::string backup = log_ + ".BAK";
  // The size is given in kilobytes, so 1 means a limit of 1024 bytes, small enough to be reached
  // with two entries.
  TARN_LOG.Start(log_.c_str(), 1);
  ASSERT_EQ(1024, tarnlog::SizeLimit());
  const std::string banner = Read(log_);
  // A fixed file name and line number keep the part of the entry around the message at a constant
  // length, which the size calculation below depends on.
  auto write = [](const std::string& message) { CTarnLogWrapper("Size.cpp", 1).Output(kLogInfo, "%s", message.c_str()); };
  auto entry = [](const std::string& message) { return Entry("..", 1, message, "Size.cpp"); };

  // Exactly up to the limit: no move.
  const std::string fill(1024 - banner.size() - entry("").size(), 'a');
  // The filler takes what the banner and the entry's own columns leave of the 1024 bytes. The file
  // then ends exactly at the limit, which still counts as fitting.
  write(fill);
  EXPECT_EQ(banner + entry(fill), Read(log_));
  EXPECT_EQ(1024u, Read(log_).size());
  EXPECT_FALSE(Exists(backup));

  // One byte more: the file becomes the backup and the entry starts a new one.
  write("b");
  EXPECT_EQ(banner + entry(fill), Read(backup));
  EXPECT_EQ(entry("b"), Read(log_));

  // An entry larger than the limit alone replaces the older backup and is still written.
  const std::string big(1023, 'c');
  // With its columns and line end, this entry passes 1024 bytes by itself. The file holding just
  // "b" is moved away and overwrites the backup that began with the banner.
  write(big);
  EXPECT_EQ(entry("b"), Read(backup));
  EXPECT_EQ(entry(big), Read(log_));
  write("d");
  EXPECT_EQ(entry(big), Read(backup));
  EXPECT_EQ(entry("d"), Read(log_));

  // With no file to move, the backup stays as it is. (Wine removes a file
  // only once nobody holds it open: the log lets go of it first.)
  tarnlog::CloseFiles();
  ASSERT_TRUE(DeleteFileA(log_.c_str()));
  write(big);
  EXPECT_EQ(entry(big), Read(backup));
  EXPECT_EQ(entry(big), Read(log_));

  // The backup cannot be replaced while someone holds it: the entry is appended.
  HANDLE held = CreateFileA(backup.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  // Opening with share mode 0 keeps others from opening, replacing or deleting the backup until
  // the handle is closed.
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  write("e");
  // The handle also shuts out readers, so it has to be closed before Read looks at the backup.
  CloseHandle(held);
  EXPECT_EQ(entry(big), Read(backup));
  EXPECT_EQ(entry(big) + entry("e"), Read(log_));
}

TEST_F(TarnLog, StartSetsTheSizeLimitOrNoticesABadOne) {
  // From 1 to 4096 the limit is kb * 1024, for instance 100 gives 102400. Zero, negative and
  // larger values fall back to 4096 KB, which is 4194304 bytes, with a notice. The value 4096
  // itself sets the same limit without one.
  struct Case {
    int kb;
    LONG limit;
    bool notice;
  } cases[] = {{0, 4194304, true},    {5000, 4194304, true}, {4097, 4194304, true},
               {-1, 4194304, true},   {4096, 4194304, false}, {1, 1024, false},
               {100, 102400, false}};
  int i = 0;
  for (const Case& c : cases) {
    // Without the reset, Start would keep the path of the previous case and write into that case's
    // file.
    tarnlog::ResetForTests();
    const std::string path = dir_ + "\\size" + std::to_string(i++) + ".log";
    // Beginning with 2048 bytes, a limit that no case expects, shows that the second Start really
    // sets the value.
    const int first = __LINE__; TARN_LOG.Start(path.c_str(), 2);
    ASSERT_EQ(2048, tarnlog::SizeLimit());
    // A second start keeps the path but sets the limit again and writes another banner.
    const int second = __LINE__; TARN_LOG.Start((dir_ + "\\other.log").c_str(), c.kb);
    EXPECT_EQ(c.limit, tarnlog::SizeLimit()) << c.kb;
    // Both banners are in the file named first, and the notice about the size comes before the
    // banner of the Start that caused it.
    EXPECT_EQ(Entry("==", first, kStart) + (c.notice ? Entry("##", second, BadSize(c.kb)) : "") +
                  Entry("==", second, kStart),
              Read(path))
        << c.kb;
  }
  EXPECT_FALSE(Exists(dir_ + "\\other.log"));
}

TEST_F(TarnLog, WithoutPathEveryEntryGoesToTheSystemLogAfterItsNotice) {
  // An empty path is refused, yet the banner is still written, to the system log. Two notices
  // precede it: one for the bad path and one for the missing destination.
  const int start = __LINE__; TARN_LOG.Start("", 4096);
  const int info = __LINE__; LOG_INFO("first");
  // This kind is dropped when there is no main log, and not even a notice is written for it.
  TARN_LOG.Output(kLogNotice, "dropped");
  // An entry meant for the system log reaches its proper destination, so no notice about a missing
  // one comes before it.
  const int system = __LINE__; TARN_LOG.Output(kLogSystemNotice, "notice");
  const int end = __LINE__; TARN_LOG.End();
  // A null path is refused in the same way as an empty one. Its output is checked separately
  // below.
  TARN_LOG.Start(nullptr, 4096);

  EXPECT_TRUE(tarnlog::MainLogPath().IsEmpty());
  EXPECT_EQ(4194304, tarnlog::SizeLimit());
  const std::string expected =
      Entry("##", start, kBadDestination) + Entry("##", start, kNoDestination) +
      Entry("==", start, kStart) + Entry("##", info, kNoDestination) + Entry("..", info, "first") +
      Entry("##", system, "notice") + Entry("##", end, kNoDestination) + Entry("--", end, kEnd) + "\r\n";
  // The entries of the last Start come after this text, so only the beginning of the file is
  // compared. The search on the next line then starts where that beginning ends.
  EXPECT_EQ(expected, Read(sys_).substr(0, expected.size()));
  EXPECT_NE(std::string::npos, Read(sys_).find(kBadDestination, expected.size()));
}

TEST_F(TarnLog, SystemLogLiesInTheDefaultLogFolderUnderTheProgramsName) {
  const std::string logDir = dir_ + "\\logdir";
  const std::string mainDir = dir_ + "\\main";
  ASSERT_TRUE(CreateDirectoryA(logDir.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(mainDir.c_str(), nullptr));
  // Only the last extension is removed: "Host.Switch.exe" gives "Host.Switch_sys.log". A backslash
  // at the end of LOGDIR is not doubled, and the folder of a started main log takes precedence
  // over LOGDIR.
  struct Case {
    std::string exe;
    std::string logDirValue;  // "" when not set
    std::string mainLog;      // "" when the log was not started
    std::string systemLog;
  } cases[] = {
      {"HostSwitch.exe", "", "", dir_ + "\\HostSwitch_sys.log"},
      {"Host.Switch.exe", "", "", dir_ + "\\Host.Switch_sys.log"},
      {"HostSwitch", "", "", dir_ + "\\HostSwitch_sys.log"},
      {"HostSwitch.exe", logDir, "", logDir + "\\HostSwitch_sys.log"},
      {"HostSwitch.exe", logDir + "\\", "", logDir + "\\HostSwitch_sys.log"},
      {"HostSwitch.exe", logDir, mainDir + "\\op.log", mainDir + "\\HostSwitch_sys.log"},
  };
  for (const Case& c : cases) {
    // The place of the system log is kept once it has been chosen, so each case has to start from
    // a log that has not chosen yet.
    tarnlog::ResetForTests();
    hstest::FakeModulePath(dir_ + "\\" + c.exe);
    hstest::ClearSuiteRegistry();
    if (!c.logDirValue.empty()) SetString(kTandorInstKey, "LOGDIR", c.logDirValue);
    if (!c.mainLog.empty()) TARN_LOG.Start(c.mainLog.c_str(), 4096);
    const int line = __LINE__; TARN_LOG.Output(kLogSystemNotice, "where");
    EXPECT_EQ(Entry("##", line, "where"), Read(c.systemLog)) << c.systemLog;
    // Several cases expect the same file name. A file left behind would put an older entry in
    // front of the expected one.
    DeleteFileA(c.systemLog.c_str());
  }
}

TEST_F(TarnLog, NameWithoutFolderGoesToTheDefaultLogFolder) {
  const std::string logDir = dir_ + "\\logdir";
  ASSERT_TRUE(CreateDirectoryA(logDir.c_str(), nullptr));
  TARN_LOG.Start("op.log", 4096);
  EXPECT_TRUE(Exists(dir_ + "\\op.log"));  // next to the program

  tarnlog::ResetForTests();
  // The folder is looked up when the log starts, so the value is set after the reset and before
  // the second Start.
  SetString(kTandorInstKey, "LOGDIR", logDir);
  TARN_LOG.Start("op.log", 4096);
  EXPECT_TRUE(Exists(logDir + "\\op.log"));
  char path[MAX_PATH];
  // The stored path is complete: the folder has been joined to the bare name that was passed to
  // Start.
  ASSERT_EQ(1, tarnlog::MainLogPath().Get(path, sizeof path));
  EXPECT_EQ(logDir + "\\op.log", path);
}

TEST_F(TarnLog, MemoryModeFollowsTheThinClientSettings) {
  // OutLogMode decides first: 2 turns memory mode on, even against UseMemory=0, and 1 or 3 turn it
  // off, even against UseMemory=1. With 0 or no OutLogMode, UseMemory decides, and without a
  // settings file the mode is off.
  struct Case {
    const char* settings;  // nullptr: no settings file
    BOOL memory;
  } cases[] = {
      {nullptr, FALSE},
      {"UseMemory=1", TRUE},
      {"UseMemory=0", FALSE},
      {"UseMemory=1\r\nOutLogMode=0", TRUE},
      {"UseMemory=0\r\nOutLogMode=2", TRUE},
      {"UseMemory=1\r\nOutLogMode=1", FALSE},
      {"UseMemory=1\r\nOutLogMode=3", FALSE},
  };
  for (const Case& c : cases) {
    tarnlog::ResetForTests();
    // The third case onwards would otherwise still find earlier settings, and the case without a
    // file relies on there being none.
    DeleteFileA((dir_ + "\\ThinClient.ini").c_str());
    if (c.settings != nullptr) WriteSettings(dir_, c.settings);
    TARN_LOG.Start(log_.c_str(), 4096);
    EXPECT_EQ(c.memory, tarnlog::MemoryMode()) << (c.settings ? c.settings : "no file");
  }

  // Without the Common folder the settings file is taken from the current directory.
  const std::string cwd = hstest::MakeScratchDir("tarnlog-cwd");
  WriteSettings(cwd, "OutLogMode=2");
  // This removes the InstallPath value from SetUp, which would otherwise lead the log to the
  // scratch folder instead of the current directory.
  hstest::ClearSuiteRegistry();
  char saved[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(SetCurrentDirectoryA(cwd.c_str()));
  tarnlog::ResetForTests();
  TARN_LOG.Start(log_.c_str(), 4096);
  // The current directory belongs to the whole process, so it is put back at once. The mode is
  // asked for afterwards and must therefore have been decided before this line.
  SetCurrentDirectoryA(saved);
  EXPECT_TRUE(tarnlog::MemoryMode());
}

TEST_F(TarnLog, MemoryModeWritesOnlyKindsOneAndFive) {
  WriteSettings(dir_, "UseMemory=1");
  TARN_LOG.Start(log_.c_str(), 4096);  // not even the banner
  LOG_INFO("information");
  const int error = __LINE__; LOG_ERROR("error");
  // Runs past the table on purpose: kind 11 would normally cause a notice, but in memory mode it
  // leaves no trace in either file.
  const int kinds = __LINE__; for (int k = 0; k <= 11; ++k) TARN_LOG.Output(k, "kind %d", k);
  // A message of this length would normally bring a notice about the cut. Here neither the entry
  // nor the notice is written.
  TARN_LOG.Output(kLogInfo, "%s", std::string(2000, 'x').c_str());
  EXPECT_EQ(Entry("!!", error, "error") + Entry("!!", kinds, "kind 1") + Entry(";;", kinds, "kind 5"),
            Read(log_));
  EXPECT_FALSE(Exists(sys_));
}

TEST_F(TarnLog, KindOutsideTheTableWritesOnlyItsNotice) {
  TARN_LOG.Start(log_.c_str(), 4096);
  const std::string banner = Read(log_);
  // Checks the first number above the table, a negative one and the largest int, so a range test
  // that covers one side alone would fail. The notice replaces the entry and goes to the main log,
  // not the system log.
  const int line = __LINE__; TARN_LOG.Output(11, "lost"); TARN_LOG.Output(-1, "lost too"); TARN_LOG.Output(INT_MAX, "x");
  EXPECT_EQ(banner + Entry("##", line, BadKind(11)) + Entry("##", line, BadKind(-1)) +
                Entry("##", line, BadKind(INT_MAX)),
            Read(log_));
  EXPECT_FALSE(Exists(sys_));
}

// Stand-ins that make one platform call of the log fail.
std::string g_failName;
// How many calls still fail. With 1, the first call finds 1 > 0 and fails, the next finds 0 > 0
// and goes through, so the log can still write its notice to the system log.
int g_failCount = 0;
DWORD g_failError = 0;

// Only the mutex with the chosen name fails. Others are created as usual, so the system log is not
// affected by the failure.
HANDLE WINAPI FailCreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL owner, LPCSTR name) {
  if (name != nullptr && g_failName == name) {
    SetLastError(g_failError);
    return nullptr;
  }
  return CreateMutexA(sa, owner, name);
}
// The wait for the lock is recognised by its 10000 milliseconds. Other waits pass through and do
// not use up the count, because the comparison comes first.
DWORD WINAPI FailLockWait(HANDLE handle, DWORD ms) {
  if (ms == 10000 && g_failCount-- > 0) {
    SetLastError(g_failError);
    return WAIT_FAILED;
  }
  return WaitForSingleObject(handle, ms);
}
// Picks out opening for append by the access flag, so opening the same file for another purpose
// still works.
HANDLE WINAPI FailAppendOpen(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                             DWORD disposition, DWORD flags, HANDLE templ) {
  if ((access & FILE_APPEND_DATA) != 0 && g_failName == name) {
    SetLastError(g_failError);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(name, access, share, sa, disposition, flags, templ);
}
BOOL WINAPI FailWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (g_failCount-- > 0) {
    SetLastError(g_failError);
    return FALSE;
  }
  return WriteFile(file, data, size, written, overlapped);
}
// Reports success although half of the bytes are missing. Just the count in *written shows it, so
// the log has to compare that count with the size it asked for.
BOOL WINAPI ShortWrite(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  if (g_failCount-- > 0) return WriteFile(file, data, size / 2, written, overlapped);
  return WriteFile(file, data, size, written, overlapped);
}

TEST_F(TarnLog, FailedWriteLosesTheEntryAndNoticesTheSystemLog) {
  // The system log is fixed first, so that it lies elsewhere than the log.
  const int first = __LINE__; TARN_LOG.Output(kLogSystemNotice, "first");
  // The folder does not exist, so the banner is lost and the system log gets the file error
  // instead. Start itself goes on.
  const int start = __LINE__; TARN_LOG.Start((dir_ + "\\missing\\op.log").c_str(), 4096);
  std::string expected = Entry("##", first, "first") + Entry("##", start, FileError(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(expected, Read(sys_));

  // The lock is named after the log's file name without its folder. The child processes further
  // down use the same name to hold it.
  const std::string lockName = "HostSwitch\x83\x8d\x83\x4f.TXT";
  struct Case {
    const char* what;
    void (*install)();
    std::string notice;
  } cases[] = {
      {"lock", [] { os::sys.CreateMutexA = FailCreateMutex; }, kLockCreateFailed},
      {"wait", [] { os::sys.WaitForSingleObject = FailLockWait; }, kLockTimeout},
      {"open", [] { os::sys.CreateFileA = FailAppendOpen; }, FileError(ERROR_ACCESS_DENIED)},
      {"write", [] { os::sys.WriteFile = FailWrite; }, FileError(ERROR_ACCESS_DENIED)},
      {"short write", [] { os::sys.WriteFile = ShortWrite; }, FileError(ERROR_DISK_FULL)},
  };
  for (const Case& c : cases) {
    tarnlog::ResetForTests();
    DeleteFileA(sys_.c_str());
    DeleteFileA(log_.c_str());
    TARN_LOG.Start(log_.c_str(), 4096);
    const std::string before = Read(log_);
    tarnlog::CloseFiles();  // the next entry makes the lock and opens the file again
    g_failName = c.what == std::string("lock") ? lockName : log_;
    g_failCount = 1;
    g_failError = ERROR_ACCESS_DENIED;
    c.install();
    // An arbitrary value that the failing call replaces with its own. It has to be back when the
    // logging call returns, even though the entry failed.
    SetLastError(77);
    const int line = __LINE__; LOG_INFO("lost");
    EXPECT_EQ(77u, GetLastError()) << c.what;
    // This undoes the replaced functions, including those from SetUp. The program path and the
    // clock are therefore set again for the next case.
    os::ResetSyscalls();
    hstest::FakeModulePath(dir_ + "\\HostSwitch.exe");
    os::sys.GetLocalTime = FixedLocalTime;
    EXPECT_EQ(Entry("##", line, c.notice), Read(sys_)) << c.what;
    // A short write has already put bytes into the log before it is noticed, so that case is left
    // out of the comparison.
    if (c.what != std::string("short write")) {
      EXPECT_EQ(before, Read(log_)) << c.what;
    }
  }
}

// Folders whose files cannot be opened for appending, as on a full or
// read-only disk (Wine lets an administrator append to a read-only file).
std::vector<std::string> g_fullFolders;
HANDLE WINAPI FailAppendInFullFolders(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                                      DWORD disposition, DWORD flags, HANDLE templ) {
  for (const std::string& folder : g_fullFolders) {
    // rfind with position 0 tests whether the name begins with the folder. Opening without append
    // access still succeeds, as it would on a full disk.
    if ((access & FILE_APPEND_DATA) != 0 && std::string(name).rfind(folder, 0) == 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
  }
  return CreateFileA(name, access, share, sa, disposition, flags, templ);
}

std::string Moved(const std::string& from, DWORD error, const std::string& to) {
  // The notice names the complete old and new paths with the error between them, so a reader of
  // the new log can find the earlier entries.
  return "動作ログ " + from + " に書き込めません(GetLastError[" + std::to_string(error) + "])。出力先を " + to +
         " に変更します";
}

TEST_F(TarnLog, LogThatCannotBeWrittenMovesToTheNextFolderAndKeepsWhatItHolds) {
  const std::string name = "\\HostSwitchログ.TXT";
  const std::string a = dir_ + "\\a", b = dir_ + "\\b", c = dir_ + "\\c";
  for (const std::string& folder : {a, b, c}) ASSERT_TRUE(testbed::MakeDirectories(folder));
  const int start = __LINE__; TARN_LOG.Start((a + name).c_str(), 4096);
  // The folders are tried in this order, and the log keeps its file name in the new one.
  tarnlog::SetFallbackFolders({b + "\\", c + "\\"});
  const int one = __LINE__; LOG_INFO("one");
  const std::string inA = Entry("==", start, kStart) + Entry("..", one, "one");

  // A disk that fills up while the log has let go of its file: the next
  // entry cannot open it again.
  os::sys.CreateFileA = FailAppendInFullFolders;
  g_fullFolders = {a};
  // While the file is open, entries go through the existing handle and the failing open would not
  // be noticed.
  tarnlog::CloseFiles();
  const int two = __LINE__; LOG_INFO("two");
  const int three = __LINE__; LOG_ERROR("three");
  EXPECT_EQ(inA, Read(a + name));
  // The entry that could not be written in the old folder follows the notice in the new file. The
  // next entry goes straight there, without another notice.
  EXPECT_EQ(Entry("##", two, Moved(a + name, ERROR_ACCESS_DENIED, b + name)) + Entry("..", two, "two") +
                Entry("!!", three, "three"),
            Read(b + name));

  g_fullFolders = {a, b};
  tarnlog::CloseFiles();
  const int four = __LINE__; LOG_INFO("four");
  // From b the log goes on to c. The notice names b as the old place, since that is where the log
  // was, not the folder it started in.
  EXPECT_EQ(Entry("##", four, Moved(b + name, ERROR_ACCESS_DENIED, c + name)) + Entry("..", four, "four"),
            Read(c + name));
  EXPECT_EQ(0, tarnlog::LostEntryCount());

  // No folder left: the entry is lost and counted, the log stays where it was.
  g_fullFolders = {a, b, c};
  tarnlog::CloseFiles();
  LOG_INFO("five");
  // The count goes up by one for the lost entry. The two moves before did not raise it, because
  // their entries were written in the end.
  EXPECT_EQ(1, tarnlog::LostEntryCount());
  char path[MAX_PATH + 1];
  ASSERT_EQ(1, tarnlog::MainLogPath().Get(path, sizeof path));
  EXPECT_EQ(c + name, path);
  EXPECT_EQ(inA, Read(a + name));
}

TEST_F(TarnLog, FullDiskMovesTheEntryWhole) {
  const std::string other = dir_ + "\\other\\";
  ASSERT_TRUE(testbed::MakeDirectories(other));
  TARN_LOG.Start(log_.c_str(), 4096);
  tarnlog::SetFallbackFolders({other});
  const std::string before = Read(log_);
  struct Case {
    const char* what;
    BOOL(WINAPI* write)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
    DWORD error;
  } cases[] = {{"write", FailWrite, ERROR_DISK_FULL}, {"short write", ShortWrite, ERROR_DISK_FULL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set keeps the first path it accepted, so Replace is needed to bring the log back from the
    // folder to which the previous case moved it. The fallback list is set again for the same
    // reason.
    tarnlog::MainLogPath().Replace(log_.c_str());
    tarnlog::SetFallbackFolders({other});
    tarnlog::CloseFiles();
    DeleteFileA((other + "HostSwitchログ.TXT").c_str());
    // One failure is enough: the write to the old file fails, and the writes that follow in the
    // new folder go through.
    g_failCount = 1;
    g_failError = c.error;
    os::sys.WriteFile = c.write;
    const int line = __LINE__; LOG_INFO("whole");
    os::sys.WriteFile = WriteFile;
    EXPECT_EQ(Entry("##", line, Moved(log_, c.error, other + "HostSwitchログ.TXT")) + Entry("..", line, "whole"),
              Read(other + "HostSwitchログ.TXT"));
    // Only the beginning is compared, as a short write can leave part of the failed entry behind
    // the earlier content.
    EXPECT_EQ(0u, Read(log_).find(before)) << "what the log held stays";
  }
  EXPECT_EQ(0, tarnlog::LostEntryCount());
}

// Another process of the test: the log writer of tests/support.
class Child : NoCopy {
 public:
  // A process that cannot be started leaves process_ null. The constructor reports nothing itself,
  // so tests ask Started before they wait.
  explicit Child(const std::string& arguments, const std::string& directory = "") {
    std::string line = "\"" + hstest::BinDir() + "\\testbin\\hs_log_writer.exe\" " + arguments;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessA may write into the command line, so it gets the string's own buffer rather
    // than a constant pointer.
    if (CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &si, &pi)) {
      CloseHandle(pi.hThread);
      process_ = pi.hProcess;
    }
  }
  ~Child() {
    if (process_ == nullptr) return;
    // A test that fails early may leave its child waiting or holding the lock. Ending it here
    // keeps it from disturbing the next test.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  bool Started() const { return process_ != nullptr; }
  HANDLE Handle() const { return process_; }
  // Exit code, or -1 when it did not end in time.
  long Wait(DWORD ms = 120000) {
    DWORD code = 0;
    if (WaitForSingleObject(process_, ms) != WAIT_OBJECT_0 || !GetExitCodeProcess(process_, &code)) return -1;
    return static_cast<long>(code);
  }

 private:
  HANDLE process_ = nullptr;
};

class Event : NoCopy {
 public:
  // The name makes the event reachable from the child processes. It is a manual-reset event, so a
  // single Set releases all the waiting writers and it stays set afterwards.
  explicit Event(const char* name) : handle_(CreateEventA(nullptr, TRUE, FALSE, name)) {}
  ~Event() { CloseHandle(handle_); }
  bool Wait(DWORD ms) { return WaitForSingleObject(handle_, ms) == WAIT_OBJECT_0; }
  void Set() { SetEvent(handle_); }

 private:
  HANDLE handle_;
};

DWORD g_requestedWait = 0;
// Keeps the requested time for the test to check, then waits 300 milliseconds at most: a request
// for 10000 takes 300. Shorter and infinite waits are left as they are.
DWORD WINAPI ShortenedLockWait(HANDLE handle, DWORD ms) {
  if (ms != INFINITE) {
    g_requestedWait = ms;
    ms = ms > 300 ? 300 : ms;
  }
  return WaitForSingleObject(handle, ms);
}

TEST_F(TarnLog, LockHeldByAnotherProcessTooLongLosesTheEntry) {
  TARN_LOG.Start(log_.c_str(), 4096);
  const std::string banner = Read(log_);
  Event ready("hs_tarnlog_ready");
  Child holder("hold \"HostSwitch\x83\x8d\x83\x4f.TXT\" hs_tarnlog_ready 60000");
  ASSERT_TRUE(holder.Started());
  // The child signals once it has the lock. Logging before that could get the lock first, and the
  // entry would be written.
  ASSERT_TRUE(ready.Wait(30000));

  // The 10-second wait, shortened: the holder keeps the lock well beyond it.
  os::sys.WaitForSingleObject = ShortenedLockWait;
  const int line = __LINE__; LOG_INFO("lost");
  EXPECT_EQ(10000u, g_requestedWait);
  EXPECT_EQ(banner, Read(log_));
  EXPECT_EQ(Entry("##", line, kLockTimeout), Read(sys_));

  // A holder that ends without releasing leaves the lock abandoned: it counts as obtained.
  TerminateProcess(holder.Handle(), 1);
  // Termination is not immediate. Waiting for the process to end makes sure the lock is already
  // abandoned when the next entry asks for it.
  holder.Wait();
  const int after = __LINE__; LOG_INFO("after");
  EXPECT_EQ(banner + Entry("..", after, "after"), Read(log_));
}

TEST_F(TarnLog, WriterWaitsForTheLockAndTakesAnAbandonedOne) {
  TARN_LOG.Start(log_.c_str(), 4096);
  const std::string banner = Read(log_);
  Event ready("hs_tarnlog_ready");
  {
    // The holder keeps the lock for 700 milliseconds and adds its own line to the log before
    // releasing it. The order of the two lines then shows who waited.
    Child holder("hold \"HostSwitch\x83\x8d\x83\x4f.TXT\" hs_tarnlog_ready 700 \"" + log_ + "\"");
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(ready.Wait(30000));
    const int line = __LINE__; LOG_INFO("waited");
    // The holder's last line comes first: the entry waited for the lock.
    EXPECT_EQ(banner + "released\r\n" + Entry("..", line, "waited"), Read(log_));
    EXPECT_EQ(0, holder.Wait());  // it released the lock and ended
  }
  // The first event is still set, so using its name again would end the wait before the second
  // child has taken the lock.
  Event ready2("hs_tarnlog_ready2");
  Child quitter("abandon \"HostSwitch\x83\x8d\x83\x4f.TXT\" hs_tarnlog_ready2");
  ASSERT_TRUE(quitter.Started());
  ASSERT_TRUE(ready2.Wait(30000));
  // The child has ended without releasing the lock, so the next entry meets an abandoned one. No
  // notice is expected for it.
  EXPECT_EQ(0, quitter.Wait());
  const std::string before = Read(log_);
  const int line = __LINE__; LOG_INFO("abandoned");
  EXPECT_EQ(before + Entry("..", line, "abandoned"), Read(log_));
  EXPECT_FALSE(Exists(sys_));
}

// "yyyy/mm/dd hh:mm:ss:mmm"
bool IsTimeStamp(const std::string& s) {
  // A "d" stands for one digit and other characters for themselves. This checks the form and not
  // the ranges, so a month of 99 would pass. The size minus 1 leaves out the terminating null.
  const char pattern[] = "dddd/dd/dd dd:dd:dd:ddd";
  if (s.size() != sizeof pattern - 1) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (pattern[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != pattern[i]) return false;
  }
  return true;
}

std::vector<std::string> SplitTabs(const std::string& line, size_t columns) {
  std::vector<std::string> out;
  size_t start = 0;
  // Stops one column early so that the rest, including further tabs, goes whole into the last
  // column. "a\tb\tc" with two columns gives "a" and "b\tc". With too few tabs the result is
  // shorter, which the caller checks.
  while (out.size() + 1 < columns) {
    size_t tab = line.find('\t', start);
    if (tab == std::string::npos) break;
    out.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
  out.push_back(line.substr(start));
  return out;
}

// The entries of hs_log_writer processes in one log file, checked line by
// line: whole lines of six columns in time order, start banners and the
// writers' numbered lines.
struct WriterLines {
  int starts = 0;
  int lines = 0;
  int switches = 0;  // how often the writer changes from one line to the next
  std::map<std::string, std::vector<int>> numbers;  // by writer, in file order
  std::string firstTime, lastTime;
};

WriterLines ReadWriterLines(const std::string& text) {
  WriterLines found;
  // The text has to end with a complete line. An entry cut off at the end of the file would be
  // skipped by the loop below, so it is reported here.
  EXPECT_TRUE(text.empty() || text.compare(text.size() - 2, 2, "\r\n") == 0);
  std::string lastTag;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) break;
    const std::string line = text.substr(start, end - start);
    start = end + 2;
    ++found.lines;
    std::vector<std::string> cols = SplitTabs(line, 6);
    if (cols.size() != 6u) {
      ADD_FAILURE() << line;
      continue;
    }
    EXPECT_TRUE(IsTimeStamp(cols[0])) << line;
    // The fields have a fixed width with leading zeros, so comparing the strings compares the
    // times. The first comparison is with an empty string, which sorts before everything.
    EXPECT_LE(found.lastTime, cols[0]) << line;  // in time order
    if (found.firstTime.empty()) found.firstTime = cols[0];
    found.lastTime = cols[0];
    EXPECT_EQ("LogWriter.cpp", cols[2]);
    EXPECT_EQ(std::string::npos, cols[3].find_first_not_of("0123456789")) << line;
    EXPECT_EQ(std::string::npos, cols[4].find_first_not_of("0123456789abcdef")) << line;
    if (cols[1] == "==") {
      EXPECT_EQ(kStart, cols[5]);
      ++found.starts;
      continue;
    }
    EXPECT_EQ("..", cols[1]) << line;
    char tag[16] = {};
    int number = -1, used = 0;
    // The tag is limited to 15 characters to leave room for the null in tag. %n stores how far the
    // text was read and is not counted in the result, hence the 2. The blank before it skips the
    // separator, so used points at the filler.
    if (std::sscanf(cols[5].c_str(), "%15s %d %n", tag, &number, &used) != 2) {
      ADD_FAILURE() << line;
      continue;
    }
    std::string filler;
    for (int k = 0; k < number % 41; ++k) filler += "\x82\xa0\x82\xa2\x82\xa4-";  // "あいう-"
    EXPECT_EQ(filler, cols[5].substr(used)) << line;
    found.numbers[tag].push_back(number);
    // The first line counts as a change too, since no tag has been seen yet. Banners do not take
    // part.
    if (lastTag != tag) ++found.switches;
    lastTag = tag;
  }
  return found;
}

std::vector<int> Count(int n) {
  std::vector<int> numbers;
  for (int i = 0; i < n; ++i) numbers.push_back(i);
  return numbers;
}

// Starts `processes` writers of `each` lines into `log` together, once every
// writer has written its start banner, and waits for them.
void RunWriters(const std::string& log, int processes, int each, const std::string& sizeKb) {
  // Created before the writers, so that they share one event and none can miss the signal.
  Event go("hs_tarnlog_go");
  std::vector<std::unique_ptr<Child>> writers;
  for (int p = 0; p < processes; ++p) {
    writers.push_back(std::make_unique<Child>("write \"" + log + "\" " + std::to_string(each) + " w" +
                                              std::to_string(p) + " hs_tarnlog_go " + sizeKb));
    ASSERT_TRUE(writers.back()->Started());
  }
  auto banners = [&] {
    int n = 0;
    // A small limit may already have moved the first banners to the backup, so both files are
    // counted.
    for (const std::string& file : {log, log + ".BAK"}) {
      const std::string text = Read(file);
      for (size_t at = text.find(kStart); at != std::string::npos; at = text.find(kStart, at + 1)) ++n;
    }
    return n;
  };
  // Waits up to 600 times 50 milliseconds, which is 30 seconds. After that the signal is given
  // anyway, and a missing banner shows up in the caller's checks.
  for (int i = 0; i < 600 && banners() < processes; ++i) Sleep(50);
  go.Set();
  for (auto& w : writers) EXPECT_EQ(0, w->Wait());
}

TEST_F(TarnLog, ConcurrentProcessesLoseNoEntryAndNeverInterleave) {
  const int kProcesses = 6;
  const int kEach = 600;
  RunWriters(log_, kProcesses, kEach, "4096");

  const WriterLines found = ReadWriterLines(Read(log_));
  EXPECT_EQ(kProcesses, found.starts);
  // The writers really ran at the same time: their entries alternate.
  EXPECT_GT(found.switches, kProcesses * 10);
  // Six banners and 6 * 600 numbered lines make 3606. The next check compares each writer's
  // numbers in file order, so a lost, repeated or reordered entry is found.
  EXPECT_EQ(kProcesses + kProcesses * kEach, found.lines);
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(Count(kEach), found.numbers.at("w" + std::to_string(p)));
  // The writers' system log lies beside the main log under their own program name. If it is
  // absent, no writer had to give a notice there.
  EXPECT_FALSE(Exists(dir_ + "\\hs_log_writer_sys.log"));
}

// Writers that keep the file open while another moves it to the backup: each
// entry lands whole in the file that is the log at its moment, so that the
// backup holds every writer's first lines and the log the rest, with none
// lost, none twice, and neither file over the limit. The lines add up to
// about one and a half times the limit, so the file moves once.
TEST_F(TarnLog, ConcurrentProcessesCrossTheSizeLimitWithoutLosingAnEntry) {
  const int kProcesses = 4;
  const int kEach = 250;
  const int kLimitKb = 128;
  RunWriters(log_, kProcesses, kEach, std::to_string(kLimitKb));

  const std::string older = Read(log_ + ".BAK"), newer = Read(log_);
  // The limit of 128 KB is 131072 bytes and applies to each file by itself.
  EXPECT_LE(older.size(), kLimitKb * 1024u);
  EXPECT_LE(newer.size(), kLimitKb * 1024u);
  const WriterLines backup = ReadWriterLines(older), current = ReadWriterLines(newer);
  EXPECT_GT(backup.lines, 0);
  EXPECT_GT(current.lines, 0);
  // Equal times are allowed, because the last entry before the move and the first one after it can
  // fall into the same millisecond.
  EXPECT_LE(backup.lastTime, current.firstTime);
  EXPECT_EQ(kProcesses, backup.starts + current.starts);
  for (int p = 0; p < kProcesses; ++p) {
    const std::string tag = "w" + std::to_string(p);
    // A writer may have its lines in one file alone, and at() would throw for a missing tag, so
    // the tag is counted first.
    std::vector<int> numbers = backup.numbers.count(tag) ? backup.numbers.at(tag) : std::vector<int>();
    if (current.numbers.count(tag)) {
      numbers.insert(numbers.end(), current.numbers.at(tag).begin(), current.numbers.at(tag).end());
    }
    // The backup's numbers followed by the log's have to run from 0 to 249. A gap, a duplicate or
    // an entry in the wrong file breaks that sequence.
    EXPECT_EQ(Count(kEach), numbers) << tag;
  }
}

TEST(TarnlogPathString, KeepsTheFirstPathThatFits) {
  CTarnlogPathString holder;
  // Filled beforehand so that the test can see Get empty the buffer when there is no path to give.
  char buffer[MAX_PATH + 1] = "garbage";
  EXPECT_TRUE(holder.IsEmpty());
  EXPECT_EQ(0, holder.Get(buffer, sizeof buffer));
  EXPECT_STREQ("", buffer);

  // A path beyond 259 bytes would have to be cut into another file's name.
  holder.Set(("C:\\" + std::string(257, 'x')).c_str());
  // The path had 3 + 257 = 260 bytes. Refusing it leaves the holder empty, so the next path that
  // fits can still be taken.
  EXPECT_TRUE(holder.IsEmpty());

  // With 3 + 256 = 259 bytes this is the longest path accepted. Together with its null it fills
  // MAX_PATH.
  const std::string longest = "C:\\" + std::string(256, 'y');
  holder.Set(longest.c_str());
  // Comes too late: the holder already has a path and keeps it.
  holder.Set("C:\\second.log");
  EXPECT_FALSE(holder.IsEmpty());
  ASSERT_EQ(1, holder.Get(buffer, sizeof buffer));
  EXPECT_EQ(longest, buffer);
  char small[16];
  // When the buffer is too small, Get returns 0 and an empty string instead of the first 15 bytes,
  // which would name a different file.
  EXPECT_EQ(0, holder.Get(small, sizeof small));
  EXPECT_STREQ("", small);
}

}  // namespace
