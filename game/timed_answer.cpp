#include "base/records.h"
#include "game/game.h"
#include "term/term.h"

char TimedAnswer(std::string_view valid) {
  const std::int32_t start = SecondsNow();
  char key = 0;
  FlushInput();
  for (;;) {
    key = UpCase(GetKey());
    if (!CarrierOk()) return key;
    if (key != 0 && valid.find(key) != std::string_view::npos) return key;
    if (ElapsedSince(start) > CallerInfo.answerTimeLimit) return key;
    IdleUnlessKeyWaiting();
  }
}

std::int16_t MinutesLeft() {
  const std::int32_t left = CallerInfo.minutesAllowed - ElapsedSince(CallerInfo.startTime) / 60;
  return static_cast<std::int16_t>(left);
}

std::int32_t ElapsedMinutes() { return ElapsedSince(CallerInfo.startTime) / 60; }
