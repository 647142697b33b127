// Questions whose four answers are numbers in order (1967, 1968, 1969, 1970;
// 9 km, 12 km, 40 km, 100 km): an author tends to put the right one in the
// middle, and a player who learns that always picks 2 or 3.  A source's
// questions of this kind should have the right answer at each of the four
// places about as often.
//
// An answer's number is the first run of digits in it, with "," or "." between
// digits ("1,000", "4.5"); the four are in order when they rise or fall
// from the first to the last.
//
// The rule, two chi-square tests of the counts at the four places against an
// even spread (5 % level): a source leans when the right answer stands at
// the ends (first or last) less often than in the middle and
// (middle - ends)^2 / n exceeds 3.84 (one degree of freedom), or when
// the sum over the places of (count - n/4)^2 / (n/4) exceeds 7.81 (three).
// So 4 of 4, 5 of 5 or 15 of 20 in the middle lean, 14 of 20 does not; 9 of
// 16 first (the others 3, 2, 2) leans to the first place, 8 (3, 3, 2) not.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tools/orvq/question_record.h"

namespace questions {

// Whether a record's four answers are numbers in order.
bool HasOrderedNumberAnswers(const RecordBytes& record);

// How often the right answer of such questions stands at each place.
using PlaceCounts = std::array<std::size_t, kAnswerCount>;
PlaceCounts OrderedNumberPlaces(const std::vector<RecordBytes>& records);

// The warning for counts that lean, as the rule above says.
std::optional<std::string> OrderLean(const PlaceCounts& counts);

}  // namespace questions
