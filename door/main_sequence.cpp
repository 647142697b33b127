#include "door/door.h"
#include "base/records.h"
#include "game/game.h"
#include "host/host.h"
#include "platform/pc/crt.h"
#include "platform/pc/program.h"
#include "term/term.h"
#include "topten/topten.h"

namespace {

constexpr std::int16_t kDefaultMinutes = 10;
constexpr int kAnswersForTopTen = 20;

}  // namespace

void MainSequence() {
  ReadDropFile();
  ReadTimeLimits();
  if (CallerInfo.minutesAllowed == 0) CallerInfo.minutesAllowed = kDefaultMinutes;
  GameScore.rightCount = 0;
  GameScore.wrongCount = 0;
  ShowStatusLine();
  ShowBanner();
  ShowTopTen(false);
  QuestionLoop();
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
  if (MinutesLeft() <= kMinutesToEnd) {
    CarrierOk();
    ColorWriteLn("You have used all your allotted time!", kRed, true);
  }
  CarrierOk();
  ColorWriteLn("Thank you for playing Orvandiq!", kBlue, false);
  if (!CallerInfo.localFlag) ColorWriteLn("Returning to BRAMWELT.  Please stand by...", kBlue, true);
  DoorNewLine();
  platform::CloseRecordFile(QuestionFile);
  platform::crt::NormVideo();
  platform::Halt(0);
}
