// "SHORTCUT": shortcut files whose target, arguments, working folder, icon or
// description point to a share of the server.
//
//   SHORTCUT,<shortcut file>
//
// The link is read and saved through the platform's shell-link object. Every
// text property that is a UNC path gets the new server as its host; the other
// properties are written back as they were read.
#include <shlobj.h>

#include <string>

#include "engine/Command.h"
#include "engine/ReplaceRule.h"
#include "os/Sys.h"
#include "support/TarnLog.h"

namespace {

constexpr int kTextSize = MAX_PATH;  // each text property, with its terminator
constexpr int kTextCount = 5;

// Releases a COM interface when it goes out of scope.
template <typename T>
class ComRef {
 public:
  ~ComRef() {
    if (m_p != nullptr) m_p->Release();
  }
  T* operator->() const { return m_p; }
  T* Get() const { return m_p; }
  void** Out() { return reinterpret_cast<void**>(&m_p); }

 private:
  T* m_p = nullptr;
};

// COM for the calling thread, uninitialised on exit when it was initialised.
class ComScope {
 public:
  ComScope() : m_status(os::sys.CoInitialize(nullptr)) {}
  ~ComScope() {
    if (SUCCEEDED(m_status)) CoUninitialize();
  }
  HRESULT Status() const { return m_status; }

 private:
  HRESULT m_status;
};

// The shell-link object with its file interface.
struct LinkObject {
  ComRef<IShellLinkA> link;
  ComRef<IPersistFile> file;

  HRESULT Create() {
    HRESULT hr = os::sys.CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, link.Out());
    if (FAILED(hr)) return hr;
    return link->QueryInterface(IID_IPersistFile, file.Out());
  }
};

// The shortcut path in UTF-16 through the ANSI code page, at most MAX_PATH
// characters with the terminator.
HRESULT WidePath(const char* path, wchar_t (&wide)[MAX_PATH]) {
  if (os::sys.MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) == 0) {
    return HRESULT_FROM_WIN32(GetLastError());
  }
  return S_OK;
}

// A text that begins with two backslashes, as the shell's PathIsUNC sees it;
// a "\\?\" long-path prefix is not a host.
bool IsUncPath(const char* text) { return text[0] == '\\' && text[1] == '\\' && text[2] != '?'; }

}  // namespace

HRESULT CCommand::GetShortcutInfo(const char* shortcut, char* target, char* description, char* arguments,
                                  char* workingDir, char* iconFile, WORD* hotKey, int* iconIndex, int* showCmd,
                                  int bufferSize) {
  ComScope com;
  if (FAILED(com.Status())) return com.Status();
  LinkObject shell;
  HRESULT hr = shell.Create();
  wchar_t wide[MAX_PATH];
  if (SUCCEEDED(hr)) hr = WidePath(shortcut, wide);
  if (SUCCEEDED(hr)) hr = shell.file->Load(wide, STGM_READ);
  if (FAILED(hr)) return hr;

  IShellLinkA* link = shell.link.Get();
  // A text cut to the buffer is not always terminated by the shell: end each
  // at the buffer's last byte.
  auto text = [bufferSize](char* buffer, HRESULT status) {
    if (bufferSize > 0) buffer[bufferSize - 1] = '\0';
    return status;
  };
  WIN32_FIND_DATAA found;
  if (FAILED(hr = text(target, link->GetPath(target, bufferSize, &found, SLGP_UNCPRIORITY)))) return hr;
  if (FAILED(hr = text(description, link->GetDescription(description, bufferSize)))) return hr;
  if (FAILED(hr = text(arguments, link->GetArguments(arguments, bufferSize)))) return hr;
  if (FAILED(hr = text(workingDir, link->GetWorkingDirectory(workingDir, bufferSize)))) return hr;
  if (FAILED(hr = link->GetHotkey(hotKey))) return hr;
  if (FAILED(hr = text(iconFile, link->GetIconLocation(iconFile, bufferSize, iconIndex)))) return hr;
  return link->GetShowCmd(showCmd);
}

BOOL CCommand::SetShortcutInfo(const char* shortcut, const char* target, const char* description, const char* arguments,
                               const char* workingDir, const char* iconFile, WORD hotKey, int iconIndex, int showCmd) {
  ComScope com;
  if (FAILED(com.Status())) return FALSE;
  LinkObject shell;
  if (FAILED(shell.Create())) return FALSE;
  IShellLinkA* link = shell.link.Get();
  // SetPath answers S_FALSE for a path it cannot reach (a share of a server
  // that is not there yet): that is success.
  if (FAILED(link->SetPath(target)) || FAILED(link->SetDescription(description)) ||
      FAILED(link->SetArguments(arguments)) || FAILED(link->SetWorkingDirectory(workingDir)) ||
      FAILED(link->SetHotkey(hotKey)) || FAILED(link->SetIconLocation(iconFile, iconIndex)) ||
      FAILED(link->SetShowCmd(showCmd))) {
    return FALSE;
  }
  wchar_t wide[MAX_PATH];
  if (FAILED(WidePath(shortcut, wide))) return FALSE;
  return SUCCEEDED(shell.file->Save(wide, TRUE)) ? TRUE : FALSE;
}

DWORD CCommand::ChangeShortcut(CStringArray& fields) {
  LOG_INFO("ショートカットリンク先変更開始");
  if (!HasFields(fields, 2, "SHORTCUT")) return kBadCommand;
  const std::string& path = fields[1];
  if (os::sys.GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    LOG_INFO("ショートカットパス(%s)が存在しない", path.c_str());
    LOG_INFO("変更対象なし");
    return kNothingToChange;
  }

  // target, description, arguments, working folder, icon file
  char texts[kTextCount][kTextSize] = {};
  WORD hotKey = 0;
  int iconIndex = 0;
  int showCmd = 0;
  const HRESULT hr = GetShortcutInfo(path.c_str(), texts[0], texts[1], texts[2], texts[3], texts[4], &hotKey,
                                     &iconIndex, &showCmd, kTextSize);
  if (FAILED(hr)) {
    LOG_ERROR("ショートカット情報取得失敗 0x%08X path:%s", static_cast<unsigned>(hr), path.c_str());
    return static_cast<DWORD>(hr);
  }

  std::string values[kTextCount];
  for (int i = 0; i < kTextCount; ++i) {
    // A text that fills its buffer may have been cut; saving it would lose its end.
    if (std::char_traits<char>::length(texts[i]) >= static_cast<std::size_t>(kTextSize - 1)) {
      LOG_ERROR("ショートカット情報が長すぎるため変更しない(%s) path:%s", texts[i], path.c_str());
      return ERROR_INSUFFICIENT_BUFFER;
    }
    values[i] = texts[i];
  }
  for (std::string& value : values) {
    if (!IsUncPath(value.c_str())) continue;
    const bool tooFewPieces = rule::Handle(
        rule::TokenRule(value, '\\', 2, ServerName()),
        [&](const std::string& newText) {
          value = newText;
          return false;
        },
        [] { return true; });
    if (tooFewPieces) {  // nothing after the two backslashes
      LOG_ERROR("コマンド不正(%s) Replace:%s", path.c_str(), value.c_str());
      return kBadCommand;
    }
  }

  if (!SetShortcutInfo(path.c_str(), values[0].c_str(), values[1].c_str(), values[2].c_str(), values[3].c_str(),
                       values[4].c_str(), hotKey, iconIndex, showCmd)) {
    LOG_ERROR("ショートカットリンク先設定失敗 path:%s", path.c_str());
    return 1;
  }
  return kResultOk;
}
