// Security descriptors of files and folders for tests. Wine keeps no
// descriptor on the file systems this bench runs on (it makes one up from the
// owner and mode of the Unix file), so the test stands in for the platform
// through the seam: the descriptor a folder or file is made with
// (CreateDirectoryA, CreateFileA) is kept per path, a test may plant one, and
// GetSecurityInfo answers the kept or planted descriptor of a handle's path,
// else the platform's own answer. Paths compare letter case folded.
//
//   hstest::DescriptorStore store;
//   store.Plant(folder, "O:BAD:(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;BU)");
//   ... the code under test checks `folder` ...
//   EXPECT_EQ("O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", store.Kept(made));
#pragma once

#include <string>

#include "support/NoCopy.h"

namespace hstest {

class DescriptorStore : NoCopy {
 public:
  DescriptorStore();   // puts its entries into the seam
  ~DescriptorStore();  // takes them out again and forgets every descriptor

  // The descriptor `path` has from now on, in the platform's text form.
  void Plant(const std::string& path, const std::string& sddl);
  // The descriptor `path` was made with or given ("" when none), as the
  // platform writes it: owner, then access list with its control ("P" for
  // inheritance cut).
  std::string Kept(const std::string& path) const;
  // Files and folders reported as links (a reparse point) from now on.
  void PlantLink(const std::string& path);
};

}  // namespace hstest
