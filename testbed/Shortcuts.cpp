#include "Shortcuts.h"

#include <shlobj.h>

#include <cstring>

#include "CoreDb.h"
#include "Testbed.h"

namespace testbed {

namespace {

// One shell-link object with COM held for its lifetime.
class Link {
 public:
  Link() {
    m_status = CoInitialize(nullptr);
    m_initialised = SUCCEEDED(m_status);
    if (FAILED(m_status)) return;
    m_status = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&m_link));
    if (SUCCEEDED(m_status)) {
      m_status = m_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&m_file));
    }
  }
  ~Link() {
    if (m_file != nullptr) m_file->Release();
    if (m_link != nullptr) m_link->Release();
    if (m_initialised) CoUninitialize();
  }
  HRESULT Status() const { return m_status; }
  IShellLinkA* operator->() const { return m_link; }
  IPersistFile* File() const { return m_file; }

 private:
  HRESULT m_status = S_OK;
  bool m_initialised = false;
  IShellLinkA* m_link = nullptr;
  IPersistFile* m_file = nullptr;
};

std::wstring Wide(const std::string& ansi) {
  wchar_t buffer[MAX_PATH * 2] = {};
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, buffer, MAX_PATH * 2);
  return buffer;
}

void ApplyShortcut(const Item& item) {
  const auto& f = item.fields;
  Shortcut link;
  link.target = Utf8ToAnsi(f[1]);
  link.arguments = Utf8ToAnsi(f[2]);
  link.workingDir = Utf8ToAnsi(f[3]);
  link.description = Utf8ToAnsi(f[4]);
  link.iconFile = Utf8ToAnsi(f[5]);
  const std::string path = Utf8ToAnsi(f[0]);
  const std::string folder = ParentFolder(path);
  if (!folder.empty()) MakeDirectories(folder);
  const HRESULT hr = SaveShortcut(path, link);
  if (FAILED(hr)) Fail(item, "cannot save the shortcut (" + std::to_string(static_cast<unsigned long>(hr)) + ")");
}

std::string DumpShortcut(const Item& item) {
  auto link = LoadShortcut(Utf8ToAnsi(item.fields[0]));
  if (!link) return item.fields[0] + " (missing)";
  return item.fields[0] + " -> " + AnsiToUtf8(link->target) + " | " + AnsiToUtf8(link->arguments) + " | " +
         AnsiToUtf8(link->workingDir) + " | " + AnsiToUtf8(link->description) + " | " + AnsiToUtf8(link->iconFile);
}

const ItemKind kShortcutKind("shortcut", 6, ApplyShortcut, DumpShortcut);

}  // namespace

HRESULT SaveShortcut(const std::string& path, const Shortcut& s) {
  Link link;
  if (FAILED(link.Status())) return link.Status();
  HRESULT hr = link->SetPath(s.target.c_str());
  if (SUCCEEDED(hr)) hr = link->SetArguments(s.arguments.c_str());
  if (SUCCEEDED(hr)) hr = link->SetWorkingDirectory(s.workingDir.c_str());
  if (SUCCEEDED(hr)) hr = link->SetDescription(s.description.c_str());
  if (SUCCEEDED(hr)) hr = link->SetIconLocation(s.iconFile.c_str(), s.iconIndex);
  if (SUCCEEDED(hr)) hr = link->SetHotkey(s.hotKey);
  if (SUCCEEDED(hr)) hr = link->SetShowCmd(s.showCmd);
  if (SUCCEEDED(hr)) hr = link.File()->Save(Wide(path).c_str(), TRUE);
  return hr;
}

std::optional<Shortcut> LoadShortcut(const std::string& path) {
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  Link link;
  if (FAILED(link.Status()) || FAILED(link.File()->Load(Wide(path).c_str(), STGM_READ))) return std::nullopt;
  // Large buffers, each ended at its last byte (the shell does not always).
  constexpr int kSize = 4096;
  char buffer[kSize];
  auto read = [&](HRESULT hr) {
    buffer[kSize - 1] = '\0';
    return FAILED(hr) ? std::string() : std::string(buffer);
  };
  Shortcut s;
  WIN32_FIND_DATAA found;
  buffer[0] = '\0';
  s.target = read(link->GetPath(buffer, kSize, &found, SLGP_UNCPRIORITY));
  buffer[0] = '\0';
  s.arguments = read(link->GetArguments(buffer, kSize));
  buffer[0] = '\0';
  s.workingDir = read(link->GetWorkingDirectory(buffer, kSize));
  buffer[0] = '\0';
  s.description = read(link->GetDescription(buffer, kSize));
  buffer[0] = '\0';
  s.iconFile = read(link->GetIconLocation(buffer, kSize, &s.iconIndex));
  link->GetHotkey(&s.hotKey);
  link->GetShowCmd(&s.showCmd);
  return s;
}

std::optional<LinkHeader> ReadLinkHeader(const std::string& path) {
  // ShellLinkHeader: 76 bytes; IconIndex at 56, ShowCommand at 60, HotKey at 64.
  auto bytes = ReadFileBytes(path);
  if (!bytes || bytes->size() < 76 || (*bytes)[0] != 0x4C) return std::nullopt;
  LinkHeader header;
  std::memcpy(&header.iconIndex, bytes->data() + 56, 4);
  std::memcpy(&header.showCmd, bytes->data() + 60, 4);
  std::memcpy(&header.hotKey, bytes->data() + 64, 2);
  return header;
}

std::optional<std::string> RunInUnixShell(const std::string& shell, const std::string& script, DWORD timeoutMs) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string done = std::string(temp) + "hs-unix-" + std::to_string(GetCurrentProcessId()) + "-" +
                           std::to_string(GetTickCount()) + ".out";
  const std::string partial = done + ".part";
  testbed::WriteFileBytes(partial, "");  // so that the folder's Unix path is known
  const std::string unixPartial = UnixPath(partial);
  DeleteFileA(partial.c_str());
  if (unixPartial.empty()) return std::nullopt;
  const std::string unixDone = unixPartial.substr(0, unixPartial.size() - 5);
  // The output goes to a file that gets its final name only when the script
  // has ended: Wine hands a program of the build machine neither our pipes
  // nor a process handle.
  const std::string line = "\"" + shell + "\" -c \"(" + script + ") >'" + unixPartial + "' 2>&1; mv '" + unixPartial +
                           "' '" + unixDone + "'\"";
  if (!StartUnixProgram(line)) return std::nullopt;
  for (DWORD waited = 0; waited < timeoutMs; waited += 10) {
    if (GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES) {
      auto output = ReadFileBytes(done);
      DeleteFileA(done.c_str());
      return output;
    }
    Sleep(10);
  }
  return std::nullopt;
}

std::optional<std::string> LnkInfo(const std::string& shell, const std::string& lnkinfo, const std::string& path) {
  const std::string unixPath = UnixPath(path);
  if (unixPath.empty()) return std::nullopt;
  auto output = RunInUnixShell(shell, "'" + lnkinfo + "' '" + unixPath + "'");
  if (!output || output->find("Windows Shortcut information:") == std::string::npos) return std::nullopt;
  return output;
}

}  // namespace testbed
