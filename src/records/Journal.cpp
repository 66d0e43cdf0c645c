/*
 * Records on disk what a run is about to write and what it has written, and reads such a record
 * back. RunJournal::Begin makes the run's folder with a copy of the configuration and a header;
 * then Before and After must bracket each write of a target, and End closes the journal. After
 * relies on the write number and file name that the preceding Before left in the object. Each
 * record is one line of escaped fields parted by tabs; ParseJournal pairs "before" and "after"
 * records by number, so a write without its "after" stays marked as not done.
 */
#include "records/Journal.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "os/Sys.h"
#include "records/ChangeRequest.h"
#include "records/RunNote.h"
#include "support/ErrorText.h"
#include "support/LastError.h"
#include "support/Mbcs.h"
#include "support/OwnFolder.h"
#include "support/RecordLines.h"
#include "support/TarnLog.h"
#include "support/WholeFile.h"

#include <map>

namespace {

constexpr char kRecordEnd[] = "\r\n";

constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;
constexpr char kHashPrefix[] = "fnv1a64:";
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr int kHexDigitsPerByte = 2;
constexpr int kMostFoldersPerMillisecond = 100;
// The running number keeps copies of equally named files from different folders apart:
// "001-app.ini", "002-app.ini".
constexpr char kCopyNameFormat[] = "%03d-%s";
constexpr char kEscape = '^';

bool IsMissingError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The journals' folder, made when it is missing; one that is there must
// pass the check of the records folder. 0, kUntrusted or the platform's code.
DWORD MakeRoot(const std::string& root) {
  const DWORD rc = MakeOwnFolder(root);
  // A folder made just now returns 0 here, as any other failure returns its code; only a folder
  // that was already there goes on to the check.
  if (rc != ERROR_ALREADY_EXISTS) return rc;
  const Trust trust = CheckTrust(root);
  if (trust.Trusted()) return 0;
  LOG_ERROR("変更記録のフォルダを使用しません(%s: %s)", root.c_str(), trust.Reason().c_str());
  return trust.Code();
}

// A new folder for the run: the start time's name, with "-2", "-3"... when
// another run took it in the same millisecond.
DWORD MakeRunFolder(const std::string& root, const SYSTEMTIME& start, std::string& folder) {
  const std::string name = journal::FolderName(start);
  for (int n = 1; n <= kMostFoldersPerMillisecond; ++n) {
    const std::string candidate = root + name + (n == 1 ? std::string() : "-" + std::to_string(n));
    const DWORD error = MakeOwnFolder(candidate);
    if (error == 0) {
      folder = candidate + "\\";
      return 0;
    }
    // Only a taken name is worth another try; any other error would meet the next candidate as
    // well.
    if (error != ERROR_ALREADY_EXISTS) return error;
  }
  return ERROR_ALREADY_EXISTS;
}

// What an entry of a folder is.
enum class EntryKind { kFile, kFolder, kLink };

EntryKind KindOf(const WIN32_FIND_DATAA& found) {
  // The link test must come first: a junction carries the directory attribute too and would
  // otherwise pass for a folder.
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::kLink;
  return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kFolder : EntryKind::kFile;
}

// The entries of one kind in a folder. A junction, symbolic link or mount
// point is a link, whatever it points to: it is never entered.
std::vector<std::string> NamesIn(const std::string& folder, EntryKind kind) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  // `folder` must end with a backslash, since the pattern is appended directly. A folder that
  // cannot be searched gives an empty list, just as an empty one does.
  HANDLE search = os::sys.FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != ".." && KindOf(found) == kind) names.push_back(name);
  } while (os::sys.FindNextFileA(search, &found));
  os::sys.FindClose(search);
  return names;
}

// Journals beyond the most recent ones, so that the new run's is the tenth.
// A link among them is left alone, and said.
void RemoveOldJournals(const std::string& root) {
  for (const std::string& link : NamesIn(root, EntryKind::kLink)) {
    LOG_ERROR("変更記録のフォルダのリンクは使用も削除もしません(%s)", (root + link).c_str());
  }
  std::vector<std::string> folders = journal::RunFolders(root);
  // With kJournalsKept folders present one goes, which leaves room for the folder that Begin makes
  // next.
  while (folders.size() >= kJournalsKept) {
    if (DWORD rc = RemoveJournalFolder(root + folders.front() + "\\")) {
      LOG_ERROR("古い変更記録の削除失敗(%s) 0x%X", (root + folders.front()).c_str(), rc);
    }
    // Dropped from the list even when the removal failed; otherwise the loop would try the same
    // folder forever.
    folders.erase(folders.begin());
  }
}

int ToNumber(const std::string& text) { return mbcs::ToInt(text); }

}  // namespace

namespace journal {

// Leaves no tab or line break in a field, so these can part fields and records: "a^b", a tab and
// "c" become "a^^b^Ic". It works byte by byte, even inside a double-byte character, and Unescape
// reverses it the same way, so the text comes back unchanged.
std::string Escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case kEscape: escaped += "^^"; break;
      case '\t': escaped += "^I"; break;
      case '\r': escaped += "^M"; break;
      case '\n': escaped += "^J"; break;
      default: escaped += c; break;
    }
  }
  return escaped;
}

std::string Unescape(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone escape sign at the very end has nothing to pair with and is kept as it stands.
    if (text[i] != kEscape || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    const char next = text[++i];
    // Any other character after the sign stands for itself, which is how "^^" becomes "^".
    plain += next == 'I' ? '\t' : next == 'M' ? '\r' : next == 'J' ? '\n' : next;
  }
  return plain;
}

std::string JoinFields(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += '\t';
    line += Escape(fields[i]);
  }
  return line;
}

// The result holds at least one field, even for an empty line, so ApplyRecord may read the first
// without a check. Fields are unescaped only after the split; the other way round, a tab within a
// value would part it.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

std::string ToHex(const std::string& bytes) {
  std::string hex;
  for (const char c : bytes) {
    hex += kHexDigits[(static_cast<unsigned char>(c) >> 4) & 0xF];
    hex += kHexDigits[static_cast<unsigned char>(c) & 0xF];
  }
  return hex;
}

// Takes digits of either case, high half first: "4a" gives 4 << 4 | 10 = 0x4A. Empty text is valid
// and gives no bytes. After a false return `bytes` may hold the part decoded so far.
bool FromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % kHexDigitsPerByte != 0) return false;
  bytes.clear();
  for (std::size_t i = 0; i < hex.size(); i += kHexDigitsPerByte) {
    const char* high = std::strchr(kHexDigits, std::tolower(static_cast<unsigned char>(hex[i])));
    const char* low = std::strchr(kHexDigits, std::tolower(static_cast<unsigned char>(hex[i + 1])));
    // strchr also finds the terminating zero of the digit list, so a zero byte in the text has to
    // be refused explicitly.
    if (hex[i] == '\0' || hex[i + 1] == '\0' || high == nullptr || low == nullptr) return false;
    bytes += static_cast<char>(((high - kHexDigits) << 4) | (low - kHexDigits));
  }
  return true;
}

// 64-bit FNV-1a: XOR first, then multiply, with the overflow wrapping as the algorithm requires.
// The cast keeps bytes above 0x7F from being sign-extended into the upper bits. Empty input leaves
// the offset basis, "fnv1a64:cbf29ce484222325".
std::string HashOf(const std::string& bytes) {
  std::uint64_t hash = kFnvOffset;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= kFnvPrime;
  }
  std::string digits(16, '0');
  // Filled from the last digit backwards, so leading zeros stay and the text has a fixed length.
  for (int i = 15; i >= 0; --i, hash >>= 4) digits[i] = kHexDigits[hash & 0xF];
  return kHashPrefix + digits;
}

// A missing file is a valid state with a mark of its own, not an error. On any other failure
// `hash` is left as it was.
DWORD HashFile(const std::string& path, std::string& hash) {
  std::string bytes;
  const DWORD error = ReadWholeFile(path, bytes);
  if (IsMissingError(error)) {
    hash = kMissingFile;
    return 0;
  }
  if (error == 0) hash = HashOf(bytes);
  return error;
}

std::string TimeText(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u/%02u/%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wMilliseconds);
  return text;
}

// Zero-padded from year down to millisecond, so sorting the names as text puts an earlier start
// first; RunFolders and the removal of old journals rely on this.
std::string FolderName(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u-%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wMilliseconds);
  return text;
}

// Checks the shape only, not whether the digits make a real date. The first 19 characters must
// follow the pattern; after them come either nothing or a dash and digits.
bool IsRunFolderName(const std::string& name) {
  constexpr char kShape[] = "dddddddd-dddddd-ddd";  // FolderName's, then "-2", "-3"... when taken
  const std::size_t shape = sizeof kShape - 1;
  if (name.size() < shape) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    const bool wanted = i < shape ? (kShape[i] == 'd' ? digit : name[i] == '-') : (i == shape ? name[i] == '-' : digit);
    if (!wanted) return false;
  }
  // Twenty characters would mean a dash with no number behind it.
  return name.size() != shape + 1;
}

std::vector<std::string> RunFolders(const std::string& root) {
  std::vector<std::string> folders = NamesIn(root, EntryKind::kFolder);
  std::sort(folders.begin(), folders.end());
  return folders;
}

}  // namespace journal

// `folder` needs its last backslash. Only plain files are deleted, so a subfolder or link inside
// makes the removal of the folder fail. A file that cannot be deleted does not stop the others,
// but the folder is then left and the last such error returned.
DWORD RemoveJournalFolder(const std::string& folder) {
  DWORD result = 0;
  for (const std::string& name : NamesIn(folder, EntryKind::kFile)) {
    if (!os::sys.DeleteFileA((folder + name).c_str())) result = LastErrorOr(ERROR_ACCESS_DENIED);
  }
  std::string path = folder;
  if (!path.empty() && path.back() == '\\') path.pop_back();
  if (result == 0 && !os::sys.RemoveDirectoryA(path.c_str())) result = LastErrorOr(ERROR_ACCESS_DENIED);
  return result;
}

DWORD RunJournal::Begin(const std::string& root, const Header& header) {
  std::string config;
  // Read before anything is created, so an unreadable configuration leaves no folder behind.
  DWORD rc = ReadWholeFile(header.configPath, config);
  if (rc == 0) rc = MakeRoot(root);
  if (rc != 0) return m_firstError = rc;
  // Must run before the new folder exists, or that folder would be counted among the old ones.
  RemoveOldJournals(root);
  SYSTEMTIME start;
  os::sys.GetLocalTime(&start);
  if ((rc = MakeRunFolder(root, start, m_folder)) != 0) return m_firstError = rc;
  rc = WriteOwnFile(m_folder + kConfigFileName, config);
  if (rc == 0) rc = CreateOwnFile(m_file, m_folder + kJournalFileName, WriteMode::kThrough);
  // The header goes to the disk in one piece, before the run's first step.
  std::string headerRecords = std::string(kJournalFirstLine) + kRecordEnd;
  for (const std::vector<std::string>& fields : std::vector<std::vector<std::string>>{
           {journal::kStart, journal::TimeText(start)},
           {journal::kComputer, header.computer},
           {journal::kOldName, header.oldName},
           {journal::kNewName, header.newName},
           {journal::kConfig, kConfigFileName, header.configOrigin}}) {
    headerRecords += journal::JoinFields(fields) + kRecordEnd;
  }
  if (rc == 0) rc = m_file.WriteThrough(headerRecords);
  if (rc != 0) {
    // The file has to be closed first: Windows does not remove a folder while a file in it is
    // still open. From here on the closed file also turns Before, After and Record into calls that
    // do nothing.
    m_file.Close();
    RemoveJournalFolder(m_folder);
    m_firstError = rc;
  }
  return rc;
}

std::string RunJournal::Name() const { return mbcs::FileNameOf(m_folder.substr(0, m_folder.size() - 1)); }

DWORD RunJournal::Record(const std::vector<std::string>& fields) {
  // Without an open journal nothing is recorded and the call succeeds; a failed Begin is told by
  // its own result and by End.
  if (!m_file.IsOpen()) return 0;
  const DWORD error = m_file.WriteRecord(journal::JoinFields(fields));
  // Later errors do not replace the first, which is the one End returns.
  if (error != 0 && m_firstError == 0) m_firstError = error;
  return error;
}

// Copies a file as it was before the run, so only at its first write; the path is compared with
// letters folded. For a later write it returns 0 and leaves `copyName` and `hash` as the caller
// set them.
DWORD RunJournal::CopyBeforeFirstWrite(const TargetWrite& write, std::string& copyName, std::string& hash) {
  const std::string& path = write.target;
  const std::string folded = mbcs::ToLower(path);
  if (m_copied.count(folded) != 0) return 0;
  std::string read;
  if (write.bytesBefore == nullptr) {
    // Content the caller already holds spares this read. A read error, that of a missing file
    // included, goes back through Before, and the write gets no record.
    if (DWORD error = ReadWholeFile(path, read)) return error;
  }
  const std::string& bytes = write.bytesBefore != nullptr ? *write.bytesBefore : read;
  char name[MAX_PATH];
  std::snprintf(name, sizeof name, kCopyNameFormat, static_cast<int>(m_copied.size()) + 1, mbcs::FileNameOf(path).c_str());
  if (DWORD error = WriteOwnFile(m_folder + name, bytes)) return error;
  // Noted only once the copy is on the disk, so after a failure the next write to this file tries
  // again under the same number.
  m_copied.insert(folded);
  copyName = name;
  hash = journal::HashOf(bytes);
  return 0;
}

// Must succeed before the target is touched, so that a run killed in between leaves a trace of the
// write it had begun. On an error no write is counted.
DWORD RunJournal::Before(int line, const std::string& lineKind, const TargetWrite& write) {
  if (!m_file.IsOpen()) return 0;
  std::vector<std::string> fields = {
      journal::kBefore, std::to_string(m_writes + 1), std::to_string(line), lineKind, write.kind, write.target};
  // Cleared for each write; otherwise After would add a file's hash to the record of a registry or
  // database write.
  m_lastFile.clear();
  if (write.kind == journal::kFile) {
    // Both stay at this mark when an earlier write of the run already copied the file.
    std::string copy = journal::kNone, hash = journal::kNone;
    if (DWORD error = CopyBeforeFirstWrite(write, copy, hash)) return error;
    fields.insert(fields.end(), {copy, hash});
    m_lastFile = write.target;
  } else if (write.kind == journal::kReg) {
    // Registry values may hold any bytes, zeros included, hence the hexadecimal form.
    fields.insert(fields.end(), {write.name, std::to_string(write.oldType), journal::ToHex(write.oldValue),
                                 std::to_string(write.newType), journal::ToHex(write.newValue)});
  } else {
    fields.insert(fields.end(), {write.name, write.oldValue, write.newValue});
  }
  if (DWORD error = Record(fields)) return error;
  // Counted only when recorded: After then writes the same number, and a failed attempt's number
  // is used again.
  ++m_writes;
  return 0;
}

// Closes the write that the last Before opened. For a file it adds the hash of the new content,
// from `bytesAfter` when that holds a value, else read back from the disk; other kinds get the
// number alone.
void RunJournal::After(const std::optional<std::string>* bytesAfter) {
  if (!m_file.IsOpen()) return;
  std::vector<std::string> fields = {journal::kAfter, std::to_string(m_writes)};
  if (!m_lastFile.empty() && bytesAfter != nullptr && bytesAfter->has_value()) {
    fields.push_back(journal::HashOf(**bytesAfter));
  } else if (!m_lastFile.empty()) {
    std::string hash;
    if (DWORD error = journal::HashFile(m_lastFile, hash)) {
      if (m_firstError == 0) m_firstError = error;
      return;  // without its record the write counts as begun, not as done
    }
    fields.push_back(hash);
  }
  Record(fields);
}

DWORD RunJournal::Note(const char* what, const std::string& value) {
  // An empty value leaves the field out altogether, so the record is a single word without a tab.
  return value.empty() ? Record({what}) : Record({what, value});
}

DWORD RunJournal::End(DWORD result) {
  if (!m_file.IsOpen()) return m_firstError;
  SYSTEMTIME now;
  os::sys.GetLocalTime(&now);
  Record({journal::kEnd, journal::TimeText(now), HexCode(result)});
  m_file.Close();
  // A run that wrote nothing leaves no journal. After an error, one from the end record just
  // written included, the folder is kept.
  if (m_writes == 0 && m_firstError == 0) {
    if (DWORD rc = RemoveJournalFolder(m_folder)) m_firstError = rc;
  }
  return m_firstError;
}

int JournalRun::LinesChanged() const {
  std::set<int> lines;
  for (const RecordedWrite& w : writes) {
    if (w.done) lines.insert(w.line);
  }
  return static_cast<int>(lines.size());
}

namespace {

void Remember(std::vector<std::string>& list, const std::string& name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// A "before" record's fields after its number, line and kinds.
bool ReadBefore(const std::vector<std::string>& f, RecordedWrite& w) {
  // The least number of fields for each kind, the six common ones included: a file adds 2, a
  // registry value 5, a database entry 3. Surplus fields are ignored.
  constexpr std::size_t kCommon = 6, kFileFields = 8, kRegFields = 11, kDbFields = 9;
  if (f.size() < kCommon) return false;
  w.number = ToNumber(f[1]);
  w.line = ToNumber(f[2]);
  w.lineKind = f[3];
  w.write.kind = f[4];
  w.write.target = f[5];
  if (w.write.kind == journal::kFile && f.size() >= kFileFields) {
    // Without a copy or hash the members stay empty; the copy then belongs to an earlier write of
    // the same file.
    if (f[6] != journal::kNone) w.copy = f[6];
    if (f[7] != journal::kNone) w.hashBefore = f[7];
    return true;
  }
  if (w.write.kind == journal::kReg && f.size() >= kRegFields) {
    w.write.name = f[6];
    w.write.oldType = static_cast<DWORD>(ToNumber(f[7]));
    w.write.newType = static_cast<DWORD>(ToNumber(f[9]));
    return journal::FromHex(f[8], w.write.oldValue) && journal::FromHex(f[10], w.write.newValue);
  }
  if (w.write.kind == journal::kDb && f.size() >= kDbFields) {
    w.write.name = f[6];
    w.write.oldValue = f[7];
    w.write.newValue = f[8];
    return true;
  }
  return false;
}

// Applies one record; `writeAt` finds a write by its number.
void ApplyRecord(const std::vector<std::string>& f, JournalRun& run, std::map<int, std::size_t>& writeAt) {
  const std::string& what = f[0];
  const std::string value = f.size() > 1 ? f[1] : std::string();
  if (what == journal::kStart) run.start = value;
  if (what == journal::kComputer) run.computer = value;
  if (what == journal::kOldName) run.oldName = value;
  if (what == journal::kNewName) run.newName = value;
  // Field 1 is the name of the copy in the journal's folder; the origin follows it.
  if (what == journal::kConfig && f.size() > 2) run.configOrigin = f[2];
  if (what == journal::kEnd) {
    run.finished = true;
    run.end = value;
  }
  if (what == journal::kUndone) run.undone = true;
  if (what == kNotePaused) run.agentPaused = true;
  if (what == kNoteServiceStop) Remember(run.restartedServices, value);
  if (what == journal::kBefore) {
    RecordedWrite w;
    if (ReadBefore(f, w)) {
      // The position the write takes in the next step. An index stays valid when the vector grows,
      // where a pointer would not.
      writeAt[w.number] = run.writes.size();
      run.writes.push_back(w);
    }
  }
  if (what == journal::kAfter) {
    const auto found = writeAt.find(ToNumber(value));
    // An "after" whose "before" was absent or unreadable has nothing to mark and is dropped.
    if (found == writeAt.end()) return;
    RecordedWrite& w = run.writes[found->second];
    w.done = true;
    if (f.size() > 2) w.hashAfter = f[2];
  }
}

}  // namespace

// False for an empty text or a wrong first line. Records with unknown names are passed over, and a
// journal cut off by a killed run still parses, with `finished` left false.
bool ParseJournal(const std::string& text, JournalRun& run) {
  bool first = true, journal = true;
  std::map<int, std::size_t> writeAt;
  ForEachRecord(text, [&](const std::string& line) {
    if (first) {
      first = false;
      journal = line == kJournalFirstLine;
      return journal;
    }
    if (!line.empty()) ApplyRecord(journal::SplitFields(line), run, writeAt);
    return true;
  });
  return !first && journal;
}

// `folder` must not be empty and must end with a backslash. `run` is reset only once the text has
// been read, so earlier errors leave it untouched; with ERROR_BAD_FORMAT it already carries the
// folder and name.
DWORD ReadJournal(const std::string& folder, JournalRun& run) {
  const Trust trust = CheckTrust(folder);
  if (!trust.Trusted()) return trust.Code();
  std::string text;
  if (DWORD error = ReadOwnFile(folder + kJournalFileName, text, kMaxJournalBytes)) return error;
  run = JournalRun{};
  run.folder = folder;
  const std::string withoutSlash = folder.substr(0, folder.size() - 1);
  run.name = mbcs::FileNameOf(withoutSlash);
  return ParseJournal(text, run) ? 0 : ERROR_BAD_FORMAT;
}

// Adds one record to a journal on disk without a RunJournal. The fields are joined as in
// RunJournal::Record, so ParseJournal reads both alike.
DWORD AppendJournalRecord(const std::string& folder, const std::vector<std::string>& fields) {
  OutputFile file;
  if (DWORD error = AppendToOwnFile(file, folder + kJournalFileName)) return error;
  return file.WriteRecord(journal::JoinFields(fields));
}
