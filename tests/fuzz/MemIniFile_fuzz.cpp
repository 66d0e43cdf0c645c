// Fuzz target for the configuration reader: any bytes load, and what is
// stored keeps the reader's own promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/MemIniFile.h"
#include "support/Mbcs.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Stored names, keys and values are trimmed lines: no line break, no NUL, and
// no blank left at either end.
void CheckText(const std::string& text) {
  Check(text.find('\n') == std::string::npos);
  Check(text.find('\0') == std::string::npos);
  Check(mbcs::TrimBlanks(text) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  CMemIniFile ini;
  Check(ini.LoadFromMemory(bytes, size));

  for (const CMemIniFile::Section& section : ini.GetSections()) {
    Check(!section.name.empty());
    CheckText(section.name);
    for (const CMemIniFile::Entry& entry : section.entries) {
      Check(!entry.key.empty());
      CheckText(entry.key);
      CheckText(entry.value);
      // Sections and keys are unique without regard to case, so the look-up
      // finds exactly this entry.
      Check(ini.GetString(section.name.c_str(), entry.key.c_str()) == entry.value.c_str());
      Check(ini.GetString(mbcs::ToLower(section.name).c_str(),
                          (" " + mbcs::ToUpper(entry.key)).c_str()) == entry.value.c_str());
    }
  }

  // The numbered lines of each section are those that asking for every number
  // below the count finds, in the same order.
  const int count = size > 0 ? data[0] % 64 : 0;
  for (const CMemIniFile::Section& section : ini.GetSections()) {
    std::vector<CMemIniFile::NumberedValue> numbered = ini.GetNumberedValues(section.name.c_str(), count);
    std::size_t next = 0;
    for (int i = 0; i < count; ++i) {
      const char* value = ini.GetString(section.name.c_str(), std::to_string(i).c_str());
      if (value == nullptr || *value == '\0') continue;
      Check(next < numbered.size() && numbered[next].number == i && numbered[next].value->c_str() == value);
      ++next;
    }
    Check(next == numbered.size());
  }

  // Arbitrary look-up arguments: the first two lines of the input.
  const std::string text(bytes, size);
  const std::size_t first = text.find('\n');
  const std::size_t second = first == std::string::npos ? first : text.find('\n', first + 1);
  const std::string section = text.substr(0, first);
  const std::string key = first == std::string::npos ? "" : text.substr(first + 1, second - first - 1);
  const char* value = ini.GetString(section.c_str(), key.c_str());
  if (value != nullptr) CheckText(value);

  // A copy answers the same.
  const CMemIniFile copy = ini;
  const char* copied = copy.GetString(section.c_str(), key.c_str());
  Check((value == nullptr) == (copied == nullptr));
  if (value != nullptr) Check(std::string(value) == copied && value != copied);
  return 0;
}
