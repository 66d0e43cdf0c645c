// In-memory reader of HostSwitch.ini.
//
// The whole file is read once into a list of sections, each a list of
// entries, both in the order of their first appearance; look-ups walk them in
// that order. The reader never writes and never logs; it reports only through
// its results. Texts are code-page-932 byte strings. Needs nothing from
// windows.h.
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
#include <vector>

class CMemIniFile {
 public:
  struct Entry {
    std::string key;    // as written at its first occurrence
    std::string value;  // from its last occurrence
  };
  struct Section {
    std::string name;  // as written at its first occurrence
    std::vector<Entry> entries;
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

  const std::string& GetPath() const { return m_path; }
  const std::vector<Section>& GetSections() const { return m_sections; }

 private:
  template <typename Source>
  void ReadLines(Source& source);
  void ReadLine(std::string& line, std::string& currentSection);
  void Store(const std::string& section, std::string key, std::string value);

  std::vector<Section> m_sections;
  std::string m_path;
};
