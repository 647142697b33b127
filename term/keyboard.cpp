#include "platform/pc/cpu.h"
#include "platform/pc/crt.h"
#include "platform/pc/program.h"
#include "serial/serial.h"
#include "serial/uart_registers.h"
#include "term/term.h"

char GetKey() {
  char key = 0;
  if (platform::crt::KeyPressed()) key = WaitKey();
  if (RemoteActive && ComCharWaiting()) key = WaitKey();
  return key;
}

char WaitKey() {
  for (;;) {
    if (platform::crt::KeyPressed()) {
      const std::uint8_t b = platform::crt::ReadKey();
      if (b != 0) return static_cast<char>(b);
      const std::uint8_t code = platform::crt::ReadKey();
      if (code == kShiftF1) {
        if (RemoteActive) {
          DoorNewLine();
          DoorNewLine();
          DoorWriteLn("Your Sysop is returning you to BRAMWELT!");
        }
        platform::NoteExitReason("the sysop pressed Shift-F1");
        platform::Halt(1);
      }
      if (code == kShiftF9 && RemoteActive) {
        DoorNewLine();
        HangUpCause = "the sysop hung up on the caller with Shift-F9";
        HangUp();
      }
      return 0;
    }
    if (RemoteActive && ComCharWaiting()) return PollModem();
    // Nobody calls this with nothing waiting; should it happen, wait for a key.
    platform::IdleUntilEvent();
  }
}

bool KeyWaiting() { return platform::crt::KeyPressed() || (RemoteActive && ComCharWaiting()); }

void IdleUnlessKeyWaiting(std::int32_t ticks) {
  // A burst of keys (a paste, a cursor key's sequence, telnet negotiation)
  // lands in the ring in one go: each waiting key is taken at once, and the
  // wait sleeps only when nothing at all is waiting.
  if (!KeyWaiting()) platform::IdleUntilEvent(static_cast<int>(ticks));
}

char PollModem() { return ComCharWaiting() ? ComReadChar() : 0; }

void FlushInput() {
  while (platform::crt::KeyPressed()) platform::crt::ReadKey();
  if (RemoteActive) ComFlushReceive();
  // A stop key ends the output in progress, not the visit: the next screen
  // after this wait is shown again.
  OutputStopped = false;
}

bool CarrierDetect() {
  const std::uint8_t port = CallerInfo.comPortNumber;
  // Only COM1 to COM4 have a known address; any other port has no carrier.
  if (port < 1 || port > std::size(kComBase)) return false;
  const std::uint16_t msr = static_cast<std::uint16_t>(kComBase[port - 1] + kMsrOffset);
  return (platform::PortIn(msr) & kMsrCarrierDetect) != 0;
}

bool CarrierOk() {
  if (RemoteActive && !CarrierDetect()) {
    platform::NoteExitReason(HangUpCause.empty() ? std::string_view("carrier lost") : HangUpCause);
    platform::Halt(0);
  }
  return true;
}
