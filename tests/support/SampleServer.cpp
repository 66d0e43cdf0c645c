/*
 * Puts a described test machine in place for whole runs and reads back what a run did to it. The
 * constructor only loads the description; Install applies it and renames the computer, and PutBack
 * applies it again and deletes what a run left behind. Dump, OldOrNew and Leftovers then let a
 * test compare the machine with its old and new state. The launcher's calls come from a file that
 * both Install and PutBack delete, so they cover one run at a time.
 */
#include "support/SampleServer.h"

#include <windows.h>

#include <set>

#include "support/OwnFolder.h"
#include "support/TestSupport.h"

namespace hstest {
namespace {

constexpr char kLogFile[] = "HostSwitchログ.TXT";
constexpr const char* kLauncherCalls = SampleServer::kLauncherCalls;
constexpr char kComputerNameKey[] = "System\\CurrentControlSet\\Control\\ComputerName\\";

void RenameComputer(const std::string& name) {
  // Windows keeps the name for the next start and the name in use now under separate keys. Writing
  // both makes the rename look as if the restart had already happened.
  for (const char* key : {"ComputerName", "ActiveComputerName"}) {
    testbed::RegPath path;
    path.root = HKEY_LOCAL_MACHINE;
    path.view = 0;
    path.key = std::string(kComputerNameKey) + key;
    testbed::SetRegString(path, "ComputerName", name);
  }
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::string MachineFile(const std::string& name) {
  return WinePath(std::string(HS_SOURCE_DIR) + "/testbed/machines/" + name);
}

SampleServer::SampleServer() : machine_(testbed::Machine::Load(MachineFile("sample-server.txt"))) {}

void SampleServer::Install() {
  machine_.Apply();
  RenameComputer(kNewName);
  DeleteFileA(kLauncherCalls);
}

void SampleServer::PutBack() {
  machine_.Apply();
  DeleteFileA(kLauncherCalls);
  for (const std::string& leftover : Leftovers()) DeleteFileA(leftover.c_str());
  // Every run starts without HostSwitch's own folder, as on a machine it never ran on.
  std::string records;
  if (OwnFolderPath(records) == 0) testbed::RemoveTree(records);
}

std::vector<std::string> SampleServer::Dump() const {
  std::vector<std::string> entries = machine_.Dump();
  for (std::string& entry : entries) {
    // A process id changes from run to run and would make equal dumps differ. "x = running pid 12"
    // becomes "x = running"; an entry without a service state right before " pid " stays whole.
    const std::size_t pid = entry.rfind(" pid ");
    if (pid != std::string::npos && IsService(entry.substr(0, pid))) entry.erase(pid);
  }
  return entries;
}

bool SampleServer::IsService(const std::string& entry) {
  for (const char* state : {" = running", " = stopped", " = start pending", " = stop pending"}) {
    const std::string s = state;
    if (entry.size() >= s.size() && entry.compare(entry.size() - s.size(), s.size(), s) == 0) return true;
  }
  return false;
}

bool SampleServer::OldOrNew(const std::string& now, const std::string& old, const std::string& fresh) {
  if (now == old || now == fresh) return true;
  // Each line may be old or new by itself: with old lines a=1, b=1 and new lines a=2, b=2, the mix
  // a=2, b=1 passes and a=3, b=1 fails. Blank lines and line-end style don't count, but the number
  // of remaining lines must agree.
  const std::vector<std::string> n = Lines(now), o = Lines(old), f = Lines(fresh);
  if (n.size() != o.size() || n.size() != f.size()) return false;
  for (std::size_t i = 0; i < n.size(); ++i) {
    if (n[i] != o[i] && n[i] != f[i]) return false;
  }
  return true;
}

std::string SampleServer::LogPath() const { return std::string(kLogFolder) + "\\" + kLogFile; }

std::string SampleServer::LogText() const { return testbed::ReadFileBytes(LogPath()).value_or(""); }

std::vector<std::string> SampleServer::LauncherCalls() const {
  return Lines(testbed::ReadFileBytes(kLauncherCalls).value_or(""));
}

bool SampleServer::RemoteUpdateRuns() const {
  const std::vector<std::string> calls = LauncherCalls();
  // The last of the two requests decides: "-remove" then "-install" gives true, "-remove" alone
  // false, and no calls at all true.
  bool paused = false;
  for (const std::string& call : calls) {
    if (call == "-remove") paused = true;
    if (call == "-install") paused = false;
  }
  return !paused;
}

std::vector<std::string> SampleServer::Leftovers() const {
  std::vector<std::string> found;
  std::set<std::string> known;
  std::set<std::string> folders;
  for (const testbed::Item& item : machine_.Items()) {
    if (item.kind != "file" && item.kind != "shortcut" && item.kind != "suite") continue;
    const std::string path = testbed::Utf8ToAnsi(item.fields[item.kind == "suite" ? 1 : 0]);
    known.insert(path);
    folders.insert(testbed::ParentFolder(path) + "\\");
  }
  // Only folders that hold a described file are searched; a file there counts unless it is
  // described or is the launcher's call list.
  for (const std::string& folder : folders) {
    for (const std::string& name : hstest::FilesIn(folder)) {
      if (known.count(folder + name) == 0 && folder + name != kLauncherCalls) found.push_back(folder + name);
    }
  }
  for (const std::string& name : hstest::FilesIn(kLogFolder)) {
    if (name != kLogFile && name != std::string(kLogFile) + ".BAK") found.push_back(std::string(kLogFolder) + "\\" + name);
  }
  // The run note and the configuration written out for a run, in the records folder.
  std::string records;
  if (OwnFolderPath(records) == 0) {
    for (const std::string& name : hstest::FilesIn(records)) found.push_back(records + name);
  }
  return found;
}

}  // namespace hstest
