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

// Bytes read from a file at a time.
constexpr std::size_t kReadBlock = 64 * 1024;
// Sections of up to this many keys are searched key by key, without a table.
constexpr std::size_t kKeysSearchedInTurn = 16;
// Key tables grow to twice the entries they hold at most.
constexpr std::size_t kFirstTableSize = 4 * kKeysSearchedInTurn;
// FNV-1a, for the hash of folded keys.
constexpr std::size_t kFnvOffset = static_cast<std::size_t>(14695981039346656037ull);
constexpr std::size_t kFnvPrime = static_cast<std::size_t>(1099511628211ull);

class FileCloser {
 public:
  explicit FileCloser(std::FILE* file) : m_file(file) {}
  ~FileCloser() { std::fclose(m_file); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  std::FILE* m_file;
};

// The whole file, read in binary mode: a CR before the LF stays in the line
// and goes with the trimming of line ends, which gives the same lines as a
// text-mode read.
std::string ReadAll(std::FILE* file) {
  std::string text;
  std::size_t length = 0;
  for (;;) {
    text.resize(length + kReadBlock);
    const std::size_t n = std::fread(&text[length], 1, kReadBlock, file);
    length += n;
    if (n < kReadBlock) break;
  }
  text.resize(length);
  return text;
}

// Length in bytes of the character at `p` in a text ending at `end`, by the
// rule of mbcs::CharLength.
std::size_t CharLengthAt(const char* p, const char* end) {
  return (mbcs::IsLeadByte(static_cast<unsigned char>(p[0])) && p + 1 < end &&
          mbcs::IsTrailByte(static_cast<unsigned char>(p[1])))
             ? 2
             : 1;
}

// The characters trimmed off lines: types, so that the trimming inlines them.
struct IsLineEnd {
  bool operator()(const char* p, std::size_t n) const { return n == 1 && (*p == '\r' || *p == '\n'); }
};

// Blank, full-width blank (0x81 0x40) or tab, as whole characters.
struct IsBlank {
  bool operator()(const char* p, std::size_t n) const {
    if (n == 1) return *p == ' ' || *p == '\t';
    return static_cast<unsigned char>(p[0]) == 0x81 && p[1] == 0x40;
  }
};

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when every byte of `s` is a character of its own (no byte of a
// double-byte character): then the text can be trimmed from both ends and
// searched byte by byte.
template <typename Span>
bool SingleBytes(Span s) {
  bool single = true;
  for (const char* p = s.begin; p < s.end; ++p) single &= !mbcs::IsLeadByte(static_cast<unsigned char>(*p));
  return single;
}

// The part of `s` (a Span) between the first and the last character that is
// not one `trimmed(p, n)` picks out; empty when none is kept.
template <typename Span, typename Pick>
Span Trim(Span s, bool singleBytes, Pick trimmed) {
  if (singleBytes) {
    while (s.begin < s.end && trimmed(s.begin, 1)) ++s.begin;
    while (s.end > s.begin && trimmed(s.end - 1, 1)) --s.end;
    return s;
  }
  const char* begin = s.end;
  const char* end = s.end;
  bool kept = false;
  for (const char* p = s.begin; p < s.end;) {
    const std::size_t n = CharLengthAt(p, s.end);
    if (!trimmed(p, n)) {
      if (!kept) begin = p;
      kept = true;
      end = p + n;
    }
    p += n;
  }
  return Span{begin, kept ? end : begin};
}

template <typename Span>
Span TrimBlanks(Span s, bool singleBytes) {
  return Trim(s, singleBytes, IsBlank());
}

// The first single-byte character `c` of `s`; null when none.
template <typename Span>
const char* FindChar(Span s, bool singleBytes, char c) {
  if (singleBytes) return static_cast<const char*>(std::memchr(s.begin, c, static_cast<std::size_t>(s.end - s.begin)));
  for (const char* p = s.begin; p < s.end; p += CharLengthAt(p, s.end)) {
    if (*p == c) return p;  // a double-byte character never starts with ASCII
  }
  return nullptr;
}

// Hash of the text with its single-byte letters folded, as mbcs::ToLower folds.
std::size_t FoldedHash(const char* begin, const char* end) {
  std::size_t hash = kFnvOffset;
  for (const char* p = begin; p < end;) {
    const std::size_t n = CharLengthAt(p, end);
    for (std::size_t i = 0; i < n; ++i) {
      const char c = n == 1 ? AsciiLower(p[i]) : p[i];
      hash = (hash ^ static_cast<unsigned char>(c)) * kFnvPrime;
    }
    p += n;
  }
  return hash;
}

// mbcs::EqualNoCase over a run of bytes and a stored text.
bool EqualNoCase(const char* begin, const char* end, const std::string& stored) {
  const std::size_t size = static_cast<std::size_t>(end - begin);
  if (size != stored.size()) return false;
  for (std::size_t i = 0; i < size;) {
    const std::size_t n = CharLengthAt(begin + i, end);
    if (n == 1 ? AsciiLower(begin[i]) != AsciiLower(stored[i]) : stored.compare(i, 2, begin + i, 2) != 0) return false;
    i += n;
  }
  return true;
}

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
    const std::string text = ReadAll(file);
    ReadLines(text.data(), text.size());
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool CMemIniFile::LoadFromMemory(const char* data, std::size_t size) {
  try {
    ReadLines(data, size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CMemIniFile::ReadLines(const char* data, std::size_t size) {
  CurrentSection current{std::string(), std::string::npos};
  int lineNumber = 1;  // of the physical line the next piece starts in
  const char* const end = data + size;
  for (const char* piece = data; piece < end;) {
    const std::size_t room = std::min(static_cast<std::size_t>(end - piece), kMaxLineBytes);
    const char* newline = static_cast<const char*>(std::memchr(piece, '\n', room));
    const char* next = newline != nullptr ? newline + 1 : piece + room;
    const char* nul = static_cast<const char*>(std::memchr(piece, '\0', static_cast<std::size_t>(next - piece)));
    ReadLine(Span{piece, nul != nullptr ? nul : next}, lineNumber, current);
    if (newline != nullptr) ++lineNumber;
    piece = next;
  }
}

// The parts of a line end at character boundaries of the whole line, so each
// part is walked as a text of its own.
void CMemIniFile::ReadLine(Span line, int lineNumber, CurrentSection& current) {
  if (line.begin < line.end && line.begin[0] == ';') return;
  const bool single = SingleBytes(line);
  const Span text = TrimBlanks(Trim(line, single, IsLineEnd()), single);
  if (text.begin == text.end) return;

  if (text.begin[0] == '[') {
    const char* close = FindChar(Span{text.begin + 1, text.end}, single, ']');
    if (close != nullptr) {
      // A repeated header continues the section of that name.
      const Span name = TrimBlanks(Span{text.begin + 1, close}, single);
      current.name.assign(name.begin, name.end);
      current.index = SectionIndex(current.name);
      return;
    }
  }
  if (current.name.empty()) return;

  const char* equals = FindChar(text, single, '=');
  if (equals == nullptr) return;
  const Span key = TrimBlanks(Span{text.begin, equals}, single);
  if (key.begin == key.end) return;
  if (current.index == std::string::npos) current.index = AddSection(current.name);
  Store(current.index, key, TrimBlanks(Span{equals + 1, text.end}, single), lineNumber);
}

std::size_t CMemIniFile::AddSection(const std::string& name) {
  m_sections.push_back(Section{name, {}});
  m_keyIndex.emplace_back();
  m_sectionIndex.emplace(mbcs::ToLower(name), m_sections.size() - 1);
  return m_sections.size() - 1;
}

// A repeated key replaces the value and keeps its place and first spelling.
void CMemIniFile::Store(std::size_t section, Span key, Span value, int lineNumber) {
  std::vector<Entry>& entries = m_sections[section].entries;
  const std::size_t found = FindKey(section, key);
  if (found != std::string::npos) {
    entries[found].value.assign(value.begin, value.end);
    entries[found].line = lineNumber;
    return;
  }
  entries.push_back(Entry{std::string(key.begin, key.end), std::string(value.begin, value.end), lineNumber});
  if (entries.size() > kKeysSearchedInTurn) IndexKeys(section);
}

// Brings the key table of a section up to its entries, growing it to keep it
// at most half full.
void CMemIniFile::IndexKeys(std::size_t section) {
  const std::vector<Entry>& entries = m_sections[section].entries;
  KeyTable& table = m_keyIndex[section];
  for (std::size_t i = table.hashes.size(); i < entries.size(); ++i) {
    const std::string& key = entries[i].key;
    table.hashes.push_back(FoldedHash(key.data(), key.data() + key.size()));
  }
  if (entries.size() * 2 <= table.slots.size()) {
    Place(table, table.hashes.back(), entries.size() - 1);
    return;
  }
  table.slots.assign(std::max(kFirstTableSize, table.slots.size() * 2), 0);
  for (std::size_t i = 0; i < entries.size(); ++i) Place(table, table.hashes[i], i);
}

std::size_t CMemIniFile::FindKey(std::size_t section, Span key) const {
  const std::vector<Entry>& entries = m_sections[section].entries;
  const KeyTable& table = m_keyIndex[section];
  if (table.slots.empty()) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (EqualNoCase(key.begin, key.end, entries[i].key)) return i;
    }
    return std::string::npos;
  }
  const std::size_t hash = FoldedHash(key.begin, key.end);
  const std::size_t mask = table.slots.size() - 1;
  for (std::size_t slot = hash & mask; table.slots[slot] != 0; slot = (slot + 1) & mask) {
    const std::size_t entry = table.slots[slot] - 1;
    if (table.hashes[entry] == hash && EqualNoCase(key.begin, key.end, entries[entry].key)) return entry;
  }
  return std::string::npos;
}

void CMemIniFile::Place(KeyTable& table, std::size_t hash, std::size_t entry) {
  const std::size_t mask = table.slots.size() - 1;
  std::size_t slot = hash & mask;
  while (table.slots[slot] != 0) slot = (slot + 1) & mask;
  table.slots[slot] = entry + 1;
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
  const char* begin = wantedKey.data();
  const char* end = begin + wantedKey.size();
  const std::size_t entry = FindKey(index, Span{begin, end});
  return entry != std::string::npos ? m_sections[index].entries[entry].value.c_str() : nullptr;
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
