/*
 * Waits for one of a set of keys within the caller's time limit, and works out whole minutes used
 * and left from the session's start time.
 */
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
    const std::int32_t elapsed = ElapsedSince(start);
    // With a limit of 30, 30 elapsed seconds still wait and 31 return the last key read, which is
    // 0 or not in valid.
    if (elapsed > CallerInfo.answerTimeLimit) return key;
    // The limit can run out no sooner than this many changes of the seconds count.
    IdleUnlessKeyWaiting(CallerInfo.answerTimeLimit + 1 - elapsed);
  }
}

std::int16_t MinutesLeft() {
  const std::int32_t left = CallerInfo.minutesAllowed - ElapsedSince(CallerInfo.startTime) / 60;
  return static_cast<std::int16_t>(left);
}

std::int32_t ElapsedMinutes() { return ElapsedSince(CallerInfo.startTime) / 60; }
