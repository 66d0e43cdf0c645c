#include "engine/MemIniFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "support/Mbcs.h"

namespace {

// Bytes read per line at most, like fgets with a 4096-byte buffer.
constexpr std::size_t kMaxLineBytes = 4095;

// A file read as text ends at its first Ctrl-Z, whatever follows it.
constexpr char kEndOfFileMark = '\x1A';

// Bytes read from a file at a time when its size is not known beforehand.
constexpr std::size_t kReadBlock = 64 * 1024;

class FileCloser {
 public:
  explicit FileCloser(std::FILE* file) : m_file(file) {}
  ~FileCloser() { std::fclose(m_file); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  std::FILE* m_file;
};

// The size of the file, or 0 when it cannot be told; the file is left at
// its start.
std::size_t SizeHint(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  const long size = std::ftell(file);
  std::rewind(file);
  return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// The whole file, read in binary mode: a CR before the LF stays in the line
// and goes with the trimming of line ends, which gives the same lines as a
// text-mode read. A file whose size is known is read in one piece.
std::string ReadAll(std::FILE* file) {
  std::string text;
  std::size_t length = 0;
  const std::size_t block = std::max(kReadBlock, SizeHint(file) + 1);
  for (;;) {
    text.resize(length + block);
    const std::size_t n = std::fread(&text[length], 1, block, file);
    length += n;
    if (n < block) break;
  }
  text.resize(length);
  return text;
}

// One line as fgets with a buffer of kMaxLineBytes + 1 bytes reads it: up to
// and including its LF, or the first kMaxLineBytes bytes of a longer line,
// whose rest follows as lines of their own. A NUL ends the line's text.
struct Piece {
  std::string_view line;
  std::size_t end;  // where the next piece starts
  bool endsLine;    // the piece ends with the LF of a physical line
};

Piece PieceAt(const std::string& text, std::size_t begin) {
  const std::size_t limit = std::min(text.size(), begin + kMaxLineBytes);
  const void* lineFeed = std::memchr(text.data() + begin, '\n', limit - begin);
  const std::size_t end = lineFeed != nullptr ? static_cast<const char*>(lineFeed) - text.data() + 1 : limit;
  const std::string_view piece(text.data() + begin, end - begin);
  return Piece{piece.substr(0, piece.find('\0')), end, lineFeed != nullptr};
}

std::string_view TrimmedLine(std::string_view line) {
  return mbcs::TrimmedPart(mbcs::TrimmedPart(line, mbcs::kLineEnds), mbcs::kBlanks);
}

std::string_view TrimmedBlanks(std::string_view text) { return mbcs::TrimmedPart(text, mbcs::kBlanks); }

// Sections and keys match without regard to the case of single-byte letters.
std::string Folded(std::string_view text) { return mbcs::ToLower(std::string(text)); }

// The number a key stands for when it is written the way "%d" writes a
// number from 0 to INT_MAX (no sign, no blank, no leading zero); -1 otherwise.
int CanonicalNumber(std::string_view key) {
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

CMemIniFile::CMemIniFile(const CMemIniFile& other)
    : m_sections(other.m_sections),
      m_stores(other.m_stores),
      m_sectionIndex(other.m_sectionIndex),
      m_texts(other.m_texts),
      m_path(other.m_path) {
  ShowEntries();
}

CMemIniFile& CMemIniFile::operator=(const CMemIniFile& other) {
  if (this != &other) *this = CMemIniFile(other);
  return *this;
}

bool CMemIniFile::Load(const char* path) {
  if (path == nullptr || *path == '\0') return false;
  try {
    m_path = path;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    FileCloser closer(file);
    Read(std::make_shared<std::string>(ReadAll(file)));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CMemIniFile::LoadFromMemory(const char* data, std::size_t size) {
  try {
    Read(std::make_shared<std::string>(data, size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// What was read stays when memory runs out half-way.
void CMemIniFile::Read(std::shared_ptr<std::string> text) {
  text->resize(std::min(text->size(), text->find(kEndOfFileMark)));
  m_texts.push_back(text);
  m_current = std::string_view();
  m_currentIndex = std::string::npos;
  try {
    int lineNumber = 1;  // of the physical line the next piece starts in
    for (std::size_t begin = 0; begin < text->size();) {
      const Piece piece = PieceAt(*text, begin);
      ReadLine(*text, piece.line, piece.end, lineNumber);
      if (piece.endsLine) ++lineNumber;
      begin = piece.end;
    }
  } catch (const std::bad_alloc&) {
    ShowEntries();
    throw;
  }
  ShowEntries();
}

void CMemIniFile::ReadLine(std::string& text, std::string_view line, std::size_t pieceEnd, int lineNumber) {
  if (!line.empty() && line[0] == ';') return;
  const std::string_view trimmed = TrimmedLine(line);
  if (trimmed.empty()) return;

  if (trimmed[0] == '[') {
    const std::size_t close = mbcs::Find(trimmed, "]", 1);
    if (close != std::string::npos) {
      // A repeated header continues the section of that name.
      m_current = TrimmedBlanks(trimmed.substr(1, close - 1));
      m_currentIndex = FindSection(m_current);
      return;
    }
  }
  if (m_current.empty()) return;

  // A '=' is never the second byte of a double-byte character.
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return;
  const std::string_view key = TrimmedBlanks(trimmed.substr(0, equals));
  if (key.empty()) return;
  if (m_currentIndex == std::string::npos) m_currentIndex = AddSection(m_current);
  const std::string_view value = TrimmedBlanks(trimmed.substr(equals + 1));
  Store(m_currentIndex, key, Terminated(text, value, pieceEnd), lineNumber);
}

// The byte after a value is the reader's own when it is a trimmed byte of the
// value's piece, or the NUL after the whole text; at the end of a piece of a
// long line it is the first byte of the next piece, still to be read.
std::string_view CMemIniFile::Terminated(std::string& text, std::string_view value, std::size_t pieceEnd) {
  const std::size_t end = static_cast<std::size_t>(value.data() - text.data()) + value.size();
  if (end < pieceEnd || end == text.size()) {
    text[end] = '\0';
    return value;
  }
  auto copy = std::make_shared<const std::string>(value);
  m_texts.push_back(copy);
  return *copy;
}

std::size_t CMemIniFile::AddSection(std::string_view name) {
  const std::size_t index = m_sections.size();
  const auto indexed = m_sectionIndex.emplace(Folded(name), index).first;
  try {
    m_stores.emplace_back();
    m_sections.push_back(Section{name, Entries()});
  } catch (const std::bad_alloc&) {
    m_stores.resize(index);
    m_sectionIndex.erase(indexed);
    throw;
  }
  return index;
}

// A repeated key replaces the value and keeps its place and first spelling.
void CMemIniFile::Store(std::size_t section, std::string_view key, std::string_view value, int lineNumber) {
  SectionStore& store = m_stores[section];
  const auto [slot, added] = store.byKey.try_emplace(Folded(key), store.entries.size());
  if (!added) {
    Entry& entry = store.entries[slot->second];
    entry.value = value;
    entry.line = lineNumber;
    return;
  }
  try {
    store.entries.push_back(Entry{key, value, lineNumber, section});
  } catch (const std::bad_alloc&) {
    store.byKey.erase(slot);
    throw;
  }
}

std::size_t CMemIniFile::FindSection(std::string_view name) const {
  const auto found = m_sectionIndex.find(Folded(name));
  return found != m_sectionIndex.end() ? found->second : std::string::npos;
}

void CMemIniFile::ShowEntries() noexcept {
  for (std::size_t s = 0; s < m_sections.size(); ++s) {
    const std::vector<Entry>& entries = m_stores[s].entries;
    m_sections[s].entries.m_begin = entries.data();
    m_sections[s].entries.m_end = entries.data() + entries.size();
  }
}

const char* CMemIniFile::GetString(const char* section, const char* key) const {
  if (section == nullptr || key == nullptr) return nullptr;
  const std::string wantedSection = mbcs::TrimBlanks(section);
  const std::string wantedKey = mbcs::TrimBlanks(key);
  if (wantedSection.empty() || wantedKey.empty()) return nullptr;

  const std::size_t index = FindSection(wantedSection);
  if (index == std::string::npos) return nullptr;
  const SectionStore& store = m_stores[index];
  const auto found = store.byKey.find(Folded(wantedKey));
  return found != store.byKey.end() ? store.entries[found->second].value.data() : nullptr;
}

std::vector<CMemIniFile::NumberedValue> CMemIniFile::GetNumberedValues(const char* section, int count) const {
  std::vector<NumberedValue> values;
  if (section == nullptr) return values;
  const std::size_t index = FindSection(mbcs::TrimBlanks(section));
  if (index == std::string::npos) return values;
  for (const Entry& e : m_sections[index].entries) {
    const int number = CanonicalNumber(e.key);
    if (number >= 0 && number < count && !e.value.empty())
      values.push_back(NumberedValue{number, e.value.data(), e.line});
  }
  std::sort(values.begin(), values.end(),
            [](const NumberedValue& a, const NumberedValue& b) { return a.number < b.number; });
  return values;
}
