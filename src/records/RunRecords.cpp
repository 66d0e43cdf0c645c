/*
 * Opens the records folder and logs why it can't be used, looks for records left beside the
 * operation log, and passes a run's steps and writes on to its note and journal. The lookups only
 * test whether a path is present and open nothing found there.
 */
#include "records/RunRecords.h"

#include "records/ChangeRequest.h"
#include "support/Mbcs.h"
#include "support/PathCheck.h"
#include "support/TarnLog.h"

namespace {

// What lay beside the log in earlier versions, and what each is.
struct EarlierRecord {
  const char* name;
  const char* what;
};
const EarlierRecord kEarlierRecords[] = {
    {kRunNoteName, "実行記録"},
    {kJournalRootName, "変更記録"},
};

bool IsThere(const std::string& path) { return CheckPath(path.c_str()) == PathState::kPresent; }

}  // namespace

DWORD OpenRecordsFolder(bool make, std::string& folder, Trust& trust) {
  const DWORD rc = OpenOwnFolder(make, folder, trust);
  // A missing folder is an ordinary answer when it was not to be made, so it gets no error line;
  // RecoverUnfinishedRun takes it as nothing to do.
  if (rc == ERROR_FILE_NOT_FOUND && !make) return rc;
  if (rc == kUntrusted) {
    LOG_ERROR("記録フォルダ %s を使用しません(%s)。削除するか、所有者を Administrators にし Administrators と SYSTEM "
              "以外のアクセス許可を外してください",
              folder.c_str(), trust.Reason().c_str());
  } else if (rc != 0) {
    LOG_ERROR("記録フォルダ %s を確認できません 0x%X", folder.c_str(), rc);
  }
  return rc;
}

std::string RefusedFolderMessage(const std::string& folder, const Trust& trust) {
  return "HostSwitch の記録フォルダ\n\n<" + folder + ">\n\nは使用できません。\n" + trust.Reason() +
         "\n\nこのフォルダを削除するか、所有者を Administrators にし、Administrators と SYSTEM "
         "以外のアクセス許可を外してから、もう一度実行してください。";
}

void ReportEarlierRecords(const std::string& logPath) {
  const std::string folder = mbcs::FolderOf(logPath);
  for (const EarlierRecord& record : kEarlierRecords) {
    const std::string path = folder + record.name;
    if (IsThere(path)) LOG_ERROR("以前の場所の%sは使用しません(%s)", record.what, path.c_str());
  }
}

std::vector<std::string> EarlierJournalRoots() {
  std::vector<std::string> roots;
  for (const std::string& folder : OperationLogFolders()) {
    const std::string root = folder + kJournalRootName;
    // The root ends with a backslash, as JournalRoot's does, so a run folder's name can be
    // appended directly.
    if (IsThere(root)) roots.push_back(root + "\\");
  }
  return roots;
}

// The note is written first, so when the journal then fails, the note already names a step that
// the caller must not take.
DWORD NoteAndJournal::NoteStep(const char* what, const std::string& value) {
  if (m_note != nullptr) m_note->Record(what, value);
  return m_journal != nullptr ? m_journal->Note(what, value) : 0;
}

DWORD NoteAndJournal::BeforeWrite(int line, const std::string& lineKind, const TargetWrite& write) {
  // Without a journal the result is 0, which lets the write go ahead unrecorded.
  return m_journal != nullptr ? m_journal->Before(line, lineKind, write) : 0;
}

void NoteAndJournal::AfterWrite(const std::optional<std::string>* bytesAfter) {
  if (m_journal != nullptr) m_journal->After(bytesAfter);
}
