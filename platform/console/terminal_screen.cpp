/*
 * Output is built in two stages: the setters only record what has become stale, and Render turns
 * that into bytes appended to the caller's string. The fields row_, column_, sgr_ and cursorShown_
 * mirror the terminal's own state, so MoveTo and SelectSgr write nothing when it already matches.
 * Those mirrors must change with every byte sent, or later output lands in the wrong place or
 * colour. Dirty compares the model's version and bell count with those Render last stored, so it
 * can be asked before each Render.
 */
#include "platform/console/terminal_screen.h"

#include "net/charset/cp437.h"
#include "net/charset/utf8.h"

namespace platform {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kNoticeSgr = "\x1b[0;7m";
constexpr std::string_view kClearScreen = "\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[K";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kHideCursor = "\x1b[?25l";

// PC colour bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
char AnsiColorDigit(int pcColor) {
  // Bits 0 and 2 change places and bit 1 stays; bit 3 (bright) is masked away. PC 1 (blue) gives
  // '4', and PC 14 (bright yellow) gives 2 | 1, so '3'.
  return static_cast<char>('0' + (((pcColor & 1) << 2) | (pcColor & 2) | ((pcColor >> 2) & 1)));
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool Monochrome(std::string_view term) {
  if (term.empty() || term == "dumb") return true;
  if (EndsWith(term, "-m") || EndsWith(term, "-mono") || term.find("-m-") != std::string_view::npos) return true;
  // The DEC VT terminals themselves show no colour.
  return term.size() > 2 && term.substr(0, 2) == "vt" && term[2] >= '0' && term[2] <= '9';
}

}  // namespace

TerminalStyle StyleForTerminal(std::string_view term) {
  // Only the start of the name is compared, so a longer name beginning with "linux" gets bold for
  // bright too.
  return TerminalStyle{!Monochrome(term), term.substr(0, 5) == "linux"};
}

std::string SgrForAttribute(std::uint8_t attr, const TerminalStyle& style) {
  const int foreground = attr & 0x0F;
  const int background = (attr >> 4) & 0x07;
  const bool blink = (attr & 0x80) != 0;
  // The leading 0 drops all earlier attributes, so each string is complete in itself and may
  // follow any other. Attribute 1Eh on a colour terminal gives ESC [0;93;44m, or ESC [0;1;33;44m
  // with brightAsBold.
  std::string sgr = "\x1b[0";
  if (style.color) {
    if (foreground & 0x08) {
      sgr += style.brightAsBold ? ";1;3" : ";9";
    } else {
      sgr += ";3";
    }
    sgr += AnsiColorDigit(foreground);
    sgr += ";4";
    sgr += AnsiColorDigit(background);
  } else {
    if (foreground & 0x08) sgr += ";1";
    if (background != 0) sgr += ";7";
  }
  if (blink) sgr += ";5";
  sgr += 'm';
  return sgr;
}

TerminalScreen::TerminalScreen(TerminalStyle style) : style_(style) {
  for (int a = 0; a < 256; ++a) sgrTable_[a] = SgrForAttribute(static_cast<std::uint8_t>(a), style_);
}

void TerminalScreen::SetSize(int rows, int columns) {
  if (rows == rows_ && columns == columns_) return;
  rows_ = rows;
  columns_ = columns;
  valid_ = false;
}

void TerminalScreen::SetNotice(std::string text) {
  notice_ = std::move(text);
  noticeDrawn_ = false;
}

void TerminalScreen::ClearNotice() {
  if (notice_.empty()) return;
  notice_.clear();
  // A notice that never reached the terminal left nothing to erase.
  if (!noticeDrawn_) return;
  noticeDrawn_ = false;
  eraseRow_ = NoticeRow();
  // With 24 rows the notice covers model row 23, whose cells must be drawn again. With 30 rows it
  // sits on row 25, beneath the model, where shown_ has no entry.
  if (eraseRow_ < ConsoleModel::kRows) {
    for (Shown& s : shown_[eraseRow_]) s.known = false;
  }
}

bool TerminalScreen::Dirty(const ConsoleModel& model) const {
  return !valid_ || model.Version() != version_ || model.BellCount() != bells_ || eraseRow_ >= 0 ||
         (HasNotice() && !noticeDrawn_);
}

void TerminalScreen::MoveTo(int row, int column, std::string& out) {
  if (row == row_ && column == column_) return;
  out += "\x1b[";
  out += std::to_string(row + 1);
  // A missing column means the first one: row 4, column 0 is sent as ESC [5H.
  if (column > 0) {
    out += ';';
    out += std::to_string(column + 1);
  }
  out += 'H';
  row_ = row;
  column_ = column;
}

void TerminalScreen::SelectSgr(const std::string& sgr, std::string& out) {
  if (sgr == sgr_) return;
  out += sgr;
  sgr_ = sgr;
}

void TerminalScreen::Select(std::uint8_t attr, std::string& out) { SelectSgr(sgrTable_[attr], out); }

void TerminalScreen::DrawNotice(std::string& out) {
  const int row = NoticeRow();
  if (row < 0) return;
  MoveTo(row, 0, out);
  SelectSgr(std::string(kNoticeSgr), out);
  std::string text = notice_.substr(0, static_cast<std::size_t>(columns_));
  // Padding to the full width also covers a longer notice drawn there before.
  text.resize(static_cast<std::size_t>(columns_), ' ');
  out += text;
  row_ = column_ = -1;  // the cursor rests on the last column, or past it
  if (row < ConsoleModel::kRows) {
    for (Shown& s : shown_[row]) s.known = false;
  }
  noticeDrawn_ = true;
}

void TerminalScreen::Render(const ConsoleModel& model, std::string& out) {
  if (!valid_) {
    out += kReset;
    out += kClearScreen;
    for (auto& row : shown_) {
      for (Shown& s : row) s.known = false;
    }
    sgr_ = std::string(kReset);
    row_ = column_ = -1;
    cursorShown_ = -1;
    noticeDrawn_ = false;
    eraseRow_ = -1;
    valid_ = true;
  }
  // Bells rung since the last look sound once.
  if (bells_ >= 0 && model.BellCount() != bells_) out += '\a';
  // The first Render only takes the count, so bells rung before it stay silent.
  bells_ = model.BellCount();

  // The erase comes before the cells, since afterwards it would wipe what was just drawn. The
  // reset goes first because many terminals erase with the current background colour.
  if (eraseRow_ >= 0) {
    MoveTo(eraseRow_, 0, out);
    SelectSgr(std::string(kReset), out);
    out += kEraseLine;
    eraseRow_ = -1;
  }

  const int noticeRow = HasNotice() ? NoticeRow() : -1;
  const int rows = std::min(rows_, ConsoleModel::kRows);
  const int columns = std::min(columns_, ConsoleModel::kColumns);
  for (int r = 0; r < rows; ++r) {
    // Cells under the notice stay unknown, so they are drawn once it is cleared.
    if (r == noticeRow) continue;
    for (int c = 0; c < columns; ++c) {
      const Cell& cell = model.At(r, c);
      Shown& shown = shown_[r][c];
      if (shown.known && shown.cell == cell) continue;
      MoveTo(r, c, out);
      Select(cell.attr, out);
      net::AppendUtf8(out, net::Cp437Glyph(cell.ch));
      shown = Shown{cell, true};
      // Without autowrap the cursor stays on the last column; count it as unknown.
      column_ = column_ + 1 < columns_ ? column_ + 1 : -1;
    }
  }
  if (noticeRow >= 0 && !noticeDrawn_) DrawNotice(out);

  const int cursorRow = model.CursorRow();
  const int cursorColumn = model.CursorColumn();
  // A cursor outside the visible part or under the notice is hidden.
  if (cursorRow < rows && cursorColumn < columns && cursorRow != noticeRow) {
    MoveTo(cursorRow, cursorColumn, out);
    if (cursorShown_ != 1) out += kShowCursor;
    cursorShown_ = 1;
  } else {
    if (cursorShown_ != 0) out += kHideCursor;
    cursorShown_ = 0;
  }
  version_ = model.Version();
}

}  // namespace platform
