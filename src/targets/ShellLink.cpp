// Shell links through the platform's wide-character shell-link object.
#include "targets/ShellLink.h"

#include <commctrl.h>
#include <shlobj.h>

#include "os/Sys.h"

namespace {

// What each text property can hold, in characters with the terminator, as the
// shell-link interface documents it: the paths MAX_PATH, the description and
// the arguments INFOTIPSIZE.
constexpr size_t kTextLimits[kLinkTextCount] = {MAX_PATH, INFOTIPSIZE, INFOTIPSIZE, MAX_PATH, MAX_PATH};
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

}  // namespace

// The longest text a property takes, without its terminator.
size_t LongestLinkText(int which) { return kTextLimits[which] - 1; }


void RunCom::Hold() {
  if (!m_held) m_held = SUCCEEDED(os::sys.CoInitialize(nullptr));
}

void RunCom::End() {
  if (m_held) CoUninitialize();
  m_held = false;
}

HRESULT ReadShellLink(const char* shortcut, ShortcutInfo& info) {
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

BOOL WriteShellLink(const char* shortcut, const ShortcutInfo& info) {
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

