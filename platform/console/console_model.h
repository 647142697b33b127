// The PC text console: an 80x25 screen of character cells with attributes,
// one hardware cursor, the keyboard buffer, and the two ways text reaches the
// screen.
//
// The CRT path is window-aware: it writes with the text attribute, wraps and
// scrolls inside the output window.  The DOS display-output path (function
// 02h) ignores the window: it follows the BIOS teletype rules over the whole
// screen, through an ANSI console driver that keeps its own drawing colour.
// Both paths move the same cursor.
//
// A console nobody watches can hand on the text it shows, one line at a
// time, to a line sink (the sysop's journal).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console/ansi_interpreter.h"

namespace platform {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class ConsoleModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  ConsoleModel();

  // --- screen state, 0-based absolute coordinates ---
  const Cell& At(int row, int column) const { return Row(row)[static_cast<std::size_t>(column)]; }
  int CursorRow() const { return cursorRow_; }
  int CursorColumn() const { return cursorColumn_; }
  std::string RowText(int row) const;  // the 80 characters of a row, as bytes
  std::uint64_t Version() const { return version_; }
  int BellCount() const { return bells_; }

  // --- CRT: window, cursor and colour, 1-based as the door sees them ---
  void SetWindow(int x1, int y1, int x2, int y2);
  int WindowLeft() const { return winLeft_ + 1; }
  int WindowTop() const { return winTop_ + 1; }
  int WindowRight() const { return winRight_ + 1; }
  int WindowBottom() const { return winBottom_ + 1; }
  void GotoXY(int x, int y);  // within the window; ignored when outside it
  int WhereX() const { return cursorColumn_ - winLeft_ + 1; }
  int WhereY() const { return cursorRow_ - winTop_ + 1; }
  std::uint8_t TextAttr() const { return textAttr_; }
  void SetTextAttr(std::uint8_t attr) { textAttr_ = attr; }
  void TextColor(std::uint8_t color);       // foreground and blink bit; background kept
  void TextBackground(std::uint8_t color);  // background; foreground and blink kept
  void HighVideo() { textAttr_ |= 0x08; }
  void LowVideo() { textAttr_ &= 0xF7; }
  void ClearWindow();
  void ClearToEndOfLine();
  void CrtWrite(std::uint8_t ch);
  bool CheckBreak() const { return checkBreak_; }
  void SetCheckBreak(bool on) { checkBreak_ = on; }

  // --- DOS display output (INT 21h function 02h) ---
  void DosWrite(std::uint8_t ch) {
    if (dosOutputObserver_) dosOutputObserver_(ch);
    ansi_.Feed(ch);
  }
  // Sees every character of DOS display output, escape sequences included.
  void SetDosOutputObserver(std::function<void(std::uint8_t)> observer) { dosOutputObserver_ = std::move(observer); }
  std::uint8_t AnsiAttr() const { return ansi_.Attr(); }

  // --- keyboard buffer: ordinary keys as one byte, extended keys as 0, code ---
  void PushKey(std::uint8_t key) {
    keys_.push_back(key);
    ++keyArrivals_;
  }
  void PushExtendedKey(std::uint8_t code) {
    keys_.push_back(0);
    keys_.push_back(code);
    ++keyArrivals_;
  }
  // Counts every key put into the buffer, so a waiting machine can tell that one came.
  std::uint64_t KeyArrivals() const { return keyArrivals_; }
  bool KeyWaiting() const { return !keys_.empty(); }
  std::size_t KeyBytesWaiting() const { return keys_.size(); }
  std::uint8_t TakeKey();

  // --- a screen seen elsewhere: a model that shows another machine's
  // screen (the sysop watching a node) is given its cells and cursor ---
  void ShowCell(int row, int column, Cell cell) {
    Row(row)[static_cast<std::size_t>(column)] = cell;
    Touch();
  }
  void PlaceCursor(int row, int column) {
    cursorRow_ = row;
    cursorColumn_ = column;
    Touch();
  }

  // --- the lines of text shown, for a console nobody watches ---
  // Each row of text that either path writes goes to `sink` once, as the
  // characters written on it since its line began (CP437 bytes, trailing
  // blanks cut): when a line feed or a wrap ends the line, when writing goes
  // on in another row, when the window changes (the status line is written
  // in a window of its own) or the screen is cleared, and at FlushLine.
  // Blank lines are not handed on.
  void SetLineSink(std::function<void(std::string_view)> sink) { lineSink_ = std::move(sink); }
  void FlushLine();

  // --- what the display adapter detection reports ---
  bool ColorDisplay() const { return colorDisplay_; }
  void SetColorDisplay(bool on) { colorDisplay_ = on; }

 private:
  friend class AnsiInterpreter;
  // Teletype operations over the whole screen, drawing with `attr`.
  void TeletypePut(std::uint8_t ch, std::uint8_t attr);
  void ScrollUp(int top, int bottom, int left, int right, std::uint8_t fillAttr);
  void Touch() { ++version_; }
  // A character lands in a cell: the line being written takes it.
  void CollectForLine(int row, int column, std::uint8_t ch);

  using CellRow = std::array<Cell, kColumns>;
  // Row `row` of the screen, 0-based.
  CellRow& Row(int row) { return rows_[rowOrder_[static_cast<std::size_t>(row)]]; }
  const CellRow& Row(int row) const { return rows_[rowOrder_[static_cast<std::size_t>(row)]]; }

  // The screen's rows, kept in any order: rowOrder_ names the one shown on
  // each row of the screen, so that a scroll of whole rows, which comes with
  // every line written at the bottom, moves 25 numbers rather than the cells.
  std::array<CellRow, kRows> rows_{};
  std::array<std::uint8_t, kRows> rowOrder_ = [] {
    std::array<std::uint8_t, kRows> order{};
    for (int row = 0; row < kRows; ++row) order[static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(row);
    return order;
  }();
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  int winLeft_ = 0, winTop_ = 0, winRight_ = kColumns - 1, winBottom_ = kRows - 1;
  std::uint8_t textAttr_ = 0x07;
  bool checkBreak_ = true;
  bool colorDisplay_ = true;
  std::deque<std::uint8_t> keys_;
  std::uint64_t keyArrivals_ = 0;
  std::uint64_t version_ = 0;
  int bells_ = 0;
  AnsiInterpreter ansi_;
  std::function<void(std::uint8_t)> dosOutputObserver_;
  std::function<void(std::string_view)> lineSink_;
  std::string lineText_ = std::string(kColumns, ' ');
  int lineRow_ = -1;  // the row of the line being written; -1 for none
};

}  // namespace platform
