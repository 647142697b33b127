/*
 * Runs a visit after start-up: caller data and time limits are read, the start is noted, the game
 * is played and the closing messages are shown. The minutes must be settled before the start note
 * and the question loop, which both use them. It ends in Halt, so the exit procedure does the
 * remaining clean-up and the reason for the end has to be noted before that.
 */
#include "base/records.h"
#include "door/door.h"
#include "game/game.h"
#include "host/host.h"
#include "platform/pc/crt.h"
#include "platform/pc/program.h"
#include "platform/pc/visit_journal.h"
#include "term/term.h"
#include "topten/topten.h"

namespace {

constexpr std::int16_t kDefaultMinutes = 10;
constexpr int kAnswersForTopTen = 20;

// Why the visit ended, for the journal: the closing causes (the platform
// adds the score).
void NoteNormalEnd(bool timeUsedUp) {
  Text255 reason("normal end");
  std::string_view separator = ": ";
  // The first cause follows ": " and later ones ", ", as in "normal end: the player quit, the time
  // allowed was used up".
  const auto add = [&](std::string_view cause) {
    reason.Append(separator);
    reason.Append(cause);
    separator = ", ";
  };
  if (GameScore.quitRequest) add("the player quit");
  if (GameScore.consecutiveTimeouts >= kTimeoutsToEnd) {
    Text255 cause(IntToText(kTimeoutsToEnd));
    cause.Append(" questions in a row timed out");
    add(cause);
  }
  if (timeUsedUp) add("the time allowed was used up");
  platform::NoteExitReason(reason);
}

// Who plays, for the journal's start line.
void NoteStart() {
  platform::VisitStart start;
  start.caller = CallerInfo.callerName.View();
  start.securityLevel = CallerInfo.securityLevel;
  start.minutes = CallerInfo.minutesAllowed;
  start.comPort = CallerInfo.localFlag ? 0 : CallerInfo.comPortNumber;
  start.rate = CallerInfo.connectRate;
  platform::NoteVisitStart(start);
}

}  // namespace

void MainSequence() {
  ReadDropFile();
  ReadTimeLimits();
  // StartUp sets the minutes to 0, so a 0 here means that neither reader supplied a limit.
  if (CallerInfo.minutesAllowed == 0) CallerInfo.minutesAllowed = kDefaultMinutes;
  NoteStart();
  GameScore.rightCount = 0;
  GameScore.wrongCount = 0;
  ShowStatusLine();
  ShowBanner();
  ShowTopTen(false);
  QuestionLoop();
  // Time-outs are in wrongCount too, so 12 right, 5 wrong and 3 timed out reach the 20 needed.
  if (GameScore.rightCount + GameScore.wrongCount >= kAnswersForTopTen) {
    CarrierOk();
    EnterTopTen();
  }
  CarrierOk();
  ShowBanner();
  if (GameScore.consecutiveTimeouts >= kTimeoutsToEnd) {
    CarrierOk();
    ColorWriteLn("Try again when you have time to play the game!", kRed, true);
  }
  // Taken once and kept, so the message to the caller and the journal's reason agree even if
  // another minute passes in between.
  const bool timeUsedUp = MinutesLeft() <= kMinutesToEnd;
  if (timeUsedUp) {
    CarrierOk();
    ColorWriteLn("You have used all your allotted time!", kRed, true);
  }
  CarrierOk();
  ColorWriteLn("Thank you for playing Orvandiq!", kBlue, false);
  if (!CallerInfo.localFlag) ColorWriteLn("Returning to BRAMWELT.  Please stand by...", kBlue, true);
  DoorNewLine();
  platform::CloseRecordFile(QuestionFile);
  platform::crt::NormVideo();
  NoteNormalEnd(timeUsedUp);
  platform::Halt(0);
}
