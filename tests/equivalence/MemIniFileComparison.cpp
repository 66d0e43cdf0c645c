// The configuration reader against an earlier one (ReferenceMemIniFile, the
// reader of another commit under another name, which scripts/compare-reader.sh
// extracts): both read the same generated texts and must give the same
// sections, entries, values, lines and answers.
//
//   MemIniFileComparison SEED TEXTS
//
// The texts are of three kinds in turn: lines of sections and keys with
// repeated keys in other letter cases (up to 200 lines), short lines with
// double-byte characters and odd bytes, and any sequence of such pieces.
// Some get a line longer than 4095 bytes; some are read a second time into the
// same object; each comparison is made again on copies once the originals are
// gone. The first text that differs is written to reader-difference.bin and
// ends the program with 1.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/MemIniFile.h"
#include "engine/ReferenceMemIniFile.h"

namespace {

using Probes = std::vector<std::pair<std::string, std::string>>;

constexpr int kCounts[] = {0, 3, 10, 64, 2147483647};  // for GetNumberedValues
constexpr std::size_t kMaxLineBytes = 4095;
constexpr unsigned kLongLineOneIn = 50;
constexpr unsigned kSecondReadOneIn = 4;

// Pieces the texts are made of; "\0" stands for a NUL byte.
const char* const kPieces[] = {
    "[", "]", "=", ";", " ", "\t", "\x81\x40", "\r", "\n", "\r\n", "\\0", "\x1A", "a", "A", "b", "B", "0", "1", "2",
    "01", "\x83\x41", "\x83\x61", "\x81", "\x81]", "\x81=", "[s]", "[S]", "[ s ]", "k", "K", "x=y", "\xE0", "@",
    "\x9F\x5D", "10", "2147483647", "2147483648"};
constexpr std::size_t kPieceCount = sizeof kPieces / sizeof kPieces[0];

[[noreturn]] void Differ(const std::string& text, const char* what) {
  if (std::FILE* f = std::fopen("reader-difference.bin", "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  std::printf("the readers differ in %s on a text of %zu bytes (reader-difference.bin)\n", what, text.size());
  std::exit(1);
}

template <typename A, typename B>
void Compare(const A& a, const B& b, const std::string& text, const Probes& probes) {
  if (a.GetSections().size() != b.GetSections().size()) Differ(text, "the number of sections");
  for (std::size_t s = 0; s < a.GetSections().size(); ++s) {
    const auto& sa = a.GetSections()[s];
    const auto& sb = b.GetSections()[s];
    if (sa.name != sb.name || sa.entries.size() != sb.entries.size()) Differ(text, "a section");
    for (std::size_t e = 0; e < sa.entries.size(); ++e) {
      const auto& ea = sa.entries[e];
      const auto& eb = sb.entries[e];
      if (ea.key != eb.key || ea.value != eb.value || ea.line != eb.line || ea.section != eb.section) {
        Differ(text, "an entry");
      }
      if (std::string(ea.value.data()) != std::string(eb.value.data())) Differ(text, "a value's end");
    }
    const std::string name(sa.name);
    for (int count : kCounts) {
      const auto na = a.GetNumberedValues(name.c_str(), count);
      const auto nb = b.GetNumberedValues(name.c_str(), count);
      if (na.size() != nb.size()) Differ(text, "the numbered values");
      for (std::size_t i = 0; i < na.size(); ++i) {
        if (na[i].number != nb[i].number || std::string(na[i].value) != nb[i].value || na[i].line != nb[i].line) {
          Differ(text, "a numbered value");
        }
      }
    }
  }
  for (const auto& [section, key] : probes) {
    const char* va = a.GetString(section.c_str(), key.c_str());
    const char* vb = b.GetString(section.c_str(), key.c_str());
    if ((va == nullptr) != (vb == nullptr) || (va != nullptr && std::string(va) != vb)) Differ(text, "GetString");
  }
}

class Texts {
 public:
  explicit Texts(unsigned seed) : random_(seed) {}

  std::string Next(int kind) {
    std::string text = kind == 0 ? ManyKeys() : kind == 1 ? OddLines() : AnyPieces();
    if (OneIn(kLongLineOneIn)) {
      const std::size_t length = kMaxLineBytes * (1 + Below(2)) + Below(5) - 2;
      text.insert(Below(text.size() + 1), std::string(length, 'x') + (OneIn(2) ? "=v\r\n" : ""));
    }
    return text;
  }
  Probes ProbesFor() {
    Probes probes;
    for (int i = 0; i < 6; ++i) probes.emplace_back(Piece(), Piece());
    probes.emplace_back("s", "k");
    probes.emplace_back(" S ", "K");
    probes.emplace_back("\x83\x41", "a");
    return probes;
  }
  bool OneIn(unsigned n) { return Below(n) == 0; }

 private:
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(random_() % n); }
  std::string Piece() {
    const std::string piece = kPieces[Below(kPieceCount)];
    return piece == "\\0" ? std::string(1, '\0') : piece;
  }
  std::string Maybe(unsigned oneIn) { return OneIn(oneIn) ? Piece() : std::string(); }

  // Up to 200 lines in four sections, keys 0 to 19 and a to t in either case.
  std::string ManyKeys() {
    static const char* const kSections[] = {"s", "S", "t", "u"};
    std::string text;
    for (std::size_t line = 0, lines = Below(200); line < lines; ++line) {
      if (OneIn(40)) {
        text += std::string("[") + kSections[Below(4)] + "]";
      } else {
        const std::size_t k = Below(40);
        const std::string key = k < 20 ? std::to_string(k) : std::string(1, static_cast<char>((OneIn(2) ? 'a' : 'A') + k - 20));
        text += key + "=" + std::to_string(line) + Maybe(20);
      }
      text += "\r\n";
    }
    return text;
  }
  // Up to 30 lines with double-byte names and keys, blanks and odd bytes.
  std::string OddLines() {
    static const char* const kSections[] = {"s", "S", "t", "\x83\x41", "\x83\x61", ""};
    static const char* const kKeys[] = {"0", "1", "2", "k", "K", "01", "\x83\x41", "\x83\x61"};
    std::string text;
    for (std::size_t line = 0, lines = Below(30); line < lines; ++line) {
      if (OneIn(5)) {
        text += std::string(OneIn(2) ? " " : "") + "[" + kSections[Below(6)] + Maybe(3) + "]" + Maybe(3);
      } else {
        text += Maybe(4) + kKeys[Below(8)] + Maybe(4) + "=" + Maybe(2) + "v" + std::to_string(line) + Maybe(3);
      }
      text += OneIn(3) ? "\n" : "\r\n";
    }
    return text;
  }
  std::string AnyPieces() {
    std::string text;
    for (std::size_t i = 0, pieces = Below(60); i < pieces; ++i) text += Piece();
    return text;
  }

  std::mt19937 random_;
};

}  // namespace

int main(int argc, char** argv) {
  const unsigned seed = argc > 1 ? static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10)) : 1;
  const long texts = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100000;
  Texts made(seed);
  for (long i = 0; i < texts; ++i) {
    const std::string text = made.Next(static_cast<int>(i % 3));
    const Probes probes = made.ProbesFor();
    ReferenceMemIniFile reference;
    CMemIniFile reader;
    reference.LoadFromMemory(text.data(), text.size());
    reader.LoadFromMemory(text.data(), text.size());
    if (made.OneIn(kSecondReadOneIn)) {
      const std::string second = "[s]\r\nK=2\r\n" + text.substr(0, text.size() / 2);
      reference.LoadFromMemory(second.data(), second.size());
      reader.LoadFromMemory(second.data(), second.size());
    }
    Compare(reader, reference, text, probes);
    const CMemIniFile readerCopy = reader;
    const ReferenceMemIniFile referenceCopy = reference;
    reader = CMemIniFile();
    reference = ReferenceMemIniFile();
    Compare(readerCopy, referenceCopy, text, probes);
  }
  std::printf("the same on %ld texts (seed %u)\n", texts, seed);
  return 0;
}
