// Entry lines, their percentages and the sort of the list.
#include <string>
#include <vector>

#include "tests/support/topten_fixture.h"

namespace {

using testing_support::Entry;
using testing_support::TopTenFixture;

using TopTenEntryLine = TopTenFixture;

// Checks how a Top Ten line is built, how its percentage is read back and how the list is ranked.
// The line and date tests need the fixture's machine, whose clock supplies the date; the others
// work without it, on the text they pass or on the globals TopTenList and GameScore, set afresh
// for every case. FillList loads the list, SortTopTen or TopTenQualifies works on it, and
// ListLines turns it back into text to compare. The tables sit at the limits: long names, ties,
// percentages above 127 and products too large for 16 bits.
TEST_F(TopTenEntryLine, FormatsPercentageNameAndDateInFortyFiveColumns) {
  struct Case {
    std::int16_t percentage;
    std::string name;
    std::string expected;
  };
  const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
  // A line is four columns of percentage, a space, thirty columns of dots and name, then two dots
  // and the date: 4 + 1 + 30 + 10 = 45. The name stands at the right and is cut to its first 25
  // characters, so "jane doe" gets 22 dots and the forty-character name gets five. Only ASCII
  // letters are put in upper case: \x81, \x80 and \xff pass unchanged.
  const std::vector<Case> cases = {
      {100, "jane doe", "100% " + std::string(22, '.') + "JANE DOE" + "..12-22-26"},
      {5, forty, "  5% ....." + std::string("ABCDEFGHIJKLMNOPQRSTUVWXY") + "..12-22-26"},
      {85, "", " 85% " + std::string(30, '.') + "..12-22-26"},
      {0, "O'Brien-Smith \x81z", "  0% " + std::string(14, '.') + "O'BRIEN-SMITH \x81Z" + "..12-22-26"},
      {66, std::string(25, 'q'), " 66% ....." + std::string(25, 'Q') + "..12-22-26"},
      // Control characters would act on every caller's screen: each one becomes a space.
      {90, "\x1b]0;t\x07\x1b[2J\nab\x7f", " 90% " + std::string(16, '.') + " ]0;T  [2J AB " + "..12-22-26"},
      {45, std::string("a\0\tb\r\x1a\x1f \x80\xff", 10),
       " 45% " + std::string(20, '.') + "A  B    \x80\xff" + "..12-22-26"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Text255 line = FormatTopTenEntry(c.percentage, c.name);
    EXPECT_EQ(std::string(line.View()), c.expected);
    EXPECT_EQ(line.length, 45);
  }
}

TEST_F(TopTenEntryLine, DateIsMonthDayYearInTwoDigitsEach) {
  struct Case {
    platform::CivilDate date;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{2024, 3, 7}, "03-07-24"},
      {{2000, 12, 31}, "12-31-00"},
      {{1999, 1, 1}, "01-01-99"},
  };
  for (const Case& c : cases) {
    // The date is the machine's, so each case starts a machine of its own. The year keeps its last
    // two digits, which makes 2000 come out as 00.
    StartMachine(c.date);
    EXPECT_EQ(std::string(DateText().View()), c.expected);
  }
}

TEST_F(TopTenEntryLine, DateTextFollowsTheClockPastMidnight) {
  // One second before midnight on 28 February of a leap year: a single second more must give the
  // 29th, which a date text kept from the first call would miss.
  StartMachine({2024, 2, 28}, 23, 59, 59);
  EXPECT_EQ(std::string(DateText().View()), "02-28-24");
  machine().clock().AdvanceTo(machine().clock().Now() + platform::kMicrosPerSecond);
  EXPECT_EQ(std::string(DateText().View()), "02-29-24");
}

TEST(TopTenEntryPercentage, ComesFromTheFirstThreeCharacters) {
  struct Case {
    std::string line;
    int expected;
  };
  // The first three characters must form a number as a whole, or the result is 0: "1000" gives
  // 100, but " 5x" gives 0. Leading blanks are skipped and $ starts a hexadecimal number. The
  // result fits eight bits without a sign, so "-50" becomes 256 - 50 = 206.
  const std::vector<Case> cases = {
      {"100% ....JANE", 100},
      {" 85% ...", 85},
      {"  0% .......", 0},
      {"1000 and more", 100},
      {"  7", 7},
      {"abc% ...", 0},
      {"", 0},
      {"9", 9},
      {" 5x%", 0},
      {"-50% ...", 206},
      {"$FF", 255},
      {std::string("\0\0\0", 3), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(EntryPercentage(c.line), c.expected);
  }
}

// Lines are tagged so that the order of equal percentages shows.
void FillList(const std::vector<int>& percentages) {
  for (int i = 0; i < kTopTenPlaces; ++i) {
    TopTenList.positions[i].line.Assign("place " + std::to_string(i + 1));
    // The vector is indexed unchecked, so callers must pass a percentage for each of the
    // kTopTenPlaces places.
    TopTenList.positions[i].percentage = static_cast<std::uint8_t>(percentages[static_cast<std::size_t>(i)]);
  }
}

std::vector<std::string> ListLines() {
  std::vector<std::string> lines;
  for (const TopTenPosition& p : TopTenList.positions) {
    lines.push_back(std::string(p.line.View()) + "=" + std::to_string(p.percentage));
  }
  return lines;
}

TEST(TopTenSort, DescendingStableAndUnsigned) {
  struct Case {
    std::string what;
    std::vector<int> percentages;
    std::vector<int> order;  // the places the sorted list comes from
  };
  // In the first case the three 70s keep their order 2, 3, 10, so the newcomer in the last place
  // ends up under the older ones. As signed bytes, 200 and 128 would be -56 and -128 and sink
  // below the zeros.
  const std::vector<Case> cases = {
      {"a newcomer ties below the older ones", {50, 70, 70, 0, 0, 0, 0, 0, 0, 70}, {2, 3, 10, 1, 4, 5, 6, 7, 8, 9}},
      {"all equal stay as they are", {80, 80, 80, 80, 80, 80, 80, 80, 80, 80}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"ascending is turned round", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
      {"above 127 is still high", {100, 200, 0, 0, 0, 0, 0, 0, 0, 128}, {2, 10, 1, 3, 4, 5, 6, 7, 8, 9}},
      {"the first place can be the newcomer's", {0, 0, 0, 0, 0, 0, 0, 0, 0, 75}, {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillList(c.percentages);
    std::vector<std::string> expected;
    for (int from : c.order) {
      // The order names places from 1 while the vector counts from 0: place 10 takes its
      // percentage from index 9.
      expected.push_back("place " + std::to_string(from) + "=" +
                         std::to_string(c.percentages[static_cast<std::size_t>(from - 1)]));
    }
    SortTopTen();
    EXPECT_EQ(ListLines(), expected);
  }
}

TEST(TopTenQualifying, NeedsOnePlaceStrictlyLower) {
  struct Case {
    std::string what;
    std::vector<int> listed;
    std::int16_t percentage;
    bool qualifies;
  };
  // An equal percentage does not push a listed one out. The 206 case needs an unsigned comparison:
  // as a signed byte 206 would be -50, and 100 would beat it.
  const std::vector<Case> cases = {
      {"defaults and 75", std::vector<int>(10, 0), 75, true},
      {"defaults and 0 ties", std::vector<int>(10, 0), 0, false},
      {"all 80 and 80 ties", std::vector<int>(10, 80), 80, false},
      {"all 80 and 81", std::vector<int>(10, 80), 81, true},
      {"one lower place anywhere", {90, 90, 10, 90, 90, 90, 90, 90, 90, 90}, 50, true},
      {"a listed 206 is not beaten by 100", std::vector<int>(10, 206), 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FillList(c.listed);
    EXPECT_EQ(TopTenQualifies(c.percentage), c.qualifies);
  }
}

TEST(TopTenGamePercentage, RightTimesHundredOverAnsweredCutTowardZero) {
  struct Case {
    std::int16_t right;
    std::int16_t wrong;
    std::int16_t expected;
  };
  // 14 right of 21 is 66.67 and gives 66, not 67. Neither 400 * 100 nor 32767 * 100 fits in 16
  // bits, nor does the total 32767 + 1, so the sums need a wider type than the counts have.
  const std::vector<Case> cases = {
      {15, 5, 75}, {0, 20, 0}, {14, 7, 66}, {400, 0, 100}, {32767, 1, 99}, {2, 1, 66}, {19, 1, 95},
  };
  for (const Case& c : cases) {
    GameScore = {};
    GameScore.rightCount = c.right;
    GameScore.wrongCount = c.wrong;
    EXPECT_EQ(GamePercentage(), c.expected) << c.right << " of " << c.right + c.wrong;
  }
}

}  // namespace
