#include "platform/pc/crt.h"
#include "platform/pc/dos.h"
#include "serial/serial.h"
#include "term/term.h"

namespace {

struct ColorEntry {
  std::string_view sequence;  // sent ahead of the text
  std::uint8_t localColor;
};

constexpr ColorEntry kColorTable[] = {
    {"", 7},                // plain
    {"\x1b[34;40;1m", 1},   // blue
    {"\x1b[32;40;1m", 2},   // green
    {"\x1b[36;40;1m", 3},   // cyan
    {"\x1b[31;40;1m", 4},   // red
    {"\x1b[35;40;1m", 5},   // magenta
    {"\x1b[33;40;1m", 14},  // yellow
    {"\x1b[37;40;1m", 15},  // white
};
constexpr std::string_view kBlinkSequence = "\x1b[5;m";
constexpr std::string_view kResetSequence = "\x1b[00;40m";
constexpr std::uint8_t kBlinkBit = 128;
constexpr std::uint8_t kLightGrey = 7;
constexpr char kCtrlC = 3;
constexpr char kCtrlK = 11;
constexpr int kBottomOutputRow = 24;

}  // namespace

void ColorWrite(std::string_view text, ColorCode color, bool flash) {
  const Text255 plain(text);
  if (!CallerInfo.ansiFlag || color == kPlain) {
    platform::crt::TextColor(kLightGrey);
    DoorWrite(plain);
    return;
  }
  platform::crt::TextBackground(0);
  if (color >= std::size(kColorTable)) {
    DoorWrite(plain);
    return;
  }
  const ColorEntry& entry = kColorTable[color];
  Text255 out(entry.sequence);
  if (flash) out.Append(kBlinkSequence);
  out.Append(plain);
  out.Append(kResetSequence);
  platform::crt::TextColor(flash ? entry.localColor | kBlinkBit : entry.localColor);
  DoorWrite(out);
}

void ColorWriteLn(std::string_view text, ColorCode color, bool flash) {
  Text255 line(text);
  line.Append("\r\n");
  ColorWrite(line, color, flash);
}

void DoorWrite(std::string_view text) {
  CheckStopKey();
  if (OutputStopped) return;
  for (char ch : text) {
    if (RemoteActive) {
      CarrierOk();
      RemotePutChar(ch);
    }
    LocalPutChar(ch);
  }
}

void DoorWriteLn(std::string_view text) {
  Text255 line(text);
  line.Append("\r\n");
  DoorWrite(line);
}

void DoorNewLine() { DoorWriteLn({}); }

void RemotePutChar(char ch) {
  if (RemoteActive) RemoteWrite(std::string_view(&ch, 1));
}

void LocalPutChar(char ch) {
  // Row 25 belongs to the status line while the window ends at row 24: a line
  // feed on row 24 scrolls the window through the console and steps back a
  // row, so that DOS's own line feed lands on row 24 again.  With no status
  // line the window is the whole screen; stepping back there would pin every
  // later line onto row 24, so DOS is left to scroll the screen itself.
  if (ch == '\n' && platform::crt::WhereY() == kBottomOutputRow && platform::crt::WindowBottom() == kBottomOutputRow) {
    platform::crt::WriteLn();
    platform::crt::GotoXY(platform::crt::WhereX(), kBottomOutputRow - 1);
  }
  platform::dos::DisplayOutput(static_cast<std::uint8_t>(ch));
}

void CheckStopKey() {
  char key = 0;
  if (RemoteActive && ComCharWaiting()) {
    key = WaitKey();
  } else if (platform::crt::KeyPressed()) {
    // One byte only: an extended key's code stays waiting and is read later.
    key = static_cast<char>(platform::crt::ReadKey());
  } else {
    return;
  }
  if (key == kCtrlC || key == kCtrlK || key == ' ') OutputStopped = true;
}
