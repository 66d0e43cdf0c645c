// Texts in the fixed buffers of the operation log.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstring>

// The longest path a buffer of MAX_PATH bytes holds with its terminator.
constexpr std::size_t kMaxPathBytes = MAX_PATH - 1;  // 259

// Copies `text` into a fixed buffer of `size` bytes when it fits whole;
// otherwise leaves the buffer empty. Returns whether it was copied.
inline bool CopyWhole(char* buffer, std::size_t size, const char* text) {
  std::size_t n = std::strlen(text);
  if (n + 1 > size) {
    if (size > 0) buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text, n + 1);
  return true;
}
