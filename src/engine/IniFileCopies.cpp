/*
 * Keeps one scratch copy per INI file, found in m_copies by the lower-cased path, so spellings
 * that differ only in letter case share it. KeepBefore has to run ahead of the write that Restore
 * is to undo. Restore uses the copy up, so a second Restore without a new KeepBefore gives
 * ERROR_FILE_NOT_FOUND.
 */
#include "engine/IniFileCopies.h"

#include "os/Sys.h"
#include "support/Mbcs.h"
#include "support/ScratchFiles.h"
#include "support/TarnLog.h"

namespace {

constexpr char kCopyPrefix[] = "hsi";

// The folder of an INI file's path ("/" separates too), with its last
// separator; "." when the path names no folder.
std::string FolderOfIniFile(const std::string& path) {
  const std::string folder = mbcs::FolderOf(path, mbcs::Separators::kBackslashOrSlash);
  return folder.empty() ? std::string(".") : folder;
}

// A new empty file in `folder` for the copy; "" when none can be made.
std::string NewCopyName(const std::string& folder, const std::string& original) {
  char name[MAX_PATH] = {};
  AnnounceScratchFiles(folder, kCopyPrefix, original);
  if (os::sys.GetTempFileNameA(folder.c_str(), kCopyPrefix, 0, name) != 0) return name;
  LOG_ERROR("INIファイル控え作成失敗。::GetTempFileName(%s) -> 0x%X", folder.c_str(), GetLastError());
  return std::string();
}

// Stops a failure from being returned as 0, which would read as success, when the platform set no
// code.
DWORD LastErrorOr(DWORD fallback) {
  const DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

}  // namespace

DWORD CIniFileCopies::KeepBefore(const std::string& path) {
  const std::string folded = mbcs::ToLower(path);
  auto kept = m_copies.find(folded);
  const bool first = kept == m_copies.end();
  const std::string copy = first ? NewCopyName(FolderOfIniFile(path), path) : kept->second;
  if (copy.empty()) return LastErrorOr(ERROR_CANNOT_MAKE);
  // FALSE allows overwriting: the copy already exists, made empty by GetTempFileNameA or filled by
  // an earlier call.
  if (!os::sys.CopyFileA(path.c_str(), copy.c_str(), FALSE)) {
    const DWORD error = LastErrorOr(ERROR_WRITE_FAULT);
    LOG_ERROR("INIファイル控え作成失敗。::CopyFile(%s,%s) -> 0x%X", path.c_str(), copy.c_str(), error);
    // A partial copy must never be restored, so file and entry both go; the next call picks a new
    // name.
    os::sys.DeleteFileA(copy.c_str());
    m_copies.erase(folded);
    return error;
  }
  if (first) m_copies.emplace(folded, copy);
  return 0;
}

DWORD CIniFileCopies::Restore(const std::string& path) {
  auto kept = m_copies.find(mbcs::ToLower(path));
  if (kept == m_copies.end()) return ERROR_FILE_NOT_FOUND;
  const std::string copy = kept->second;
  // Forgotten before the move, so that RemoveAll cannot delete the copy if the move fails.
  m_copies.erase(kept);
  if (!os::sys.MoveFileExA(copy.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = LastErrorOr(ERROR_WRITE_FAULT);
    LOG_ERROR("INIファイル復元失敗。::MoveFileEx(%s,%s) -> 0x%X", copy.c_str(), path.c_str(), error);
    return error;
  }
  LOG_INFO("INIファイルを書込み前の内容に戻しました(%s)", path.c_str());
  return 0;
}

void CIniFileCopies::RemoveAll() {
  for (const auto& kept : m_copies) {
    if (!os::sys.DeleteFileA(kept.second.c_str())) {
      LOG_ERROR("INIファイル控え削除失敗。::DeleteFile(%s) -> 0x%X", kept.second.c_str(), GetLastError());
    }
  }
  // A copy that could not be deleted is only logged, then forgotten too.
  m_copies.clear();
}
