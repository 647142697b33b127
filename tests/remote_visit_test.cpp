/*
 * Plays whole visits of a remote caller against the door and checks what the caller received, what
 * the sysop's screen showed, how the modem lines were left and the exit code. A test first writes
 * the question and drop files and scripts the keys, because Run plays the visit from start to end
 * before it returns. Text sent to the caller and text on the local screen are counted separately,
 * which shows what only one side may see. Hooks on the line's sent bytes let some tests act, or
 * note the time, in the middle of a visit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/records.h"
#include "tests/support/caller_run.h"
#include "tests/support/case_names.h"
#include "tests/support/door_texts.h"
#include "tests/support/scheduled_keys.h"

namespace {

using testing_support::AtClock;
using testing_support::CallerRun;
using testing_support::kReturning;
using testing_support::kThanks;
using testing_support::SampleQuestions;
using testing_support::ScheduledKeys;

TEST(RemoteVisit, ACallerAnswersAndQuits) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(30));
  run.WriteDropFile({{2, "ADA LOVELACE"}});
  // Seven answers and then Q: the eighth prompt is the one that takes the Q, so eight prompts go
  // out but only seven answers are scored.
  run.CallerAnswers("1234123Q");
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.PromptsSent(), 8);
  EXPECT_EQ(GameScore.rightCount + GameScore.wrongCount, 7);
  EXPECT_EQ(run.CountSent(kThanks), 1);
  EXPECT_EQ(run.CountSent(kReturning), 1);
  EXPECT_EQ(run.CountSent("\x1b"), 0);           // no ANSI for this caller
  EXPECT_EQ(run.CountSent("UART detected"), 0);  // the sysop's alone
  EXPECT_EQ(run.Count(kReturning), 1);           // the sysop sees every screen too
  EXPECT_EQ(run.statusRowSeen.substr(0, 18), "User: ADA LOVELACE");
  EXPECT_EQ(run.line.HangUps(), 0);  // the host keeps the caller
  EXPECT_TRUE(run.line.Connected());
  EXPECT_EQ(run.ModemControl() & 0x01, 0x01);  // DTR left raised
  EXPECT_EQ(run.runtimeExitRuns(), 1);
}

TEST(RemoteVisit, EveryColouredTextIsWrappedForAnAnsiCaller) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(5));
  // This drop file entry is what makes the caller an ANSI caller, so the colour sequences are
  // expected without a reply to the ANSI question being scripted.
  run.WriteDropFile({{10, "TRUE"}});
  run.CallerAnswers("Q");
  EXPECT_EQ(run.Run(), 0);
  // The colour comes first, then the text with its line break, and the reset only after the break.
  EXPECT_EQ(run.CountSent("\x1b[37;40;1m>>>>>>> ORVANDIQ FOR BRAMWELT BBS <<<<<<\r\n\x1b[00;40m"), 1);
  EXPECT_EQ(run.CountSent("\x1b[33;40;1m\xC9"), 2);  // the banner, twice
  EXPECT_EQ(run.CountSent("\x1b[36;40;1mQUESTION:\r\n\x1b[00;40m"), 1);
  EXPECT_EQ(run.CountSent("\x1b[33;40;1mEnter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? \x1b[00;40m"), 1);
  EXPECT_EQ(run.CountSent("\x1b[34;40;1mQ\r\n\x1b[00;40m"), 1);
  // A blinking text gets a second sequence after its colour, and one reset ends both.
  EXPECT_EQ(run.CountSent("\x1b[34;40;1m\x1b[5;m" + kReturning + "\r\n\x1b[00;40m"), 1);
  EXPECT_EQ(run.CountSent(std::string(50, '-') + "\r\n"), 2);  // the plain dashes: no sequences
}

TEST(RemoteVisit, CarrierLostInTheMiddleOfAScreenEndsQuietly) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(5));
  run.WriteDropFile();
  run.CallerAnswers("1");
  run.line.OnSend([&](std::uint8_t) {
    // Checked at every byte sent. The second question's heading is out but its prompt is not, so
    // the carrier drops partway through that screen.
    if (run.PromptsSent() == 1 && run.CountSent("QUESTION:") == 2) run.line.SetConnected(false);
  });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.PromptsSent(), 1);
  EXPECT_EQ(run.Count(kThanks), 0);  // no closing message
  EXPECT_EQ(run.runtimeExitRuns(), 1);
  EXPECT_EQ(run.ModemControl() & 0x09, 0x01);  // port shut down as found: DTR up, OUT2 off
  EXPECT_EQ(run.machine().files().OpenCount(), 0);
}

TEST(RemoteVisit, ShiftF1ReturnsTheCallerToTheBoard) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(5));
  run.WriteDropFile();
  ScheduledKeys keys(run.machine());
  // No caller keys are scripted, so the sysop's key is what ends the visit. Exit code 1 sets this
  // return to the board apart from the 0 of a normal end or a lost carrier.
  keys.At(AtClock(12, 0, 50), 84, true);
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.CountSent("\r\n\r\nYour Sysop is returning you to BRAMWELT!\r\n"), 1);
  EXPECT_EQ(run.line.HangUps(), 0);
  EXPECT_TRUE(run.line.Connected());
  EXPECT_EQ(run.ModemControl() & 0x01, 0x01);
}

TEST(RemoteVisit, ShiftF9HangsUpAndTheVisitEndsWhenTheCarrierGoes) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(5));
  run.WriteDropFile();
  ScheduledKeys keys(run.machine());
  // The key only drops DTR. The visit then ends through carrier loss, hence exit code 0 and no
  // closing message.
  keys.At(AtClock(12, 0, 50), 92, true);
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.line.HangUps(), 1);  // the DTR drop did it
  EXPECT_EQ(run.Count(kThanks), 0);
}

TEST(RemoteVisit, ThirteenTimeoutsHangUpOnTheCaller) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(20));
  run.WriteDropFile();
  // With no keys scripted every prompt times out. Twenty questions are more than enough for the
  // thirteen prompts expected.
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(run.PromptsSent(), 13);
  EXPECT_EQ(run.line.HangUps(), 1);
  EXPECT_EQ(run.CountSent("Try again when you have time"), 0);  // the carrier went first
}

TEST(RemoteVisit, ADropFileSaysWhetherTheRunIsLocal) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(5));
  run.WriteDropFile({{5, "2400"}});
  run.CallerAnswers("Q");
  // The drop file gives a line rate of 2400, and that outweighs the /L switch: the closing text
  // still goes out to the caller.
  EXPECT_EQ(run.Run({"/L"}), 0);  // a caller on line, whatever the command line says
  EXPECT_EQ(run.CountSent(kReturning), 1);
  EXPECT_NE(run.FirstScreenRow(1).find("\xFE 16550 UART detected."), std::string::npos);
}

struct UartCase {
  platform::UartKind kind;
  const char* report;
};

class UartReport : public ::testing::TestWithParam<UartCase> {};

TEST_P(UartReport, NamesTheKindOnTheLocalScreenOnly) {
  platform::PcBoard::UartKinds kinds = platform::PcBoard::kAll16550A;
  // The kinds count from zero, so index 1 is COM2. It has to agree with the 2 given to CallerRun
  // and the 2 in the drop file, or another port's UART would be reported.
  kinds[1] = GetParam().kind;
  CallerRun run({}, 2, kinds);
  run.WriteQuestions(SampleQuestions(5));
  run.WriteDropFile({{6, "2"}});
  run.CallerAnswers("Q");
  EXPECT_EQ(run.Run(), 0);
  // A result of 0 means that the row begins with the report, not merely that it contains it.
  EXPECT_EQ(run.FirstScreenRow(1).find(std::string("\xFE ") + GetParam().report + " UART detected."), 0u);
  EXPECT_EQ(run.CountSent("UART"), 0);
  EXPECT_EQ(run.CountSent(kThanks), 1);
}

// The 16550 and the 16550A are expected to give the same report, so the local screen does not tell
// them apart.
INSTANTIATE_TEST_SUITE_P(Kinds, UartReport,
                         ::testing::Values(UartCase{platform::UartKind::k8250, "8250"},
                                           UartCase{platform::UartKind::k16450, "16450"},
                                           UartCase{platform::UartKind::k16550, "16550"},
                                           UartCase{platform::UartKind::k16550A, "16550"}),
                         testing_support::NameByUartKind());

TEST(RemoteVisit, APortWithoutAnAddressHandsTheCallerBack) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(5));
  // COM5 lies beyond the ports that have an address, so the visit ends with code 1 before anything
  // is sent to the caller.
  run.WriteDropFile({{6, "5"}});
  EXPECT_EQ(run.Run(), 1);
  EXPECT_NE(run.ScreenRow(1).find("COM5 has no port address"), std::string::npos);
  EXPECT_EQ(run.LocalTranscript(), "");
  EXPECT_EQ(run.line.Sent(), "");
  EXPECT_EQ(run.ModemControl() & 0x01, 0x01);  // COM1 untouched: the host's DTR stays
}

}  // namespace

namespace {

// With '1' right for every question, a run of ones scores fully whatever order the door asks them
// in.
std::vector<testing_support::Question> AllRightIsOne(int count) {
  auto questions = SampleQuestions(count);
  for (auto& q : questions) q.right = '1';
  return questions;
}

TEST(RemoteVisit, TwentyAnswersEnterTheTopTen) {
  CallerRun run;
  run.WriteQuestions(AllRightIsOne(30));
  run.WriteDropFile({{2, "grace hopper"}});
  // Twenty right out of twenty gives the 100% looked for in the list. The Q then ends the game,
  // and the ENTER reply answers the prompt that follows the congratulations.
  run.CallerAnswers(std::string(20, '1') + "Q");
  run.EnterReply('\r');
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(GameScore.rightCount, 20);
  EXPECT_EQ(run.CountSent("CONGRATULATIONS... You have entered the TOP TEN WINNERS!"), 1);
  EXPECT_EQ(run.CountSent("Press your ENTER key to continue "), 1);
  const std::string list = run.dir().Read("BWORVAND.TOP");
  // The drop file has the name in lower case, but the list must hold it in capitals.
  EXPECT_NE(list.find("100% ..................GRACE HOPPER..12-22-26\r\n"), std::string::npos);
  EXPECT_EQ(run.CountSent("100% ..................GRACE HOPPER..12-22-26\r\n"), 1);  // the new list is shown
  EXPECT_TRUE(run.dir().Exists("BWORVAND.CLR"));
  EXPECT_EQ(run.CountSent(kReturning), 1);
}

TEST(RemoteVisit, YesAtTheAnsiQuestionSwitchesColourOn) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(5));
  run.WriteDropFile();
  run.AnsiReply('y');
  run.CallerAnswers("Q");
  EXPECT_EQ(run.Run(), 0);
  const std::string& sent = run.line.Sent();
  const std::size_t question = sent.find("Do you want ANSI/GRAPHICS? [y/n] ");
  ASSERT_NE(question, std::string::npos);
  // Looks only at what was sent before the question, since escape sequences are expected after the
  // yes.
  EXPECT_EQ(sent.substr(0, question).find('\x1b'), std::string::npos);  // plain until the answer
  EXPECT_EQ(run.CountSent("\x1b[36;40;1mQUESTION:\r\n\x1b[00;40m"), 1);
}

}  // namespace

namespace {

// Keys the door ignores at the answer prompt arrive in one write together
// with the answer: a paste, a cursor key's ESC [ A, a caller who types "xx3".
// The answer is taken within the clock second the burst arrived in, however
// many ignored keys came first.
class BurstAtThePrompt : public ::testing::TestWithParam<platform::UartKind> {};

TEST_P(BurstAtThePrompt, TheAnswerBehindIgnoredKeysIsTakenAtOnce) {
  platform::PcBoard::UartKinds kinds = platform::PcBoard::kAll16550A;
  kinds[0] = GetParam();
  CallerRun run({}, 1, kinds);
  auto questions = SampleQuestions(10);
  // Every question takes '3', so three right and none wrong proves that the ignored keys were not
  // scored as answers.
  for (auto& q : questions) q.right = '3';
  run.WriteQuestions(questions);
  run.WriteDropFile();
  // The third burst is 17 bytes, one more than the 16-byte FIFO of a 16550A can hold at once. The
  // last burst only ends the visit.
  run.CallerBursts({"xxxx3", "\x1b[A3", std::string(16, 'x') + "3", "Q"});
  std::vector<platform::MicroTime> verdictTimes;
  run.line.OnSend([&](std::uint8_t) {
    // The hook runs for every byte, but the count exceeds the number of stored times just once per
    // verdict, so each verdict is timed once, at the byte that completes its text.
    if (run.CountSent("You are right!") > static_cast<int>(verdictTimes.size()))
      verdictTimes.push_back(run.machine().clock().Now());
  });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_EQ(GameScore.rightCount, 3);
  EXPECT_EQ(GameScore.wrongCount, 0);
  // Has to stop the test on a mismatch, because the loop below pairs verdict i with burst i.
  ASSERT_EQ(verdictTimes.size(), 3u);
  for (std::size_t i = 0; i < verdictTimes.size(); ++i) {
    // Compares whole seconds: a burst at 5.2 s may be answered at 5.9 s but not at 6.0 s.
    EXPECT_EQ(verdictTimes[i] / platform::kMicrosPerSecond, run.burstTimes[i] / platform::kMicrosPerSecond)
        << "burst " << i << " answered " << (verdictTimes[i] - run.burstTimes[i]) << " us after it arrived";
  }
}

TEST(RemoteVisit, TheAnsiAnswerBehindIgnoredKeysIsTakenAtOnce) {
  CallerRun run;
  run.WriteQuestions(SampleQuestions(5));
  run.WriteDropFile();
  run.CallerAnswers("Q");
  // Zero means not happened yet, which lets each branch of the hook fire only once.
  platform::MicroTime burstAt = 0, questionAt = 0;
  run.line.OnSend([&](std::uint8_t) {
    if (burstAt == 0 && run.CountSent("Do you want ANSI/GRAPHICS? [y/n] ") == 1) {
      // Rounds up to the next full second, so 5.3 s becomes 6.0 s. The burst then has a whole
      // clock second in which to be answered.
      burstAt = (run.machine().clock().Now() / platform::kMicrosPerSecond + 1) * platform::kMicrosPerSecond;
      run.line.TypeAt(burstAt, "\x1b[Axxxxxxxxy");
    }
    // The first question's heading stands for the moment the answer was taken, as the door goes on
    // to it after the ANSI question.
    if (questionAt == 0 && run.CountSent("QUESTION:") == 1) questionAt = run.machine().clock().Now();
  });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(CallerInfo.ansiFlag);
  ASSERT_NE(questionAt, 0u);
  EXPECT_EQ(questionAt / platform::kMicrosPerSecond, burstAt / platform::kMicrosPerSecond);
}

// The 8250 and 16450 have no FIFO and hand over one byte at a time, so the burst is tried both
// with and without buffering in the UART.
INSTANTIATE_TEST_SUITE_P(Kinds, BurstAtThePrompt,
                         ::testing::Values(platform::UartKind::k8250, platform::UartKind::k16450,
                                           platform::UartKind::k16550, platform::UartKind::k16550A),
                         testing_support::NameByUartKind());

}  // namespace
