// Whole visits through the built server, with scripted callers on loopback
// sockets: the name prompt, a game, the top ten every node shares, and the
// server's limits on who gets in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/server_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testing_support::CallerAtAQuestion;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kEnterPrompt;
using testing_support::kNamePrompt;
using testing_support::QuestionsAllRightIsOne;
using testing_support::ServerProcess;
using testing_support::SocketCaller;
using testing_support::TempDir;

// Adds only the play-through below to its base; Start and the folder the tests read come from
// ServerFolderTest.
class ServerVisit : public testing_support::ServerFolderTest {
 protected:
  // Plays twenty right answers and quits: a top-ten winner.
  static void PlayToTheTopTen(SocketCaller& caller) {
    // The twenty keys are all "1", so the folder's questions must have 1 as their right answer.
    // Each key waits for the next prompt, so none is typed ahead. A failed ASSERT returns from
    // this helper alone, and the test that called it runs on to its own checks.
    for (int i = 0; i < 20; ++i) {
      caller.Send("1");
      ASSERT_TRUE(caller.WaitFor("You are right!")) << i << caller.Received();
      ASSERT_TRUE(caller.WaitFor(kAnswerPrompt));
    }
    caller.Send("Q");
    ASSERT_TRUE(caller.WaitFor(kEnterPrompt)) << caller.Received();
    caller.Send("\r");
    ASSERT_TRUE(caller.WaitFor("Thank you for playing Orvandiq!"));
    EXPECT_TRUE(caller.WaitClosed()) << "the visit is over and the node hangs up";
  }
};

TEST_F(ServerVisit, ATelnetCallerPlaysAndASecondCallerSeesTheWinner) {
  auto server = Start();
  const int port = server->Port("telnet");
  {
    // The spaces around the name are there to be trimmed: the journal and the drop file below must
    // both show it without them.
    auto caller = CallerAtAQuestion(port, "  Ada Lovelace ");
    PlayToTheTopTen(*caller);
  }
  // The end line is awaited before the files are looked at, because the node finishes its work
  // apart from the caller's socket.
  ASSERT_TRUE(server->WaitForJournal("node 1 end: exit 0")) << server->Journal();
  EXPECT_NE(server->Journal().find("login: Ada Lovelace, telnet from 127.0.0.1"), std::string::npos);
  const std::string dropFile = folder.Read("nodes/1/BWDOORS.DAT");
  // The search starts at 3, just past "0" and its line end, so it finds the end of the second
  // line. With the 12 letters of the name at 3 to 14 that is 15, and adding 2 keeps the line end:
  // 17 bytes are compared.
  EXPECT_EQ(dropFile.substr(0, dropFile.find("\r\n", 3) + 2), "0\r\nAda Lovelace\r\n");
  // The bulletins are the folder's, shared by every node.
  EXPECT_NE(folder.Read("BWORVAND.BBS").find("ADA LOVELACE"), std::string::npos);
  EXPECT_TRUE(folder.Exists("BWORVAND.CLR"));

  auto second = std::make_unique<SocketCaller>(port);
  ASSERT_TRUE(second->WaitFor(kNamePrompt));
  second->Send("Grace\r");
  // Twenty right out of twenty gives the 100%. Dots pad the name on the left, so a shorter name
  // has more of them in front.
  EXPECT_TRUE(second->WaitFor("100% ..................ADA LOVELACE")) << second->Received();
  EXPECT_TRUE(server->WaitForJournal("node 1 start: Grace")) << "the number is free again";
}

TEST_F(ServerVisit, AnRloginCallerIsNamedByTheHandshakeAndSeesTheBannerAtOnce) {
  auto server = Start({"--rlogin=127.0.0.1:0"});
  SocketCaller caller(server->Port("rlogin"));
  // The length is given because a plain literal would stop at its first NUL. The 40 bytes are a
  // NUL and three fields, each ended by a NUL. The name comes from the first field, not from
  // "grace", and the drop file below must hold it without "[NET]".
  caller.Send(std::string("\0[NET]Grace Hopper\0grace\0ansi-bbs/38400\0", 40));
  // The NUL and the banner's first bytes are searched as one string, so nothing, not even a line
  // end, may come between them.
  ASSERT_TRUE(caller.WaitFor(std::string(1, '\0') + "\x1b[33;40;1m\xC9")) << caller.Received();
  EXPECT_EQ(caller.Received()[0], '\0') << "the byte that takes the hand-shake comes first";
  EXPECT_EQ(caller.Received().find("Your name"), std::string::npos);
  ASSERT_TRUE(caller.WaitFor(kAnsiQuestion));
  caller.Send("n");
  ASSERT_TRUE(caller.WaitFor(kAnswerPrompt));
  caller.Send("1");
  EXPECT_TRUE(caller.WaitFor("You are right!"));
  EXPECT_NE(folder.Read("nodes/1/BWDOORS.DAT").find("\r\nGrace Hopper\r\n"), std::string::npos);
  EXPECT_NE(folder.Read("nodes/1/BWDOORS.DAT").find("\r\nTRUE\r\n"), std::string::npos)
      << "a client that names its terminal gets ANSI";
}

TEST_F(ServerVisit, TheNodeCapTurnsTheNextCallerAway) {
  auto server = Start({"--nodes=1"});
  // This caller stays connected to the end of the test, which keeps the only node taken while the
  // second one tries.
  auto first = CallerAtAQuestion(server->Port("telnet"), "First");
  SocketCaller second(server->Port("telnet"));
  EXPECT_TRUE(second.WaitFor("All lines are busy, please call again later."));
  EXPECT_TRUE(second.WaitClosed());
  EXPECT_TRUE(server->WaitForJournal("refused: telnet from 127.0.0.1: the one line is busy"));
  first->Send("1");
  EXPECT_TRUE(first->WaitFor("You are right!")) << "the caller in the game plays on";
}

// The node limit is checked twice: when a caller connects and again when a name is given. The
// third caller meets the first check. The second passed it while the node was free and meets the
// other one.
TEST_F(ServerVisit, CallersAtTheNamePromptHoldNoLineANodeIsTakenAtTheLogin) {
  auto server = Start({"--nodes=1"});
  const int port = server->Port("telnet");
  SocketCaller first(port);
  SocketCaller second(port);
  ASSERT_TRUE(first.WaitFor(kNamePrompt));
  ASSERT_TRUE(second.WaitFor(kNamePrompt)) << "two at the prompt with one node";
  first.Send("First\r");
  ASSERT_TRUE(first.WaitFor(kAnsiQuestion));
  SocketCaller third(port);
  EXPECT_TRUE(third.WaitFor("All lines are busy")) << "with every node in use nobody gives a name for nothing";
  second.Send("Second\r");
  EXPECT_TRUE(second.WaitFor("All lines are busy")) << second.Received();
  EXPECT_TRUE(second.WaitClosed());
  // The journal tells the two checks apart: a caller stopped on connecting is "refused", one
  // stopped after giving a name has its "login ended".
  EXPECT_TRUE(server->WaitForJournal("login ended: telnet from 127.0.0.1: the one line was busy at the login"))
      << server->Journal();
}

TEST_F(ServerVisit, SlowLoginsFromManyAddressesLeaveTheLinesToThoseWhoPlay) {
  auto server = Start({"--nodes=4"});
  const int port = server->Port("telnet");
  // Eight addresses with four connections each, a key now and then, no name.
  std::vector<std::unique_ptr<SocketCaller>> lingering;
  for (int a = 2; a < 10; ++a) {
    const std::string source = "127.0.0." + std::to_string(a);
    for (int i = 0; i < 4; ++i) {
      lingering.push_back(std::make_unique<SocketCaller>(port, source.c_str()));
      ASSERT_TRUE(lingering.back()->WaitFor(kNamePrompt)) << source;
      // A letter without a Return leaves the name unfinished, so this caller stays at the prompt.
      lingering.back()->Send("x");
    }
  }
  std::vector<std::unique_ptr<SocketCaller>> players;
  for (int i = 0; i < 4; ++i) players.push_back(CallerAtAQuestion(port, "Player " + std::to_string(i)));
  EXPECT_EQ(server->CountInJournal("lines are busy"), 0) << server->Journal();
}

// The nodes are not short here, only the places at the prompt. The caller reads the same words in
// both cases, and the journal alone says which limit was met.
TEST_F(ServerVisit, TheLoginPoolHasItsOwnLimit) {
  auto server = Start({"--logins=2"});
  const int port = server->Port("telnet");
  SocketCaller one(port);
  SocketCaller two(port);
  ASSERT_TRUE(one.WaitFor(kNamePrompt));
  ASSERT_TRUE(two.WaitFor(kNamePrompt));
  SocketCaller three(port);
  EXPECT_TRUE(three.WaitFor("All lines are busy"));
  EXPECT_TRUE(server->WaitForJournal("refused: telnet from 127.0.0.1: all 2 places at the name prompt are taken"));
  one.Send("One\r");
  ASSERT_TRUE(one.WaitFor(kAnsiQuestion));
  // The second caller is still at the prompt, so this one can only get the place that the first
  // left by logging in.
  SocketCaller four(port);
  EXPECT_TRUE(four.WaitFor(kNamePrompt)) << "a caller who logged in left the pool";
}

TEST_F(ServerVisit, ABoardLinkingItsCallersFromOneAddressIsLimitedByItsOwnListener) {
  // The telnet listener allows one connection from an address, while 0 lifts the limit for rlogin
  // alone.
  auto server = Start({"--rlogin=127.0.0.1:0", "--per-address=1", "--rlogin-per-address=0"});
  std::vector<std::unique_ptr<SocketCaller>> linked;
  for (int i = 0; i < 6; ++i) {
    linked.push_back(std::make_unique<SocketCaller>(server->Port("rlogin")));
    // The hand-shake is joined from pieces to put the number into the name, "Caller 0" to "Caller
    // 5". Both literals hold NULs, so their lengths, 8 and 7, are spelled out.
    linked.back()->Send(std::string("\0Caller ", 8) + std::to_string(i) + std::string("\0x\0t/1\0", 7));
    EXPECT_TRUE(linked.back()->WaitFor(kAnsiQuestion)) << i << linked.back()->Received();
  }
  SocketCaller one(server->Port("telnet"));
  // Six rlogin callers from this same address are still connected, so the prompt shows that they
  // do not count against the telnet limit.
  ASSERT_TRUE(one.WaitFor(kNamePrompt));
  SocketCaller two(server->Port("telnet"));
  EXPECT_TRUE(two.WaitFor("Too many connections from your address")) << "telnet keeps its limit of one";
}

TEST_F(ServerVisit, ATrustedAddressHasNoLimitPerAddress) {
  auto server = Start({"--per-address=1", "--trusted=127.0.0.0/8"});
  std::vector<std::unique_ptr<SocketCaller>> callers;
  for (int i = 0; i < 4; ++i) {
    callers.push_back(std::make_unique<SocketCaller>(server->Port("telnet")));
    EXPECT_TRUE(callers.back()->WaitFor(kNamePrompt)) << i << callers.back()->Received();
  }
}

TEST_F(ServerVisit, TheLoginEndsAfterTheIdleTimeAndAfterTheWholeTimeWhateverIsTyped) {
  // The idle time is the shorter one, so it ends the silent caller, and only the whole time is
  // left to end one who keeps typing.
  auto server = Start({"--login-timeout=3", "--login-idle=1"});
  const int port = server->Port("telnet");
  SocketCaller silent(port);
  ASSERT_TRUE(silent.WaitFor(kNamePrompt));
  EXPECT_TRUE(silent.WaitFor("Goodbye"));
  EXPECT_TRUE(silent.WaitClosed());
  // A key now and then (a name that never ends, 25 letters and Backspaces)
  // keeps the idle time off, never the whole time.
  SocketCaller dawdler(port);
  ASSERT_TRUE(dawdler.WaitFor(kNamePrompt));
  const bool cut = testing_support::WaitUntil([&] {
    // Each Backspace takes back the letter, so the name neither grows nor ends. The short wait
    // after it paces the keys and looks for the goodbye.
    dawdler.Send("a\b");
    return dawdler.WaitFor("Goodbye", 100);
  });
  EXPECT_TRUE(cut) << dawdler.Received();
  EXPECT_TRUE(dawdler.WaitClosed());
  // Both endings are journaled in the same words, so the count of 2 is one for each caller.
  EXPECT_EQ(server->CountInJournal("the login timed out"), 2);
}

TEST_F(ServerVisit, TheLimitPerAddressCountsPromptsAndGames) {
  auto server = Start({"--per-address=2"});
  const int port = server->Port("telnet");
  // One caller in a game and one at the prompt make up the two allowed, so the third is over the
  // limit only if both kinds are counted.
  auto inGame = CallerAtAQuestion(port, "One");
  SocketCaller atPrompt(port);
  ASSERT_TRUE(atPrompt.WaitFor(kNamePrompt));
  SocketCaller third(port);
  EXPECT_TRUE(third.WaitFor("Too many connections from your address"));
  EXPECT_TRUE(third.WaitClosed());
  atPrompt.Close();
  // The place is free only once the server has noticed the close. Without this wait the fourth
  // caller could arrive first and be turned away.
  ASSERT_TRUE(server->WaitForJournal("the caller left at the login"));
  SocketCaller fourth(port);
  EXPECT_TRUE(fourth.WaitFor(kNamePrompt)) << "a place came free";
}

TEST_F(ServerVisit, ACallerWhoGivesNoNameIsSaidGoodbye) {
  auto server = Start({"--login-timeout=1"});
  SocketCaller caller(server->Port("telnet"));
  ASSERT_TRUE(caller.WaitFor(kNamePrompt));
  // Two letters without a Return are not taken as a name when the time runs out: no node may
  // start.
  caller.Send("Ad");
  EXPECT_TRUE(caller.WaitFor("Goodbye"));
  EXPECT_TRUE(caller.WaitClosed());
  EXPECT_TRUE(server->WaitForJournal("the login timed out"));
  EXPECT_EQ(server->CountInJournal("node 1 start"), 0);
}

TEST_F(ServerVisit, AnRloginCallerTurnedAwayIsToldWhyAfterItsHandshake) {
  auto server = Start({"--rlogin=127.0.0.1:0", "--nodes=1"});
  // A telnet caller holds the node and an rlogin caller is refused, so the two listeners share one
  // count of nodes.
  auto first = CallerAtAQuestion(server->Port("telnet"), "First");
  SocketCaller caller(server->Port("rlogin"));
  caller.Send(std::string("\0Grace\0grace\0ansi-bbs/38400\0", 28));
  ASSERT_TRUE(caller.WaitFor("All lines are busy, please call again later.")) << caller.Received();
  // rfind from position 0 can match only at the very start, so this asks whether the reply begins
  // with these bytes.
  EXPECT_EQ(caller.Received().rfind(std::string(1, '\0') + "All lines are busy", 0), 0u)
      << "the NUL that takes the hand-shake comes first";
  EXPECT_TRUE(caller.WaitClosed());
  // TCP answers a close with unread input by a reset, which can cost the client the text it has
  // not read yet. The refusal must therefore wait until the hand-shake is read.
  EXPECT_FALSE(caller.WasReset()) << "the hand-shake was read before the close: no reset";
}

TEST_F(ServerVisit, AnRloginHandshakeLeftUnfinishedIsToldGoodbyeAfterTheNul) {
  auto server = Start({"--rlogin=127.0.0.1:0", "--login-timeout=1"});
  SocketCaller caller(server->Port("rlogin"));
  caller.Send(std::string("\0Grace\0gra", 10));
  ASSERT_TRUE(caller.WaitClosed());
  // The whole reply is compared, not searched: one NUL, then the goodbye between two line ends, 12
  // bytes in all.
  EXPECT_EQ(caller.Received(), std::string("\0\r\nGoodbye\r\n", 12));
  EXPECT_FALSE(caller.WasReset());
}

// One hand-shake that must not lead to a game. The label becomes the test's name, and the journal
// text is the reason the server must give. The bytes are a std::string because they contain NULs.
struct BadHandshake {
  const char* label;
  std::string bytes;
  bool closeAfter;  // the client goes away after sending
  const char* journal;
};

class ServerRloginHandshake : public ServerVisit, public ::testing::WithParamInterface<BadHandshake> {};

TEST_P(ServerRloginHandshake, EndsWithoutANode) {
  auto server = Start({"--rlogin=127.0.0.1:0", "--login-timeout=2"});
  SocketCaller caller(server->Port("rlogin"));
  caller.Send(GetParam().bytes);
  // A client that has closed its own side cannot wait for the server to close, so for it the
  // journal line is the only evidence.
  if (GetParam().closeAfter) caller.Close();
  if (!GetParam().closeAfter) {
    EXPECT_TRUE(caller.WaitClosed());
  }
  EXPECT_TRUE(server->WaitForJournal(GetParam().journal)) << server->Journal();
  // This has to be counted before the next caller connects, since that one gets a node and adds a
  // start line of its own.
  EXPECT_EQ(server->CountInJournal("start:"), 0);
  SocketCaller next(server->Port("rlogin"));
  next.Send(std::string("\0ok\0ok\0t/1\0", 11));
  EXPECT_TRUE(next.WaitFor(kAnsiQuestion)) << "the server goes on";
}

// The first two stop before the third field, and differ in who gives up. The 5000 letters contain
// no NUL to end the name, so they are cut by length and not by time. The last is complete, but its
// name holds a line end, which would split the name's line in the drop file.
INSTANTIATE_TEST_SUITE_P(
    Handshakes, ServerRloginHandshake,
    ::testing::Values(
        BadHandshake{"Short", std::string("\0ada\0", 5), true, "the caller left at the login"},
        BadHandshake{"NeverFinished", std::string("\0ada\0ada", 8), false, "the login timed out"},
        BadHandshake{"Overlong", std::string("\0", 1) + std::string(5000, 'a'), false, "longer than 64 bytes"},
        BadHandshake{"NameWithALineEnd", std::string("\0a\r\nb\0x\0t/1\0", 12), false, "cannot be a caller's name"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServerVisit, StatusListsTheNodesWithTheirScore) {
  auto server = Start({"--rlogin=127.0.0.1:0"});
  auto ada = CallerAtAQuestion(server->Port("telnet"), "Ada");
  // One right and one wrong answer give the score that status must show. The prompt is awaited
  // after each, so that the screen is complete when status is asked.
  ada->Send("1");
  ASSERT_TRUE(ada->WaitFor(kAnswerPrompt));
  ada->Send("2");
  ASSERT_TRUE(ada->WaitFor("Sorry, you are wrong!"));
  ASSERT_TRUE(ada->WaitFor(kAnswerPrompt));
  SocketCaller grace(server->Port("rlogin"));
  grace.Send(std::string("\0Grace\0g\0t/1\0", 13));
  ASSERT_TRUE(grace.WaitFor(kAnsiQuestion));
  SocketCaller waiting(server->Port("telnet"));
  ASSERT_TRUE(waiting.WaitFor(kNamePrompt));

  const auto status = testing_support::RunCommand({ORVANDIQ_SERVER, "status", "--folder=" + folder.path()});
  ASSERT_EQ(status.status, 0) << status.output;
  const auto lines = testing_support::Lines(status.output);
  // A heading, one line for each of the two nodes in use, and the summary. The caller at the name
  // prompt has no line and appears only in the summary's count.
  ASSERT_EQ(lines.size(), 4u) << status.output;
  EXPECT_EQ(lines[1].substr(0, 4), "   1");
  EXPECT_NE(lines[1].find("Ada"), std::string::npos);
  EXPECT_NE(lines[1].find("telnet  127.0.0.1"), std::string::npos);
  // The last 12 characters are the two score columns, 5 and 7 wide with the numbers at the right.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 12), "    1      1") << lines[1];
  EXPECT_NE(lines[2].find("Grace"), std::string::npos);
  EXPECT_NE(lines[2].find("rlogin"), std::string::npos);
  EXPECT_EQ(lines[2].substr(lines[2].size() - 12), "    -      -") << "no score on its screen yet";
  EXPECT_EQ(lines[3], "2 of 32 nodes in use, 1 caller at the name prompt");
}

TEST_F(ServerVisit, AnAccentedNameIsUtf8InTheJournalAndInStatus) {
  auto server = Start({"--telnet-charset=utf8"});
  auto zoe = CallerAtAQuestion(server->Port("telnet"), "Zo\xC3\xAB");
  // The two bytes that the caller typed for the accented letter become the single CP437 byte 0x89
  // in the drop file.
  EXPECT_NE(folder.Read("nodes/1/BWDOORS.DAT").find("\r\nZo\x89\r\n"), std::string::npos) << "CP437 for the door";
  const auto status = testing_support::RunCommand({ORVANDIQ_SERVER, "status", "--folder=" + folder.path()});
  const auto lines = testing_support::Lines(status.output);
  ASSERT_EQ(lines.size(), 3u) << status.output;
  // "telnet" stands where "via" does: the name is padded by the characters a terminal shows.
  EXPECT_EQ(lines[1].find("Zo\xC3\xAB"), 6u) << lines[1];
  // find counts bytes, and the accented letter takes two bytes but one column. "telnet" is thus
  // one byte further along than its column, and the 1 is taken off before comparing with the
  // heading.
  EXPECT_EQ(lines[1].find("telnet") - 1, lines[0].find("via")) << status.output;
  const std::string journal = server->Journal();
  EXPECT_NE(journal.find("login: Zo\xC3\xAB, telnet"), std::string::npos) << journal;
  EXPECT_NE(journal.find("node 1 start: Zo\xC3\xAB (telnet"), std::string::npos) << journal;
  EXPECT_EQ(journal.find('\x89'), std::string::npos) << "no byte of the code page in the journal";
}

TEST_F(ServerVisit, TheSysopSocketIsTheServersUsersAlone) {
  auto server = Start();
  struct stat info {};
  ASSERT_EQ(stat(folder.File("orvandiq-server.sock").c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // The mask leaves the permission bits: read and write for the owner, nothing for the group or
  // others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ServerProcess second(folder.path(), {});
  EXPECT_EQ(second.Wait(), 1) << "a second server in the same folder is refused";
}

TEST_F(ServerVisit, TwoServersShareOneTopTenThroughOneBulletinFolder) {
  TempDir other;
  TempDir shared;
  other.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30));
  auto first = Start({"--bulletins=" + shared.path() + "/DORBUL1"});
  // The second server has a folder and questions of its own, and the bulletins are all the two
  // share. The option gives a path without an ending, to which ".BBS" is added. Both servers are
  // declared after the folders, so they are destroyed before them.
  ServerProcess second(other.path(), {"--bulletins=" + shared.path() + "/DORBUL1"});
  ASSERT_TRUE(second.Started()) << second.Journal();
  {
    auto caller = CallerAtAQuestion(first->Port("telnet"), "Ada");
    PlayToTheTopTen(*caller);
  }
  EXPECT_NE(shared.Read("DORBUL1.BBS").find("ADA"), std::string::npos);
  SocketCaller elsewhere(second.Port("telnet"));
  ASSERT_TRUE(elsewhere.WaitFor(kNamePrompt));
  elsewhere.Send("Grace\r");
  EXPECT_TRUE(elsewhere.WaitFor("100% ...........................ADA")) << elsewhere.Received();
}

TEST_F(ServerVisit, ABulletinLinkedIntoTheBoardsDisplayFolderGetsTheWinner) {
  TempDir display;
  display.Write("orvan.bbs", "");
  std::filesystem::create_symlink(display.File("orvan.bbs"), folder.File("BWORVAND.BBS"));
  auto server = Start();
  {
    auto caller = CallerAtAQuestion(server->Port("telnet"), "Ada");
    PlayToTheTopTen(*caller);
  }
  EXPECT_NE(display.Read("orvan.bbs").find("ADA"), std::string::npos) << server->Journal();
  // A save that renamed a new file over this name would replace the link by a plain file and leave
  // the board's copy empty. The winner has to be written through the link.
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("BWORVAND.BBS")));
  EXPECT_EQ(server->CountInJournal("not saved"), 0) << server->Journal();
}

// What the server holds in memory, from /proc.
long ResidentKb(pid_t pid) {
  const std::string status = testing_support::ReadProcFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  // The 6 steps over "VmRSS:". atol then skips the blanks and stops at the unit, so a line with
  // "5124 kB" gives 5124. A missing line gives -1.
  return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

TEST_F(ServerVisit, ACallerWhoFloodsNegotiationAndNeverReadsStallsNobody) {
  // The long login time keeps the flooder from being cut off for lingering while the others are
  // tried.
  auto server = Start({"--login-timeout=600"});
  const int port = server->Port("telnet");
  SocketCaller flooder(port);
  ASSERT_TRUE(flooder.WaitFor(kNamePrompt));
  // Measured with the flooder already at the prompt, so its connection is in the base figure and
  // only later growth counts.
  const long before = ResidentKb(server->pid());
  // Requests without end, their answers never read: the server stops reading
  // once the answers fill its small buffer and the system's.
  std::string requests;
  // Each request is three bytes: the telnet command DO and an option from 40 to 239, which stays
  // clear of 255, the byte that begins a command. One block is 12288 bytes and 200 of them are
  // 2400 KB, so keeping an answer of equal size for each would far exceed the 1024 KB allowed
  // below.
  for (int i = 0; i < 4096; ++i) requests += std::string("\xff\xfd") + static_cast<char>(40 + i % 200);
  for (int i = 0; i < 200; ++i) flooder.SendWithoutWaiting(requests);
  auto player = CallerAtAQuestion(port, "Ada");
  player->Send("1");
  EXPECT_TRUE(player->WaitFor("You are right!")) << "another caller plays on";
  SocketCaller another(port);
  EXPECT_TRUE(another.WaitFor(kNamePrompt)) << "and the server still answers";
  EXPECT_LT(ResidentKb(server->pid()) - before, 1024) << "no amount of negotiation grows the server";
}

TEST_F(ServerVisit, CallersWhoDropAtAnyPointLeaveNothingBehind) {
  // All the callers share one address and may still be winding down when the next connects, so
  // neither limit may get in their way.
  auto server = Start({"--nodes=64", "--per-address=0"});
  const int port = server->Port("telnet");
  // Each caller goes away at another point of the visit.
  const std::vector<std::string> stops = {"connect", "prompt", "half a name", "named", "ansi", "question"};
  for (int round = 0; round < 4; ++round) {
    for (const std::string& stop : stops) {
      SocketCaller caller(port);
      // Each continue leaves the scope of the caller, whose destruction drops the connection at
      // that point of the visit.
      if (stop == "connect") continue;
      ASSERT_TRUE(caller.WaitFor(kNamePrompt));
      if (stop == "prompt") continue;
      caller.Send("Dro");
      if (stop == "half a name") continue;
      caller.Send("p\r");
      if (stop == "named") continue;
      ASSERT_TRUE(caller.WaitFor(kAnsiQuestion));
      if (stop == "ansi") continue;
      caller.Send("n");
      ASSERT_TRUE(caller.WaitFor(kAnswerPrompt));
    }
  }
  // Every visit that got a name had a node (a caller who closes with
  // unread bytes may reset the connection before the name is read).
  const auto status = [&] {
    return testing_support::RunCommand({ORVANDIQ_SERVER, "status", "--folder=" + folder.path()}).output;
  };
  // The server notices the drops in its own time, so the journal is counted only after the last
  // node and prompt are free.
  ASSERT_TRUE(testing_support::WaitUntil([&] {
    return status().find("0 of 64 nodes in use, 0 callers at the name prompt") != std::string::npos;
  })) << status();
  const int logins = server->CountInJournal("login: ");
  // Four rounds of the two stops that wait for the ANSI question make 8. The four callers who
  // leave right after the name may add up to 4 more.
  EXPECT_GE(logins, 8);  // those who saw the ANSI question at least
  EXPECT_EQ(server->CountInJournal(" start: "), logins);
  // The door saw its carrier go, or the caller was gone before it began.
  EXPECT_EQ(server->CountInJournal(" end: exit 0, carrier lost") +
                server->CountInJournal(" end: exit 0, the caller hung up before the door began"),
            logins)
      << server->Journal();
  server->Signal(SIGTERM);
  EXPECT_EQ(server->Wait(), 0);
}

}  // namespace
