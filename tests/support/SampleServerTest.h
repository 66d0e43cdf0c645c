// A suite of tests on the sample server: installed once for the suite, put
// back before each test, and a scratch folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/SampleServer.h"
#include "support/TestSupport.h"

namespace hstest {

class SampleServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new SampleServer;
    server_->Install();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Puts the server back and makes the scratch folder `dir_` named after
  // `scratchName`.
  void PutBackInto(const std::string& scratchName) {
    server_->PutBack();
    dir_ = MakeScratchDir(scratchName);
  }

  static inline SampleServer* server_ = nullptr;
  std::string dir_;
};

}  // namespace hstest
