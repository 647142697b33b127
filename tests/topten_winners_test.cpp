// Winners at the end of a game: who is entered, what the files and the
// screen then hold, and the list that other nodes changed meanwhile.
#include <optional>
#include <string>
#include <vector>

#include "tests/support/topten_fixture.h"

namespace {

using testing_support::DefaultEntries;
using testing_support::Entry;
using testing_support::kAnsiPromptRow;
using testing_support::kDefault;
using testing_support::kEnterPromptRow;
using testing_support::kHeading;
using testing_support::kTitle;
using testing_support::PlainList;
using testing_support::ResetDoorRecords;
using testing_support::SplitCrLf;
using testing_support::TopTenFixture;
using testing_support::Unframe;

using TopTenWinners = TopTenFixture;

const std::string kCongratulations = "CONGRATULATIONS... You have entered the TOP TEN WINNERS!";

// Plays the two calls in the order a visit needs: ShowTopTen(false) loads the list into memory,
// and EnterTopTen later judges GameScore against that loaded list. Tests that change the file in
// between make the two calls themselves.
class VisitFixture : public TopTenFixture {
 protected:
  // The start review, then a game with the given counts, then the entry,
  // with every prompt answered by ENTER.  The screen holds the entry's part.
  void PlayVisit(std::int16_t right, std::int16_t wrong) {
    // One ENTER is for the question of the start review, the other for the prompt after the game.
    // ENTER suits both kinds of ending, so the helper need not know whether the caller wins.
    AnswerPrompts("\r\r");
    ShowTopTen(false);
    ClearScreen();
    GameScore.rightCount = right;
    GameScore.wrongCount = wrong;
    EnterTopTen();
  }
  // The first row depends on the ending: 4 below the congratulations, 3 in a repeated review.
  std::vector<std::string> ShownEntries(std::size_t firstRow) const {
    const std::vector<std::string> screen = Screen();
    return std::vector<std::string>(screen.begin() + static_cast<long>(firstRow),
                                    screen.begin() + static_cast<long>(firstRow) + 10);
  }
};

using TopTenVisit = VisitFixture;

// Fills the list up to ten lines with the default entry, so a case has to name only its real
// winners. More than ten would be cut off.
std::vector<std::string> WithFirst(std::vector<std::string> head) {
  head.resize(10, kDefault);
  return head;
}

// A game is entered when its percentage beats a listed one, and a tie is not enough: 16 of 20
// gives 80 and loses against ten 80s, and 0 of 25 loses against the defaults' 0. Percentages are
// cut, not rounded: 14 of 21 is 66.67 and is listed as 66. With 400 right answers, the product 400
// * 100 = 40000 no longer fits the 16-bit type of the counts.
TEST_F(TopTenVisit, WinnersAreEnteredAndOthersSeeTheReviewAgain) {
  struct Case {
    std::string what;
    std::optional<std::vector<std::string>> fileBefore;  // entry lines; none: no file
    std::int16_t right, wrong;
    std::optional<std::vector<std::string>> fileAfter;  // none: the file as it was
  };
  const std::vector<std::string> allEighty(10, Entry(80, "eighty", "01-02-25"));
  // Out of order on purpose. A game of 50 beats the 10 in third place and so gets in, but it takes
  // over the last position, where the 90 stands. Sorting follows: the 90 is gone, 50 comes ninth
  // and 10 tenth, and the five 60s keep their order.
  const std::vector<std::string> handEdited = {
      Entry(95, "a"),  Entry(85, "b"),  Entry(10, "ten"), Entry(70, "d"),  Entry(60, "e1"),
      Entry(60, "e2"), Entry(60, "e3"), Entry(60, "e4"),  Entry(60, "e5"), Entry(90, "hand edited"),
  };
  const std::vector<Case> cases = {
      {"15 of 20 against the defaults", std::nullopt, 15, 5, WithFirst({Entry(75, "jane doe")})},
      {"0 of 20 against the defaults", std::nullopt, 0, 20, std::nullopt},
      {"14 of 21", DefaultEntries(), 14, 7, WithFirst({Entry(66, "jane doe")})},
      {"400 of 400", DefaultEntries(), 400, 0, WithFirst({Entry(100, "jane doe")})},
      {"all ten at 80 and a game of 80", allEighty, 16, 4, std::nullopt},
      {"0 of 25 ties with the defaults below a 99", WithFirst({Entry(99, "x")}), 0, 25, std::nullopt},
      {"90 in the last place of a hand-edited list", handEdited, 10, 10,
       std::vector<std::string>{Entry(95, "a"), Entry(85, "b"), Entry(70, "d"), Entry(60, "e1"), Entry(60, "e2"),
                                Entry(60, "e3"), Entry(60, "e4"), Entry(60, "e5"), Entry(50, "jane doe"),
                                Entry(10, "ten")}},
      {"a new entry ties below the listed ones", WithFirst({Entry(75, "older")}), 15, 5,
       WithFirst({Entry(75, "older"), Entry(75, "jane doe")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartMachine();
    // Both files outlive a case in the shared folder, so they are removed for the next one.
    // Otherwise "no file" would find the list of the case before.
    std::filesystem::remove(HostPath("BWORVAND.TOP"));
    std::filesystem::remove(HostPath("BWORVAND.CLR"));
    if (c.fileBefore) WriteFile("BWORVAND.TOP", PlainList(*c.fileBefore));
    const std::string before = ReadFile("BWORVAND.TOP").value_or("");
    PlayVisit(c.right, c.wrong);

    const std::vector<std::string> screen = Screen();
    if (c.fileAfter) {
      EXPECT_EQ(Plain(), PlainList(*c.fileAfter));
      // Twelve lines are the title, the heading and ten entries, the same count as in the plain
      // list.
      EXPECT_EQ(SplitCrLf(Colour()).size(), 12u);
      EXPECT_EQ(screen[0], kCongratulations);
      EXPECT_EQ(screen[1], "");
      EXPECT_EQ(screen[2], kTitle);
      EXPECT_EQ(screen[3], kHeading);
      // The screen and the file must agree, so the winner sees the list as it was stored.
      EXPECT_EQ(ShownEntries(4), *c.fileAfter);
      EXPECT_EQ(screen[14], "");
      EXPECT_EQ(screen[15], kEnterPromptRow);
      EXPECT_EQ(ScreenText().find("You must answer"), std::string::npos);
    } else {
      // Where there was no list, the start review made both, holding the default list.
      EXPECT_EQ(Plain(), c.fileBefore ? before : PlainList(DefaultEntries()));
      EXPECT_EQ(ReadFile("BWORVAND.CLR").has_value(), !c.fileBefore);
      // A repeated review has one blank row above the title, while the congratulations take two
      // rows, hence title row 1 here and row 2 above.
      EXPECT_EQ(screen[1], kTitle);
      EXPECT_EQ(ShownEntries(3), c.fileBefore.value_or(DefaultEntries()));
      EXPECT_EQ(screen[14], "  You must answer at least 20 questions to");
      EXPECT_EQ(screen[17], kAnsiPromptRow);
      EXPECT_EQ(ScreenText().find("CONGRATULATIONS"), std::string::npos);
    }
  }
}

// EnterTopTen reads the file again before it inserts. If it wrote back the list loaded at the
// start, the 95 of the other node would be lost.
TEST_F(TopTenVisit, AWinnerOfAnotherNodeSinceTheStartStaysInTheList) {
  AnswerPrompts("\r\r");
  ShowTopTen(false);
  // Meanwhile another node entered its winner.
  WriteFile("BWORVAND.TOP", PlainList(WithFirst({Entry(95, "other node")})));
  ClearScreen();
  GameScore.rightCount = 15;
  GameScore.wrongCount = 5;
  EnterTopTen();
  const std::vector<std::string> expected = WithFirst({Entry(95, "other node"), Entry(75, "jane doe")});
  EXPECT_EQ(Plain(), PlainList(expected));
  EXPECT_EQ(ShownEntries(4), expected);
}

// The game of 75 beats the defaults loaded at the start, so the caller is congratulated. The list
// read again then holds ten 90s and has no place for it, so neither file is written and the screen
// shows the other nodes' list.
TEST_F(TopTenVisit, AListThatOtherNodesFilledWithBetterOnesIsLeftAlone) {
  AnswerPrompts("\r\r");
  ShowTopTen(false);
  const std::string fuller = PlainList(std::vector<std::string>(10, Entry(90, "better")));
  WriteFile("BWORVAND.TOP", fuller);
  // This text is no real colour list, so any rewrite of the file would show.
  WriteFile("BWORVAND.CLR", "their colours\r\n");
  ClearScreen();
  GameScore.rightCount = 15;
  GameScore.wrongCount = 5;
  EnterTopTen();
  EXPECT_EQ(Plain(), fuller);
  EXPECT_EQ(Colour(), "their colours\r\n");
  const std::vector<std::string> screen = Screen();
  EXPECT_EQ(screen[0], kCongratulations);
  EXPECT_EQ(ShownEntries(4), std::vector<std::string>(10, Entry(90, "better")));
  EXPECT_EQ(screen[15], kEnterPromptRow);
}

// The reverse of the test above: 75 would beat the defaults now in the file, but the list loaded
// at the start held ten 90s, and that decides.
TEST_F(TopTenVisit, TheComparisonUsesTheListOfTheStartReview) {
  WriteFile("BWORVAND.TOP", PlainList(std::vector<std::string>(10, Entry(90, "better"))));
  AnswerPrompts("\r\r");
  ShowTopTen(false);
  // The list has been emptied since: still no entry for a game that lost at the start.
  WriteFile("BWORVAND.TOP", PlainList(DefaultEntries()));
  ClearScreen();
  GameScore.rightCount = 15;
  GameScore.wrongCount = 5;
  EnterTopTen();
  EXPECT_EQ(Plain(), PlainList(DefaultEntries()));
  EXPECT_EQ(ScreenText().find("CONGRATULATIONS"), std::string::npos);
}

// Each control character turns into one space and the printable rest stays. ESC gives the leading
// space, BEL with ESC gives two, and CR with LF gives two. A raw ESC would act on the terminal of
// whoever views the bulletin, and a raw CR LF would split the entry into two lines.
TEST_F(TopTenVisit, ControlCharactersOfAWinnersNameNeverReachTheBulletins) {
  ResetDoorRecords("\x1b]0;owned\x07\x1b[2J\r\nmallory\x1b[8m");
  PlayVisit(15, 5);
  const std::string entry = Entry(75, " ]0;owned  [2J  mallory [8m");
  EXPECT_EQ(Plain(), PlainList(WithFirst({entry})));
  const std::vector<std::string> colourLines = SplitCrLf(Colour());
  ASSERT_EQ(colourLines.size(), 12u);
  int colour = 0;
  std::string text;
  ASSERT_TRUE(Unframe(colourLines[2], colour, text)) << colourLines[2];
  EXPECT_EQ(text, entry);
  EXPECT_EQ(ShownEntries(4)[0], entry);
}

// The second visit reads the file that the first one wrote, which carries the earlier winner over.
// 18 of 20 is 90 and goes above the 75.
TEST_F(TopTenVisit, TwoWinnersOnOneNodeInARowBothStay) {
  PlayVisit(15, 5);
  StartMachine();
  ResetDoorRecords("second caller");
  PlayVisit(18, 2);
  EXPECT_EQ(Plain(), PlainList(WithFirst({Entry(90, "second caller"), Entry(75, "jane doe")})));
}

}  // namespace
