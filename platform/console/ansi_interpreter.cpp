/*
 * Interprets ANSI escape sequences in a byte stream and applies them to the console model. Feed is
 * a state machine taking one byte at a time, so a sequence may be split between calls. Plain bytes
 * go to the screen with the current attribute; a finished sequence goes to Execute, which moves
 * the cursor, erases, or has SelectGraphicRendition change the colours. The colours are kept as
 * ANSI numbers and flags, and RecomputeAttr folds them into one PC attribute byte.
 */
#include "platform/console/ansi_interpreter.h"

#include <algorithm>

#include "platform/console/console_model.h"

namespace platform {

namespace {

constexpr std::uint8_t kEscape = 0x1B;
// ANSI colour numbers (red = 1) to PC colour numbers (blue = 1).
constexpr std::array<std::uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

void AnsiInterpreter::RecomputeAttr() {
  // Bold yellow on blue, "1;33;44", has foreground 3 and background 4, which map to 6 and 1: 0x16,
  // and 0x1E with the bold bit.
  int fg = kAnsiToPc[static_cast<std::size_t>(foreground_)];
  int bg = kAnsiToPc[static_cast<std::size_t>(background_)];
  if (reverse_) std::swap(fg, bg);
  if (concealed_) fg = bg;
  int attr = (bg << 4) | fg;
  if (bold_) attr |= 0x08;
  if (blink_) attr |= 0x80;
  attr_ = static_cast<std::uint8_t>(attr);
}

int AnsiInterpreter::Param(int index, int fallback) const {
  // A written 0 counts as missing, so "ESC[0A" moves up one row just as "ESC[A" does.
  if (index >= paramCount_ || params_[static_cast<std::size_t>(index)] == 0) return fallback;
  return params_[static_cast<std::size_t>(index)];
}

void AnsiInterpreter::Feed(std::uint8_t ch) {
  switch (state_) {
    case State::Text:
      if (ch == kEscape) {
        state_ = State::Escape;
      } else {
        screen_.TeletypePut(ch, Attr());
      }
      return;
    case State::Escape:
      if (ch == '[') {
        state_ = State::Parameters;
        params_.fill(0);
        paramCount_ = 0;
        // -1 means no digit yet, which tells an empty parameter from a written 0.
        current_ = -1;
      } else {
        // Not a control sequence: the driver shows both characters.
        state_ = State::Text;
        screen_.TeletypePut(kEscape, Attr());
        Feed(ch);
      }
      return;
    case State::Parameters:
      if (ch >= '0' && ch <= '9') {
        // The cap keeps a long run of digits from overflowing the int, here and in the cursor
        // sums.
        current_ = std::min((current_ < 0 ? 0 : current_) * 10 + (ch - '0'), 9999);
      } else if (ch == ';') {
        EndParameter();
      } else if (ch == '?' || ch == '=') {
        // Private-mode markers: accepted and ignored.
      } else {
        // A sequence that ends right after ';' has one more, empty, parameter.
        if (current_ >= 0 || paramCount_ > 0) EndParameter();
        state_ = State::Text;
        Execute(ch);
      }
      return;
  }
}

// An empty parameter counts as 0, like a missing one.
void AnsiInterpreter::EndParameter() {
  // Parameters beyond the array's size are dropped, but the sequence is still read to its end.
  if (paramCount_ < static_cast<int>(params_.size())) {
    params_[static_cast<std::size_t>(paramCount_++)] = current_ < 0 ? 0 : current_;
  }
  current_ = -1;
}

void AnsiInterpreter::Execute(std::uint8_t final) {
  const int rows = ConsoleModel::kRows;
  const int columns = ConsoleModel::kColumns;
  ConsoleModel& s = screen_;
  switch (final) {
    case 'm':
      SelectGraphicRendition();
      break;
    case 'H':
    case 'f':
      // Positions are sent from 1 and kept from 0: "ESC[5;10H" gives row 4, column 9, and "ESC[H"
      // the top left corner.
      s.cursorRow_ = std::clamp(Param(0, 1) - 1, 0, rows - 1);
      s.cursorColumn_ = std::clamp(Param(1, 1) - 1, 0, columns - 1);
      s.Touch();
      break;
    case 'A':
      s.cursorRow_ = std::max(0, s.cursorRow_ - Param(0, 1));
      s.Touch();
      break;
    case 'B':
      s.cursorRow_ = std::min(rows - 1, s.cursorRow_ + Param(0, 1));
      s.Touch();
      break;
    case 'C':
      s.cursorColumn_ = std::min(columns - 1, s.cursorColumn_ + Param(0, 1));
      s.Touch();
      break;
    case 'D':
      s.cursorColumn_ = std::max(0, s.cursorColumn_ - Param(0, 1));
      s.Touch();
      break;
    case 'J':
      // ANSI.SYS knows only "erase display", which also homes the cursor.
      if (paramCount_ > 0 && params_[0] == 2) {
        s.FlushLine();
        // Blanks take the current attribute, so a blue background chosen before the erase fills
        // the whole screen.
        for (auto& row : s.rows_) row.fill(Cell{' ', Attr()});
        s.cursorRow_ = 0;
        s.cursorColumn_ = 0;
        s.Touch();
      }
      break;
    case 'K':
      // Erases from the cursor to the end of the row, whatever the parameter, and leaves the
      // cursor in place.
      for (int c = s.cursorColumn_; c < columns; ++c)
        s.Row(s.cursorRow_)[static_cast<std::size_t>(c)] = Cell{' ', Attr()};
      s.Touch();
      break;
    case 's':
      savedRow_ = s.cursorRow_;
      savedColumn_ = s.cursorColumn_;
      break;
    case 'u':
      s.cursorRow_ = savedRow_;
      s.cursorColumn_ = savedColumn_;
      s.Touch();
      break;
    default:
      break;  // modes and unknown sequences are swallowed
  }
}

void AnsiInterpreter::SelectGraphicRendition() {
  // "ESC[m" means "ESC[0m", a full reset.
  if (paramCount_ == 0) {
    params_[0] = 0;
    paramCount_ = 1;
  }
  // Codes apply from left to right on top of what is already set: "0;1" ends bold, "1;0" plain.
  // Only 0 turns the flags off again.
  for (int i = 0; i < paramCount_; ++i) {
    const int p = params_[static_cast<std::size_t>(i)];
    if (p == 0) {
      foreground_ = 7;
      background_ = 0;
      bold_ = blink_ = reverse_ = concealed_ = false;
    } else if (p == 1) {
      bold_ = true;
    } else if (p == 5) {
      blink_ = true;
    } else if (p == 7) {
      reverse_ = true;
    } else if (p == 8) {
      concealed_ = true;
    } else if (p >= 30 && p <= 37) {
      foreground_ = p - 30;
    } else if (p >= 40 && p <= 47) {
      background_ = p - 40;
    }
  }
  RecomputeAttr();
}

}  // namespace platform
