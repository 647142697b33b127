#include <cmath>

#include "platform/pc/cpu.h"
#include "platform/pc/crt.h"
#include "serial/serial.h"
#include "term/term.h"

namespace {

constexpr std::int16_t kDrainSeconds = 5;
constexpr unsigned kCharacterGapMs = 10;
constexpr int kAttempts = 2;
constexpr std::string_view kEscapeByte = "\x01";

}  // namespace

bool TimeUp(double start, std::int16_t limit) {
  const double now = SecondsNow();
  if (now < start) start -= static_cast<double>(kSecondsPerDay);
  return std::floor(now - start) >= limit;
}

void WaitSeconds(double seconds) {
  const double start = SecondsNow();
  while (std::fabs(SecondsNow() - start) < seconds) platform::IdleUntilEvent();
}

void ModemSend(std::string_view text) {
  for (char ch : text) {
    RemoteWrite(std::string_view(&ch, 1));
    platform::crt::Delay(kCharacterGapMs);
  }
}

void ModemSendLn(std::string_view text) {
  ModemSend(text);
  ModemSend("\r");
}

void HangUp() {
  if (CarrierDetect()) ComPulseDtr();
  platform::crt::Delay(200);
  if (!CarrierDetect()) return;

  double start = SecondsNow();
  // Drain: wait until 50 ms pass without a character, 5 s at the most.
  while (ComPort.rxWrite != 0 && !TimeUp(start, kDrainSeconds)) {
    ComFlushReceive();
    ComFlushTransmit();
    platform::crt::Delay(50);
  }
  platform::crt::Delay(100);

  for (int attempts = 0; attempts < kAttempts; ++attempts) {
    if (!CarrierDetect()) return;
    WaitSeconds(2.0);
    ComFlushReceive();
    ModemSend(kEscapeByte);
    platform::crt::Delay(kCharacterGapMs);
    ModemSend(kEscapeByte);
    platform::crt::Delay(kCharacterGapMs);
    ModemSend(kEscapeByte);
    start = SecondsNow();
    // One received character is looked at per pass; "0" is the modem's OK.
    for (;;) {
      const char reply = PollModem();
      if (reply == '0') break;
      if (std::fabs(SecondsNow() - start) >= 2.0) break;
      // A character other than the OK is dropped and the next one looked at
      // at once: an echo or a line end ahead of the "0" must not push the
      // reply past its two seconds.
      if (reply == 0) WaitSeconds(0.8);
    }
    ModemSendLn("ATH");
    WaitSeconds(0.3);
  }
}
