// The console on any output: the ANSI driver reading DOS display output (a
// question file's text or a list file's colour lines reach it unchecked),
// mixed with the CRT's window writes as the door mixes its status line with
// its screens, then drawn on a terminal of any size.  The cursor never leaves
// the screen, and after a drawing nothing is left to draw.
//
// The input: four bytes of a CRT window (x1, y1, x2, y2; one that does not
// fit is ignored, as the CRT does), two of the terminal's size, then chunks:
// a header byte whose top bit sends the chunk through the CRT (otherwise
// through DOS), bit 6 draws the screen after it, the low six bits the
// chunk's length less one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console/console_model.h"
#include "platform/console/terminal_screen.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using platform::ConsoleModel;
using platform::TerminalScreen;

void RequireCursorOnScreen(const ConsoleModel& console) {
  FUZZ_CHECK(console.CursorRow() >= 0 && console.CursorRow() < ConsoleModel::kRows);
  FUZZ_CHECK(console.CursorColumn() >= 0 && console.CursorColumn() < ConsoleModel::kColumns);
}

void Draw(TerminalScreen& screen, const ConsoleModel& console) {
  std::string out;
  screen.Render(console, out);
  FUZZ_CHECK(!screen.Dirty(console));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  ConsoleModel console;
  console.SetWindow(data[0] % 82, data[1] % 27, data[2] % 82, data[3] % 27);
  TerminalScreen screen(platform::TerminalStyle{(data[4] & 0x80) != 0, (data[5] & 0x80) != 0});
  screen.SetSize(1 + data[4] % 40, 1 + data[5] % 100);
  std::size_t at = 6;
  while (at < size) {
    const std::uint8_t header = data[at++];
    const std::size_t length = std::min<std::size_t>((header & 0x3F) + 1u, size - at);
    for (std::size_t i = 0; i < length; ++i) {
      if (header & 0x80) {
        console.CrtWrite(data[at + i]);
      } else {
        console.DosWrite(data[at + i]);
      }
      RequireCursorOnScreen(console);
    }
    at += length;
    if (header & 0x40) Draw(screen, console);
  }
  FUZZ_CHECK(console.WindowLeft() >= 1 && console.WindowRight() <= ConsoleModel::kColumns);
  FUZZ_CHECK(console.WindowTop() >= 1 && console.WindowBottom() <= ConsoleModel::kRows);
  Draw(screen, console);
  return 0;
}
