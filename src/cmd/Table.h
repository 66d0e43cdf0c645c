// The console table: a few narrow columns (line number, kind, outcome...)
// beside a block of longer texts (target, current and new value...), each
// text wrapped to the room that is left so that a row stays within an
// 80-column console window. A text longer than a few lines is cut and ends
// with a marker; the CSV has it whole. Control characters are shown in caret
// notation (mbcs::Visible), so that a value cannot break the table's lines. Texts are code page 932: a double-byte
// character takes two columns, and is never split.
#pragma once

#include <string>
#include <vector>

namespace table {

// One column less than the window, so that a full line does not make the
// console wrap on its own.
constexpr int kLineWidth = 79;
// Lines a text of the block may take before it is cut.
constexpr int kMaxTextLines = 4;
constexpr char kCutMarker[] = "...";

struct Column {
  std::string header;
  int width = 0;
  bool alignRight = false;
};

// One text of a row's block, with its label ("current: ") in front of the
// first line and the continuation lines indented as far.
struct BlockText {
  std::string label;
  std::string text;
};

struct Row {
  std::vector<std::string> cells;  // one per column
  std::vector<BlockText> block;    // texts without content are left out
};

// Columns the text takes on a console: 1 per single-byte, 2 per double-byte character.
int DisplayWidth(const std::string& text);

// `text` split into lines of at most `width` columns; from the line after
// `maxLines` on it is cut, and the last line ends with the cut marker. An
// empty text gives one empty line.
std::vector<std::string> Wrap(const std::string& text, int width, int maxLines = kMaxTextLines);

// The header, a rule, and every row; lines without line ends.
std::vector<std::string> Format(const std::vector<Column>& columns, const std::string& blockHeader,
                                const std::vector<Row>& rows, int lineWidth = kLineWidth);

}  // namespace table
