// SSH callers against the real door server on loopback, each figure beside
// its goal and beside the same figure for telnet callers in the same run:
// callers brought to a question one after another and held there; the time
// from the connect to the banner (the SSH hand-shake, login and channel
// included); the CPU a node spends from its caller's connect to the first
// question; what a waiting node costs in memory (PSS) and, all of them
// together with the server, in CPU over a quiet window (the scheduler's
// account of every thread); and how fast a key gets its verdict while
// callers answer once a second.  The SSH clients are libssh's client side
// (the tests' own), all in this one process.
//
//   ssh_bench [--callers=2000] [--answering=500] [--window=10] [--cpu-window=60]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "tests/support/ssh_client.h"

namespace {

using bench::Clock;
using bench::CpuPercent;
using bench::Fixed;
using bench::kAnsiQuestion;
using bench::kAnswerPrompt;
using bench::kNamePrompt;
using bench::Ms;
using bench::Percentile;
using bench::ReadFile;
using bench::RemoveFolder;
using bench::RollupKb;

const std::string kBanner = ">>>>>>> ORVANDIQ <<<<<<<";
constexpr int kPatienceMs = 20'000;

// One caller, by SSH or by telnet: bytes out, bytes in, without waiting.
class Caller {
 public:
  virtual ~Caller() = default;
  virtual bool Connect(int port, const std::string& name) = 0;
  virtual void Send(const std::string& bytes) = 0;
  // What has arrived, without waiting; false when the connection is gone.
  virtual bool Pump() = 0;
  virtual int fd() const = 0;

  // Waits until `text` has arrived after the mark; moves the mark past it.
  bool WaitFor(const std::string& text, int timeoutMs = kPatienceMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Saw(text)) {
      if (Clock::now() > deadline) return false;
      pollfd watch{fd(), POLLIN, 0};
      poll(&watch, 1, 5);
      if (!Pump()) return Saw(text);
    }
    return true;
  }
  bool Saw(const std::string& text) {
    const std::size_t at = received_.find(text, mark_);
    if (at == std::string::npos) return false;
    mark_ = at + text.size();
    if (mark_ > 65536) {  // what was read is of no more use
      received_.erase(0, mark_);
      mark_ = 0;
    }
    return true;
  }

 protected:
  std::string received_;
  std::size_t mark_ = 0;
};

class TelnetCaller final : public Caller {
 public:
  ~TelnetCaller() override {
    if (fd_ >= 0) close(fd_);
  }
  bool Connect(int port, const std::string& name) override {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    fcntl(fd_, F_SETFL, O_NONBLOCK);
    if (!WaitFor(kNamePrompt)) return false;
    Send(name + "\r");
    return true;
  }
  void Send(const std::string& bytes) override {
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    static_cast<void>(sent);
  }
  bool Pump() override {
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  int fd() const override { return fd_; }

 private:
  int fd_ = -1;
};

class SshCaller final : public Caller {
 public:
  bool Connect(int port, const std::string& name) override {
    client_ = std::make_unique<testing_support::SshClient>(port, name);
    channel_ = client_->Shell();
    return channel_ != nullptr;
  }
  void Send(const std::string& bytes) override {
    ssh_channel_write(channel_, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  }
  bool Pump() override {
    char buffer[4096];
    for (;;) {
      const int n = ssh_channel_read_nonblocking(channel_, buffer, sizeof buffer, 0);
      if (n > 0) {
        received_.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      return n == 0 && !ssh_channel_is_eof(channel_);
    }
  }
  int fd() const override { return client_->fd(); }

 private:
  std::unique_ptr<testing_support::SshClient> client_;
  ssh_channel channel_ = nullptr;
};

// The server's process and its journal in a folder of its own.
struct Server {
  pid_t pid = -1;
  std::string folder;
  std::string Journal() const { return ReadFile(folder + "/journal.log"); }
  int Port(const std::string& kind) const {
    const std::string journal = Journal();
    const std::string marker = "listening for " + kind + " callers on 127.0.0.1 port ";
    const std::size_t at = journal.find(marker);
    return at == std::string::npos ? -1 : std::atoi(journal.c_str() + at + marker.size());
  }
};

Server StartServer(int nodes) {
  Server server;
  char folder[] = "/tmp/orvandiq-ssh-bench-XXXXXX";
  server.folder = mkdtemp(folder);
  std::filesystem::copy_file(ORVANDIQ_SAMPLE_QUESTION_FILE, server.folder + "/BWORVAND.DAT");
  server.pid = fork();
  if (server.pid == 0) {
    const std::string log = "--log=" + server.folder + "/journal.log";
    const std::string nodesOption = "--nodes=" + std::to_string(nodes);
    const std::string folderOption = "--folder=" + server.folder;
    execl(ORVANDIQ_SERVER, ORVANDIQ_SERVER, "--telnet=127.0.0.1:0", "--ssh=127.0.0.1:0", nodesOption.c_str(),
          "--logins=256", "--per-address=0", "--ansi=no", folderOption.c_str(), log.c_str(), "--", "/D600",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 1000 && (server.Port("ssh") < 0 || server.Port("telnet") < 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return server;
}

// The callers have hung up: the server ends once their nodes have (a second
// signal ends what is left at once).
void StopServer(const Server& server) {
  kill(server.pid, SIGTERM);
  for (int i = 0; i < 3000 && waitpid(server.pid, nullptr, WNOHANG) == 0; ++i) {
    if (i == 1000) kill(server.pid, SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The pid of node `number`'s start line, or -1.
pid_t NodePid(const std::string& journal, int number) {
  const std::size_t start = journal.find("node " + std::to_string(number) + " start: ");
  if (start == std::string::npos) return -1;
  return std::atoi(journal.c_str() + journal.find(", pid ", start) + 6);
}

struct Figures {
  int atQuestion = 0;
  std::vector<double> connectToBanner;      // every caller's
  std::vector<double> connectToBannerFull;  // those who came with nine in ten of the others up
  std::vector<double> nodeCpuToQuestion;    // ms of the node's CPU from its start to the first question
  double pssPerNode = 0;
  double cpuOfAll = 0;  // share of one core over the window
  std::vector<double> verdict;
};

template <typename Kind>
Figures Measure(const Server& server, int port, int callers, int answering, int window, int cpuWindow, int firstNode) {
  Figures figures;
  std::vector<std::unique_ptr<Caller>> up;
  for (int i = 0; i < callers; ++i) {
    auto caller = std::make_unique<Kind>();
    const Clock::time_point start = Clock::now();
    if (!caller->Connect(port, "Caller " + std::to_string(i))) {
      std::fprintf(stderr, "caller %d could not connect\n", i);
      break;
    }
    if (!caller->WaitFor(kBanner)) {
      std::fprintf(stderr, "caller %d got no banner\n", i);
      break;
    }
    const double ms = Ms(Clock::now() - start);
    figures.connectToBanner.push_back(ms);
    if (i >= callers * 9 / 10) figures.connectToBannerFull.push_back(ms);
    if (!caller->WaitFor(kAnsiQuestion)) break;
    caller->Send("n");
    if (!caller->WaitFor(kAnswerPrompt)) break;
    up.push_back(std::move(caller));
  }
  figures.atQuestion = static_cast<int>(up.size());
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::string journal = server.Journal();
  std::vector<pid_t> nodes;
  for (int n = firstNode; n < firstNode + figures.atQuestion; ++n) {
    const pid_t pid = NodePid(journal, n);
    if (pid > 0) nodes.push_back(pid);
  }
  double pss = 0;
  for (pid_t pid : nodes) {
    pss += static_cast<double>(RollupKb(pid, "Pss"));
    figures.nodeCpuToQuestion.push_back(static_cast<double>(bench::CpuNanoseconds(pid)) / 1e6);
  }
  figures.pssPerNode = nodes.empty() ? 0 : pss / static_cast<double>(nodes.size());
  // All of them waiting, and the server, over a quiet window.
  std::vector<pid_t> everyone = nodes;
  everyone.push_back(server.pid);
  figures.cpuOfAll = CpuPercent(everyone, cpuWindow);
  // Callers answering once a second each, for the window.
  const int count = std::min<int>(answering, static_cast<int>(up.size()));
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(count));
  std::vector<bool> waiting(static_cast<std::size_t>(count), false);
  std::vector<Clock::time_point> next(static_cast<std::size_t>(count));
  const Clock::time_point begin = Clock::now();
  for (int i = 0; i < count; ++i)
    next[static_cast<std::size_t>(i)] = begin + std::chrono::microseconds(1'000'000LL * i / count);
  std::vector<pollfd> watches(static_cast<std::size_t>(count));
  while (Clock::now() - begin < std::chrono::seconds(window)) {
    const Clock::time_point now = Clock::now();
    for (int i = 0; i < count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (!waiting[k] && now >= next[k]) {
        up[k]->Send("1");
        sent[k] = Clock::now();
        waiting[k] = true;
        next[k] += std::chrono::seconds(1);
      }
      watches[k] = pollfd{up[k]->fd(), POLLIN, 0};
    }
    poll(watches.data(), watches.size(), 1);
    for (int i = 0; i < count; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (!waiting[k]) continue;
      up[k]->Pump();
      if (up[k]->Saw("You are right!") || up[k]->Saw("Sorry, you are wrong!")) {
        figures.verdict.push_back(Ms(Clock::now() - sent[k]));
        waiting[k] = false;
        up[k]->Saw(kAnswerPrompt);
      }
    }
  }
  return figures;
}

void Row(const std::string& figure, const std::string& ssh, const std::string& telnet, const std::string& goal) {
  std::printf("%-62s %-22s %-22s %s\n", figure.c_str(), ssh.c_str(), telnet.c_str(), goal.c_str());
}

std::string P50P99(const std::vector<double>& values, int decimals) {
  return Fixed(Percentile(values, 50), decimals) + " / " + Fixed(Percentile(values, 99), decimals) + " ms";
}

}  // namespace

int main(int argc, char** argv) {
  int callers = 2000;
  int answering = 500;
  int window = 10;
  int cpuWindow = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--callers=", 0) == 0) callers = std::atoi(argument.c_str() + 10);
    if (argument.rfind("--answering=", 0) == 0) answering = std::atoi(argument.c_str() + 12);
    if (argument.rfind("--window=", 0) == 0) window = std::atoi(argument.c_str() + 9);
    if (argument.rfind("--cpu-window=", 0) == 0) cpuWindow = std::atoi(argument.c_str() + 13);
  }
  signal(SIGPIPE, SIG_IGN);
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max = std::max<rlim_t>(files.rlim_max, static_cast<rlim_t>(callers) * 4 + 1024);
  setrlimit(RLIMIT_NOFILE, &files);
  // Each kind gets a server of its own, so that one kind's nodes do not weigh on the other's figures.
  Server sshServer = StartServer(callers + 16);
  const Figures ssh = Measure<SshCaller>(sshServer, sshServer.Port("ssh"), callers, answering, window, cpuWindow, 1);
  StopServer(sshServer);
  Server telnetServer = StartServer(callers + 16);
  const Figures telnet =
      Measure<TelnetCaller>(telnetServer, telnetServer.Port("telnet"), callers, answering, window, cpuWindow, 1);
  StopServer(telnetServer);

  std::printf("SSH callers against telnet callers, loopback, %d callers, %d answering for %d s, CPU over %d s\n\n",
              callers, answering, window, cpuWindow);
  Row("figure", "ssh", "telnet", "goal (ssh)");
  Row("callers at a question at once", std::to_string(ssh.atQuestion), std::to_string(telnet.atQuestion), "2,000");
  Row("connect to the banner's first line, p50 / p99, all callers", P50P99(ssh.connectToBanner, 2),
      P50P99(telnet.connectToBanner, 2), "-");
  Row("  the same, the last tenth (nine in ten of the others up)", P50P99(ssh.connectToBannerFull, 2),
      P50P99(telnet.connectToBannerFull, 2), "p50 <= 15 ms, p99 <= 50 ms");
  Row("node CPU from its caller to the first question, p50 (spare's wait included)",
      Fixed(Percentile(ssh.nodeCpuToQuestion, 50), 1) + " ms",
      Fixed(Percentile(telnet.nodeCpuToQuestion, 50), 1) + " ms", "hand-shake <= 5 ms (the difference)");
  Row("PSS per waiting node", Fixed(ssh.pssPerNode, 0) + " kB", Fixed(telnet.pssPerNode, 0) + " kB", "<= 400 kB");
  Row("CPU of all waiting callers (nodes and server), " + std::to_string(cpuWindow) + " s, % of a core",
      Fixed(ssh.cpuOfAll, 3) + " %", Fixed(telnet.cpuOfAll, 3) + " %", "<= 1 %");
  Row("key to verdict, callers answering once a second, p50 / p99", P50P99(ssh.verdict, 2), P50P99(telnet.verdict, 2),
      "p99 <= 10 ms");
  Row("  verdicts measured", std::to_string(ssh.verdict.size()), std::to_string(telnet.verdict.size()), "-");
  RemoveFolder(sshServer.folder);
  RemoveFolder(telnetServer.folder);
  return 0;
}
