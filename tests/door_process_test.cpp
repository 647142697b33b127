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

#include "tests/support/drop_file.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::DropFileText;
using testing_support::TempDir;

const std::string kAnsiQuestion = "Do you want ANSI/GRAPHICS? [y/n] ";
const std::string kPrompt = "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? ";

// A door process and the caller's end of its line.
class DoorProcess {
 public:
  // `socketLine`: the caller's line is a socket the child gets as descriptor 3.
  DoorProcess(const TempDir& dir, std::vector<std::string> argv, bool socketLine) {
    int toDoor[2];
    int fromDoor[2];
    int pair[2];
    if (socketLine) {
      EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    } else {
      EXPECT_EQ(pipe(toDoor), 0);
      EXPECT_EQ(pipe(fromDoor), 0);
    }
    pid_ = fork();
    if (pid_ == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(127);
      if (socketLine) {
        // Descriptor 3 may be either end of the pair: free it, then move ours there.
        close(pair[0]);
        if (pair[1] != 3) {
          dup2(pair[1], 3);
          close(pair[1]);
        }
      }
      const int devNull = open("/dev/null", O_RDWR);
      if (socketLine) {
        dup2(devNull, 0);
        dup2(devNull, 1);
      } else {
        dup2(toDoor[0], 0);
        dup2(fromDoor[1], 1);
        close(toDoor[1]);
        close(fromDoor[0]);
      }
      dup2(devNull, 2);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
    if (socketLine) {
      close(pair[1]);
      write_ = read_ = pair[0];
    } else {
      close(toDoor[0]);
      close(fromDoor[1]);
      write_ = toDoor[1];
      read_ = fromDoor[0];
    }
  }

  ~DoorProcess() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    CloseLine();
    if (read_ >= 0 && read_ != write_) close(read_);
  }

  // Reads until `text` has arrived `count` times in all; false after 30 s.
  bool WaitFor(const std::string& text, int count = 1) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count(text) < count) {
      if (std::chrono::steady_clock::now() > deadline || !ReadSome(200)) return false;
    }
    return true;
  }
  void Type(const std::string& keys) { ASSERT_EQ(write(write_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  void CloseLine() {
    if (write_ >= 0) {
      if (write_ == read_) {
        shutdown(write_, SHUT_WR);
      } else {
        close(write_);
      }
      write_ = -1;
    }
  }
  void Signal(int signal) { kill(pid_, signal); }

  // Reads to the end of the line, then gives the exit code (-1 on a signal).
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        while (ReadSome(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ReadSome(100);
    }
    return -2;
  }

  int Count(const std::string& text) const {
    int n = 0;
    for (std::size_t at = received_.find(text); at != std::string::npos; at = received_.find(text, at + 1)) ++n;
    return n;
  }
  const std::string& Received() const { return received_; }

 private:
  // False at the end of the line or when nothing came within `timeoutMs`.
  bool ReadSome(int timeoutMs) {
    pollfd p{read_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(read_, buffer, sizeof buffer);
    if (n <= 0) return false;
    received_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int write_ = -1;
  int read_ = -1;
  std::string received_;
};

class DoorAsAHostRunsIt : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir_.File("BWORVAND.DAT"));
    dir_.Write("BWDOORS.DAT", DropFileText({{2, "HEDY LAMARR"}, {6, "2"}, {5, "9600"}}));
  }
  std::unique_ptr<DoorProcess> Start() {
    if (GetParam()) {
      return std::make_unique<DoorProcess>(
          dir_, std::vector<std::string>{ORVANDIQ_FRONT_END, "--com2=socket:3", "--console=headless"}, true);
    }
    return std::make_unique<DoorProcess>(dir_, std::vector<std::string>{ORVANDIQ_DOOR}, false);
  }
  TempDir dir_;
};

TEST_P(DoorAsAHostRunsIt, ACallerPlaysAndReturnsToTheBoard) {
  auto door = Start();
  ASSERT_TRUE(door->WaitFor(kAnsiQuestion)) << door->Received();
  EXPECT_NE(door->Received().find(std::string("\xC9") + std::string(45, '\xCD') + "\xBB\r\n"), std::string::npos);
  EXPECT_NE(door->Received().find("             - Top Ten Review -\r\n"), std::string::npos);
  door->Type("n");
  for (int answer = 1; answer <= 3; ++answer) {
    ASSERT_TRUE(door->WaitFor(kPrompt, answer)) << door->Received();
    door->Type(std::string(1, static_cast<char>('0' + answer)));
  }
  ASSERT_TRUE(door->WaitFor(kPrompt, 4)) << door->Received();
  EXPECT_EQ(door->Count("You are right!") + door->Count("Sorry, you are wrong!"), 3);
  EXPECT_EQ(door->Count("RIGHT: "), 4);
  door->Type("q");
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(door->Count("Thank you for playing Orvandiq!\r\n"), 1);
  EXPECT_EQ(door->Count("Returning to BRAMWELT.  Please stand by...\r\n"), 1);
  EXPECT_EQ(door->Count("UART detected"), 0);
  EXPECT_EQ(door->Count("\x1b"), 0);
}

TEST_P(DoorAsAHostRunsIt, TheEndOfTheLineIsLossOfCarrier) {
  auto door = Start();
  ASSERT_TRUE(door->WaitFor(kAnsiQuestion)) << door->Received();
  door->Type("n");
  ASSERT_TRUE(door->WaitFor(kPrompt)) << door->Received();
  door->CloseLine();
  EXPECT_EQ(door->Finish(), 0);
  EXPECT_EQ(door->Count("Thank you for playing"), 0);
}

struct SignalCase {
  int signal;
  int code;
};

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

TEST(DoorProcess, WithoutQuestionsOrDropFileItEndsWithCodeOne) {
  TempDir dir;
  {
    DoorProcess door(dir, {ORVANDIQ_DOOR}, false);
    EXPECT_EQ(door.Finish(), 1);
    EXPECT_EQ(door.Received(), "");  // no caller is known yet: the sysop's screen alone
  }
  std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, dir.File("BWORVAND.DAT"));
  DoorProcess door(dir, {ORVANDIQ_DOOR}, false);
  EXPECT_EQ(door.Finish(), 1);  // no drop file, no /L
}

}  // namespace
