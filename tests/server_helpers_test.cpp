// The server's helper processes watched: a zygote or a launcher that is
// killed is started again and callers still get nodes, the games of a lost
// launcher play on and their ends are journaled, and a helper that keeps
// dying ends the server non-zero so that its own supervisor can act.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/server_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testing_support::CallerAtAQuestion;
using testing_support::ChildNamed;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kNamePrompt;
using testing_support::QuestionsAllRightIsOne;
using testing_support::ServerProcess;
using testing_support::SocketCaller;
using testing_support::TempDir;
using testing_support::WaitUntil;

// Kills the server's helper processes and looks at what callers, the journal and the status
// command show afterwards. Processes are found by name down the tree: the launcher is a child of
// the server, the zygote and the spares are children of the launcher. A helper that is started
// again has a new pid, so pids are looked up afresh after a kill and compared with the old one.
// Further tests read /proc to see which descriptors were passed down, and kill a helper again and
// again until the server gives up.
class ServerHelpers : public testing_support::ServerFolderTest {
 protected:
  static pid_t Launcher(const ServerProcess& server) { return ChildNamed(server.pid(), "orvandiq-launch"); }
  // Waits for the launcher's zygote, a new one when `other` is the old one's pid.
  static pid_t Zygote(const ServerProcess& server, pid_t other = -1) {
    pid_t zygote = -1;
    WaitUntil([&] {
      // The launcher is looked up on every turn as well, since it may itself have been replaced
      // meanwhile. If the wait runs out, the result is simply the last look, so the caller has to
      // check it before using it.
      zygote = ChildNamed(Launcher(server), "orvandiq-zygote");
      return zygote > 0 && zygote != other;
    });
    return zygote;
  }
  std::string Status() const {
    // Runs the status command as a process of its own on the same folder, so every call gives a
    // fresh count.
    return testing_support::RunCommand({ORVANDIQ_SERVER, "status", "--folder=" + folder.path()}).output;
  }
};

TEST_F(ServerHelpers, AKilledZygoteIsStartedAgainAndEveryCallerStillGetsANode) {
  auto server = Start({"--nodes=8"});
  const pid_t zygote = Zygote(*server);
  // The check has to stand before the kill: a pid of -1 would send the signal to every process
  // this user may signal.
  ASSERT_GT(zygote, 0);
  ASSERT_EQ(kill(zygote, SIGKILL), 0);
  ASSERT_TRUE(server->WaitForJournal("the node zygote started again")) << server->Journal();
  EXPECT_NE(
      server->Journal().find("the node zygote (pid " + std::to_string(zygote) + ") has ended, killed by signal 9"),
      std::string::npos);
  // More callers than the spares forked before the zygote died.
  std::vector<std::unique_ptr<SocketCaller>> callers;
  // The vector keeps the four connections open, so their nodes are still in use when the status is
  // read below.
  for (int i = 1; i <= 4; ++i)
    callers.push_back(CallerAtAQuestion(server->Port("telnet"), "Caller " + std::to_string(i)));
  EXPECT_NE(Status().find("4 of 8 nodes in use"), std::string::npos) << Status();
  EXPECT_EQ(server->CountInJournal("gave no reason"), 0) << server->Journal();
}

TEST_F(ServerHelpers, AKilledLauncherIsStartedAgainAndItsGamesPlayOnToAJournaledEnd) {
  auto server = Start();
  auto ada = CallerAtAQuestion(server->Port("telnet"), "Ada");
  const pid_t launcher = Launcher(*server);
  ASSERT_GT(launcher, 0);
  // Ada's game is already under way here, so her node loses the launcher it came from in the
  // middle of play.
  ASSERT_EQ(kill(launcher, SIGKILL), 0);
  ASSERT_TRUE(server->WaitForJournal("the node launcher started again")) << server->Journal();
  ada->Send("1");
  EXPECT_TRUE(ada->WaitFor("You are right!")) << "the game goes on without its launcher";
  // Grace comes in through the new launcher. Had the restart forgotten the running game, node 1
  // would look free and she would be put on it; instead she gets node 2.
  auto grace = CallerAtAQuestion(server->Port("telnet"), "Grace");
  EXPECT_TRUE(server->WaitForJournal("node 2 start: Grace")) << "node 1 is still Ada's";
  const std::string status = Status();
  EXPECT_NE(status.find("2 of 32 nodes in use"), std::string::npos) << status;
  ASSERT_TRUE(ada->WaitFor(kAnswerPrompt));
  ada->Send("Q");
  EXPECT_TRUE(ada->WaitClosed());
  EXPECT_TRUE(server->WaitForJournal("node 1 end: exit 0, normal end: the player quit")) << server->Journal();
  // Grace is still playing, so the count goes from 2 to 1 and not to 0. It is polled because it
  // need not change at the moment the journal line is written.
  EXPECT_TRUE(WaitUntil([&] { return Status().find("1 of 32 nodes in use") != std::string::npos; })) << Status();
}

TEST_F(ServerHelpers, ASpareThatDiesHoldingItsCallerUnreadGivesBackTheNode) {
  // With a single node, Grace can get in at the end only if the node of the dead spare was really
  // given back.
  auto server = Start({"--nodes=1"});
  // The spares waiting, stopped so that a caller handed to one stays unread.
  std::vector<pid_t> spares;
  ASSERT_TRUE(WaitUntil([&] {
    // Emptied on every look; otherwise one spare seen twice would pass for two.
    spares.clear();
    for (const auto& [pid, name] : testing_support::ChildrenOf(Launcher(*server)))
      if (name == "orvandiq-spare") spares.push_back(pid);
    return spares.size() >= 2;
  }));
  // SIGSTOP cannot be caught or ignored. A stopped process keeps its descriptors open, so a caller
  // can still be handed to it and then lies there unread.
  for (const pid_t spare : spares) ASSERT_EQ(kill(spare, SIGSTOP), 0);
  SocketCaller ada(server->Port("telnet"));
  ASSERT_TRUE(ada.WaitFor(kNamePrompt));
  ada.Send("Ada\r");
  // The node counts as in use from the hand-over on, before the spare has done anything with it.
  // Without this wait the spares could be killed before Ada has reached one.
  ASSERT_TRUE(WaitUntil([&] { return Status().find("1 of 1 node in use") != std::string::npos; })) << Status();
  for (const pid_t spare : spares) ASSERT_EQ(kill(spare, SIGKILL), 0);
  EXPECT_TRUE(server->WaitForJournal("node 1 end: killed by signal 9")) << server->Journal();
  EXPECT_TRUE(ada.WaitClosed());
  EXPECT_EQ(ada.Received().find(kAnsiQuestion), std::string::npos) << "Ada's node came from a spare not stopped";
  // The one line is free again.
  auto grace = CallerAtAQuestion(server->Port("telnet"), "Grace");
  EXPECT_TRUE(server->WaitForJournal("node 1 start: Grace")) << server->Journal();
}

// The descriptors a process holds, by number, with what each is.
std::map<int, std::string> Descriptors(pid_t pid) {
  std::map<int, std::string> fds;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* dir = opendir(folder.c_str());
  // A process that has gone or may not be looked into gives an empty map. The tests check for
  // that, since a loop over no descriptors would pass without having checked anything.
  if (!dir) return fds;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char target[512] = {};
    // readlink writes no closing zero, so the text is built from the length it returns. A link
    // that cannot be read is listed as "?" and not left out.
    const ssize_t n = readlink((folder + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    fds[std::atoi(entry->d_name)] = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "?";
  }
  closedir(dir);
  return fds;
}

std::string Listed(const std::map<int, std::string>& fds) {
  std::string text;
  for (const auto& [fd, what] : fds) text += std::to_string(fd) + " -> " + what + "\n";
  return text;
}

TEST_F(ServerHelpers, NodesAndHelpersHoldNoneOfTheDescriptorsTheServerInherited) {
  // What a shell or a supervisor may leave open for the programs it starts.
  folder.Write("shell.txt", "a file of the shell's");
  const int file = open(folder.File("shell.txt").c_str(), O_RDONLY);
  // A copy made by dup2 does not carry the close-on-exec flag, so numbers 10 and 251 pass into the
  // server as a shell's leftovers would.
  ASSERT_EQ(dup2(file, 10), 10);
  int pipe[2];
  ASSERT_EQ(::pipe(pipe), 0);
  ASSERT_EQ(dup2(pipe[0], 251), 251);
  // The link's text names this one pipe by its inode, so a helper that holds it is found out
  // whatever number it has there.
  const std::string inheritedPipe = Descriptors(getpid()).at(251);
  close(file);
  close(pipe[0]);
  auto server = Start();
  // The started server has its own copies by now, so the test can drop these without changing what
  // was inherited.
  close(10);
  close(251);
  close(pipe[1]);
  auto ada = CallerAtAQuestion(server->Port("telnet"), "Ada");
  const std::string journal = server->Journal();
  // The 7 steps over the characters of "), pid " to the first digit, and atoi stops at the first
  // character that is no digit. Ada is the only caller, so the first match is her node.
  const pid_t node = std::atoi(journal.c_str() + journal.find("), pid ") + 7);
  const std::map<int, std::string> fds = Descriptors(node);
  ASSERT_FALSE(fds.empty());
  // The standard three, the journal, the caller, the control channel and
  // the door's own open question file: nothing else.
  int sockets = 0;
  for (const auto& [fd, what] : fds) {
    // rfind from position 0 can match only at the start, so this adds 1 for each link that begins
    // with "socket:".
    sockets += what.rfind("socket:", 0) == 0;
    const bool known = fd <= 2 || what.rfind("socket:", 0) == 0 || what == server->JournalPath() ||
                       what == folder.File("BWORVAND.DAT") || what == folder.File("nodes/1/node.lock");
    EXPECT_TRUE(known) << fd << " -> " << what << "\n" << Listed(fds);
  }
  EXPECT_EQ(sockets, 2) << Listed(fds);
  const pid_t launcher = Launcher(*server);
  for (const pid_t helper :
       {launcher, ChildNamed(launcher, "orvandiq-zygote"), ChildNamed(launcher, "orvandiq-spare")}) {
    const std::map<int, std::string> held = Descriptors(helper);
    ASSERT_FALSE(held.empty()) << helper;
    // The helpers may hold descriptors of their own, so only the two planted ones are ruled out
    // here, not everything beyond a known list.
    for (const auto& [fd, what] : held) {
      EXPECT_TRUE(what != inheritedPipe && what != folder.File("shell.txt")) << helper << "\n" << Listed(held);
    }
  }
}

// One helper to kill and the words the journal must have once the server gives up on it. The label
// becomes part of the test's name, where gtest takes only letters, digits and underscores.
struct KeptDying {
  const char* label;
  const char* helper;
  const char* journal;
};

// ServerHelpers already brings gtest's Test class, so the parameter is added through
// WithParamInterface; TestWithParam would bring a second Test base.
class ServerHelperKeptDying : public ServerHelpers, public ::testing::WithParamInterface<KeptDying> {};

TEST_P(ServerHelperKeptDying, EndsTheServerNonZeroAndTheGamesPlayOn) {
  auto server = Start();
  auto ada = CallerAtAQuestion(server->Port("telnet"), "Ada");
  const bool zygote = std::string(GetParam().helper) == "orvandiq-zygote";
  pid_t last = -1;
  // The first launcher and its 5 restarts make 6 processes to kill, so the sixth kill is the one
  // that ends the server. If the server gives up sooner, the loop ends sooner.
  for (int i = 0; i < 6 && !server->Ended(); ++i) {
    pid_t helper = -1;
    WaitUntil([&] {
      helper = zygote ? ChildNamed(Launcher(*server), GetParam().helper) : Launcher(*server);
      // A different pid is waited for because the one just killed may still be listed for a moment
      // and would use up a turn. The server's end also stops the wait, since no new helper comes
      // after it.
      return (helper > 0 && helper != last) || server->Ended();
    });
    // Has to come before the check of the pid: when the server ended during the wait there may be
    // no helper left to find, and that is the outcome wanted.
    if (server->Ended()) break;
    ASSERT_GT(helper, 0) << server->Journal();
    kill(helper, SIGKILL);
    last = helper;
  }
  EXPECT_EQ(server->Wait(), 1) << server->Journal();
  EXPECT_NE(server->Journal().find(GetParam().journal), std::string::npos) << server->Journal();
  ada->Send("1");
  EXPECT_TRUE(ada->WaitFor("You are right!")) << "the game outlives the server";
}

INSTANTIATE_TEST_SUITE_P(
    Helpers, ServerHelperKeptDying,
    ::testing::Values(KeptDying{"Zygote", "orvandiq-zygote", "the node zygote cannot be started again"},
                      KeptDying{"Launcher", "orvandiq-launch",
                                "the node launcher has ended again after 5 restarts within a minute"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
