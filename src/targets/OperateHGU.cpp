/*
 * Loads the suite's core-service library, starts its client and reads or writes
 * application-information entries through function pointers resolved at run time. COperateHGU
 * passes its calls to a CHgcLibrary, either its own or the one shared through CHgcSession. Query
 * and write load the library when needed but do not start its client, so Initialize belongs before
 * them. A failure leaves a number in m_message, which GetErrorMessage turns into text; a later
 * success does not reset it.
 */
#include "targets/OperateHGU.h"

#include <new>
#include <vector>

#include "os/Sys.h"
#include "support/Mbcs.h"
#include "support/ProductRegistry.h"

namespace {

// Indexed by HguMessage, so the order must follow that enum: a text inserted in the middle would
// shift the ones after it.
const char* const kMessages[] = {
    "成功",
    "データベースへの登録に失敗しました",
    "設定情報ファイルが見つかりません",
    "設定情報ファイルの読み込みに失敗しました",
    "設定情報ファイルのキー項目が取得できませんでした",
    "設定情報ファイルの設定データの取得に失敗しました",
    "コマンドの生成に失敗しました",
    "不正な引数です",
    "生成されたコマンドと登録メソッドが不一致です",
    "基幹クライアントモジュールの初期化に失敗しました",
    "データベースからの取得に失敗しました",
};

// Accepts "C:\x", "C:/x" and "\\server\x". Refuses "C:x" and "\x", which Windows completes from
// the current directory or drive, and an empty string.
bool IsAbsoluteFolder(const std::string& folder) {
  if (folder.size() >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/'))
    return true;
  return folder.size() >= 2 && folder[0] == '\\' && folder[1] == '\\';
}

bool IsFile(const std::string& path) {
  DWORD attributes = os::sys.GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ValidAppId(HGUD_APPID_TYPE appId) {
  return appId >= kFirstHgudAppId && appId <= kLastHgudAppId;
}

}  // namespace

DWORD FindSuiteLibrary(const char* name, std::string* path) {
  std::vector<std::string> folders = {ReadCurrentOrOlder("Common", "InstallPath")};
  char system[MAX_PATH + 1] = {};
  const DWORD n = os::sys.GetSystemDirectoryA(system, MAX_PATH);
  // On success the return value is the length without the terminator; for a short buffer it is the
  // size needed. Only a value from 1 to MAX_PATH - 1 therefore means that the buffer holds a path.
  if (n != 0 && n < MAX_PATH) folders.push_back(system);
  for (std::string folder : folders) {
    // Also passes over an empty install path, so the search goes on to the system folder.
    if (!IsAbsoluteFolder(folder)) continue;
    folder = mbcs::AddBackslash(folder);
    if (IsFile(folder + name)) {
      *path = folder + name;
      return 0;
    }
  }
  return ERROR_MOD_NOT_FOUND;
}

// CHgcLibrary ---------------------------------------------------------------------

CHgcLibrary::~CHgcLibrary() {
  if (m_module != nullptr) FreeLibrary(m_module);
}

bool CHgcLibrary::Load() {
  if (m_tried) return m_module != nullptr;
  // Set before the work, so a failed attempt counts too: later calls return false at once and
  // m_error keeps the first reason.
  m_tried = true;
  std::string path;
  m_error = FindSuiteLibrary(kHgcLibraryName, &path);
  if (m_error != 0) return false;
  // The library's own dependencies are looked for beside it first.
  HMODULE module = os::sys.LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    m_error = GetLastError();
    // Zero would make LoadError report a usable library.
    if (m_error == 0) m_error = ERROR_MOD_NOT_FOUND;
    return false;
  }
  auto resolve = [&](const char* name) {
    return reinterpret_cast<void*>(os::sys.GetProcAddress(module, name));
  };
  Initialize = reinterpret_cast<HgcInitializeFn>(resolve("HgcInitialize"));
  QueryAppInfo = reinterpret_cast<HgcQueryAppInfoFn>(resolve("HgcQueryAppInfo"));
  ModifyAppInfo = reinterpret_cast<HgcModifyAppInfoFn>(resolve("HgcModifyAppInfo"));
  Free = reinterpret_cast<HgcFreeFn>(resolve("HgcFree"));
  Cleanup = reinterpret_cast<HgcCleanupFn>(resolve("HgcCleanup"));
  if (Initialize == nullptr || QueryAppInfo == nullptr || ModifyAppInfo == nullptr ||
      Free == nullptr || Cleanup == nullptr) {
    // All five or none: the pointers are cleared because they would point into unloaded code after
    // FreeLibrary.
    Initialize = nullptr;
    QueryAppInfo = nullptr;
    ModifyAppInfo = nullptr;
    Free = nullptr;
    Cleanup = nullptr;
    FreeLibrary(module);
    m_error = ERROR_PROC_NOT_FOUND;
    return false;
  }
  // Set only once all five are resolved, so IsLoaded() also means that the five pointers can be
  // called.
  m_module = module;
  return true;
}

void* CHgcLibrary::Find(const char* name) const {
  return m_module != nullptr ? reinterpret_cast<void*>(os::sys.GetProcAddress(m_module, name)) : nullptr;
}

// CHgcSession --------------------------------------------------

bool CHgcSession::Start() {
  if (m_started) return true;
  // A CHgcLibrary does not retry a failed load, so a new attempt needs a new object. One that is
  // loaded stays, and a retry resumes at the step that failed.
  if (!m_library->IsLoaded()) m_library = std::make_unique<CHgcLibrary>();
  if (!m_library->Load()) return false;
  if (!m_winsock.IsStarted() && m_winsock.Start() != 0) return false;
  m_started = m_library->Initialize() == HGC_RESULT_SUCCESS;
  return m_started;
}

void CHgcSession::End() {
  // The order matters: the client is cleaned up while Windows Sockets is still held and its code
  // still loaded.
  if (m_library->IsLoaded()) m_library->Cleanup();
  if (m_winsock.IsStarted()) m_winsock.Release();
  m_started = false;
  // Destroying the old object unloads the library; the fresh one lets a later Start() load it
  // again. References obtained from Library() before this point are no longer valid.
  m_library = std::make_unique<CHgcLibrary>();
}

// Request classes -------------------------------------------------------------------

void CHguCmd_base::SetProgressCallback(HguProgressFn callback, DWORD context) {
  m_callback = callback;
  m_context = context;
}

void CHguCmd_base::SetOption(DWORD option) { m_option = option; }

void CHguCmd_base::SetUserData(DWORD userData) { m_userData = userData; }

DWORD CHguCmd_base::GetUserData() const { return m_userData; }

int CHguCmd_base::ReportProgress(DWORD count) {
  m_progressCount = count;
  return m_callback != nullptr ? m_callback(m_userData, count, m_context) : 0;
}

// Keeps the pointer without copying, so the caller's entries must stay alive until Execute has
// finished.
BOOL CHgudCmdAppInfo::SetUp(DWORD count, void* entries) {
  m_count = count;
  m_entries = static_cast<const HGUD_APPINFO_ENTRY*>(entries);
  return entries != nullptr;
}

tagHGCRESULT CHgudCmdAppInfo::Execute() {
  if (m_entries == nullptr || !m_library.Load()) return tagHGCRESULT{0};
  for (DWORD i = 0; i < m_count; ++i) {
    const HGUD_APPINFO_ENTRY& entry = m_entries[i];
    tagHGCRESULT result =
        m_library.ModifyAppInfo(entry.appId, entry.keyPath, "", "", nullptr, entry.value);
    // Stops at the first refusal without undoing earlier writes: if the second of three entries
    // fails, the first stays written, the third is not tried and the last progress reported is 1.
    if (result != HGC_RESULT_SUCCESS) return result;
    ReportProgress(i + 1);
  }
  return HGC_RESULT_SUCCESS;
}

BOOL CHgufCmdAddFile::SetUp(DWORD count, void* entries) {
  // Takes ownership of the new block and releases the previous one; passing the same block again
  // must not free it.
  if (entries != m_entries) delete[] m_entries;
  m_entries = static_cast<HGUF_FILE_ENTRY*>(entries);
  m_count = count;
  return entries != nullptr;
}

tagHGCRESULT CHgufCmdAddFile::Execute() {
  if (m_entries == nullptr || !m_library.Load()) return tagHGCRESULT{0};
  auto addFile = reinterpret_cast<HgcAddFileFn>(m_library.Find("HgcAddFile"));
  if (addFile == nullptr) return tagHGCRESULT{0};
  tagHGCRESULT result = addFile(m_entries, m_count);
  // The files go to the library in a single call, so progress jumps straight to the full count.
  if (result == HGC_RESULT_SUCCESS) ReportProgress(m_count);
  return result;
}

CHgufCmdAddFile::~CHgufCmdAddFile() { delete[] m_entries; }

// COperateHGU -----------------------------------------------------------------------

COperateHGU::~COperateHGU() {
  // The blocks were allocated by the library, so they go back through its own Free, before its
  // Cleanup.
  if (Library().IsLoaded()) {
    for (void* block : m_queryResults) Library().Free(block);
  }
  m_queryResults.clear();
  // The session's client ends with the session.
  if (m_session == nullptr && m_library.Load()) m_library.Cleanup();
  delete m_request;
  m_request = nullptr;
}

bool COperateHGU::UseLibrary() {
  if (Library().Load()) return true;
  m_message = kHguMsgInitializeFailed;
  return false;
}

BOOL COperateHGU::Initialize() {
  if (m_session != nullptr) {
    if (m_session->Start()) return TRUE;
    m_message = kHguMsgInitializeFailed;
    return FALSE;
  }
  if (!UseLibrary()) return FALSE;
  if (m_library.Initialize() == HGC_RESULT_SUCCESS) return TRUE;
  m_message = kHguMsgInitializeFailed;
  return FALSE;
}

BOOL COperateHGU::QueryAppInfo(HGUD_APPID_TYPE appId, int number, const char* keyPath,
                               const char* text2, const char* text3, tagHGCAPPINFO** records,
                               DWORD* count) {
  // Checked before the library is touched: ids 0 and 23 are both refused without loading it.
  if (!ValidAppId(appId) || records == nullptr || count == nullptr) {
    m_message = kHguMsgInvalidArgument;
    return FALSE;
  }
  if (!UseLibrary()) return FALSE;
  if (Library().QueryAppInfo(appId, number, keyPath, text2, text3, records, count) !=
      HGC_RESULT_SUCCESS) {
    m_message = kHguMsgQueryFailed;
    return FALSE;
  }
  // Remembered for release in the destructor, so the caller must neither free the records nor use
  // them after this object is gone.
  if (*records != nullptr) m_queryResults.push_back(*records);
  return TRUE;
}

BOOL COperateHGU::RegistAppInfo(HGUD_APPID_TYPE appId, const char* keyPath, const char* text2,
                                const char* text3, const char* value) {
  if (!ValidAppId(appId) || keyPath == nullptr || *keyPath == '\0' || value == nullptr) {
    m_message = kHguMsgInvalidArgument;
    return FALSE;
  }
  if (m_request == nullptr) {
    // The nothrow form yields null instead of an exception, which lets a lack of memory be
    // reported as a message number.
    m_request = new (std::nothrow) CHgudCmdAppInfo(Library());
    if (m_request == nullptr) {
      m_message = kHguMsgCommandNotCreated;
      return FALSE;
    }
    m_requestKind = kRequestAppInfo;
  }
  if (m_requestKind != kRequestAppInfo) {
    m_message = kHguMsgCommandMismatch;
    return FALSE;
  }
  if (!UseLibrary()) return FALSE;
  if (Library().ModifyAppInfo(appId, keyPath, text2, text3, nullptr, value) == HGC_RESULT_SUCCESS) {
    return TRUE;
  }
  m_message = kHguMsgRegistFailed;
  return FALSE;
}

const char* COperateHGU::GetErrorMessage() const {
  // The table has 11 texts, so 10 gives the last one and 11 or more gives an empty string.
  return m_message < sizeof kMessages / sizeof kMessages[0] ? kMessages[m_message] : "";
}
