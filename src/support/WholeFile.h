// Reading a whole file at once, and putting one in the place of another.
#pragma once

#include <windows.h>

#include <string>

// No limit on a file's size but the platform's (4 GiB less one byte).
constexpr DWORD kAnyFileSize = MAXDWORD - 1;

// Reads the whole file at `path` into `bytes`. 0, or a system error code:
// the platform's code of the failed step (ERROR_READ_FAULT when it gives
// none), ERROR_FILE_TOO_LARGE for a file of more than `largest` bytes. A
// file that is not there gives ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND.
DWORD ReadWholeFile(const std::string& path, std::string& bytes, DWORD largest = kAnyFileSize);
// The same for a file open for reading, from its start.
DWORD ReadOpenFile(HANDLE file, std::string& bytes, DWORD largest = kAnyFileSize);

// Creates (or empties) the file at `path` and writes `bytes` through to the
// disk. 0, or the platform's code of the failed step, whose call
// ("CreateFile" or "WriteFile") `failedCall` receives when given.
DWORD WriteWholeFile(const std::string& path, const std::string& bytes, const char** failedCall = nullptr);

// What ReplaceWholeFile did when it failed.
struct FileReplacement {
  DWORD error = 0;         // 0, or the code of the step that failed
  const char* step = "";   // that step's call: "GetTempFileName", "CreateFile", "WriteFile", "MoveFileEx"
  std::string folder;      // where the new file was made
  std::string newFile;     // the new file, while it exists
};

// What becomes of the new file when it cannot be moved over the old one.
enum class OnFailedMove { kRemoveNewFile, kKeepNewFile };

// Puts `bytes` in the place of `path` in one step: a new file beside it
// (announced as a scratch file under `prefix` first), written through, then
// moved over it. A new file that was made and could not be moved is removed,
// or kept and named in the result when `onFailedMove` says so.
FileReplacement ReplaceWholeFile(const std::string& path, const std::string& bytes, const char* prefix,
                                 OnFailedMove onFailedMove = OnFailedMove::kRemoveNewFile);
