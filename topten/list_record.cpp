#include "topten/topten.h"

void ClearTopTenList() { TopTenList = {}; }

void SetDefaultTopTen() {
  for (TopTenPosition& position : TopTenList.positions) {
    position.line.Assign(kDefaultTopTenEntry);
    position.percentage = 0;
  }
}

void TakeTopTenPercentages() {
  for (TopTenPosition& position : TopTenList.positions) position.percentage = EntryPercentage(position.line);
}
