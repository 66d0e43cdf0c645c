// The core-database client: a thin class over the suite's core-service client
// library "RIVazIV.dll", through which the core-database handlers read one
// application-information entry and write it back.
//
// One COperateHGU serves one core-database command. The library is loaded
// from the program's folder, the system folders or an absolute folder of
// "Path" (start-up adds the suite's Common folder there), never from the
// current folder. On its own, a client loads the library at its first library
// call and releases it with the object; its library calls, in order:
//   HgcInitialize, HgcQueryAppInfo, HgcModifyAppInfo, then at destruction
//   HgcFree for each block a successful query returned and HgcCleanup once,
//   also when HgcInitialize was never called or failed.
// Given the run's CHgcSession, a client uses the session's library and
// connection instead: the library is loaded and HgcInitialize called once per
// run, and HgcCleanup comes once, when the session ends.
// No operation writes to the operation log: failures leave a message number.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "support/NoCopy.h"
#include "support/WinsockScope.h"

// Library types ---------------------------------------------------------------

// Result of a library call: 1 is success, every other value a failure.
enum tagHGCRESULT : int { HGC_RESULT_SUCCESS = 1 };

// Selects the suite application an entry belongs to.
typedef int HGUD_APPID_TYPE;
constexpr HGUD_APPID_TYPE kFirstHgudAppId = 1;
constexpr HGUD_APPID_TYPE kLastHgudAppId = 22;

// One application-information record. The library returns records one after
// the other in one block.
struct tagHGCAPPINFO {
  char szName[166];    // a first text, at most 128 bytes; not read here
  char szValue[1025];  // the value, NUL-terminated, at most 1024 bytes
};
static_assert(sizeof(tagHGCAPPINFO) == 1191, "record size");
static_assert(offsetof(tagHGCAPPINFO, szValue) == 166, "value offset");

// The library's exports (C calling convention).
using HgcInitializeFn = tagHGCRESULT(__cdecl*)();
using HgcQueryAppInfoFn = tagHGCRESULT(__cdecl*)(HGUD_APPID_TYPE appId, int number,
                                                 const char* keyPath, const char* text2,
                                                 const char* text3, tagHGCAPPINFO** records,
                                                 DWORD* count);
using HgcModifyAppInfoFn = tagHGCRESULT(__cdecl*)(HGUD_APPID_TYPE appId, const char* keyPath,
                                                  const char* text2, const char* text3,
                                                  const char* text4, const char* value);
using HgcFreeFn = void(__cdecl*)(void* block);
using HgcCleanupFn = void(__cdecl*)();

constexpr char kHgcLibraryName[] = "RIVazIV.dll";

// Writes the full path of `name` in the suite's Common folder (its
// "InstallPath", as the suite's registry gives it), else in the system
// folder. No other folder is searched: not the program's, not the current
// one, not the search path, which others than administrators may be able to
// write. Returns 0 or ERROR_MOD_NOT_FOUND.
DWORD FindSuiteLibrary(const char* name, std::string* path);

// The library with its five operations, loaded at most once per object.
class CHgcLibrary : NoCopy {
 public:
  CHgcLibrary() = default;
  ~CHgcLibrary();

  // Loads the library on the first call and resolves the five operations.
  // True when all five are there; a failure is not retried by this object.
  bool Load();
  bool IsLoaded() const { return m_module != nullptr; }
  // 0, or why the library is unusable: not found, LoadLibraryEx's error, or
  // ERROR_PROC_NOT_FOUND for a missing operation.
  DWORD LoadError() const { return m_error; }
  // An export beyond the five, or null.
  void* Find(const char* name) const;

  HgcInitializeFn Initialize = nullptr;
  HgcQueryAppInfoFn QueryAppInfo = nullptr;
  HgcModifyAppInfoFn ModifyAppInfo = nullptr;
  HgcFreeFn Free = nullptr;
  HgcCleanupFn Cleanup = nullptr;

 private:
  HMODULE m_module = nullptr;
  bool m_tried = false;
  DWORD m_error = 0;
};

// The core-database client of one run: at the first command that needs it the
// library is loaded, Windows Sockets held and the client started (one
// connection to the core service); the commands after it use the same. A step
// that failed is tried again by the next command. End() (or the destructor)
// ends the client (HgcCleanup), lets go of Windows Sockets and the library.
class CHgcSession : NoCopy {
 public:
  CHgcSession() = default;
  ~CHgcSession() { End(); }

  // Does the steps not done yet; true when the client is started.
  bool Start();
  void End();
  CHgcLibrary& Library() { return *m_library; }

 private:
  std::unique_ptr<CHgcLibrary> m_library = std::make_unique<CHgcLibrary>();
  // The connection lives from one command to the next: Windows Sockets must
  // not end between them, when each command's own hold ends.
  WinsockScope m_winsock;
  bool m_started = false;
};

// Request classes ---------------------------------------------------------------

// Progress callback of a request: user data, progress count, context.
using HguProgressFn = int(CALLBACK*)(DWORD userData, DWORD count, DWORD context);

// Entry of an application-information request.
struct HGUD_APPINFO_ENTRY {
  HGUD_APPID_TYPE appId;
  const char* keyPath;
  const char* value;
};

// Entry of a file request.
struct HGUF_FILE_ENTRY {
  char szPath[MAX_PATH];
};

// Signature of the library's optional "HgcAddFile" export.
using HgcAddFileFn = tagHGCRESULT(__cdecl*)(const HGUF_FILE_ENTRY* entries, DWORD count);

class CHguCmd_base : NoCopy {
 public:
  explicit CHguCmd_base(CHgcLibrary& library) : m_library(library) {}

  virtual BOOL SetUp(DWORD count, void* entries) = 0;
  virtual tagHGCRESULT Execute() = 0;
  virtual void SetProgressCallback(HguProgressFn callback, DWORD context);
  virtual void SetOption(DWORD option);
  virtual void SetUserData(DWORD userData);
  virtual DWORD GetUserData() const;
  // Stores the count; with a callback set, returns what it returns, else 0.
  virtual int ReportProgress(DWORD count);
  // Virtual, so that deleting a request through this class runs the
  // subclass's destructor (a file request releases its block there).
  virtual ~CHguCmd_base() = default;

  DWORD Option() const { return m_option; }
  DWORD ProgressCount() const { return m_progressCount; }

 protected:
  CHgcLibrary& m_library;

 private:
  HguProgressFn m_callback = nullptr;
  DWORD m_context = 0;
  DWORD m_userData = 0;
  DWORD m_progressCount = 0;
  DWORD m_option = 0;
};

// Registers application-information entries (HGUD_APPINFO_ENTRY) one by one
// through HgcModifyAppInfo, reporting progress after each.
class CHgudCmdAppInfo : public CHguCmd_base {
 public:
  explicit CHgudCmdAppInfo(CHgcLibrary& library) : CHguCmd_base(library) {}
  BOOL SetUp(DWORD count, void* entries) override;
  tagHGCRESULT Execute() override;
  ~CHgudCmdAppInfo() override = default;

 private:
  const HGUD_APPINFO_ENTRY* m_entries = nullptr;
  DWORD m_count = 0;
};

// Adds files through the library's "HgcAddFile" export. Owns its block of
// entries, which SetUp takes from `new HGUF_FILE_ENTRY[count]`.
class CHgufCmdAddFile : public CHguCmd_base {
 public:
  explicit CHgufCmdAddFile(CHgcLibrary& library) : CHguCmd_base(library) {}
  BOOL SetUp(DWORD count, void* entries) override;
  // Fails when the library has no "HgcAddFile".
  tagHGCRESULT Execute() override;
  ~CHgufCmdAddFile() override;

 private:
  HGUF_FILE_ENTRY* m_entries = nullptr;
  DWORD m_count = 0;
};

// The client ----------------------------------------------------------------------

// Message numbers (indexes of GetErrorMessage's table).
enum HguMessage : DWORD {
  kHguMsgSuccess = 0,
  kHguMsgRegistFailed = 1,
  kHguMsgNoSettingsFile = 2,
  kHguMsgSettingsReadFailed = 3,
  kHguMsgSettingsKeysMissing = 4,
  kHguMsgSettingsDataFailed = 5,
  kHguMsgCommandNotCreated = 6,
  kHguMsgInvalidArgument = 7,
  kHguMsgCommandMismatch = 8,
  kHguMsgInitializeFailed = 9,
  kHguMsgQueryFailed = 10,  // set by a failed library query
};

class COperateHGU : NoCopy {
 public:
  // `session`: the run's client, used instead of a library of the object's own.
  explicit COperateHGU(CHgcSession* session = nullptr) : m_session(session) {}
  virtual ~COperateHGU();

  // Starts the library's client (loading the library), or the session's once
  // per run. False: message 9.
  BOOL Initialize();
  // Reads entries; the caller reads the records through `records` and the
  // client releases the block at its destruction. False: message 7 for an
  // application id outside 1 to 22 or a missing output (the library is not
  // called then), 10 when the library's query failed, 9 when the library is
  // unusable.
  BOOL QueryAppInfo(HGUD_APPID_TYPE appId, int number, const char* keyPath, const char* text2,
                    const char* text3, tagHGCAPPINFO** records, DWORD* count);
  // Writes one entry. False: message 7 (bad application id, missing or empty
  // key path, missing value), 6 or 8 (request object), 1 (write refused), 9.
  BOOL RegistAppInfo(HGUD_APPID_TYPE appId, const char* keyPath, const char* text2,
                     const char* text3, const char* value);
  const char* GetErrorMessage() const;

  DWORD MessageNumber() const { return m_message; }
  // Why the library could not be used (see CHgcLibrary::LoadError).
  DWORD LibraryError() const { return m_session != nullptr ? m_session->Library().LoadError() : m_library.LoadError(); }
  const CHguCmd_base* Request() const { return m_request; }

 private:
  enum RequestKind { kRequestNone, kRequestAppInfo };

  bool UseLibrary();
  CHgcLibrary& Library() { return m_session != nullptr ? m_session->Library() : m_library; }

  CHgcLibrary m_library;  // without a session; released last, after the destructor's body
  CHgcSession* m_session;
  CHguCmd_base* m_request = nullptr;
  RequestKind m_requestKind = kRequestNone;
  DWORD m_message = kHguMsgSuccess;
  std::vector<void*> m_queryResults;
};
