// Files of one record a line (the run's note, the undo journal): CR LF or LF
// ends a record, and a last record without its line end was cut short (the
// process was killed while writing it) and is left out. Needs nothing from
// windows.h.
#pragma once

#include <string>

// Calls `take(record)` for each whole record of `text` in order, without its
// line end; stops early when `take` returns false. Linear in the text.
template <typename Take>
void ForEachRecord(const std::string& text, Take take) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return;
    std::size_t length = end - start;
    if (length > 0 && text[end - 1] == '\r') --length;
    if (!take(text.substr(start, length))) return;
    start = end + 1;
  }
}
