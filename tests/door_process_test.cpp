// The door as a host runs it: the real executables in a folder with a drop
// file and the question file, the caller on pipes (bworvand) or on an
// inherited socket (orvandiq-pc), played by this test as a terminal would.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/door_texts.h"
#include "tests/support/drop_file.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::DoorProcess;
using testing_support::DropFileText;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::TempDir;

// Runs each test against both programs: false starts the door itself with the caller on pipes,
// true starts the front end with the caller on a socket. Both must give the caller the same visit.
class DoorAsAHostRunsIt : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir_.File("BWORVAND.DAT"));
    dir_.Write("BWDOORS.DAT", DropFileText({{2, "HEDY LAMARR"}, {6, "2"}, {5, "9600"}}));
  }
  // The last argument selects the socket and has to agree with the command line, where
  // --com2=socket:3 names the inherited descriptor.
  std::unique_ptr<DoorProcess> Start() {
    if (GetParam()) {
      return std::make_unique<DoorProcess>(
          dir_.path(), std::vector<std::string>{ORVANDIQ_FRONT_END, "--com2=socket:3", "--console=headless"}, true);
    }
    return std::make_unique<DoorProcess>(dir_.path(), std::vector<std::string>{ORVANDIQ_DOOR}, false);
  }
  TempDir dir_;
};

TEST_P(DoorAsAHostRunsIt, ACallerPlaysAndReturnsToTheBoard) {
  auto door = Start();
  ASSERT_TRUE(door->WaitFor(kAnsiQuestion)) << door->Received();
  // The frame is checked as raw code page 437 bytes, so nothing on the way may translate them to
  // UTF-8.
  EXPECT_NE(door->Received().find(std::string("\xC9") + std::string(45, '\xCD') + "\xBB\r\n"), std::string::npos);
  EXPECT_NE(door->Received().find("             - Top Ten Review -\r\n"), std::string::npos);
  door->Type("n");
  // Waiting for the prompt by its number ties each key to its own question, since earlier prompts
  // remain in the received text.
  for (int answer = 1; answer <= 3; ++answer) {
    ASSERT_TRUE(door->WaitFor(kAnswerPrompt, answer)) << door->Received();
    door->Type(std::string(1, static_cast<char>('0' + answer)));
  }
  ASSERT_TRUE(door->WaitFor(kAnswerPrompt, 4)) << door->Received();
  // Which answers are right is not fixed here, so the verdicts are counted together: three
  // answers, three verdicts.
  EXPECT_EQ(door->Count("You are right!") + door->Count("Sorry, you are wrong!"), 3);
  // Four, because the last question was shown as well before the caller quit.
  EXPECT_EQ(door->Count("RIGHT: "), 4);
  door->Type("q");
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(door->Count("Thank you for playing Orvandiq!\r\n"), 1);
  EXPECT_EQ(door->Count("Returning to BRAMWELT.  Please stand by...\r\n"), 1);
  EXPECT_EQ(door->Count("UART detected"), 0);
  // The caller declined ANSI, so no escape character may appear anywhere in the visit.
  EXPECT_EQ(door->Count("\x1b"), 0);
}

TEST_P(DoorAsAHostRunsIt, TheEndOfTheLineIsLossOfCarrier) {
  auto door = Start();
  ASSERT_TRUE(door->WaitFor(kAnsiQuestion)) << door->Received();
  door->Type("n");
  ASSERT_TRUE(door->WaitFor(kAnswerPrompt)) << door->Received();
  // Losing the caller in the middle of a question is an ordinary end: code 0, but no farewell, as
  // nobody is there to read it.
  door->CloseLine();
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(door->Count("Thank you for playing"), 0);
}

struct SignalCase {
  int signal;
  int code;
};

// A hangup signal counts like lost carrier and ends with 0, while a request to terminate or an
// interrupt ends with 1. Every signal needs a fresh process, and waiting for the first question
// makes sure the door is up before the signal is sent.
TEST_P(DoorAsAHostRunsIt, SignalsEndTheVisitThroughTheExitChain) {
  for (const SignalCase c : {SignalCase{SIGTERM, 1}, SignalCase{SIGINT, 1}, SignalCase{SIGHUP, 0}}) {
    auto door = Start();
    ASSERT_TRUE(door->WaitFor(kAnsiQuestion)) << door->Received();
    door->Signal(c.signal);
    EXPECT_EQ(door->Finish(), c.code) << c.signal;
    EXPECT_EQ(door->Count("Thank you for playing"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, DoorAsAHostRunsIt, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("FrontEndOnASocket") : std::string("DoorOnPipes");
                         });

// Takes the two missing files in turn. The inner scope finishes the first door before the question
// file is copied, so the second door gets past that check and stops for want of a drop file.
TEST(DoorProcess, WithoutQuestionsOrDropFileItEndsWithCodeOne) {
  TempDir dir;
  {
    DoorProcess door(dir.path(), {ORVANDIQ_DOOR}, false);
    EXPECT_EQ(door.Finish(), 1);
    EXPECT_EQ(door.Received(), "");  // no caller is known yet: the sysop's screen alone
  }
  std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir.File("BWORVAND.DAT"));
  DoorProcess door(dir.path(), {ORVANDIQ_DOOR}, false);
  EXPECT_EQ(door.Finish(), 1);  // no drop file, no /L
}

}  // namespace
