// The server's life cycle with callers in every state: a stop by signal
// says goodbye at the prompt, lets games run for the drain time and then
// ends them through the door's carrier-loss path; SIGHUP opens the journal
// anew.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/server_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::CallerAtAQuestion;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kNamePrompt;
using testing_support::QuestionsAllRightIsOne;
using testing_support::ServerProcess;
using testing_support::SocketCaller;
using testing_support::TempDir;

// The node pids the journal names.
std::vector<pid_t> NodePids(const std::string& journal) {
  std::vector<pid_t> pids;
  for (std::size_t at = journal.find("), pid "); at != std::string::npos; at = journal.find("), pid ", at + 1)) {
    pids.push_back(std::atoi(journal.c_str() + at + 7));
  }
  return pids;
}

// Signal 0 sends nothing and only asks whether the process is there. One that has ended but has
// not been waited for still counts as there, so this also shows that the node's end was collected.
bool Gone(pid_t pid) { return kill(pid, 0) != 0; }

// The parameter is the signal that stops the server: the whole run is made once with SIGTERM and
// once with SIGINT, which must have the same effect.
class ServerLife : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30)); }

  TempDir folder;
};

TEST_P(ServerLife, AStopSaysGoodbyeAtThePromptDrainsTheGamesThenEndsThem) {
  ServerProcess server(folder.path(), {"--rlogin=127.0.0.1:0", "--drain=2"});
  ASSERT_TRUE(server.Started());
  const int telnet = server.Port("telnet");
  // The order matters further down: Ada is at a question before Grace connects, so Ada has node 1
  // and Grace node 2, and the journal's end lines are looked up by these numbers.
  auto playing = CallerAtAQuestion(telnet, "Ada");
  auto alsoPlaying = CallerAtAQuestion(telnet, "Grace");
  SocketCaller atPrompt(telnet);
  ASSERT_TRUE(atPrompt.WaitFor(kNamePrompt));
  SocketCaller inHandshake(server.Port("rlogin"));
  // A NUL opens the hand-shake and no second NUL closes the first field, so this caller stays
  // half-way. The length 5 is needed because the literal would otherwise be cut at its leading NUL
  // and nothing would be sent.
  inHandshake.Send(std::string("\0half", 5));
  // The half-way caller is sent nothing it could wait for, so the journal has to show that the
  // server has taken in all four connections. Without this the signal might come first.
  ASSERT_TRUE(testing_support::WaitUntil([&] { return server.CountInJournal("connect: ") == 4; }));

  server.Signal(GetParam());
  EXPECT_TRUE(atPrompt.WaitFor("The server is stopping.  Goodbye"));
  EXPECT_TRUE(atPrompt.WaitClosed());
  EXPECT_TRUE(inHandshake.WaitClosed());
  EXPECT_EQ(inHandshake.Received().rfind(std::string(1, '\0') + "\r\nThe server is stopping.", 0), 0u)
      << "an RLogin client shows the words only after the NUL";
  ASSERT_TRUE(server.WaitForJournal("stopping ("));
  SocketCaller late(telnet);
  // Either way of being kept out will do: the connection fails, or it is made and no name prompt
  // comes in the time given.
  EXPECT_FALSE(late.Connected() && late.WaitFor(kNamePrompt, 500)) << "nobody new comes in";

  // The games go on while the drain lasts; one ends by itself.
  playing->Send("1");
  EXPECT_TRUE(playing->WaitFor("You are right!"));
  alsoPlaying->Send("Q");
  EXPECT_TRUE(alsoPlaying->WaitClosed());
  // Then the rest are ended as if their carrier had gone.
  EXPECT_TRUE(playing->WaitClosed());
  EXPECT_EQ(server.Wait(), 0);
  const std::string journal = server.Journal();
  // The two ends must be told apart: Grace on node 2 pressed Q herself, while Ada on node 1 was
  // still playing when the drain ran out. Both exit with 0, so only the words show which was
  // which.
  EXPECT_NE(journal.find("node 2 end: exit 0, normal end: the player quit"), std::string::npos) << journal;
  EXPECT_NE(journal.find("node 1 end: exit 0, ended by the server"), std::string::npos) << journal;
  EXPECT_NE(journal.find("server stopped"), std::string::npos);
  // Looked at after the server's own end, when no node may be left running and its socket file
  // must be gone from the folder.
  for (pid_t pid : NodePids(journal)) EXPECT_TRUE(Gone(pid)) << pid;
  EXPECT_FALSE(folder.Exists("orvandiq-server.sock"));
}

INSTANTIATE_TEST_SUITE_P(Signals, ServerLife, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Term" : "Int"); });

TEST(ServerLifeCycle, AtTheDrainsEndAGameEndsThroughItsOwnEndAndItsPlaceIsEntered) {
  TempDir folder;
  folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30));
  ServerProcess server(folder.path(), {"--drain=3"});
  ASSERT_TRUE(server.Started());
  auto playing = CallerAtAQuestion(server.Port("telnet"), "Ada");
  SocketCaller& caller = *playing;
  // These 21 right answers and the one given after the signal make the 22 that the journal must
  // tell at the end. Waiting for the prompt each time keeps a key from being sent before its
  // question is there.
  for (int i = 0; i < 21; ++i) {
    caller.Send("1");
    ASSERT_TRUE(caller.WaitFor(kAnswerPrompt)) << i;
  }
  server.Signal(SIGTERM);
  // Told once, at the prompt, on lines of its own, the prompt shown again beneath.
  ASSERT_TRUE(caller.WaitFor("\r\n\r\n*** The server is stopping: your game ends in 3 seconds. ***\r\n"))
      << caller.Received();
  ASSERT_TRUE(caller.WaitFor("\r\n\r\n" + kAnswerPrompt));
  caller.Send("1");  // the game goes on meanwhile
  ASSERT_TRUE(caller.WaitFor("You are right!"));
  ASSERT_TRUE(caller.WaitFor(kAnswerPrompt));
  // Then, with no key from the caller, the game ends as if Q had been pressed.
  ASSERT_TRUE(caller.WaitFor("ADA")) << "the top ten, with the caller's place in it: " << caller.Received();
  ASSERT_TRUE(caller.WaitFor("Thank you for playing Orvandiq!"));
  EXPECT_TRUE(caller.WaitClosed());
  EXPECT_EQ(server.Wait(), 0);
  int told = 0;
  for (std::size_t at = caller.Received().find("The server is stopping"); at != std::string::npos;
       at = caller.Received().find("The server is stopping", at + 1)) {
    ++told;
  }
  EXPECT_EQ(told, 1) << "told once";
  EXPECT_NE(folder.Read("BWORVAND.BBS").find("ADA"), std::string::npos) << "the place is entered";
  // The line holds both reasons: the server ended the game, and in brackets stands the door's own
  // account, which reads as if the player had quit. The counts show that the answer given during
  // the drain was still scored.
  EXPECT_NE(server.Journal().find(
                "node 1 end: exit 0, ended by the server (normal end: the player quit, 22 answers, 22 right)"),
            std::string::npos)
      << server.Journal();
}

TEST(ServerLifeCycle, TheServerEndsAsSoonAsTheLastGameHasEnded) {
  TempDir folder;
  folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30));
  // An hour's drain, so the server can end in the time a test has only if it stops waiting when
  // the last game is over.
  ServerProcess server(folder.path(), {"--drain=3600"});
  ASSERT_TRUE(server.Started());
  SocketCaller caller(server.Port("telnet"));
  ASSERT_TRUE(caller.WaitFor(kNamePrompt));
  caller.Send("Ada\r");
  ASSERT_TRUE(caller.WaitFor(kAnsiQuestion));
  server.Signal(SIGTERM);
  // Waited for before the caller answers, so that the signal has been dealt with while the game
  // was still running.
  ASSERT_TRUE(server.WaitForJournal("1 game may go on for 3600 seconds")) << "one game, said so";
  caller.Send("n");
  ASSERT_TRUE(caller.WaitFor(kAnswerPrompt));
  caller.Send("Q");
  EXPECT_TRUE(caller.WaitClosed());
  EXPECT_EQ(server.Wait(), 0);
}

TEST(ServerLifeCycle, ASecondStopSignalEndsTheGamesAtOnce) {
  TempDir folder;
  folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30));
  ServerProcess server(folder.path(), {"--drain=3600"});
  ASSERT_TRUE(server.Started());
  SocketCaller caller(server.Port("telnet"));
  ASSERT_TRUE(caller.WaitFor(kNamePrompt));
  caller.Send("Ada\r");
  ASSERT_TRUE(caller.WaitFor(kAnsiQuestion));
  server.Signal(SIGTERM);
  // The second signal must not follow at once: a SIGTERM sent while another is still pending is
  // merged with it, and the server would see only one. The journal line shows that the first has
  // been handled.
  ASSERT_TRUE(server.WaitForJournal("1 game may go on"));
  server.Signal(SIGTERM);
  EXPECT_TRUE(caller.WaitClosed());
  EXPECT_EQ(server.Wait(), 0);
  // The second signal cuts the drain short but not the door's own way out, so the node still exits
  // with 0 and not by a signal.
  EXPECT_NE(server.Journal().find("end: exit 0, ended by the server"), std::string::npos) << server.Journal();
}

TEST(ServerLifeCycle, HangUpSignalOpensTheJournalAnew) {
  TempDir folder;
  folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30));
  ServerProcess server(folder.path(), {});
  ASSERT_TRUE(server.Started());
  const int port = server.Port("telnet");
  // Renaming does not touch the descriptor the server has open, so it goes on writing to the
  // renamed file until SIGHUP makes it open the old path again.
  ASSERT_EQ(std::rename(server.JournalPath().c_str(), folder.File("journal.old").c_str()), 0);
  server.Signal(SIGHUP);
  ASSERT_TRUE(server.WaitForJournal("journal opened anew"));
  SocketCaller caller(port);
  ASSERT_TRUE(caller.WaitFor(kNamePrompt));
  EXPECT_TRUE(server.WaitForJournal("connect: telnet from 127.0.0.1"));
  // The two files must part cleanly: the connect made after the signal is not in the old one, and
  // the lines from the start are still there, neither moved nor cut off.
  EXPECT_EQ(folder.Read("journal.old").find("connect:"), std::string::npos);
  EXPECT_NE(folder.Read("journal.old").find("listening for telnet"), std::string::npos);
  // The spares of the old journal are let go; callers from now on, one
  // after another and more than there were spares, each play on a new one.
  for (const char* name : {"Ada", "Bo", "Cy"}) {
    auto playing = CallerAtAQuestion(port, name);
    ASSERT_TRUE(playing) << name << ": " << server.Journal();
  }
  // Cy is the last of the three callers, so his start line shows that nodes are still being handed
  // out, and journaled in the new file, after the earlier ones were used.
  EXPECT_TRUE(server.WaitForJournal(" start: Cy (telnet from 127.0.0.1), pid ")) << server.Journal();
}

}  // namespace
