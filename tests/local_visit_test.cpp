/*
 * Runs the door in local play from its command line to its exit code and checks what the player
 * saw. A test builds a DoorRun, writes the questions and lines up answers, scheduled keys or an
 * idle callback, all before Run, because Run plays the whole visit. Afterwards it counts pieces of
 * text in the captured output and reads the totals left in GameScore. The last group ends the
 * visit by a halt request and checks that the exit procedure still leaves the screen and files in
 * order.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/records.h"
#include "tests/support/door_run.h"
#include "tests/support/door_texts.h"
#include "tests/support/scheduled_keys.h"

namespace {

using testing_support::AtClock;
using testing_support::DoorRun;
using testing_support::kReturning;
using testing_support::kThanks;
using testing_support::Question;
using testing_support::SampleQuestions;
using testing_support::ScheduledKeys;

const std::string kTryAgain = "Try again when you have time to play the game!\r\n";
const std::string kAllotted = "You have used all your allotted time!\r\n";

// A NUL among the answers stands for a prompt that got no key, so n of them make n timeouts in a
// row.
std::string Timeouts(int n) { return std::string(static_cast<std::size_t>(n), '\0'); }

TEST(LocalVisit, QuitAtOnce) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(5));
  run.AnswerPrompts("q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(run.PromptsShown(), 1);
  EXPECT_EQ(GameScore.rightCount, 0);
  EXPECT_EQ(GameScore.wrongCount, 0);
  EXPECT_TRUE(GameScore.quitRequest);
  EXPECT_EQ(run.Count(kThanks + "\r\n"), 1);
  EXPECT_EQ(run.Count(kReturning), 0);  // a local player stays at the console
  // Counts cannot be negative, so a sum of zero means that neither text appeared.
  EXPECT_EQ(run.Count(kTryAgain) + run.Count(kAllotted), 0);
  EXPECT_EQ(run.Count("\xC9"), 2);  // the banner before and after the game
  EXPECT_EQ(run.runtimeExitRuns(), 1);
}

TEST(LocalVisit, ThirteenTimeoutsEndTheGameWithoutAHangUp) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(20));
  // Twenty are lined up though thirteen are used, so the game ends by its own limit and not for
  // want of answers.
  run.AnswerPrompts(Timeouts(20));
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(run.PromptsShown(), 13);
  EXPECT_EQ(run.Count("Timed Out!"), 13);
  EXPECT_EQ(GameScore.wrongCount, 13);
  EXPECT_EQ(run.Count(kTryAgain), 1);
  EXPECT_EQ(run.Count(kThanks + "\r\n"), 1);
}

TEST(LocalVisit, AnyKeyStartsTheTimeoutCountAgain) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(8));
  // Both groups stop one short of the thirteen that end a game. The prompts add up to 12 + 1 + 12
  // + 1 = 26, and 25 of them are scored because Q is not an answer.
  run.AnswerPrompts(Timeouts(12) + "3" + Timeouts(12) + "Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(run.PromptsShown(), 26);
  EXPECT_EQ(run.Count("Timed Out!"), 24);
  EXPECT_EQ(GameScore.rightCount + GameScore.wrongCount, 25);
  EXPECT_EQ(run.Count(kTryAgain), 0);
}

TEST(LocalVisit, RunningOutOfTimeEndsTheGame) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(5));
  run.AnswerPrompts(Timeouts(5));
  // Local usage has 20 minutes; two answers of ten minutes use them up.
  EXPECT_EQ(run.Run({"/L", "/D600"}), 0);
  EXPECT_EQ(run.PromptsShown(), 2);
  EXPECT_EQ(run.Count(kAllotted), 1);
  EXPECT_EQ(run.Count(kTryAgain), 0);
  // This line belongs to the second question, after one answer of 600 seconds; the second answer
  // brings the total to the 20 minutes allowed.
  EXPECT_EQ(run.Count("You have been playing 10 minutes with 10 remaining."), 1);
}

TEST(LocalVisit, AVisitAcrossMidnightCountsItsMinutes) {
  DoorRun run(23, 50, 0);
  run.WriteQuestions(SampleQuestions(5));
  run.AnswerPrompts(Timeouts(3) + "Q");
  // Three timeouts of just under five minutes carry the clock from 23:50 to about 00:05. The last
  // screen is therefore drawn on the next day, where simply subtracting the start time from the
  // clock would give a negative number.
  EXPECT_EQ(run.Run({"/L", "/D299"}), 0);
  EXPECT_EQ(run.Count("You have been playing 0 minutes with 20 remaining."), 1);
  EXPECT_EQ(run.Count("You have been playing 5 minutes with 15 remaining."), 1);
  EXPECT_EQ(run.Count("You have been playing 15 minutes with 5 remaining."), 1);
}

TEST(LocalVisit, OneRecordIsShownEveryTime) {
  DoorRun run;
  run.WriteQuestions(
      {Question{"Which planet is known as the red planet?", "\\", {"Venus", "Mars", "Jupiter", "Mercury"}, '2'}});
  // The right answer is 2, so the keys give one right and two wrong; the fourth showing is the one
  // that Q leaves.
  run.AnswerPrompts("213Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(run.Count("Which planet is known as the red planet?\r\n"), 4);
  EXPECT_EQ(run.Count("You are right!"), 1);
  EXPECT_EQ(run.Count("Sorry, you are wrong!"), 2);
  EXPECT_EQ(GameScore.rightCount, 1);
  EXPECT_EQ(GameScore.wrongCount, 2);
}

TEST(LocalVisit, ShiftF1EndsWithCodeOneAndNoText) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(5));
  ScheduledKeys keys(run.machine());
  // The last argument marks 84 as an extended key; as a plain character it would be the letter T.
  keys.At(AtClock(12, 0, 50), 84, true);  // while the first question waits
  EXPECT_EQ(run.Run({"/L"}), 1);
  EXPECT_EQ(run.PromptsShown(), 1);
  EXPECT_EQ(run.Count("returning you"), 0);
  EXPECT_EQ(run.Count(kThanks + "\r\n"), 0);
  EXPECT_EQ(run.runtimeExitRuns(), 1);
  EXPECT_EQ(run.attrAtRuntimeExit(), 0x07);
}

TEST(LocalVisit, ShiftF9AndOtherExtendedKeysDoNothingLocally) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(5));
  ScheduledKeys keys(run.machine());
  keys.At(AtClock(12, 0, 50), 92, true);  // Shift-F9, while the first question waits
  keys.At(AtClock(12, 0, 51), 59, true);  // F1
  // This key ends the visit. A prompt count of one then shows that the two extended keys before it
  // neither answered the question nor brought up another.
  keys.At(AtClock(12, 0, 52), 'q');
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(run.PromptsShown(), 1);
  EXPECT_TRUE(GameScore.quitRequest);
}

TEST(LocalVisit, QuestionScreenLayout) {
  DoorRun run;
  run.WriteQuestions(
      {Question{";", "What is the capital of Norway?", {"Oslo", "Bergen", "Stavanger", "Trondheim"}, '1'}});
  run.AnswerPrompts("1Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  const std::string dashes(50, '-');
  // The screen is matched as one string, so a moved or missing blank line fails too. The
  // right-hand column starts after 36 characters: "RIGHT: 0" and "<1> Oslo" have 8 and get 28
  // spaces, "<3> Stavanger" has 13 and gets 23.
  const std::string screen =
      std::string(">>>>>>> ORVANDIQ FOR BRAMWELT BBS <<<<<<\r\n") +
      "You have been playing 0 minutes with 20 remaining.\r\n" + dashes + "\r\n" + "RIGHT: 0" + std::string(28, ' ') +
      "WRONG: 0\r\n" + dashes + "\r\n" + "\r\n" + "QUESTION:\r\n" + "\r\n" + "What is the capital of Norway?\r\n" +
      "\r\n" + "<1> Oslo" + std::string(28, ' ') + "<2> Bergen\r\n" + "<3> Stavanger" + std::string(23, ' ') +
      "<4> Trondheim\r\n" + "\r\n" + "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? 1\r\n\r\nYou are right!\r\n\r\n";
  EXPECT_EQ(run.Count(screen), 1);
  EXPECT_EQ(run.Count("RIGHT: 1" + std::string(28, ' ') + "WRONG: 0\r\n"), 1);
}

TEST(LocalVisit, ATimeoutEchoesANulCharacter) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(2));
  // The length is given because a string built from the literal alone would end at the NUL and be
  // empty.
  run.AnswerPrompts(std::string("\0Q", 2));
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(run.Count(std::string("]? \0\r\n\r\nTimed Out!\r\n\r\n", 22)), 1);
}

}  // namespace

namespace {

// The code is both what the halt asks for and what Run must return.
struct SignalCase {
  int requestedCode;
};

class SignalEnd : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalEnd, PassesThroughTheExitProcedure) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(3));
  // The callback runs during the visit and waits for the first prompt, so the halt arrives while
  // the question file has been used and the door is waiting for a key. No answers are lined up
  // that could end the game first.
  run.OnIdle([&] {
    if (run.PromptsShown() == 1) platform::Machine::RequestHalt(GetParam().requestedCode);
  });
  EXPECT_EQ(run.Run({"/L"}), GetParam().requestedCode);
  EXPECT_EQ(run.runtimeExitRuns(), 1);
  EXPECT_EQ(run.attrAtRuntimeExit(), 0x07);
  EXPECT_EQ(run.statusRowAtRuntimeExit(), std::string(80, ' '));
  EXPECT_EQ(run.machine().files().OpenCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codes, SignalEnd, ::testing::Values(SignalCase{0}, SignalCase{1}),
                         [](const auto& info) { return "Code" + std::to_string(info.param.requestedCode); });

}  // namespace
