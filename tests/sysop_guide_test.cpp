// The door entries of the sysop's guide, run as the guide writes them: each
// block marked door-entry:NAME in docs/sysop.md is taken out of the guide,
// its folders (/srv/bbs, /usr/local) moved under a temporary one and the
// host's placeholders filled in, and run by the shell while this test plays
// the caller, and the host where there is one, on the other side.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/case_names.h"
#include "tests/support/door_process.h"
#include "tests/support/door_texts.h"
#include "tests/support/loopback_host.h"
#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text.h"
#include "tests/support/tmux_session.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DoorProcess;
using testing_support::kAnsiQuestion;
using testing_support::kAnswerPrompt;
using testing_support::kEnterPrompt;
using testing_support::kPatienceMs;
using testing_support::kReturning;
using testing_support::kThanks;
using testing_support::LoopbackHost;
using testing_support::Occurrences;
using testing_support::ReadWholeFile;
using testing_support::TempDir;

constexpr const char* kGuide = ORVANDIQ_SOURCE_DIR "/docs/sysop.md";
constexpr const char* kSamples = ORVANDIQ_SOURCE_DIR "/docs/samples";
constexpr const char* kSocat = "/usr/bin/socat";

// The entries the tests below run; the guide has these and no others.
const std::set<std::string> kEntriesRun = {"folders",       "stdio",        "socat-folder", "socat-socketpair",
                                           "socat-pipes",   "socat-nofork", "socat-pty",    "client",
                                           "door32-socket", "connect-back", "new-season"};

// Every block of the guide marked door-entry:NAME, by name.
std::map<std::string, std::string> GuideEntries() {
  static const std::regex opening("^```sh door-entry:([a-z0-9-]+)$");
  std::map<std::string, std::string> entries;
  std::istringstream guide(ReadWholeFile(kGuide));
  std::string name;
  std::string text;
  bool inside = false;
  for (std::string line; std::getline(guide, line);) {
    std::smatch match;
    if (!inside && std::regex_match(line, match, opening)) {
      name = match[1];
      text.clear();
      inside = true;
    } else if (inside && line == "```") {
      EXPECT_EQ(entries.count(name), 0u) << "two entries are named " << name;
      entries[name] = text;
      inside = false;
    } else if (inside) {
      text += line + "\n";
    }
  }
  EXPECT_FALSE(inside) << "the entry " << name << " has no end";
  return entries;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A descriptor for a shell's standard error, above descriptor 3, which a
// socket line takes in the child.
int AppendFile(const std::string& path) {
  const int opened = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  const int high = fcntl(opened, F_DUPFD_CLOEXEC, 10);
  close(opened);
  return high;
}

// A TCP port nothing listens on at the moment.
int FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  close(probe);
  return ntohs(address.sin_port);
}

// A caller dialling a door that listens on this machine.
class TcpCaller {
 public:
  ~TcpCaller() { Close(); }
  // Connects to 127.0.0.1:port, trying again while nothing listens there yet.
  bool Connect(int port) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    while (std::chrono::steady_clock::now() < deadline) {
      fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return true;
      Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  bool WaitFor(const std::string& text, int count = 1) {
    char buffer[4096];
    while (static_cast<int>(Occurrences(received_, text)) < count) {
      pollfd watch{fd_, POLLIN, 0};
      if (poll(&watch, 1, kPatienceMs) != 1) return false;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
  }
  void Type(const std::string& keys) {
    ASSERT_EQ(send(fd_, keys.data(), keys.size(), MSG_NOSIGNAL), static_cast<ssize_t>(keys.size()));
  }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  const std::string& Received() const { return received_; }

 private:
  int fd_ = -1;
  std::string received_;
};

// The caller looks at the top ten, answers nothing and quits.
template <typename Line>
void PlayShortVisit(Line& line) {
  ASSERT_TRUE(line.WaitFor(kAnsiQuestion)) << line.Received();
  line.Type("n");
  ASSERT_TRUE(line.WaitFor(kAnswerPrompt)) << line.Received();
  line.Type("q");
  ASSERT_TRUE(line.WaitFor(kReturning)) << line.Received();
}

// Twenty answers of "1", then quit: every answer right in a bank whose
// right answer is always the first.
template <typename Line>
void AnswerTwentyRight(Line& line) {
  for (int answer = 1; answer <= 20; ++answer) {
    ASSERT_TRUE(line.WaitFor(kAnswerPrompt, answer)) << line.Received();
    line.Type("1");
  }
  ASSERT_TRUE(line.WaitFor(kAnswerPrompt, 21)) << line.Received();
  line.Type("q");
}

// The guide's shell started on a line of its own, in a session of its own so
// that what it starts (socat and the doors socat starts) ends with it.
class GuideShell {
 public:
  GuideShell(const std::string& root, const std::string& script, bool socketLine, int journal)
      : pidFile_(root + "/shell-" + std::to_string(++started_) + ".pid"),
        process_(root, {"/usr/bin/setsid", "/bin/sh", "-e", "-c", "echo $$ > '" + pidFile_ + "'\n" + script},
                 socketLine, journal) {}
  ~GuideShell() {
    // The shell is the leader of its group and not yet reaped, so the
    // group's number is still its own.
    const std::string pid = ReadWholeFile(pidFile_);
    if (!pid.empty()) kill(-std::stoi(pid), SIGKILL);
  }
  DoorProcess& line() { return process_; }

 private:
  static inline int started_ = 0;
  std::string pidFile_;
  DoorProcess process_;
};

// A board laid out as the guide has it, under a temporary folder: the
// programs of this build "installed" under usr/local, the BBS in srv/bbs
// with the host's node folders.
class Board : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Prefix() + "/bin");
    fs::create_directories(Prefix() + "/share/orvandiq");
    fs::create_symlink(ORVANDIQ_DOOR, Prefix() + "/bin/bworvand");
    fs::create_symlink(ORVANDIQ_FRONT_END, Prefix() + "/bin/orvandiq-pc");
    fs::create_symlink(ORVQ_EXECUTABLE, Prefix() + "/bin/orvq");
    fs::create_directory_symlink(kSamples, Prefix() + "/share/orvandiq/samples");
    fs::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, Bank());
    for (int node = 1; node <= 4; ++node) fs::create_directories(HostNode(node));
    journal_ = AppendFile(dir_.File("journal.log"));
  }
  void TearDown() override { close(journal_); }

  std::string Prefix() const { return dir_.File("usr/local"); }
  std::string Bank() const { return Prefix() + "/share/orvandiq/BWORVAND.DAT"; }
  std::string Bbs(const std::string& relative) const { return dir_.File("srv/bbs/" + relative); }
  // Where the host writes node n's drop file, and where the door runs for it.
  std::string HostNode(int node) const { return Bbs("node" + std::to_string(node)); }
  std::string DoorNode(int node) const { return Bbs("orvandiq/node" + std::to_string(node)); }
  // The doors' journals: what all the shells wrote on standard error, and
  // the log the entries give.
  std::string Journal() const { return dir_.Read("journal.log") + ReadWholeFile(Bbs("log/orvandiq.log")); }

  // A bank of one question whose right answer is the first.
  void UseBankWhoseFirstAnswerIsRight() {
    dir_.Write("first.txt", "Q: Which number comes first?\nR: One\nA: Two\nA: Three\nA: Four\n");
    const auto result = testing_support::RunCommand({ORVQ_EXECUTABLE, "build", dir_.File("first.txt"), Bank()});
    ASSERT_EQ(result.status, 0) << result.output;
  }

  // The named entries one after another, as one shell script, with the
  // guide's folders moved under this test's and the placeholders filled.
  std::string Script(const std::vector<std::string>& names, int node = 1, int srvPort = 0, int listenPort = 0) {
    static const std::map<std::string, std::string> entries = GuideEntries();
    std::string script;
    for (const std::string& name : names) {
      const auto entry = entries.find(name);
      if (entry == entries.end()) {
        ADD_FAILURE() << "the guide has no entry door-entry:" << name;
        continue;
      }
      script += entry->second;
    }
    script = ReplaceAll(script, "/srv/bbs", dir_.File("srv/bbs"));
    script = ReplaceAll(script, "/usr/local", Prefix());
    script = ReplaceAll(script, "{node}", std::to_string(node));
    script = ReplaceAll(script, "{srvPort}", std::to_string(srvPort));
    script = ReplaceAll(script, "2323", std::to_string(listenPort));
    EXPECT_EQ(script.find('{'), std::string::npos) << "a placeholder is left:\n" << script;
    // The programs are on the PATH, as an installation under /usr/local has them.
    return "PATH='" + Prefix() + "/bin':\"$PATH\"\nexport PATH\n" + script;
  }
  std::unique_ptr<GuideShell> Start(const std::string& script, bool socketLine = false) {
    return std::make_unique<GuideShell>(dir_.path(), script, socketLine, journal_);
  }
  // Runs the entries to their end; false when one fails.
  bool RunToEnd(const std::vector<std::string>& names) {
    GuideShell shell(dir_.path(), Script(names), false, journal_);
    shell.line().CloseLine();
    return shell.line().Finish() == 0;
  }
  // The host's drop file for node n: the sample of that kind.
  void WriteHostDropFile(int node, const std::string& name) {
    fs::copy_file(std::string(kSamples) + "/" + name, HostNode(node) + "/" + name);
  }

  TempDir dir_;
  int journal_ = -1;
};

TEST(SysopGuide, EveryDoorEntryIsOneATestRuns) {
  std::set<std::string> names;
  for (const auto& [name, text] : GuideEntries()) {
    names.insert(name);
    EXPECT_FALSE(text.empty()) << name;
  }
  EXPECT_EQ(names, kEntriesRun);
}

TEST_F(Board, TheFoldersGiveEachNodeItsFolderWithTheSharedBank) {
  ASSERT_TRUE(RunToEnd({"folders"})) << Journal();
  const std::string bank = ReadWholeFile(Bank());
  for (int node = 1; node <= 4; ++node) {
    EXPECT_TRUE(fs::is_symlink(DoorNode(node) + "/BWORVAND.DAT")) << node;
    EXPECT_TRUE(ReadWholeFile(DoorNode(node) + "/BWORVAND.DAT") == bank) << node;
  }
  EXPECT_TRUE(fs::is_directory(Bbs("display")));
}

TEST_F(Board, TheFoldersMadeAgainWhileANodePlaysLeaveItTheBankItOpened) {
  ASSERT_TRUE(RunToEnd({"folders"})) << Journal();
  WriteHostDropFile(1, "DOOR32.SYS");
  auto node = Start(Script({"door32-socket"}, 1), true);
  ASSERT_TRUE(node->line().WaitFor(kAnsiQuestion)) << node->line().Received() << Journal();
  UseBankWhoseFirstAnswerIsRight();
  ASSERT_TRUE(RunToEnd({"folders"})) << Journal();
  EXPECT_EQ(ReadWholeFile(DoorNode(1) + "/BWORVAND.DAT"), ReadWholeFile(Bank())) << "the new bank is in place";
  node->line().Type("n");
  for (int answer = 1; answer <= 3; ++answer) {
    ASSERT_TRUE(node->line().WaitFor(kAnswerPrompt, answer)) << node->line().Received() << Journal();
    node->line().Type("2");
  }
  ASSERT_TRUE(node->line().WaitFor(kAnswerPrompt, 4)) << node->line().Received();
  node->line().Type("q");
  ASSERT_TRUE(node->line().WaitFor(kReturning)) << node->line().Received();
  node->line().CloseLine();
  EXPECT_EQ(node->line().Finish(), 0) << Journal();
  EXPECT_EQ(Occurrences(node->line().Received(), "Which number comes first?"), 0u)
      << "the node plays on with the bank it opened";
  EXPECT_NE(Journal().find("exit 0 (normal end: the player quit): node 1, Grace Hopper, 3 answers, "),
            std::string::npos)
      << Journal();
}

TEST_F(Board, AStdioDoorPlaysOnPipesWithTheHostsDoorSys) {
  ASSERT_TRUE(RunToEnd({"folders"})) << Journal();
  WriteHostDropFile(2, "DOOR.SYS");
  auto shell = Start(Script({"stdio"}, 2));
  PlayShortVisit(shell->line());
  shell->line().CloseLine();
  EXPECT_EQ(shell->line().Finish(), 0) << Journal();
  EXPECT_NE(ReadWholeFile(DoorNode(2) + "/BWDOORS.DAT").find("\r\nAlan Turing\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(Bbs("display/ORVAN.BBS"))) << "the bulletin on the mapped drive:\n" << Journal();
}

TEST_F(Board, ADoor32HostsSocketCarriesTheVisit) {
  ASSERT_TRUE(RunToEnd({"folders"})) << Journal();
  WriteHostDropFile(3, "DOOR32.SYS");  // comm type 2, the caller on socket 3
  auto shell = Start(Script({"door32-socket"}, 3), true);
  PlayShortVisit(shell->line());
  shell->line().CloseLine();
  EXPECT_EQ(shell->line().Finish(), 0) << Journal();
  EXPECT_NE(ReadWholeFile(DoorNode(3) + "/BWDOORS.DAT").find("\r\nGrace Hopper\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(Bbs("display/ORVAN.BBS"))) << Journal();
}

TEST_F(Board, AConnectBackDoorReachesTheHostOnItsPort) {
  ASSERT_TRUE(RunToEnd({"folders"})) << Journal();
  WriteHostDropFile(1, "DOOR.SYS");
  LoopbackHost host;
  auto shell = Start(Script({"connect-back"}, 1, host.port()));
  ASSERT_TRUE(host.Accept()) << Journal();
  ASSERT_TRUE(host.WaitFor(kAnsiQuestion)) << host.Received();
  host.Send("n");
  ASSERT_TRUE(host.WaitFor(kAnswerPrompt)) << host.Received();
  host.Send("q");
  EXPECT_TRUE(host.WaitForEnd()) << "the door's end closes the connection";
  EXPECT_NE(host.Received().find(kThanks), std::string::npos) << host.Received();
  EXPECT_EQ(shell->line().Finish(), 0) << Journal();
  EXPECT_NE(ReadWholeFile(DoorNode(1) + "/BWDOORS.DAT").find("\r\nAlan Turing\r\n"), std::string::npos);
}

// --- socat as the door runner ---

class SocatEntry : public Board, public ::testing::WithParamInterface<std::string> {};

TEST_P(SocatEntry, TakesATcpCallerAndJournalsOnSocatsStandardError) {
  if (access(kSocat, X_OK) != 0) GTEST_SKIP() << "socat is not installed (apt-get install -y socat)";
  ASSERT_TRUE(RunToEnd({"folders"})) << Journal();
  const int port = FreePort();
  auto shell = Start(Script({"socat-folder", "socat-" + GetParam()}, 1, 0, port));
  TcpCaller caller;
  ASSERT_TRUE(caller.Connect(port)) << Journal();
  PlayShortVisit(caller);
  if (GetParam() == "nofork") {
    caller.Close();
    EXPECT_EQ(shell->line().Finish(), 0) << "socat ends with its one caller: " << Journal();
  } else {
    // socat forked for the caller and takes the next one while that plays.
    TcpCaller next;
    ASSERT_TRUE(next.Connect(port)) << Journal();
    EXPECT_TRUE(next.WaitFor(kAnsiQuestion)) << next.Received();
    caller.Close();
    next.Close();
  }
  // The sample drop file's caller, in the journal's end of the visit.
  const std::string end =
      "exit 0 (normal end: the player quit): folder " + Bbs("orvandiq") + ", ADA LOVELACE, 0 answers, 0 right";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (Journal().find(end) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_NE(Journal().find(end), std::string::npos) << Journal();
}

// A caller of the one-line board, with the client the guide gives, typing
// as a person would: each key counts as it is typed, without Enter.
TEST_F(Board, TheGuidesClientPlaysTheOneLineBoardKeyByKey) {
  if (access(kSocat, X_OK) != 0) GTEST_SKIP() << "socat is not installed (apt-get install -y socat)";
  if (!testing_support::TmuxSession::Unavailable().empty()) GTEST_SKIP() << testing_support::TmuxSession::Unavailable();
  ASSERT_TRUE(RunToEnd({"folders"})) << Journal();
  const int port = FreePort();
  auto board = Start(Script({"socat-folder", "socat-socketpair"}, 1, 0, port));
  TcpCaller probe;  // the board listens once a caller gets through
  ASSERT_TRUE(probe.Connect(port)) << Journal();
  probe.Close();
  std::string client = Script({"client"}, 1, 0, port);
  client.pop_back();  // the pane's shell adds its own end to the last line
  testing_support::TmuxSession caller(client);
  ASSERT_TRUE(caller.Started()) << caller.StartError();
  ASSERT_TRUE(caller.WaitForText("Do you want ANSI/GRAPHICS? [y/n]")) << caller.Capture();
  caller.SendLiteral("n");
  ASSERT_TRUE(caller.WaitForText("Enter Answer:")) << caller.Capture();
  caller.SendLiteral("q");
  ASSERT_TRUE(caller.WaitForText(kThanks)) << caller.Capture();
  EXPECT_TRUE(caller.WaitForExit()) << "the client ends with the call: " << caller.Capture();
}

INSTANTIATE_TEST_SUITE_P(Ways, SocatEntry, ::testing::Values("socketpair", "pipes", "nofork", "pty"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return testing_support::CaseName(info.param);
                         });

// --- the shared bulletins ---

std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The two heading lines of a list and ten entries of `name` 1 to 10 at
// `percentage`.
std::string ListOf(const std::string& name, int percentage) {
  std::vector<std::string> lines = {">>>>>>> ORVANDIQ FOR BRAMWELT BBS <<<<<<", "             - Top Ten Review -"};
  for (int n = 1; n <= 10; ++n) {
    std::string line = " ";
    line += std::to_string(percentage);
    line += "% .............";
    line += name;
    line += ' ';
    line += std::to_string(n);
    line += "..12-01-26";
    lines.push_back(line);
  }
  return DosText(lines);
}

// Node n's caller, named in the DOOR32.SYS the host writes for the node.
std::string NodeCaller(int node) { return "Caller of node " + std::to_string(node); }

class SharedBulletins : public Board {
 protected:
  void SetUp() override {
    Board::SetUp();
    UseBankWhoseFirstAnswerIsRight();
    ASSERT_TRUE(RunToEnd({"folders"})) << Journal();
  }
  std::unique_ptr<GuideShell> StartNode(int node) {
    std::string door32 = ReadWholeFile(std::string(kSamples) + "/DOOR32.SYS");
    door32 = ReplaceAll(door32, "\r\nGrace Hopper\r\n", "\r\n" + NodeCaller(node) + "\r\n");
    std::ofstream(HostNode(node) + "/DOOR32.SYS", std::ios::binary) << door32;
    return Start(Script({"door32-socket"}, node), true);
  }
  std::string Plain() const { return ReadWholeFile(Bbs("display/ORVAN.BBS")); }
  std::string Colour() const { return ReadWholeFile(Bbs("display/ORVAN.CLR")); }
};

TEST_F(SharedBulletins, NodesFinishingTogetherEachEnterTheirWinner) {
  constexpr int kNodes = 3;
  std::vector<std::unique_ptr<GuideShell>> nodes;
  for (int node = 1; node <= kNodes; ++node) nodes.push_back(StartNode(node));
  for (auto& node : nodes) {
    ASSERT_TRUE(node->line().WaitFor(kAnsiQuestion)) << node->line().Received() << Journal();
    node->line().Type("n");
  }
  for (int answer = 1; answer <= 21; ++answer) {
    for (auto& node : nodes) {
      ASSERT_TRUE(node->line().WaitFor(kAnswerPrompt, answer)) << node->line().Received();
      node->line().Type(answer <= 20 ? "1" : "q");
    }
  }
  for (auto& node : nodes) {
    ASSERT_TRUE(node->line().WaitFor(kEnterPrompt, 1)) << node->line().Received();
    node->line().Type("\r");
  }
  for (auto& node : nodes) {
    ASSERT_TRUE(node->line().WaitFor(kReturning)) << node->line().Received();
    node->line().CloseLine();
    EXPECT_EQ(node->line().Finish(), 0) << Journal();
  }
  EXPECT_EQ(Occurrences(Plain(), "100% "), static_cast<std::size_t>(kNodes)) << Plain() << Journal();
  for (int node = 1; node <= kNodes; ++node) {
    std::string upper = NodeCaller(node);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(Occurrences(Plain(), upper), 1u) << Plain() << Journal();
    EXPECT_EQ(Occurrences(Colour(), upper), 1u) << Colour();
    EXPECT_NE(ReadWholeFile(DoorNode(node) + "/BWDOORS.DAT").find("\r\n" + NodeCaller(node) + "\r\n"),
              std::string::npos)
        << "each node reads its own caller";
  }
  EXPECT_TRUE(fs::exists(Bbs("display/ORVAN.LCK")));
}

// --- a new season ---

// The lists a new season kept in `folder`, by name: "ORVAN-2026-12-31.BBS".
std::map<std::string, std::string> KeptLists(const std::string& folder) {
  static const std::regex dated(R"(ORVAN-\d{4}-\d\d-\d\d(-\d+)?\.(BBS|CLR))");
  std::map<std::string, std::string> kept;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    if (std::regex_match(name, dated)) kept[name] = ReadWholeFile(entry.path());
  }
  return kept;
}

TEST_F(SharedBulletins, ANewSeasonWhileANodePlaysKeepsTheOldListsAndLeavesOnlyTheNewWinner) {
  std::ofstream(Bbs("display/ORVAN.BBS"), std::ios::binary) << ListOf("OLD WINNER", 90);
  std::ofstream(Bbs("display/ORVAN.CLR"), std::ios::binary) << ListOf("OLD WINNER", 90);
  auto node = StartNode(1);
  ASSERT_TRUE(node->line().WaitFor(kAnsiQuestion)) << node->line().Received() << Journal();
  EXPECT_EQ(Occurrences(node->line().Received(), "OLD WINNER"), 10u) << "the review shows the old season";
  node->line().Type("n");

  ASSERT_TRUE(RunToEnd({"new-season"})) << Journal();
  EXPECT_EQ(Occurrences(Plain(), "YOUR NAME COULD BE HERE"), 10u) << "the board shows the new season at once";
  EXPECT_EQ(Occurrences(Colour(), "YOUR NAME COULD BE HERE"), 10u);
  const std::map<std::string, std::string> kept = KeptLists(Bbs("display"));
  ASSERT_EQ(kept.size(), 2u);
  for (const auto& [name, text] : kept) EXPECT_EQ(text, ListOf("OLD WINNER", 90)) << name;
  EXPECT_NE(Journal().find("new season: the top ten C:\\DISPLAY\\ORVAN.BBS and .CLR (" + Bbs("display/ORVAN.BBS") +
                           ") starts afresh with the default list; the old lists are kept as " +
                           Bbs("display/" + kept.begin()->first) + " and " + Bbs("display/" + kept.rbegin()->first)),
            std::string::npos)
      << Journal();

  AnswerTwentyRight(node->line());
  ASSERT_TRUE(node->line().WaitFor(kEnterPrompt)) << node->line().Received();
  node->line().Type("\r");
  ASSERT_TRUE(node->line().WaitFor(kReturning)) << node->line().Received();
  node->line().CloseLine();
  EXPECT_EQ(node->line().Finish(), 0) << Journal();
  for (const std::string& list : {Plain(), Colour()}) {
    EXPECT_EQ(Occurrences(list, "CALLER OF NODE 1"), 1u) << list;
    EXPECT_EQ(Occurrences(list, "OLD WINNER"), 0u) << list;
    EXPECT_EQ(Occurrences(list, "YOUR NAME COULD BE HERE"), 9u) << list;
  }

  // A second season on the same day keeps its lists beside the first's.
  ASSERT_TRUE(RunToEnd({"new-season"})) << Journal();
  EXPECT_EQ(KeptLists(Bbs("display")).size(), 4u);
  EXPECT_EQ(Occurrences(Plain(), "CALLER OF NODE 1"), 0u);
}

// The inode of each file some other process has open, as /proc lists them.
bool AnotherProcessHasOpen(const struct stat& file) {
  for (const auto& process : fs::directory_iterator("/proc")) {
    const std::string pid = process.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == std::to_string(getpid())) continue;
    std::error_code ignored;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", ignored)) {
      struct stat st {};
      if (stat(fd.path().c_str(), &st) == 0 && st.st_ino == file.st_ino && st.st_dev == file.st_dev) return true;
    }
  }
  return false;
}

TEST_F(SharedBulletins, ANewSeasonWaitsForANodeThatHoldsTheLock) {
  std::ofstream(Bbs("display/ORVAN.BBS"), std::ios::binary) << ListOf("OLD WINNER", 90);
  // The lock as a node takes it to enter a winner: the first byte of the
  // lock file, with a lock of the open file.
  const int lock = open(Bbs("display/ORVAN.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  struct flock byte {};
  byte.l_type = F_WRLCK;
  byte.l_whence = SEEK_SET;
  byte.l_start = 0;
  byte.l_len = 1;
  ASSERT_EQ(fcntl(lock, F_OFD_SETLK, &byte), 0);
  struct stat lockFile {};
  fstat(lock, &lockFile);

  GuideShell season(dir_.path(), Script({"new-season"}), false, journal_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  while (!AnotherProcessHasOpen(lockFile) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(AnotherProcessHasOpen(lockFile)) << "the new season tries the lock: " << Journal();
  EXPECT_EQ(Occurrences(Plain(), "OLD WINNER"), 10u) << "nothing is replaced before the lock is had";

  // The node puts its winner in and lets go; the new season comes after it.
  std::ofstream(Bbs("display/ORVAN.BBS.NEW"), std::ios::binary) << ListOf("LAST WINNER", 95);
  fs::rename(Bbs("display/ORVAN.BBS.NEW"), Bbs("display/ORVAN.BBS"));
  byte.l_type = F_UNLCK;
  ASSERT_EQ(fcntl(lock, F_OFD_SETLK, &byte), 0);
  close(lock);
  season.line().CloseLine();
  EXPECT_EQ(season.line().Finish(), 0) << Journal();
  EXPECT_EQ(Occurrences(Plain(), "YOUR NAME COULD BE HERE"), 10u) << Plain();
  const std::map<std::string, std::string> kept = KeptLists(Bbs("display"));
  ASSERT_EQ(kept.size(), 1u) << "a colour list that was not there is not kept";
  EXPECT_EQ(kept.begin()->second, ListOf("LAST WINNER", 95)) << "the last winner is in the kept list";
}

}  // namespace
