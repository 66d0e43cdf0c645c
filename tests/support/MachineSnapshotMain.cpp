// hs_machine_snapshot.exe [SKIP...]: prints everything the prefix holds (see
// e2e/MachineSnapshot.h), one line each, leaving out the paths given; for
// the scripts that check that a run wrote nothing anywhere.
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/MachineSnapshot.h"

int main(int argc, char** argv) {
  const std::vector<std::string> skip(argv + 1, argv + argc);
  for (const std::string& line : hstest::SnapshotMachine(skip)) std::printf("%s\n", line.c_str());
  return 0;
}
