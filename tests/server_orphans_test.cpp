// Never two nodes in one folder: the lock a running node holds on its
// folder, and a server started after another was killed outright, whose
// nodes play on -- their numbers skipped and counted, their callers listed,
// their ends journaled.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "apps/orvandiq-server/node_folder_lock.h"
#include "tests/server_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testing_support::CallerAtAQuestion;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kNamePrompt;
using testing_support::QuestionsAllRightIsOne;
using testing_support::ServerProcess;
using testing_support::SocketCaller;
using testing_support::TempDir;
using testing_support::WaitUntil;

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// path that cannot be read gives 0, which fails each comparison made here.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The lock is tried from two processes, as it is meant to keep separate nodes apart: a forked
// child takes it and stays, and the parent is then refused and told the child's pid.
TEST(NodeFolderLock, IsHeldByOneProcessAndNamesItsHolder) {
  TempDir folder;
  // The child writes one byte once it has tried for the lock. Without that signal the parent could
  // ask first and take the lock itself.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    std::string error;
    pid_t other = 0;
    const int lock = server::LockNodeFolder(folder.path(), error, other);
    const char byte = lock >= 0 ? 'y' : 'n';
    // The child leaves by _exit, so it neither runs the destructors of the objects it copied from
    // the parent nor goes on with the remaining tests.
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    // Staying asleep keeps the process, and with it the lock, alive until the parent's SIGKILL.
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'y');
  std::string error;
  pid_t other = 0;
  EXPECT_EQ(server::LockNodeFolder(folder.path(), error, other), -1);
  EXPECT_EQ(other, holder);
  EXPECT_NE(error.find("in use by another node (pid " + std::to_string(holder) + ")"), std::string::npos) << error;
  EXPECT_EQ(server::NodeFolderHolder(folder.path()), holder);
  EXPECT_EQ(ModeOf(folder.File(server::kNodeLockName)), 0600u);
  // SIGKILL cannot be caught, so the holder has no chance to release anything itself; waitpid
  // makes sure it is gone before the folder is asked about again.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  // The lock went with its process, however it ended.
  EXPECT_EQ(server::NodeFolderHolder(folder.path()), 0);
  const int lock = server::LockNodeFolder(folder.path(), error, other);
  EXPECT_GE(lock, 0) << error;
  close(lock);
  close(ready[0]);
  close(ready[1]);
}

class ServerAfterAKill : public ::testing::Test {
 protected:
  void SetUp() override { folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30)); }
  // Asks as a sysop would, by running the server's program a second time with the status command
  // on the same folder.
  std::string Status() const {
    return testing_support::RunCommand({ORVANDIQ_SERVER, "status", "--folder=" + folder.path()}).output;
  }
  TempDir folder;
};

TEST_F(ServerAfterAKill, TheNewServerSkipsCountsListsAndJournalsTheNodesThatPlayOn) {
  auto killed = std::make_unique<ServerProcess>(folder.path(), std::vector<std::string>{});
  ASSERT_TRUE(killed->Started());
  auto ada = CallerAtAQuestion(killed->Port("telnet"), "Ada");
  // Byte 0x89 is the letter e with a diaeresis in code page 437; the journal is expected to show
  // it in UTF-8, as C3 AB.
  auto zoe = CallerAtAQuestion(killed->Port("telnet"), "Zo\x89");
  killed->Signal(SIGKILL);
  killed->Wait();
  // With the first server's journal moved aside, its lines cannot satisfy the searches made in the
  // new one.
  ASSERT_EQ(std::rename(killed->JournalPath().c_str(), folder.File("killed.log").c_str()), 0);

  // Three nodes leave just one free beside the two that play on: the next caller gets number 3 and
  // the one after finds the lines busy.
  ServerProcess server(folder.path(), {"--nodes=3"});
  ASSERT_TRUE(server.Started()) << server.Journal();
  EXPECT_TRUE(server.WaitForJournal("node 1 still plays (Ada, pid ")) << server.Journal();
  EXPECT_TRUE(server.WaitForJournal("node 2 still plays (Zo\xC3\xAB, pid ")) << server.Journal();
  const std::string status = Status();
  EXPECT_NE(status.find("2 of 3 nodes in use"), std::string::npos) << status;
  EXPECT_NE(status.find("earlier server"), std::string::npos) << status;

  auto cy = CallerAtAQuestion(server.Port("telnet"), "Cy");
  EXPECT_TRUE(server.WaitForJournal("node 3 start: Cy")) << "the numbers still in use are skipped";
  EXPECT_NE(folder.Read("nodes/1/BWDOORS.DAT").find("\r\nAda\r\n"), std::string::npos) << "Ada's drop file stands";
  SocketCaller fourth(server.Port("telnet"));
  EXPECT_TRUE(fourth.WaitFor("All lines are busy")) << "the nodes that play on count against --nodes";

  ada->Send("1");
  EXPECT_TRUE(ada->WaitFor("You are right!")) << "the orphaned game plays on";
  ASSERT_TRUE(ada->WaitFor(kAnswerPrompt));
  ada->Send("Q");
  EXPECT_TRUE(ada->WaitClosed());
  // The node is not a child of this server, which therefore gets no exit status for it, yet its
  // end must still be noticed and journaled.
  EXPECT_TRUE(server.WaitForJournal("node 1 end: a node of an earlier server")) << server.Journal();
  // Zoe still holds 2 and Cy 3, so 1 is the one number Dee can get.
  auto dee = CallerAtAQuestion(server.Port("telnet"), "Dee");
  EXPECT_TRUE(server.WaitForJournal("node 1 start: Dee")) << "its number is free again";
}

TEST_F(ServerAfterAKill, FoldersAndDropFilesAreTheServerUsersAloneAndTheListsKeepTheirMode) {
  ASSERT_EQ(mkdir(folder.File("nodes").c_str(), 0755), 0);  // as an older server left it
  // The list exists beforehand with mode 0640, which is neither the private 0600 nor
  // world-readable, so a list rewritten under a default mode would show.
  folder.Write("BWORVAND.BBS", "");
  ASSERT_EQ(chmod(folder.File("BWORVAND.BBS").c_str(), 0640), 0);
  ServerProcess server(folder.path(), {});
  ASSERT_TRUE(server.Started()) << server.Journal();
  auto ada = CallerAtAQuestion(server.Port("telnet"), "Ada");
  // Waiting for the prompt after each answer keeps the caller from running ahead of the game; the
  // 30 questions are enough for the twenty rounds.
  for (int i = 0; i < 20; ++i) {
    ada->Send("1");
    ASSERT_TRUE(ada->WaitFor(kAnswerPrompt)) << i;
  }
  ada->Send("Q");
  // The prompt is left unanswered, so the visit is still open while the node's folder and drop
  // file are examined.
  ASSERT_TRUE(ada->WaitFor("Press your ENTER key to continue"));
  EXPECT_EQ(ModeOf(folder.File("nodes")), 0700u);
  EXPECT_EQ(ModeOf(folder.File("nodes/1")), 0700u);
  EXPECT_EQ(ModeOf(folder.File("nodes/1/BWDOORS.DAT")), 0600u);
  EXPECT_NE(folder.Read("BWORVAND.BBS").find("ADA"), std::string::npos);
  EXPECT_EQ(ModeOf(folder.File("BWORVAND.BBS")), 0640u) << "the mode the sysop gave the list";
  // Only the read bits of group and others are compared, so 0644 and 0664 both pass.
  EXPECT_EQ(ModeOf(folder.File("BWORVAND.CLR")) & 0044, 0044u) << "a new list is readable by the board";
}

}  // namespace
