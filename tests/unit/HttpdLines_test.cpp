// The httpd.conf line reader: lines cut from pieces of the file, never inside
// a double-byte character.
#include "targets/HttpdLines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// Bytes in memory whose pieces are recorded: offset and size of each read.
class RecordedPieces : public httpd::PieceSource {
 public:
  explicit RecordedPieces(const std::string& bytes) : bytes_(bytes) {}
  std::uint32_t ReadPiece(std::uint32_t offset, char* buffer, std::uint32_t size, std::uint32_t* read) override {
    offsets.push_back(offset);
    sizes.insert(size);
    return bytes_.ReadPiece(offset, buffer, size, read);
  }
  std::vector<std::uint32_t> offsets;
  std::set<std::uint32_t> sizes;

 private:
  httpd::MemoryPieceSource bytes_;
};

TEST(HttpdLines, PiecesNeverEndInsideADoubleByteCharacter) {
  struct Case {
    std::string bytes;
    std::vector<std::uint32_t> offsets;
  } cases[] = {
      // Byte 255 begins "あ": it is left for the second piece.
      {std::string(255, 'a') + "\x82\xA0"
                               "z\r\n",
       {0, 255}},
      // Byte 255 is the second byte of "ぁ" (0x82 0x9F), in the lead-byte range.
      {std::string(254, 'a') + "\x82\x9F"
                               "z\r\n",
       {0, 256}},
      // A lone lead byte as the file's last byte is a byte like any other.
      {std::string(10, 'a') + "\x82", {0, 11}},
  };
  for (const Case& c : cases) {
    RecordedPieces pieces(c.bytes);
    std::uint32_t position = 0;
    std::string line;
    EXPECT_EQ(0u, httpd::ReadLine(pieces, position, line));
    EXPECT_EQ(c.bytes.substr(0, c.bytes.find('\r')), line);
    EXPECT_EQ(c.offsets, pieces.offsets);
    EXPECT_EQ(std::set<std::uint32_t>{256}, pieces.sizes);
  }
}

}  // namespace
