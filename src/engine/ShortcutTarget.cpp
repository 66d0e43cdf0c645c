// "SHORTCUT": shortcut files whose target, arguments, working folder, icon or
// description point to a share of the server.
//
//   SHORTCUT,<shortcut file>
//
// The link is read and saved through the platform's wide-character shell-link
// object, so that texts outside the ANSI code page come back as they were.
// Every text property that is a UNC path gets the new server as its host; the
// other properties are written back as they were read. Log lines show the
// texts in the ANSI code page.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include <string>

#include "engine/Command.h"
#include "engine/ReplaceRule.h"
#include "os/Sys.h"
#include "support/PathCheck.h"
#include "support/CodePage.h"
#include "support/TarnLog.h"

namespace {

// What each text property can hold, in characters with the terminator, as the
// shell-link interface documents it: the paths MAX_PATH, the description and
// the arguments INFOTIPSIZE.
constexpr size_t kTextLimits[kLinkTextCount] = {MAX_PATH, INFOTIPSIZE, INFOTIPSIZE, MAX_PATH, MAX_PATH};
// The properties' names in log lines.
constexpr const char* kTextNames[kLinkTextCount] = {"リンク先", "説明", "引数", "作業フォルダ", "アイコン"};

// The longest text a property takes, without its terminator.
size_t LongestText(int which) { return kTextLimits[which] - 1; }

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
  ComRef<IShellLinkW> link;
  ComRef<IPersistFile> file;

  HRESULT Create() {
    HRESULT hr = os::sys.CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.Out());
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

// Reads one text property with `get` (buffer, size in characters) into `text`.
// A text cut to the buffer is not always terminated by the shell: it is ended
// at the buffer's last character.
template <typename Get>
HRESULT ReadText(int which, std::wstring& text, Get get) {
  std::wstring buffer(kTextLimits[which] + 1, L'\0');
  const HRESULT hr = get(&buffer[0], static_cast<int>(buffer.size()));
  buffer.back() = L'\0';
  text = buffer.c_str();
  return hr;
}

// A text that begins with two backslashes, as the shell's PathIsUNC sees it;
// a "\\?\" long-path prefix is not a host.
bool IsUncPath(const std::wstring& text) {
  return text.size() >= 2 && text[0] == L'\\' && text[1] == L'\\' && (text.size() == 2 || text[2] != L'?');
}

// A text longer than its property may be was cut on reading; saving it would
// lose its end. 0, or kTooLong with an error line.
DWORD CheckTextsWhole(const ShortcutInfo& info, const std::string& path) {
  for (int i = 0; i < kLinkTextCount; ++i) {
    if (info.texts[i].size() > LongestText(i)) {
      LOG_ERROR("ショートカット情報が長すぎるため変更しない(%s) path:%s", codepage::ForLog(info.texts[i]).c_str(),
                path.c_str());
      return kTooLong;
    }
  }
  return 0;
}

// Puts the server as the host into every UNC text (the token rule with the
// separator '\\' and token 2). 0, or the command's failure code with an error
// line.
DWORD PutNewHost(const CCommand& command, ShortcutInfo& info, const std::string& path) {
  std::wstring server;
  if (!codepage::ToWide(CP_ACP, 0, command.ServerName(), server)) {
    LOG_ERROR("ショートカットリンク先設定失敗 path:%s", path.c_str());
    return 1;
  }
  for (int i = 0; i < kLinkTextCount; ++i) {
    std::wstring& text = info.texts[i];
    if (!IsUncPath(text)) continue;
    const bool replaced = rule::Handle(
        rule::TokenRule(text, L'\\', 2, server),
        [&](const std::wstring& newText) {
          text = newText;
          return true;
        },
        [] { return false; });
    if (!replaced) {  // nothing after the two backslashes
      LOG_ERROR("コマンド不正(%s) Replace:%s", path.c_str(), codepage::ForLog(text).c_str());
      return kBadCommand;
    }
    if (!command.FitsTarget(text.size(), LongestText(i), "SHORTCUT", (path + " " + kTextNames[i]).c_str())) {
      return kTooLong;
    }
  }
  return 0;
}

// The text properties as a report shows them: target, arguments, working
// folder, description, icon file, in the ANSI code page, joined by " | ".
std::string TextsForReport(const ShortcutInfo& info) {
  std::string text;
  for (int property : {kLinkTarget, kLinkArguments, kLinkWorkingDir, kLinkDescription, kLinkIconFile}) {
    if (property != kLinkTarget) text += " | ";
    text += codepage::ForLog(info.texts[property]);
  }
  return text;
}

// What the link is saved with. The target is set again only with a new host:
// the shell cannot give every target as a path (an object outside the file
// system, a name longer than it returns), and setting what it read would
// replace such a target; an empty target leaves the link's own.
ShortcutInfo ForSaving(ShortcutInfo info) {
  if (!IsUncPath(info.texts[kLinkTarget])) info.texts[kLinkTarget].clear();
  return info;
}

}  // namespace

void RunCom::Hold() {
  if (!m_held) m_held = SUCCEEDED(os::sys.CoInitialize(nullptr));
}

void RunCom::End() {
  if (m_held) CoUninitialize();
  m_held = false;
}

HRESULT CCommand::GetShortcutInfo(const char* shortcut, ShortcutInfo& info) {
  ComScope com;
  if (FAILED(com.Status())) return com.Status();
  LinkObject shell;
  HRESULT hr = shell.Create();
  wchar_t wide[MAX_PATH];
  if (SUCCEEDED(hr)) hr = WidePath(shortcut, wide);
  if (SUCCEEDED(hr)) hr = shell.file->Load(wide, STGM_READ);
  if (FAILED(hr)) return hr;

  IShellLinkW* link = shell.link.Get();
  std::wstring* texts = info.texts;
  WIN32_FIND_DATAW found;
  hr = ReadText(kLinkTarget, texts[kLinkTarget],
                [&](wchar_t* buffer, int size) { return link->GetPath(buffer, size, &found, SLGP_UNCPRIORITY); });
  if (SUCCEEDED(hr)) {
    hr = ReadText(kLinkDescription, texts[kLinkDescription],
                  [&](wchar_t* buffer, int size) { return link->GetDescription(buffer, size); });
  }
  if (SUCCEEDED(hr)) {
    hr = ReadText(kLinkArguments, texts[kLinkArguments],
                  [&](wchar_t* buffer, int size) { return link->GetArguments(buffer, size); });
  }
  if (SUCCEEDED(hr)) {
    hr = ReadText(kLinkWorkingDir, texts[kLinkWorkingDir],
                  [&](wchar_t* buffer, int size) { return link->GetWorkingDirectory(buffer, size); });
  }
  if (SUCCEEDED(hr)) hr = link->GetHotkey(&info.hotKey);
  if (SUCCEEDED(hr)) {
    hr = ReadText(kLinkIconFile, texts[kLinkIconFile],
                  [&](wchar_t* buffer, int size) { return link->GetIconLocation(buffer, size, &info.iconIndex); });
  }
  if (SUCCEEDED(hr)) hr = link->GetShowCmd(&info.showCmd);
  return hr;
}

BOOL CCommand::SetShortcutInfo(const char* shortcut, const ShortcutInfo& info) {
  ComScope com;
  if (FAILED(com.Status())) return FALSE;
  LinkObject shell;
  wchar_t wide[MAX_PATH];
  if (FAILED(shell.Create()) || FAILED(WidePath(shortcut, wide))) return FALSE;
  // Start from the link as it is, so that what the eight properties do not
  // cover (the target's item list, extra data blocks) stays. An empty target
  // leaves the link's own target as it is.
  if (FAILED(shell.file->Load(wide, STGM_READ))) return FALSE;
  IShellLinkW* link = shell.link.Get();
  const std::wstring* texts = info.texts;
  // SetPath answers S_FALSE for a path it cannot reach (a share of a server
  // that is not there yet): that is success.
  if ((!texts[kLinkTarget].empty() && FAILED(link->SetPath(texts[kLinkTarget].c_str()))) ||
      FAILED(link->SetDescription(texts[kLinkDescription].c_str())) ||
      FAILED(link->SetArguments(texts[kLinkArguments].c_str())) ||
      FAILED(link->SetWorkingDirectory(texts[kLinkWorkingDir].c_str())) || FAILED(link->SetHotkey(info.hotKey)) ||
      FAILED(link->SetIconLocation(texts[kLinkIconFile].c_str(), info.iconIndex)) ||
      FAILED(link->SetShowCmd(info.showCmd))) {
    return FALSE;
  }
  return SUCCEEDED(shell.file->Save(wide, TRUE)) ? TRUE : FALSE;
}

DWORD CCommand::ChangeShortcut(CStringArray& fields) {
  LOG_INFO("ショートカットリンク先変更開始");
  if (!HasFields(fields, 2, "SHORTCUT")) return kBadCommand;
  m_com.Hold();
  const std::string& path = fields[1];
  ReportTarget(path);
  DWORD lookupError = 0;
  switch (CheckPath(path.c_str(), &lookupError)) {
    case PathState::kPresent: break;
    case PathState::kMissing:
      LOG_INFO("ショートカットパス(%s)が存在しない", path.c_str());
      LOG_INFO("変更対象なし");
      return kNothingToChange;
    case PathState::kUnknown:
      LOG_ERROR("ショートカットパス(%s)の確認失敗 0x%X", path.c_str(), lookupError);
      return lookupError;
  }

  ShortcutInfo info;
  const HRESULT hr = GetShortcutInfo(path.c_str(), info);
  if (FAILED(hr)) {
    LOG_ERROR("ショートカット情報取得失敗 0x%08X path:%s", static_cast<unsigned>(hr), path.c_str());
    return static_cast<DWORD>(hr);
  }
  if (const DWORD rc = CheckTextsWhole(info, path)) return rc;
  ReportCurrent(TextsForReport(info));
  if (const DWORD rc = PutNewHost(*this, info, path)) return rc;
  if (!ShouldWrite(TextsForReport(info))) return kResultOk;
  return Journaled(FileWrite(path), [&]() -> DWORD {
    if (SetShortcutInfo(path.c_str(), ForSaving(info))) return kResultOk;
    LOG_ERROR("ショートカットリンク先設定失敗 path:%s", path.c_str());
    return 1;
  });
}
