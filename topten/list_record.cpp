/*
 * Keeps the single in-memory list that the review fills and the winner entry tests and changes.
 */
#include "topten/topten.h"

TopTenListRecord TopTenList;

void ClearTopTenList() { TopTenList = {}; }

void SetDefaultTopTen() {
  for (TopTenPosition& position : TopTenList.positions) {
    position.line.Assign(kDefaultTopTenEntry);
    position.percentage = 0;
  }
}

// A tie does not qualify: if the lowest place holds 80, then 80 fails and 81 passes.
bool TopTenQualifies(std::int16_t percentage) {
  for (const TopTenPosition& position : TopTenList.positions) {
    if (position.percentage < percentage) return true;
  }
  return false;
}

void TakeTopTenPercentages() {
  for (TopTenPosition& position : TopTenList.positions) position.percentage = EntryPercentage(position.line);
}
