/*
 * Checks how CHttpdConf splits httpd.conf into lines, finds a key outside any section, and
 * rewrites it by building a new file that then replaces the original. The fixture gives the file's
 * path in file_ and its folder in dir_, and the tests compare whole files and the folder's list of
 * names. The failure tests replace entries of os::sys with stubs that refuse a step, hold a file
 * open or copy its content. Those stubs are plain functions and take their settings from globals
 * such as g_dir, which a test sets before it installs them.
 */
#include "targets/HttpdConf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Testbed.h"
#include "engine/Command.h"
#include "os/Sys.h"
#include "support/LogCapture.h"
#include "support/TargetFileTest.h"
#include "support/TestSupport.h"

namespace {

// A string literal with every byte, NULs included.
template <std::size_t N>
std::string B(const char (&literal)[N]) {
  // N counts the NUL that the compiler adds, so it is taken off, while NULs written in the literal
  // stay: B("a\0") has two bytes. Building the string from the pointer alone would stop at the
  // first NUL.
  return std::string(literal, N - 1);
}

// Names every entry of the folder, hidden ones included, so a temporary or backup file left behind
// shows up. A folder that cannot be searched gives an empty list.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return names;
}

class HttpdConf : public hstest::TargetFileTest {
 protected:
  void SetUp() override { UseFile("httpd", "httpd.conf"); }
  // Reads until ReadLine gives something other than 0, which must be 38, the platform's code for
  // the end of a file. A last line without a line end is still returned with 0 first.
  std::vector<std::string> Lines(CHttpdConf& conf) {
    std::vector<std::string> lines;
    CString line;
    DWORD rc;
    while ((rc = conf.ReadLine(line)) == 0) lines.push_back(line);
    EXPECT_EQ(38u, rc);
    return lines;
  }
};

// CR, LF and CR LF each end one line, and the longest match wins: "\r\n\n\r\r\n" is CR LF, LF, CR,
// CR LF and gives four empty lines. In "\0\0" the first NUL is a line's content and only the
// second marks the end. The cases around 255 and 256 characters put a line end or a NUL at the
// edge of a piece, where it could be taken twice or lost.
TEST_F(HttpdConf, ReadLineEndsLinesAtEveryKindOfLineEnd) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"\r\n\n\r\r\n", {"", "", "", ""}},
      {"x\r", {"x"}},
      {"", {}},
      // Only a NUL as the file's last byte ends the text; every other one is
      // a byte of its line, also where a line begins.
      {B("a\r\n\0ServerName X\r\n"), {"a", B("\0ServerName X")}},
      {B("\0rest"), {B("\0rest")}},
      {B("a\0b\r\n"), {B("a\0b")}},
      {B("a\r\n\0"), {"a"}},
      {B("a\0"), {"a"}},
      {B("\0"), {}},
      {B("\0\0"), {std::string(1, '\0')}},
      {B("a\r\0"), {"a"}},
      // a NUL at the end of a full piece: content or the end marker
      {std::string(255, 'p') + B("\0q"), {std::string(255, 'p') + B("\0q")}},
      {std::string(255, 'p') + std::string(1, '\0'), {std::string(255, 'p')}},
      {std::string(256, 'p') + std::string(1, '\0'), {std::string(256, 'p')}},
      // CR LF split over two pieces: the LF belongs to the line end.
      {std::string(255, 'p') + "\r\nq", {std::string(255, 'p'), "q"}},
      {std::string(255, 'p') + "\r\rq", {std::string(255, 'p'), "", "q"}},
      {std::string(256, 'p') + "\nq", {std::string(256, 'p'), "q"}},
      {std::string(700, 'p') + "\r\n" + std::string(300, 'r'), {std::string(700, 'p'), std::string(300, 'r')}},
  };
  for (const Case& c : cases) {
    Write(c.bytes);
    CHttpdConf conf;
    ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
    EXPECT_EQ(c.lines, Lines(conf)) << c.bytes.size() << " bytes";
    CString line;
    EXPECT_EQ(38u, conf.ReadLine(line)) << "the end stays the end";
  }
}

int g_fileReads = 0;
// Counts the call and passes it on unchanged, so the rewrite works with real data.
BOOL WINAPI CountRead(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
  ++g_fileReads;
  return ReadFile(file, buffer, size, read, overlapped);
}

// The pieces are a rule for what a line is, not for how the file is read: a
// file of a megabyte takes a few reads of large blocks, not one per piece.
TEST_F(HttpdConf, FileIsReadInLargeBlocks) {
  constexpr std::size_t kSize = 1 << 20;
  constexpr int kMostReads = 64;  // 16 KB a read on average
  std::string text = "ServerName OLDSV:80\r\n";
  while (text.size() < kSize) text += "# a comment line of an ordinary length for httpd.conf\r\n";
  Write(text);
  CHttpdConf conf;
  ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
  // Counting starts after Initialize, so only the reads of the rewrite are held against the limit.
  g_fileReads = 0;
  os::sys.ReadFile = CountRead;
  EXPECT_EQ(0u, conf.WriteGlobalKey("ServerName", "NEWSV:80"));
  os::ResetSyscalls();
  // Without this check the upper limit would also hold if the reads did not pass through os::sys
  // and nothing were counted.
  EXPECT_GT(g_fileReads, 0);
  EXPECT_LT(g_fileReads, kMostReads);
  conf.Terminate();
  EXPECT_EQ(0u, Bytes().find("ServerName NEWSV:80\r\n# a comment"));
}

TEST_F(HttpdConf, TrimRemovesOnlySingleByteBlanksAndTabs) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {" \t ServerName  x \t", "ServerName  x"},
      {"\x81\x40"
       "x\x81\x40",
       "\x81\x40"
       "x\x81\x40"},  // the ideographic space stays
      {" \t \t", ""},
      {"", ""},
  };
  // Trim works on the text it is given, so the object needs no open file here.
  CHttpdConf conf;
  for (const Case& c : cases) {
    CString text = c.in;
    EXPECT_EQ(0u, conf.Trim(text));
    EXPECT_EQ(c.out, text);
  }
}

TEST_F(HttpdConf, InitializeOpensAnExistingFileAndKeepsWritersOut) {
  CHttpdConf conf;
  // 87 is the code for an invalid parameter, 2 below the one for a file that is not found.
  EXPECT_EQ(87u, conf.Initialize(nullptr));
  EXPECT_EQ(87u, conf.Initialize(""));
  EXPECT_EQ(2u, conf.Initialize(file_.c_str()));
  EXPECT_FALSE(conf.IsOpen());
  EXPECT_EQ(std::vector<std::string>{}, FilesIn(dir_)) << "nothing created";

  Write("ServerName OLDSV\r\n");
  // The writer itself shares everything. Initialize must still fail with 32, a sharing violation,
  // because it does not accept a handle that can write beside its own.
  HANDLE writer =
      CreateFileA(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, writer);
  EXPECT_EQ(32u, conf.Initialize(file_.c_str()));
  CloseHandle(writer);

  ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
  // A second Initialize without Terminate is refused with 1247, already initialized, and the file
  // opened first stays open.
  EXPECT_EQ(1247u, conf.Initialize(file_.c_str()));
  HANDLE reader =
      CreateFileA(file_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(INVALID_HANDLE_VALUE, reader) << "others may read";
  CloseHandle(reader);
  EXPECT_EQ(INVALID_HANDLE_VALUE, CreateFileA(file_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
  // Deleting is not shared either while the object has the file open.
  EXPECT_FALSE(DeleteFileA(file_.c_str()));

  EXPECT_EQ(0u, conf.Terminate());
  CString line;
  // After Terminate the object answers 21, not ready, until it is initialized again.
  EXPECT_EQ(21u, conf.ReadLine(line));
  EXPECT_EQ(21u, conf.ReadGlobalKey("ServerName", line));
}

// A key counts only at depth 0. A line that opens a section raises the depth and a closing line
// lowers it, so a stray closing line leads to -1 and hides everything after it. A key that is not
// found is no error: the call returns 0 with an empty value.
TEST_F(HttpdConf, ReadGlobalKeyFindsTheFirstTopLevelLine) {
  struct Case {
    const char* text;
    std::string value;
  } cases[] = {
      {"<VirtualHost *:80>\r\n  ServerName INNER\r\n</VirtualHost>\r\nServerName OLDSV:80\r\n", "OLDSV:80"},
      {"#ServerName COMMENT\r\n # ServerName C2\r\nServerName OLDSV\r\nServerName SECOND\r\n", "OLDSV"},
      {"servername lower\r\n", "lower"},
      {" \t ServerName   spaced value \t\r\n", "spaced value"},
      {"ServerNameX glued\r\n", "X glued"},  // nothing is required after the name
      {"<IfModule x>\r\nServerName INNER\r\n</IfModule>\r\n", ""},
      {"</Stray>\r\nServerName AFTER\r\n", ""},     // depth below 0: nothing matches
      {"<If x></If>\r\nServerName AFTER\r\n", ""},  // one line raises the depth
      {"ServerName\r\n", ""},
      {"Listen 80", ""},
  };
  for (const Case& c : cases) {
    Write(c.text);
    CHttpdConf conf;
    ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
    // The old content must be gone even when the key is not found.
    CString value = "stale";
    EXPECT_EQ(0u, conf.ReadGlobalKey("ServerName", value)) << c.text;
    EXPECT_EQ(c.value, value) << c.text;
  }
  CHttpdConf conf;
  ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
  CString value;
  // An empty or null key is refused although the file is open, before any line could match it.
  EXPECT_EQ(87u, conf.ReadGlobalKey("", value));
  EXPECT_EQ(87u, conf.ReadGlobalKey(nullptr, value));
}

TEST_F(HttpdConf, WriteGlobalKeyRewritesEveryTopLevelLineAndKeepsEveryOtherByte) {
  // The text mixes the three kinds of line end, blanks at the ends of lines and a last line
  // without an end, so that each change the rewrite makes shows in the comparison.
  const std::string before =
      "# ServerName COMMENT  \n"
      "  servername OLD1:80 trailing\r"
      "<VirtualHost *:80>\r\n"
      "\tServerName INNER \r\n"
      "</VirtualHost>\n"
      "\n"
      "Listen 80\t \r\n"
      "ServerName OLD2\r\n"
      "Include \x83\x5C\x83\x74\x83\x67.conf";  // CP932 with 0x5C second bytes, no line end
  // A matching line is replaced as a whole, so its indent, its own spelling of the key and the
  // word "trailing" are gone. Other lines keep their text with blanks and tabs, but every line end
  // becomes CR LF, the last line gets one too, and a NUL closes the file.
  const std::string after =
      "# ServerName COMMENT  \r\n"
      "ServerName NEWSV:80\r\n"
      "<VirtualHost *:80>\r\n"
      "\tServerName INNER \r\n"
      "</VirtualHost>\r\n"
      "\r\n"
      "Listen 80\t \r\n"
      "ServerName NEWSV:80\r\n"
      "Include \x83\x5C\x83\x74\x83\x67.conf\r\n" +
      std::string(1, '\0');
  Write(before);
  {
    CHttpdConf conf;
    ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
    EXPECT_EQ(0u, conf.WriteGlobalKey("ServerName", "NEWSV:80"));
    CString value;
    EXPECT_EQ(0u, conf.ReadGlobalKey("ServerName", value)) << "still open on the new file";
    EXPECT_EQ("NEWSV:80", value);
  }
  EXPECT_EQ(after, Bytes());
  // Again: the NUL ends the text, so there is still exactly one.
  {
    CHttpdConf conf;
    ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
    EXPECT_EQ(0u, conf.WriteGlobalKey("ServerName", "NEWSV:80"));
  }
  EXPECT_EQ(after, Bytes());
  // Neither the temporary file nor the backup is left in the folder.
  EXPECT_EQ(std::vector<std::string>{"httpd.conf"}, FilesIn(dir_));
}

TEST_F(HttpdConf, NulBytesBeforeTheLastByteAreKeptByteForByte) {
  // Of the two NULs at the end, the first is a line of its own and gets a CR LF, and the second
  // ends the text. The line "\0ServerName SECOND" does not begin with the key and so is not
  // changed.
  const std::string before = B("ServerName OLDSV\r\n\0\r\nListen\0 80\r\n\0ServerName SECOND\r\n\0\0");
  const std::string after = B("ServerName NEWSV\r\n\0\r\nListen\0 80\r\n\0ServerName SECOND\r\n\0\r\n\0");
  Write(before);
  // The second run reads what the first one wrote and must give the same bytes, so repeated runs
  // do not let the file grow.
  for (int run = 1; run <= 2; ++run) {
    CHttpdConf conf;
    ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
    EXPECT_EQ(0u, conf.WriteGlobalKey("ServerName", "NEWSV")) << "run " << run;
    conf.Terminate();
    EXPECT_EQ(after, Bytes()) << "run " << run << ": one NUL at the end, the others kept";
  }
}

TEST_F(HttpdConf, WriteGlobalKeyWithoutATopLevelLineLeavesTheFileAlone) {
  const std::string text = "<VirtualHost *>\nServerName INNER\n</VirtualHost>\n";
  Write(text);
  CHttpdConf conf;
  ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
  // 1168 is the code for an element not found. Here writing differs from reading, where a missing
  // key is no error.
  EXPECT_EQ(1168u, conf.WriteGlobalKey("ServerName", "NEWSV"));
  EXPECT_EQ(87u, conf.WriteGlobalKey("ServerName", ""));
  EXPECT_EQ(87u, conf.WriteGlobalKey("", "NEWSV"));
  conf.Terminate();
  // The bare LF line ends and the missing NUL show that the file was not rewritten with the same
  // content.
  EXPECT_EQ(text, Bytes());
  // A closed object answers 21 even when key and value are valid.
  EXPECT_EQ(21u, conf.WriteGlobalKey("ServerName", "NEWSV"));
}

// After a rewrite httpd.conf is another file under the old name, so the attributes have to be
// carried over to it; otherwise a hidden file would become visible.
TEST_F(HttpdConf, RewriteKeepsTheFileHidden) {
  Write("ServerName OLDSV\r\n");
  ASSERT_TRUE(SetFileAttributesA(file_.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  CHttpdConf conf;
  ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
  ASSERT_EQ(0u, conf.WriteGlobalKey("ServerName", "NEWSV"));
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), GetFileAttributesA(file_.c_str()));
}

// Failures injected into the rewrite. Only calls on files of the test's folder
// other than httpd.conf itself (the new file) are made to fail, so that the log
// and the reading of the original go on as usual.
std::string g_dir;
// The error that the failing stubs leave for GetLastError; each case sets it before the rewrite.
DWORD g_error = 0;
// The handle of the new file as TrackNewFile last saw it. FailWrite and ShortWrite compare with it
// to leave writes to other files, such as the log, alone.
HANDLE g_newFile = INVALID_HANDLE_VALUE;

// rfind with start 0 finds the text only at the very beginning, so this asks whether the path
// starts with the folder. The comparison is exact, letter case included.
bool InFolder(const char* path) { return std::string(path).rfind(g_dir + "\\", 0) == 0; }
bool IsOriginal(const char* path) { return std::string(path) == g_dir + "\\httpd.conf"; }

// Opens the file as usual and only remembers the handle, so it can stay in place while another
// step is made to fail.
HANDLE WINAPI TrackNewFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how, DWORD flags,
                           HANDLE tmpl) {
  HANDLE h = CreateFileA(path, access, share, sa, how, flags, tmpl);
  if (InFolder(path) && !IsOriginal(path)) g_newFile = h;
  return h;
}
HANDLE WINAPI FailNewFile(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD how, DWORD flags,
                          HANDLE tmpl) {
  if (InFolder(path) && !IsOriginal(path)) {
    SetLastError(g_error);
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileA(path, access, share, sa, how, flags, tmpl);
}
UINT WINAPI FailTempName(LPCSTR, LPCSTR, UINT, LPSTR) {
  SetLastError(g_error);
  return 0;
}
// Refuses the new file's data and passes every other write through.
BOOL WINAPI FailWrite(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED o) {
  if (h != g_newFile) return WriteFile(h, data, size, written, o);
  SetLastError(g_error);
  return FALSE;
}
// Reports success with only half of the bytes written, so the shortfall shows in the written count
// alone and the rewrite has to compare it with the size.
BOOL WINAPI ShortWrite(HANDLE h, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED o) {
  return WriteFile(h, data, h == g_newFile ? size / 2 : size, written, o);
}
BOOL WINAPI FailFlush(HANDLE) {
  SetLastError(g_error);
  return FALSE;
}
BOOL WINAPI FailReplace(LPCSTR, LPCSTR, LPCSTR, DWORD, LPVOID, LPVOID) {
  SetLastError(g_error);
  return FALSE;
}
// The original has gone to the backup name when the new file cannot be moved.
BOOL WINAPI ReplaceHalfway(LPCSTR replaced, LPCSTR, LPCSTR backup, DWORD, LPVOID, LPVOID) {
  // Calls the platform directly, not through os::sys, so this move still works when a test makes
  // the moves of the rewrite fail.
  MoveFileExA(replaced, backup, MOVEFILE_REPLACE_EXISTING);
  SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2);
  return FALSE;
}
// Makes the pauses between two tries take no time.
void WINAPI NoSleep(DWORD) {}
// Refuses moves that start in the test's folder, such as putting the original back from the backup
// name.
BOOL WINAPI FailMoveInFolder(LPCSTR from, LPCSTR to, DWORD flags) {
  if (InFolder(from)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return MoveFileExA(from, to, flags);
}

TEST_F(HttpdConf, AFailedStepOfTheRewriteLeavesTheOriginalUntouched) {
  struct Case {
    const char* step;
    // The lambdas capture nothing, so they convert to plain function pointers.
    void (*inject)();
    DWORD error, expected;
  } cases[] = {
      {"temporary name", [] { os::sys.GetTempFileNameA = FailTempName; }, 5, 5},
      {"create", [] { os::sys.CreateFileA = FailNewFile; }, 5, 5},
      {"write", [] { os::sys.WriteFile = FailWrite; }, ERROR_DISK_FULL, ERROR_DISK_FULL},
      {"short write", [] { os::sys.WriteFile = ShortWrite; }, 0, 29},
      {"flush", [] { os::sys.FlushFileBuffers = FailFlush; }, ERROR_DISK_FULL, ERROR_DISK_FULL},
      {"replace", [] { os::sys.ReplaceFileA = FailReplace; }, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
      {"replace, cannot remove", [] { os::sys.ReplaceFileA = FailReplace; }, ERROR_UNABLE_TO_REMOVE_REPLACED,
       ERROR_UNABLE_TO_REMOVE_REPLACED},
      {"replace, halfway", [] { os::sys.ReplaceFileA = ReplaceHalfway; }, 0, ERROR_UNABLE_TO_MOVE_REPLACEMENT_2},
  };
  const std::string original = "Listen 80\nServerName OLDSV\n";
  for (const Case& c : cases) {
    Write(original);
    g_dir = dir_;
    g_error = c.error;
    // Handle values are used again by the platform, so one from the case before must not be taken
    // for the new file.
    g_newFile = INVALID_HANDLE_VALUE;
    CHttpdConf conf;
    ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
    // Installed only after Initialize has opened the original, and before inject: the case
    // "create" puts FailNewFile in the same place and must win.
    os::sys.CreateFileA = TrackNewFile;
    os::sys.Sleep = NoSleep;
    c.inject();
    EXPECT_EQ(c.expected, conf.WriteGlobalKey("ServerName", "NEWSV")) << c.step;
    os::ResetSyscalls();
    // In the case "replace, halfway" the original had already gone to the backup name, so there
    // this also proves that it was moved back.
    EXPECT_EQ(original, Bytes()) << c.step;
    EXPECT_EQ(std::vector<std::string>{"httpd.conf"}, FilesIn(dir_)) << c.step << ": nothing left behind";
    CString value;
    // The object must be open on the original again after the failure, so the caller can go on
    // reading and finds the old value.
    EXPECT_EQ(0u, conf.ReadGlobalKey("ServerName", value)) << c.step << ": still open";
    EXPECT_EQ("OLDSV", value);
  }
}

TEST_F(HttpdConf, AnOriginalThatCannotBePutBackStaysAtTheBackupNameAndIsLogged) {
  hstest::LogCapture log("httpd-restore");
  const std::string original = "ServerName OLDSV\r\n";
  Write(original);
  g_dir = dir_;
  CHttpdConf conf;
  ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
  os::sys.ReplaceFileA = ReplaceHalfway;
  // With this the way back is closed too: the replace stops halfway and the original cannot return
  // to its name.
  os::sys.MoveFileExA = FailMoveInFolder;
  os::sys.Sleep = NoSleep;
  EXPECT_EQ(static_cast<DWORD>(ERROR_UNABLE_TO_MOVE_REPLACEMENT_2), conf.WriteGlobalKey("ServerName", "NEWSV"));
  os::ResetSyscalls();

  std::vector<std::string> files = FilesIn(dir_);
  // The one file left is the original under its backup name. The new file has been removed, and
  // the old text is not lost.
  ASSERT_EQ(1u, files.size());
  const std::string backup = dir_ + "\\" + files[0];
  EXPECT_EQ(original, testbed::ReadFileBytes(backup).value_or(""));
  const std::vector<std::string> errors = log.Messages("!!");
  ASSERT_EQ(1u, errors.size());
  // The log gives both paths and the error of the failed move, 0x5 from FailMoveInFolder, while
  // the call itself returned the error of the replace.
  EXPECT_EQ("httpd.conf復元失敗。MoveFileEx(" + backup + "," + file_ + ") -> 0x5", errors[0]);
}

// Another handle on httpd.conf, opened without any sharing right after the
// object closed its own for the replace (at the first replace call), held by a
// thread of its own. With `releaseAtFirstPause` the thread closes it at the
// rewrite's first pause between two tries, else only at Release().
class HolderOfTheFile {
 public:
  // The stubs are static functions without an object of their own and find the holder here, so
  // only one holder can exist at a time.
  static HolderOfTheFile* current;

  explicit HolderOfTheFile(bool releaseAtFirstPause) : m_releaseAtFirstPause(releaseAtFirstPause) {
    current = this;
    os::sys.ReplaceFileA = HoldThenReplace;
    os::sys.Sleep = Pause;
  }
  // Releases first, so that the thread is done with the file and both events before their handles
  // are closed.
  ~HolderOfTheFile() {
    Release();
    if (m_thread != nullptr) CloseHandle(m_thread);
    CloseHandle(m_released);
    CloseHandle(m_release);
    current = nullptr;
  }
  // Returns only when the thread has closed the file, so the caller can count on it being free. It
  // may be called again: the events are reset by hand only, so both stay set and the wait ends at
  // once. Without a thread nothing was held and there is nothing to wait for.
  void Release() {
    if (m_thread == nullptr) return;
    SetEvent(m_release);
    WaitForSingleObject(m_released, INFINITE);
  }
  int replaceCalls = 0;
  int pauses = 0;
  bool held = false;

 private:
  static BOOL WINAPI HoldThenReplace(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID e,
                                     LPVOID r) {
    HolderOfTheFile& self = *current;
    // Only the first call takes the hold; the real replace that follows runs into it. Later calls
    // go straight to the platform.
    if (self.replaceCalls++ == 0) self.Hold(replaced);
    return ReplaceFileA(replaced, replacement, backup, flags, e, r);
  }
  // Counts the pause and returns without sleeping, so many tries take little time.
  static void WINAPI Pause(DWORD) {
    HolderOfTheFile& self = *current;
    if (self.pauses++ == 0 && self.m_releaseAtFirstPause) self.Release();
  }
  static DWORD WINAPI Run(LPVOID param) {
    auto& self = *static_cast<HolderOfTheFile*>(param);
    WaitForSingleObject(self.m_release, INFINITE);
    // The file is closed before the event is set; the other way round, Release could return while
    // the file is still held.
    CloseHandle(self.m_file);
    SetEvent(self.m_released);
    return 0;
  }
  void Hold(const char* path) {
    // Share mode 0 refuses every other open of the file for as long as this handle exists, even
    // though it only asks to read.
    m_file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // Tests check this flag, because a hold that failed would let the replace succeed at once and
    // prove nothing.
    held = m_file != INVALID_HANDLE_VALUE;
    if (held) m_thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
  }

  bool m_releaseAtFirstPause;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  HANDLE m_thread = nullptr;
  HANDLE m_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE m_released = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};
HolderOfTheFile* HolderOfTheFile::current = nullptr;

TEST_F(HttpdConf, AReplaceHeldUpForAMomentIsTriedAgain) {
  Write("ServerName OLDSV\r\n");
  CHttpdConf conf;
  ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
  // Created after Initialize, when the object already has the file open; the hold itself begins
  // only at the first replace call.
  HolderOfTheFile holder(true);
  EXPECT_EQ(0u, conf.WriteGlobalKey("ServerName", "NEWSV"));
  conf.Terminate();
  ASSERT_TRUE(holder.held);
  // The first call fails on the hold, the pause after it frees the file, and a later call goes
  // through.
  EXPECT_GE(holder.replaceCalls, 2);
  EXPECT_EQ(B("ServerName NEWSV\r\n\0"), Bytes());
  EXPECT_EQ(std::vector<std::string>{"httpd.conf"}, FilesIn(dir_));
}

TEST_F(HttpdConf, AReplaceHeldUpThroughoutFailsAndLeavesOnlyTheOriginal) {
  hstest::LogCapture log("httpd-held");
  const std::string original = "Listen 80\r\nServerName OLDSV\r\n";
  Write(original);
  // In place before ReadMachineFacts is called, as ChangeConf is to run as it would on a PC with a
  // web server.
  hstest::InstalledWebServer webServer;
  CCommand command;
  command.SetServerName("NEWSV");
  ASSERT_EQ(0u, command.ReadMachineFacts());
  CStringArray fields = {"CONF", file_, "ServerName", "0", "\"\"", "0"};
  DWORD rc;
  {
    // The block ends the holder and frees the file, which Bytes could not open while it is held
    // without sharing.
    HolderOfTheFile holder(false);
    rc = command.ChangeConf(fields);
    EXPECT_TRUE(holder.held);
    EXPECT_GE(holder.pauses, 2) << "tried again more than once";
  }
  // The platform may report the held file with either code, so both are accepted.
  EXPECT_TRUE(rc == ERROR_SHARING_VIOLATION || rc == ERROR_UNABLE_TO_REMOVE_REPLACED) << rc;
  EXPECT_EQ(std::vector<std::string>{"[SetHttpdConfData](ServerNameの設定失敗)"}, log.Messages("!!"));
  EXPECT_EQ(original, Bytes());
  EXPECT_EQ(std::vector<std::string>{"httpd.conf"}, FilesIn(dir_));
}

// The old text, at the backup name after a replace, held by another handle
// from the first attempt to delete it on.
HANDLE g_backupHolder = INVALID_HANDLE_VALUE;
// The first delete of a path with ".bak" opens that file without sharing, so the real delete below
// fails, as does each later try. The handle stays open until the test closes it.
BOOL WINAPI HoldThenDelete(LPCSTR path) {
  if (g_backupHolder == INVALID_HANDLE_VALUE && std::string(path).find(".bak") != std::string::npos) {
    g_backupHolder = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  return DeleteFileA(path);
}

// Windows keeps the moves and deletes planned for its next start in this registry value, as a list
// of texts separated by NULs. The raw bytes are returned with the NULs, and a file name can be
// searched in them. If the key or value cannot be read, or is larger than the buffer, the result
// is empty.
std::string PendingDeletes() {
  HKEY key;
  std::string names;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return names;
  }
  char data[8192] = {};
  DWORD size = sizeof data - 2;
  if (RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size) ==
      ERROR_SUCCESS) {
    names.assign(data, size);
  }
  RegCloseKey(key);
  return names;
}

TEST_F(HttpdConf, ABackupThatStaysHeldIsDeletedAtTheNextStart) {
  hstest::LogCapture log("httpd-backup-held");
  Write("ServerName OLDSV\r\n");
  CHttpdConf conf;
  ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
  // HoldThenDelete takes a new handle only while this is invalid.
  g_backupHolder = INVALID_HANDLE_VALUE;
  os::sys.DeleteFileA = HoldThenDelete;
  os::sys.Sleep = NoSleep;
  // The new text is in place by the time the backup is deleted, so a backup that cannot be removed
  // does not make the rewrite fail.
  EXPECT_EQ(0u, conf.WriteGlobalKey("ServerName", "NEWSV"));
  os::ResetSyscalls();
  conf.Terminate();
  ASSERT_NE(INVALID_HANDLE_VALUE, g_backupHolder);
  CloseHandle(g_backupHolder);

  EXPECT_EQ(B("ServerName NEWSV\r\n\0"), Bytes());
  const std::vector<std::string> files = FilesIn(dir_);
  ASSERT_EQ(2u, files.size());
  // The backup's name is not fixed, so it is taken as the one of the two that is not httpd.conf.
  const std::string backup = files[0] == "httpd.conf" ? files[1] : files[0];
  EXPECT_NE(std::string::npos, PendingDeletes().find(backup)) << "scheduled for deletion";
  EXPECT_EQ(std::vector<std::string>{}, log.Messages("!!"));
}

// A crash can happen between any two platform calls of the rewrite: before
// each one, httpd.conf holds either the old text or the new one.
std::vector<std::string> g_snapshots;
// Adds the present content of httpd.conf to the list. It shares reading, writing and deleting, and
// closes the file before the next step runs, so it does not get in the way of the rewrite. It uses
// the platform's calls directly; through os::sys it would call itself again. A missing file is
// noted as "(missing)", which matches neither text.
void Snapshot() {
  HANDLE h = CreateFileA((g_dir + "\\httpd.conf").c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
  std::string bytes = "(missing)";
  if (h != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD got = 0;
    bytes.clear();
    while (ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(h);
  }
  g_snapshots.push_back(bytes);
}
// The comma operator takes the snapshot first and then returns the result of the real call; the
// other Snap functions work in the same way.
UINT WINAPI SnapTempName(LPCSTR a, LPCSTR b, UINT c, LPSTR d) { return Snapshot(), GetTempFileNameA(a, b, c, d); }
HANDLE WINAPI SnapCreate(LPCSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g) {
  return Snapshot(), CreateFileA(a, b, c, d, e, f, g);
}
BOOL WINAPI SnapWrite(HANDLE a, LPCVOID b, DWORD c, LPDWORD d, LPOVERLAPPED e) {
  return Snapshot(), WriteFile(a, b, c, d, e);
}
BOOL WINAPI SnapFlush(HANDLE a) { return Snapshot(), FlushFileBuffers(a); }
BOOL WINAPI SnapReplace(LPCSTR a, LPCSTR b, LPCSTR c, DWORD d, LPVOID e, LPVOID f) {
  return Snapshot(), ReplaceFileA(a, b, c, d, e, f);
}
BOOL WINAPI SnapDelete(LPCSTR a) { return Snapshot(), DeleteFileA(a); }

TEST_F(HttpdConf, BetweenAnyTwoStepsTheFileIsEitherOldOrNew) {
  // The long line makes a half-written file easy to tell from both the old and the new text.
  const std::string before = "ServerName OLDSV\n" + std::string(100000, '#') + "\n";
  const std::string after = "ServerName NEWSV\r\n" + std::string(100000, '#') + "\r\n" + std::string(1, '\0');
  Write(before);
  g_dir = dir_;
  g_snapshots.clear();
  CHttpdConf conf;
  ASSERT_EQ(0u, conf.Initialize(file_.c_str()));
  os::sys.GetTempFileNameA = SnapTempName;
  os::sys.CreateFileA = SnapCreate;
  os::sys.WriteFile = SnapWrite;
  os::sys.FlushFileBuffers = SnapFlush;
  os::sys.ReplaceFileA = SnapReplace;
  os::sys.DeleteFileA = SnapDelete;
  ASSERT_EQ(0u, conf.WriteGlobalKey("ServerName", "NEWSV"));
  os::ResetSyscalls();
  // One more snapshot after the last call, for the state in which the rewrite leaves the file.
  Snapshot();

  ASSERT_GE(g_snapshots.size(), 6u);  // name, create, write, flush, replace, delete, end
  // The loop stops before the last snapshot, for which the old text would not be good enough; it
  // must be the new one.
  for (std::size_t i = 0; i + 1 < g_snapshots.size(); ++i) {
    EXPECT_TRUE(g_snapshots[i] == before || g_snapshots[i] == after) << "before call " << i;
  }
  EXPECT_EQ(after, g_snapshots.back());
}

}  // namespace
