// Answers the system queries in a fresh process (Wine fixes the reported
// Windows version at process start), one bit of the exit code each.
#include "support/SystemQueries.h"

int main() {
  int bits = 0;
  bits |= IsWindowsNT() ? 1 : 0;
  bits |= IsVistaOrLater() ? 2 : 0;
  bits |= IsWindowsVersion52() ? 4 : 0;
  bits |= IsWindows2000Server() ? 8 : 0;
  bits |= IsServerProduct() ? 16 : 0;
  return bits;
}
