// A test on one target file in a scratch folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Testbed.h"
#include "support/TestSupport.h"

namespace hstest {

class TargetFileTest : public ::testing::Test {
 protected:
  // Makes the fresh folder `folder` and names `fileName` in it as the target.
  void UseFile(const std::string& folder, const std::string& fileName) {
    dir_ = MakeScratchDir(folder);
    file_ = dir_ + "\\" + fileName;
  }
  void Write(const std::string& bytes) { ASSERT_TRUE(testbed::WriteFileBytes(file_, bytes)); }
  std::string Bytes() const { return testbed::ReadFileBytes(file_).value_or("(missing)"); }

  std::string dir_;
  std::string file_;
};

}  // namespace hstest
