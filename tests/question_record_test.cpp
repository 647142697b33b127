/*
 * Builds question files out of raw 247-byte records, plays them through the door and checks the
 * screen output, including files cut short while a prompt waits. Each door test puts the file and
 * the queued keys in place first, because Run plays the whole session, and counts texts
 * afterwards. A Q in the queue ends the session at the prompt it answers.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "base/records.h"
#include "game/game.h"
#include "tests/support/door_run.h"

namespace {

using testing_support::DoorRun;
using testing_support::Question;
using testing_support::QuestionRecordBytes;
using testing_support::SampleQuestions;

Question Capital() {
  return Question{"What is the capital of Italy?", "\\", {"Milan", "Naples", "Rome", "Turin"}, '3'};
}

TEST(QuestionRecord, HasTheFileLayout) {
  const std::string bytes = QuestionRecordBytes(Capital());
  // Fatal on purpose: the memcpy below reads sizeof r bytes, and a shorter string would be read
  // past its end.
  ASSERT_EQ(bytes.size(), sizeof(QuestionRecord));
  QuestionRecord r;
  std::memcpy(&r, bytes.data(), sizeof r);
  EXPECT_EQ(r.questionLine1.View(), "What is the capital of Italy?");
  EXPECT_EQ(bytes[61], 1);  // line 2 at offset 61
  EXPECT_EQ(r.answers[2].View(), "Rome");
  EXPECT_EQ(bytes[184], 4);  // answer 3 at offset 184
  EXPECT_EQ(r.rightAnswer, '3');
  EXPECT_EQ(bytes[246], '3');
}

struct VerdictCase {
  char key;
  const char* verdict;
};

class RightAnswer : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(RightAnswer, IsTheDigitCharacterOfTheRecord) {
  DoorRun run;
  run.WriteQuestions({Capital()});
  run.AnswerPrompts(std::string(1, GetParam().key) + "Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(run.Count(GetParam().verdict), 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, RightAnswer,
                         ::testing::Values(VerdictCase{'1', "Sorry, you are wrong!"},
                                           VerdictCase{'2', "Sorry, you are wrong!"},
                                           VerdictCase{'3', "You are right!"},
                                           VerdictCase{'4', "Sorry, you are wrong!"}),
                         [](const auto& info) { return std::string("Key") + info.param.key; });

TEST(QuestionRecord, ControlMarksAreTheStoredByteEvenBehindALengthOfZero) {
  DoorRun run;
  std::string hidden = QuestionRecordBytes(Capital());
  hidden[0] = 0;  // line 1: length 0, first stored byte ";" shows an empty line
  hidden[1] = ';';
  hidden[61] = 0;  // line 2: length 0, first stored byte "\" hides it
  hidden[62] = '\\';
  std::string plain = QuestionRecordBytes(Capital());
  plain[62] = 'x';  // line 2 of length 1 that is no mark: shown
  plain[61] = 1;
  run.dir().Write("BWORVAND.DAT", hidden + plain);
  run.AnswerPrompts("3Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(run.Count("QUESTION:\r\n\r\n\r\n<1> Milan"), 1);
  EXPECT_EQ(run.Count("QUESTION:\r\nWhat is the capital of Italy?\r\nx\r\n\r\n<1> Milan"), 1);
}

TEST(QuestionRecord, ALengthBeyondItsSlotIsClippedToTheSlot) {
  DoorRun run;
  Question q = Capital();
  q.line1 = std::string(60, 'L');
  q.answers[3] = std::string(30, 'A');
  std::string bytes = QuestionRecordBytes(q);
  // The slots hold 60 and 30 characters, so lengths of 200 and 99 would run on into the bytes
  // after them unless clipped.
  bytes[0] = static_cast<char>(200);
  bytes[215] = static_cast<char>(99);
  run.dir().Write("BWORVAND.DAT", bytes);
  run.AnswerPrompts("Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  EXPECT_EQ(run.Count(std::string(60, 'L') + "\r\n"), 1);
  EXPECT_EQ(run.Count("<4> " + std::string(30, 'A') + "\r\n"), 1);
}

TEST(QuestionRecord, ARecordThatCannotBeReadIsSkipped) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(3));
  bool shortened = false;
  run.OnIdle([&] {
    // Another hand cuts the file to two records while the first question waits.
    if (!shortened && run.PromptsShown() == 1) {
      // 494 bytes keep records 1 and 2 whole. The flag makes the cut happen once, however often
      // the idle hook runs during that prompt.
      ASSERT_EQ(truncate(run.dir().File("BWORVAND.DAT").c_str(), 2 * 247), 0);
      shortened = true;
    }
  });
  // Four answers and the Q make five prompts. Drawing the lost record must not use one up, so the
  // three counts below still add up to 5.
  run.AnswerPrompts("1111Q");
  EXPECT_EQ(run.Run({"/L"}), 0);
  // Record 3 could only have been the first question, before the cut.
  EXPECT_LE(run.Count("Question number 3?"), 1);
  EXPECT_EQ(run.Count("Question number 1?") + run.Count("Question number 2?") + run.Count("Question number 3?"), 5);
  EXPECT_EQ(run.PromptsShown(), 5);
}

TEST(QuestionRecord, AFileThatCannotBeReadAtAllStopsWithTheReadError) {
  DoorRun run;
  run.WriteQuestions(SampleQuestions(3));
  run.OnIdle([&] {
    if (run.PromptsShown() == 1) truncate(run.dir().File("BWORVAND.DAT").c_str(), 0);
  });
  run.AnswerPrompts("1111Q");
  EXPECT_EQ(run.Run({"/L"}), 100);
  // The first question was read before the cut; the next read fails, so the other queued keys find
  // no prompt.
  EXPECT_EQ(run.PromptsShown(), 1);
  EXPECT_EQ(run.runtimeExitRuns(), 1);
}

}  // namespace
