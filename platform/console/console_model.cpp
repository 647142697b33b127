/*
 * Keeps the picture of a text screen and applies windows, colours, clears, scrolls and written
 * characters to it. A printable character from CrtWrite or TeletypePut is stored in a cell, noted
 * in the pending line and followed by a cursor step; a line feed or a wrap goes on to the
 * function's end, which flushes that line and moves down or scrolls. Touch raises the version
 * after a change to cells or cursor, so a viewer can tell that there is something new to draw.
 */
#include "platform/console/console_model.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kTab = 9;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;

}  // namespace

ConsoleModel::ConsoleModel() : ansi_(*this) {}

std::string ConsoleModel::RowText(int row) const {
  std::string text(kColumns, ' ');
  for (int c = 0; c < kColumns; ++c)
    text[static_cast<std::size_t>(c)] = static_cast<char>(Row(row)[static_cast<std::size_t>(c)].ch);
  return text;
}

void ConsoleModel::CollectForLine(int row, int column, std::uint8_t ch) {
  if (!lineSink_) return;
  if (row != lineRow_) FlushLine();
  lineRow_ = row;
  // Characters are kept by column, so text written after a carriage return replaces what stood
  // there: "100%", a return and "50" leave "500%".
  lineText_[static_cast<std::size_t>(column)] = static_cast<char>(ch);
}

void ConsoleModel::FlushLine() {
  if (lineRow_ < 0) return;
  // The row is reset and the buffer blanked before the sink is called, so a sink that writes to
  // the console starts a new line instead of handing this one on twice.
  lineRow_ = -1;
  const std::size_t end = lineText_.find_last_not_of(' ');
  const std::string line = end == std::string::npos ? std::string() : lineText_.substr(0, end + 1);
  lineText_.assign(kColumns, ' ');
  if (!line.empty() && lineSink_) lineSink_(line);
}

void ConsoleModel::SetWindow(int x1, int y1, int x2, int y2) {
  // The CRT ignores a window that does not fit the screen.
  if (x1 < 1 || y1 < 1 || x2 > kColumns || y2 > kRows || x1 > x2 || y1 > y2) return;
  FlushLine();
  winLeft_ = x1 - 1;
  winTop_ = y1 - 1;
  winRight_ = x2 - 1;
  winBottom_ = y2 - 1;
  cursorColumn_ = winLeft_;
  cursorRow_ = winTop_;
  Touch();
}

void ConsoleModel::GotoXY(int x, int y) {
  const int column = winLeft_ + x - 1;
  const int row = winTop_ + y - 1;
  if (x < 1 || y < 1 || column > winRight_ || row > winBottom_) return;
  cursorColumn_ = column;
  cursorRow_ = row;
  Touch();
}

void ConsoleModel::TextColor(std::uint8_t color) {
  textAttr_ = static_cast<std::uint8_t>((textAttr_ & 0x70) | (color & 0x8F));
}

void ConsoleModel::TextBackground(std::uint8_t color) {
  // Three bits of the colour are taken, so a bright background cannot set the blink bit: 9 on
  // attribute 0x07 gives 0x17.
  textAttr_ = static_cast<std::uint8_t>((textAttr_ & 0x8F) | ((color & 0x07) << 4));
}

void ConsoleModel::ClearWindow() {
  FlushLine();
  for (int r = winTop_; r <= winBottom_; ++r) {
    for (int c = winLeft_; c <= winRight_; ++c) Row(r)[static_cast<std::size_t>(c)] = Cell{' ', textAttr_};
  }
  cursorColumn_ = winLeft_;
  cursorRow_ = winTop_;
  Touch();
}

void ConsoleModel::ClearToEndOfLine() {
  for (int c = cursorColumn_; c <= winRight_; ++c) Row(cursorRow_)[static_cast<std::size_t>(c)] = Cell{' ', textAttr_};
  Touch();
}

void ConsoleModel::ScrollUp(int top, int bottom, int left, int right, std::uint8_t fillAttr) {
  const std::size_t width = static_cast<std::size_t>(right - left + 1);
  if (width == kColumns) {
    // Whole rows: the top one goes to the bottom, to be blanked, and the
    // others each come a row higher.
    std::rotate(rowOrder_.begin() + top, rowOrder_.begin() + top + 1, rowOrder_.begin() + bottom + 1);
  } else {
    // Rows are copied from the top down, so each is read before it is overwritten.
    for (int r = top; r < bottom; ++r) {
      std::copy_n(Row(r + 1).begin() + left, width, Row(r).begin() + left);
    }
  }
  // After the rotation the old top row sits at the bottom, so the blanking has to come last.
  std::fill_n(Row(bottom).begin() + left, width, Cell{' ', fillAttr});
  Touch();
}

void ConsoleModel::CrtWrite(std::uint8_t ch) {
  switch (ch) {
    case kBell:
      ++bells_;
      return;
    case kBackspace:
      if (cursorColumn_ > winLeft_) --cursorColumn_;
      Touch();
      return;
    case kCarriageReturn:
      cursorColumn_ = winLeft_;
      Touch();
      return;
    case kLineFeed:
      break;
    default:
      Row(cursorRow_)[static_cast<std::size_t>(cursorColumn_)] = Cell{ch, textAttr_};
      CollectForLine(cursorRow_, cursorColumn_, ch);
      if (++cursorColumn_ <= winRight_) {
        Touch();
        return;
      }
      // The wrap comes with the character in the last column, so filling the bottom right cell
      // scrolls the window at once.
      cursorColumn_ = winLeft_;
      break;
  }
  // New line inside the window; at its bottom row the window scrolls.
  FlushLine();
  if (cursorRow_ < winBottom_) {
    ++cursorRow_;
    Touch();
  } else {
    ScrollUp(winTop_, winBottom_, winLeft_, winRight_, textAttr_);
  }
}

void ConsoleModel::TeletypePut(std::uint8_t ch, std::uint8_t attr) {
  switch (ch) {
    case kBell:
      ++bells_;
      return;
    case kBackspace:
      if (cursorColumn_ > 0) --cursorColumn_;
      Touch();
      return;
    case kCarriageReturn:
      cursorColumn_ = 0;
      Touch();
      return;
    case kTab:
      // DOS expands a tab to the next multiple of eight columns.
      do {
        // From column 5 this writes three blanks and stops at 8; from column 8 it writes eight;
        // from 72 or beyond the wrap to column 0 ends it.
        TeletypePut(' ', attr);
      } while (cursorColumn_ % 8 != 0);
      return;
    case kLineFeed:
      break;
    default:
      Row(cursorRow_)[static_cast<std::size_t>(cursorColumn_)] = Cell{ch, attr};
      CollectForLine(cursorRow_, cursorColumn_, ch);
      if (++cursorColumn_ < kColumns) {
        Touch();
        return;
      }
      cursorColumn_ = 0;
      break;
  }
  // The teletype knows only the whole screen: at row 25 everything scrolls.
  FlushLine();
  if (cursorRow_ < kRows - 1) {
    ++cursorRow_;
    Touch();
  } else {
    ScrollUp(0, kRows - 1, 0, kColumns - 1, attr);
  }
}

std::uint8_t ConsoleModel::TakeKey() {
  // 0 is also the first byte of an extended key, so KeyWaiting is what tells an empty buffer
  // apart.
  if (keys_.empty()) return 0;
  const std::uint8_t key = keys_.front();
  keys_.pop_front();
  return key;
}

}  // namespace platform
