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
// Sections of up to this many keys are searched key by key, without a table.
constexpr std::size_t kKeysSearchedInTurn = 16;
// The smallest table of sections or keys; tables grow to twice their items.
constexpr std::size_t kFirstTableSize = 64;
// The section of an entry merged into an earlier one of the same key.
constexpr std::size_t kMerged = std::string::npos;
// A table slot holds an item's index + 1 in 32 bits.
constexpr std::size_t kMostItems = 0x7FFFFFFF;
// FNV-1a, for the hash of folded names and keys.
constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// A piece is walked eight bytes at a time, as one word; the byte at the
// lowest address is the word's lowest.
using Word = std::uint64_t;
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are read with their first byte lowest");
constexpr std::size_t kWordBytes = sizeof(Word);
constexpr Word kEveryByte = 0x0101010101010101ull;
constexpr unsigned char kHighBit = 0x80;
constexpr Word kHighBits = kEveryByte * kHighBit;

// Bytes counted at a time in a count that fits a byte.
constexpr std::size_t kCountRun = UCHAR_MAX;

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

// The part of `s` (a Span) between the first and the last character that is
// not one `trimmed(p, n)` picks out; empty when none is kept. A text of
// single bytes only (no byte of a double-byte character) is trimmed from both
// ends byte by byte.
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
std::uint64_t FoldedHash(const char* begin, const char* end, std::uint64_t hash = kFnvOffset) {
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

// The 32 bits a table keeps of a hash.
std::uint32_t Folded32(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 32)); }

std::uint32_t NameHash(const char* begin, const char* end) { return Folded32(FoldedHash(begin, end)); }

// A key's hash differs with its section, so that equal keys of several
// sections spread over the table.
std::uint32_t KeyHash(std::size_t section, const char* begin, const char* end) {
  return Folded32(FoldedHash(begin, end, (kFnvOffset ^ section) * kFnvPrime));
}

// mbcs::EqualNoCase over a run of bytes and a stored text.
bool EqualNoCase(const char* begin, const char* end, std::string_view stored) {
  const std::size_t size = static_cast<std::size_t>(end - begin);
  if (size != stored.size()) return false;
  for (std::size_t i = 0; i < size;) {
    const std::size_t n = CharLengthAt(begin + i, end);
    if (n == 1 ? AsciiLower(begin[i]) != AsciiLower(stored[i]) : stored.compare(i, 2, begin + i, 2) != 0) return false;
    i += n;
  }
  return true;
}

// The high bit of each byte of `word` that is 0; exact for the lowest such
// byte (a higher one may be marked too).
Word ZeroBytes(Word word) { return (word - kEveryByte) & ~word & kHighBits; }

Word BytesEqual(Word word, char c) { return ZeroBytes(word ^ (kEveryByte * static_cast<unsigned char>(c))); }

Word ReadWord(const char* p) {
  Word word;
  std::memcpy(&word, p, kWordBytes);
  return word;
}

// Index of the lowest byte marked in `marks`, which is not 0.
std::size_t LowestMarked(Word marks) { return static_cast<std::size_t>(__builtin_ctzll(marks)) / CHAR_BIT; }

// The first slot from the one of `hash` on that is free or holds an item of
// that hash that `matches` accepts.
template <typename Slots, typename Matches>
std::size_t Probe(const Slots& slots, std::uint32_t hash, Matches matches) {
  const std::size_t mask = slots.size() - 1;
  std::size_t slot = hash & mask;
  while (slots[slot].item != 0 && !(slots[slot].hash == hash && matches(slots[slot].item - 1))) {
    slot = (slot + 1) & mask;
  }
  return slot;
}

template <typename Table>
void Fill(Table& table, std::size_t slot, std::uint32_t hash, std::size_t item) {
  table.slots[slot] = {static_cast<std::uint32_t>(item + 1), hash};
  ++table.items;
}

// Puts `item` into the first free slot from the one of `hash` on.
template <typename Table>
void Place(Table& table, std::uint32_t hash, std::size_t item) {
  Fill(table, Probe(table.slots, hash, [](std::size_t) { return false; }), hash, item);
}

// Makes room in `table` for `more` items, moving those it holds by their
// hashes into a larger table when it would be more than half full.
template <typename Table>
void Reserve(Table& table, std::size_t more) {
  const std::size_t items = table.items + more;
  if (2 * items <= table.slots.size()) return;
  if (items > kMostItems) throw std::bad_alloc();
  std::size_t size = kFirstTableSize;
  while (size < 2 * items) size *= 2;
  Table grown;
  grown.slots.resize(size);
  for (const auto& slot : table.slots) {
    if (slot.item != 0) Place(grown, slot.hash, slot.item - 1);
  }
  std::swap(table, grown);
}

// Line feeds in the text, counted in runs short enough for a count in a
// byte, which the compiler makes into vector code.
std::size_t CountLineFeeds(const std::string& text) {
  std::size_t count = 0;
  for (std::size_t run = 0; run < text.size(); run += kCountRun) {
    const std::size_t end = std::min(text.size(), run + kCountRun);
    unsigned char inRun = 0;
    for (std::size_t i = run; i < end; ++i) inRun += text[i] == '\n';
    count += inRun;
  }
  return count;
}

// The most entries a text can hold: one per piece of a line.
std::size_t MostEntries(const std::string& text) { return CountLineFeeds(text) + 1 + text.size() / kMaxLineBytes; }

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

std::string_view View(const char* begin, const char* end) {
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

}  // namespace

CMemIniFile::CMemIniFile(const CMemIniFile& other)
    : m_sections(other.m_sections),
      m_keyRuns(other.m_keyRuns),
      m_entries(other.m_entries),
      m_sectionTable(other.m_sectionTable),
      m_keyTable(other.m_keyTable),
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

// What was read stays, grouped by section, when memory runs out half-way.
void CMemIniFile::Read(std::shared_ptr<std::string> text) {
  text->resize(std::min(text->size(), text->find(kEndOfFileMark)));
  m_texts.push_back(text);
  const std::size_t firstNew = m_entries.size();
  try {
    ReadLines(*text);
  } catch (const std::bad_alloc&) {
    Finish(firstNew);
    throw;
  }
  Finish(firstNew);
}

void CMemIniFile::Finish(std::size_t firstNew) noexcept {
  const bool merged = MergeRepeatedKeys(firstNew);
  if (merged || !m_grouped) {
    Pack();
    IndexKeys();
  }
  ShowEntries();
}

void CMemIniFile::ReadLines(std::string& text) {
  m_entries.reserve(m_entries.size() + MostEntries(text));
  Reading reading{text, CurrentSection{Span{nullptr, nullptr}, 0, std::string::npos}};
  int lineNumber = 1;  // of the physical line the next piece starts in
  const char* const end = text.data() + text.size();
  for (const char* begin = text.data(); begin < end;) {
    const Piece piece = ScanPiece(begin, begin + std::min(static_cast<std::size_t>(end - begin), kMaxLineBytes));
    ReadLine(reading, piece, lineNumber);
    if (piece.lineFeed) ++lineNumber;
    begin = piece.end;
  }
}

// One walk finds the line's end and its first '=' and tells whether it holds
// bytes of 0x80 and above, that double-byte characters are made of. A '=' is
// never the second byte of a double-byte character, so its first byte is its
// first character. A line that ends at a NUL is followed by the rest of its
// piece, up to an LF.
CMemIniFile::Piece CMemIniFile::ScanPiece(const char* begin, const char* limit) {
  const char* equals = nullptr;
  Word seen = 0;  // every byte walked over, and some after the line's end
  const char* p = begin;
  // Word by word while a whole word is left, to the next LF, NUL or first '='.
  while (static_cast<std::size_t>(limit - p) >= kWordBytes) {
    const Word word = ReadWord(p);
    seen |= word;
    const Word marks = ZeroBytes(word) | BytesEqual(word, '\n') | (equals == nullptr ? BytesEqual(word, '=') : 0);
    if (marks == 0) {
      p += kWordBytes;
      continue;
    }
    p += LowestMarked(marks);
    if (*p != '=') break;
    equals = p++;
  }
  // The bytes after the last whole word.
  for (; p < limit && *p != '\n' && *p != '\0'; ++p) {
    seen |= static_cast<unsigned char>(*p);
    if (*p == '=' && equals == nullptr) equals = p;
  }
  const bool singleBytes = (seen & kHighBits) == 0;
  if (p == limit) return Piece{Span{begin, p}, equals, singleBytes, p, false};
  const char* lineFeed =
      *p == '\n' ? p : static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(limit - p)));
  const char* lineEnd = *p == '\n' ? p + 1 : p;
  if (lineFeed == nullptr) return Piece{Span{begin, lineEnd}, equals, singleBytes, limit, false};
  return Piece{Span{begin, lineEnd}, equals, singleBytes, lineFeed + 1, true};
}

// The parts of a line end at character boundaries of the whole line, so each
// part is walked as a text of its own.
void CMemIniFile::ReadLine(Reading& reading, const Piece& piece, int lineNumber) {
  const Span line = piece.line;
  if (line.begin < line.end && line.begin[0] == ';') return;
  const bool single = piece.singleBytes;
  const Span text = TrimBlanks(Trim(line, single, IsLineEnd()), single);
  if (text.begin == text.end) return;

  CurrentSection& current = reading.current;
  if (text.begin[0] == '[') {
    const char* close = FindChar(Span{text.begin + 1, text.end}, single, ']');
    if (close != nullptr) {
      // A repeated header continues the section of that name.
      current.name = TrimBlanks(Span{text.begin + 1, close}, single);
      current.hash = NameHash(current.name.begin, current.name.end);
      current.index = FindSection(current.name, current.hash);
      return;
    }
  }
  if (current.name.begin == current.name.end) return;

  const char* equals = piece.equals;
  if (equals == nullptr) return;
  const Span key = TrimBlanks(Span{text.begin, equals}, single);
  if (key.begin == key.end) return;
  if (current.index == std::string::npos) current.index = AddSection(current.name, current.hash);
  const Span value = TrimBlanks(Span{equals + 1, text.end}, single);
  Store(current.index, key, Terminated(reading, value, piece.end), lineNumber);
}

// The byte after a value is the reader's own when it is a trimmed byte of the
// value's piece, or the NUL after the whole text; at the end of a piece of a
// long line it is the first byte of the next piece, still to be read.
std::string_view CMemIniFile::Terminated(Reading& reading, Span value, const char* pieceEnd) {
  std::string& text = reading.text;
  const std::size_t end = static_cast<std::size_t>(value.end - text.data());
  if (value.end < pieceEnd || end == text.size()) {
    text[end] = '\0';
    return View(value.begin, value.end);
  }
  auto copy = std::make_shared<const std::string>(value.begin, value.end);
  m_texts.push_back(copy);
  return *copy;
}

std::size_t CMemIniFile::AddSection(Span name, std::uint32_t hash) {
  Reserve(m_sectionTable, 1);
  m_keyRuns.push_back(KeyRun{m_entries.size(), 0, false});
  try {
    m_sections.push_back(Section{View(name.begin, name.end), Entries()});
  } catch (const std::bad_alloc&) {
    m_keyRuns.pop_back();
    throw;
  }
  Place(m_sectionTable, hash, m_sections.size() - 1);
  return m_sections.size() - 1;
}

// A repeated key replaces the value and keeps its place and first spelling:
// at once in a short run, at the end of the read in an indexed section (see
// MergeRepeatedKeys). A section that grows beyond a short run, or gets an
// entry after those of another section, is indexed first.
void CMemIniFile::Store(std::size_t section, Span key, std::string_view value, int lineNumber) {
  KeyRun& run = m_keyRuns[section];
  const bool atEnd = run.first + run.count == m_entries.size();
  if (!run.indexed && (!atEnd || run.count == kKeysSearchedInTurn)) IndexSection(section);
  if (run.indexed) {
    Reserve(m_keyTable, m_uncheckedKeys + 1);
  } else if (const std::size_t found = FindInRun(run, key); found != std::string::npos) {
    m_entries[found].value = value;
    m_entries[found].line = lineNumber;
    return;
  }
  if (!atEnd) m_grouped = false;
  m_entries.push_back(Entry{View(key.begin, key.end), value, lineNumber, section});
  ++run.count;
  if (run.indexed) ++m_uncheckedKeys;
}

// The entries of a short run are unique already.
void CMemIniFile::IndexSection(std::size_t section) {
  KeyRun& run = m_keyRuns[section];
  Reserve(m_keyTable, m_uncheckedKeys + run.count);
  for (std::size_t i = run.first; i < run.first + run.count; ++i) IndexKey(i);
  run.indexed = true;
}

// In file order, so that the first of a key keeps its place and spelling and
// the last gives the value. An entry that IndexSection placed finds itself.
bool CMemIniFile::MergeRepeatedKeys(std::size_t firstNew) noexcept {
  bool merged = false;
  for (std::size_t i = firstNew; i < m_entries.size(); ++i) {
    Entry& entry = m_entries[i];
    if (!m_keyRuns[entry.section].indexed) continue;
    const char* key = entry.key.data();
    const std::uint32_t hash = KeyHash(entry.section, key, key + entry.key.size());
    const std::size_t slot = Probe(m_keyTable.slots, hash, [&](std::size_t j) {
      return m_entries[j].section == entry.section && EqualNoCase(key, key + entry.key.size(), m_entries[j].key);
    });
    const std::uint32_t item = m_keyTable.slots[slot].item;
    if (item == 0) {
      Fill(m_keyTable, slot, hash, i);
    } else if (item - 1 != i) {
      Entry& first = m_entries[item - 1];
      first.value = entry.value;
      first.line = entry.line;
      --m_keyRuns[entry.section].count;
      entry.section = kMerged;
      merged = true;
    }
  }
  m_uncheckedKeys = 0;
  return merged;
}

void CMemIniFile::IndexKey(std::size_t entry) {
  const std::string_view key = m_entries[entry].key;
  Place(m_keyTable, KeyHash(m_entries[entry].section, key.data(), key.data() + key.size()), entry);
}

std::size_t CMemIniFile::FindInRun(const KeyRun& run, Span key) const {
  for (std::size_t i = run.first; i < run.first + run.count; ++i) {
    if (EqualNoCase(key.begin, key.end, m_entries[i].key)) return i;
  }
  return std::string::npos;
}

std::size_t CMemIniFile::FindSection(Span name, std::uint32_t hash) const {
  if (m_sectionTable.slots.empty()) return std::string::npos;
  const std::size_t slot = Probe(m_sectionTable.slots, hash,
                                 [&](std::size_t i) { return EqualNoCase(name.begin, name.end, m_sections[i].name); });
  const std::uint32_t item = m_sectionTable.slots[slot].item;
  return item != 0 ? item - 1 : std::string::npos;
}

std::size_t CMemIniFile::FindSection(const std::string& name) const {
  const Span span{name.data(), name.data() + name.size()};
  return FindSection(span, NameHash(span.begin, span.end));
}

std::size_t CMemIniFile::FindKey(std::size_t section, const std::string& wanted) const {
  const Span key{wanted.data(), wanted.data() + wanted.size()};
  if (!m_keyRuns[section].indexed) return FindInRun(m_keyRuns[section], key);
  const std::size_t slot = Probe(m_keyTable.slots, KeyHash(section, key.begin, key.end), [&](std::size_t i) {
    return m_entries[i].section == section && EqualNoCase(key.begin, key.end, m_entries[i].key);
  });
  const std::uint32_t item = m_keyTable.slots[slot].item;
  return item != 0 ? item - 1 : std::string::npos;
}

// Entries merged into an earlier one are left out. By the count of each
// section's entries; should memory run out for that, by a sort in place.
void CMemIniFile::Pack() noexcept {
  std::size_t first = 0;
  for (KeyRun& run : m_keyRuns) {
    run.first = first;
    first += run.count;
  }
  try {
    std::vector<Entry> packed(first);
    std::vector<std::size_t> next(m_keyRuns.size());
    for (std::size_t s = 0; s < m_keyRuns.size(); ++s) next[s] = m_keyRuns[s].first;
    for (const Entry& e : m_entries) {
      if (e.section != kMerged) packed[next[e.section]++] = e;
    }
    m_entries.swap(packed);
  } catch (const std::bad_alloc&) {
    // kMerged sorts last.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.section < b.section; });
    m_entries.resize(first);
  }
  m_grouped = true;
}

// Made again for the entries' new places; it has room for them all.
void CMemIniFile::IndexKeys() noexcept {
  std::fill(m_keyTable.slots.begin(), m_keyTable.slots.end(), Slot{0, 0});
  m_keyTable.items = 0;
  for (std::size_t i = 0; i < m_entries.size(); ++i) {
    if (m_keyRuns[m_entries[i].section].indexed) IndexKey(i);
  }
}

void CMemIniFile::ShowEntries() noexcept {
  for (std::size_t s = 0; s < m_sections.size(); ++s) {
    m_sections[s].entries.m_begin = m_entries.data() + m_keyRuns[s].first;
    m_sections[s].entries.m_end = m_sections[s].entries.m_begin + m_keyRuns[s].count;
  }
}

const char* CMemIniFile::GetString(const char* section, const char* key) const {
  if (section == nullptr || key == nullptr) return nullptr;
  const std::string wantedSection = mbcs::TrimBlanks(section);
  const std::string wantedKey = mbcs::TrimBlanks(key);
  if (wantedSection.empty() || wantedKey.empty()) return nullptr;

  const std::size_t index = FindSection(wantedSection);
  if (index == std::string::npos) return nullptr;
  const std::size_t entry = FindKey(index, wantedKey);
  return entry != std::string::npos ? m_entries[entry].value.data() : nullptr;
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
