// Every whole-file replace tries again while another process holds its
// target for a moment, and the log shows the episode: the rewrite of
// httpd.conf, the INI file put back after a failed write check, and undo's
// restore of a file.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "Testbed.h"
#include "engine/Command.h"
#include "records/Journal.h"
#include "records/RunRecords.h"
#include "records/Undo.h"
#include "os/Sys.h"
#include "support/HeldFile.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"
#include "targets/HttpdConf.h"

namespace {

constexpr char kOldIni[] = "[Server]\r\nName=OLDSV\r\nOther=keep\r\n";
constexpr char kNewIni[] = "[Server]\r\nName=NEWSV\r\nOther=keep\r\n";

// Writes the value, then cuts the file: the write check fails and the file
// gets its old bytes back.
BOOL WINAPI WriteThenCut(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file) {
  WritePrivateProfileStringA(section, key, value, file);
  testbed::WriteFileBytes(file, "");
  return TRUE;
}

DWORD RewriteHttpdConf(const std::string& path) {
  CHttpdConf conf;
  DWORD rc = conf.Initialize(path.c_str());
  if (rc == 0) rc = conf.WriteGlobalKey("ServerName", "NEWSV");
  conf.Terminate();
  return rc;
}

DWORD WriteIniThatIsCut(const std::string& path) {
  CCommand command;
  command.SetServerName("NEWSV");
  CStringArray fields = {"INI", path, "Server", "Name", "0", "\"\"", "0"};
  os::sys.WritePrivateProfileStringA = WriteThenCut;
  const DWORD rc = command.ChangeIni(fields);
  os::sys.WritePrivateProfileStringA = ::WritePrivateProfileStringA;
  return rc;
}

// A finished run that wrote kNewIni over the file, read back from its
// journal; the run's configuration names the file.
JournalRun RunThatWrote(const std::string& path) {
  const std::string folder = path.substr(0, path.rfind('\\'));
  const std::string config = folder + "\\HostSwitch.ini";
  testbed::WriteFileBytes(config,
                          "[SYSTEM]\r\nVer=100\r\n[CLIENT]\r\nCOUNT=1\r\n0=INI," + path + ",Server,Name,0,\"\",0\r\n");
  RunJournal::Header header;
  header.oldName = "OLDSV";
  header.newName = header.computer = "NEWSV";
  header.configPath = header.configOrigin = config;
  RunJournal journal;
  JournalRun run;
  EXPECT_EQ(0u, journal.Begin(folder + "\\" + kJournalRootName + "\\", header));
  NoteAndJournal records(nullptr, &journal);
  CCommand command;
  command.SetRecorder(&records);
  EXPECT_EQ(0u, command.Journaled(FileWrite(path), [&]() -> DWORD {
    return testbed::WriteFileBytes(path, kNewIni) ? 0 : ERROR_WRITE_FAULT;
  }));
  EXPECT_EQ(0u, journal.End(0));
  EXPECT_EQ(0u, ReadJournal(journal.Folder(), run));
  return run;
}

TEST(HeldFile, EveryWholeFileReplaceWaitsForAFileHeldForAMomentAndLogsTheEpisode) {
  JournalRun run;
  const struct Place {
    const char* name;
    const char* call;  // the step held up, as the log names it
    const char* file;
    std::string before, after;
    std::function<void(const std::string& path)> prepare;
    std::function<DWORD(const std::string& path, const std::string& log)> replace;
    DWORD expected;
  } places[] = {
      {"httpd.conf rewrite", "ReplaceFile", "httpd.conf", "ServerName OLDSV\r\n", std::string("ServerName NEWSV\r\n\0", 19),
       [](const std::string&) {}, [](const std::string& path, const std::string&) { return RewriteHttpdConf(path); },
       0},
      // The write itself fails its check; putting the old bytes back goes through.
      {"INI put back", "MoveFileEx", "target.ini", kOldIni, kOldIni, [](const std::string&) {},
       [](const std::string& path, const std::string&) { return WriteIniThatIsCut(path); },
       static_cast<DWORD>(ERROR_WRITE_FAULT)},
      {"undo", "MoveFileEx", "target.ini", kOldIni, kOldIni, [&](const std::string& path) { run = RunThatWrote(path); },
       [&](const std::string&, const std::string& log) {
         const UndoOutcome outcome = ExecuteUndo(run, false, log);
         return outcome.restored == 1 ? outcome.error : static_cast<DWORD>(ERROR_WRITE_FAULT);
       },
       0},
  };
  for (const Place& place : places) {
    SCOPED_TRACE(place.name);
    const std::string dir = hstest::MakeScratchDir("held-file");
    const std::string path = dir + "\\" + place.file;
    ASSERT_TRUE(testbed::WriteFileBytes(path, place.before));
    place.prepare(path);
    hstest::LogCapture log("held-file");
    DWORD rc;
    int pauses;
    {
      hstest::FileHeldForAMoment holder(path);
      rc = place.replace(path, log.Path());
      ASSERT_TRUE(holder.held);
      pauses = holder.pauses;
    }
    EXPECT_EQ(place.expected, rc);
    EXPECT_EQ(1, pauses) << "went through at the second try";
    EXPECT_EQ(place.after, testbed::ReadFileBytes(path).value_or("(missing)"));
    const std::vector<std::string> lines = log.Messages("..");
    const std::string start = hstest::HeldFileEpisodeStart(place.call, path);
    EXPECT_EQ(1, std::count_if(lines.begin(), lines.end(),
                               [&](const std::string& line) { return line.rfind(start, 0) == 0; }))
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(log.Has("..", hstest::HeldFileEpisodeEnd(place.call, path, 2)));
  }
}

}  // namespace
