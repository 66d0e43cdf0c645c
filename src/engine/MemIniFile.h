// In-memory reader of HostSwitch.ini.
//
// The whole file is read once into a list of sections, each a list of
// entries, both in the order of their first appearance. Sections and keys are
// also indexed by their case-folded text, so that a look-up costs the same
// whatever the size of the file and loading grows only with the file. The
// reader keeps the file's bytes: names, keys and values are views into them,
// so that storing an entry copies no text. The reader never writes and never
// logs; it reports only through its results. Texts are code-page-932 byte
// strings. Needs nothing from windows.h.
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
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CMemIniFile {
 public:
  struct Entry {
    std::string_view key;     // as written at its first occurrence
    std::string_view value;   // from its last occurrence; a NUL follows it
    int line = 0;             // the file's line of that occurrence, from 1
    std::size_t section = 0;  // index in GetSections()
  };
  // The entries of one section, in the order of their first appearance;
  // valid until the reader changes or is destroyed.
  class Entries {
   public:
    const Entry* begin() const { return m_begin; }
    const Entry* end() const { return m_end; }
    std::size_t size() const { return static_cast<std::size_t>(m_end - m_begin); }
    bool empty() const { return m_begin == m_end; }
    const Entry& operator[](std::size_t i) const { return m_begin[i]; }

   private:
    friend class CMemIniFile;
    const Entry* m_begin = nullptr;
    const Entry* m_end = nullptr;
  };
  struct Section {
    std::string_view name;  // as written at its first occurrence
    Entries entries;
  };
  struct NumberedValue {
    int number;
    const char* value;  // owned by the reader
    int line;           // the file's line it was read from, from 1
  };

  CMemIniFile() = default;
  // A copy shares the bytes read, which never change once read.
  CMemIniFile(const CMemIniFile& other);
  CMemIniFile& operator=(const CMemIniFile& other);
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
  // A run of bytes of the text being read.
  struct Span {
    const char* begin;
    const char* end;
  };

  // The section a header line names, created only with its first entry.
  struct CurrentSection {
    Span name;
    std::uint32_t hash;  // of the name
    std::size_t index;   // in m_sections, or npos before its first entry
  };

  // One text being read; its bytes may be overwritten where a value ends, to
  // end the value with a NUL.
  struct Reading {
    std::string& text;
    CurrentSection current;
  };

  // One piece of the text (a line, or a part of a longer one) as a single
  // walk over its bytes finds it.
  struct Piece {
    Span line;           // up to its first LF or NUL
    const char* equals;  // the line's first '=', or null
    bool singleBytes;    // no byte of 0x80 or above (a part of a double-byte character) in or just after the line
    const char* end;     // where the next piece starts
    bool lineFeed;       // the piece ends a physical line
  };

  // The entries of one section in m_entries: a run searched key by key while
  // it is short and together, or else indexed: found through the key table,
  // into which a read puts those it added at its end.
  struct KeyRun {
    std::size_t first = 0;  // index of its first entry, while they are together
    std::size_t count = 0;
    bool indexed = false;
  };

  // Items by the hash of their case-folded text: open addressing over a
  // power-of-two table kept at most half full.
  struct Slot {
    std::uint32_t item;  // index + 1, or 0 when free
    std::uint32_t hash;
  };
  struct HashTable {
    std::vector<Slot> slots;
    std::size_t items = 0;
  };

  void Read(std::shared_ptr<std::string> text);
  void ReadLines(std::string& text);
  // The piece that starts at `begin`, of at most `limit - begin` bytes.
  static Piece ScanPiece(const char* begin, const char* limit);
  void ReadLine(Reading& reading, const Piece& piece, int lineNumber);
  // The value as a NUL-terminated view: in place when the byte after it is
  // the reader's own to overwrite, else in a copy of its own.
  std::string_view Terminated(Reading& reading, Span value, const char* pieceEnd);
  std::size_t AddSection(Span name, std::uint32_t hash);
  void Store(std::size_t section, Span key, std::string_view value, int lineNumber);
  // Puts the entries of a section into the key table, to be found there from
  // now on.
  void IndexSection(std::size_t section);
  void IndexKey(std::size_t entry);
  // Index in m_entries of the key `key` (letter case ignored) in a run that
  // is not indexed, or npos.
  std::size_t FindInRun(const KeyRun& run, Span key) const;
  // Index in m_sections of the section named `name` (letter case ignored;
  // `hash` is the name's), or npos.
  std::size_t FindSection(Span name, std::uint32_t hash) const;
  std::size_t FindSection(const std::string& name) const;
  // Index in m_entries of the key `key` of `section` (letter case ignored),
  // or npos.
  std::size_t FindKey(std::size_t section, const std::string& key) const;
  // Ends a read that added the entries from `firstNew` on, also one that ran
  // out of memory.
  void Finish(std::size_t firstNew) noexcept;
  // Puts the keys added to indexed sections from `firstNew` on into the key
  // table, merging each repeated one into its first; true when one was.
  bool MergeRepeatedKeys(std::size_t firstNew) noexcept;
  // Puts the entries of each section together, keeping their order.
  void Pack() noexcept;
  void IndexKeys() noexcept;
  // Points each section at its entries.
  void ShowEntries() noexcept;

  std::vector<Section> m_sections;
  std::vector<KeyRun> m_keyRuns;    // one per section
  std::vector<Entry> m_entries;     // grouped by section, in the order of m_sections
  bool m_grouped = true;            // false while a read adds to a section left before
  std::size_t m_uncheckedKeys = 0;  // added to indexed sections, not in the key table yet
  HashTable m_sectionTable;
  HashTable m_keyTable;  // entries of the indexed sections
  // The bytes every view points into: the texts read, and values that could
  // not be ended with a NUL in place.
  std::vector<std::shared_ptr<const std::string>> m_texts;
  std::string m_path;
};
