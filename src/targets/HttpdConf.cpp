#include "targets/HttpdConf.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "os/Sys.h"
#include "support/HeldFile.h"
#include "support/Mbcs.h"
#include "support/ScratchFiles.h"
#include "support/TarnLog.h"
#include "targets/HttpdLines.h"

namespace {

// The file is read, and the new one written, in blocks of these sizes: the
// memory a rewrite takes does not grow with the file.
constexpr DWORD kReadBlockSize = 64 * 1024;
constexpr std::size_t kWriteBlockSize = 256 * 1024;

// Reads pieces of the open file out of a block read at once: a seek to the
// piece's offset, then one read of a whole block, whenever the piece is not
// in the block read last.
class FilePieces : public httpd::PieceSource {
 public:
  explicit FilePieces(HANDLE file) : m_file(file) {}
  std::uint32_t ReadPiece(std::uint32_t offset, char* buffer, std::uint32_t size, std::uint32_t* read) override {
    *read = 0;
    if (m_file == INVALID_HANDLE_VALUE) return httpd::kNotReady;
    if (!HoldsPiece(offset, size)) {
      m_block.resize(kReadBlockSize);
      m_blockLength = 0;
      LONG high = 0;
      SetLastError(ERROR_SUCCESS);
      const DWORD landed = os::sys.SetFilePointer(m_file, static_cast<LONG>(offset), &high, FILE_BEGIN);
      if (landed != offset || high != 0) {
        const DWORD error = GetLastError();
        return error != ERROR_SUCCESS ? error : ERROR_SEEK;
      }
      DWORD got = 0;
      if (!os::sys.ReadFile(m_file, &m_block[0], kReadBlockSize, &got, nullptr)) return GetLastError();
      m_blockStart = offset;
      m_blockLength = got;
    }
    const std::uint32_t from = offset - m_blockStart;
    const std::uint32_t n = std::min(size, m_blockLength - from);
    std::memcpy(buffer, m_block.data() + from, n);
    *read = n;
    return httpd::kOk;
  }

 private:
  // The piece lies in the block, or the block reaches the end of the file.
  bool HoldsPiece(std::uint32_t offset, std::uint32_t size) const {
    if (m_blockLength == 0 || offset < m_blockStart || offset - m_blockStart > m_blockLength) return false;
    return offset - m_blockStart + size <= m_blockLength || m_blockLength < kReadBlockSize;
  }

  HANDLE m_file;
  std::vector<char> m_block;
  std::uint32_t m_blockStart = 0;
  std::uint32_t m_blockLength = 0;
};

// Writes the new text to its file in blocks.
class FileSink : public httpd::TextSink {
 public:
  explicit FileSink(HANDLE file) : m_file(file) { m_buffer.reserve(kWriteBlockSize); }
  std::uint32_t Append(const char* bytes, std::size_t size) override {
    if (m_buffer.size() + size > kWriteBlockSize) {
      if (const std::uint32_t rc = Flush()) return rc;
    }
    m_buffer.append(bytes, size);
    return httpd::kOk;
  }
  // Writes what the buffer holds; 0 or the error.
  std::uint32_t Flush() {
    if (m_buffer.empty()) return httpd::kOk;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(m_buffer.size());
    if (!os::sys.WriteFile(m_file, m_buffer.data(), size, &written, nullptr)) return GetLastError();
    if (written != size) return httpd::kWriteFault;
    m_buffer.clear();
    return httpd::kOk;
  }

 private:
  HANDLE m_file;
  std::string m_buffer;
};

// Attributes the new file takes over from the original, so that they survive
// also where the replace call does not copy them.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

DWORD AttributesOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!os::sys.GetFileInformationByHandle(file, &info)) return FILE_ATTRIBUTE_NORMAL;
  const DWORD kept = info.dwFileAttributes & kKeptAttributes;
  return kept != 0 ? kept : FILE_ATTRIBUTE_NORMAL;
}

bool Exists(const std::string& path) { return os::sys.GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Removes a file the rewrite made; one that stays held is deleted at the next
// start of the system, which the change run ends with. The log names a file
// that neither can remove.
void RemoveLeftover(const std::string& path) {
  if (!Exists(path)) return;
  DWORD rc = RetryWhileHeld("DeleteFile", path, [&] { return os::sys.DeleteFileA(path.c_str()); });
  if (rc == ERROR_SUCCESS || os::sys.MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return;
  LOG_ERROR("httpd.conf一時ファイル削除失敗。DeleteFile(%s) -> 0x%X", path.c_str(), rc);
}

// Writes the text `build` makes to the new file and flushes it; 0 or the
// error (of the file, or the one `build` returns).
DWORD WriteNewFile(const std::string& path, DWORD attributes, const CHttpdConf::TextBuilder& build) {
  HANDLE file = os::sys.CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  FileSink sink(file);
  DWORD rc = build(sink);
  if (rc == ERROR_SUCCESS) rc = sink.Flush();
  if (rc == ERROR_SUCCESS && !os::sys.FlushFileBuffers(file)) rc = GetLastError();
  CloseHandle(file);
  // Creating over the placeholder of GetTempFileNameA does not always take
  // the attributes asked for.
  if (rc == ERROR_SUCCESS) os::sys.SetFileAttributesA(path.c_str(), attributes);
  return rc;
}

}  // namespace

DWORD CHttpdConf::Initialize(const char* path) {
  if (path == nullptr || *path == '\0') return httpd::kInvalidParameter;
  if (IsOpen()) return httpd::kAlreadyOpen;
  m_path = path;
  m_position = 0;
  return Open();
}

DWORD CHttpdConf::Open() {
  m_file = os::sys.CreateFileA(m_path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  return m_file == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
}

DWORD CHttpdConf::Terminate() {
  if (IsOpen()) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  m_position = 0;
  return 0;
}

DWORD CHttpdConf::ReadLine(CString& line) {
  FilePieces pieces(m_file);
  std::uint32_t position = m_position;
  const DWORD rc = httpd::ReadLine(pieces, position, line);
  m_position = position;
  return rc;
}

DWORD CHttpdConf::Trim(CString& text) { return httpd::Trim(text); }

DWORD CHttpdConf::ReadGlobalKey(const char* name, CString& value) {
  FilePieces pieces(m_file);
  std::uint32_t position = 0;
  const DWORD rc = httpd::ReadGlobalKey(pieces, position, name != nullptr ? name : "", value);
  m_position = position;
  return rc;
}

DWORD CHttpdConf::WriteGlobalKey(const char* name, const char* value) {
  const std::string directive = name != nullptr ? name : "", line = value != nullptr ? value : "";
  if (directive.empty() || line.empty()) return httpd::kInvalidParameter;
  FilePieces pieces(m_file);
  std::uint32_t position = 0;
  const DWORD rc = ReplaceContents([&](httpd::TextSink& sink) -> DWORD {
    return httpd::BuildGlobalKeyText(pieces, position, directive, line, sink);
  });
  m_position = position;
  return rc;
}

// The new text goes, as it is built, to a file of its own beside the original;
// only when it is complete on disk does it take the original's place. ReplaceFileA is given a
// backup name: without one, a failed move can leave the original under a name
// nobody knows (and Wine deletes it first); with one, the original is either
// in place or at the backup name, from where it is put back. A replace that
// another process holds up is tried again; whatever the outcome, neither the
// new file nor the backup stays behind, except a backup that is the only copy
// of the original.
DWORD CHttpdConf::ReplaceContents(const TextBuilder& build) {
  // A double-byte character may end in the byte of a backslash.
  const std::size_t slash = mbcs::FindLastChar(m_path, '\\');
  const std::string folder = slash == std::string::npos ? std::string(".") : m_path.substr(0, slash + 1);
  char temp[MAX_PATH];
  AnnounceScratchFiles(folder, kConfScratchPrefix, m_path);
  if (os::sys.GetTempFileNameA(folder.c_str(), kConfScratchPrefix, 0, temp) == 0) return GetLastError();
  const std::string newFile = temp;
  const std::string backup = newFile + ".bak";

  DWORD rc = WriteNewFile(newFile, AttributesOf(m_file), build);
  bool stranded = false;  // the original could not be put back from the backup
  if (rc == ERROR_SUCCESS) {
    // Our own handle keeps other writers out until here; the replace needs
    // the file closed.
    Terminate();
    rc = RetryWhileHeld("ReplaceFile", m_path, [&] { return ReplaceOnce(newFile, backup, stranded); });
    Open();  // the object stays open until Terminate, as before the rewrite
  }
  RemoveLeftover(newFile);
  if (!stranded) RemoveLeftover(backup);
  return rc;
}

// One try of the replace. When it fails after the original went to the backup
// name, the original is put back (never over another file); if that fails, it
// stays there and the log says where.
BOOL CHttpdConf::ReplaceOnce(const std::string& newFile, const std::string& backup, bool& stranded) {
  if (os::sys.ReplaceFileA(m_path.c_str(), newFile.c_str(), backup.c_str(), 0, nullptr, nullptr)) return TRUE;
  const DWORD error = GetLastError();
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || (!Exists(m_path) && Exists(backup))) {
    const DWORD restored =
        RetryWhileHeld("MoveFileEx", m_path, [&] { return os::sys.MoveFileExA(backup.c_str(), m_path.c_str(), 0); });
    if (restored != ERROR_SUCCESS) {
      stranded = true;
      LOG_ERROR("httpd.conf復元失敗。MoveFileEx(%s,%s) -> 0x%X", backup.c_str(), m_path.c_str(), restored);
    }
  }
  SetLastError(error);
  return FALSE;
}
