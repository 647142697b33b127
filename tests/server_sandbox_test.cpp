// The door server as a sysop starts it for the open internet: each node in
// its sandbox while whole visits play, the server run as a user of its own
// after binding its ports as root, and its listeners taken from systemd's
// socket activation.
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/lines/tcp_listen.h"
#include "tests/server_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::ExecServerIn;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kEnterPrompt;
using testing_support::kNamePrompt;
using testing_support::QuestionsAllRightIsOne;
using testing_support::ReadWholeFile;
using testing_support::ServerProcess;
using testing_support::SocketCaller;
using testing_support::TempDir;
using testing_support::WaitUntil;

// The process id the journal gives node `node`'s start.
pid_t NodePid(const ServerProcess& server, int node) {
  // One copy of the journal serves both searches, so the positions found belong to the same text
  // even while the server goes on writing.
  const std::string journal = server.Journal();
  // This finds the first start under that number; a later caller given the same node is not seen.
  const std::size_t start = journal.find("node " + std::to_string(node) + " start: ");
  const std::size_t pid = journal.find(", pid ", start);
  // The pid begins 6 characters on, the length of ", pid ", and atoi stops at the first character
  // that is not a digit. A missing start gives -1, which the callers' check for a pid above 0
  // catches.
  return start == std::string::npos || pid == std::string::npos ? -1 : std::atoi(journal.c_str() + pid + 6);
}

// The value after `label` in /proc/PID/status.
std::string StatusField(pid_t pid, const std::string& label) {
  const std::string status = ReadWholeFile("/proc/" + std::to_string(pid) + "/status");
  // The newline and colon around the label make it match a whole field name, so "Seccomp" does not
  // find "Seccomp_filters". The file's first line has no newline before it and cannot be looked
  // up.
  const std::size_t at = status.find("\n" + label + ":");
  if (at == std::string::npos) return "";
  // The 2 counts the newline and the colon: for "Uid" the search goes on 5 characters after the
  // match. Only leading blanks are skipped; tabs between several values stay in the result.
  const std::size_t from = status.find_first_not_of(" \t", at + label.size() + 2);
  return status.substr(from, status.find('\n', from) - from);
}

// A caller who names himself, plays twenty right answers and quits: a winner.
void PlayAWinningVisit(int port, const std::string& name) {
  // A failed ASSERT returns from this helper alone, not from the test that called it, so the test
  // goes on to its own checks with the failure recorded.
  SocketCaller caller(port);
  ASSERT_TRUE(caller.WaitFor(kNamePrompt));
  caller.Send(name + "\r");
  ASSERT_TRUE(caller.WaitFor(kAnsiQuestion)) << caller.Received();
  caller.Send("n");
  // The question file must hold at least twenty questions whose right answer is 1; the fixture
  // writes 30.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(caller.WaitFor(kAnswerPrompt)) << caller.Received();
    caller.Send("1");
    ASSERT_TRUE(caller.WaitFor("You are right!")) << caller.Received();
  }
  ASSERT_TRUE(caller.WaitFor(kAnswerPrompt));
  caller.Send("Q");
  ASSERT_TRUE(caller.WaitFor(kEnterPrompt)) << caller.Received();
  caller.Send("\r");
  // The tests read the lists as soon as this returns, so it waits for the other side to close the
  // line.
  EXPECT_TRUE(caller.WaitClosed());
}

// A start that must fail: its exit code and what it said.
struct FailedStart {
  // Stays -1 when the server did not exit by itself, for example when a signal ended it.
  int status = -1;
  std::string said;
};

// Runs the server in a child with its stderr in a pipe, reads that to the end and then collects
// the exit code. It suits only starts that end by themselves: a server that stayed up would keep
// the pipe open and the read waiting. beforeExec runs in the child, so what it changes does not
// touch the test process.
FailedStart StartServer(const std::string& folder, const std::vector<std::string>& options,
                        const std::function<void()>& beforeExec = {}) {
  int pipe[2];
  EXPECT_EQ(pipe2(pipe, O_CLOEXEC), 0);
  const pid_t child = fork();
  if (child == 0) {
    // The copy made on stderr does not inherit close-on-exec, so it survives into the server while
    // both original pipe ends close there.
    dup2(pipe[1], STDERR_FILENO);
    std::vector<std::string> argv = {ORVANDIQ_SERVER};
    argv.insert(argv.end(), options.begin(), options.end());
    ExecServerIn(folder, std::move(argv), beforeExec);
  }
  // The parent's own write end has to go, or the read below would never reach the end of the pipe.
  close(pipe[1]);
  FailedStart result;
  char buffer[4096];
  // Reading comes before waitpid: a child that says more than the pipe can hold would block in its
  // write and never exit.
  for (ssize_t n; (n = read(pipe[0], buffer, sizeof buffer)) > 0;)
    result.said.append(buffer, static_cast<std::size_t>(n));
  close(pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

class ServerSandbox : public ::testing::Test {
 protected:
  void SetUp() override { folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30)); }
  TempDir folder;
};

TEST_F(ServerSandbox, EveryNodeRunsSandboxedAndAWholeVisitStillPlays) {
  // A separate folder for the bulletins is what keeps the journal's remark about a shared folder
  // away; a later test has them in the server's folder and expects that remark.
  ASSERT_EQ(mkdir(folder.File("lists").c_str(), 0755), 0);
  ServerProcess server(folder.path(), {"--bulletins=lists/ORVAN"});
  ASSERT_TRUE(server.Started()) << server.Journal();
  EXPECT_TRUE(server.WaitForJournal("nodes run sandboxed: no new privileges, system call filter")) << server.Journal();
  EXPECT_EQ(server.Journal().find("the bulletins are in the server's folder"), std::string::npos)
      << "they have a folder of their own";

  SocketCaller caller(server.Port("telnet"));
  ASSERT_TRUE(caller.WaitFor(kNamePrompt));
  caller.Send("Ada\r");
  ASSERT_TRUE(caller.WaitFor(kAnsiQuestion));
  // The caller is held at the ANSI question, so the node is alive and its /proc entries can be
  // read.
  const pid_t node = NodePid(server, 1);
  ASSERT_GT(node, 0) << server.Journal();
  EXPECT_EQ(StatusField(node, "NoNewPrivs"), "1");
  EXPECT_EQ(StatusField(node, "Seccomp"), "2") << "a system call filter";
  const std::string limits = ReadWholeFile("/proc/" + std::to_string(node) + "/limits");
  // The two columns are the soft and the hard limit. Both are set, since a process may raise its
  // soft limit up to the hard one. The spaces are those of the kernel's table and must be kept
  // exactly; 1073741824 bytes are 1 GiB, and the processor time is in seconds.
  EXPECT_NE(limits.find("Max open files            64                   64"), std::string::npos) << limits;
  EXPECT_NE(limits.find("Max cpu time              60                   60"), std::string::npos) << limits;
  EXPECT_NE(limits.find("Max file size             1073741824           1073741824"), std::string::npos) << limits;
  caller.Close();

  PlayAWinningVisit(server.Port("telnet"), "Grace");
  EXPECT_NE(folder.Read("lists/ORVAN.BBS").find("GRACE"), std::string::npos) << "the sandbox lets the lists be written";
  EXPECT_TRUE(folder.Exists("lists/ORVAN.CLR"));
  // No node number is asked for, because Grace's number depends on whether the first caller's node
  // has already ended.
  EXPECT_TRUE(server.WaitForJournal("end: exit 0, normal end: the player quit")) << server.Journal();
}

// The spares waiting for callers hold the rules of the shared files, made
// before a sysop's tool put a new question file in place by a rename: the
// next caller's node still reads the questions, and the lists.
TEST_F(ServerSandbox, AQuestionFileReplacedWhileTheSparesWaitIsStillRead) {
  // The lists in a folder of their own: the node may read the question file only by its rule.
  ASSERT_EQ(mkdir(folder.File("lists").c_str(), 0755), 0);
  ServerProcess server(folder.path(), {"--bulletins=lists/ORVAN"});
  ASSERT_TRUE(server.Started()) << server.Journal();
  PlayAWinningVisit(server.Port("telnet"), "Ada");  // the spares that wait now were made before the rename
  // Written under another name and then renamed, the question file is a new inode. Writing into
  // the old file would keep the inode the spares' rules were made for, and the test would prove
  // nothing.
  folder.Write("BWORVAND.NEW", QuestionsAllRightIsOne(25));
  ASSERT_EQ(rename(folder.File("BWORVAND.NEW").c_str(), folder.File("BWORVAND.DAT").c_str()), 0);

  SocketCaller caller(server.Port("telnet"));
  ASSERT_TRUE(caller.WaitFor(kNamePrompt));
  caller.Send("Grace\r");
  ASSERT_TRUE(caller.WaitFor(kAnsiQuestion)) << caller.Received() << server.Journal();
  caller.Send("n");
  // This prompt comes with a question, so reaching it shows that the replaced file was read.
  EXPECT_TRUE(caller.WaitFor(kAnswerPrompt)) << caller.Received() << server.Journal();
  EXPECT_EQ(server.Journal().find("DOS error"), std::string::npos) << server.Journal();
}

TEST_F(ServerSandbox, TheJournalSaysWhenTheBulletinsShareTheServersFolder) {
  ServerProcess server(folder.path(), {});
  ASSERT_TRUE(server.Started()) << server.Journal();
  EXPECT_NE(server.Journal().find("the bulletins are in the server's folder"), std::string::npos) << server.Journal();
  PlayAWinningVisit(server.Port("telnet"), "Ada");
  EXPECT_NE(folder.Read("BWORVAND.BBS").find("ADA"), std::string::npos);
}

// --- the user it runs as ---

struct Account {
  // The zeros are root's own ids, so an Account means something only after Nobody has returned
  // true.
  uid_t uid = 0;
  gid_t gid = 0;
};

// An unprivileged account of every Debian system.
bool Nobody(Account& account) {
  // The entry lies in storage the library owns and may overwrite at the next look-up, so both ids
  // are copied out at once.
  const passwd* entry = getpwnam("nobody");
  if (!entry) return false;
  account = {entry->pw_uid, entry->pw_gid};
  return true;
}

TEST_F(ServerSandbox, StartedAsRootItRunsAsTheUserItIsGivenBeforeTakingACaller) {
  Account nobody;
  if (geteuid() != 0 || !Nobody(nobody)) GTEST_SKIP() << "needs root and the user nobody";
  // The server creates its files in this folder after giving up root, so the folder must belong to
  // the user it becomes.
  ASSERT_EQ(chown(folder.path().c_str(), nobody.uid, nobody.gid), 0);
  ServerProcess server(folder.path(), {"--user=nobody"});
  ASSERT_TRUE(server.Started()) << server.Journal();
  const std::string uid = std::to_string(nobody.uid);
  // The four values are the real, effective, saved and filesystem ids. All have to change: a saved
  // id of 0 would let the process become root again.
  EXPECT_EQ(StatusField(server.pid(), "Uid"), uid + "\t" + uid + "\t" + uid + "\t" + uid);
  EXPECT_EQ(server.Journal().find("the server runs as root"), std::string::npos);
  struct stat socket {};
  ASSERT_EQ(stat(folder.File("orvandiq-server.sock").c_str(), &socket), 0);
  EXPECT_EQ(socket.st_uid, nobody.uid) << "status and spy are the user's";

  SocketCaller caller(server.Port("telnet"));
  ASSERT_TRUE(caller.WaitFor(kNamePrompt));
  caller.Send("Grace\r");
  ASSERT_TRUE(caller.WaitFor(kAnsiQuestion));
  const pid_t node = NodePid(server, 1);
  EXPECT_EQ(StatusField(node, "Uid"), uid + "\t" + uid + "\t" + uid + "\t" + uid);
  // Filters are inherited over fork and add up, so a node that put its own on top of the shared
  // one would show 2.
  EXPECT_EQ(StatusField(node, "Seccomp_filters"), "1") << "the filter is the one every node shares";
  EXPECT_EQ(ReadWholeFile("/proc/" + std::to_string(node) + "/maps").find("libnss_"), std::string::npos)
      << "the user database's modules, which the look-up of the user loads, stay out of the nodes";
  caller.Close();

  PlayAWinningVisit(server.Port("telnet"), "Ada");
  struct stat folderOfNode {};
  ASSERT_EQ(stat(folder.File("nodes/1").c_str(), &folderOfNode), 0);
  EXPECT_EQ(folderOfNode.st_uid, nobody.uid) << "the node ran as the user";
  EXPECT_NE(folder.Read("BWORVAND.BBS").find("ADA"), std::string::npos);
}

TEST_F(ServerSandbox, AUserItCannotBecomeStopsTheStart) {
  Account nobody;
  // Nobody is asked only when started as root, so the account is filled in exactly when this is
  // true, and only then is the third case added.
  const bool root = geteuid() == 0 && Nobody(nobody);
  struct Case {
    const char* what;
    std::string user;
    std::function<void()> beforeExec;
    std::string said;
  };
  std::vector<Case> cases = {
      {"no such user", "no-such-user-here", {}, "--user=no-such-user-here: there is no such user"},
      {"root itself", "root", {}, "--user=root is root, which gives nothing up"},
  };
  if (root) {
    // This case needs a root start to give root up: the child becomes nobody before the server
    // runs, and "daemon" is then refused for lack of rights, not as an unknown name.
    cases.push_back({"another user, not started as root", "daemon",
                     [nobody] {
                       // The group goes first, because once the user id is no longer 0 the process
                       // may not change its group. Exit code 126 differs from the 1 expected of
                       // the server, so a failed preparation cannot pass for a refusal.
                       if (setgid(nobody.gid) != 0 || setuid(nobody.uid) != 0) _exit(126);
                     },
                     "--user=daemon needs the server started as root"});
  }
  for (const Case& c : cases) {
    // Port 0 lets the system pick a free port, so a port already in use cannot be the reason the
    // start fails.
    const FailedStart start = StartServer(folder.path(), {"--telnet=127.0.0.1:0", "--user=" + c.user}, c.beforeExec);
    EXPECT_EQ(start.status, 1) << c.what << ": " << start.said;
    EXPECT_NE(start.said.find(c.said), std::string::npos) << c.what << ": " << start.said;
  }
  EXPECT_FALSE(folder.Exists("orvandiq-server.sock")) << "no server started";
}

// --- listeners from systemd ---

// A listening socket on a port the system picks, and the port.
int LoopbackListener(int& port) {
  std::uint16_t bound = 0;
  std::string error;
  const int fd = platform::ListenTcp("127.0.0.1", 0, 16, bound, error);
  port = bound;
  return fd;
}

// In the server's child: `fd` handed over as systemd does, at descriptor 3
// with LISTEN_PID, LISTEN_FDS and LISTEN_FDNAMES.
std::function<void()> HandOver(int fd, const std::string& name) {
  // Both values are captured as copies: the function runs later in the forked child, when the
  // string that name refers to may be gone.
  return [fd, name] {
    // dup2 gives a copy without close-on-exec, but with both numbers equal it does nothing and
    // leaves the flag set. A socket already at 3 therefore has its flag cleared directly, or it
    // would close at exec.
    if (fd == 3 ? fcntl(fd, F_SETFD, 0) != 0 : dup2(fd, 3) != 3) _exit(126);
    // getpid has to be called here in the child and not when HandOver is called. LISTEN_PID must
    // name the process that takes the sockets, and exec keeps the pid.
    setenv("LISTEN_PID", std::to_string(getpid()).c_str(), 1);
    setenv("LISTEN_FDS", "1", 1);
    setenv("LISTEN_FDNAMES", name.c_str(), 1);
  };
}

TEST_F(ServerSandbox, ItTakesItsListenersFromSystemdAndCallersPlayThere) {
  int port = 0;
  int secondPort = 0;
  const int listener = LoopbackListener(port);
  const int second = LoopbackListener(secondPort);
  ASSERT_GE(listener, 0);
  ASSERT_GE(second, 0);
  // A unit with two ListenStream= lines (IPv4 and IPv6, say) hands over two sockets of one name.
  ServerProcess server(folder.path(), {"--telnet=systemd"}, [=] {
    // HandOver prepares one socket at descriptor 3; the next lines then raise the count to 2 and
    // name both. systemd numbers its sockets without gaps, so the second has to sit at 4.
    HandOver(listener, "telnet")();
    setenv("LISTEN_FDS", "2", 1);
    setenv("LISTEN_FDNAMES", "telnet:telnet", 1);
    if (second == 4 ? fcntl(4, F_SETFD, 0) != 0 : dup2(second, 4) != 4) _exit(126);
  });
  // The child has copies of its own, so the ports stay open there, while the test process no
  // longer holds them.
  close(listener);
  close(second);
  ASSERT_TRUE(server.Started()) << server.Journal();
  for (int each : {port, secondPort}) {
    EXPECT_NE(server.Journal().find("listening for telnet callers on 127.0.0.1 port " + std::to_string(each) +
                                    " (from systemd)"),
              std::string::npos)
        << server.Journal();
  }
  // The first caller stays at the name prompt while a whole visit plays on the second port, so
  // both sockets are served side by side.
  SocketCaller first(port);
  EXPECT_TRUE(first.WaitFor(kNamePrompt));
  PlayAWinningVisit(secondPort, "Ada");
  EXPECT_NE(folder.Read("BWORVAND.BBS").find("ADA"), std::string::npos);
}

TEST_F(ServerSandbox, ASocketSystemdDoesNotHandOverAsToldStopsTheStart) {
  int port = 0;
  const int listener = LoopbackListener(port);
  ASSERT_GE(listener, 0);
  // Telnet is switched off, which leaves the rlogin socket as the only thing that can be wrong.
  // Here no sockets are handed over at all.
  const FailedStart none = StartServer(folder.path(), {"--telnet=off", "--rlogin=systemd"});
  EXPECT_EQ(none.status, 1) << none.said;
  EXPECT_NE(none.said.find("--rlogin=systemd, but systemd passes no socket named rlogin"), std::string::npos)
      << none.said;
  // Now a socket does arrive, but under another name. The refusal is the same, since sockets are
  // matched by name and not by position.
  const FailedStart misnamed =
      StartServer(folder.path(), {"--telnet=off", "--rlogin=systemd"}, HandOver(listener, "telnet"));
  EXPECT_EQ(misnamed.status, 1) << misnamed.said;
  EXPECT_NE(misnamed.said.find("--rlogin=systemd, but systemd passes no socket named rlogin"), std::string::npos)
      << misnamed.said;
  // The same socket is handed over twice, at 3 as "telnet" and at 4 as "web". The first is claimed
  // and the second belongs to no listener, which stops the start too.
  const FailedStart unclaimed = StartServer(folder.path(), {"--telnet=systemd"}, [listener] {
    HandOver(listener, "telnet")();
    setenv("LISTEN_FDS", "2", 1);
    setenv("LISTEN_FDNAMES", "telnet:web", 1);
    if (listener == 4 ? fcntl(4, F_SETFD, 0) != 0 : dup2(listener, 4) != 4) _exit(126);
  });
  EXPECT_EQ(unclaimed.status, 1) << unclaimed.said;
  EXPECT_NE(unclaimed.said.find("systemd passes a socket named 'web', which no"), std::string::npos) << unclaimed.said;
  // Closed only at the end, as the children of the second and third start inherit it.
  close(listener);
}

}  // namespace
