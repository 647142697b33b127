#include "platform/pc/cpu.h"
#include "platform/pc/crt.h"
#include "serial/serial.h"
#include "serial/uart_registers.h"
#include "term/term.h"

namespace {

constexpr std::int16_t kPollsBeforeStall = 250;  // about 5 s
constexpr std::int16_t kPollsStallStart = 50;    // about 1 s
constexpr std::int16_t kPollsStallStep = 5;      // about 100 ms
constexpr unsigned kTransmitterPollMs = 1;

void WaitForTransmitter() {
  // The line, not the door, sets the pace: while THR is full the machine runs.
  while ((platform::PortIn(ComPort.lsr) & kLsrTransmitterEmpty) == 0) platform::crt::Delay(kTransmitterPollMs);
}

}  // namespace

void RemoteWrite(std::string_view text) {
  for (char ch : text) {
    if (ComPort.flowControl) {
      if ((platform::PortIn(ComPort.msr) & kMsrClearToSend) == 0 && !ComWaitCts(kPollsBeforeStall)) CtsStall();
    }
    WaitForTransmitter();
    platform::PortOut(ComPort.rbrThr, static_cast<std::uint8_t>(ch));
  }
}

void CtsStall() {
  ComPort.flowControl = ComWaitCts(kPollsStallStart);
  if (ComPort.flowControl) return;
  do {
    ComPort.flowControl = ComWaitCts(kPollsStallStep);
  } while (!ComPort.flowControl && !platform::crt::KeyPressed() && !ComCharWaiting());
  // Keys pressed during a stall only ended it; they are not input.
  while (platform::crt::KeyPressed()) platform::crt::ReadKey();
}
