#include "support/TestSupport.h"

#include <cstdlib>
#include <cstring>

#include "Testbed.h"

namespace hstest {

std::string WinePath(const std::string& unixPath) {
  // A path without a leading slash passes unchanged, so a Windows path or an empty string can be
  // given too.
  if (unixPath.empty() || unixPath[0] != '/') return unixPath;
  std::string out = "Z:" + unixPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string BinDir() {
  const char* dir = std::getenv("HS_BIN_DIR");
  return WinePath(dir != nullptr ? dir : "");
}

std::string MakeScratchDir(const std::string& name) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string dir = std::string(temp) + "hstest\\" + name;
  // The same name gives the same folder on each call, so what an earlier run left has to go first.
  testbed::RemoveTree(dir);
  testbed::MakeDirectories(dir);
  return dir;
}

void ClearSuiteRegistry() {
  for (const char* root : {"HKLM32", "HKLM64"}) {
    for (const char* key : {"SOFTWARE\\Tandor Product", "SOFTWARE\\KORVANI", "SOFTWARE\\QDX"}) {
      testbed::DeleteRegTree(testbed::ParseRegPath(std::string(root) + "\\" + key));
    }
  }
}

namespace {
std::string g_modulePath;
DWORD WINAPI FakeGetModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
  if (module != nullptr) return GetModuleFileNameA(module, buffer, size);
  // The terminator counts: a path of 10 characters needs a buffer of 11.
  if (g_modulePath.size() + 1 > size) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(buffer, g_modulePath.c_str(), g_modulePath.size() + 1);
  return static_cast<DWORD>(g_modulePath.size());
}
}  // namespace

void InstallZephLibrary(const std::string& folder) {
  testbed::MakeDirectories(folder + "\\TandorZephC");
  CopyFileA(SuitePart("TandorZephC.dll").c_str(), (folder + "\\TandorZephC\\TandorZephC.dll").c_str(), FALSE);
  testbed::SetRegString(testbed::ParseRegPath("HKLM32\\SOFTWARE\\Tandor Product\\ZEPH\\ClientService"),
                        "InstallPath", folder);
}

void FakeModulePath(const std::string& path) {
  g_modulePath = path;
  os::sys.GetModuleFileNameA = FakeGetModuleFileName;
}

std::string SuitePart(const std::string& name) { return BinDir() + "\\bin\\suite\\" + name; }

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  return GetComputerNameA(name, &size) ? std::string(name) : std::string();
}

namespace {
constexpr char kWebServerFolder[] = "C:\\Apache\\bin";
constexpr char kWebServerProgram[] = "C:\\Apache\\bin\\httpd.exe";
}  // namespace

InstalledWebServer::InstalledWebServer() {
  // An httpd.exe that is already there is left alone; made_ stays false, so the destructor does
  // not delete it.
  if (GetFileAttributesA(kWebServerProgram) != INVALID_FILE_ATTRIBUTES) return;
  testbed::MakeDirectories(kWebServerFolder);
  made_ = testbed::WriteFileBytes(kWebServerProgram, "");
}

InstalledWebServer::~InstalledWebServer() {
  if (made_) DeleteFileA(kWebServerProgram);
}

std::vector<ShownMessage>& ShownMessages() {
  static std::vector<ShownMessage> messages;
  return messages;
}

bool IsCodePage932(const std::string& text) {
  constexpr UINT kShiftJis = 932;
  // MultiByteToWideChar fails on a length of zero, so empty text is accepted before the call.
  return text.empty() || MultiByteToWideChar(kShiftJis, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0) != 0;
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::string pattern = folder;
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((pattern + "*").c_str(), &found);
  // A folder that cannot be searched gives the same empty list as one without files.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

}  // namespace hstest
