// The door server under load on loopback: many callers at once, each
// waiting at a question on a node of its own; what a waiting node costs in
// memory (its own pages and what the kernel holds for it) and CPU; how fast
// the name prompt and the RLogin banner come with all those nodes up; how
// fast a key gets its verdict while a thousand callers answer once a second;
// and connections dropped at random points of their visit, which must leave
// no node, process or descriptor behind and the bulletins whole.  Beside
// them, the same figures of the door started by exec per caller and of
// DOSBox (when it is installed), measured in the same run, and the floor
// under the RLogin banner: three sleeping processes woken in turn, as a
// caller's way to it wakes the server, a spare and the caller's end.
// Prints each figure with its goal.
//
//   server_bench [--callers=10000] [--answering=1000] [--drops=10000] [--window=10] [--cpu-window=60]
//                [--hold=SECONDS]
//
// It raises its own descriptor limit when it may and changes nothing else on
// the machine: where a system limit is too small it says so, and it removes
// its folder at the end.  The kernel's memory is read for the whole machine,
// so other work on it while the callers come in counts too.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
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
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "bench/wake_up_anchor.h"

namespace {

using bench::Clock;
using bench::CpuPercent;
using bench::Fixed;
using bench::kAnsiQuestion;
using bench::kAnswerPrompt;
using bench::kEnterPrompt;
using bench::kNamePrompt;
using bench::Ms;
using bench::NumberAfter;
using bench::Percentile;
using bench::ReadFile;
using bench::RemoveFolder;
using bench::RollupKb;
using bench::WakeUpRingMicroseconds;

constexpr int kAnchorCpuSeconds = 5;

// --- processes, from /proc ---

std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR* proc = opendir("/proc");
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == parent) children.push_back(pid);
  }
  closedir(proc);
  return children;
}

// The launcher's spares waiting for a caller.
constexpr int kSpares = 2;
int SparesOf(pid_t launcher) {
  const std::vector<pid_t> children = ChildrenOf(launcher);
  return static_cast<int>(std::count_if(children.begin(), children.end(), [](pid_t pid) {
    return ReadFile("/proc/" + std::to_string(pid) + "/comm") == "orvandiq-spare\n";
  }));
}

// The children of the launcher that are nodes with a caller (the spare
// waiting for the next caller is left out).
std::vector<pid_t> NodesOf(pid_t launcher) {
  std::vector<pid_t> nodes;
  for (pid_t pid : ChildrenOf(launcher)) {
    if (ReadFile("/proc/" + std::to_string(pid) + "/comm") == "orvandiq-node\n") nodes.push_back(pid);
  }
  return nodes;
}

// What the kernel holds for every process of the machine, in kB.
struct KernelMemory {
  long pageTables = 0;
  long kernelStacks = 0;
  long slab = 0;
  long vmalloc = 0;  // the kernel stacks among it
};

KernelMemory ReadKernelMemory() {
  const std::string info = ReadFile("/proc/meminfo");
  return {NumberAfter(info, "\nPageTables:"), NumberAfter(info, "\nKernelStack:"), NumberAfter(info, "\nSlab:"),
          NumberAfter(info, "\nVmallocUsed:")};
}

int OpenDescriptors(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return -1;
  int n = 0;
  while (dirent* entry = readdir(dir)) n += entry->d_name[0] != '.';
  closedir(dir);
  return n;
}

// --- limits ---

// Raises the benchmark's own descriptor limit; says which system limits are
// too small for the callers, and leaves them as they are.
std::string RaiseLimits(int callers) {
  std::string notes;
  const rlim_t wanted = static_cast<rlim_t>(callers) * 3 + 4096;
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  if (files.rlim_cur < wanted) {
    rlimit raised{wanted, std::max(wanted, files.rlim_max)};
    if (setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      raised = {files.rlim_max, files.rlim_max};
      setrlimit(RLIMIT_NOFILE, &raised);
      notes += "descriptors: only " + std::to_string(raised.rlim_cur) + " of " + std::to_string(wanted) + " wanted; ";
    }
  }
  const long pidMax = std::atol(ReadFile("/proc/sys/kernel/pid_max").c_str());
  if (pidMax < callers * 2 + 10000) {
    notes +=
        "kernel.pid_max is only " + std::to_string(pidMax) + " (" + std::to_string(callers * 2 + 10000) + " wanted); ";
  }
  const long threadsMax = std::atol(ReadFile("/proc/sys/kernel/threads-max").c_str());
  if (threadsMax < callers + 10000) notes += "kernel.threads-max is only " + std::to_string(threadsMax) + "; ";
  if (!notes.empty()) notes.resize(notes.size() - 2);
  return notes;
}

// --- callers ---

// One connection driven by a small script: wait for a text, then act.
struct Caller {
  int fd = -1;
  enum class Kind { kTelnet, kRlogin } kind = Kind::kTelnet;
  int step = 0;
  std::string seen;  // what arrived since the last text waited for
  std::size_t received = 0;
  Clock::time_point started;
  Clock::time_point firstByte;
  Clock::time_point keySent;
  bool atQuestion = false;
  bool waitingVerdict = false;
  bool closed = false;
  int dropAtStep = -1;  // -1: never
  int answersLeft = 0;  // for callers who play on to the top ten
};

class CallerLoop {
 public:
  CallerLoop() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
  ~CallerLoop() { close(epoll_); }

  int Connect(int port, Caller::Kind kind) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Caller& caller = callers_[fd];
    caller = Caller{};
    caller.fd = fd;
    caller.kind = kind;
    caller.started = Clock::now();
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
      callers_.erase(fd);
      close(fd);
      return -1;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    return fd;
  }

  Caller& Get(int fd) { return callers_.at(fd); }
  std::map<int, Caller>& All() { return callers_; }

  void Send(Caller& caller, const std::string& bytes) {
    const ssize_t sent = send(caller.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    static_cast<void>(sent);
  }

  void Drop(int fd) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    callers_.erase(fd);
  }

  // Serves for up to `ms`; `onData` sees each caller that received bytes.
  void Serve(int ms, const std::function<void(Caller&)>& onData) {
    epoll_event events[512];
    const int n = epoll_wait(epoll_, events, 512, ms);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      const auto found = callers_.find(fd);
      if (found == callers_.end()) continue;
      Caller& caller = found->second;
      char buffer[16384];
      for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
          if (caller.received == 0) caller.firstByte = Clock::now();
          caller.received += static_cast<std::size_t>(got);
          caller.seen.append(buffer, static_cast<std::size_t>(got));
          if (caller.seen.size() > 65536) caller.seen.erase(0, caller.seen.size() - 4096);
          continue;
        }
        if (got == 0 || (errno != EAGAIN && errno != EINTR)) caller.closed = true;
        break;
      }
      onData(caller);
    }
  }

  // Takes `text` off what the caller has seen, when it is there.
  static bool Saw(Caller& caller, const std::string& text) {
    const std::size_t at = caller.seen.find(text);
    if (at == std::string::npos) return false;
    caller.seen.erase(0, at + text.size());
    return true;
  }

 private:
  int epoll_;
  std::map<int, Caller> callers_;
};

// The steps of a visit up to a question: the name, then the ANSI question.
// Gives true when the caller is now at a question.
bool StepToQuestion(CallerLoop& loop, Caller& caller, int number) {
  if (caller.step == 0 && CallerLoop::Saw(caller, kNamePrompt)) {
    caller.step = 1;
    loop.Send(caller, "Bench Caller " + std::to_string(number) + "\r");
  }
  if (caller.step == 1 && CallerLoop::Saw(caller, kAnsiQuestion)) {
    caller.step = 2;
    loop.Send(caller, "n");
  }
  if (caller.step == 2 && CallerLoop::Saw(caller, kAnswerPrompt)) {
    caller.step = 3;
    caller.atQuestion = true;
    return true;
  }
  return false;
}

// --- the server ---

struct Server {
  pid_t pid = -1;
  std::string folder;
  int telnet = -1;
  int rlogin = -1;
  std::string Journal() const { return ReadFile(folder + "/journal.log"); }
};

// `user`, when not empty, is the user the server runs as (--user), as a
// sysop runs it for the internet.
Server StartServer(const std::string& program, const std::string& folder, int nodes, const std::string& user) {
  Server server;
  server.folder = folder;
  server.pid = fork();
  if (server.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a benchmark that dies takes its server along
    if (chdir(folder.c_str()) != 0) _exit(127);
    const int nothing = open("/dev/null", O_RDWR);
    dup2(nothing, 0);
    dup2(nothing, 1);
    // As a sysop's shell starts it: with standard input, output and error alone.
    close_range(3, ~0U, 0);
    std::vector<std::string> arguments = {program,
                                          "--telnet=127.0.0.1:0",
                                          "--rlogin=127.0.0.1:0",
                                          "--nodes=" + std::to_string(nodes),
                                          "--per-address=0",
                                          "--login-timeout=600",
                                          "--minutes=600",
                                          "--drain=5",
                                          "--log=" + folder + "/journal.log"};
    if (!user.empty()) arguments.push_back("--user=" + user);
    arguments.insert(arguments.end(), {"--", "/D3000"});
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  for (int i = 0; i < 500 && (server.telnet < 0 || server.rlogin < 0); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string journal = server.Journal();
    server.telnet = static_cast<int>(NumberAfter(journal, "telnet callers on 127.0.0.1 port "));
    server.rlogin = static_cast<int>(NumberAfter(journal, "rlogin callers on 127.0.0.1 port "));
  }
  return server;
}

pid_t LauncherOf(const Server& server) {
  const std::vector<pid_t> children = ChildrenOf(server.pid);
  return children.empty() ? -1 : children[0];
}

// --- the anchor: the door started by exec per caller ---

struct ExecAnchor {
  double pssKb = -1;
  double rssKb = -1;
  double firstByteMs = -1;
  double cpuPercent = -1;  // of one core, each, while it waits at a question
  int count = 0;
};

ExecAnchor MeasureExecDoor(const std::string& door, const std::string& questions, const std::string& base, int count) {
  ExecAnchor anchor;
  std::vector<pid_t> pids;
  std::vector<int> lines;
  std::vector<double> firstBytes;
  const std::string dropFile =
      "0\r\nExec Caller\r\n\r\n\r\n38400\r\n1\r\n0\r\n0\r\n\r\nFALSE\r\n10\r\n0\r\n0\r\n600\r\n0\r\n0\r\nFALSE\r\n"
      "FALSE\r\nFALSE\r\n38400\r\n";
  for (int i = 0; i < count; ++i) {
    const std::string folder = base + "/exec" + std::to_string(i);
    mkdir(folder.c_str(), 0755);
    std::ofstream(folder + "/BWDOORS.DAT", std::ios::binary) << dropFile;
    symlink(questions.c_str(), (folder + "/BWORVAND.DAT").c_str());
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(folder.c_str()) != 0) _exit(127);
      dup2(pair[1], 0);
      dup2(pair[1], 1);
      const int nothing = open("/dev/null", O_WRONLY);
      dup2(nothing, 2);
      execl(door.c_str(), door.c_str(), "/D3000", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(pair[1]);
    std::string seen;
    char buffer[8192];
    bool first = true;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(30);
    int step = 0;
    while (step < 2 && Clock::now() < end) {
      const ssize_t n = read(pair[0], buffer, sizeof buffer);
      if (n <= 0) break;
      if (first) {
        firstBytes.push_back(Ms(Clock::now() - start));
        first = false;
      }
      seen.append(buffer, static_cast<std::size_t>(n));
      if (step == 0 && seen.find(kAnsiQuestion) != std::string::npos) {
        step = 1;
        seen.clear();
        const ssize_t w = write(pair[0], "n", 1);
        static_cast<void>(w);
      }
      if (step == 1 && seen.find(kAnswerPrompt) != std::string::npos) step = 2;
    }
    pids.push_back(pid);
    lines.push_back(pair[0]);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  double pss = 0, rss = 0;
  for (pid_t pid : pids) {
    pss += static_cast<double>(RollupKb(pid, "Pss"));
    rss += static_cast<double>(RollupKb(pid, "Rss"));
  }
  anchor.count = count;
  anchor.pssKb = pss / count;
  anchor.rssKb = rss / count;
  anchor.firstByteMs = Percentile(firstBytes, 50);
  anchor.cpuPercent = CpuPercent(pids, kAnchorCpuSeconds) / count;
  for (std::size_t i = 0; i < pids.size(); ++i) {
    close(lines[i]);  // carrier loss: the door ends
    waitpid(pids[i], nullptr, 0);
  }
  return anchor;
}

// --- the anchor: DOSBox, an emulator per caller ---

constexpr const char* kDosbox = "/usr/bin/dosbox";

struct EmulatorAnchor {
  int count = 0;        // 0: DOSBox is not installed
  double startMs = -1;  // exec to a command run at its DOS prompt
  double pssKb = -1;
  double cpuPercent = -1;  // of one core, each, while it sits at its prompt
};

// DOSBox instances without a screen or sound, each running one command at
// its prompt and waiting there, as an emulated door would wait for a key.
// Their configuration is written in `base`, not in the user's home.
EmulatorAnchor MeasureDosbox(const std::string& base, int count) {
  EmulatorAnchor anchor;
  if (access(kDosbox, X_OK) != 0) return anchor;
  std::vector<pid_t> pids;
  std::vector<double> starts;
  for (int i = 0; i < count; ++i) {
    const std::string folder = base + "/dosbox" + std::to_string(i);
    mkdir(folder.c_str(), 0755);
    const std::string ready = folder + "/READY.TXT";
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("HOME", base.c_str(), 1);
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      const int nothing = open("/dev/null", O_RDWR);
      dup2(nothing, 0);
      dup2(nothing, 1);
      dup2(nothing, 2);
      const std::string mount = "mount c " + folder;
      execl(kDosbox, kDosbox, "-c", mount.c_str(), "-c", "c:", "-c", "echo ready> READY.TXT",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    pids.push_back(pid);
    const Clock::time_point limit = start + std::chrono::seconds(30);
    while (access(ready.c_str(), F_OK) != 0 && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (access(ready.c_str(), F_OK) == 0) starts.push_back(Ms(Clock::now() - start));
  }
  double pss = 0;
  for (pid_t pid : pids) pss += static_cast<double>(RollupKb(pid, "Pss"));
  anchor.count = count;
  anchor.startMs = Percentile(starts, 50);
  anchor.pssKb = pss / count;
  anchor.cpuPercent = CpuPercent(pids, kAnchorCpuSeconds) / count;
  for (pid_t pid : pids) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  return anchor;
}

// --- what the benchmark's own end of a connection costs ---

// Slab (kB) that one end of a loopback TCP connection takes, watched by an
// epoll as the callers' ends are.  Each caller's connection has the
// benchmark's end on this machine too, which a caller from elsewhere would
// not put there; this is taken off a node's share.
double ConnectionEndSlabKb(int count) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 4096) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(listener);
    return 0;
  }
  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  std::vector<int> ends;
  const long before = ReadKernelMemory().slab;
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) break;
    const int accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    ends.push_back(fd);
    ends.push_back(accepted);
  }
  const long after = ReadKernelMemory().slab;
  for (int fd : ends) close(fd);
  close(epoll);
  close(listener);
  return ends.empty() ? 0 : static_cast<double>(after - before) / static_cast<double>(ends.size());
}

// --- the run ---

struct Options {
  int callers = 10000;
  int answering = 1000;
  int drops = 10000;
  int window = 10;     // seconds of callers answering
  int cpuWindow = 60;  // seconds of quiet in which the waiting callers' CPU is counted
  int hold = 0;        // seconds to wait with every caller up before measuring, to look at the server by hand
};

void Row(const std::string& figure, const std::string& result, const std::string& goal, const std::string& anchor) {
  std::printf("%-58s %-22s %-22s %s\n", figure.c_str(), result.c_str(), goal.c_str(), anchor.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const char* usage =
      "usage: server_bench [--callers=10000] [--answering=1000] [--drops=10000] [--window=10] [--cpu-window=60]\n"
      "                    [--hold=SECONDS]\n";
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    bool known = false;
    const auto value = [&](const char* name, int& out) {
      const std::string prefix = std::string(name) + "=";
      if (a.rfind(prefix, 0) != 0) return;
      out = std::atoi(a.c_str() + prefix.size());
      known = true;
    };
    value("--callers", options.callers);
    value("--answering", options.answering);
    value("--drops", options.drops);
    value("--window", options.window);
    value("--cpu-window", options.cpuWindow);
    value("--hold", options.hold);
    if (a == "--help" || a == "-h") {
      std::fputs(usage, stdout);
      return 0;
    }
    // A mistyped option would otherwise cost a whole run of the defaults.
    if (!known) {
      std::fprintf(stderr, "server_bench: unknown option %s\n%s", a.c_str(), usage);
      return 2;
    }
  }
  options.answering = std::min(options.answering, options.callers);
  signal(SIGPIPE, SIG_IGN);
  const std::string limitNotes = RaiseLimits(options.callers);

  char pattern[] = "/tmp/orvandiq-server-bench-XXXXXX";
  const std::string folder = mkdtemp(pattern);
  const std::string questions = folder + "/BWORVAND.DAT";
  {
    std::ifstream in(ORVANDIQ_SAMPLE_QUESTION_FILE, std::ios::binary);
    std::ofstream(questions, std::ios::binary) << in.rdbuf();
  }
  std::printf("server bench in %s, %ld cores; %s; the server runs as %s\n", folder.c_str(),
              sysconf(_SC_NPROCESSORS_ONLN), limitNotes.empty() ? "limits as they are" : limitNotes.c_str(),
              geteuid() == 0 && getpwnam("nobody") ? "nobody" : "this user");

  const ExecAnchor anchor = MeasureExecDoor(ORVANDIQ_DOOR, questions, folder, 20);
  const EmulatorAnchor emulator = MeasureDosbox(folder, 4);
  const double callerEndKb = ConnectionEndSlabKb(2000);

  const int sampleTelnet = 1000;
  const int sampleRlogin = 1000;
  // Run by root, the server runs as nobody, as a sysop runs it for the internet.
  const passwd* nobody = geteuid() == 0 ? getpwnam("nobody") : nullptr;
  const std::string user = nobody ? "nobody" : "";
  if (nobody && chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
    std::printf("cannot give the folder to nobody: %s\n", std::strerror(errno));
    RemoveFolder(folder);
    return 1;
  }
  Server server = StartServer(ORVANDIQ_SERVER, folder, options.callers + sampleTelnet + sampleRlogin + 64, user);
  if (server.telnet < 0) {
    std::printf("the server did not start:\n%s\n", server.Journal().c_str());
    RemoveFolder(folder);
    return 1;
  }
  const pid_t launcher = LauncherOf(server);
  // Its spares up, the launcher holds what it holds while it waits.
  for (int i = 0; i < 1000 && SparesOf(launcher) < kSpares; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const int serverFdsAtStart = OpenDescriptors(server.pid);
  const int launcherFdsAtStart = OpenDescriptors(launcher);

  // --- all callers up, each at a question ---
  const KernelMemory kernelBefore = ReadKernelMemory();
  CallerLoop loop;
  std::vector<double> rampPrompt;
  int atQuestion = 0;
  int opened = 0;
  int failedConnects = 0;
  std::string stoppedBy;
  std::map<int, int> numbers;  // fd -> caller number
  const Clock::time_point rampStart = Clock::now();
  const Clock::time_point rampEnd = rampStart + std::chrono::seconds(600);
  constexpr int kRampBatch = 200;
  while (atQuestion < options.callers && Clock::now() < rampEnd) {
    while (opened - atQuestion < kRampBatch && opened < options.callers) {
      const int fd = loop.Connect(server.telnet, Caller::Kind::kTelnet);
      if (fd < 0) {
        stoppedBy = std::string("connect: ") + std::strerror(errno);
        ++failedConnects;
        break;
      }
      numbers[fd] = opened++;
    }
    if (!stoppedBy.empty() && opened - atQuestion == 0) break;
    loop.Serve(100, [&](Caller& caller) {
      if (caller.step == 0 && caller.received > 0 && caller.seen.find(kNamePrompt) != std::string::npos) {
        rampPrompt.push_back(Ms(Clock::now() - caller.started));
      }
      if (StepToQuestion(loop, caller, numbers[caller.fd])) ++atQuestion;
      if (caller.closed && !caller.atQuestion) {
        stoppedBy = "the server closed a caller before the question: " + caller.seen.substr(0, 80);
        loop.Drop(caller.fd);
        --opened;
      }
    });
    if (!stoppedBy.empty() && failedConnects > 100) break;
  }
  const double rampSeconds = std::chrono::duration<double>(Clock::now() - rampStart).count();
  if (options.hold > 0) {
    std::printf("holding %d callers at their question for %d s: the server's folder is %s\n", atQuestion, options.hold,
                folder.c_str());
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(options.hold));
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));

  // --- memory per waiting node ---
  // What the kernel took on for them, read before the benchmark's own look
  // at /proc makes the kernel hold an entry for every process.
  const KernelMemory kernelAfter = ReadKernelMemory();
  std::vector<pid_t> nodes = NodesOf(launcher);
  const long serverPss = RollupKb(server.pid, "Pss");
  const long launcherPss = RollupKb(launcher, "Pss");
  double pss = 0, privateDirty = 0, rss = 0;
  for (pid_t pid : nodes) {
    pss += static_cast<double>(RollupKb(pid, "Pss"));
    privateDirty += static_cast<double>(RollupKb(pid, "Private_Dirty"));
    rss += static_cast<double>(RollupKb(pid, "Rss"));
  }
  const double nodeCount = std::max<double>(1, static_cast<double>(nodes.size()));
  // A node's share of what the kernel took on.
  const double pageTablesKb = static_cast<double>(kernelAfter.pageTables - kernelBefore.pageTables) / nodeCount;
  const double stackKb = static_cast<double>(kernelAfter.kernelStacks - kernelBefore.kernelStacks) / nodeCount;
  const double slabKb = static_cast<double>(kernelAfter.slab - kernelBefore.slab) / nodeCount - callerEndKb;
  const double otherKb = static_cast<double>((kernelAfter.vmalloc - kernelBefore.vmalloc) -
                                             (kernelAfter.kernelStacks - kernelBefore.kernelStacks)) /
                         nodeCount;
  const double wholeKb = pss / nodeCount + pageTablesKb + stackKb + slabKb + otherKb;

  // --- CPU of all waiting callers over a quiet window ---
  std::vector<pid_t> everyone = ChildrenOf(launcher);  // the zygote and the spares too
  everyone.push_back(server.pid);
  everyone.push_back(launcher);
  const double cpuPercent = CpuPercent(everyone, options.cpuWindow);

  // --- the name prompt and the RLogin banner with every node up ---
  std::vector<double> promptLatency;
  for (int i = 0; i < sampleTelnet; ++i) {
    const int fd = loop.Connect(server.telnet, Caller::Kind::kTelnet);
    if (fd < 0) break;
    Caller& caller = loop.Get(fd);
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
    bool done = false;
    while (!done && Clock::now() < limit) {
      loop.Serve(50, [&](Caller& c) {
        if (c.fd == fd && c.seen.find(kNamePrompt) != std::string::npos) done = true;
      });
    }
    if (done) promptLatency.push_back(Ms(Clock::now() - caller.started));
    loop.Drop(fd);
  }
  std::vector<double> bannerLatency;
  for (int i = 0; i < sampleRlogin; ++i) {
    const int fd = loop.Connect(server.rlogin, Caller::Kind::kRlogin);
    if (fd < 0) break;
    Caller& caller = loop.Get(fd);
    const std::string handshake =
        std::string("\0", 1) + "Banner " + std::to_string(i) + std::string("\0x\0ansi-bbs/38400\0", 18);
    bool sent = false;
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(5);
    Clock::time_point banner{};
    while (banner == Clock::time_point{} && Clock::now() < limit) {
      if (!sent) {
        loop.Send(caller, handshake);
        sent = true;
      }
      loop.Serve(50, [&](Caller& c) {
        // The first byte after the NUL that takes the hand-shake.
        if (c.fd == fd && c.received >= 2 && banner == Clock::time_point{}) banner = Clock::now();
      });
    }
    if (banner != Clock::time_point{}) bannerLatency.push_back(Ms(banner - caller.started));
    loop.Drop(fd);
  }
  // The three sleepers a caller's way to the banner wakes, with every node up.
  const double wakeUpsMs = WakeUpRingMicroseconds(3, 1000, 1) / 1000;

  // --- key to verdict: callers answering once a second ---
  std::vector<int> answering;
  for (auto& [fd, caller] : loop.All()) {
    if (caller.atQuestion && static_cast<int>(answering.size()) < options.answering) answering.push_back(fd);
  }
  std::vector<double> verdictLatency;
  std::vector<Clock::time_point> nextKey(answering.size());
  const Clock::time_point answerStart = Clock::now();
  for (std::size_t i = 0; i < answering.size(); ++i) {
    nextKey[i] = answerStart + std::chrono::microseconds(static_cast<long>(1e6 * i / answering.size()));
  }
  std::map<int, std::size_t> answeringIndex;
  for (std::size_t i = 0; i < answering.size(); ++i) answeringIndex[answering[i]] = i;
  const Clock::time_point answerEnd = answerStart + std::chrono::seconds(options.window);
  while (Clock::now() < answerEnd) {
    const Clock::time_point now = Clock::now();
    for (std::size_t i = 0; i < answering.size(); ++i) {
      Caller& caller = loop.Get(answering[i]);
      if (caller.atQuestion && !caller.waitingVerdict && now >= nextKey[i]) {
        caller.keySent = Clock::now();
        caller.waitingVerdict = true;
        caller.atQuestion = false;
        loop.Send(caller, std::string(1, "1234"[i % 4]));
        nextKey[i] += std::chrono::seconds(1);
      }
    }
    loop.Serve(1, [&](Caller& caller) {
      if (caller.waitingVerdict &&
          (CallerLoop::Saw(caller, "You are right!") || CallerLoop::Saw(caller, "Sorry, you are wrong!"))) {
        verdictLatency.push_back(Ms(Clock::now() - caller.keySent));
        caller.waitingVerdict = false;
      }
      if (!caller.waitingVerdict && !caller.atQuestion && CallerLoop::Saw(caller, kAnswerPrompt)) {
        caller.atQuestion = true;
      }
    });
  }

  // --- every caller hangs up; the nodes end ---
  std::vector<int> all;
  for (auto& [fd, caller] : loop.All()) all.push_back(fd);
  for (int fd : all) loop.Drop(fd);
  const auto waitForNoNodes = [&](int seconds) {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(seconds);
    while (!NodesOf(launcher).empty() && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return NodesOf(launcher).size();
  };
  const std::size_t leftAfterHangUp = waitForNoNodes(120);

  // --- connections dropped at random points ---
  std::mt19937 random(13);
  int dropsDone = 0;
  int dropsOpened = 0;
  int winners = 0;
  constexpr int kDropsAtOnce = 200;
  constexpr int kWinnersPlaying = 60;  // callers who play to the top ten and drop around the entry
  const Clock::time_point dropEnd = Clock::now() + std::chrono::seconds(300);
  while (dropsDone < options.drops && Clock::now() < dropEnd) {
    while (dropsOpened - dropsDone < kDropsAtOnce && dropsOpened < options.drops) {
      const int fd = loop.Connect(server.telnet, Caller::Kind::kTelnet);
      if (fd < 0) break;
      Caller& caller = loop.Get(fd);
      const bool winner = dropsOpened < kWinnersPlaying;
      // Steps: 0 connected, 1 prompt seen, 2 part of a name sent, 3 named,
      // 4 at the ANSI question, 5 at a question, 6 answered, 7 at the top-ten entry.
      caller.dropAtStep = winner ? 6 + static_cast<int>(random() % 3) : static_cast<int>(random() % 7);
      caller.answersLeft = winner ? 20 : 1 + static_cast<int>(random() % 3);
      numbers[fd] = dropsOpened++;
      if (caller.dropAtStep == 0) {
        loop.Drop(fd);
        ++dropsDone;
      }
    }
    std::vector<int> finished;
    loop.Serve(20, [&](Caller& caller) {
      const auto drop = [&] { finished.push_back(caller.fd); };
      if (caller.closed) return drop();
      if (caller.step == 0 && CallerLoop::Saw(caller, kNamePrompt)) {
        caller.step = 1;
        if (caller.dropAtStep == 1) return drop();
        loop.Send(caller, "Dro");
        caller.step = 2;
        if (caller.dropAtStep == 2) return drop();
        loop.Send(caller, "pped " + std::to_string(numbers[caller.fd]) + "\r");
        caller.step = 3;
        if (caller.dropAtStep == 3) return drop();
      }
      if (caller.step == 3 && CallerLoop::Saw(caller, kAnsiQuestion)) {
        caller.step = 4;
        if (caller.dropAtStep == 4) return drop();
        loop.Send(caller, "n");
      }
      while (caller.step >= 4 && caller.step < 7 && CallerLoop::Saw(caller, kAnswerPrompt)) {
        caller.step = 5;
        if (caller.dropAtStep == 5) return drop();
        if (caller.answersLeft-- > 0) {
          loop.Send(caller, "1");  // every question of the bench's file? no: any answer counts toward the twenty
          caller.step = 6;
        } else {
          loop.Send(caller, "Q");
          caller.step = 7;
        }
      }
      if (caller.step == 6 && caller.dropAtStep == 6 && caller.answersLeft <= 0) return drop();
      if (caller.step == 7 && CallerLoop::Saw(caller, kEnterPrompt)) {
        ++winners;
        if (caller.dropAtStep <= 7) return drop();  // at the entry prompt
        loop.Send(caller, "\r");
      }
    });
    for (int fd : finished) {
      loop.Drop(fd);
      ++dropsDone;
    }
  }
  std::vector<int> rest;
  for (auto& [fd, caller] : loop.All()) rest.push_back(fd);
  for (int fd : rest) {
    loop.Drop(fd);
    ++dropsDone;
  }
  const std::size_t leftAfterDrops = waitForNoNodes(120);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const int serverFdsAtEnd = OpenDescriptors(server.pid);
  const int launcherFdsAtEnd = OpenDescriptors(launcher);
  const std::string journal = server.Journal();
  const auto count = [&](const std::string& text) {
    int n = 0;
    for (std::size_t at = journal.find(text); at != std::string::npos; at = journal.find(text, at + 1)) ++n;
    return n;
  };
  // A node's lines, one each: "node 7 start: ..." and "node 7 end: exit 0, normal end: ...".
  const auto lines = [&](const std::string& what) {
    const std::regex line("\\]: node [0-9]+ " + what + ": ");
    return static_cast<int>(
        std::distance(std::sregex_iterator(journal.begin(), journal.end(), line), std::sregex_iterator()));
  };
  const int starts = lines("start");
  const int ends = lines("end");
  const int abnormal = count("killed by signal");
  // The bulletins are whole: ten entries between the list's own lines, no temporary left.
  const std::string bulletins = ReadFile(folder + "/BWORVAND.BBS");
  const int entries = static_cast<int>(std::count(bulletins.begin(), bulletins.end(), '%'));
  int temporaries = 0;
  DIR* dir = opendir(folder.c_str());
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.find(".$") != std::string::npos || name.find(".tmp") != std::string::npos ||
        name.find(".new") != std::string::npos) {
      ++temporaries;
    }
  }
  closedir(dir);

  kill(server.pid, SIGTERM);
  int status = 0;
  waitpid(server.pid, &status, 0);
  const bool launcherGone = kill(launcher, 0) != 0;

  // --- the figures ---
  std::printf("\n");
  Row("figure", "result", "goal", "anchor in the same run");
  const bool dosbox = emulator.count > 0;
  Row("callers connected at once, each at a question", std::to_string(atQuestion), std::to_string(options.callers),
      "exec'd door: " + std::to_string(anchor.count) + " measured; DOSBox: " +
          (dosbox ? std::to_string(emulator.count) + " measured" : std::string("not installed")));
  if (atQuestion < options.callers) {
    std::printf("  stopped at %d callers: %s\n", atQuestion, stoppedBy.empty() ? "time ran out" : stoppedBy.c_str());
  }
  Row("  (time to bring them all to a question)", Fixed(rampSeconds, 1, " s"), "-", "-");
  Row("memory per waiting node (PSS)", Fixed(pss / nodeCount, 0, " kB"), "<= 256 kB",
      "exec'd door: " + Fixed(anchor.pssKb, 0, " kB") + " PSS (" + Fixed(anchor.rssKb / 1024, 1, " MB") + " RSS)" +
          (dosbox ? "; DOSBox: " + Fixed(emulator.pssKb / 1024, 1, " MB") + " PSS" : ""));
  Row("a node's whole cost to the system", Fixed(wholeKb, 0, " kB"), "<= 200 kB",
      "PSS + page tables " + Fixed(pageTablesKb, 0, "") + " + kernel stack " + Fixed(stackKb, 0, "") + " + slab " +
          Fixed(slabKb, 0, "") + " + other kernel " + Fixed(otherKb, 0, " kB"));
  Row("  (slab of the benchmark's own end of each connection, left out)", Fixed(callerEndKb, 1, " kB"), "-",
      "measured on 2000 loopback connections");
  Row("  private dirty per node / RSS per node",
      Fixed(privateDirty / nodeCount, 0, " kB") + " / " + Fixed(rss / nodeCount / 1024, 1, " MB"), "-",
      std::to_string(nodes.size()) + " nodes read");
  Row("  server / launcher PSS",
      Fixed(static_cast<double>(serverPss), 0, " kB") + " / " + Fixed(static_cast<double>(launcherPss), 0, " kB"), "-",
      "with every node up");
  Row("CPU of all waiting callers, in total (" + std::to_string(options.cpuWindow) + " s window)",
      Fixed(cpuPercent, 4, " % of a core"), "<= 1 % of one core",
      "each: exec'd door " + Fixed(anchor.cpuPercent, 4, " %") +
          (dosbox ? ", DOSBox " + Fixed(emulator.cpuPercent, 1, " %") : std::string()));
  Row("connect to the name prompt, " + std::to_string(atQuestion) + " nodes up (p50 / p99)",
      Fixed(Percentile(promptLatency, 50), 2, "") + " / " + Fixed(Percentile(promptLatency, 99), 2, " ms"),
      "<= 1 / <= 10 ms", "exec'd door to its first byte: " + Fixed(anchor.firstByteMs, 2, " ms"));
  Row("connect to the banner after RLogin, nodes up (p50 / p99)",
      Fixed(Percentile(bannerLatency, 50), 2, "") + " / " + Fixed(Percentile(bannerLatency, 99), 2, " ms"),
      "<= 0.5 / <= 5 ms",
      std::to_string(bannerLatency.size()) +
          " callers; 3 sleeping processes woken in turn: " + Fixed(wakeUpsMs, 2, " ms") +
          (dosbox ? "; DOSBox to its prompt: " + Fixed(emulator.startMs, 0, " ms") : std::string()));
  Row("  (name prompt while the callers came in, p50 / p99)",
      Fixed(Percentile(rampPrompt, 50), 2, "") + " / " + Fixed(Percentile(rampPrompt, 99), 2, " ms"), "-",
      std::to_string(kRampBatch) + " connecting at a time");
  Row("key to verdict, " + std::to_string(answering.size()) + " callers answering once a second (p50 / p99)",
      Fixed(Percentile(verdictLatency, 50), 2, "") + " / " + Fixed(Percentile(verdictLatency, 99), 2, " ms"),
      "p99 <= 10 ms", std::to_string(verdictLatency.size()) + " verdicts");
  Row("connections dropped at random points", std::to_string(dropsDone), std::to_string(options.drops),
      std::to_string(winners) + " reached the top-ten entry");
  Row("  nodes left after the drops / after the hang-ups",
      std::to_string(leftAfterDrops) + " / " + std::to_string(leftAfterHangUp), "0 / 0",
      std::to_string(starts) + " nodes started, " + std::to_string(ends) + " ended, " + std::to_string(abnormal) +
          " killed");
  Row("  server / launcher descriptors, start -> end",
      std::to_string(serverFdsAtStart) + " -> " + std::to_string(serverFdsAtEnd) + " / " +
          std::to_string(launcherFdsAtStart) + " -> " + std::to_string(launcherFdsAtEnd),
      "unchanged", "-");
  Row("  bulletins whole: entries / temporaries left", std::to_string(entries) + " / " + std::to_string(temporaries),
      "10 / 0", "BWORVAND.BBS");
  Row("  server exit code / launcher gone",
      std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + " / " + (launcherGone ? "yes" : "no"), "0 / yes",
      "-");
  RemoveFolder(folder);
  return 0;
}
