#include "engine/MemIniFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>
#include <utility>

#include "support/Mbcs.h"

namespace {

// Bytes read per line at most, like fgets with a 4096-byte buffer.
constexpr std::size_t kMaxLineBytes = 4095;

// Byte sources for the line reader: Next() gives the next byte (0-255) or -1
// at the end. The file is read in binary mode: a CR before the LF stays in the
// line and goes with the trimming of line ends, which gives the same lines as
// a text-mode read.
class MemoryBytes {
 public:
  MemoryBytes(const char* data, std::size_t size)
      : m_pos(reinterpret_cast<const unsigned char*>(data)), m_end(m_pos + size) {}
  int Next() { return m_pos < m_end ? *m_pos++ : -1; }

 private:
  const unsigned char* m_pos;
  const unsigned char* m_end;
};

class FileBytes {
 public:
  explicit FileBytes(std::FILE* file) : m_file(file) {}
  int Next() { return Fill() ? m_buffer[m_pos++] : -1; }

 private:
  bool Fill() {
    if (m_pos < m_length) return true;
    m_pos = 0;
    m_length = std::fread(m_buffer, 1, sizeof m_buffer, m_file);
    return m_length > 0;
  }

  std::FILE* m_file;
  unsigned char m_buffer[8192];
  std::size_t m_pos = 0;
  std::size_t m_length = 0;
};

class FileCloser {
 public:
  explicit FileCloser(std::FILE* file) : m_file(file) {}
  ~FileCloser() { std::fclose(m_file); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  std::FILE* m_file;
};

// The number a key stands for when it is written the way "%d" writes a
// number from 0 to INT_MAX (no sign, no blank, no leading zero); -1 otherwise.
int CanonicalNumber(const std::string& key) {
  constexpr std::size_t kMaxDigits = 10;  // INT_MAX has ten digits
  if (key.empty() || key.size() > kMaxDigits || (key[0] == '0' && key.size() > 1)) return -1;
  long long value = 0;
  for (char c : key) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value <= INT_MAX ? static_cast<int>(value) : -1;
}

}  // namespace

bool CMemIniFile::Load(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  try {
    m_path = path;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    FileCloser closer(file);
    FileBytes bytes(file);
    ReadLines(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CMemIniFile::LoadFromMemory(const char* data, std::size_t size) {
  try {
    MemoryBytes bytes(data, size);
    ReadLines(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

template <typename Source>
void CMemIniFile::ReadLines(Source& source) {
  CurrentSection current{std::string(), std::string::npos};
  int lineNumber = 1;  // of the physical line the next piece starts in
  std::string line;
  line.reserve(kMaxLineBytes);
  for (;;) {
    line.clear();
    int c = 0;
    while (line.size() < kMaxLineBytes && (c = source.Next()) >= 0) {
      line.push_back(static_cast<char>(c));
      if (c == '\n') break;
    }
    if (line.empty()) return;
    const bool endsLine = line.back() == '\n';
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    ReadLine(line, lineNumber, current);
    if (endsLine) ++lineNumber;
  }
}

void CMemIniFile::ReadLine(std::string& line, int lineNumber, CurrentSection& current) {
  if (!line.empty() && line[0] == ';') return;
  const std::string text = mbcs::TrimBlanks(mbcs::TrimLineEnds(line));
  if (text.empty()) return;

  if (text[0] == '[') {
    std::size_t close = mbcs::Find(text, "]", 1);
    if (close != std::string::npos) {
      // A repeated header continues the section of that name.
      current.name = mbcs::TrimBlanks(text.substr(1, close - 1));
      current.index = SectionIndex(current.name);
      return;
    }
  }
  if (current.name.empty()) return;

  std::size_t equals = mbcs::Find(text, "=");
  if (equals == std::string::npos) return;
  std::string key = mbcs::TrimBlanks(text.substr(0, equals));
  if (key.empty()) return;
  if (current.index == std::string::npos) current.index = AddSection(current.name);
  Store(current.index, std::move(key), mbcs::TrimBlanks(text.substr(equals + 1)), lineNumber);
}

std::size_t CMemIniFile::AddSection(const std::string& name) {
  m_sections.push_back(Section{name, {}});
  m_keyIndex.emplace_back();
  m_sectionIndex.emplace(mbcs::ToLower(name), m_sections.size() - 1);
  return m_sections.size() - 1;
}

// A repeated key replaces the value and keeps its place and first spelling.
void CMemIniFile::Store(std::size_t section, std::string key, std::string value, int lineNumber) {
  std::vector<Entry>& entries = m_sections[section].entries;
  auto added = m_keyIndex[section].emplace(mbcs::ToLower(key), entries.size());
  if (!added.second) {
    entries[added.first->second].value = std::move(value);
    entries[added.first->second].line = lineNumber;
    return;
  }
  entries.push_back(Entry{std::move(key), std::move(value), lineNumber});
}

std::size_t CMemIniFile::SectionIndex(const std::string& name) const {
  auto found = m_sectionIndex.find(mbcs::ToLower(name));
  return found != m_sectionIndex.end() ? found->second : std::string::npos;
}

const char* CMemIniFile::GetString(const char* section, const char* key) const {
  if (section == nullptr || key == nullptr) return nullptr;
  const std::string wantedSection = mbcs::TrimBlanks(section);
  const std::string wantedKey = mbcs::TrimBlanks(key);
  if (wantedSection.empty() || wantedKey.empty()) return nullptr;

  const std::size_t index = SectionIndex(wantedSection);
  if (index == std::string::npos) return nullptr;
  const Index& keys = m_keyIndex[index];
  auto entry = keys.find(mbcs::ToLower(wantedKey));
  return entry != keys.end() ? m_sections[index].entries[entry->second].value.c_str() : nullptr;
}

std::vector<CMemIniFile::NumberedValue> CMemIniFile::GetNumberedValues(const char* section, int count) const {
  std::vector<NumberedValue> values;
  if (section == nullptr) return values;
  const std::size_t index = SectionIndex(mbcs::TrimBlanks(section));
  if (index == std::string::npos) return values;
  for (const Entry& e : m_sections[index].entries) {
    const int number = CanonicalNumber(e.key);
    if (number >= 0 && number < count && !e.value.empty()) values.push_back(NumberedValue{number, &e.value, e.line});
  }
  std::sort(values.begin(), values.end(),
            [](const NumberedValue& a, const NumberedValue& b) { return a.number < b.number; });
  return values;
}
