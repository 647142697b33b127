/*
 * Shows the list and runs its timed prompts. The list is first written out or reset to defaults,
 * then read from the plain file; when that file is unavailable, nothing is shown or asked.
 * Printing also refreshes the percentages that the next qualifying test compares against.
 */
#include "base/records.h"
#include "term/term.h"
#include "topten/topten.h"

namespace {

// The prompts wait until the seconds clock shows 46 or more after the start.
constexpr std::int32_t kPromptSeconds = 45;

}  // namespace

char TimedKeyWait(std::string_view keys) {
  const std::int32_t start = SecondsNow();
  FlushInput();
  for (;;) {
    const char key = UpCase(GetKey());
    if (key != 0 && keys.find(key) != std::string_view::npos) return key;
    const std::int32_t elapsed = ElapsedSince(start);
    if (elapsed > kPromptSeconds) return 0;
    // Here elapsed is at most 45, so the argument is at least 1; at 40 it is 6.
    IdleUnlessKeyWaiting(kPromptSeconds + 1 - elapsed);
  }
}

void ShowTopTen(bool newWinner) {
  if (newWinner) {
    WriteTopTenFiles();
  } else {
    // Reading leaves places without a line untouched, so the defaults must go in first to fill the
    // gaps of a short file.
    SetDefaultTopTen();
  }
  if (ReadTopTenFile() == TopTenOutcome::Unavailable) return;

  DoorNewLine();
  ColorWriteLn(CallerInfo.titleLine, kGreen, false);
  ColorWriteLn(kTopTenHeading, kGreen, false);
  for (TopTenPosition& position : TopTenList.positions) {
    ColorWriteLn(position.line, kGreen, false);
    position.percentage = EntryPercentage(position.line);
  }
  if (!newWinner) {
    DoorNewLine();
    ColorWriteLn("  You must answer at least 20 questions to", kBlue, false);
    ColorWriteLn("   be eligible to be a top ten winner!", kBlue, false);
  }
  DoorNewLine();
  if (newWinner) {
    ColorWrite("     Press your ENTER key to continue ", kBlue, false);
    TimedKeyWait("\r");
  } else {
    ColorWrite("     Do you want ANSI/GRAPHICS? [y/n] ", kPlain, false);
    // Only a yes changes anything: a drop file's ANSI stays whatever is answered.
    if (TimedKeyWait("\rYN") == 'Y') CallerInfo.ansiFlag = true;
  }
  DoorNewLine();
}
