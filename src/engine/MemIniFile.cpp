#include "engine/MemIniFile.h"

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
  std::string currentSection;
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
    std::size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    ReadLine(line, currentSection);
  }
}

void CMemIniFile::ReadLine(std::string& line, std::string& currentSection) {
  if (!line.empty() && line[0] == ';') return;
  const std::string text = mbcs::TrimBlanks(mbcs::TrimLineEnds(line));
  if (text.empty()) return;

  if (text[0] == '[') {
    std::size_t close = mbcs::Find(text, "]", 1);
    if (close != std::string::npos) {
      currentSection = mbcs::TrimBlanks(text.substr(1, close - 1));
      return;
    }
  }
  if (currentSection.empty()) return;

  std::size_t equals = mbcs::Find(text, "=");
  if (equals == std::string::npos) return;
  std::string key = mbcs::TrimBlanks(text.substr(0, equals));
  if (key.empty()) return;
  Store(currentSection, std::move(key), mbcs::TrimBlanks(text.substr(equals + 1)));
}

void CMemIniFile::Store(const std::string& section, std::string key, std::string value) {
  for (Section& s : m_sections) {
    if (!mbcs::EqualNoCase(s.name, section)) continue;
    for (Entry& e : s.entries) {
      if (mbcs::EqualNoCase(e.key, key)) {
        e.value = std::move(value);
        return;
      }
    }
    s.entries.push_back(Entry{std::move(key), std::move(value)});
    return;
  }
  m_sections.push_back(Section{section, {Entry{std::move(key), std::move(value)}}});
}

const char* CMemIniFile::GetString(const char* section, const char* key) const {
  if (section == nullptr || key == nullptr) return nullptr;
  const std::string wantedSection = mbcs::TrimBlanks(section);
  const std::string wantedKey = mbcs::TrimBlanks(key);
  if (wantedSection.empty() || wantedKey.empty()) return nullptr;

  for (const Section& s : m_sections) {
    if (!mbcs::EqualNoCase(s.name, wantedSection)) continue;
    for (const Entry& e : s.entries) {
      if (mbcs::EqualNoCase(e.key, wantedKey)) return e.value.c_str();
    }
    return nullptr;
  }
  return nullptr;
}
