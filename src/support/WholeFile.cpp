/*
 * Reads a file into memory in one call, and replaces a file by writing a new one beside it and
 * moving that over the old one. Reading by path opens the file and hands it to the reader for open
 * handles, which checks the size before it allocates. Replacing uses the plain whole-file write
 * for the new file, so the target path is touched only by the final move.
 */
#include "support/WholeFile.h"

#include "os/Sys.h"
#include "support/HeldFile.h"
#include "support/LastError.h"
#include "support/Mbcs.h"
#include "support/OutputFile.h"
#include "support/ScratchFiles.h"

namespace {

// The size of an open file, or the reason it cannot be read whole.
DWORD SizeOf(HANDLE file, DWORD largest, DWORD& size) {
  size = os::sys.GetFileSize(file, nullptr);
  // INVALID_FILE_SIZE with no error is the low half of a size of 4 GiB or more.
  if (size == INVALID_FILE_SIZE) return LastErrorOr(ERROR_FILE_TOO_LARGE);
  return size <= largest ? 0 : ERROR_FILE_TOO_LARGE;
}

}  // namespace

DWORD ReadWholeFile(const std::string& path, std::string& bytes, DWORD largest) {
  HANDLE file = os::sys.CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorOr(ERROR_READ_FAULT);
  const DWORD error = ReadOpenFile(file, bytes, largest);
  CloseHandle(file);
  return error;
}

// Nothing here seeks, so the handle must stand at the start of the file; from a later position the
// read comes up short and gives an error.
DWORD ReadOpenFile(HANDLE file, std::string& bytes, DWORD largest) {
  DWORD size = 0;
  DWORD error = SizeOf(file, largest, size);
  if (error == 0) {
    bytes.assign(size, '\0');
    DWORD read = 0;
    // A short read counts as a failure, and `bytes` then keeps its full length, so it is to be
    // used only when the result is 0. An empty file skips the read.
    if (size != 0 && (!os::sys.ReadFile(file, &bytes[0], size, &read, nullptr) || read != size)) {
      error = LastErrorOr(ERROR_READ_FAULT);
    }
  }
  return error;
}

DWORD WriteWholeFile(const std::string& path, const std::string& bytes, const char** failedCall) {
  OutputFile file;
  DWORD error = file.Create(path, WriteMode::kThrough);
  if (error != 0) {
    if (failedCall != nullptr) *failedCall = "CreateFile";
    return error;
  }
  error = file.WriteThrough(bytes);
  if (error != 0 && failedCall != nullptr) *failedCall = "WriteFile";
  return error;
}

FileReplacement ReplaceWholeFile(const std::string& path, const std::string& bytes, const char* prefix,
                                 OnFailedMove onFailedMove) {
  FileReplacement r;
  r.folder = mbcs::FolderOf(path, mbcs::Separators::kBackslashOrSlash);
  // A bare name such as "a.conf" has no folder part; the new file then goes to the current
  // directory, where that name resolves too.
  if (r.folder.empty()) r.folder = ".\\";
  char name[MAX_PATH] = {};
  AnnounceScratchFiles(r.folder, prefix, path);
  // With 0 as the unique number the call also creates the empty file, which reserves the name
  // until the write fills it.
  if (os::sys.GetTempFileNameA(r.folder.c_str(), prefix, 0, name) == 0) {
    r.error = LastErrorOr(ERROR_CANNOT_MAKE);
    r.step = "GetTempFileName";
    return r;
  }
  r.newFile = name;
  r.error = WriteWholeFile(r.newFile, bytes, &r.step);
  if (r.error == 0) {
    r.error = RetryWhileHeld("MoveFileEx", path, [&] {
      return os::sys.MoveFileExA(r.newFile.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    });
    if (r.error != 0) {
      r.step = "MoveFileEx";
      // Only a failed move keeps the new file; after a failed write it is removed below in either
      // mode.
      if (onFailedMove == OnFailedMove::kKeepNewFile) return r;
    }
  }
  if (r.error != 0) os::sys.DeleteFileA(r.newFile.c_str());
  r.newFile.clear();
  return r;
}
