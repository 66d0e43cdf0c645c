// The undo journal: its fields survive any byte, its records read back as
// they were written, a write is never made without its record on disk, the
// ten most recent journals are kept, and a run that wrote nothing leaves none.
#include "records/Journal.h"
#include "records/RunRecords.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "Testbed.h"
#include "engine/Command.h"
#include "os/Sys.h"
#include "records/RunNote.h"
#include "records/Undo.h"
#include "support/DescriptorStore.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

// With the journal of the new run there are 13 folders, so keeping ten must remove exactly three.
constexpr std::size_t kOlderJournals = 12;
constexpr char kNoSuchService[] = "HsNoSuchService";

TEST(Journal, FieldsSurviveEveryByteTheyMayHold) {
  const std::vector<std::string> fields = {
      "C:\\Program Files\\KORVANI\\Setup.ini",
      "tab\there, CR\r, LF\n and a caret ^ and ^I",
      "\x95\\\x8E\x5E",  // code page 932: trail bytes that are a backslash and a caret
      "",
      "+AFwAXA-KVSERVER01+AFw-",
  };
  const std::string line = journal::JoinFields(fields);
  // A record is one line of the journal, so a raw line end inside a field would split it in two.
  EXPECT_EQ(std::string::npos, line.find_first_of("\r\n"));
  EXPECT_EQ(fields, journal::SplitFields(line));
  EXPECT_EQ(0u, journal::JoinFields({"C:\\a\\b"}).find("C:\\a\\b"));  // paths stay readable
}

TEST(Journal, HashIsFnv1a64) {
  EXPECT_EQ("fnv1a64:cbf29ce484222325", journal::HashOf(""));
  EXPECT_EQ("fnv1a64:af63dc4c8601ec8c", journal::HashOf("a"));
  // The length 4 is given because the first byte is a NUL, which would otherwise end the text at
  // once. FromHex must refuse a character that is no hex digit and an odd number of digits.
  std::string bytes;
  EXPECT_TRUE(journal::FromHex(journal::ToHex(std::string("\0\x7F\x80\xFF", 4)), bytes));
  EXPECT_EQ(std::string("\0\x7F\x80\xFF", 4), bytes);
  EXPECT_FALSE(journal::FromHex("4G", bytes));
  EXPECT_FALSE(journal::FromHex("123", bytes));
}

TEST(Journal, ReadsWhatARunLeftAndWhatAKillCut) {
  // Write 1 has both its records, write 2 only its "before", write 3 an "after" without a hash,
  // and write 4 an "after" whose line end is missing. The reader has to tell a finished write from
  // one that was only begun.
  const std::string text = std::string(kJournalFirstLine) +
                           "\r\n"
                           "start\t2026/12/15 22:49:33.123\r\n"
                           "old\tKVSERVER01\r\nnew\tKVSERVER02\r\n"
                           "paused\r\n"
                           "before\t1\t34\tINI\tfile\tC:\\a.ini\t001-a.ini\tfnv1a64:0000000000000001\r\n"
                           "after\t1\tfnv1a64:0000000000000002\r\n"
                           "before\t2\t35\tINI\tfile\tC:\\a.ini\t-\t-\r\n"
                           "before\t3\t40\tREG\treg\tSOFTWARE\\KORVANI\\X\tValue\t4\t05000000\t1\t4b5600\r\n"
                           "after\t3\r\n"
                           "stop\tKvCoreSvc\r\nstarted\tKvCoreSvc\r\nstop\tKvCoreSvc\r\n"
                           "before\t4\t50\tDB\tdb\t5\tServer/HostName\tKV^IOLD\tKVNEW\r\n"
                           "after\t4";  // cut by the kill
  JournalRun run;
  ASSERT_TRUE(ParseJournal(text, run));
  EXPECT_EQ("KVSERVER01", run.oldName);
  EXPECT_EQ("KVSERVER02", run.newName);
  EXPECT_FALSE(run.finished);
  EXPECT_FALSE(run.undone);
  EXPECT_TRUE(run.agentPaused);
  // The service is stopped twice in the text but listed once, so an undo would not restart it
  // twice.
  EXPECT_EQ(std::vector<std::string>{"KvCoreSvc"}, run.restartedServices);
  ASSERT_EQ(4u, run.writes.size());
  EXPECT_EQ("001-a.ini", run.writes[0].copy);
  EXPECT_EQ("fnv1a64:0000000000000002", run.writes[0].hashAfter);
  EXPECT_TRUE(run.writes[0].done);
  EXPECT_EQ("", run.writes[1].copy);
  EXPECT_FALSE(run.writes[1].done);  // begun, not recorded as made
  // The record holds type 4 and the bytes 05000000 in hex, which is a REG_DWORD of 5 stored low
  // byte first. Values are kept as raw bytes, so the text 4b5600 below keeps its closing NUL.
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), run.writes[2].write.oldType);
  EXPECT_EQ(std::string("\x05\0\0\0", 4), run.writes[2].write.oldValue);
  EXPECT_EQ(std::string("KV\0", 3), run.writes[2].write.newValue);
  EXPECT_EQ("KV\tOLD", run.writes[3].write.oldValue);
  // Its "after" record ends without a line end, so it counts as cut and the write as not made.
  EXPECT_FALSE(run.writes[3].done);
  EXPECT_EQ(2, run.LinesChanged());  // lines 34 and 40

  JournalRun other;
  // A text that does not begin with the journal's first line is refused.
  EXPECT_FALSE(ParseJournal("start\tx\r\n", other));
}

// Gives each test a scratch folder with a target file and a configuration that names it. The
// journal root ends in a backslash and is not created here, so tests that plant older journals
// have to create it before Begin.
class JournalFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = hstest::MakeScratchDir("journal");
    root_ = dir_ + "\\" + kJournalRootName + "\\";
    target_ = dir_ + "\\target.ini";
    ASSERT_TRUE(testbed::WriteFileBytes(target_, "[Server]\r\nHostName=KVSERVER01\r\n"));
    // The configuration names the target and a service: what an undo may touch.
    ASSERT_TRUE(testbed::WriteFileBytes(config_ = dir_ + "\\HostSwitch.ini",
                                        "[SYSTEM]\r\nVer=100\r\n[CLIENT]\r\nCOUNT=2\r\n0=INI," + target_ +
                                            ",Server,HostName,0,\"\",0\r\n1=RESTARTSVC," + kNoSuchService + "\r\n"));
  }
  // Runs also when an ASSERT has ended the test early, so a replaced system call cannot reach the
  // next test.
  void TearDown() override { os::ResetSyscalls(); }

  RunJournal::Header Header() const {
    RunJournal::Header header;
    header.oldName = "KVSERVER01";
    header.newName = "KVSERVER02";
    header.computer = "KVSERVER02";
    header.configPath = config_;
    header.configOrigin = config_;
    return header;
  }

  // Begins `journal` and writes the target's new bytes through it, as a
  // run's line does.
  void BeginAndWriteTarget(RunJournal& journal) {
    // Begin comes first, because the write below is recorded in the journal it opens. The recorder
    // gets no run note, only the journal.
    ASSERT_EQ(0u, journal.Begin(root_, Header()));
    NoteAndJournal records(nullptr, &journal);
    CCommand command;
    command.SetRecorder(&records);
    // The descriptor says what is about to be written and the lambda does it. Journaled puts the
    // "before" record on disk, runs the lambda, and the hash of the new bytes ends up with the
    // same write.
    ASSERT_EQ(0u, command.Journaled(FileWrite(target_), [&]() -> DWORD {
      return testbed::WriteFileBytes(target_, kNewBytes) ? 0 : ERROR_WRITE_FAULT;
    }));
  }

  // Differs from the bytes SetUp writes in one digit of the host name. Both texts have the same
  // length, so only their content or hash tells them apart.
  static constexpr char kNewBytes[] = "[Server]\r\nHostName=KVSERVER02\r\n";
  std::string dir_, root_, target_, config_;
};

TEST_F(JournalFolder, KeepsTheOldBytesAndWhatEachWriteLeft) {
  RunJournal journal;
  BeginAndWriteTarget(journal);
  EXPECT_EQ(0u, journal.End(0));

  JournalRun run;
  // Reads the journal back from disk, so the checks below see what a later undo would see and not
  // what the writer holds in memory.
  ASSERT_EQ(0u, ReadJournal(journal.Folder(), run));
  EXPECT_TRUE(run.finished);
  EXPECT_EQ("KVSERVER01", run.oldName);
  // The journal folder keeps its own copy of the configuration, byte for byte, because an undo is
  // limited to what that run's configuration names.
  EXPECT_EQ(testbed::ReadFileBytes(config_), testbed::ReadFileBytes(journal.Folder() + kConfigFileName));
  ASSERT_EQ(1u, run.writes.size());
  const RecordedWrite& write = run.writes[0];
  // The copy must hold the bytes from before the write, which shows that it was taken before the
  // lambda ran.
  EXPECT_EQ("[Server]\r\nHostName=KVSERVER01\r\n", testbed::ReadFileBytes(journal.Folder() + write.copy).value_or(""));
  EXPECT_EQ(journal::HashOf("[Server]\r\nHostName=KVSERVER01\r\n"), write.hashBefore);
  EXPECT_EQ(journal::HashOf(kNewBytes), write.hashAfter);
}

TEST_F(JournalFolder, NoWriteWithoutItsRecordOnDisk) {
  RunJournal journal;
  // Begin has to succeed with the real WriteFile, since it writes files itself. Only the record of
  // the write that follows is meant to fail.
  ASSERT_EQ(0u, journal.Begin(root_, Header()));
  NoteAndJournal records(nullptr, &journal);
  CCommand command;
  command.SetRecorder(&records);
  os::sys.WriteFile = [](HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) -> BOOL {
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  };
  bool written = false;
  // The lambda touches no registry; it only notes that it was called. Journaled must return the
  // error of the failed record and never reach it.
  const DWORD rc = command.Journaled(RegWrite("SOFTWARE\\KORVANI\\X", "V", REG_SZ, "a", REG_SZ, "b"), [&]() -> DWORD {
    written = true;
    return 0;
  });
  // The real WriteFile is back before End, so the error End returns is the one from the run and
  // not a new failure of the fake.
  os::ResetSyscalls();
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), rc);
  EXPECT_FALSE(written);
  EXPECT_EQ(static_cast<DWORD>(ERROR_DISK_FULL), journal.End(rc));  // the run fails with it
}

// Every file a run's records and copies go to is opened write-through: a
// record is on the disk before the step it describes, without a flush.
std::vector<std::pair<std::string, DWORD>> g_created;
// Takes the place of CreateFileA, notes path and flags of each open for writing, and passes the
// call on unchanged so that the files are really made. Opens for reading are left out, since
// write-through says nothing about them. The list is global because a plain function pointer can
// carry no state.
HANDLE WINAPI NotedCreate(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE model) {
  if ((access & GENERIC_WRITE) != 0) g_created.emplace_back(path, flags);
  return ::CreateFileA(path, access, share, security, disposition, flags, model);
}

TEST_F(JournalFolder, RecordsAndCopiesAreWrittenThrough) {
  g_created.clear();
  // Set before Begin, as Begin already opens the configuration copy and journal.txt.
  os::sys.CreateFileA = NotedCreate;
  RunJournal journal;
  BeginAndWriteTarget(journal);
  RunNote note;
  ASSERT_EQ(0u, note.Begin(dir_ + "\\" + kRunNoteName));
  note.End();
  // The real calls return before End, so nothing End opens is added to the four files counted
  // below.
  os::ResetSyscalls();
  EXPECT_EQ(0u, journal.End(0));

  ASSERT_EQ(4u, g_created.size()) << "configuration copy, journal.txt, the file's copy, the run note";
  for (const auto& created : g_created) {
    EXPECT_NE(0u, created.second & FILE_FLAG_WRITE_THROUGH) << created.first;
  }
}

// A service the run restarted that the undo cannot start again fails the
// undo, and the run is not recorded as undone: another undo may follow.
TEST_F(JournalFolder, AServiceTheUndoCannotRestartFailsIt) {
  const std::string before = testbed::ReadFileBytes(target_).value_or("");
  RunJournal journal;
  BeginAndWriteTarget(journal);
  // The configuration names this service, so the undo is allowed to restart it, but no such
  // service exists and the start fails.
  ASSERT_EQ(0u, journal.Note(kNoteServiceStop, kNoSuchService));
  ASSERT_EQ(0u, journal.End(0));
  JournalRun run;
  ASSERT_EQ(0u, ReadJournal(journal.Folder(), run));

  const UndoOutcome outcome = ExecuteUndo(run, false, dir_ + "\\undo.log");
  // The failed restart does not hold back the file: the target is restored and the error is
  // reported besides.
  EXPECT_EQ(1, outcome.restored);
  EXPECT_EQ(before, testbed::ReadFileBytes(target_).value_or(""));
  EXPECT_NE(0u, outcome.error);
  ASSERT_EQ(0u, ReadJournal(journal.Folder(), run));
  EXPECT_FALSE(run.undone);
}

TEST_F(JournalFolder, KeepsTheTenMostRecentAndNoneOfARunThatWroteNothing) {
  ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
  for (std::size_t i = 0; i < kOlderJournals; ++i) {
    // Builds names whose sort order is the order of i: 0 gives 20260100-000000-000, 9 gives
    // 20260100-000009-000 and 11 gives 20260101-000001-000. Which journals are the oldest is thus
    // known from the names.
    const std::string folder = root_ + "2026010" + std::to_string(i / 10) + "-00000" + std::to_string(i % 10) + "-000";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(testbed::WriteFileBytes(folder + "\\" + kJournalFileName, kJournalFirstLine));
  }
  RunJournal journal;
  ASSERT_EQ(0u, journal.Begin(root_, Header()));
  // Begin has already removed the surplus: of 12 old folders and the new one, those for i = 0, 1
  // and 2 are gone and the new one sorts last.
  std::vector<std::string> folders = journal::RunFolders(root_);
  ASSERT_EQ(kJournalsKept, folders.size());
  EXPECT_EQ("20260100-000003-000", folders.front());  // the three oldest are gone
  EXPECT_EQ(journal.Folder(), root_ + folders.back() + "\\");

  // Nothing was written through this journal, so End removes its folder. Nine old ones remain, the
  // last being that of i = 11; those removed by Begin do not come back.
  EXPECT_EQ(0u, journal.End(0));
  folders = journal::RunFolders(root_);
  EXPECT_EQ(kJournalsKept - 1, folders.size());
  EXPECT_EQ("20260101-000001-000", folders.back());
}

// A journal may only put back what the run's configuration names: every
// other record is refused, counts as a failure and touches nothing.
TEST_F(JournalFolder, RecordsOutsideTheRunsConfigurationAreRefused) {
  RunJournal journal;
  BeginAndWriteTarget(journal);
  ASSERT_EQ(0u, journal.End(0));
  // Neither file is named in the configuration. The first exists and must keep its content, the
  // second must not come into being.
  const std::string system = dir_ + "\\win.ini", startUp = dir_ + "\\StartUp\\evil.bat";
  ASSERT_TRUE(testbed::WriteFileBytes(system, "[windows]\r\n"));
  ASSERT_TRUE(testbed::WriteFileBytes(journal.Folder() + "001-evil.bat", "start calc\r\n"));
  // Adds records to a finished journal, numbered from 2 because write 1 is the genuine one. They
  // cover a file whose copy name leads out of the journal folder, a file with a copy that does
  // exist, a registry value, a database setting and a service.
  for (const std::vector<std::string>& record : std::vector<std::vector<std::string>>{
           {"before", "2", "1", "INI", "file", system, "..\\..\\..\\secret.txt", "missing"},
           {"before", "3", "1", "INI", "file", startUp, "001-evil.bat", "missing"},
           {"before", "4", "1", "REG", "reg", "SYSTEM\\CurrentControlSet\\Services\\HsPlanted", "ImagePath", "1",
            journal::ToHex(std::string("cmd /c calc\0", 12)), "1", "00"},
           {"before", "5", "1", "DB", "db", "9", "Setting/ServerName", "EVIL", "NEW"},
           {"stop", "Spooler"}}) {
    ASSERT_EQ(0u, AppendJournalRecord(journal.Folder(), record));
  }
  JournalRun run;
  ASSERT_EQ(0u, ReadJournal(journal.Folder(), run));
  // Planning gives the same counts as the undo itself: four refused writes and one restored
  // target. The service is no write, so it appears in neither number.
  const UndoOutcome plan = PlanUndo(run, true);
  EXPECT_EQ(4, plan.failed);
  EXPECT_EQ(1, plan.restored) << "the configured target";

  hstest::LogCapture log("journal-refused");
  const UndoOutcome outcome = ExecuteUndo(run, true, log.Path());
  EXPECT_EQ(4, outcome.failed);
  EXPECT_EQ(1, outcome.restored);
  EXPECT_NE(0u, outcome.error) << "the planted service";
  EXPECT_EQ("[windows]\r\n", testbed::ReadFileBytes(system).value_or(""));
  // No value at all means that the file was never created, which an empty file would not show.
  EXPECT_FALSE(testbed::ReadFileBytes(startUp).has_value());
  HKEY planted = nullptr;
  EXPECT_NE(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\HsPlanted", 0,
                                         KEY_READ | KEY_WOW64_32KEY, &planted));
  const std::vector<std::string> errors = log.Messages("!!");
  // One message for each of the four refused writes and one for the service.
  EXPECT_EQ(5u, errors.size()) << ::testing::PrintToString(errors);
  EXPECT_TRUE(log.Has("!!", "[取消] 実行時の設定にないサービスは再起動しません Name:Spooler"));
  ASSERT_EQ(0u, ReadJournal(journal.Folder(), run));
  // As refusals count as failures, the run stays open for another undo even though its own target
  // was restored.
  EXPECT_FALSE(run.undone);
}

// Removing old journals never enters a link: what it points to stays.
TEST_F(JournalFolder, OldJournalsThatAreLinksAreNeitherEnteredNorCounted) {
  hstest::DescriptorStore store;
  ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
  for (std::size_t i = 0; i < kOlderJournals; ++i) {
    const std::string folder = root_ + "2026010" + std::to_string(i / 10) + "-00000" + std::to_string(i % 10) + "-000";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    ASSERT_TRUE(testbed::WriteFileBytes(folder + "\\" + kJournalFileName, kJournalFirstLine));
  }
  // The name of the folder for i = 0, the oldest and so the first that would be removed.
  const std::string link = root_ + "20260100-000000-000";
  ASSERT_TRUE(testbed::WriteFileBytes(link + "\\victim.txt", "someone else's"));
  // Planted after the file was written inside, so that the folder holds something that could be
  // lost.
  store.PlantLink(link);
  hstest::LogCapture log("journal-link");
  RunJournal journal;
  ASSERT_EQ(0u, journal.Begin(root_, Header()));
  EXPECT_EQ("someone else's", testbed::ReadFileBytes(link + "\\victim.txt").value_or(""));
  // The link takes no place among the ten: 11 ordinary folders and the new one make 12, and the
  // two oldest ordinary ones go.
  EXPECT_EQ(kJournalsKept, journal::RunFolders(root_).size());
  EXPECT_TRUE(log.Has("!!", "変更記録のフォルダのリンクは使用も削除もしません(" + link + ")"));
  EXPECT_EQ(0u, journal.End(0));
}

TEST_F(JournalFolder, AJournalLargerThanARunWritesIsNotRead) {
  const std::string folder = root_ + "20261218-000000-000\\";
  testbed::MakeDirectories(folder);
  // The filler alone has the largest permitted size, so the first line and its line end push the
  // file over it. The first line is valid, which leaves the size as the reason for refusal.
  ASSERT_TRUE(testbed::WriteFileBytes(folder + kJournalFileName,
                                      std::string(kJournalFirstLine) + "\r\n" + std::string(kMaxJournalBytes, 'x')));
  JournalRun run;
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_TOO_LARGE), ReadJournal(folder, run));
}

}  // namespace
