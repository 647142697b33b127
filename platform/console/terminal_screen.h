// Drawing the PC's 80x25 screen on an ANSI terminal.
//
// The renderer remembers what the terminal shows and, each time it is asked,
// writes only the cells that differ from the console model: a cursor move
// where the run of changed cells starts, an SGR where the attribute changes,
// and each character as the UTF-8 of its CP437 glyph.  Then it puts the
// terminal's cursor where the PC's cursor is.
//
// Colours: the PC's colour number holds blue in bit 0 and red in bit 2, ANSI
// the other way round, so the three low bits are swapped.  A bright
// foreground is SGR 90-97 (bold with 30-37 on the Linux console, which shows
// bold as bright); the background takes the three colour bits (40-47) and the
// blink bit is SGR 5.  On a terminal without colour a bright foreground is
// bold, a non-black background is reverse video, and blink is blink.
//
// A terminal smaller than 80x25 shows the top-left part of the screen, and a
// notice may be laid over its bottom row for a while.  The renderer writes
// with autowrap off (the terminal console turns it off), so writing the last
// column never scrolls.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/console_model.h"

namespace platform {

struct TerminalStyle {
  bool color = true;
  bool brightAsBold = false;
};

// Colour and brightness as the terminal named by TERM can show them.
TerminalStyle StyleForTerminal(std::string_view term);

// The SGR sequence that selects a PC attribute.
std::string SgrForAttribute(std::uint8_t attr, const TerminalStyle& style);

class TerminalScreen {
 public:
  explicit TerminalScreen(TerminalStyle style);

  // The terminal's size; a change makes the next Render draw everything anew.
  void SetSize(int rows, int columns);
  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  bool Clipped() const { return rows_ < ConsoleModel::kRows || columns_ < ConsoleModel::kColumns; }

  // Forget what the terminal shows: the next Render clears it and draws all.
  void Invalidate() { valid_ = false; }

  // Text shown in reverse video over the terminal's bottom row until
  // ClearNotice; the row underneath is drawn again then.
  void SetNotice(std::string text);
  void ClearNotice();
  bool HasNotice() const { return !notice_.empty(); }

  // True when Render would write something.
  bool Dirty(const ConsoleModel& model) const;
  // Appends the bytes that bring the terminal from what it shows to `model`.
  void Render(const ConsoleModel& model, std::string& out);

 private:
  struct Shown {
    Cell cell;
    bool known = false;
  };

  void MoveTo(int row, int column, std::string& out);
  void Select(std::uint8_t attr, std::string& out);
  void SelectSgr(const std::string& sgr, std::string& out);
  void DrawNotice(std::string& out);
  // The notice goes beneath the screen when the terminal has a row to spare.
  int NoticeRow() const { return std::min(rows_, ConsoleModel::kRows + 1) - 1; }

  TerminalStyle style_;
  std::array<std::string, 256> sgrTable_;
  int rows_ = ConsoleModel::kRows;
  int columns_ = ConsoleModel::kColumns;
  bool valid_ = false;
  std::array<std::array<Shown, ConsoleModel::kColumns>, ConsoleModel::kRows> shown_{};
  std::uint64_t version_ = 0;
  int bells_ = -1;
  int row_ = -1;  // the terminal's cursor, -1 when not known
  int column_ = -1;
  std::string sgr_;       // the SGR in force on the terminal, empty when not known
  int cursorShown_ = -1;  // 1 shown, 0 hidden, -1 not known
  std::string notice_;
  bool noticeDrawn_ = false;
  int eraseRow_ = -1;  // a row to blank before drawing, -1 for none
};

}  // namespace platform
