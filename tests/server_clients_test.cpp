// The server as people reach it: the Debian telnet and rlogin clients in a
// real terminal, and the sysop's spy watching a node and typing on it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/server_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kNamePrompt;
using testing_support::QuestionsAllRightIsOne;
using testing_support::ServerProcess;
using testing_support::SocketCaller;
using testing_support::TempDir;
using testing_support::TmuxSession;

// Runs a real server on a temporary folder and drives it from outside: with the installed telnet
// and rlogin programs inside tmux, with plain socket callers, and with the server's own spy
// command. SetUp skips the test where tmux cannot be used and otherwise writes the question file,
// which has to be there before Start. What happened is then read from the terminal's text, the
// bytes a caller received, the journal and the node's drop file. The tests wait for a text before
// they type the key that answers it, which keeps them in step with the other processes.
class ServerClients : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = TmuxSession::Unavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30));
  }

  std::unique_ptr<ServerProcess> Start(std::vector<std::string> options = {}) {
    auto server = std::make_unique<ServerProcess>(folder.path(), std::move(options));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so do not
    // compile in a function that returns one. The server is handed back even when it failed to
    // start, with its journal in the message.
    EXPECT_TRUE(server->Started()) << server->Journal();
    return server;
  }

  // A telnet caller named Ada, come as far as the ANSI question on node 1.
  std::unique_ptr<SocketCaller> CallerAtTheAnsiQuestion(ServerProcess& server) {
    auto caller = std::make_unique<SocketCaller>(server.Port("telnet"));
    EXPECT_TRUE(caller->WaitFor(kNamePrompt));
    caller->Send("Ada\r");
    EXPECT_TRUE(caller->WaitFor(kAnsiQuestion));
    return caller;
  }

  // A member of the fixture, while the servers are locals of the test bodies: each server object
  // is destroyed before the folder it works in.
  TempDir folder;
};

TEST_F(ServerClients, TheDebianTelnetClientPlaysInCharacterModeWithoutLocalEcho) {
  ASSERT_EQ(access("/usr/bin/telnet", X_OK), 0) << "apt-get install -y telnet";
  auto server = Start();
  TmuxSession tmux("telnet 127.0.0.1 " + std::to_string(server->Port("telnet")), 80, 60);
  ASSERT_TRUE(tmux.WaitForText("Your name:")) << tmux.Capture();
  // A, d, x, a rub-out and a must leave "Ada" on the screen, which shows that the erasing reaches
  // the client's terminal as well as the name.
  tmux.SendLiteral("Adx");
  tmux.SendKeys({"BSpace"});
  tmux.SendLiteral("a");
  ASSERT_TRUE(tmux.WaitForText("Your name: Ada")) << tmux.Capture();
  EXPECT_EQ(tmux.Capture().find("AdAd"), std::string::npos) << "each key shown once: the server echoes, not the client";
  tmux.SendKeys({"Left", "Up", "F1", "Delete"});  // escape sequences, none of them part of the name
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("ANSI/GRAPHICS")) << tmux.Capture();
  tmux.SendLiteral("n");
  ASSERT_TRUE(tmux.WaitForText("Enter Answer")) << tmux.Capture();
  tmux.SendLiteral("1");
  EXPECT_TRUE(tmux.WaitForText("You are right!")) << tmux.Capture();
  EXPECT_TRUE(tmux.WaitForText("RIGHT: 1")) << "one key, no Enter: character mode";
  const std::string journal = server->Journal();
  EXPECT_NE(journal.find("login: Ada, telnet from 127.0.0.1, terminal "), std::string::npos) << journal;
  // The line ends on both sides make this match a whole line of the drop file, not a piece of a
  // longer one.
  EXPECT_NE(folder.Read("nodes/1/BWDOORS.DAT").find("\r\nAda\r\n"), std::string::npos);
  EXPECT_NE(journal.find(" 80x60"), std::string::npos) << "the window size the client told";
  const std::string dropFile = folder.Read("nodes/1/BWDOORS.DAT");
  EXPECT_NE(dropFile.find("\r\nTRUE\r\n"), std::string::npos) << "a named terminal gets ANSI";
}

TEST_F(ServerClients, AUtf8ListenerShowsTheBoxesAndTakesAccentedNames) {
  ASSERT_EQ(access("/usr/bin/telnet", X_OK), 0) << "apt-get install -y telnet";
  auto server = Start({"--telnet-charset=utf8"});
  TmuxSession tmux("telnet 127.0.0.1 " + std::to_string(server->Port("telnet")));
  ASSERT_TRUE(tmux.WaitForText("Your name:")) << tmux.Capture();
  tmux.SendLiteral("Jörg");
  tmux.SendKeys({"Enter"});
  ASSERT_TRUE(tmux.WaitForText("║  >>>>>>> ORVANDIQ <<<<<<<")) << tmux.Capture();
  EXPECT_TRUE(tmux.WaitForText("╚═════")) << tmux.Capture();
  ASSERT_TRUE(server->WaitForJournal("login: Jörg")) << "the journal is UTF-8: " << server->Journal();
  // The client sends ö as the two bytes C3 B6, but the drop file holds code page 437, where it is
  // the single byte 94. The escape in the literal ends by itself, since r is no hexadecimal digit.
  EXPECT_NE(folder.Read("nodes/1/BWDOORS.DAT").find("\r\nJ\x94rg\r\n"), std::string::npos);
}

TEST_F(ServerClients, TheDebianRloginClientIsNamedByItsUser) {
  ASSERT_EQ(access("/usr/bin/rlogin", X_OK), 0) << "apt-get install -y rsh-redone-client";
  // Port 0 lets the system choose a free port, so runs side by side do not collide; Port("rlogin")
  // tells which one it was.
  auto server = Start({"--rlogin=127.0.0.1:0"});
  // The rlogin client sends the name of the local user, so the journal has to show the user who
  // runs this test. getpwuid gives null for a user id without an entry, hence the check before
  // pw_name is read.
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  TmuxSession tmux("rlogin -p " + std::to_string(server->Port("rlogin")) + " 127.0.0.1", 80, 60);
  ASSERT_TRUE(tmux.WaitForText("ANSI/GRAPHICS")) << tmux.Capture();
  tmux.SendLiteral("n");
  ASSERT_TRUE(tmux.WaitForText("Enter Answer")) << tmux.Capture();
  // The hand-shake has already given the name, so this caller goes straight to the ANSI question
  // and must not have been asked for it.
  EXPECT_EQ(tmux.Capture().find("Your name"), std::string::npos);
  tmux.SendLiteral("1");
  EXPECT_TRUE(tmux.WaitForText("You are right!")) << tmux.Capture();
  EXPECT_TRUE(server->WaitForJournal(std::string("login: ") + user->pw_name + ", rlogin from 127.0.0.1"))
      << server->Journal();
}

TEST_F(ServerClients, TheSpySeesTheNodesScreenTypesForTheCallerAndHangsUpWithShiftF9) {
  auto server = Start();
  auto ada = CallerAtTheAnsiQuestion(*server);
  SocketCaller& caller = *ada;
  caller.Send("n");
  ASSERT_TRUE(caller.WaitFor(kAnswerPrompt));

  // With 26 rows the bar has a row of its own below the node's 25, so the status line and the bar
  // can both be waited for in either order.
  TmuxSession spy(std::string(ORVANDIQ_SERVER) + " spy 1 --folder=" + folder.path(), 80, 26);
  ASSERT_TRUE(spy.WaitForText("Enter Answer")) << spy.Capture();
  EXPECT_TRUE(spy.WaitForText("User: Ada")) << "the status line of the node's screen";
  EXPECT_TRUE(spy.WaitForText("Ctrl-] leaves")) << spy.Capture();
  spy.SendLiteral("1");  // the sysop answers for the caller
  // One key is checked from both ends: the caller sees the answer to a key it did not press, and
  // the spy sees the same screen move on.
  EXPECT_TRUE(caller.WaitFor("You are right!"));
  EXPECT_TRUE(spy.WaitForText("RIGHT: 1")) << spy.Capture();
  spy.SendKeys({"S-F9"});
  EXPECT_TRUE(caller.WaitClosed()) << "Shift-F9 hangs up on the caller";
  EXPECT_TRUE(spy.WaitForExit()) << "the spy leaves when its node has ended";
  EXPECT_EQ(spy.ExitStatus(), 0);
  EXPECT_TRUE(server->WaitForJournal("node 1 end: exit 0, the sysop hung up on the caller with Shift-F9"));
}

// In a terminal of 25 rows the bar that names the node lies over the node's
// status line for a few seconds, then leaves it to be read.
TEST_F(ServerClients, TheSpysBarLeavesTheStatusLineOfAnEightyByTwentyFiveTerminal) {
  auto server = Start();
  auto caller = CallerAtTheAnsiQuestion(*server);
  TmuxSession spy(std::string(ORVANDIQ_SERVER) + " spy 1 --folder=" + folder.path(), 80, 25);
  ASSERT_TRUE(spy.WaitForText("Ctrl-] leaves")) << spy.Capture();
  // This wait also lasts until the bar has gone from the bottom row. The check below it would fail
  // if it were made first, while the bar still covers the status line.
  EXPECT_TRUE(spy.WaitForText("User: Ada")) << "the status line on the bottom row: " << spy.Capture();
  EXPECT_EQ(spy.Capture().find("Ctrl-] leaves"), std::string::npos);
  spy.SendKeys({"C-]"});
  ASSERT_TRUE(spy.WaitForExit());
}

TEST_F(ServerClients, CtrlRightBracketLeavesTheSpyAndTheGameGoesOn) {
  auto server = Start();
  auto ada = CallerAtTheAnsiQuestion(*server);
  SocketCaller& caller = *ada;
  TmuxSession spy(std::string(ORVANDIQ_SERVER) + " spy 1 --folder=" + folder.path());
  ASSERT_TRUE(spy.WaitForText("ANSI/GRAPHICS")) << spy.Capture();
  spy.SendKeys({"C-]"});
  ASSERT_TRUE(spy.WaitForExit());
  EXPECT_EQ(spy.ExitStatus(), 0);
  // The spy draws on the terminal's alternate screen. If it left without switching back, what the
  // sysop had on the terminal before would stay hidden.
  EXPECT_FALSE(spy.AlternateScreenOn()) << "the terminal is given back";
  // The ANSI question was still open when the spy left, so the answer now shows that the node kept
  // running and still listens to its caller.
  caller.Send("n");
  EXPECT_TRUE(caller.WaitFor(kAnswerPrompt));
  // On a terminal of script's: a tmux pane that has ended may not show its last words.
  const auto none = testing_support::RunCommand(
      {"script", "-qec", std::string(ORVANDIQ_SERVER) + " spy 7 --folder=" + folder.path(), "/dev/null"});
  // With -e, script ends with the status of the command it ran, so the 1 is the spy's own and not
  // script's.
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.output.find("node 7 is not in use"), std::string::npos) << none.output;
}

}  // namespace
