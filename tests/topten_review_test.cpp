// The review screen and its two timed prompts.
#include <string>
#include <vector>

#include "tests/support/topten_fixture.h"

namespace {

using testing_support::DefaultEntries;
using testing_support::Entry;
using testing_support::JoinLines;
using testing_support::kAnsiPromptRow;
using testing_support::kDefault;
using testing_support::kEnterPromptRow;
using testing_support::kHeading;
using testing_support::kTitle;
using testing_support::PlainList;
using testing_support::TopTenFixture;

using TopTenReview = TopTenFixture;

// Row by row, the expected screen is a blank row 0, title, heading, entries in rows 3 to 12, a
// blank, the two-line note in 14 and 15, a blank, the question in 17 and an empty row 18, where
// the cursor ends up.
TEST_F(TopTenReview, StartReviewShowsTheListTheNoteAndTheAnsiQuestion) {
  std::vector<std::string> entries = DefaultEntries();
  entries[0] = Entry(90, "first");
  entries[1] = Entry(1, "second");
  WriteFile("BWORVAND.TOP", PlainList(entries));
  // Position 4 starts out stale, so the test also shows that the load replaces what memory held
  // before: the default row must appear in its place.
  TopTenList.positions[4].line.Assign("left over from before");
  AnswerPrompts("\r");
  ShowTopTen(false);

  std::vector<std::string> expected = {"", kTitle, kHeading};
  expected.insert(expected.end(), entries.begin(), entries.end());
  expected.insert(expected.end(), {"", "  You must answer at least 20 questions to",
                                   "   be eligible to be a top ten winner!", "", kAnsiPromptRow, ""});
  const std::vector<std::string> screen = Screen();
  EXPECT_EQ(std::vector<std::string>(screen.begin(), screen.begin() + 19), expected);
  EXPECT_EQ(machine().console().CursorRow(), 18);
  // The percentages are read back out of the text lines of the file, which is the only place where
  // this test puts 90 and 1.
  EXPECT_EQ(TopTenList.positions[0].percentage, 90);
  EXPECT_EQ(TopTenList.positions[1].percentage, 1);
  EXPECT_EQ(TopTenList.positions[4].percentage, 0);
  EXPECT_FALSE(CallerInfo.ansiFlag);
}

// Two header lines and one entry leave nine positions without a line, and rows 4 to 12 take the
// default for them.
TEST_F(TopTenReview, AShortFileShowsDefaultsBelowItsLines) {
  WriteFile("BWORVAND.TOP", JoinLines({kTitle, kHeading, "1000 is what the sysop typed"}));
  AnswerPrompts("\r");
  ShowTopTen(false);
  const std::vector<std::string> screen = Screen();
  EXPECT_EQ(screen[3], "1000 is what the sysop typed");
  EXPECT_EQ(screen[4], kDefault);
  EXPECT_EQ(screen[12], kDefault);
  // The row is shown exactly as typed, yet the number kept for comparing is 100 and not 1000.
  EXPECT_EQ(TopTenList.positions[0].percentage, 100);
}

// The file and the screen are compared separately, because the defaults have to reach both.
TEST_F(TopTenReview, NoFileCreatesOneAndShowsTheDefaults) {
  AnswerPrompts("n");
  ShowTopTen(false);
  EXPECT_EQ(Plain(), PlainList(DefaultEntries()));
  const std::vector<std::string> screen = Screen();
  for (int row = 3; row <= 12; ++row) EXPECT_EQ(screen[static_cast<std::size_t>(row)], kDefault) << row;
}

TEST_F(TopTenReview, AnUnavailableFileShowsNothingAndAsksNothing) {
  std::filesystem::create_directory(HostPath("BWORVAND.TOP"));  // neither opened nor made
  MarkTime();
  ShowTopTen(false);
  // No key has been queued, so a prompt would have run for its full 46 seconds. Zero elapsed time
  // proves that none was asked.
  EXPECT_EQ(SecondsSinceStart(), 0.0);
  // ScreenText ends each of the 25 rows with a newline, so an untouched screen is exactly 25 of
  // them.
  EXPECT_EQ(ScreenText(), std::string(25, '\n'));
  EXPECT_EQ(TopTenList.positions[0].line.View(), kDefault);
}

// Only y and Y change the flag. The other endings, n, ENTER and silence, leave it as it was, which
// is why they are tried with ANSI off and with ANSI on.
TEST_F(TopTenReview, TheAnsiQuestionTakesYesNoAndEnter) {
  struct Case {
    std::string what;
    std::string keys;
    bool ansiBefore;
    bool ansiAfter;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"lower-case y switches ANSI on", "y", false, true, 0},
      {"upper-case Y too", "Y", false, true, 0},
      {"n leaves it off", "n", false, false, 0},
      {"n leaves a drop file's ANSI on", "n", true, true, 0},
      {"ENTER leaves it off", "\r", false, false, 0},
      {"ENTER leaves it on", "\r", true, true, 0},
      {"other keys are ignored until one counts",
       "x1 q\x1b"
       "y",
       false, true, 0},
      {"no key for 46 seconds leaves it off", "", false, false, 46},
      {"no key for 46 seconds leaves it on", "", true, true, 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartMachine();
    // Set after StartMachine, so that each case begins with its own value whatever the case before
    // it left behind.
    CallerInfo.ansiFlag = c.ansiBefore;
    AnswerPrompts(c.keys);
    MarkTime();
    ShowTopTen(false);
    EXPECT_EQ(CallerInfo.ansiFlag, c.ansiAfter);
    // The time is that of the machine's simulated clock, so exact equality holds and the 46
    // seconds cost no real waiting.
    EXPECT_EQ(SecondsSinceStart(), c.seconds);
    EXPECT_EQ(machine().console().KeyWaiting(), false);
  }
}

// With newWinner true the closing prompt takes ENTER alone. The keys y and n neither end it nor
// touch the ANSI flag, and after "yn" the silence still runs to 46 seconds.
TEST_F(TopTenReview, TheEnterPromptWaitsForEnterOnly) {
  struct Case {
    std::string what;
    std::string keys;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"ENTER ends it", "\r", 0},
      {"y and n do not", "ynYN\r", 0},
      {"no key for 46 seconds", "yn", 46},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StartMachine();
    SetDefaultTopTen();
    // The winner is put in the last position on purpose: its 75 must rise above the defaults' 0
    // and show in row 3, the first entry row.
    TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
    TopTenList.positions[9].percentage = 75;
    AnswerPrompts(c.keys);
    MarkTime();
    ShowTopTen(true);
    EXPECT_EQ(SecondsSinceStart(), c.seconds);
    EXPECT_FALSE(CallerInfo.ansiFlag);
    const std::vector<std::string> screen = Screen();
    EXPECT_EQ(screen[3], Entry(75, "jane doe"));
    EXPECT_EQ(screen[13], "");
    // The eligibility note is left out for a winner, so the prompt stands in row 14 instead of row
    // 17.
    EXPECT_EQ(screen[14], kEnterPromptRow);
    EXPECT_EQ(ScreenText().find("You must answer"), std::string::npos);
  }
}

// The wait ends on a change of the clock's whole second, not after a measured span. Begun at
// 12:00:00.5 it ends at 12:00:46, after 45.5 seconds. Begun at 23:59:40 it ends at 00:00:26, where
// the second of the day has dropped from 86380 to 26, so a plain "now is past the end" test would
// fail.
TEST_F(TopTenReview, SilentPromptsEndFortySixSecondsOnAlsoAcrossMidnight) {
  struct Case {
    std::string what;
    int hour, minute, second;
    platform::MicroTime offset;  // into the starting second
    double seconds;
  };
  const std::vector<Case> cases = {
      {"at noon", 12, 0, 0, 0, 46},
      {"twenty seconds before midnight", 23, 59, 40, 0, 46},
      {"one second before midnight", 23, 59, 59, 0, 46},
      {"right at midnight", 0, 0, 0, 0, 46},
      {"half a second into a second", 12, 0, 0, 500'000, 45.5},
  };
  for (bool newWinner : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + (newWinner ? ", ENTER prompt" : ", ANSI question"));
      StartMachine({2026, 12, 31}, c.hour, c.minute, c.second);
      // StartMachine takes whole seconds only, so the fraction is added here, before MarkTime, to
      // stay out of the measured time.
      machine().clock().AdvanceTo(machine().clock().Now() + c.offset);
      if (newWinner) {
        SetDefaultTopTen();
        TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
        TopTenList.positions[9].percentage = 75;
      }
      MarkTime();
      ShowTopTen(newWinner);
      EXPECT_EQ(SecondsSinceStart(), c.seconds);
    }
  }
}

// The queued keys are ones that would answer the prompt. The full 46 seconds and the empty key
// buffer afterwards show that they were thrown away before the prompt began to listen.
TEST_F(TopTenReview, KeysTypedBeforeThePromptDoNotAnswerIt) {
  for (bool newWinner : {false, true}) {
    SCOPED_TRACE(newWinner ? "ENTER prompt" : "ANSI question");
    StartMachine();
    if (newWinner) {
      SetDefaultTopTen();
      TopTenList.positions[9].line.Assign(Entry(75, "jane doe"));
      TopTenList.positions[9].percentage = 75;
    }
    // More than the writes of the screen take up with their stop-key check.
    for (int i = 0; i < 40; ++i) machine().console().PushKey(newWinner ? '\r' : 'y');
    MarkTime();
    ShowTopTen(newWinner);
    EXPECT_EQ(SecondsSinceStart(), 46.0);
    EXPECT_FALSE(CallerInfo.ansiFlag);
    EXPECT_FALSE(machine().console().KeyWaiting());
  }
}

TEST_F(TopTenReview, WithAnsiOnTheListIsGreenAndTheQuestionPlain) {
  // The first review is there to switch ANSI on through its own question. The second is the one
  // examined, on a cleared screen so that its rows count from the top again.
  AnswerPrompts("y\r");
  ShowTopTen(false);
  ASSERT_TRUE(CallerInfo.ansiFlag);
  ClearScreen();
  ShowTopTen(false);
  const platform::ConsoleModel& console = machine().console();
  // The title must start in column 0 as plain text, so the colour sequences were carried out and
  // not printed.
  EXPECT_EQ(console.RowText(1).substr(0, kTitle.size()), kTitle);
  // The mask keeps the foreground colour with its bright bit and drops background and blink.
  EXPECT_EQ(console.At(1, 0).attr & 0x0F, 0x0A);   // bright green
  EXPECT_EQ(console.At(14, 2).attr & 0x0F, 0x09);  // bright blue note
  EXPECT_EQ(console.At(17, 5).attr & 0x0F, 0x07);  // the question in plain text
}

}  // namespace
