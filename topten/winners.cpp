/*
 * Scores the finished game against the list in memory; a winner must stand in the last place
 * before ShowTopTen runs, since the file writer takes the entry from there.
 */
#include "base/records.h"
#include "term/term.h"
#include "topten/topten.h"

std::int16_t GamePercentage() {
  const std::int32_t right = GameScore.rightCount;
  const std::int32_t answered = right + GameScore.wrongCount;
  if (answered <= 0) return 0;
  // Multiplying first matters in whole numbers: 17 right of 23 gives 1700 / 23 = 73, while 17 / 23
  // would already be 0.
  return static_cast<std::int16_t>(right * 100 / answered);
}

void EnterTopTen() {
  const std::int16_t percentage = GamePercentage();
  if (!TopTenQualifies(percentage)) {
    ShowTopTen(false);
    return;
  }
  ColorWriteLn("CONGRATULATIONS... You have entered the TOP TEN WINNERS!", kBlue, true);
  // The winner always takes the last place; the sort moves it up.
  TopTenPosition& last = TopTenList.positions[kTopTenPlaces - 1];
  last.line = FormatTopTenEntry(percentage, CallerInfo.callerName);
  last.percentage = static_cast<std::uint8_t>(percentage);
  ShowTopTen(true);
}
