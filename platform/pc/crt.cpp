/*
 * Gives the door its text-screen, keyboard and delay calls by forwarding them to the current
 * machine's console and clock. Nothing is stored here: window, colours and waiting keys belong to
 * the console model.
 */
#include "platform/pc/crt.h"

#include "platform/pc/machine.h"

namespace platform::crt {

namespace {

// Looked up on each call, so no reference outlives the machine it came from.
ConsoleModel& Screen() { return CurrentMachine().console(); }

// Start-up attribute for NormVideo: what the console held when the program began.
constexpr std::uint8_t kNormalAttr = 0x07;
constexpr std::int16_t kGraphicsNotDetected = -2;
constexpr std::int16_t kVgaDriver = 9;
constexpr std::int16_t kVgaHighMode = 2;

}  // namespace

void Window(int x1, int y1, int x2, int y2) { Screen().SetWindow(x1, y1, x2, y2); }
void GotoXY(int x, int y) { Screen().GotoXY(x, y); }
int WhereX() { return Screen().WhereX(); }
int WhereY() { return Screen().WhereY(); }
int WindowBottom() { return Screen().WindowBottom(); }

std::uint8_t TextAttr() { return Screen().TextAttr(); }
void SetTextAttr(std::uint8_t attr) { Screen().SetTextAttr(attr); }
void TextColor(std::uint8_t color) { Screen().TextColor(color); }
void TextBackground(std::uint8_t color) { Screen().TextBackground(color); }
void HighVideo() { Screen().HighVideo(); }
void LowVideo() { Screen().LowVideo(); }
void NormVideo() { Screen().SetTextAttr(kNormalAttr); }

void ClrScr() { Screen().ClearWindow(); }
void ClrEol() { Screen().ClearToEndOfLine(); }

// The cast keeps bytes from 0x80 up intact where char is signed.
void Write(std::string_view text) {
  for (char c : text) Screen().CrtWrite(static_cast<std::uint8_t>(c));
}

void WriteLn(std::string_view text) {
  Write(text);
  Screen().CrtWrite('\r');
  Screen().CrtWrite('\n');
}

// Boundary comes first, so a loop that only polls for keys still lets pending interrupts in.
bool KeyPressed() {
  Machine& m = CurrentMachine();
  m.Boundary();
  return m.console().KeyWaiting();
}

// Waits with no time limit and checks again after each wake, as a wait may end without a key.
std::uint8_t ReadKey() {
  Machine& m = CurrentMachine();
  while (!m.console().KeyWaiting()) m.WaitUntil(kNever, true);
  return m.console().TakeKey();
}

void Delay(unsigned milliseconds) {
  Machine& m = CurrentMachine();
  // Widened before the multiplication, so long delays do not overflow: 250 ms becomes 250000
  // microseconds.
  m.WaitUntil(m.clock().Now() + static_cast<MicroTime>(milliseconds) * 1000, false);
}

void SetCheckBreak(bool on) { Screen().SetCheckBreak(on); }
bool CheckBreak() { return Screen().CheckBreak(); }

void DetectGraph(std::int16_t& driver, std::int16_t& mode) {
  if (Screen().ColorDisplay()) {
    driver = kVgaDriver;
    mode = kVgaHighMode;
  } else {
    driver = kGraphicsNotDetected;
    mode = kGraphicsNotDetected;
  }
}

}  // namespace platform::crt
