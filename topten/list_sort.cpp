#include <utility>

#include "topten/topten.h"

void SortTopTen() {
  TopTenPosition* positions = TopTenList.positions;
  for (int i = 1; i < kTopTenPlaces; ++i) {
    // Strictly greater only, so a newcomer stays below the places it ties with.
    for (int j = i; j > 0 && positions[j].percentage > positions[j - 1].percentage; --j) {
      std::swap(positions[j], positions[j - 1]);
    }
  }
}
