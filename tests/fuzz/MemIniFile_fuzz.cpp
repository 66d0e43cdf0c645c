// Fuzz target for the configuration reader: any bytes load, and what is
// stored keeps the reader's own promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/MemIniFile.h"
#include "support/Mbcs.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// Stored names, keys and values are trimmed lines: no line break, no NUL, and
// no blank left at either end.
void CheckText(std::string_view view) {
  const std::string text(view);
  Check(text.find('\n') == std::string::npos);
  Check(text.find('\0') == std::string::npos);
  Check(mbcs::TrimBlanks(text) == text);
}

// Every entry is found by its section and key, as stored and in other
// letter cases: sections and keys are unique without regard to case, so the
// look-up finds exactly this entry, whose value ends with a NUL.
void CheckEntries(const CMemIniFile& ini) {
  for (std::size_t index = 0; index < ini.GetSections().size(); ++index) {
    const CMemIniFile::Section& section = ini.GetSections()[index];
    const std::string name(section.name);
    Check(!name.empty());
    CheckText(name);
    for (const CMemIniFile::Entry& entry : section.entries) {
      const std::string key(entry.key);
      Check(!key.empty());
      CheckText(key);
      CheckText(entry.value);
      Check(entry.section == index);
      Check(std::strlen(entry.value.data()) == entry.value.size());
      Check(ini.GetString(name.c_str(), key.c_str()) == entry.value.data());
      Check(ini.GetString(mbcs::ToLower(name).c_str(), (" " + mbcs::ToUpper(key)).c_str()) == entry.value.data());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  CMemIniFile ini;
  Check(ini.LoadFromMemory(bytes, size));

  CheckEntries(ini);

  // The numbered lines of each section are those that asking for every number
  // below the count finds, in the same order.
  const int count = size > 0 ? data[0] % 64 : 0;
  for (const CMemIniFile::Section& section : ini.GetSections()) {
    const std::string name(section.name);
    std::vector<CMemIniFile::NumberedValue> numbered = ini.GetNumberedValues(name.c_str(), count);
    std::size_t next = 0;
    for (int i = 0; i < count; ++i) {
      const char* value = ini.GetString(name.c_str(), std::to_string(i).c_str());
      if (value == nullptr || *value == '\0') continue;
      Check(next < numbered.size() && numbered[next].number == i && numbered[next].value == value);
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
  const std::string found = value != nullptr ? value : "";

  // A copy answers the same, and keeps answering once the original is gone.
  const CMemIniFile copy = ini;
  ini = CMemIniFile();
  CheckEntries(copy);
  const char* copied = copy.GetString(section.c_str(), key.c_str());
  Check((value == nullptr) == (copied == nullptr));
  if (copied != nullptr) Check(found == copied);
  return 0;
}
