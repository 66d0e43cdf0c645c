#include "cmd/Table.h"

#include <algorithm>

#include "support/Mbcs.h"

namespace table {

namespace {

std::string Spaces(int count) { return std::string(static_cast<std::size_t>(std::max(count, 0)), ' '); }

std::string Pad(const std::string& text, int width, bool alignRight) {
  const std::string padding = Spaces(width - DisplayWidth(text));
  return alignRight ? padding + text : text + padding;
}

// A cell of a narrow column: on one line, cut with the marker when too wide.
std::string Cell(const std::string& text, const Column& column) {
  const std::vector<std::string> lines = Wrap(text, column.width, 1);
  return Pad(lines.front(), column.width, column.alignRight);
}

// The width of the columns before the block, each followed by one blank.
int LeadWidth(const std::vector<Column>& columns) {
  int width = 0;
  for (const Column& column : columns) width += column.width + 1;
  return width;
}

// Removes characters from the end until `marker` fits within `width`.
std::string EndWithMarker(std::string line, int width) {
  const int room = width - DisplayWidth(kCutMarker);
  while (!line.empty() && DisplayWidth(line) > room) {
    std::size_t last = 0;
    for (std::size_t i = 0; i < line.size(); i += mbcs::CharLength(line, i)) last = i;
    line.erase(last);
  }
  return line + kCutMarker;
}

// A line is broken after one of these rather than inside a word or a name,
// when that leaves the line at least half full: a blank, a separator of
// paths and lists, and the Japanese comma and full stop.
const char* const kBreakAfter[] = {" ", "\\", "/", ",", "]", "、", "。"};

// Whether the character of `length` bytes at line[i] is one to break after.
bool IsBreakAfter(const std::string& line, std::size_t i, std::size_t length) {
  for (const char* mark : kBreakAfter) {
    if (std::char_traits<char>::length(mark) == length && line.compare(i, length, mark) == 0) return true;
  }
  return false;
}

// Removes from a full `line` what comes after its last break in the second
// half, and returns it to start the next line; "" when there is none.
std::string CarryOver(std::string& line, int width) {
  std::size_t cut = 0;
  int column = 0;
  for (std::size_t i = 0; i < line.size(); i += mbcs::CharLength(line, i)) {
    const std::size_t length = mbcs::CharLength(line, i);
    column += static_cast<int>(length);
    if (IsBreakAfter(line, i, length) && column >= width / 2) cut = i + length;
  }
  if (cut == 0 || cut == line.size()) return std::string();
  std::string carried = line.substr(cut);
  line.erase(cut);
  return carried;
}

// The lines of one row: the cells beside the first block line, the other
// block lines below, indented to the block's column.
std::vector<std::string> RowLines(const std::vector<Column>& columns, const Row& row, int lineWidth) {
  const int lead = LeadWidth(columns);
  std::vector<std::string> blockLines;
  for (const BlockText& entry : row.block) {
    const int labelWidth = DisplayWidth(entry.label);
    const std::vector<std::string> wrapped = Wrap(entry.text, lineWidth - lead - labelWidth);
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
      blockLines.push_back((i == 0 ? entry.label : Spaces(labelWidth)) + wrapped[i]);
    }
  }
  std::string first;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    first += Cell(c < row.cells.size() ? row.cells[c] : std::string(), columns[c]) + " ";
  }
  std::vector<std::string> lines;
  lines.push_back(first + (blockLines.empty() ? std::string() : blockLines.front()));
  for (std::size_t i = 1; i < blockLines.size(); ++i) lines.push_back(Spaces(lead) + blockLines[i]);
  for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
  return lines;
}

}  // namespace

int DisplayWidth(const std::string& text) {
  int width = 0;
  for (std::size_t i = 0; i < text.size(); i += mbcs::CharLength(text, i)) {
    width += static_cast<int>(mbcs::CharLength(text, i));
  }
  return width;
}

std::vector<std::string> Wrap(const std::string& text, int width, int maxLines) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = mbcs::CharLength(text, i);
    const int columns = static_cast<int>(length);
    if (DisplayWidth(lines.back()) + columns > width && !lines.back().empty()) {
      if (static_cast<int>(lines.size()) == maxLines) {
        lines.back() = EndWithMarker(lines.back(), width);
        return lines;
      }
      std::string carried = CarryOver(lines.back(), width);
      lines.push_back(std::move(carried));
      continue;  // the same character again, on the new line
    }
    lines.back().append(text, i, length);
    i += length;
  }
  return lines;
}

std::vector<std::string> Format(const std::vector<Column>& columns, const std::string& blockHeader,
                                const std::vector<Row>& rows, int lineWidth) {
  std::string header, rule;
  for (const Column& column : columns) {
    header += Pad(column.header, column.width, column.alignRight) + " ";
    rule += std::string(static_cast<std::size_t>(column.width), '-') + " ";
  }
  std::vector<std::string> lines = {header + blockHeader,
                                    rule + std::string(static_cast<std::size_t>(lineWidth - LeadWidth(columns)), '-')};
  for (const Row& row : rows) {
    Row shown = row;
    shown.block.clear();
    for (const BlockText& entry : row.block) {
      if (!entry.text.empty()) shown.block.push_back({entry.label, mbcs::Visible(entry.text)});
    }
    for (std::string& cell : shown.cells) cell = mbcs::Visible(cell);
    const std::vector<std::string> rowLines = RowLines(columns, shown, lineWidth);
    lines.insert(lines.end(), rowLines.begin(), rowLines.end());
  }
  return lines;
}

}  // namespace table
