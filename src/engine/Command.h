// The change engine: one CCommand serves one change request. Run() checks the
// preconditions, loads the sections that apply to the installed roles, pauses
// remote update, executes every configuration line through the handler of its
// kind and resumes remote update.
//
// The methods live in several files: Command.cpp (the change run, section
// loading, dispatch, the remote-update pause), Placeholders.cpp, ReplaceRule
// glue in CommandRule.cpp, and one file per kind of target (IniTargets.cpp,
// RegistryTarget.cpp, ShortcutTarget.cpp, ConfTarget.cpp, DbTargets.cpp,
// ServiceTarget.cpp). Shell links, service control and the remote-update
// agent are units of their own in targets/ that the recovery of a killed run
// and undo use as well.
#pragma once

#include <windows.h>

#include <string>

#include "engine/LineReport.h"
#include "engine/MemIniFile.h"
#include "engine/RunRecorder.h"
#include "support/AfxTypes.h"
#include "support/NoCopy.h"
#include "targets/OperateHGU.h"
#include "targets/RemoteUpdateAgent.h"
#include "targets/ServiceControl.h"
#include "targets/ShellLink.h"

// Result codes of the handlers and of the run.
constexpr DWORD kResultOk = 0;
constexpr DWORD kNothingToChange = 0xE0000001;
constexpr DWORD kBadCommand = ERROR_INVALID_DATA;     // a bad line or setting (13)
constexpr DWORD kRefused = ERROR_INVALID_PARAMETER;   // the run's refusals (87)
constexpr DWORD kUnknownKind = ERROR_BAD_ARGUMENTS;   // kind outside the dispatch table (160)
constexpr DWORD kTooLong = ERROR_INSUFFICIENT_BUFFER;  // a text longer than its target holds (122)

// Where the REG lines' keys lie, below HKEY_LOCAL_MACHINE (32-bit view).
constexpr char kRegistryRoot[] = "SOFTWARE\\KORVANI\\";

// Role flags of the installed components.
constexpr DWORD kRoleServer = 0x200;
constexpr DWORD kRoleSecondServer = 0x20000;
constexpr DWORD kRoleClient = 0x400;

// Index of each install directory text.
enum InstallDir : int {
  kDirUninst = 0,       // <UNINSTDIR>
  kDirKorvaniInst,      // <KORVANIINSTDIR>
  kDirKorvani,          // <KORVANIDIR>
  kDirApache,           // <APACHEDIR>
  kDirTandorZephC,      // <TANDORZEPHCDIR>
  kDirKcnInst,          // <KCNINSTDIR>
  kDirQdx,              // <QDXDIR>
  kInstallDirCount
};

// The install folders behind the placeholders of configuration lines.
struct InstallDirs {
  CString texts[kInstallDirCount];

  // Reads them all on this computer; a folder that cannot be read stays "".
  void Resolve();
  // Every placeholder of `line` replaced by its folder.
  CString Expand(const CString& line) const;
};

// The lines of the sections that apply to `roles`, in the order a run
// executes them, placeholders expanded with `dirs`; `lineNumbers` (when
// given) receives each line's number in the configuration file.
CStringArray SectionLines(DWORD roles, const CMemIniFile& config, const InstallDirs& dirs,
                          std::vector<int>* lineNumbers = nullptr);

class CCommand : NoCopy {
 public:
  CCommand() = default;
  virtual ~CCommand() = default;

  void SetServerName(const char* name) { m_serverName = name != nullptr ? name : ""; }
  const CString& ServerName() const { return m_serverName; }

  // The change run; returns 0 or the code of what failed.
  DWORD Run(const char* configPath);
  static BOOL IsDottedAddress(const char* text);

  // What the handlers on a server need to know about this machine: whether
  // the new name is the computer's own name, and whether the web server is
  // installed. The run reads it once, on servers, before any line; 0 or the
  // code of what failed.
  DWORD ReadMachineFacts();

  // Section loading and dispatch.
  DWORD LoadSections(DWORD roles, CMemIniFile config);
  DWORD ExecuteCommands();
  const CStringArray& Commands() const { return m_commands; }

  // Placeholders. Resolving the install folders also looks up the
  // remote-update client's folder, once per run.
  DWORD ResolveInstallDirs();
  CString ExpandPlaceholders(const CString& line) const;
  const CString& InstallDirText(InstallDir which) const { return m_installDirs.texts[which]; }

  // The replacement rule with this run's server name.
  int SplitString(const CString& text, CStringArray& pieces, const CString& separator);
  CString JoinString(const CStringArray& pieces, char separator);

  // Handlers: each takes the fields of one line (field 0 the kind).
  DWORD ChangeIni(CStringArray& fields);
  DWORD ChangeIniKcn(CStringArray& fields);
  DWORD ChangeIniKvp(CStringArray& fields);
  DWORD ChangeConf(CStringArray& fields);
  DWORD ChangeDb(CStringArray& fields);
  DWORD ChangeReg(CStringArray& fields);
  DWORD ChangeShortcut(CStringArray& fields);
  DWORD RestartService(CStringArray& fields);
  DWORD ChangeDbUtf7(CStringArray& fields);
  DWORD ChangeDbUtf7Zur(CStringArray& fields);

  // Shortcut files through the wide-character shell-link object, so that
  // texts outside the ANSI code page survive. Each text is read into a buffer
  // one character longer than its property may be, so that a text cut to the
  // buffer shows as too long.
  HRESULT GetShortcutInfo(const char* shortcut, ShortcutInfo& info);

  // A new text of `length` units fits a target that holds at most `largest`;
  // otherwise logs an error line naming the handler and the target (`where`)
  // and returns false. Handlers check before they write, and fail the command
  // with kTooLong, leaving the target as it was.
  bool FitsTarget(size_t length, size_t largest, const char* handler, const char* where) const;

  // UTF-7 texts of the core database.
  BOOL DecodeUTF7(const CString& utf7, CString& decoded);
  BOOL EncodeUTF7(CString& text);

  // Remote-update pause and resume.
  DWORD StopRemoteUpdate();
  DWORD ResumeRemoteUpdate();
  DWORD RunProcessAndWait(const char* commandLine, DWORD timeoutMs);

  // Who hears the run's steps and writes: its note and undo journal (none:
  // nothing is noted or journaled).
  void SetRecorder(RunRecorder* recorder) { m_recorder = recorder; }
  // Makes one write (`write` returns 0 or the failure's code) between its
  // journal records: the target's state before it, which must be on disk
  // before the write is made (else the line fails with the code and an error
  // line), and what the target holds after a write that succeeded.
  template <typename Write>
  DWORD Journaled(const TargetWrite& target, Write write) {
    if (DWORD rc = JournalBefore(target)) return rc;
    const DWORD rc = write();
    if (rc == kResultOk && m_recorder != nullptr) m_recorder->AfterWrite(target.bytesAfter);
    return rc;
  }
  // Who hears what each line did (none: nobody).
  void SetLineObserver(LineObserver* observer) { m_observer = observer; }
  // A plan reads and decides every line like a run but writes nothing: no
  // target, no remote-update pause, no service restart.
  void SetPlanOnly(bool planOnly) { m_planOnly = planOnly; }
  // The change run on a configuration already read.
  DWORD RunWith(const CMemIniFile& config);

  // For the handlers: what the line being run reads and writes, for its
  // report.
  void ReportTarget(const std::string& target) { m_report.target = target; }
  void ReportCurrent(const std::string& value) { m_report.current = value; }
  // The value the line writes, for its report.
  void ReportNext(const std::string& newValue) {
    m_report.next = newValue;
    m_lineWrites = true;
  }
  // True in a plan: a line that has reported its new value ends there as if
  // the write had succeeded.
  bool PlanOnly() const { return m_planOnly; }

  // A line with fewer fields than its kind reads fails alone: logs an error
  // line naming the handler and returns false.
  bool HasFields(const CStringArray& fields, size_t needed, const char* handler) const;

 protected:
  // Notes a step in the run's note and journal before (or, for a step
  // undone, after) it. 0, or the journal's code with an error line: a step
  // announced before it is then not taken.
  DWORD NoteStep(const char* what, const std::string& value = std::string());

 private:
  // State the change run sets for the handlers.
  BOOL m_nameEqualsComputer = FALSE;
  BOOL m_webServerInstalled = FALSE;

  CString m_serverName;
  CStringArray m_commands;
  InstallDirs m_installDirs;
  RunRecorder* m_recorder = nullptr;
  LineObserver* m_observer = nullptr;
  bool m_planOnly = false;
  std::vector<int> m_lineNumbers;  // of m_commands, in the configuration file
  LineReport m_report;             // of the line being run
  bool m_lineWrites = false;
  std::vector<std::pair<int, std::string>> m_lineMessages;  // what the line logged

  // Steps of the change run.
  DWORD CheckPreconditions(const CMemIniFile& config, DWORD& roles);
  DWORD GetInstalledRoles();
  DWORD CompareWithComputerName();
  DWORD DetectWebServer();
  DWORD CheckRemoteUpdateIdle();
  DWORD PauseRemoteUpdate();

  DWORD JournalBefore(const TargetWrite& target);
  DWORD Dispatch(CStringArray& fields);
  BOOL ReplaceServerName(CString& token);
  BOOL SetShortcutInfo(const char* shortcut, const ShortcutInfo& info);
  void BeginReport(int lineNumber, const CStringArray& fields);
  void FinishReport(DWORD rc);
  static void HearEntry(void* command, int kind, const char* message);
  // The core-database client of this run (DbTargets.cpp).
  CHgcSession m_coreDb;
  // COM for this run's shortcuts (ShortcutTarget.cpp).
  RunCom m_com;
  // The service manager for this run's services (ServiceTarget.cpp).
  ServiceManager m_services;
  // The remote-update agent, its pause and resume noted as steps.
  RemoteUpdateAgent m_agent{[this] { return NoteStep(kNotePaused); }, [this] { NoteStep(kNoteResumed); }};
};
