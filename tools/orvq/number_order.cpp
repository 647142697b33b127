/*
 * Tells whether the right answers of number questions crowd at certain places. Each answer is
 * reduced to one number, records whose four numbers strictly rise or fall are tallied by the place
 * of their right answer, and the tally is then tested for a lean. The counts are all that passes
 * from tally to test; nothing is kept between calls.
 */
#include "tools/orvq/number_order.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tools/orvq/letters.h"
#include "tools/orvq/shown_text.h"

namespace questions {
namespace {

constexpr double kEndsAgainstMiddle = 3.84;  // chi-square, 1 degree of freedom, 5 %
constexpr double kAnyPlace = 7.81;           // chi-square, 3 degrees of freedom, 5 %

// The first number in `text`, if it has a digit.
std::optional<double> FirstNumber(std::u32string_view text) {
  std::size_t at = 0;
  while (at < text.size() && !IsDigit(text[at])) ++at;
  if (at == text.size()) return std::nullopt;
  std::string digits;
  for (; at < text.size(); ++at) {
    const char32_t c = text[at];
    // A separator joins only with a digit right after it: "1,000" gives 1000, the comma dropped,
    // "4.5" keeps its point, and the full stop in "in 1967." ends the number.
    const bool joins = (c == U',' || c == U'.') && at + 1 < text.size() && IsDigit(text[at + 1]);
    if (IsDigit(c)) {
      digits += static_cast<char>(c);
    } else if (c == U'.' && joins) {
      digits += '.';
    } else if (!joins) {
      break;
    }
  }
  return std::strtod(digits.c_str(), nullptr);
}

std::string TwoPlaces(double value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  return buf;
}

const char* PlaceName(std::size_t place) {
  static const char* const kNames[] = {"first", "second", "third", "last"};
  return kNames[place];
}

}  // namespace

bool HasOrderedNumberAnswers(const RecordBytes& record) {
  std::array<double, kAnswerCount> numbers{};
  for (std::size_t k = 0; k < kAnswerCount; ++k) {
    const std::optional<double> n = FirstNumber(AnswerCharacters(record, k));
    if (!n) return false;
    numbers[k] = *n;
  }
  bool rising = true, falling = true;
  for (std::size_t k = 1; k < kAnswerCount; ++k) {
    // Equal neighbours clear both flags, so 5, 5, 6, 7 is not in order.
    rising = rising && numbers[k] > numbers[k - 1];
    falling = falling && numbers[k] < numbers[k - 1];
  }
  return rising || falling;
}

PlaceCounts OrderedNumberPlaces(const std::vector<RecordBytes>& records) {
  PlaceCounts counts{};
  for (const RecordBytes& r : records) {
    // A byte below '1' gives a negative difference, which the cast makes huge, so the single bound
    // below rejects bad bytes on either side before they index the counts.
    const std::size_t right = static_cast<std::size_t>(r[kRightAnswerOffset] - '1');
    if (right < kAnswerCount && HasOrderedNumberAnswers(r)) ++counts[right];
  }
  return counts;
}

std::optional<std::string> OrderLean(const PlaceCounts& counts) {
  const double n = static_cast<double>(counts[0] + counts[1] + counts[2] + counts[3]);
  // With no such questions the divisions by n below would divide by zero.
  if (n == 0) return std::nullopt;
  const double ends = static_cast<double>(counts[0] + counts[3]);
  const double middle = static_cast<double>(counts[1] + counts[2]);
  // For 15 of 20 in the middle this is (15 - 5)^2 / 20 = 5, over the limit; for 14 it is 8^2 / 20
  // = 3.2, under it.
  const double endsAgainstMiddle = (middle - ends) * (middle - ends) / n;
  double anyPlace = 0;
  std::size_t most = 0;
  for (std::size_t k = 0; k < kAnswerCount; ++k) {
    const double off = static_cast<double>(counts[k]) - n / 4;
    anyPlace += off * off / (n / 4);
    // On a tie the earlier place is kept.
    if (counts[k] > counts[most]) most = k;
  }
  std::string lean;
  // The square loses the direction, so it is asked for separately; a crowd at the ends is left to
  // the four-place test. When both tests exceed their limits, the middle is what gets told.
  if (middle > ends && endsAgainstMiddle > kEndsAgainstMiddle) {
    lean = "it leans to the middle (chi-square " + TwoPlaces(endsAgainstMiddle) + ", over " +
           TwoPlaces(kEndsAgainstMiddle) + ")";
  } else if (anyPlace > kAnyPlace) {
    lean = std::string("it leans to the ") + PlaceName(most) + " place (chi-square " + TwoPlaces(anyPlace) + ", over " +
           TwoPlaces(kAnyPlace) + ")";
  } else {
    return std::nullopt;
  }
  return std::to_string(static_cast<std::size_t>(n)) +
         " questions have their four number answers in order, the right one " + "first in " +
         std::to_string(counts[0]) + ", second in " + std::to_string(counts[1]) + ", third in " +
         std::to_string(counts[2]) + " and last in " + std::to_string(counts[3]) + ": " + lean +
         "; put it at each of the four places about as often";
}

}  // namespace questions
