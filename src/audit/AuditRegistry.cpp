// The audit's registry part: every string value below the suite's two keys
// (32-bit view), and the install folders that the product registry names.
#include <string>
#include <vector>

#include "audit/AuditPlaces.h"
#include "engine/ReportWords.h"
#include "os/Sys.h"
#include "support/PathCheck.h"
#include "support/ProductRegistry.h"
#include "support/RegistryKey.h"

namespace audit {

namespace {

// KEY_WOW64_32KEY gives a 32-bit and a 64-bit build the same 32-bit view of the registry, so both
// read the same keys.
constexpr REGSAM kSuiteRead = KEY_READ | KEY_WOW64_32KEY;
constexpr char kRootName[] = "HKLM\\";
// The current layout and the older one (product versions 6 and 7).
const char* const kSuiteKeys[] = {"SOFTWARE\\Tandor Product\\KORVANI", "SOFTWARE\\KORVANI"};
// The folders of "TandorInst" that the configuration's placeholders stand for.
const char* const kInstallFolderValues[] = {"KORVANIINSTDIR", "KORVANIDIR", "UNINSTDIR", "APACHEDIR"};

// The texts of a string value: one, or one per item of a multi-string.
std::vector<std::string> Texts(DWORD type, const std::vector<char>& data, DWORD size) {
  // Data holding "a", NUL, "b", NUL, NUL (5 bytes) as REG_MULTI_SZ gives "a" and "b"; as REG_SZ it
  // gives "a" alone. The scan is bounded by `size`, since the registry doesn't promise a closing
  // NUL. No data gives no texts.
  std::vector<std::string> texts;
  std::size_t start = 0;
  while (start < size) {
    std::size_t end = start;
    while (end < size && data[end] != '\0') ++end;
    // An empty REG_SZ doesn't stop here and still yields one empty text.
    if (end == start && type == REG_MULTI_SZ) break;  // the list's closing empty item
    texts.emplace_back(data.data() + start, end - start);
    if (type != REG_MULTI_SZ) break;
    start = end + 1;
  }
  return texts;
}

struct KeyInfo {
  DWORD subKeys = 0, longestSubKey = 0, values = 0, longestValueName = 0, longestData = 0;
};

// Walks a key depth first and puts what it finds into the caller's Findings. It keeps references
// only, so both constructor arguments must outlive it.
class RegistryWalk {
 public:
  RegistryWalk(const ConfiguredPlaces& configured, Findings& findings)
      : m_configured(configured), m_findings(findings) {}

  void Key(const std::string& path) {
    // Findings and the configuration's targets carry the root's name, while Open takes the path
    // without it.
    const std::string place = kRootName + path;
    RegistryKey key;
    const LONG rc = key.Open(path, kSuiteRead);
    if (rc != ERROR_SUCCESS) {
      // A PC need not have both layouts, and a subkey may vanish between its listing and this
      // call, so a missing key is passed over. Other errors become findings.
      if (!IsNotFoundError(static_cast<DWORD>(rc))) m_findings.Fail(place, "REG", "", static_cast<DWORD>(rc));
      return;
    }
    KeyInfo info;
    const LONG queried = os::sys.RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &info.subKeys,
                                                  &info.longestSubKey, nullptr, &info.values, &info.longestValueName,
                                                  &info.longestData, nullptr, nullptr);
    if (queried != ERROR_SUCCESS) {
      m_findings.Fail(place, "REG", "", static_cast<DWORD>(queried));
      return;
    }
    Values(key.Get(), place, info);
    // The subkey names are collected in full before the descent, so the recursion doesn't run in
    // the middle of an enumeration.
    for (const std::string& subKey : SubKeys(key.Get(), place, info)) Key(path + "\\" + subKey);
  }

 private:
  void Values(HKEY key, const std::string& place, const KeyInfo& info) {
    // The longest name is counted without its closing NUL, hence the extra character. For the
    // data, the extra byte keeps the buffer from being empty.
    std::vector<char> name(info.longestValueName + 1);
    std::vector<char> data(info.longestData + 1);
    for (DWORD i = 0; i < info.values; ++i) {
      // The call overwrites both sizes with the lengths it returned, so they must be set to the
      // full buffer sizes again for each value.
      DWORD nameSize = static_cast<DWORD>(name.size()), dataSize = static_cast<DWORD>(data.size()), type = 0;
      const LONG rc = os::sys.RegEnumValueA(key, i, name.data(), &nameSize, nullptr, &type,
                                            reinterpret_cast<BYTE*>(data.data()), &dataSize);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      // A value that has grown since the query no longer fits and fails here. It is recorded, and
      // the walk goes on with the next one.
      if (rc != ERROR_SUCCESS) {
        m_findings.Fail(place, "REG", "", static_cast<DWORD>(rc));
        continue;
      }
      if (type != REG_SZ && type != REG_EXPAND_SZ && type != REG_MULTI_SZ) continue;
      Check(place, std::string(name.data(), nameSize), type, Texts(type, data, dataSize));
    }
  }

  void Check(const std::string& place, const std::string& valueName, DWORD type, const std::vector<std::string>& texts) {
    // Coverage is decided once for the whole value, with the raw name: the default value's stays
    // empty here, and only the shown location gets a word for it.
    const bool covered = m_configured.NamesRegistryValue(place, valueName);
    const std::string location = valueName.empty() ? words::kDefaultValueLocation : valueName;
    for (std::size_t item = 0; item < texts.size(); ++item) {
      // The second text of a multi-string named "Paths" is located as "Paths #2".
      const std::string itemLocation = type == REG_MULTI_SZ ? location + " #" + std::to_string(item + 1) : location;
      m_findings.Check(place, "REG", itemLocation, texts[item], covered);
    }
  }

  std::vector<std::string> SubKeys(HKEY key, const std::string& place, const KeyInfo& info) {
    std::vector<std::string> names;
    std::vector<char> name(info.longestSubKey + 1);
    for (DWORD i = 0; i < info.subKeys; ++i) {
      DWORD size = static_cast<DWORD>(name.size());
      const LONG rc = os::sys.RegEnumKeyExA(key, i, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
      if (rc == ERROR_NO_MORE_ITEMS) break;
      if (rc != ERROR_SUCCESS) {
        m_findings.Fail(place, "REG", "", static_cast<DWORD>(rc));
        continue;
      }
      names.emplace_back(name.data(), size);
    }
    return names;
  }

  const ConfiguredPlaces& m_configured;
  Findings& m_findings;
};

// The names of the components below a layout's key; none when it cannot be read.
std::vector<std::string> Components(const std::string& layoutKey) {
  std::vector<std::string> names;
  RegistryKey key;
  // No finding is made here, because RegistryWalk::Key opens the same keys and reports the
  // failures that matter.
  if (key.Open(layoutKey, kSuiteRead) != ERROR_SUCCESS) return names;
  // Windows limits a key name to 255 characters, so this buffer holds any of them.
  char name[MAX_PATH + 1];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (os::sys.RegEnumKeyExA(key.Get(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, size);
  }
  return names;
}

}  // namespace

void AuditRegistry(const ConfiguredPlaces& configured, Findings& findings) {
  RegistryWalk walk(configured, findings);
  for (const char* key : kSuiteKeys) walk.Key(key);
}

std::vector<std::string> SuiteFolders() {
  std::vector<std::string> folders;
  for (const char* value : kInstallFolderValues) folders.push_back(ReadCurrentOrOlder("TandorInst", value));
  for (const char* layout : kSuiteKeys) {
    // A component found below both layout keys is added twice, and nothing is filtered, so the
    // list can hold repeats.
    for (const std::string& component : Components(layout)) folders.push_back(ReadCurrentOrOlder(component.c_str(), "InstallPath"));
  }
  return folders;
}

}  // namespace audit
