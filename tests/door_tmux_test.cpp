// The door in a real terminal: local play of bworvand in a tmux pane, as the
// sysop sees it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/drop_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testing_support::Columns;
using testing_support::ColumnText;
using testing_support::LastColumns;
using testing_support::Lines;
using testing_support::Repeat;
using testing_support::TempDir;
using testing_support::TmuxSession;

// Each test runs the door in its own temporary folder, holding a copy of the sample question file
// under the name the door looks for. Where tmux cannot be used the test is skipped, and the skip
// returns before the copy is made.
class DoorInTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = TmuxSession::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir_.File("BWORVAND.DAT"));
  }
  // The shell line joins the two steps with &&, so a failed cd keeps the door from starting in the
  // wrong folder. The quotes let both paths hold spaces, but neither path may hold a single quote.
  std::string Command(const std::string& arguments) {
    return "cd '" + dir_.path() + "' && '" + std::string(ORVANDIQ_DOOR) + "' " + arguments;
  }
  TempDir dir_;
};

TEST_F(DoorInTmux, LocalPlayShowsTheBoxAndAQuestionAndShiftF1EndsIt) {
  TmuxSession tmux(Command("/L"), 80, 25);
  ASSERT_TRUE(tmux.Started()) << tmux.StartError();
  ASSERT_TRUE(tmux.WaitForText("Do you want ANSI/GRAPHICS? [y/n]")) << tmux.Capture();

  // The review below the box pushes its top two rows off the 24-row window;
  // every row of it still on the screen must be whole.
  const std::vector<std::string> opening = Lines(tmux.Capture());
  // The search stops at the first row that starts with the lower left corner. If no row does,
  // bottom ends equal to the row count and the second assertion below stops the test before that
  // index is used.
  std::size_t bottom = 0;
  while (bottom < opening.size() && opening[bottom].rfind("╚", 0) != 0) ++bottom;
  // At least five rows have to be left above the bottom border, or the checks of the side walls
  // would prove little.
  ASSERT_GE(bottom, 5u) << tmux.Capture();
  ASSERT_LT(bottom, opening.size()) << tmux.Capture();
  EXPECT_EQ(opening[bottom], "╚" + Repeat("═", 45) + "╝");
  for (std::size_t row = 0; row < bottom; ++row) {
    // 47 columns are the 45 of the border's middle plus one for the wall at either end. Columns
    // are compared, not bytes, because a box character takes several bytes in UTF-8.
    EXPECT_EQ(Columns(opening[row]), 47u) << opening[row];
    EXPECT_EQ(opening[row].rfind("║", 0), 0u) << opening[row];
    EXPECT_EQ(LastColumns(opening[row], 1), "║") << opening[row];
  }
  EXPECT_EQ(opening[bottom - 1], "║  Play fair, answer fast and have fun!       ║");
  // Index 24 is the last of the 25 rows, where the status line stands below the scrolling text.
  EXPECT_EQ(ColumnText(opening[24], 0, 17), "User: Local Usage");

  tmux.SendKeys({"n"});
  ASSERT_TRUE(tmux.WaitForText("Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]?")) << tmux.Capture();
  const std::vector<std::string> question = Lines(tmux.Capture());
  // The row of answer 1 anchors the layout: answer 2 shares it from column 36, and answers 3 and 4
  // stand in the same two columns one row lower. The assertion therefore asks for one more row
  // after it.
  std::size_t answers = 0;
  while (answers < question.size() && question[answers].rfind("<1> ", 0) != 0) ++answers;
  ASSERT_LT(answers + 1, question.size()) << tmux.Capture();
  EXPECT_EQ(ColumnText(question[answers], 36, 4), "<2> ");
  EXPECT_EQ(ColumnText(question[answers + 1], 0, 4), "<3> ");
  EXPECT_EQ(ColumnText(question[answers + 1], 36, 4), "<4> ");
  EXPECT_NE(tmux.Capture().find("QUESTION:"), std::string::npos);
  EXPECT_NE(tmux.Capture().find("You have been playing 0 minutes with 20 remaining."), std::string::npos);

  tmux.SendKeys({"1"});
  ASSERT_TRUE(tmux.WaitForText("RIGHT: ")) << tmux.Capture();
  // Either verdict passes, because the test does not know which answer is right for the question
  // that came up.
  EXPECT_GE(tmux.WaitForAnyText({"You are right!", "Sorry, you are wrong!"}), 0) << tmux.Capture();

  tmux.SendKeys({"S-F1"});
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  // Ending the door with Shift-F1 gives code 1, while leaving with q in the next test gives 0.
  EXPECT_EQ(tmux.ExitStatus(), 1);
}

TEST_F(DoorInTmux, TheStatusLineShowsTheCallerAndSurvivesScrolling) {
  // The pairs put values at numbered places of the drop file. The name and the 42 must come back
  // in the status line.
  dir_.Write("BWDOORS.DAT", testing_support::DropFileText({{2, "GRACE HOPPER"}, {5, "0"}, {11, "42"}}));
  TmuxSession tmux(Command(""), 80, 25);
  ASSERT_TRUE(tmux.Started()) << tmux.StartError();
  ASSERT_TRUE(tmux.WaitForText("[y/n]")) << tmux.Capture();
  tmux.SendKeys({"n"});
  // Three rounds of question and answer push text through the window, so a status line that
  // scrolled along would no longer be in the last row.
  for (int answer = 0; answer < 3; ++answer) {
    ASSERT_TRUE(tmux.WaitForText("Enter Answer:")) << tmux.Capture();
    tmux.SendKeys({"2"});
  }
  ASSERT_TRUE(tmux.WaitForText("WRONG: ")) << tmux.Capture();
  const std::vector<std::string> lines = Lines(tmux.Capture());
  // The row count is asserted first because the next line indexes row 24 directly.
  ASSERT_EQ(lines.size(), 25u);
  const std::string& status = lines[24];
  EXPECT_EQ(ColumnText(status, 0, 18), "User: GRACE HOPPER");
  EXPECT_EQ(ColumnText(status, 39, 12), "Security: 42");
  EXPECT_EQ(ColumnText(status, 59, 9), "Baud: N/A");
  tmux.SendKeys({"q"});
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 0);
}

}  // namespace

namespace {

struct MissingCase {
  const char* what;
  const char* arguments;
  bool returningShown;
};

class DoorInTmuxWithoutQuestions : public ::testing::TestWithParam<MissingCase> {};

TEST_P(DoorInTmuxWithoutQuestions, SaysSoAndEndsWithCodeOne) {
  if (const std::string why = TmuxSession::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The folder holds no question file, which is the condition under test.
  TempDir empty;
  // Two lines first: tmux scrolls the top line away when it marks the pane dead.
  TmuxSession tmux(
      "echo; echo; cd '" + empty.path() + "' && '" + std::string(ORVANDIQ_DOOR) + "' " + GetParam().arguments, 80, 25);
  ASSERT_TRUE(tmux.Started()) << tmux.StartError();
  ASSERT_TRUE(tmux.WaitForExit()) << tmux.Capture();
  EXPECT_EQ(tmux.ExitStatus(), 1);
  // What the door showed last stays on the terminal after it ends.
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("Orvandiq data file not found!"), std::string::npos) << screen;
  // Both sides are bools, so one line demands the text in the case without arguments and forbids
  // it in the case with /L.
  EXPECT_EQ(screen.find("Returning to BRAMWELT!") != std::string::npos, GetParam().returningShown) << screen;
}

INSTANTIATE_TEST_SUITE_P(CommandLines, DoorInTmuxWithoutQuestions,
                         ::testing::Values(MissingCase{"no arguments", "", true}, MissingCase{"local", "/L", false}),
                         testing_support::NameByWhat());

}  // namespace
