// Callers by SSH: whole visits with Debian's OpenSSH client in a real
// terminal, the names and charsets an SSH client gives, the host key, and
// clients that do what no honest one does -- connect and say nothing, stop
// in the middle of the key exchange, open a hundred channels, give names
// that are none.  The hostile clients are libssh's own client side, which
// says exactly what a test tells it to.
#include <arpa/inet.h>
#include <libssh/libssh.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "apps/orvandiq-server/server_options.h"
#include "tests/server_test_support.h"
#include "tests/support/ssh_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kEnterPrompt;
using testing_support::kNamePrompt;
using testing_support::QuestionsAllRightIsOne;
using testing_support::ReadWholeFile;
using testing_support::RunCommand;
using testing_support::ServerProcess;
using testing_support::SocketCaller;
using testing_support::TempDir;
using testing_support::TmuxSession;
using testing_support::WaitUntil;
using Clock = std::chrono::steady_clock;

// The shared client, with what these tests do on it besides.
class ScriptedSshClient : public testing_support::SshClient {
 public:
  using SshClient::SshClient;

  // Sends the channel as much as the server's window lets it now, without
  // waiting for the server to read any of it; the bytes sent.  libssh keeps
  // what the socket does not take yet, and Pump hands it on.
  std::size_t SendWhatTheWindowTakes(ssh_channel channel, char byte) {
    ssh_set_blocking(session(), 0);
    const std::string chunk(16 * 1024, byte);
    std::size_t sent = 0;
    for (std::uint32_t room; (room = ssh_channel_window_size(channel)) > 0;) {
      const int n = ssh_channel_write(channel, chunk.data(), std::min<std::uint32_t>(room, chunk.size()));
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    return sent;
  }
  // Sends what libssh holds, and takes (and drops) what came, the window's
  // growth among it; waits at most `ms` for the server.
  void Pump(ssh_channel channel, int ms) {
    ssh_blocking_flush(session(), ms);
    char buffer[4096];
    while (ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 0) > 0) {
    }
  }
  // The client's end of the connection: its local port.
  int LocalPort() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd(), reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
  }
  // Reads until `text` has come or the channel ends; everything read.
  std::string ReadUntil(ssh_channel channel, const std::string& text) {
    std::string got;
    WaitUntil([&] {
      char buffer[4096];
      const int n = ssh_channel_read_timeout(channel, buffer, sizeof buffer, 0, 100);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
      return got.find(text) != std::string::npos || n < 0 || ssh_channel_is_eof(channel);
    });
    return got;
  }
};

// What the kernel holds unread for the server's end of the loopback
// connection from `clientPort` to `serverPort` (/proc/net/tcp); -1 when there is no such connection.
long UnreadAtTheServer(int serverPort, int clientPort) {
  std::istringstream table(ReadWholeFile("/proc/net/tcp"));
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    unsigned local = 0;
    unsigned remote = 0;
    unsigned long queued = 0;
    unsigned long unread = 0;
    if (std::sscanf(line.c_str(), " %*d: %*x:%x %*x:%x %*x %lx:%lx", &local, &remote, &queued, &unread) == 4 &&
        static_cast<int>(local) == serverPort && static_cast<int>(remote) == clientPort) {
      return static_cast<long>(unread);
    }
  }
  return -1;
}

// What the server's end of a loopback connection has taken off it so far:
// what its kernel acknowledged to the client (TCP_INFO of the client's
// socket `clientFd`), less what still waits unread in its queue.  It counts
// the bytes themselves, whatever the node's allocator keeps of them.
long long TakenByTheServer(int clientFd, int serverPort, int clientPort) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (getsockopt(clientFd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return -1;
  return static_cast<long long>(info.tcpi_bytes_acked) - UnreadAtTheServer(serverPort, clientPort);
}

class ServerSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxSession::Unavailable().empty()) GTEST_SKIP() << TmuxSession::Unavailable();
    folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30));
  }

  std::unique_ptr<ServerProcess> Start(std::vector<std::string> options = {}) {
    options.insert(options.begin(), "--ssh=127.0.0.1:0");
    auto server = std::make_unique<ServerProcess>(folder.path(), std::move(options));
    EXPECT_TRUE(server->Started()) << server->Journal();
    EXPECT_TRUE(server->WaitForJournal("listening for ssh callers")) << server->Journal();
    return server;
  }

  // The OpenSSH client as a caller types it, with a known-hosts file of the test's own.
  std::string SshCommand(int port, const std::string& user, const std::string& options = "") const {
    return "ssh -tt -o StrictHostKeyChecking=accept-new -o UserKnownHostsFile=" + folder.path() +
           "/known_hosts -o LogLevel=ERROR " + options + " -p " + std::to_string(port) + " '" + user + "'@127.0.0.1";
  }

  // Plays twenty right answers on the terminal, then quits and takes the top ten.
  static void PlayToTheTopTen(TmuxSession& terminal) {
    ASSERT_TRUE(terminal.WaitForText("Do you want ANSI/GRAPHICS?")) << terminal.Capture();
    terminal.SendLiteral("n");
    // The door drops keys typed before it waits for the answer, and a slow
    // machine may show the prompt before that: a key the door has not
    // counted after a while is typed again, never one for a new question.
    int right = 0;
    Clock::time_point sentAt{};
    int sentFor = -1;
    ASSERT_TRUE(WaitUntil([&] {
      const std::string screen = terminal.Capture();
      const std::size_t at = screen.rfind("RIGHT: ");
      right = at == std::string::npos ? 0 : std::atoi(screen.c_str() + at + 7);
      if (right >= 20) return true;
      std::string last;
      for (const std::string& line : testing_support::Lines(screen)) {
        if (line.find_first_not_of(' ') != std::string::npos) last = line;
      }
      if (last.rfind("Enter Answer:", 0) == 0 &&
          (sentFor != right || Clock::now() - sentAt > std::chrono::seconds(2))) {
        terminal.SendLiteral("1");
        sentFor = right;
        sentAt = Clock::now();
      }
      return false;
    })) << right
        << terminal.Capture();
    ASSERT_TRUE(WaitUntil([&] {
      std::string last;
      for (const std::string& line : testing_support::Lines(terminal.Capture())) {
        if (line.find_first_not_of(' ') != std::string::npos) last = line;
      }
      return last.rfind("Enter Answer:", 0) == 0;
    })) << terminal.Capture();
    terminal.SendLiteral("Q");
    ASSERT_TRUE(terminal.WaitForText("Press your ENTER key")) << terminal.Capture();
    terminal.SendKeys({"Enter"});
    ASSERT_TRUE(terminal.WaitForExit()) << terminal.Capture();
  }

  // Logs `client` in as a caller and brings it to the door's first
  // question: the channel, or nullptr when it does not get there.
  static ssh_channel AtTheFirstQuestion(ScriptedSshClient& client) {
    ssh_channel channel = client.Shell();
    if (!channel || client.ReadUntil(channel, kAnsiQuestion).find(kAnsiQuestion) == std::string::npos) return nullptr;
    return channel;
  }

  // The pid of node 1, once the journal says it started for `caller` by SSH; -1 when it does not.
  static pid_t NodeOne(ServerProcess& server, const std::string& caller) {
    if (!server.WaitForJournal("node 1 start: " + caller + " (ssh from 127.0.0.1), pid ")) return -1;
    const std::string journal = server.Journal();
    return std::atoi(journal.c_str() + journal.find(", pid ", journal.find("node 1 start")) + 6);
  }

  TempDir folder;
};

TEST_F(ServerSsh, TheUserNameIsTheCallerAndItsWinIsInTheTopTenATelnetCallerSees) {
  auto server = Start({"--telnet-charset=utf8"});
  TmuxSession terminal(SshCommand(server->Port("ssh"), "Zoë"));
  ASSERT_TRUE(terminal.Started()) << terminal.StartError();
  // A UTF-8 terminal gets the door's boxes and letters as UTF-8.
  ASSERT_TRUE(terminal.WaitForText("╚═════")) << terminal.Capture() << server->Journal();
  EXPECT_TRUE(server->WaitForJournal("login: Zoë, ssh from 127.0.0.1, terminal tmux-256color 80x25, UTF-8"))
      << server->Journal();
  // The sysop sees an SSH caller like any other.
  const testing_support::CommandResult status = RunCommand({ORVANDIQ_SERVER, "status", "--folder=" + folder.path()});
  EXPECT_NE(status.output.find("Zoë"), std::string::npos) << status.output;
  EXPECT_NE(status.output.find(" ssh "), std::string::npos) << status.output;
  PlayToTheTopTen(terminal);
  EXPECT_EQ(terminal.ExitStatus(), 0) << "ssh exits with the door's exit code";
  EXPECT_TRUE(server->WaitForJournal("node 1 end: exit 0, normal end: the player quit, ")) << server->Journal();
  SocketCaller telnet(server->Port("telnet"));
  ASSERT_TRUE(telnet.WaitFor(kNamePrompt));
  telnet.Send("Ada\r");
  // The door writes the name's letters in capitals where ASCII has them.
  EXPECT_TRUE(telnet.WaitFor("ZOë")) << telnet.Received();
}

TEST_F(ServerSsh, TheLocaleTheClientSendsPicksTheCharset) {
  auto server = Start();
  // LANG=C names no UTF-8: the caller gets the code page's bytes, as a BBS terminal wants them.
  // (The test terminal sets LC_ALL, which a client sends too and which goes before LANG.)
  TmuxSession terminal("env -u LC_ALL LANG=C " + SshCommand(server->Port("ssh"), "Ada", "-o SendEnv=LANG"));
  ASSERT_TRUE(terminal.Started()) << terminal.StartError();
  ASSERT_TRUE(terminal.WaitForText("Do you want ANSI/GRAPHICS?")) << terminal.Capture();
  EXPECT_TRUE(server->WaitForJournal(", CP437")) << server->Journal();
  EXPECT_EQ(terminal.Capture().find("╔"), std::string::npos) << terminal.Capture();
}

TEST_F(ServerSsh, AskNameTakesTheNameAtThePromptForAFixedUser) {
  auto server = Start({"--ssh-ask-name"});
  TmuxSession terminal(SshCommand(server->Port("ssh"), "bbs"));
  ASSERT_TRUE(terminal.Started()) << terminal.StartError();
  ASSERT_TRUE(terminal.WaitForText("Your name:")) << terminal.Capture();
  EXPECT_FALSE(server->WaitForJournal("login: ", 200)) << "a caller at the prompt holds no node";
  terminal.SendLiteral("Grace Hopper");
  terminal.SendKeys({"Enter"});
  ASSERT_TRUE(terminal.WaitForText("Do you want ANSI/GRAPHICS?")) << terminal.Capture();
  EXPECT_TRUE(server->WaitForJournal("login: Grace Hopper, ssh from 127.0.0.1")) << server->Journal();
}

struct BadName {
  const char* label;
  std::string user;
  const char* why;
};

class ServerSshBadNames : public ServerSsh, public ::testing::WithParamInterface<BadName> {};

TEST_P(ServerSshBadNames, AreRefusedWithALineSayingWhy) {
  auto server = Start();
  ScriptedSshClient client(server->Port("ssh"), GetParam().user);
  ssh_channel channel = client.Shell();
  ASSERT_NE(channel, nullptr);
  const std::string said = client.ReadUntil(channel, GetParam().why);
  EXPECT_NE(said.find("Your SSH user name cannot be used as your name here: " + std::string(GetParam().why)),
            std::string::npos)
      << said;
  EXPECT_TRUE(server->WaitForJournal("login ended: ssh from 127.0.0.1: the SSH user name cannot be a caller's name: " +
                                     std::string(GetParam().why)))
      << server->Journal();
  EXPECT_EQ(server->CountInJournal("start: "), 0) << "no node is taken";
}

INSTANTIATE_TEST_SUITE_P(
    Users, ServerSshBadNames,
    ::testing::Values(BadName{"AControlCharacter", "Ad\x1b[2Ja", "it holds a control character"},
                      BadName{"ThreeHundredBytes", std::string(300, 'x'), "it is longer than 25 characters"},
                      BadName{"OnlySpaces", "     ", "it is empty"},
                      BadName{"ALetterTheCodePageLacks", "Ada€", "it has a character the code page lacks"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ServerSsh, ABoardsTagIsTakenOffTheName) {
  auto server = Start();
  ScriptedSshClient client(server->Port("ssh"), "[VERT]Ada");
  ssh_channel channel = client.Shell();
  ASSERT_NE(channel, nullptr);
  EXPECT_NE(client.ReadUntil(channel, kAnsiQuestion).find(kAnsiQuestion), std::string::npos);
  EXPECT_TRUE(server->WaitForJournal("login: Ada, ssh from")) << server->Journal();
}

TEST_F(ServerSsh, WithEveryNodeInUseTheCallerReadsThatTheLinesAreBusy) {
  auto server = Start({"--nodes=1"});
  SocketCaller player(server->Port("telnet"));
  ASSERT_TRUE(player.WaitFor(kNamePrompt));
  player.Send("Ada\r");
  ASSERT_TRUE(player.WaitFor(kAnsiQuestion));
  ScriptedSshClient client(server->Port("ssh"), "Grace");
  ssh_channel channel = client.Shell();
  ASSERT_NE(channel, nullptr);
  const std::string said = client.ReadUntil(channel, "All lines are busy");
  EXPECT_NE(said.find("All lines are busy, please call again later."), std::string::npos) << said;
  EXPECT_TRUE(server->WaitForJournal("login ended: ssh from 127.0.0.1: the one line was busy at the login"))
      << server->Journal();
}

TEST_F(ServerSsh, AStopTellsTheCallersInTheirLoginAndWaitsForThem) {
  auto server = Start({"--ssh-ask-name"});
  ScriptedSshClient client(server->Port("ssh"), "bbs");
  ssh_channel channel = client.Shell();
  ASSERT_NE(channel, nullptr);
  ASSERT_NE(client.ReadUntil(channel, kNamePrompt).find(kNamePrompt), std::string::npos);
  server->Signal(SIGTERM);
  const std::string said = client.ReadUntil(channel, "Goodbye");
  EXPECT_NE(said.find("The server is stopping.  Goodbye"), std::string::npos) << said;
  EXPECT_EQ(server->Wait(), 0);
  EXPECT_NE(server->Journal().find("login ended: ssh from 127.0.0.1: the server is stopping"), std::string::npos)
      << server->Journal();
}

TEST_F(ServerSsh, OneChannelPlaysAndTheOtherNinetyNineAreRefused) {
  auto server = Start();
  ScriptedSshClient client(server->Port("ssh"), "Ada");
  ASSERT_TRUE(client.LogIn());
  ssh_channel first = client.OpenChannel();
  ASSERT_NE(first, nullptr);
  int refused = 0;
  for (int i = 0; i < 99; ++i) refused += client.OpenChannel() == nullptr;
  EXPECT_EQ(refused, 99);
  ASSERT_TRUE(client.StartShell(first));
  EXPECT_NE(client.ReadUntil(first, kAnsiQuestion).find(kAnsiQuestion), std::string::npos);
  EXPECT_EQ(server->CountInJournal("login: Ada"), 1);
}

TEST_F(ServerSsh, AHandShakeHoldsAPlaceAtTheLoginAndNoNodeTillItEnds) {
  auto server = Start({"--nodes=1", "--logins=2", "--login-timeout=3", "--per-address=0"});
  // One connects and says nothing; one sends its version and stops in the key exchange.
  SocketCaller silent(server->Port("ssh"));
  SocketCaller stalled(server->Port("ssh"));
  stalled.Send("SSH-2.0-Stalled\r\n");
  ASSERT_TRUE(stalled.WaitFor("SSH-2.0-")) << "the server's version line comes from the node at once";
  ASSERT_TRUE(WaitUntil([&] { return server->CountInJournal("connect: ssh") == 2; }));
  // The two hold both places at the prompt: a third caller hears the lines are busy...
  SocketCaller third(server->Port("telnet"));
  EXPECT_TRUE(third.WaitFor("All lines are busy")) << third.Received();
  // ... but no node: once they are gone, the one node plays.
  EXPECT_TRUE(silent.WaitClosed()) << "the login time ends a client that says nothing";
  EXPECT_TRUE(stalled.WaitClosed());
  EXPECT_TRUE(WaitUntil([&] {
    return server->CountInJournal("login ended: ssh from 127.0.0.1: the login timed out") == 2;
  })) << server->Journal();
  SocketCaller player(server->Port("telnet"));
  ASSERT_TRUE(player.WaitFor(kNamePrompt));
  player.Send("Ada\r");
  EXPECT_TRUE(player.WaitFor(kAnsiQuestion)) << player.Received();
}

TEST_F(ServerSsh, AClientThatLeavesInTheKeyExchangeIsJournaled) {
  auto server = Start();
  {
    SocketCaller leaver(server->Port("ssh"));
    leaver.Send("SSH-2.0-Leaver\r\n");
    ASSERT_TRUE(leaver.WaitFor("SSH-2.0-"));
  }
  EXPECT_TRUE(server->WaitForJournal("login ended: ssh from 127.0.0.1: the caller left during the SSH hand-shake"))
      << server->Journal();
}

TEST_F(ServerSsh, AnSshCallersNodeIsSandboxed) {
  auto server = Start();
  ScriptedSshClient client(server->Port("ssh"), "Ada");
  ssh_channel channel = AtTheFirstQuestion(client);
  ASSERT_NE(channel, nullptr);
  const pid_t node = NodeOne(*server, "Ada");
  ASSERT_GT(node, 0) << server->Journal();
  const std::string status = ReadWholeFile("/proc/" + std::to_string(node) + "/status");
  EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
  EXPECT_NE(status.find("Seccomp:\t2"), std::string::npos) << status;
}

TEST_F(ServerSsh, AClientThatFloodsIsHeldAtItsSocketNotInTheNodesMemory) {
  auto server = Start();
  ScriptedSshClient client(server->Port("ssh"), "Ada");
  ssh_channel channel = AtTheFirstQuestion(client);
  ASSERT_NE(channel, nullptr);
  const pid_t node = NodeOne(*server, "Ada");
  ASSERT_GT(node, 0) << server->Journal();
  // Keys far faster than the door takes them, as fast as the window libssh
  // grants lets them go (it grows to over a megabyte once the node reads,
  // and grows again at every read): the node stops reading, and the rest
  // waits in the kernel's queue of the node's socket and at the client.
  const int sshPort = server->Port("ssh");
  const int clientPort = client.LocalPort();
  const long long before = TakenByTheServer(client.fd(), sshPort, clientPort);
  ASSERT_GT(before, 0);
  // The door takes keys at its line's speed while the flood goes on, so on
  // a busy machine, where the flood takes longer, it takes more of them.
  const long long bytesPerSecond = server::ServerOptions().rate / 10;  // the server's default line speed
  const auto floodStarted = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  EXPECT_TRUE(WaitUntil([&] {
    sent += client.SendWhatTheWindowTakes(channel, '~');
    client.Pump(channel, 20);
    return UnreadAtTheServer(sshPort, clientPort) >= 32 * 1024;
  })) << "the node read all the client sent: "
      << sent << " bytes, " << UnreadAtTheServer(sshPort, clientPort) << " unread, "
      << TakenByTheServer(client.fd(), sshPort, clientPort) - before << " taken by the node";
  // What it took is what it holds and the keys the door took meanwhile.
  const long long taken = TakenByTheServer(client.fd(), sshPort, clientPort) - before;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - floodStarted).count();
  EXPECT_LT(taken, 128 * 1024 + static_cast<long long>(seconds * bytesPerSecond))
      << "bytes the node took of the client's " << sent << " in " << seconds << " s";
  // A node that took the flood in would have ended at its address-space limit.
  EXPECT_EQ(kill(node, 0), 0);
}

TEST_F(ServerSsh, TheHostKeyIsMadeOnceKeptPrivateAndSurvivesARestart) {
  std::string fingerprint;
  {
    auto server = Start();
    ASSERT_TRUE(
        server->WaitForJournal("SSH host key made: " + folder.path() + "/ssh_host_ed25519_key (ED25519 SHA256:"));
    const std::string journal = server->Journal();
    const std::size_t at = journal.find("SHA256:");
    fingerprint = journal.substr(at, journal.find(')', at) - at);
  }
  struct stat info {};
  ASSERT_EQ(stat((folder.path() + "/ssh_host_ed25519_key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // ssh-keygen reads the same key the clients are shown.
  const testing_support::CommandResult keygen =
      RunCommand({"ssh-keygen", "-lf", folder.path() + "/ssh_host_ed25519_key"});
  EXPECT_NE(keygen.output.find(fingerprint), std::string::npos) << keygen.output;
  auto again = Start();
  EXPECT_TRUE(
      again->WaitForJournal("SSH host key: " + folder.path() + "/ssh_host_ed25519_key (ED25519 " + fingerprint + ")"))
      << again->Journal();
  const testing_support::CommandResult status = RunCommand({ORVANDIQ_SERVER, "status", "--folder=" + folder.path()});
  EXPECT_NE(status.output.find("SSH host key: ED25519 " + fingerprint), std::string::npos) << status.output;
}

TEST_F(ServerSsh, AHostKeyOthersMayReadIsRefusedWithAClearLine) {
  { auto server = Start(); }
  const std::string key = folder.path() + "/ssh_host_ed25519_key";
  ASSERT_EQ(chmod(key.c_str(), 0644), 0);
  const testing_support::CommandResult run =
      RunCommand({ORVANDIQ_SERVER, "--folder=" + folder.path(), "--telnet=127.0.0.1:0", "--ssh=127.0.0.1:0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("the SSH host key " + key +
                            " may be read or written by others (mode 0644): the server "
                            "refuses it"),
            std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("chmod 600 " + key), std::string::npos) << run.output;
}

}  // namespace
