// In-memory reader of HostSwitch.ini.
//
// The whole file is read once into a list of sections, each a list of
// entries, both in the order of their first appearance. Sections and keys are
// also indexed by their case-folded text, so that a look-up costs the same
// whatever the size of the file and loading grows only with the file. The
// reader never writes and never logs; it reports only through its results.
// Texts are code-page-932 byte strings. Needs nothing from windows.h.
//
// Reading rules, per line of at most 4095 bytes (a longer physical line is read
// in pieces, each piece handled as a line of its own; lines end with CR LF or
// LF):
//   - a line whose very first byte is ';' is a comment;
//   - the line is trimmed of CR/LF, then of blanks (blank, full-width blank,
//     tab), as whole characters; an empty line is skipped;
//   - "[name]..." (a '[' first and a ']' after it) makes the trimmed text up to
//     the first ']' the current section; an empty name ignores the lines after
//     it until the next header;
//   - inside a section, "key=value" (split at the first '=', both trimmed) is
//     an entry; no '=' or an empty key skips the line;
//   - sections and keys match without regard to the case of single-byte
//     letters; a repeated section continues the first one, and a repeated key
//     replaces the value in place.
// A line holding a NUL byte ends at that byte, as a zero-terminated line does.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

class CMemIniFile {
 public:
  struct Entry {
    std::string key;    // as written at its first occurrence
    std::string value;  // from its last occurrence
    int line = 0;       // the file's line of that occurrence, from 1
  };
  struct Section {
    std::string name;  // as written at its first occurrence
    std::vector<Entry> entries;
  };
  struct NumberedValue {
    int number;
    const std::string* value;  // owned by the reader
    int line;                  // the file's line it was read from, from 1
  };

  CMemIniFile() = default;
  CMemIniFile(const CMemIniFile&) = default;
  CMemIniFile& operator=(const CMemIniFile&) = default;
  CMemIniFile(CMemIniFile&&) = default;
  CMemIniFile& operator=(CMemIniFile&&) = default;
  virtual ~CMemIniFile() = default;

  // Reads the file at `path` (an ANSI path) into the sections. False when
  // `path` is null or empty, when the file cannot be opened for reading, or
  // when memory runs out; true otherwise, an empty file included. Meant to be
  // called once per object: a second call adds to what is already there.
  bool Load(const char* path);

  // Reads `size` bytes at `data` exactly as Load reads a file's contents.
  // The path is left as it is. False only when memory runs out.
  bool LoadFromMemory(const char* data, std::size_t size);

  // The value of `key` in `section`, owned by this object and valid until it
  // changes or is destroyed; an existing key with an empty value gives "".
  // Null when either argument is null or empty after trimming of blanks, or
  // when the section or the key does not exist.
  const char* GetString(const char* section, const char* key) const;

  // The values of the keys "0" to "<count - 1>" of `section` (keys written as
  // "%d" writes the numbers) that exist and are not empty, in numeric order:
  // the same values as GetString(section, "0") ... GetString(section,
  // "<count - 1>") without the empty ones, found by a walk over the keys that
  // exist, so that a huge count costs nothing.
  std::vector<NumberedValue> GetNumberedValues(const char* section, int count) const;

  const std::string& GetPath() const { return m_path; }
  const std::vector<Section>& GetSections() const { return m_sections; }

 private:
  // Index of a section by its case-folded name; one per section, in the
  // order of m_sections.
  using Index = std::unordered_map<std::string, std::size_t>;

  // Index of one section's entries by the hash of their case-folded keys:
  // open addressing over a power-of-two table, so that storing an entry
  // needs no folded copy of its key and no allocation of its own. Left empty
  // while the section is small enough to search key by key.
  struct KeyTable {
    std::vector<std::size_t> slots;   // entry index + 1, or 0 when free
    std::vector<std::size_t> hashes;  // of each entry's folded key
  };

  // A run of bytes of the text being read.
  struct Span {
    const char* begin;
    const char* end;
  };

  // The section a header line names, created only with its first entry.
  struct CurrentSection {
    std::string name;
    std::size_t index;  // in m_sections, or npos before its first entry
  };

  void ReadLines(const char* data, std::size_t size);
  void ReadLine(Span line, int lineNumber, CurrentSection& current);
  std::size_t AddSection(const std::string& name);
  void Store(std::size_t section, Span key, Span value, int lineNumber);
  void IndexKeys(std::size_t section);
  // Index in the section's entries of the key `key` (letter case ignored), or
  // npos.
  std::size_t FindKey(std::size_t section, Span key) const;
  static void Place(KeyTable& table, std::size_t hash, std::size_t entry);
  // Index in m_sections of the section named `name` (letter case ignored), or
  // npos; an empty name names none.
  std::size_t SectionIndex(const std::string& name) const;

  std::vector<Section> m_sections;
  Index m_sectionIndex;
  std::vector<KeyTable> m_keyIndex;
  std::string m_path;
};
