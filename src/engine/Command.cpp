// The change run, section loading and command dispatch.
#include "engine/Command.h"

#include <cstdio>
#include <cstring>

#include "os/Sys.h"
#include "support/ErrorText.h"
#include "support/FileNames.h"
#include "support/InstFuncCustomActLib.h"
#include "support/Mbcs.h"
#include "support/ProductRegistry.h"
#include "support/SystemQueries.h"
#include "support/TarnLog.h"
#include "targets/RemoteUpdateAgent.h"

namespace {

constexpr char kProductName[] = "KORVANI Pro Ver.12";
constexpr int kMinimumConfigVersion = 100;
constexpr DWORD kWebServerVersionSize = 1024;  // room for the web server's version text

// GetKeyState sets the high bit of its 16-bit result while the key is held; the low bit is only
// the toggle state, so it is masked out.
bool IsKeyDown(int key) { return (os::sys.GetKeyState(key) & 0x8000) != 0; }

using Handler = DWORD (CCommand::*)(CStringArray&);
struct DispatchEntry {
  const char* kind;
  Handler handler;
};

// Dispatch compares the whole first field with these names, so "DB_UTF7" is not taken for "DB" and
// the order of the entries does not matter.
const DispatchEntry kDispatch[] = {
    {"INI", &CCommand::ChangeIni},
    {"INI_KCN", &CCommand::ChangeIniKcn},
    {"INI_KVP", &CCommand::ChangeIniKvp},
    {"CONF", &CCommand::ChangeConf},
    {"DB", &CCommand::ChangeDb},
    {"REG", &CCommand::ChangeReg},
    {"SHORTCUT", &CCommand::ChangeShortcut},
    {"RESTARTSVC", &CCommand::RestartService},
    {"DB_UTF7", &CCommand::ChangeDbUtf7},
    {"DB_UTF7_ZUR", &CCommand::ChangeDbUtf7Zur},
};

struct RoleSection {
  DWORD role;
  const char* section;
};

// The order here is the order in which the lines run. One role may bring several sections: 0x200
// alone loads SERVER, then PC_ROOM.
const RoleSection kRoleSections[] = {
    {kRoleServer, "SERVER"},
    {kRoleServer, "PC_ROOM"},
    {kRoleSecondServer, "SERVER2"},
    {kRoleClient, "CLIENT"},
};

}  // namespace

// Tests the form only: four numbers must be read with dots between them. "10.0.0" yields three and
// gives FALSE, as do null and an empty text.
BOOL CCommand::IsDottedAddress(const char* text) {
  if (text == nullptr || *text == '\0') return FALSE;
  unsigned a, b, c, d;
  return std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) == 4;
}

// The second-server role is set only together with the server role: BaseSrv and FileSrv give
// 0x20200, while FileSrv alone gives 0.
DWORD CCommand::GetInstalledRoles() {
  DWORD roles = 0;
  const bool server = !ReadCurrentOrOlder("BaseSrv", "Version").empty();
  if (server) roles |= kRoleServer;
  const bool fileServer = !ReadCurrentOrOlder("FileSrv", "Version").empty();
  if (server && fileServer) roles |= kRoleSecondServer;
  if (!ReadCurrentOrOlder("TCN_Agent", "Version").empty()) roles |= kRoleClient;
  LOG_INFO("インストール情報取得(0x%x)", roles);
  return roles;
}

DWORD CCommand::Run(const char* configPath) {
  // The reader never logs: reading the file first changes nothing a run shows.
  CMemIniFile config;
  config.Load(configPath);
  return RunWith(config);
}

DWORD CCommand::RunWith(const CMemIniFile& config) {
  DWORD roles = 0;
  if (DWORD refused = CheckPreconditions(config, roles)) return refused;
  LoadSections(roles, config);
  if (DWORD busy = CheckRemoteUpdateIdle()) return busy;

  // On failure PauseRemoteUpdate has already tried to resume the agent, so returning here leaves
  // no resume outstanding.
  if (DWORD rc = PauseRemoteUpdate()) return rc;
  DWORD result = ExecuteCommands();
  if (result != 0) LOG_ERROR("コマンドの実行中にエラー");
  // Resumes even when lines failed, since the agent would otherwise stay paused. A plan never
  // paused it and so has nothing to resume.
  const DWORD resumed = m_planOnly ? 0 : ResumeRemoteUpdate();
  if (resumed != 0) LOG_ERROR("旧リモートアップデートの再開失敗");
  // A failed line's code takes precedence; the resume's code is returned only when the lines
  // themselves succeeded.
  if (result == 0) result = resumed;

  LOG_INFO("サーバー名変更処理の終了(ErrCode:0x%X)", result);
  return result;
}

// Runs before any line is loaded or the agent is paused, so a refusal leaves the targets as they
// were. `roles` is filled in only once the earlier checks have passed.
DWORD CCommand::CheckPreconditions(const CMemIniFile& config, DWORD& roles) {
  if (m_serverName.empty()) {
    LOG_ERROR("変更対象名が未設定");
    return kRefused;
  }
  // On a domain controller of these systems a name is refused but a dotted address is accepted.
  if ((IsWindows2000Server() || IsWindowsVersion52()) && IsDomainController() &&
      !IsDottedAddress(m_serverName.c_str())) {
    LOG_ERROR("DCに対して、NetBIOS名を設定しようとしている");
    // Holding Shift and Ctrl together lets the run go on despite the refusal; the error line is
    // logged either way.
    if (!(IsKeyDown(VK_SHIFT) && IsKeyDown(VK_CONTROL))) return kRefused;
  }
  const bool server = !ReadCurrentOrOlder("BaseSrv", "InstallPath").empty();
  if (server) {
    if (DWORD rc = ReadMachineFacts()) return rc;
  }
  const char* ver = config.GetString("SYSTEM", "Ver");
  if (mbcs::ToInt(ver != nullptr ? ver : "") < kMinimumConfigVersion) {
    LOG_ERROR("%s のバージョンが古い", kConfigFileName);
    return kRefused;
  }
  roles = GetInstalledRoles();
  // The second-server flag need not be tested, because GetInstalledRoles never sets it without the
  // server flag.
  if ((roles & (kRoleServer | kRoleClient)) == 0) {
    LOG_ERROR("%sがインストールされていない", kProductName);
    return kRefused;
  }
  return 0;
}

DWORD CCommand::ReadMachineFacts() {
  if (DWORD rc = CompareWithComputerName()) return rc;
  return DetectWebServer();
}

DWORD CCommand::CompareWithComputerName() {
  char computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof computer;
  if (!os::sys.GetComputerNameA(computer, &size)) {
    // Fetched before logging, because calls made by the logging could replace the thread's last
    // error.
    DWORD error = GetLastError();
    LOG_ERROR("コンピュータ名取得失敗 0x%08X", error);
    return error;
  }
  LOG_INFO("コンピュータ名(OS):%s 変更サーバ名:%s", computer, m_serverName.c_str());
  // The flag is only ever raised here, never lowered, which fits an object that serves a single
  // request.
  if (mbcs::CompareNoCase(m_serverName, computer) == 0) m_nameEqualsComputer = TRUE;
  return 0;
}

DWORD CCommand::DetectWebServer() {
  char version[kWebServerVersionSize] = {};
  const DWORD rc = CheckApacheInstalled(&m_webServerInstalled, version, sizeof version);
  if (rc != 0) LOG_ERROR("Apacheインストール情報取得失敗 0x%08X", rc);
  return rc;
}

DWORD CCommand::CheckRemoteUpdateIdle() {
  // Asked here and again inside the check, each asking in the log: the log
  // shows every question put to the client's library.
  if (ReadRemoteUpdateFolder().empty()) return 0;
  const DWORD condition = CheckRemoteUpdateCondition();
  if (condition != 0) LOG_ERROR("リモートアップデートの状態により実施できません");
  return condition;
}

// A failed stop may have taken effect in part, so a resume is tried at once. Its failure is only
// logged; the caller gets the code of the stop.
DWORD CCommand::PauseRemoteUpdate() {
  if (m_planOnly) return 0;
  const DWORD rc = StopRemoteUpdate();
  if (rc != 0) {
    LOG_ERROR("旧リモートアップデートの停止失敗");
    if (ResumeRemoteUpdate() != 0) LOG_ERROR("旧リモートアップデートの再開失敗");
  }
  return rc;
}

DWORD CCommand::Dispatch(CStringArray& fields) {
  if (fields.empty()) {
    LOG_ERROR("コマンド不正 空の行です");
    return kUnknownKind;
  }
  for (const DispatchEntry& entry : kDispatch) {
    if (fields[0] == entry.kind) return (this->*entry.handler)(fields);
  }
  return kUnknownKind;
}

// Without a recorder this succeeds and notes nothing. A nonzero code tells the caller not to take
// the step it was about to announce.
DWORD CCommand::NoteStep(const char* what, const std::string& value) {
  const DWORD rc = m_recorder != nullptr ? m_recorder->NoteStep(what, value) : 0;
  if (rc != 0) LOG_ERROR("変更記録の書き込み失敗のため中止(%s %s) 0x%X", what, value.c_str(), rc);
  return rc;
}

// Takes line number and kind from m_report, so it is meant to be called while a line is being run,
// after BeginReport. The error line names the target last given to ReportTarget.
DWORD CCommand::JournalBefore(const TargetWrite& target) {
  const DWORD rc = m_recorder != nullptr ? m_recorder->BeforeWrite(m_report.line, m_report.kind, target) : 0;
  if (rc != 0) LOG_ERROR("変更記録の書き込み失敗のため変更しない(%s) 0x%X", m_report.target.c_str(), rc);
  return rc;
}

// Clears everything the previous line left behind; otherwise its messages could be given as the
// reason for this line's outcome.
void CCommand::BeginReport(int lineNumber, const CStringArray& fields) {
  m_report = LineReport{};
  m_report.line = lineNumber;
  m_report.kind = fields.empty() ? std::string() : fields[0];
  m_lineWrites = false;
  m_lineMessages.clear();
}

// Static so that it can be passed as a plain callback; `command` is the object ExecuteCommands
// gave to the listener. The message is copied into a string of its own.
void CCommand::HearEntry(void* command, int kind, const char* message) {
  static_cast<CCommand*>(command)->m_lineMessages.emplace_back(kind, message);
}

namespace {

// Compared as a whole with the logged messages, so it has to stay identical to the text the
// handlers log, or ReasonFrom would no longer skip that line.
constexpr char kNothingToChangeLine[] = "変更対象なし";

// Why a line changed nothing or failed, from what it logged: its last error
// line, else its last information line that says more than "nothing to
// change".
std::string ReasonFrom(const std::vector<std::pair<int, std::string>>& messages) {
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->first == kLogError) return it->second;
  }
  // No error entry exists at this point. When every message is the "nothing to change" line, the
  // loop finds none and that line itself is returned below.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->second != kNothingToChangeLine) return it->second;
  }
  return messages.empty() ? std::string() : messages.back().second;
}

}  // namespace

// Success alone does not count as a change: the handler must also have called ReportNext, which
// sets m_lineWrites. A successful line without it becomes kOther, except RESTARTSVC, which is
// recognised by its kind.
void CCommand::FinishReport(DWORD rc) {
  m_report.code = rc;
  if (rc == kResultOk) {
    m_report.outcome = m_report.kind == "RESTARTSVC" ? LineOutcome::kRestart
                       : m_lineWrites               ? LineOutcome::kChange
                                                    : LineOutcome::kOther;
  } else if (rc == kNothingToChange) {
    m_report.outcome = LineOutcome::kNone;
    m_report.detail = ReasonFrom(m_lineMessages);
  } else {
    m_report.outcome = LineOutcome::kFail;
    m_report.detail = HexCode(rc) + " " + ReasonFrom(m_lineMessages);
  }
  if (m_observer != nullptr) m_observer->OnLine(m_report);
}

// `lines` and `lineNumbers` grow together, so an index into one is valid for the other. For roles
// 0x600 the result holds SERVER, PC_ROOM and then CLIENT.
CStringArray SectionLines(DWORD roles, const CMemIniFile& config, const InstallDirs& dirs,
                          std::vector<int>* lineNumbers) {
  CStringArray lines;
  if (lineNumbers != nullptr) lineNumbers->clear();
  for (const RoleSection& rs : kRoleSections) {
    if ((roles & rs.role) == 0) continue;
    const char* count = config.GetString(rs.section, "COUNT");
    const int n = mbcs::ToInt(count != nullptr ? count : "");
    // The keys "0" to n - 1 that exist, in numeric order: a huge COUNT costs
    // no more than the section's own lines.
    for (const CMemIniFile::NumberedValue& line : config.GetNumberedValues(rs.section, n)) {
      lines.push_back(dirs.Expand(line.value));
      if (lineNumbers != nullptr) lineNumbers->push_back(line.line);
    }
  }
  return lines;
}

DWORD CCommand::LoadSections(DWORD roles, CMemIniFile config) {
  // Must come first: SectionLines expands the placeholders with the folders resolved here.
  ResolveInstallDirs();
  m_commands = SectionLines(roles, config, m_installDirs, &m_lineNumbers);
  return 0;
}

// A failing line does not stop the ones after it, and the last failure's code is returned: lines
// ending in 0, 13, kNothingToChange, 160 and 0 give 160. "Nothing to change" does not count as a
// failure.
DWORD CCommand::ExecuteCommands() {
  LOG_INFO("%s の処理開始", kConfigFileName);
  DWORD result = 0;
  CStringArray fields;
  for (std::size_t i = 0; i < m_commands.size(); ++i) {
    const CString& line = m_commands[i];
    LOG_INFO("[処理対象] %s", line.c_str());
    SplitString(line, fields, ",");
    BeginReport(i < m_lineNumbers.size() ? m_lineNumbers[i] : 0, fields);
    DWORD rc = kUnknownKind;
    {
      // Listens only while the handler runs. The block ends before the result lines are logged;
      // otherwise the failure line would be the last error heard, and ReasonFrom would report it
      // instead of the handler's own message.
      tarnlog::Listen listen(&CCommand::HearEntry, this);
      rc = Dispatch(fields);
    }
    if (rc == 0) {
      LOG_INFO("[処理結果] 成功 0x%X", rc);
    } else if (rc == kNothingToChange) {
      LOG_INFO("[処理結果] 処理対象なし 0x%X", rc);
    } else {
      LOG_ERROR("[処理結果] 失敗 0x%X", rc);
      result = rc;
    }
    FinishReport(rc);
  }
  // These sessions are members shared by all lines of the run, so they are ended once after the
  // loop and not by each line.
  m_coreDb.End();
  m_com.End();
  m_services.End();
  LOG_INFO("%s の処理終了", kConfigFileName);
  return result;
}

// The agent announces its pause and resume through the callbacks set up in the class, which lead
// to NoteStep.
DWORD CCommand::StopRemoteUpdate() { return m_agent.Pause(); }

DWORD CCommand::ResumeRemoteUpdate() { return m_agent.Resume(); }

DWORD CCommand::RunProcessAndWait(const char* commandLine, DWORD timeoutMs) {
  // The leading `::` selects the free function; without it the method would call itself without
  // end.
  return ::RunProcessAndWait(commandLine, timeoutMs);
}
