// In-memory reader of HostSwitch.ini.
//
// The whole file is read once into a list of sections, each a list of
// entries, both in the order of their first appearance. Sections, and the
// keys of a section of more than a few, are also found through hash maps of
// their case-folded text, so that a look-up costs the same whatever the size
// of the file and loading grows only with the file. The reader keeps the file's bytes: names, keys and values are
// views into them, so that storing an entry copies no text. The reader never
// writes and never logs; it reports only through its results. Texts are
// code-page-932 byte strings. Needs nothing from windows.h.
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
// A line holding a NUL byte ends at that byte, as a zero-terminated line does;
// a Ctrl-Z (0x1A) ends the whole text, as it ends a file read in text mode.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CMemIniFile {
 public:
  struct Entry {
    std::string_view key;     // as written at its first occurrence
    std::string_view value;   // from its last occurrence; a NUL follows it
    int line = 0;             // the file's line of that occurrence, from 1
    std::size_t section = 0;  // index in GetSections()
  };
  struct Section {
    std::string_view name;       // as written at its first occurrence
    std::vector<Entry> entries;  // in the order of their first appearance
  };
  struct NumberedValue {
    int number;
    const char* value;  // owned by the reader
    int line;           // the file's line it was read from, from 1
  };

  // Reads the file at `path` (an ANSI path) into the sections. False when
  // `path` is null or empty, when the file cannot be opened for reading, or
  // when memory runs out, which leaves no section at all; true otherwise, an
  // empty file included. Meant to be called once per object: a second call
  // adds to what is already there.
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
  // Names and keys match when mbcs::EqualNoCase says so; the hash folds every
  // byte that is a letter, which gives such texts the same hash.
  struct FoldedHash {
    std::size_t operator()(std::string_view text) const;
  };
  struct FoldedEqual {
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // Where a name or key is, by its folded text.
  using Index = std::unordered_map<std::string_view, std::size_t, FoldedHash, FoldedEqual>;

  // The section that the last header of the text being read names; it is
  // made with its first entry.
  struct CurrentSection {
    std::string_view name;
    std::size_t index = std::string::npos;  // in m_sections, before its first entry npos
  };

  void Read(std::shared_ptr<std::string> text);
  // One line of `text` (a physical line, or a piece of a longer one) that
  // ends before `pieceEnd`, where the next piece starts.
  void ReadLine(std::string& text, std::string_view line, std::size_t pieceEnd, int lineNumber,
                CurrentSection& current);
  // The value as a NUL-terminated view: in place when the byte after it is
  // the reader's own to overwrite, else in a copy of its own.
  std::string_view Terminated(std::string& text, std::string_view value, std::size_t pieceEnd);
  std::size_t FindSection(std::string_view name) const;
  std::size_t AddSection(std::string_view name);
  // Merges the entries a read added to each section from `firstAdded` on
  // (sections it made from their first entry) into those before them: a
  // repeated key gives its value and line to its first entry and goes.
  void MergeRepeatedKeys(const std::vector<std::size_t>& firstAdded);
  // The index of `key` among the first `count` entries of `section`, or npos.
  std::size_t FindKey(std::size_t section, std::string_view key, std::size_t count) const;
  // The same; when `key` is not there, npos, and from now on `key` is found
  // as the `count`th entry.
  std::size_t FindOrAddKey(std::size_t section, std::string_view key, std::size_t count);

  std::vector<Section> m_sections;
  Index m_sectionIndex;  // index in m_sections by name
  // One per section: the index in its entries by key, empty while the section
  // is searched key by key.
  std::vector<Index> m_keyIndex;
  // The bytes every view points into: the texts read, and values that could
  // not be ended with a NUL in place.
  std::vector<std::shared_ptr<const std::string>> m_texts;
  std::string m_path;
};
