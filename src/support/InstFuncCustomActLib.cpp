/*
 * Takes the presence of httpd.exe under a fixed root as the sign of an installation and reports a
 * constant version, not one read from the program. A missing file is a normal answer: 0 with
 * `installed` FALSE. The flag turns TRUE only after the search handle is closed and the buffer is
 * found large enough, so an error return leaves it FALSE.
 */
#include "support/InstFuncCustomActLib.h"

#include <cstring>

#include "os/Sys.h"
#include "support/PathCheck.h"
#include "support/TarnLog.h"

namespace {
constexpr char kApacheRoot[] = "C:\\Apache";
constexpr char kApacheVersion[] = "6.000.00";
}  // namespace

DWORD CheckApacheInstalled(BOOL* installed, char* version, DWORD size) {
  *installed = FALSE;
  if (version == nullptr || size == 0) {
    LOG_ERROR(" [CheckApacheInstalled] パラメータエラー().(ErrCode=0x%08X)", ERROR_INVALID_PARAMETER);
    TARN_LOG.End();
    return ERROR_INVALID_PARAMETER;
  }
  LOG_INFO(" [CheckApacheInstalled] 必須情報は正常");

  char path[MAX_PATH];
  std::strcpy(path, kApacheRoot);
  std::strcat(path, "\\bin\\httpd.exe");
  WIN32_FIND_DATAA found;
  HANDLE search = os::sys.FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) {
    // Read before the log call, which could change the thread's last error.
    const DWORD error = GetLastError();
    if (!IsNotFoundError(error)) {
      // Not the answer "not installed": the search itself failed.
      LOG_ERROR("[CheckApacheInstalled] FindFirstFile()失敗.(err_code = 0x%08X)", error);
      TARN_LOG.End();
      return error;
    }
    LOG_INFO("[CheckApacheInstalled] FindFirstFile()失敗.(err_code = 0x%08X)", 0);
    TARN_LOG.End();
    return 0;
  }
  LOG_INFO(" [CheckApacheInstalled] 検索成功 (%s) ", path);
  if (!os::sys.FindClose(search)) {
    DWORD error = GetLastError();
    *installed = FALSE;
    LOG_ERROR("[CheckApacheInstalled] FindClose()失敗.(err_code = 0x%08X)", error);
    TARN_LOG.End();
    return error;
  }
  // The size must cover the terminating NUL: "6.000.00" takes 9 bytes, so 8 is refused.
  if (size < sizeof kApacheVersion) {
    *installed = FALSE;
    LOG_ERROR("[CheckApacheInstalled] FindFirstFile().(err_code = 0x%08X)", ERROR_NOT_ENOUGH_MEMORY);
    TARN_LOG.End();
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  LOG_INFO(" [CheckApacheInstalled] バージョン用格納メモリＯＫ");
  *installed = TRUE;
  std::memcpy(version, kApacheVersion, sizeof kApacheVersion);
  return 0;
}
