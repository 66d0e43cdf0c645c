// The audit on real places of this prefix: registry values of both suite keys
// (32-bit view), INI files below the install folders, httpd.conf, shortcuts
// in the suite's folders and on the public desktop; each found place says
// whether a configuration line names it.
#include <gtest/gtest.h>

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Testbed.h"
#include "audit/Audit.h"
#include "os/Sys.h"
#include "support/TestSupport.h"

namespace {

// The result is in the ANSI code page, like dir_, so it can be joined to a file name and handed to
// the A functions directly.
std::string PublicDesktop() {
  char path[MAX_PATH + 1] = {};
  SHGetFolderPathA(nullptr, CSIDL_COMMON_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// Sets only the kind and the target; the other fields keep the defaults of LineReport. The target
// is written as one string, such as "file [section] key" or "key value".
LineReport Configured(const std::string& kind, const std::string& target) {
  LineReport report;
  report.kind = kind;
  report.target = target;
  return report;
}

// "place | kind | location | value | covered", sorted: the walk's order is the platform's.
std::vector<std::string> Rows(const std::vector<AuditFinding>& findings) {
  std::vector<std::string> rows;
  for (const AuditFinding& f : findings) {
    rows.push_back(f.place + " | " + f.kind + " | " + f.location + " | " + f.value + " | " + CoverageName(f.covered));
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Each test gets the same small machine, written afresh by SetUp, and a configuration that names
// only some of the places on it.
class Audit : public ::testing::Test {
 protected:
  void SetUp() override {
    hstest::ClearSuiteRegistry();
    dir_ = hstest::MakeScratchDir("audit");
    desktopLink_ = PublicDesktop() + "\\hstest-audit.lnk";
    // The machine description takes its paths as UTF-8, while dir_ keeps the ANSI form that the
    // expected rows are built from.
    const std::string d = testbed::AnsiToUtf8(dir_);
    // Near misses stand beside the real hits: OLDSV2 and OLDSV0 are longer names, notes.txt is no
    // INI file, and one value lies in the 64-bit view. None of them has a row in the first test,
    // so an audit that matches too widely fails there.
    testbed::Machine::Parse(
        "reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\TandorInst | KORVANIDIR | sz | " + d + "\\KORVANI\n" +
        "reg HKLM32\\SOFTWARE\\Tandor Product\\KORVANI\\TandorInst | APACHEDIR | sz | " + d + "\\Apache\n" +
        "reg HKLM32\\SOFTWARE\\KORVANI\\Agent | Host | sz | OLDSV\n"
        "reg HKLM32\\SOFTWARE\\KORVANI\\Agent | Port | dword | 5\n"
        "reg HKLM32\\SOFTWARE\\KORVANI\\Agent | Mirrors | multi_sz | a\\0\\\\OLDSV\\share\n"
        "reg HKLM32\\SOFTWARE\\KORVANI\\Agent | Backup | sz | OLDSV2\n"
        "reg HKLM32\\SOFTWARE\\KORVANI\\Agent\\Deep | Url | expand_sz | http://oldsv:80/x\n"
        "reg HKLM64\\SOFTWARE\\KORVANI\\Agent | Host | sz | OLDSV\n" +
        "file " + d + "\\KORVANI\\Server\\a.ini | [S]\\r\\nK=OLDSV:80\\r\\nL=OLDSV0\\r\\n[T]\\r\\nM=\\\\\\\\OLDSV\\\\x\\r\\n\n" +
        "file " + d + "\\KORVANI\\notes.txt | OLDSV\n" +
        "file " + d + "\\Apache\\conf\\httpd.conf | ServerName OLDSV:80\\r\\n<VirtualHost *:81>\\r\\n"
        "  ServerName OLDSV\\r\\n</VirtualHost>\\r\\nRedirect / http://OLDSV/\\r\\n\n" +
        "shortcut " + d + "\\KORVANI\\SHORTCUT\\x.lnk | \\\\OLDSV\\inst\\setup.exe | /server:OLDSV | C:\\ | d | C:\\i.ico\n" +
        "shortcut " + testbed::AnsiToUtf8(desktopLink_) + " | C:\\prog.exe | \\\\OLDSV\\share | C:\\ | d | C:\\i.ico\n")
        .Apply();
    // The first four lines each account for one "yes" in the first test. RESTARTSVC names a
    // service rather than a place, so it must not cover anything.
    configured_ = {
        Configured("INI", dir_ + "\\KORVANI\\Server\\a.ini [S] K"),
        Configured("CONF", dir_ + "\\Apache\\conf\\httpd.conf ServerName"),
        Configured("REG", "HKLM\\SOFTWARE\\KORVANI\\Agent Host"),
        Configured("SHORTCUT", dir_ + "\\KORVANI\\SHORTCUT\\x.lnk"),
        Configured("RESTARTSVC", "KvCoreSvc"),
    };
  }
  void TearDown() override {
    hstest::ClearSuiteRegistry();
    // The public desktop lies outside the scratch folder, so the next MakeScratchDir would not
    // remove this link.
    DeleteFileA(desktopLink_.c_str());
  }

  std::string dir_, desktopLink_;
  std::vector<LineReport> configured_;
};

TEST_F(Audit, EveryPlaceThatHoldsTheNameWithWhetherTheConfigurationCoversIt) {
  const std::string ini = dir_ + "\\KORVANI\\Server\\a.ini", conf = dir_ + "\\Apache\\conf\\httpd.conf";
  const std::string link = dir_ + "\\KORVANI\\SHORTCUT\\x.lnk";
  std::vector<std::string> expected = {
      "HKLM\\SOFTWARE\\KORVANI\\Agent | REG | Host | OLDSV | yes",
      "HKLM\\SOFTWARE\\KORVANI\\Agent | REG | Mirrors #2 | \\\\OLDSV\\share | no",
      "HKLM\\SOFTWARE\\KORVANI\\Agent\\Deep | REG | Url | http://oldsv:80/x | no",
      ini + " | INI | [S] K | OLDSV:80 | yes",
      ini + " | INI | [T] M | \\\\OLDSV\\x | no",
      conf + " | CONF | line 1 | ServerName OLDSV:80 | yes",
      conf + " | CONF | line 3 | ServerName OLDSV | no",  // inside a section: the CONF line leaves it
      conf + " | CONF | line 5 | Redirect / http://OLDSV/ | no",
      link + " | SHORTCUT | target | \\\\OLDSV\\inst\\setup.exe | yes",
      link + " | SHORTCUT | arguments | /server:OLDSV | no",  // no UNC path: the SHORTCUT line leaves it
      desktopLink_ + " | SHORTCUT | arguments | \\\\OLDSV\\share | no",
  };
  std::sort(expected.begin(), expected.end());
  // The name is asked for in lower case while most places hold OLDSV, so this also checks that
  // case is ignored.
  EXPECT_EQ(expected, Rows(AuditName("oldsv", configured_)));
  EXPECT_TRUE(AuditName("NOWHERE", configured_).empty());
}

TEST_F(Audit, PlacesThatCannotBeReadAreListedAsFailures) {
  // An INI file held open without sharing, and a key the audit may not open.
  const std::string ini = dir_ + "\\KORVANI\\Server\\a.ini";
  // Share mode 0 makes a second open fail with a sharing violation, 32, which is the 0x20 in the
  // expected row. The handle must stay open until the audit has run.
  HANDLE held = CreateFileA(ini.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  // The replacement calls the platform function by its plain name; going through os::sys would
  // call itself again. Keys other than Deep open as usual.
  os::sys.RegOpenKeyExA = [](HKEY root, LPCSTR key, DWORD options, REGSAM access, PHKEY result) -> LONG {
    if (std::string(key).find("\\Deep") != std::string::npos) return ERROR_ACCESS_DENIED;
    return RegOpenKeyExA(root, key, options, access, result);
  };
  // An INI file over the audit's cap (32 MB) is not read at all.
  const std::string huge = dir_ + "\\KORVANI\\Server\\huge.ini";
  HANDLE big = CreateFileA(huge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, big);
  LARGE_INTEGER size;
  // One byte over the cap: 32 << 20 is 33554432, so the file gets 33554433 bytes. SetEndOfFile
  // stretches it to that size without any content being written.
  size.QuadPart = (32 << 20) + 1;
  EXPECT_TRUE(SetFilePointerEx(big, size, nullptr, FILE_BEGIN) && SetEndOfFile(big));
  // Closed before the audit, so that the size and not a sharing violation is what stops the read.
  CloseHandle(big);
  const std::vector<std::string> rows = Rows(AuditName("OLDSV", configured_));
  CloseHandle(held);
  DeleteFileA(huge.c_str());
  // Only the presence of single rows is checked here; the first test compares the complete list.
  auto has = [&](const std::string& row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
  EXPECT_TRUE(has("HKLM\\SOFTWARE\\KORVANI\\Agent\\Deep | REG |  | cannot be read (error 0x5) | fail"));
  EXPECT_TRUE(has(ini + " | INI |  | cannot be read (error 0x20) | fail"));
  // 0xDF is 223, ERROR_FILE_TOO_LARGE, which tells this case apart from a file that could not be
  // opened.
  EXPECT_TRUE(has(huge + " | INI |  | cannot be read (error 0xDF) | fail"));
  EXPECT_TRUE(has("HKLM\\SOFTWARE\\KORVANI\\Agent | REG | Host | OLDSV | yes")) << "the rest is still read";
}

}  // namespace
