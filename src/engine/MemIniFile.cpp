#include "engine/MemIniFile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "support/Mbcs.h"
#include "support/NoCopy.h"

namespace {

// Bytes read per line at most, like fgets with a 4096-byte buffer.
constexpr std::size_t kMaxLineBytes = 4095;

// A file read as text ends at its first Ctrl-Z, whatever follows it.
constexpr char kEndOfFileMark = '\x1A';

// Bytes read from a file at a time when its size is not known beforehand.
constexpr std::size_t kReadBlock = 64 * 1024;

// Sections of up to this many keys are searched key by key, without an index.
constexpr std::size_t kKeysSearchedInTurn = 16;

// FNV-1a, for the hash of folded names and keys.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

constexpr std::size_t kNotFound = std::string::npos;

class FileCloser : NoCopy {
 public:
  explicit FileCloser(std::FILE* file) : m_file(file) {}
  ~FileCloser() { std::fclose(m_file); }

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

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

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

std::size_t CMemIniFile::FoldedHash::operator()(std::string_view text) const {
  std::uint64_t hash = kFnvOffset;
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(AsciiLower(c))) * kFnvPrime;
  return static_cast<std::size_t>(hash);
}

bool CMemIniFile::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  return mbcs::EqualNoCase(a, b);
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

// Piece by piece, as fgets reads a text into a 4096-byte buffer: a piece ends
// after an LF or after kMaxLineBytes bytes, and its line ends at its first NUL,
// as a zero-terminated line does. Each entry goes to the end of its section
// at once, repeated keys included; they are merged once the text is read. A
// read that runs out of memory leaves no section (the path stays).
void CMemIniFile::Read(std::shared_ptr<std::string> text) {
  text->resize(std::min(text->size(), text->find(kEndOfFileMark)));
  std::vector<std::size_t> firstAdded;
  for (const Section& section : m_sections) firstAdded.push_back(section.entries.size());
  try {
    m_texts.push_back(text);
    const std::string_view all(*text);
    CurrentSection current;
    int lineNumber = 1;  // of the physical line the next piece starts in
    for (std::size_t begin = 0; begin < all.size();) {
      std::string_view piece = all.substr(begin, kMaxLineBytes);
      const std::size_t lineFeed = piece.find('\n');
      if (lineFeed != kNotFound) piece = piece.substr(0, lineFeed + 1);
      begin += piece.size();
      ReadLine(*text, piece.substr(0, piece.find('\0')), begin, lineNumber, current);
      if (lineFeed != kNotFound) ++lineNumber;
    }
    MergeRepeatedKeys(firstAdded);
  } catch (const std::bad_alloc&) {
    std::string path = std::move(m_path);
    *this = CMemIniFile();
    m_path = std::move(path);
    throw;
  }
}

// The parts of a line end at character boundaries of the whole line, so each
// part is trimmed as a text of its own. A '=' or a '[' is never a byte of a
// double-byte character; a ']' may be its second byte, so it is looked for
// character by character.
void CMemIniFile::ReadLine(std::string& text, std::string_view line, std::size_t pieceEnd, int lineNumber,
                           CurrentSection& current) {
  if (!line.empty() && line[0] == ';') return;
  const std::string_view trimmed = mbcs::TrimmedPart(mbcs::TrimmedPart(line, mbcs::kLineEnds), mbcs::kBlanks);
  if (trimmed.empty()) return;

  if (trimmed[0] == '[') {
    const std::size_t close = mbcs::Find(trimmed, "]", 1);
    if (close != kNotFound) {
      // A repeated header continues the section of that name.
      current.name = mbcs::TrimmedPart(trimmed.substr(1, close - 1), mbcs::kBlanks);
      current.index = FindSection(current.name);
      return;
    }
  }
  if (current.name.empty()) return;

  const std::size_t equals = trimmed.find('=');
  if (equals == kNotFound) return;
  const std::string_view key = mbcs::TrimmedPart(trimmed.substr(0, equals), mbcs::kBlanks);
  if (key.empty()) return;
  if (current.index == kNotFound) current.index = AddSection(current.name);
  const std::string_view value = mbcs::TrimmedPart(trimmed.substr(equals + 1), mbcs::kBlanks);
  m_sections[current.index].entries.push_back(
      Entry{key, Terminated(text, value, pieceEnd), lineNumber, current.index});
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

std::size_t CMemIniFile::FindSection(std::string_view name) const {
  const auto found = m_sectionIndex.find(name);
  return found != m_sectionIndex.end() ? found->second : kNotFound;
}

std::size_t CMemIniFile::AddSection(std::string_view name) {
  m_sections.push_back(Section{name, {}});
  m_keyIndex.emplace_back();
  m_sectionIndex.emplace(name, m_sections.size() - 1);
  return m_sections.size() - 1;
}

// In file order, so that the first of a key keeps its place and spelling and
// the last gives the value.
void CMemIniFile::MergeRepeatedKeys(const std::vector<std::size_t>& firstAdded) {
  for (std::size_t section = 0; section < m_sections.size(); ++section) {
    std::vector<Entry>& entries = m_sections[section].entries;
    std::size_t kept = section < firstAdded.size() ? firstAdded[section] : 0;
    for (std::size_t i = kept; i < entries.size(); ++i) {
      const std::size_t first = FindOrAddKey(section, entries[i].key, kept);
      if (first != kNotFound) {
        entries[first].value = entries[i].value;
        entries[first].line = entries[i].line;
        continue;
      }
      entries[kept++] = entries[i];
    }
    entries.resize(kept);
  }
}

std::size_t CMemIniFile::FindKey(std::size_t section, std::string_view key, std::size_t count) const {
  const Index& keys = m_keyIndex[section];
  if (keys.empty()) {
    const std::vector<Entry>& entries = m_sections[section].entries;
    for (std::size_t i = 0; i < count; ++i) {
      if (mbcs::EqualNoCase(entries[i].key, key)) return i;
    }
    return kNotFound;
  }
  const auto found = keys.find(key);
  return found != keys.end() ? found->second : kNotFound;
}

// A section of a few keys is searched key by key: an index of its own would
// cost more than it saves. The index is made when the section outgrows that.
std::size_t CMemIniFile::FindOrAddKey(std::size_t section, std::string_view key, std::size_t count) {
  Index& keys = m_keyIndex[section];
  if (keys.empty()) {
    const std::size_t found = FindKey(section, key, count);
    if (found != kNotFound || count < kKeysSearchedInTurn) return found;
    const std::vector<Entry>& entries = m_sections[section].entries;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < count; ++i) keys.emplace(entries[i].key, i);
  }
  const auto [found, added] = keys.try_emplace(key, count);
  return added ? kNotFound : found->second;
}

const char* CMemIniFile::GetString(const char* section, const char* key) const {
  if (section == nullptr || key == nullptr) return nullptr;
  const std::string_view wantedSection = mbcs::TrimmedPart(section, mbcs::kBlanks);
  const std::string_view wantedKey = mbcs::TrimmedPart(key, mbcs::kBlanks);
  if (wantedSection.empty() || wantedKey.empty()) return nullptr;

  const std::size_t index = FindSection(wantedSection);
  if (index == kNotFound) return nullptr;
  const std::vector<Entry>& entries = m_sections[index].entries;
  const std::size_t entry = FindKey(index, wantedKey, entries.size());
  return entry != kNotFound ? entries[entry].value.data() : nullptr;
}

std::vector<CMemIniFile::NumberedValue> CMemIniFile::GetNumberedValues(const char* section, int count) const {
  std::vector<NumberedValue> values;
  if (section == nullptr) return values;
  const std::size_t index = FindSection(mbcs::TrimmedPart(section, mbcs::kBlanks));
  if (index == kNotFound) return values;
  for (const Entry& e : m_sections[index].entries) {
    const int number = CanonicalNumber(e.key);
    if (number >= 0 && number < count && !e.value.empty())
      values.push_back(NumberedValue{number, e.value.data(), e.line});
  }
  std::sort(values.begin(), values.end(),
            [](const NumberedValue& a, const NumberedValue& b) { return a.number < b.number; });
  return values;
}
