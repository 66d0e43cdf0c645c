// The configuration reader. Japanese characters are written as byte escapes
// (code page 932):
//   \x81\x40 full-width blank   \x8E\x81 shi (second byte 0x81)
//   \x83\x5D katakana zo (second byte ']')
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/MemIniFile.h"

namespace {

using namespace std::string_literals;

// Passes the length along with the text, so a NUL inside it reaches the reader. It uses EXPECT
// because an ASSERT cannot stand in a function that returns a value.
CMemIniFile Read(const std::string& text) {
  CMemIniFile ini;
  EXPECT_TRUE(ini.LoadFromMemory(text.data(), text.size()));
  return ini;
}

// A null pointer shows as "<none>", so that a table can expect it.
std::string Lookup(const CMemIniFile& ini, const char* section, const char* key) {
  const char* value = ini.GetString(section, key);
  return value ? value : "<none>";
}

struct LookupCase {
  const char* section;
  const char* key;
  const char* expected;
};

void ExpectLookups(const CMemIniFile& ini, std::initializer_list<LookupCase> cases) {
  for (const LookupCase& c : cases) {
    // Null names are replaced for the trace only, since a std::string cannot be made from a null
    // pointer; Lookup still gets them as they are.
    SCOPED_TRACE(std::string("[") + (c.section ? c.section : "(null)") + "] " +
                 (c.key ? c.key : "(null)"));
    EXPECT_EQ(Lookup(ini, c.section, c.key), c.expected);
  }
}

TEST(MemIniFileTest, SectionHeaders) {
  // Entries go to the last valid header. As "[CLIENT" is none, x=1 falls to SERVER, and "[server]"
  // later continues that same section. An empty or blank name closes the current section without
  // opening another, so the entries after it are dropped. Names lose blanks on both sides, the
  // full-width one included.
  const CMemIniFile ini = Read(
      "before=ignored\r\n"
      "[SERVER] remark\r\n"
      "a=1\r\n"
      "[CLIENT\r\n"  // no ']': no header, and without '=' no entry either
      "x=1\r\n"
      "[ \x81\x40SERVER2\t]\r\n"
      "b=2\r\n"
      "[server]\r\n"
      "c=3\r\n"
      "[]\r\n"
      "lost=1\r\n"
      "[  ]\r\n"
      "lost2=1\r\n"
      "\x81\x40 [\x83\x5D]\r\n"
      "zo=1\r\n");
  ExpectLookups(ini, {
                         {"SERVER", "a", "1"},
                         {"SERVER", "x", "1"},
                         {"CLIENT", "x", "<none>"},
                         {"SERVER", "c", "3"},
                         {"SERVER2", "b", "2"},
                         {"SERVER", "before", "<none>"},
                         {"\x83\x5D", "zo", "1"},
                     });
  // SERVER, SERVER2 and the katakana one: neither the repeated header nor the empty names add a
  // section.
  ASSERT_EQ(ini.GetSections().size(), 3u);
  EXPECT_EQ(ini.GetSections()[0].name, "SERVER");  // as first written
  EXPECT_EQ(ini.GetSections()[0].entries.size(), 3u);  // a, x, c: nothing of "lost"
  EXPECT_EQ(ini.GetSections()[1].entries.size(), 1u);
}

TEST(MemIniFileTest, EntryLines) {
  // The s suffix at the end applies to the whole joined literal and makes it a std::string with
  // its full length, so the two NULs inside do not cut it short.
  const CMemIniFile ini = Read(
      "[S]\n"
      ";comment=1\n"
      "  ;x=1\n"
      "Key = a=b\n"
      "=nokey\n"
      " \t= nokey\n"
      "empty=\n"
      "no equals sign\n"
      "dup=first\n"
      "DUP=second\n"
      "sep=\"\\\"\n"
      "quoted = \" a \" \n"
      "semi=a;b\n"
      "fw=\x81\x40value\x81\x40\n"
      "at=\x8E\x81@\n"
      "tab=\tv\t\r\n"
      "cr=a\rb\n"
      "nul=ab\0cd\n"
      "[X\0]\n"  // ends at the NUL: no header
      "after=nul\n"
      "last=no line end"s);
  // A ';' makes a comment only as the first byte of a line; after blanks it belongs to the key,
  // hence ";x". The line is split at its first '=', so "Key = a=b" gives "a=b". Quotes stay in the
  // value, and blanks inside them are not trimmed. A NUL ends its own line only, as the entries
  // after it are still found.
  ExpectLookups(ini, {
                         {"S", ";comment", "<none>"},
                         {"S", ";x", "1"},
                         {"S", "Key", "a=b"},
                         {"S", "empty", ""},
                         {"S", "no equals sign", "<none>"},
                         {"S", "dup", "second"},
                         {"S", "sep", "\"\\\""},
                         {"S", "quoted", "\" a \""},
                         {"S", "semi", "a;b"},
                         {"S", "fw", "value"},
                         {"S", "at", "\x8E\x81@"},
                         {"S", "tab", "v"},
                         {"S", "cr", "a\rb"},
                         {"S", "nul", "ab"},
                         {"S", "after", "nul"},
                         {"S", "last", "no line end"},
                     });
  const auto& entries = ini.GetSections().at(0).entries;
  // Stops the test here if there are too few entries, because the indexes below would run past the
  // end.
  ASSERT_GE(entries.size(), 4u);
  EXPECT_EQ(entries[0].key, ";x");
  EXPECT_EQ(entries[1].key, "Key");
  EXPECT_EQ(entries[2].key, "empty");
  EXPECT_EQ(entries[3].key, "dup");  // first spelling, first place, last value
  EXPECT_EQ(entries[3].value, "second");
}

TEST(MemIniFileTest, GetStringArguments) {
  const CMemIniFile ini = Read("[SYSTEM]\r\nVer=100\r\nEmpty=\r\n");
  // Section and key are trimmed and matched without regard to case, just like the names in the
  // file. A name that is null or blank after trimming finds nothing, and a longer name does not
  // match by its beginning.
  ExpectLookups(ini, {
                         {"SYSTEM", "Ver", "100"},
                         {" system\x81\x40", "\tVER ", "100"},
                         {"SYSTEM", "Empty", ""},
                         {nullptr, "Ver", "<none>"},
                         {"SYSTEM", nullptr, "<none>"},
                         {" \x81\x40", "Ver", "<none>"},
                         {"SYSTEM", "\t", "<none>"},
                         {"SYSTEMX", "Ver", "<none>"},
                         {"SYSTEM", "Version", "<none>"},
                     });
}

TEST(MemIniFileTest, LongLinesAreReadInPiecesOf4095Bytes) {
  const std::string value(4093, 'v');  // "a=" and these make 4095 bytes
  // A piece that is full ends as if a line ended there, and the rest is read as a line of its own.
  // So "b=2" becomes an entry, and ";e=3" a comment because its ';' comes first in the piece. The
  // line of f makes three pieces: f with its value, 4095 bytes of x without '=', and "g=4".
  const CMemIniFile ini = Read("[S]\r\n"
                               "a=" + value + "b=2\r\n"
                               "d=" + value + ";e=3\r\n"  // the second piece is a comment
                               "f=" + value + std::string(4095, 'x') + "g=4\r\n");
  ExpectLookups(ini, {
                         {"S", "a", value.c_str()},
                         {"S", "b", "2"},
                         {"S", "d", value.c_str()},
                         {"S", ";e", "<none>"},
                         {"S", "g", "4"},
                     });
  ASSERT_EQ(ini.GetSections().size(), 1u);
  // The entries are a, b, d, f and g.
  EXPECT_EQ(ini.GetSections()[0].entries.size(), 5u);  // f's second piece has no '='
}

// The numbered lines of a section, found by asking for every number from 0
// up to count - 1 as the section loader once did.
std::vector<std::string> LinesOneByOne(const CMemIniFile& ini, const char* section, int count) {
  std::vector<std::string> lines;
  for (int i = 0; i < count; ++i) {
    // The number is written without sign or leading zeros, so keys such as "007" and "+3" are
    // never asked for. Missing and empty values are both skipped.
    const char* value = ini.GetString(section, std::to_string(i).c_str());
    if (value != nullptr && *value != '\0') lines.push_back(value);
  }
  return lines;
}

// Gives the values in the order GetNumberedValues returns them, and checks that each number leads
// back to the same value through GetString.
std::vector<std::string> NumberedLines(const CMemIniFile& ini, const char* section, int count) {
  std::vector<std::string> lines;
  for (const CMemIniFile::NumberedValue& v : ini.GetNumberedValues(section, count)) {
    EXPECT_EQ(ini.GetString(section, std::to_string(v.number).c_str()), v.value);
    lines.push_back(v.value);
  }
  return lines;
}

TEST(MemIniFileTest, NumberedValuesAreTheKeysBelowCountInNumericOrder) {
  const CMemIniFile ini = Read(
      "[S]\r\n"
      "10=ten\r\n"
      "2=two\r\n"
      "0=zero\r\n"
      "1=\r\n"           // empty: skipped
      "007=leading\r\n"  // not how %d writes 7
      "+3=sign\r\n"
      " 4 =four\r\n"  // trimmed to 4
      "5x=five\r\n"
      "2=two again\r\n"  // the later value wins, in the first place
      "-1=minus\r\n"
      "2147483646=last\r\n"
      "2147483647=beyond\r\n"
      "99999999999=huge\r\n"
      "[s]\r\n"
      "3=three\r\n");  // the same section continued
  // The counts lie around the edges: -1 and 0 give nothing, 4 is the first to take in key 3, 5 the
  // first to take in key 4, and 11 the first to take in key 10.
  for (int count : {-1, 0, 1, 3, 4, 5, 11, 12, 40}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(NumberedLines(ini, "S", count), LinesOneByOne(ini, "S", count));
  }
  // The order is numeric, not that of the file. Key 1 is missing because it is empty, and "three"
  // comes from the continued section, not from "+3".
  const std::vector<std::string> all = {"zero", "two again", "three", "four", "ten", "last"};
  // Key 2147483646 is the last one below this count; 2147483647 equals it and is left out. The
  // result is compared with a fixed list, as asking for each number in turn would take far too
  // long.
  EXPECT_EQ(NumberedLines(ini, " s\x81\x40", 2147483647), all);
  EXPECT_TRUE(ini.GetNumberedValues("T", 10).empty());
  EXPECT_TRUE(ini.GetNumberedValues(nullptr, 10).empty());
  EXPECT_TRUE(ini.GetNumberedValues(" ", 10).empty());
}

TEST(MemIniFileTest, LookUpsAnswerAsBeforeOnManyEntries) {
  // Many sections and keys, with repeats in another letter case: every
  // look-up finds the first spelling's place with the last value.
  std::string text;
  // Sections s and s + 25 share a number but differ in parity, so the second round spells "[SEC3]"
  // where the first wrote "[Sec3]". It replaces the values of all 40 keys and adds none.
  for (int s = 0; s < 50; ++s) {
    text += (s % 2 ? "[Sec" : "[SEC") + std::to_string(s % 25) + "]\r\n";
    for (int k = 0; k < 40; ++k) text += (k % 3 ? "key" : "KEY") + std::to_string(k) + "=" + std::to_string(s) + "\r\n";
  }
  const CMemIniFile ini = Read(text);
  ASSERT_EQ(ini.GetSections().size(), 25u);
  for (int s = 0; s < 25; ++s) {
    const CMemIniFile::Section& section = ini.GetSections()[s];
    EXPECT_EQ(section.name, (s % 2 ? "Sec" : "SEC") + std::to_string(s));  // as first written
    ASSERT_EQ(section.entries.size(), 40u);
    EXPECT_EQ(section.entries[0].key, "KEY0");
    EXPECT_EQ(section.entries[1].key, "key1");
    // The third spelling "sec" was never written. For s = 3 the value is 28, from the second
    // round.
    EXPECT_EQ(Lookup(ini, ("sec" + std::to_string(s)).c_str(), "Key39"), std::to_string(s + 25));
  }
}

// A second read adds to the sections of the first; a copy holds everything
// on its own, also once the original is gone.
TEST(MemIniFileTest, SecondReadAddsAndCopiesStandAlone) {
  auto original = std::make_unique<CMemIniFile>(Read("[A]\r\nx=1\r\n[B]\r\ny=2\r\n"));
  // Continues A under another spelling: X replaces the value of x but not its name or place, z is
  // added behind it, and C is a new section.
  const std::string more = "[a]\r\nX=one\r\nz=3\r\n[C]\r\nw=4\r\n";
  ASSERT_TRUE(original->LoadFromMemory(more.data(), more.size()));
  CMemIniFile assigned;
  // Assigns to an object that already exists, while the next line uses the copy constructor, so
  // both ways of copying are tested.
  assigned = *original;
  const CMemIniFile copied(*original);
  // Each copy needs storage of its own, or it would point into the original that is destroyed
  // next.
  EXPECT_NE(copied.GetSections().at(0).entries.data(), original->GetSections().at(0).entries.data());
  original.reset();

  // The cast gives both pointers the same type, which the braced list needs.
  for (const CMemIniFile* ini : {&copied, static_cast<const CMemIniFile*>(&assigned)}) {
    ASSERT_EQ(ini->GetSections().size(), 3u);
    const std::vector<CMemIniFile::Entry>& a = ini->GetSections()[0].entries;
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].key, "x");
    EXPECT_EQ(a[0].value, "one");
    EXPECT_EQ(a[0].line, 2);  // of the second text
    EXPECT_EQ(a[1].key, "z");
    ExpectLookups(*ini, {{"A", "x", "one"}, {"B", "y", "2"}, {"C", "w", "4"}, {"A", "w", "<none>"}});
  }
}

TEST(MemIniFileTest, EmptyInputLoadsWithNoSections) {
  for (const char* text : {"", "\r\n", ";only a comment\r\n", "\x81\x40\t \r\n"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(Read(text).GetSections().empty());
  }
}

// Tests of Load on a real file. All of them share one path, so each must leave it absent for the
// test that expects no file.
class MemIniFileLoadTest : public ::testing::Test {
 protected:
  // The result is ignored, because a test that never wrote the file has nothing to remove.
  void TearDown() override { std::remove(m_path.c_str()); }

  void Write(const std::string& bytes) {
    // Binary mode keeps line ends and the Ctrl-Z byte exactly as the test gives them.
    std::FILE* file = std::fopen(m_path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }

  std::string m_path = ::testing::TempDir() + "MemIniFileLoadTest.ini";
};

TEST_F(MemIniFileLoadTest, LoadsAFileAndKeepsItsPath) {
  Write(";HostSwitch.ini\r\n"
        "[SYSTEM]\r\n"
        "Ver=100\r\n"
        "[SERVER]\r\n"
        "COUNT=1\r\n"
        "0=INI,<KORVANIDIR>\\bin\\HGAgent.ini,Server,Hostname,0,\"\",0\r\n");
  CMemIniFile ini;
  ASSERT_TRUE(ini.Load(m_path.c_str()));
  EXPECT_EQ(ini.GetPath(), m_path);
  // The placeholder in angle brackets, the commas and the quotes come back untouched: the reader
  // only splits at the first '=' and trims.
  ExpectLookups(ini, {
                         {"system", "ver", "100"},
                         {"SERVER", "0", "INI,<KORVANIDIR>\\bin\\HGAgent.ini,Server,Hostname,0,\"\",0"},
                     });
}

// The file is read as text: a Ctrl-Z (0x1A) ends it, as it ends a file read
// in text mode, whatever follows.
TEST_F(MemIniFileLoadTest, CtrlZEndsTheFile) {
  Write("[S]\r\n"
        "a=1\r\n"
        "b=2\x1A\r\n"
        "c=3\r\n");
  CMemIniFile ini;
  ASSERT_TRUE(ini.Load(m_path.c_str()));
  // The value of b ends before the Ctrl-Z, which is not part of it, and the line of c is never
  // read.
  ExpectLookups(ini, {
                         {"S", "a", "1"},
                         {"S", "b", "2"},
                         {"S", "c", "<none>"},
                     });
}

TEST_F(MemIniFileLoadTest, EmptyFileLoads) {
  // Creates a file of no bytes, so that an empty file is told apart from a missing one, which
  // fails to load.
  Write("");
  CMemIniFile ini;
  EXPECT_TRUE(ini.Load(m_path.c_str()));
  EXPECT_TRUE(ini.GetSections().empty());
}

TEST_F(MemIniFileLoadTest, NoPathOrNoFileFails) {
  CMemIniFile ini;
  EXPECT_FALSE(ini.Load(nullptr));
  EXPECT_FALSE(ini.Load(""));
  EXPECT_FALSE(ini.Load(m_path.c_str()));  // not written
  // The path is kept although the load failed, so a caller can still name the file it could not
  // read.
  EXPECT_EQ(ini.GetPath(), m_path);
  EXPECT_TRUE(ini.GetSections().empty());
}

}  // namespace
