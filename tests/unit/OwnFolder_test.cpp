// The folder HostSwitch keeps for itself: made for administrators and SYSTEM
// alone, and refused, never repaired, when its owner or an entry of its
// access list lets anyone else change it. Wine keeps no descriptor on this
// file system, so the descriptors come from the test's store through the
// seam (support/DescriptorStore.h); the folders and files are real.
#include "support/OwnFolder.h"

#include <gtest/gtest.h>

#include <string>

#include "Testbed.h"
#include "records/RunRecords.h"
#include "support/DescriptorStore.h"
#include "support/LogCapture.h"
#include "support/TestSupport.h"

namespace {

constexpr char kAdministratorsAndSystemOnly[] = "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

class OwnFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0u, OwnFolderPath(folder_));
    testbed::RemoveTree(folder_);
  }
  void TearDown() override { testbed::RemoveTree(folder_); }

  std::string folder_;
  hstest::DescriptorStore store_;
};

TEST_F(OwnFolder, IsMadeForAdministratorsAndSystemOnlyWithInheritanceCut) {
  std::string folder;
  Trust trust;
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), OpenOwnFolder(false, folder, trust));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder_.c_str())) << "a look must not make it";

  ASSERT_EQ(0u, OpenOwnFolder(true, folder, trust));
  EXPECT_EQ(folder_, folder);
  EXPECT_EQ(kAdministratorsAndSystemOnly, store_.Kept(folder));

  // What it holds gets the same descriptor, and a name is never taken twice.
  ASSERT_EQ(0u, MakeOwnFolder(folder + "runs"));
  ASSERT_EQ(0u, WriteOwnFile(folder + "note.txt", "x"));
  EXPECT_EQ(kAdministratorsAndSystemOnly, store_.Kept(folder + "runs"));
  EXPECT_EQ(kAdministratorsAndSystemOnly, store_.Kept(folder + "note.txt"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_EXISTS), WriteOwnFile(folder + "note.txt", "y"));
  std::string bytes;
  EXPECT_EQ(0u, ReadOwnFile(folder + "note.txt", bytes, 16));
  EXPECT_EQ("x", bytes);
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_TOO_LARGE), ReadOwnFile(folder + "note.txt", bytes, 0));
}

TEST_F(OwnFolder, IsRefusedWhenAnyoneElseMayChangeIt) {
  struct Case {
    const char* sddl;
    Trust::Verdict verdict;
    const char* account;
  } const cases[] = {
      // someone else made it first
      {"O:S-1-5-21-1-2-3-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", Trust::Verdict::kForeignOwner,
       "S-1-5-21-1-2-3-1001"},
      // a folder at the root of C: as Windows 10 and 11 make it
      {"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;AU)", Trust::Verdict::kOpenToOthers, "S-1-5-11"},
      {"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)", Trust::Verdict::kOpenToOthers, "S-1-1-0"},
      {"O:SYD:P(A;;0x2;;;BU)(A;OICI;FA;;;BA)", Trust::Verdict::kOpenToOthers, "S-1-5-32-545"},        // add files
      {"O:SYD:P(A;;0x40000;;;BU)(A;OICI;FA;;;BA)", Trust::Verdict::kOpenToOthers, "S-1-5-32-545"},    // change rights
      {"O:SYD:P(A;CIIO;0x40;;;BU)(A;OICI;FA;;;BA)", Trust::Verdict::kOpenToOthers, "S-1-5-32-545"},   // delete below
      {"O:BAD:NO_ACCESS_CONTROL", Trust::Verdict::kOpenToOthers, "Everyone"},
      // reading is no change; a deny entry grants nothing; the creator's own entry neither
      {"O:BAD:P(A;OICI;0x1200a9;;;BU)(A;OICI;FA;;;BA)(D;;FA;;;WD)", Trust::Verdict::kTrusted, ""},
      {"O:SYD:P(A;OICIIO;FA;;;CO)(A;OICI;FA;;;SY)", Trust::Verdict::kTrusted, ""},
  };
  ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sddl);
    store_.Plant(folder_, c.sddl);
    std::string folder;
    Trust trust;
    const DWORD rc = OpenOwnFolder(true, folder, trust);
    EXPECT_EQ(c.verdict, trust.verdict);
    EXPECT_EQ(c.account, trust.account);
    EXPECT_EQ(c.verdict == Trust::Verdict::kTrusted ? 0u : kUntrusted, rc);
    EXPECT_EQ(c.sddl, store_.Kept(folder_)) << "a refused folder is never repaired";
  }
}

TEST_F(OwnFolder, AFileInsideIsCheckedOnTheHandleItIsReadThrough) {
  std::string folder;
  Trust trust;
  ASSERT_EQ(0u, OpenOwnFolder(true, folder, trust));
  ASSERT_EQ(0u, WriteOwnFile(folder + "journal.txt", "records"));
  store_.Plant(folder + "journal.txt", "O:BAD:(A;;FA;;;BA)(A;;0x1301bf;;;BU)");
  std::string bytes;
  EXPECT_EQ(kUntrusted, ReadOwnFile(folder + "journal.txt", bytes, 100, &trust));
  EXPECT_EQ(Trust::Verdict::kOpenToOthers, trust.verdict);
  EXPECT_EQ("", bytes);

  store_.PlantLink(folder + "journal.txt");
  EXPECT_EQ(kUntrusted, ReadOwnFile(folder + "journal.txt", bytes, 100, &trust));
  EXPECT_EQ(Trust::Verdict::kLink, trust.verdict);
}

TEST_F(OwnFolder, ARefusedRecordsFolderIsLoggedWithWhatToDo) {
  ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
  store_.Plant(folder_, "O:BAD:(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)");
  hstest::LogCapture log("own-folder");
  std::string folder;
  Trust trust;
  EXPECT_EQ(kUntrusted, OpenRecordsFolder(true, folder, trust));
  const std::vector<std::string> errors = log.Messages("!!");
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find(folder_)) << errors[0];
  EXPECT_NE(std::string::npos, errors[0].find("S-1-5-32-545")) << errors[0];
  EXPECT_NE(std::string::npos, RefusedFolderMessage(folder, trust).find(folder_));
}

}  // namespace
