// A caller with a UTF-8 terminal: the Debian telnet client in a UTF-8 tmux
// pane calls orvandiq-pc on a telnet line set to UTF-8, and sees the title
// box and the accented letters the door writes in CP437.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/patience.h"
#include "tests/support/telnet_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testing_support::Columns;
using testing_support::ColumnText;
using testing_support::Lines;
using testing_support::Question;
using testing_support::QuestionRecordBytes;
using testing_support::Repeat;
using testing_support::TempDir;
using testing_support::TmuxSession;

// orvandiq-pc answering one telnet caller in a folder of its own, its
// messages in a file there.
class TelnetDoor {
 public:
  // The path is set before the fork, so parent and child agree on it. The child becomes the door;
  // the parent keeps only its pid.
  explicit TelnetDoor(const TempDir& dir) : messages_(dir.File("messages.txt")) {
    pid_ = fork();
    if (pid_ == 0) {
      const int null = open("/dev/null", O_RDWR);
      const int messages = open(messages_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      // The folder must be entered before the exec, since the test puts the question and caller
      // files there. _exit leaves out the exit handlers and buffered output the child inherited
      // from the test process.
      if (chdir(dir.path().c_str()) != 0 || null < 0 || messages < 0) _exit(127);
      dup2(null, 0);
      dup2(null, 1);
      // Only standard error is kept; Port() and the failure texts read it from this file.
      dup2(messages, 2);
      // The port is given as 0, so the number really used has to be read back from the messages.
      // execl comes back only if it failed, and then the child ends with 127.
      execl(ORVANDIQ_FRONT_END, ORVANDIQ_FRONT_END, "--com1=telnet:0", "--com1-charset=utf8", "--console=headless",
            static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~TelnetDoor() {
    // Once waited for, the pid may belong to another process, so it must not be signalled. The
    // wait after the kill keeps a zombie from being left behind.
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The port it listens on, once it says so; 0 after the patience.
  int Port() {
    // The blank and three dots after the digits are part of the pattern, so a number only half
    // written to the file is not taken for the port.
    const std::regex said("port ([0-9]+) \\.\\.\\.");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      std::smatch found;
      // Needs a name of its own: the match results point into this string and are read on the next
      // line.
      const std::string text = Messages();
      if (std::regex_search(text, found, said)) return std::stoi(found[1]);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
  }
  // The exit code once it has ended; -1 after the patience.
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(testing_support::kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG gives 0 while the door still runs, so the loop can keep to its deadline instead of
      // blocking.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        // A door ended by a signal gives -1 too, the same as one that never ended; both fail a
        // test that expects 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  std::string Messages() const {
    std::string text;
    const int fd = open(messages_.c_str(), O_RDONLY);
    char buffer[4096];
    // Reads the file afresh from its start on each call. If the child has not made it yet, open
    // fails, the loop is passed over and the text is empty.
    for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
      text.append(buffer, static_cast<std::size_t>(n));
    if (fd >= 0) close(fd);
    return text;
  }

 private:
  std::string messages_;
  pid_t pid_ = -1;
  bool reaped_ = false;
};

TEST(Utf8TelnetCaller, SeesTheTitleBoxAndTheAccentedLettersWhole) {
  // Without tmux the test is skipped, but with tmux and no telnet client it fails.
  if (const std::string why = TmuxSession::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(testing_support::TelnetInstalled()) << testing_support::kTelnetMissing;
  TempDir dir;
  Question q;
  q.line1 = "Vienna is the capital of which country?";
  q.line2 = "(Not: what is \xAB + \xAC?)";
  // Stored as the CP437 byte 0x99, so the accented letter on the screen proves the conversion on
  // the way out.
  q.answers[0] = "\x99sterreich";
  q.answers[1] = "Schweiz";
  q.answers[2] = "Deutschland";
  q.answers[3] = "Ungarn";
  q.right = '1';
  dir.Write("BWORVAND.DAT", QuestionRecordBytes(q));
  dir.Write("DORINFO1.DEF",
            "Test BBS\r\nTHE\r\nSYSOP\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJ\xC3\xBCRGEN\r\nWEBER\r\nWien\r\n0\r\n20\r\n"
            "30\r\n-1\r\n");
  TelnetDoor door(dir);
  // Waits until the door has named its port, so the client does not call too early.
  const int port = door.Port();
  ASSERT_GT(port, 0) << door.Messages();

  TmuxSession tmux("telnet 127.0.0.1 " + std::to_string(port), 80, 30);
  ASSERT_TRUE(tmux.Started()) << tmux.StartError();
  ASSERT_TRUE(tmux.WaitForText("Do you want ANSI/GRAPHICS? [y/n]")) << tmux.Capture();
  const std::vector<std::string> opening = Lines(tmux.Capture());
  // Looks for the first row that starts with the upper left corner; rfind with position 0 tests
  // only the start of the row.
  std::size_t top = 0;
  while (top < opening.size() && opening[top].rfind("\u2554", 0) != 0) ++top;
  // The row under the top border is read as well, so it must exist.
  ASSERT_LT(top + 1, opening.size()) << tmux.Capture();
  EXPECT_EQ(opening[top], "\u2554" + Repeat("\u2550", 45) + "\u2557");
  // 47 is two corners and 45 bars. Columns are counted, not bytes: the top border alone takes 141
  // bytes in UTF-8.
  EXPECT_EQ(Columns(opening[top + 1]), 47u) << opening[top + 1];
  EXPECT_EQ(ColumnText(opening[top + 1], 0, 1), "\u2551");

  tmux.SendKeys({"n"});
  ASSERT_TRUE(tmux.WaitForText("Enter Answer:")) << tmux.Capture();
  const std::vector<std::string> question = Lines(tmux.Capture());
  std::size_t answers = 0;
  while (answers < question.size() && question[answers].rfind("<1> ", 0) != 0) ++answers;
  ASSERT_LT(answers, question.size()) << tmux.Capture();
  // Four columns for "<1> " and ten for the word make 14, though the text is 15 bytes long. A
  // letter shown as two would shift the second answer away from column 36.
  EXPECT_EQ(ColumnText(question[answers], 0, 14), "<1> \u00D6sterreich");
  EXPECT_EQ(ColumnText(question[answers], 36, 11), "<2> Schweiz");
  EXPECT_NE(tmux.Capture().find("(Not: what is \u00BD + \u00BC?)"), std::string::npos) << tmux.Capture();

  // The key matches q.right, so the door must call it right.
  tmux.SendKeys({"1"});
  ASSERT_TRUE(tmux.WaitForText("You are right!")) << tmux.Capture();
  ASSERT_TRUE(tmux.WaitForText("Enter Answer:")) << tmux.Capture();
  tmux.SendKeys({"q"});
  ASSERT_TRUE(tmux.WaitForText("Connection closed by foreign host.")) << tmux.Capture();
  // Asked only after the client saw the connection close, so what is checked is the door's own way
  // out.
  EXPECT_EQ(door.Finish(), 0) << door.Messages();
}

}  // namespace
