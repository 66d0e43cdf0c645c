/*
 * Checks how HostSwitch.ini is written from the program's resources and how it is removed, at once
 * or through an entry for the next restart. SetUp puts a scratch folder in dir_, and the tests
 * work on real files there. Writing answers with a Win32 error code, 0 for success; removal
 * answers 1 for deleted, -1 for scheduled and 0 for neither.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Testbed.h"
#include "app/HostSwitchDlg.h"
#include "records/ChangeRequest.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

class RunPreparation : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = hstest::MakeScratchDir("preparation"); }
  std::string dir_;
};

TEST_F(RunPreparation, DefaultConfigurationIsWrittenFromTheProgramsResource) {
  // Mapped as data, the program runs no code and needs none of its imports; the handle serves for
  // reading resources.
  HMODULE program = LoadLibraryExA((hstest::BinDir() + "\\bin\\HostSwitch.exe").c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, program);
  const std::string target = dir_ + "\\HostSwitch.ini";
  // These 31 bytes must be replaced: appending to them would give 4116 bytes, not 4085.
  testbed::WriteFileBytes(target, "stale copy, longer than nothing");
  EXPECT_EQ(0u, WriteResourceToFile(program, MAKEINTRESOURCEA(30000), MAKEINTRESOURCEA(15000), target.c_str()));
  std::string text = testbed::ReadFileBytes(target).value_or("");
  EXPECT_EQ(0u, text.find(";"));
  // The shipped default: 4085 bytes in 97 lines.
  EXPECT_EQ(4085u, text.size());
  EXPECT_EQ(97, std::count(text.begin(), text.end(), '\n'));
  EXPECT_NE(std::string::npos, text.find("[SYSTEM]\r\nVer=100\r\n"));
  EXPECT_EQ(std::string::npos, text.find("stale"));

  hstest::LogCapture log("resource");
  // The error is 1813, which the log shows in hex as 0x715.
  EXPECT_EQ(static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND),
            WriteResourceToFile(program, MAKEINTRESOURCEA(30001), MAKEINTRESOURCEA(15000), target.c_str()));
  EXPECT_EQ(std::vector<std::string>{"0x715"}, log.Messages("!!"));
  EXPECT_EQ(87u, WriteResourceToFile(nullptr, MAKEINTRESOURCEA(30000), MAKEINTRESOURCEA(15000), target.c_str()));
  EXPECT_EQ(87u, WriteResourceToFile(program, MAKEINTRESOURCEA(30000), MAKEINTRESOURCEA(15000), ""));
  FreeLibrary(program);
}

TEST_F(RunPreparation, RemovalFallsBackToTheNextRestart) {
  const std::string file = dir_ + "\\HostSwitch.ini";
  testbed::WriteFileBytes(file, "x");
  EXPECT_EQ(1, DeleteOrScheduleDelete(file.c_str()));
  EXPECT_FALSE(testbed::ReadFileBytes(file).has_value());

  // A file held open without sharing cannot be deleted now.
  testbed::WriteFileBytes(file, "x");
  HANDLE held = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, held);
  EXPECT_EQ(-1, DeleteOrScheduleDelete(file.c_str()));
  CloseHandle(held);
}

TEST_F(RunPreparation, RenameListOfOlderSystemsGetsOneMoreEntry) {
  const std::string list = dir_ + "\\wininit.ini";
  const std::string file = dir_ + "\\HostSwitch.ini";
  testbed::WriteFileBytes(file, "x");
  testbed::WriteFileBytes(list, "[rename]\r\nNUL=C:\\OLD.TMP\r\n");
  EXPECT_EQ(-1, ScheduleDeleteInRenameList(file.c_str(), list.c_str()));
  char shortPath[MAX_PATH];
  GetShortPathNameA(file.c_str(), shortPath, MAX_PATH);
  char section[4096] = {};
  // The section comes back as strings with a NUL after each, so the second entry starts one past
  // the first one's end. The count leaves out the final extra NUL: 14 + 1 for the old entry, 4 for
  // "Nul=", the path and 1.
  DWORD n = GetPrivateProfileSectionA("rename", section, sizeof section, list.c_str());
  EXPECT_EQ("NUL=C:\\OLD.TMP", std::string(section));
  EXPECT_EQ("Nul=" + std::string(shortPath), std::string(section + strlen(section) + 1));
  EXPECT_EQ(strlen(section) + 1 + 4 + strlen(shortPath) + 1, n);

  // A list with no room left is not touched.
  std::string full = "[rename]\r\n";
  // 1700 entries of 25 characters and a terminator make 44200, beyond the 32767 a profile section
  // may have.
  for (int i = 0; i < 1700; ++i) full += "NUL=C:\\TEMP\\FILE" + std::to_string(10000 + i) + ".TMP\r\n";
  testbed::WriteFileBytes(list, full);
  EXPECT_EQ(0, ScheduleDeleteInRenameList(file.c_str(), list.c_str()));
}

}  // namespace
