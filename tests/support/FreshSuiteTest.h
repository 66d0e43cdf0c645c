// A fixture for tests of what reads the suite's install information: a
// machine without the suite, and this process posing as HostSwitch.exe in a
// fresh folder of its own (dir_). The suite's keys are cleared again after
// each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/TestSupport.h"

namespace hstest {

class FreshSuiteTest : public ::testing::Test {
 protected:
  // `folder`: the name of the program's scratch folder.
  explicit FreshSuiteTest(const char* folder) : folder_(folder) {}

  void SetUp() override {
    ClearSuiteRegistry();
    dir_ = MakeScratchDir(folder_);
    FakeModulePath(dir_ + "\\HostSwitch.exe");
  }
  void TearDown() override { ClearSuiteRegistry(); }

  std::string dir_;  // the program's folder

 private:
  const char* folder_;
};

}  // namespace hstest
