#include "apps/orvandiq-server/door_server.h"

#include <dirent.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <set>
#include <unordered_map>
#include <vector>

#include "apps/orvandiq-server/adopted_nodes.h"
#include "apps/orvandiq-server/admission.h"
#include "apps/orvandiq-server/caller_name.h"
#include "apps/orvandiq-server/farewells.h"
#include "apps/orvandiq-server/listen_socket.h"
#include "apps/orvandiq-server/login.h"
#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/node.h"
#include "apps/orvandiq-server/node_launcher.h"
#include "apps/orvandiq-server/process_end.h"
#include "apps/orvandiq-server/server_user.h"
#include "apps/orvandiq-server/ssh_logins.h"
#include "apps/orvandiq-server/status_text.h"
#include "apps/orvandiq-server/proxy_address.h"
#include "apps/orvandiq-server/sysop_tools.h"
#include "apps/orvandiq-server/systemd_sockets.h"
#include "platform/lines/websocket_http.h"
#include "net/web/websocket_stream.h"
#include "platform/pc/journal.h"
#include "platform/ssh/ssh_host_key.h"
#include "platform/ssh/ssh_session.h"
#include "platform/pc/visit_journal.h"
#include "web/web_page.h"

namespace server {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::size_t kQuestionRecord = 247;
constexpr std::size_t kDosNameLimit = 8;
constexpr int kRloginHandshakeSeconds = 10;
constexpr int kStatusWaitMs = 1000;
constexpr int kEndStepSeconds = 10;  // between the steps that end the games left at a stop
constexpr int kAcceptsPerWake = 256;
namespace close_code = net::websocket_close;

// What a caller is told as the server ends the call: the words, and for a
// browser the WebSocket's close, whose code the page shows as the ending.
struct Farewell {
  std::string_view words;
  std::uint16_t code = close_code::kNormal;
  std::string_view reason;
};
constexpr Farewell kLeft{};
constexpr Farewell kBusy{"All lines are busy, please call again later.\r\n", close_code::kTryAgainLater,
                         "all lines are busy"};
constexpr Farewell kTooMany{"Too many connections from your address, please call again later.\r\n",
                            close_code::kTooManyFromAddress, "too many connections from your address"};
constexpr Farewell kTimedOut{"\r\nGoodbye\r\n", close_code::kNoName, "no name was given in time"};
constexpr Farewell kStopping{"\r\nThe server is stopping.  Goodbye\r\n", close_code::kGoingAway,
                             "the server is stopping"};
constexpr Farewell kFault{"\r\nThe server cannot take the call just now.\r\n", close_code::kTryAgainLater,
                          "the server cannot take the call"};

enum class Handler : std::uint32_t {
  kListener, kPage, kLogin, kNode, kLauncher, kSysopListener, kSysop, kSignal, kFarewell, kAdopted, kSshLogin
};

std::uint64_t Tag(Handler handler, int fd) {
  return static_cast<std::uint64_t>(handler) << 32 | static_cast<std::uint32_t>(fd);
}

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The file `name` in `folder`, in any letter case; empty when there is none.
std::string FindInFolder(const std::string& folder, const char* name) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* entry = readdir(dir)) {
    if (SameName(entry->d_name, name)) {
      found = entry->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

// The /P argument every node is given: the shared top-ten files on the
// drive each node maps to their folder.  So the door, which matches every
// folder of a DOS path in any letter case, reads no folder on the way, and a
// node's sandbox lets it read the bulletin folder alone.
bool BulletinPath(const ServerOptions& options, NodeSettings& settings, std::string& error) {
  std::string path = options.bulletins.empty() ? "BWORVAND" : options.bulletins;
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  if (name.empty() || name.size() > kDosNameLimit || name.find('.') != std::string::npos) {
    error = "--bulletins ends in a base name of 1 to 8 characters without an extension, not '" + name + "'";
    return false;
  }
  const std::string unixDirectory =
      directory.empty() || directory[0] != '/' ? settings.folder + "/" + directory : directory;
  char resolved[PATH_MAX];
  struct stat info {};
  if (!realpath(unixDirectory.c_str(), resolved) || stat(resolved, &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "the bulletin folder " + unixDirectory + " does not exist";
    return false;
  }
  settings.bulletinFolder = resolved;
  settings.bulletinName = name;
  settings.bulletins = std::string(1, kBulletinDrive) + ":\\" + name;
  return true;
}

bool PrepareSettings(const ServerOptions& options, NodeSettings& settings, std::string& error) {
  char resolved[PATH_MAX];
  if (!realpath(options.folder.c_str(), resolved)) {
    error = "no folder " + options.folder + ": " + std::strerror(errno);
    return false;
  }
  settings.folder = resolved;
  settings.questionFile = FindInFolder(settings.folder, "BWORVAND.DAT");
  struct stat info {};
  const std::string questions = settings.folder + "/" + settings.questionFile;
  if (settings.questionFile.empty() || stat(questions.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    error = "no question file BWORVAND.DAT in " + settings.folder + " (make one with orvq build)";
    return false;
  }
  if (info.st_size == 0 || static_cast<std::size_t>(info.st_size) % kQuestionRecord != 0) {
    error = questions + " is not a question file: its size is no whole number of 247-byte records";
    return false;
  }
  settings.limitsFile = FindInFolder(settings.folder, "BWORVAND.LMT");
  // The node folders hold the callers' names: the server user's alone.
  const std::string nodes = settings.folder + "/nodes";
  if (mkdir(nodes.c_str(), 0700) != 0 && (errno != EEXIST || chmod(nodes.c_str(), 0700) != 0)) {
    error = "cannot make " + nodes + " the server user's alone: " + std::strerror(errno);
    return false;
  }
  if (!BulletinPath(options, settings, error)) return false;
  settings.security = options.security;
  settings.minutes = options.minutes;
  settings.rate = options.rate;
  settings.doorArguments = options.doorArguments;
  settings.journalFile = options.logFile;
  settings.sshAskName = options.sshAskName;
  settings.sshCharset = options.sshCharset;
  settings.loginSeconds = options.loginSeconds;
  settings.loginIdleSeconds = options.loginIdleSeconds;
  return true;
}

// What every SSH caller's node needs of the server: the host key, made on
// the first start, and the server's side of a session made from it.  Both
// are made before the launcher is forked, so every node has them in its
// memory and none opens the key file.
struct SshEndpoint {
  std::unique_ptr<platform::SshHostKey> key;
  std::unique_ptr<platform::SshHost> host;
};

bool PrepareSsh(const ServerOptions& options, NodeSettings& settings, SshEndpoint& ssh, std::string& error) {
  if (!options.ssh) return true;
  std::string path = options.sshHostKey.empty() ? "ssh_host_ed25519_key" : options.sshHostKey;
  if (path[0] != '/') path = settings.folder + "/" + path;
  bool made = false;
  ssh.key = platform::SshHostKey::LoadOrMake(path, true, made, error);
  if (!ssh.key) return false;
  ssh.host = platform::SshHost::Make(*ssh.key, error);
  if (!ssh.host) return false;
  settings.sshHost = ssh.host.get();
  platform::JournalLine(std::string(made ? "SSH host key made: " : "SSH host key: ") + path + " (" +
                        platform::SshHostKey::kType + " " + ssh.key->Fingerprint() + ")");
  return true;
}

// Room for every caller's descriptors: a node's control channel, a login's
// connection and a farewell's each take one.  Done while the server may
// still be root, which may raise the ceiling too; gives what the journal
// should say when the system allows fewer.
std::string RaiseDescriptorLimit(int nodes, int logins) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  const rlim_t wanted = static_cast<rlim_t>(nodes) * 2 + static_cast<rlim_t>(logins) + Farewells::kMaxAtOnce + 256;
  if (limit.rlim_cur >= wanted) return {};
  rlimit raised = limit;
  raised.rlim_cur = std::min(std::max(wanted, limit.rlim_cur), limit.rlim_max);
  if (raised.rlim_cur < wanted) raised.rlim_cur = raised.rlim_max = wanted;  // root may raise the ceiling too
  if (setrlimit(RLIMIT_NOFILE, &raised) == 0) return {};
  raised.rlim_cur = limit.rlim_max;
  raised.rlim_max = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &raised);
  return "fault: only " + std::to_string(raised.rlim_cur) + " descriptors may be open; " + std::to_string(nodes) +
         " nodes want " + std::to_string(wanted);
}

// The number after `label` on the lowest screen row that shows it, or -1.
int NumberAfter(const ScreenImage& screen, std::string_view label) {
  for (int row = platform::ConsoleModel::kRows - 1; row >= 0; --row) {
    std::string text;
    for (int column = 0; column < platform::ConsoleModel::kColumns; ++column) {
      text.push_back(static_cast<char>(screen.cells[row][column][0]));
    }
    const std::size_t at = text.find(label);
    if (at == std::string::npos) continue;
    return std::atoi(text.c_str() + at + label.size());
  }
  return -1;
}

struct Listener {
  int fd = -1;
  ListenerChoice choice;
  platform::WebSite site;  // what a web listener serves
};

// A browser's HTTP connection to the web listener: a page load, or the
// WebSocket's upgrade, after which the connection is a caller at the login.
struct Page {
  std::unique_ptr<platform::WebHttpConnection> http;
  const Listener* listener = nullptr;
  std::string peer;          // the connection's own address: a proxy's, or the browser's
  std::uint32_t events = 0;  // what epoll watches for it
};

// Page loads open a few connections at once; more than this many at a time
// are refused, so a flood of requests cannot take the server's descriptors.
constexpr std::size_t kMaxPagesPerNode = 4;
constexpr std::size_t kMinPages = 64;

platform::MicroTime SteadyMicros(Clock::time_point when) {
  return static_cast<platform::MicroTime>(
      std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count());
}

struct Connection {
  int fd = -1;
  std::uint64_t serial = 0;
  const Listener* listener = nullptr;
  std::size_t listenerIndex = 0;
  std::string address;
  LoginTimes times;
  std::uint64_t keysSeen = 0;
  seconds idle{0};   // the login's idle time and whole time
  seconds whole{0};
  std::unique_ptr<Login> login;
  std::uint32_t events = 0;  // what epoll watches for it
  bool handingOff = false;   // named: the last output goes, then the node starts
};

struct Node {
  int number = 0;
  bool started = false;
  pid_t pid = 0;
  int control = -1;
  std::string name;
  std::string address;
  std::size_t listenerIndex = 0;  // whose per-address count it is in
  CallerKind kind = CallerKind::kTelnet;
  std::time_t since = 0;
  Clock::time_point startedAt;
  int right = -1;
  int wrong = -1;
  int endCode = -1;
  std::string endReason;
  std::vector<int> spies;
  // Started by a launcher that has ended since: no word of its end will
  // come from the launcher, and the closing of its channel is its end.
  bool orphaned = false;
};

struct PendingLaunch {
  NodeRequest request;
  int socketFd;
  int controlFd;
};

struct StatusRequest {
  int client;
  std::set<int> waiting;
  Clock::time_point deadline;
};

// The listeners, before anything else: bound here -- as root, when the
// server is started so, for ports below 1024 -- or taken from systemd.
bool OpenListeners(const ServerOptions& options, std::vector<Listener>& listeners, std::string& error) {
  const std::optional<ListenerChoice> choices[] = {options.telnet, options.rlogin, options.web, options.ssh};
  std::vector<HandedSocket> handed;
  const bool fromSystemd = std::any_of(std::begin(choices), std::end(choices),
                                       [](const auto& choice) { return choice && choice->fromSystemd; });
  if (fromSystemd && !TakeSystemdSockets(handed, error)) return false;
  for (const std::optional<ListenerChoice>& choice : choices) {
    if (!choice) continue;
    if (!choice->fromSystemd) {
      Listener listener{-1, *choice, {}};
      listener.fd = ListenTcp(choice->address, choice->port, listener.choice.port, error);
      if (listener.fd < 0) return false;
      listeners.push_back(std::move(listener));
      continue;
    }
    // Every socket of the kind's name: a unit may listen on several
    // addresses, IPv4 and IPv6 apart.
    const std::string kind = KindName(choice->kind);
    const auto ofKind = std::stable_partition(handed.begin(), handed.end(), [&](const auto& h) { return h.name != kind; });
    if (ofKind == handed.end()) {
      error = "--" + kind + "=systemd, but systemd passes no socket named " + kind +
              " (start the server through a .socket unit with FileDescriptorName=" + kind + ")";
      return false;
    }
    for (auto socket = ofKind; socket != handed.end(); ++socket) {
      Listener listener{socket->fd, *choice, {}};
      BoundAddress(listener.fd, listener.choice.address, listener.choice.port);
      listeners.push_back(std::move(listener));
    }
    handed.erase(ofKind, handed.end());
  }
  if (!handed.empty()) {
    error = "systemd passes a socket named '" + handed.front().name +
            "', which no --telnet=systemd, --rlogin=systemd, --ssh=systemd or --web=systemd takes";
    return false;
  }
  return true;
}

// What the journal says at every start about what keeps the server's
// callers from the machine, and where it falls short.
void JournalSafeguards(const NodeSettings& settings) {
  platform::JournalLine(NodeSandboxSummary(settings.sandbox));
  const std::string bulletins = settings.bulletinFolder == "/" ? "/" : settings.bulletinFolder + "/";
  if ((settings.folder + "/").rfind(bulletins, 0) == 0) {
    platform::JournalLine("the bulletins are in the server's folder " + settings.bulletinFolder +
                          ", so nodes may write all of it; --bulletins=FOLDER/NAME keeps them to a folder of "
                          "their own");
  }
  if (geteuid() == 0) {
    platform::JournalLine("the server runs as root: --user=NAME, or systemd's User=, gives that up once the ports "
                          "are open (and spares its nodes a system call filter each, which root's nodes need)");
  }
}

struct Deadline {
  Clock::time_point when;
  int fd;
  std::uint64_t serial;
  bool operator>(const Deadline& other) const { return when > other.when; }
};

class DoorServer {
 public:
  DoorServer(const ServerOptions& options, NodeSettings settings, std::unique_ptr<NodeLauncher> launcher,
             std::vector<Listener> listeners, std::string sshFingerprint)
      : options_(options), settings_(std::move(settings)), launcher_(std::move(launcher)),
        listeners_(std::move(listeners)), sshFingerprint_(std::move(sshFingerprint)) {
    for (int n = 1; n <= options_.nodes; ++n) freeNumbers_.insert(n);
  }

  int Run();

 private:
  bool Open();
  void Watch(int fd, Handler handler, std::uint32_t events);
  void Rewatch(Connection& connection, std::uint32_t events);
  void Forget(int fd);
  int TimeoutMs();
  void RunDeadlines();

  // callers at the prompt
  void Accept(const Listener& listener);
  // Whether the lines and its address let a caller in; a refused one is told and counted nowhere.
  // `nodesAtGrant`: whether a node is free is asked only when the login ends.
  bool Taken(int fd, const Listener& listener, const std::string& address, bool nodesAtGrant = false);
  // A caller's connection is taken if the lines and its address allow.
  void Admit(int fd, const Listener& listener, const std::string& address, std::string_view early = {});
  // A browser's connection before its upgrade, if its address has room.
  void TakePage(int fd, const Listener& listener);
  void OnPage(int fd, std::uint32_t events);
  // Acts on where a page's connection has got to.
  void PageMoved(int fd);
  void ForgetPage(std::unordered_map<int, Page>::iterator page);
  void Refuse(int fd, const Listener& listener, const std::string& address, const Farewell& farewell,
              const std::string& why);
  void OnLogin(int fd, std::uint32_t events);
  bool FlushLogin(Connection& connection);
  void UpdateLoginWatch(Connection& connection);
  void CloseLogin(int fd, const std::string& why, const Farewell& farewell = kLeft);
  void StartNode(int fd);
  void LaunchPending();
  // Callers at the name prompt, SSH callers in their nodes' hand-shakes among them.
  std::size_t AtLogin() const { return logins_.size() + sshLogins_.Count(); }
  // Whether the ANSI flag of a caller's drop file is set, by its terminal type.
  bool AnsiFor(const std::string& terminal) const;

  // SSH callers, whose nodes do their logins
  void AdmitSsh(int fd, const Listener& listener, const std::string& address);
  void OnSshLogin(int fd);
  // The node has named its caller: a node number for it, or last words.
  void GrantSshNode(SshLoginEntry& login, const LoginFacts& facts);
  void EndSshLogin(int control, const std::string& why);

  // nodes
  void OnNodeMessage(int fd);
  void OnLauncher(std::uint32_t events);
  void NodeStarted(const NodeStarted& started);
  // The node's process is known: journaled, and told of a stop under way.
  void NodeRunning(Node& node);
  void NodeReaped(const NodeReaped& reaped);
  // The node has ended (`how`: its exit code and reason).
  void NodeEnded(std::map<int, Node>::iterator found, const std::string& how);
  void LauncherLost();
  void TakeScreen(Node& node, const std::string& payload);
  Node* NodeByControl(int fd);

  // the sysop
  void AcceptSysop();
  void OnSysop(int fd);
  void CloseSysop(int fd);
  void StartStatus(int client);
  void FinishStatus(StatusRequest& request);
  std::string StatusText();
  void StartSpy(int client, int number);
  void StopSpy(int client);

  // life cycle
  void OnSignal();
  void BeginStop(const char* why);
  // Listeners closed, callers at the prompt told goodbye.
  void StopTakingCallers();
  // The games left once the drain time is over end step by step, each step
  // for the nodes the one before did not end: through the game's own end
  // at its next prompt, then a hang-up (the door's carrier-loss path), then
  // SIGTERM (its exit procedure), then SIGKILL.
  enum class EndStep { kPlaying, kGameEnd, kHangUp, kTerminate, kKill };
  void NextEndStep();
  void TakeEndStep(const Node& node, EndStep step);
  // A helper the server depends on cannot be had: the server ends non-zero
  // at once, so that its supervisor starts it anew; the games play on.
  void Fail(const std::string& why);
  bool Done() const {
    if (failed_) return AtLogin() == 0 && farewells_->Count() == 0;
    return stopping_ && AtLogin() == 0 && nodeCount_ == 0 && pending_.empty() && farewells_->Count() == 0;
  }

  const ServerOptions& options_;
  NodeSettings settings_;
  std::unique_ptr<NodeLauncher> launcher_;
  std::vector<Listener> listeners_;
  std::string sshFingerprint_;  // the SSH host key's, for status; empty without SSH
  SshLogins sshLogins_;
  std::unordered_map<int, int> nodeOfTicket_;  // a granted SSH caller's ticket -> its node
  int epoll_ = -1;
  std::unique_ptr<Farewells> farewells_;
  std::unique_ptr<AdoptedNodes> adopted_;
  int signals_ = -1;
  int sysopListener_ = -1;
  std::string sysopPath_;
  std::unordered_map<int, Page> pages_;
  std::unordered_map<std::string, int> pagesPerAddress_;
  std::unordered_map<int, Connection> logins_;
  std::priority_queue<Deadline, std::vector<Deadline>, std::greater<Deadline>> loginDeadlines_;
  std::uint64_t nextSerial_ = 1;
  std::unique_ptr<Admission> admission_;
  std::map<int, Node> nodes_;
  std::unordered_map<int, int> controlToNode_;
  int nodeCount_ = 0;
  std::set<int> freeNumbers_;
  std::deque<PendingLaunch> pending_;
  std::unordered_map<int, int> sysops_;  // client fd -> node spied on, 0 for none
  std::vector<StatusRequest> statusRequests_;
  bool stopping_ = false;
  std::optional<Clock::time_point> drainEnd_;
  EndStep endStep_ = EndStep::kPlaying;
  std::optional<Clock::time_point> nextEndStepAt_;
  bool failed_ = false;
};

bool DoorServer::Open() {
  std::string error;
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  farewells_ = std::make_unique<Farewells>(epoll_, static_cast<std::uint32_t>(Handler::kFarewell));
  // Nodes of an earlier server that still play keep their numbers.
  adopted_ = std::make_unique<AdoptedNodes>(epoll_, static_cast<std::uint32_t>(Handler::kAdopted));
  adopted_->Find(settings_.folder);
  for (int number : adopted_->Numbers()) freeNumbers_.erase(number);
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  signals_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);
  Watch(signals_, Handler::kSignal, EPOLLIN);
  Watch(launcher_->fd(), Handler::kLauncher, EPOLLIN);
  for (Listener& listener : listeners_) {
    if (listener.choice.kind != CallerKind::kWeb) continue;
    listener.site.assets = web::WebPageAssets();
    listener.site.origins = options_.webOrigins;
    if (listener.site.assets.empty()) {
      std::cerr << "orvandiq-server: --web: this server was built without the web page "
                   "(it needs npm, fonts-dejavu-core and fonttools to build)\n";
      return false;
    }
  }
  std::vector<int> perAddress;
  for (const Listener& listener : listeners_) perAddress.push_back(listener.choice.perAddress);
  admission_ = std::make_unique<Admission>(options_.logins, options_.nodes, perAddress, options_.trusted);
  // The sysop's socket is there before the journal says the server listens,
  // so whoever waits for that line can use status and spy at once.
  sysopPath_ = SysopSocketPath(settings_.folder);
  sysopListener_ = ListenSysop(sysopPath_, error);
  if (sysopListener_ < 0) {
    std::cerr << "orvandiq-server: " << error << "\n";
    return false;
  }
  Watch(sysopListener_, Handler::kSysopListener, EPOLLIN);
  for (const Listener& listener : listeners_) {
    Watch(listener.fd, Handler::kListener, EPOLLIN);
    platform::JournalLine(std::string("listening for ") + KindName(listener.choice.kind) + " callers on " +
            listener.choice.address + " port " + std::to_string(listener.choice.port) +
            (listener.choice.charset == net::Charset::kUtf8 ? " (UTF-8)" : "") +
            (listener.choice.fromSystemd ? " (from systemd)" : ""));
  }
  return true;
}

void DoorServer::Watch(int fd, Handler handler, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = Tag(handler, fd);
  epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void DoorServer::Rewatch(Connection& connection, std::uint32_t events) {
  if (connection.events == events) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = Tag(Handler::kLogin, connection.fd);
  epoll_ctl(epoll_, EPOLL_CTL_MOD, connection.fd, &event);
  connection.events = events;
}

void DoorServer::Forget(int fd) { epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

int DoorServer::Run() {
  if (!Open()) return 1;
  std::vector<epoll_event> events(1024);
  while (!Done()) {
    const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), TimeoutMs());
    if (ready < 0 && errno != EINTR) {
      platform::JournalLine(std::string("fault: waiting failed: ") + std::strerror(errno));
      break;
    }
    for (int i = 0; i < ready; ++i) {
      const auto handler = static_cast<Handler>(events[i].data.u64 >> 32);
      const int fd = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
      switch (handler) {
        case Handler::kListener:
          for (const Listener& listener : listeners_) {
            if (listener.fd == fd) Accept(listener);
          }
          break;
        case Handler::kPage:
          OnPage(fd, events[i].events);
          break;
        case Handler::kLogin:
          OnLogin(fd, events[i].events);
          break;
        case Handler::kNode:
          OnNodeMessage(fd);
          break;
        case Handler::kLauncher:
          OnLauncher(events[i].events);
          break;
        case Handler::kSysopListener:
          AcceptSysop();
          break;
        case Handler::kSysop:
          OnSysop(fd);
          break;
        case Handler::kSignal:
          OnSignal();
          break;
        case Handler::kFarewell:
          farewells_->OnReady(fd, events[i].events);
          break;
        case Handler::kSshLogin:
          OnSshLogin(fd);
          break;
        case Handler::kAdopted:
          if (const int number = adopted_->Ended(fd); number > 0 && number <= options_.nodes) {
            freeNumbers_.insert(number);
          }
          break;
      }
    }
    RunDeadlines();
  }
  for (auto& [fd, node] : sysops_) close(fd);
  close(sysopListener_);
  unlink(sysopPath_.c_str());
  platform::JournalLine(failed_ ? "server ended by a fault" : "server stopped");
  return failed_ ? 1 : 0;
}

int DoorServer::TimeoutMs() {
  std::optional<Clock::time_point> next;
  const auto consider = [&](Clock::time_point when) {
    if (!next || when < *next) next = when;
  };
  // A deadline of a login that has ended wakes nobody: a server whose
  // callers have all logged in sleeps until something happens.
  while (!loginDeadlines_.empty()) {
    const auto found = logins_.find(loginDeadlines_.top().fd);
    if (found != logins_.end() && found->second.serial == loginDeadlines_.top().serial) break;
    loginDeadlines_.pop();
  }
  if (!loginDeadlines_.empty()) consider(loginDeadlines_.top().when);
  for (const auto& [fd, page] : pages_) {
    const platform::MicroTime due = page.http->NextDeadline();
    if (due != platform::kNever) consider(Clock::time_point(std::chrono::microseconds(due)));
  }
  for (const StatusRequest& request : statusRequests_) consider(request.deadline);
  if (drainEnd_) consider(*drainEnd_);
  Clock::time_point farewell;
  if (farewells_->NextDeadline(farewell)) consider(farewell);
  if (nextEndStepAt_) consider(*nextEndStepAt_);
  if (const auto ssh = sshLogins_.NextDeadline()) consider(*ssh);
  if (!next) return -1;
  const auto wait = std::chrono::duration_cast<milliseconds>(*next - Clock::now()).count() + 1;
  return static_cast<int>(std::clamp<long>(wait, 0, 60'000));
}

void DoorServer::RunDeadlines() {
  const Clock::time_point now = Clock::now();
  std::vector<int> pagesDue;
  for (const auto& [fd, page] : pages_) {
    if (page.http->NextDeadline() <= SteadyMicros(now)) pagesDue.push_back(fd);
  }
  for (const int fd : pagesDue) {
    pages_.at(fd).http->OnTime(SteadyMicros(now));
    PageMoved(fd);
  }
  while (!loginDeadlines_.empty() && loginDeadlines_.top().when <= now) {
    const Deadline due = loginDeadlines_.top();
    loginDeadlines_.pop();
    const auto found = logins_.find(due.fd);
    if (found == logins_.end() || found->second.serial != due.serial) continue;  // gone already
    // A key since the deadline was set moves it on.
    const Connection& connection = found->second;
    const Clock::time_point deadline = LoginDeadline(connection.times, connection.idle, connection.whole);
    if (deadline > now) {
      loginDeadlines_.push({deadline, due.fd, due.serial});
      continue;
    }
    CloseLogin(due.fd, "the login timed out", kTimedOut);
  }
  farewells_->RunDeadlines(now);
  sshLogins_.KillOverdue(now);
  for (StatusRequest& request : statusRequests_) {
    if (request.deadline <= now) request.waiting.clear();
  }
  for (std::size_t i = 0; i < statusRequests_.size();) {
    if (statusRequests_[i].waiting.empty()) {
      StatusRequest request = statusRequests_[i];
      statusRequests_.erase(statusRequests_.begin() + static_cast<long>(i));
      FinishStatus(request);
    } else {
      ++i;
    }
  }
  if (drainEnd_ && *drainEnd_ <= now) {
    drainEnd_.reset();
    if (nodeCount_ > 0) {
      platform::JournalLine("the drain time is over: " + std::to_string(nodeCount_) + " games end at their next prompt");
    }
    if (endStep_ == EndStep::kPlaying) NextEndStep();
  }
  if (nextEndStepAt_ && *nextEndStepAt_ <= now) NextEndStep();
}

// --- callers at the prompt ---

void DoorServer::Accept(const Listener& listener) {
  for (int i = 0; i < kAcceptsPerWake; ++i) {
    const int fd = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        platform::JournalLine(std::string("fault: cannot take a caller: ") + std::strerror(errno));
      }
      return;
    }
    if (listener.choice.kind == CallerKind::kWeb) {
      TakePage(fd, listener);
      continue;
    }
    const std::string address = PeerAddress(fd);
    platform::JournalLine(std::string("connect: ") + KindName(listener.choice.kind) + " from " + address);
    if (listener.choice.kind == CallerKind::kSsh) {
      AdmitSsh(fd, listener, address);
    } else {
      Admit(fd, listener, address);
    }
  }
}

bool DoorServer::Taken(int fd, const Listener& listener, const std::string& address, bool nodesAtGrant) {
  const auto index = static_cast<std::size_t>(&listener - listeners_.data());
  const std::size_t inUse = nodesAtGrant ? 0 : static_cast<std::size_t>(nodeCount_) + adopted_->Count();
  switch (admission_->Arrive(index, address, AtLogin(), inUse)) {
    case Admission::Verdict::kNodesFull:
      Refuse(fd, listener, address, kBusy, "all " + std::to_string(options_.nodes) + " lines are busy");
      return false;
    case Admission::Verdict::kLoginsFull:
      Refuse(fd, listener, address, kBusy,
             "all " + std::to_string(options_.logins) + " places at the name prompt are taken");
      return false;
    case Admission::Verdict::kTooManyFromAddress:
      Refuse(fd, listener, address, kTooMany,
             std::to_string(admission_->From(index, address)) + " connections from the address already");
      return false;
    case Admission::Verdict::kTaken:
      break;
  }
  return true;
}

void DoorServer::Admit(int fd, const Listener& listener, const std::string& address, std::string_view early) {
  if (!Taken(fd, listener, address)) return;
  const auto index = static_cast<std::size_t>(&listener - listeners_.data());
  Connection& connection = logins_[fd];
  connection.fd = fd;
  connection.serial = nextSerial_++;
  connection.listener = &listener;
  connection.listenerIndex = index;
  connection.address = address;
  connection.login = std::make_unique<Login>(listener.choice.kind, listener.choice.charset);
  connection.login->Start();
  connection.times.connected = connection.times.lastKey = Clock::now();
  // An RLogin client sends its hand-shake at once: it has the short time alone.
  connection.whole = seconds(listener.choice.kind == CallerKind::kRlogin
                                 ? std::min(options_.loginSeconds, kRloginHandshakeSeconds)
                                 : options_.loginSeconds);
  connection.idle = listener.choice.kind == CallerKind::kRlogin ? connection.whole : seconds(options_.loginIdleSeconds);
  loginDeadlines_.push({LoginDeadline(connection.times, connection.idle, connection.whole), fd, connection.serial});
  connection.events = EPOLLIN;
  Watch(fd, Handler::kLogin, EPOLLIN);
  // What a browser sent right behind its upgrade request is the login's.
  while (!early.empty() && connection.login->ReadRoom() > 0) {
    const std::size_t n = std::min(early.size(), connection.login->ReadRoom());
    connection.login->Receive(reinterpret_cast<const std::uint8_t*>(early.data()), n);
    early.remove_prefix(n);
  }
  OnLogin(fd, 0);
}

void DoorServer::TakePage(int fd, const Listener& listener) {
  // A browser asks for the page before it opens the WebSocket; it is a
  // caller only once it has.  Until then no address may hold more than a few
  // places, so idle or dawdling connections from one address keep nobody
  // else out; a trusted proxy speaks for many and is bounded by the pool alone.
  std::string peer = PeerAddress(fd);
  const std::size_t maxPages = std::max(kMinPages, kMaxPagesPerNode * static_cast<std::size_t>(options_.nodes));
  if (pages_.size() >= maxPages) {
    platform::RefuseConnection(fd, 503, "the server has no room just now, please try again shortly");
    platform::JournalLine("refused: web from " + peer + ": all " + std::to_string(maxPages) +
                          " places for page loads are taken");
    return;
  }
  if (options_.perAddress > 0 && !IsTrustedProxy(peer, options_.trustedProxies)) {
    int& loading = pagesPerAddress_[peer];
    if (loading >= platform::kPageConnectionsPerAddress) {
      platform::RefuseConnection(fd, 429, "too many connections from your address");
      platform::JournalLine("refused: web from " + peer + ": " + std::to_string(loading) +
                            " page connections from the address already");
      return;
    }
    ++loading;
  }
  Page& page = pages_[fd];
  page.http = std::make_unique<platform::WebHttpConnection>(fd, listener.site, SteadyMicros(Clock::now()));
  page.listener = &listener;
  page.peer = std::move(peer);
  page.events = EPOLLIN;
  Watch(fd, Handler::kPage, EPOLLIN);
}

void DoorServer::ForgetPage(std::unordered_map<int, Page>::iterator page) {
  const auto counted = pagesPerAddress_.find(page->second.peer);
  if (counted != pagesPerAddress_.end() && --counted->second <= 0) pagesPerAddress_.erase(counted);
  pages_.erase(page);
}

void DoorServer::OnPage(int fd, std::uint32_t events) {
  const auto found = pages_.find(fd);
  if (found == pages_.end()) return;
  short revents = 0;
  if (events & EPOLLIN) revents |= POLLIN;
  if (events & EPOLLOUT) revents |= POLLOUT;
  if (events & EPOLLHUP) revents |= POLLHUP;
  if (events & EPOLLERR) revents |= POLLERR;
  found->second.http->OnTime(SteadyMicros(Clock::now()));
  if (found->second.http->state() != platform::WebHttpConnection::State::kClosed) {
    found->second.http->OnReady(fd, revents);
  }
  PageMoved(fd);
}

void DoorServer::PageMoved(int fd) {
  const auto found = pages_.find(fd);
  Page& page = found->second;
  switch (page.http->state()) {
    case platform::WebHttpConnection::State::kReading:
    case platform::WebHttpConnection::State::kAnswering: {
      const std::uint32_t events = (page.http->WantedEvents() & POLLIN) ? EPOLLIN : EPOLLOUT;
      if (events != page.events) {
        epoll_event event{};
        event.events = events;
        event.data.u64 = Tag(Handler::kPage, fd);
        epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
        page.events = events;
      }
      return;
    }
    case platform::WebHttpConnection::State::kClosed:
      // The connection has closed its socket, which leaves epoll with it.
      if (page.http->status() == 403) {
        const std::string* origin = page.http->request().Header("origin");
        platform::JournalLine("refused: web from " +
                              CallerAddress(page.peer, page.http->request(), options_.trustedProxies) +
                              ": the page at " + (origin ? *origin : std::string("?")) +
                              " may not open the WebSocket here");
      }
      ForgetPage(found);
      return;
    case platform::WebHttpConnection::State::kUpgraded: {
      Forget(fd);
      std::string early;
      page.http->TakeSocket(early);
      const Listener& listener = *page.listener;
      const std::string address = CallerAddress(page.peer, page.http->request(), options_.trustedProxies);
      platform::JournalLine("connect: web from " + address +
                            (address == page.peer ? "" : " (through the proxy " + page.peer + ")"));
      ForgetPage(found);
      Admit(fd, listener, address, early);
      return;
    }
  }
}

void DoorServer::Refuse(int fd, const Listener& listener, const std::string& address, const Farewell& farewell,
                        const std::string& why) {
  std::string bytes(farewell.words);
  // An RLogin client shows nothing before the byte that takes its hand-shake.
  if (listener.choice.kind == CallerKind::kRlogin) bytes.insert(bytes.begin(), '\0');
  if (listener.choice.kind == CallerKind::kWeb) {
    // The page shows the words, then the close that says why.
    Login words(CallerKind::kWeb, net::Charset::kCp437);
    words.Say(farewell.words);
    words.EndCall(farewell.code, farewell.reason);
    bytes.clear();
    while (!words.Output().Empty()) bytes += static_cast<char>(words.Output().Take());
  }
  farewells_->Add(fd, bytes, listener.choice.kind == CallerKind::kRlogin);
  platform::JournalLine(std::string("refused: ") + KindName(listener.choice.kind) + " from " + address + ": " + why);
}

bool DoorServer::FlushLogin(Connection& connection) {
  net::ByteRing& output = connection.login->Output();
  while (!output.Empty()) {
    std::size_t length = 0;
    const std::uint8_t* bytes = output.ReadSpan(length);
    const ssize_t sent = send(connection.fd, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent > 0) {
      output.Consume(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return false;
  }
  UpdateLoginWatch(connection);
  return true;
}

void DoorServer::UpdateLoginWatch(Connection& connection) {
  std::uint32_t events = 0;
  if (!connection.handingOff && connection.login->ReadRoom() > 0) events |= EPOLLIN;
  if (!connection.login->Output().Empty()) events |= EPOLLOUT;
  Rewatch(connection, events | EPOLLRDHUP);
}

void DoorServer::OnLogin(int fd, std::uint32_t events) {
  auto found = logins_.find(fd);
  if (found == logins_.end()) return;
  Connection& connection = found->second;
  if (events & EPOLLOUT) {
    if (!FlushLogin(connection)) {
      CloseLogin(fd, "the caller left at the login");
      return;
    }
  }
  if (connection.handingOff) {
    if (connection.login->Output().Empty()) StartNode(fd);
    return;
  }
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP)) {
    const std::size_t room = connection.login->ReadRoom();
    if (room > 0) {
      std::uint8_t buffer[1024];
      const ssize_t n = recv(fd, buffer, std::min(room, sizeof buffer), MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        CloseLogin(fd, "the caller left at the login");
        return;
      }
      if (n > 0) connection.login->Receive(buffer, static_cast<std::size_t>(n));
      if (connection.login->Keys() != connection.keysSeen) {
        connection.keysSeen = connection.login->Keys();
        connection.times.lastKey = Clock::now();
      }
    }
  }
  if (!FlushLogin(connection)) {
    CloseLogin(fd, "the caller left at the login");
    return;
  }
  switch (connection.login->outcome()) {
    case Login::Outcome::kGoingOn:
      break;
    case Login::Outcome::kFailed:
      CloseLogin(fd, connection.login->failure());
      break;
    case Login::Outcome::kNamed:
      if (stopping_) {
        CloseLogin(fd, "the server is stopping", kStopping);
        break;
      }
      connection.handingOff = true;
      if (connection.login->Output().Empty()) {
        StartNode(fd);
      } else {
        UpdateLoginWatch(connection);
      }
      break;
  }
}

void DoorServer::CloseLogin(int fd, const std::string& why, const Farewell& farewell) {
  auto found = logins_.find(fd);
  if (found == logins_.end()) return;
  Connection& connection = found->second;
  if (!farewell.words.empty()) connection.login->Say(farewell.words);
  connection.login->EndCall(farewell.code, farewell.reason);
  platform::JournalLine(std::string("login ended: ") + KindName(connection.listener->choice.kind) + " from " +
          connection.address + ": " + why);
  admission_->Leave(connection.listenerIndex, connection.address);
  Forget(fd);
  std::string words;
  for (net::ByteRing& output = connection.login->Output(); !output.Empty();) {
    words += static_cast<char>(output.Take());
  }
  farewells_->Add(fd, words);
  logins_.erase(found);
}

void DoorServer::StartNode(int fd) {
  auto found = logins_.find(fd);
  Connection& connection = found->second;
  const Login& login = *connection.login;
  // The node is taken now, at the login, and may have gone meanwhile.
  if (freeNumbers_.empty()) {
    CloseLogin(fd, "all " + std::to_string(options_.nodes) + " lines were busy at the login", kBusy);
    return;
  }
  PendingLaunch launch{};
  NodeRequest& request = launch.request;
  request.node = *freeNumbers_.begin();
  freeNumbers_.erase(freeNumbers_.begin());
  request.kind = login.kind();
  const std::string terminal = login.TerminalType();
  request.ansi = AnsiFor(terminal);
  std::snprintf(request.name, sizeof request.name, "%s", login.name().c_str());
  std::snprintf(request.address, sizeof request.address, "%s", connection.address.c_str());
  std::snprintf(request.terminal, sizeof request.terminal, "%s", terminal.c_str());
  request.stream = login.stream();
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    freeNumbers_.insert(request.node);
    CloseLogin(fd, std::string("fault: no control channel for a node: ") + std::strerror(errno), kFault);
    return;
  }
  std::string window;
  if (login.Columns() > 0) window = " " + std::to_string(login.Columns()) + "x" + std::to_string(login.Rows());
  platform::JournalLine("login: " + NameForPeople(login.name()) + ", " + KindName(login.kind()) + " from " + connection.address +
          (terminal.empty() ? "" : ", terminal " + terminal) + window);

  Node& node = nodes_[request.node];
  node = Node{};
  node.number = request.node;
  node.control = pair[0];
  node.name = login.name();
  node.address = connection.address;
  node.listenerIndex = connection.listenerIndex;
  node.kind = login.kind();
  node.since = std::time(nullptr);
  node.startedAt = Clock::now();
  controlToNode_[pair[0]] = request.node;
  ++nodeCount_;
  Watch(pair[0], Handler::kNode, EPOLLIN);

  launch.socketFd = fd;
  launch.controlFd = pair[1];
  Forget(fd);
  logins_.erase(found);
  pending_.push_back(launch);
  LaunchPending();
}

bool DoorServer::AnsiFor(const std::string& terminal) const {
  return options_.ansi == AnsiChoice::kYes ||
         (options_.ansi == AnsiChoice::kAuto && !terminal.empty() && strcasecmp(terminal.c_str(), "dumb") != 0);
}

// --- SSH callers ---

void DoorServer::AdmitSsh(int fd, const Listener& listener, const std::string& address) {
  // A refusal cannot be said in SSH without a hand-shake, which would cost
  // the server what the limits are there to save: the words go as plain
  // lines before the connection closes (ssh -v shows them).  That the lines
  // are busy is said inside the session, when the login asks for a node:
  // it is what an honest caller most often meets, and the login places
  // bound what it costs.
  if (!Taken(fd, listener, address, true)) return;
  const auto index = static_cast<std::size_t>(&listener - listeners_.data());
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
    admission_->Leave(index, address);
    close(fd);
    platform::JournalLine(std::string("fault: no control channel for an SSH caller's node: ") + std::strerror(errno));
    return;
  }
  // The hand-shake is the node's: the connection goes to it at once.
  const SshLoginEntry& login = sshLogins_.Add(pair[0], address, index, options_.loginSeconds);
  Watch(pair[0], Handler::kSshLogin, EPOLLIN);
  PendingLaunch launch{};
  launch.request.node = login.ticket;
  launch.request.kind = CallerKind::kSsh;
  std::snprintf(launch.request.address, sizeof launch.request.address, "%s", address.c_str());
  launch.socketFd = fd;
  launch.controlFd = pair[1];
  pending_.push_back(launch);
  LaunchPending();
}

void DoorServer::OnSshLogin(int fd) {
  for (;;) {
    SshLoginEntry* login = sshLogins_.ByControl(fd);
    if (!login) return;
    Received got = ReceiveMessage(fd, 256);
    for (int extra : got.fds) close(extra);
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) {
      EndSshLogin(fd, login->failure.empty() ? "the caller left at the login" : login->failure);
      return;
    }
    if (got.type == message::kEnded && got.payload.size() > 1 && login->failure.empty()) {
      login->failure = got.payload.substr(1);
    } else if (got.type == message::kNamed && got.payload.size() == sizeof(LoginFacts)) {
      LoginFacts facts;
      std::memcpy(static_cast<void*>(&facts), got.payload.data(), sizeof facts);
      facts.name[sizeof facts.name - 1] = '\0';
      facts.terminal[sizeof facts.terminal - 1] = '\0';
      GrantSshNode(*login, facts);
      return;
    }
  }
}

void DoorServer::GrantSshNode(SshLoginEntry& login, const LoginFacts& facts) {
  const int control = login.control;
  const auto refuse = [&](const Farewell& farewell, const std::string& why) {
    SendMessage(control, message::kFarewell, std::string(farewell.words));
    login.failure = why;  // journaled when the node has said it and ended
  };
  // The name the node checked is checked again: the node talks to a stranger.
  const std::optional<std::string> name = CheckedCallerName(facts.name);
  if (!name) return refuse(kTimedOut, "its node sent a name that cannot be one");
  if (stopping_) return refuse(kStopping, "the server is stopping");
  if (freeNumbers_.empty()) return refuse(kBusy, "all " + std::to_string(options_.nodes) + " lines were busy at the login");
  const int number = *freeNumbers_.begin();
  freeNumbers_.erase(freeNumbers_.begin());
  const std::string terminal = facts.terminal;
  std::string window;
  if (facts.columns > 0) window = " " + std::to_string(facts.columns) + "x" + std::to_string(facts.rows);
  platform::JournalLine("login: " + NameForPeople(*name) + ", ssh from " + login.address +
                        (terminal.empty() ? "" : ", terminal " + terminal) + window +
                        (facts.charset == net::Charset::kUtf8 ? ", UTF-8" : ", CP437"));
  Node& node = nodes_[number];
  node = Node{};
  node.number = number;
  node.control = control;
  node.name = *name;
  node.address = login.address;
  node.listenerIndex = login.listenerIndex;
  node.kind = CallerKind::kSsh;
  node.since = std::time(nullptr);
  node.startedAt = Clock::now();
  node.orphaned = login.orphaned;
  controlToNode_[control] = number;
  nodeOfTicket_[login.ticket] = number;
  ++nodeCount_;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = Tag(Handler::kNode, control);
  epoll_ctl(epoll_, EPOLL_CTL_MOD, control, &event);
  const NodeGrant grant{number, AnsiFor(terminal)};
  SendMessage(control, message::kGranted, &grant, sizeof grant);
  const pid_t pid = login.pid;
  sshLogins_.Remove(control);
  if (pid > 0) {
    node.started = true;
    node.pid = pid;
    NodeRunning(node);
  }
}

void DoorServer::EndSshLogin(int control, const std::string& why) {
  SshLoginEntry* login = sshLogins_.ByControl(control);
  if (!login) return;
  platform::JournalLine("login ended: ssh from " + login->address + ": " + why);
  admission_->Leave(login->listenerIndex, login->address);
  Forget(control);
  close(control);
  sshLogins_.Remove(control);
}

void DoorServer::LaunchPending() {
  while (!pending_.empty()) {
    PendingLaunch& launch = pending_.front();
    if (!launcher_->Launch(launch.request, launch.socketFd, launch.controlFd)) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) break;
      platform::JournalLine(std::string("fault: the node launcher is gone: ") + std::strerror(errno));
    }
    close(launch.socketFd);
    close(launch.controlFd);
    pending_.pop_front();
  }
  epoll_event event{};
  event.events = EPOLLIN | (pending_.empty() ? 0u : static_cast<std::uint32_t>(EPOLLOUT));
  event.data.u64 = Tag(Handler::kLauncher, launcher_->fd());
  epoll_ctl(epoll_, EPOLL_CTL_MOD, launcher_->fd(), &event);
}

// --- nodes ---

Node* DoorServer::NodeByControl(int fd) {
  const auto found = controlToNode_.find(fd);
  if (found == controlToNode_.end()) return nullptr;
  const auto node = nodes_.find(found->second);
  return node == nodes_.end() ? nullptr : &node->second;
}

void DoorServer::OnNodeMessage(int fd) {
  for (;;) {
    Node* node = NodeByControl(fd);
    if (!node) return;
    Received got = ReceiveMessage(fd);
    for (int extra : got.fds) close(extra);
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) {
      Forget(fd);  // the node is ending; the launcher's word that it has ended comes next
      if (node->orphaned) {
        NodeEnded(nodes_.find(node->number),
                  node->endReason.empty() ? std::string("its launcher ended before the node began")
                                          : "exit " + std::to_string(node->endCode) + ", " + node->endReason);
      }
      return;
    }
    if (got.type == message::kScreen && got.payload.size() == sizeof(ScreenImage)) {
      TakeScreen(*node, got.payload);
    } else if (got.type == message::kEnded && !got.payload.empty()) {
      node->endCode = static_cast<std::uint8_t>(got.payload[0]);
      node->endReason = got.payload.substr(1);
    }
  }
}

void DoorServer::TakeScreen(Node& node, const std::string& payload) {
  ScreenImage screen;
  std::memcpy(&screen, payload.data(), sizeof screen);
  node.right = NumberAfter(screen, "RIGHT: ");
  node.wrong = NumberAfter(screen, "WRONG: ");
  for (StatusRequest& request : statusRequests_) request.waiting.erase(node.number);
  for (int spy : node.spies) SendMessage(spy, message::kScreen, payload);
}

void DoorServer::OnLauncher(std::uint32_t events) {
  if (events & EPOLLOUT) LaunchPending();
  for (;;) {
    Received got = ReceiveMessage(launcher_->fd());
    for (int extra : got.fds) close(extra);
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) {
      LauncherLost();
      return;
    }
    if (got.type == message::kNoZygote) {
      Fail("the node zygote cannot be started");
      return;
    }
    if (got.type == message::kStarted && got.payload.size() == sizeof(server::NodeStarted)) {
      server::NodeStarted started;
      std::memcpy(&started, got.payload.data(), sizeof started);
      NodeStarted(started);
    } else if (got.type == message::kReaped && got.payload.size() == sizeof(server::NodeReaped)) {
      server::NodeReaped reaped;
      std::memcpy(&reaped, got.payload.data(), sizeof reaped);
      NodeReaped(reaped);
    }
  }
}

void DoorServer::NodeStarted(const server::NodeStarted& started) {
  if (SshLoginEntry* login = sshLogins_.ByTicket(started.node)) {
    login->pid = started.pid;  // its login goes on in the node; journaled as a node once granted
    return;
  }
  const auto ticket = nodeOfTicket_.find(started.node);
  const auto found = nodes_.find(ticket != nodeOfTicket_.end() ? ticket->second : started.node);
  if (found == nodes_.end() || found->second.started) return;
  Node& node = found->second;
  node.started = true;
  node.pid = started.pid;
  NodeRunning(node);
}

void DoorServer::NodeRunning(Node& node) {
  platform::JournalLine("node " + std::to_string(node.number) + " start: " + NameForPeople(node.name) + " (" + KindName(node.kind) + " from " +
          node.address + "), pid " + std::to_string(node.pid));
  if (drainEnd_) {
    const auto left = std::chrono::duration_cast<seconds>(*drainEnd_ - Clock::now()).count();
    SendMessage(node.control, message::kDrain, std::to_string(std::max<long>(left, 0)));
  }
  // A node started late catches up with the steps its elders have had.
  for (int step = 1; step <= static_cast<int>(endStep_) && step <= static_cast<int>(EndStep::kHangUp); ++step) {
    TakeEndStep(node, static_cast<EndStep>(step));
  }
}

void DoorServer::LauncherLost() {
  Forget(launcher_->fd());
  for (auto& [number, node] : nodes_) node.orphaned = true;
  sshLogins_.OrphanAll();
  nodeOfTicket_.clear();  // the new launcher will not report on them
  std::string error;
  if (!launcher_->Restart(error)) {
    Fail(error);
    return;
  }
  Watch(launcher_->fd(), Handler::kLauncher, EPOLLIN);
  LaunchPending();  // what waited for room goes to the new launcher
}

void DoorServer::NodeReaped(const server::NodeReaped& given) {
  server::NodeReaped reaped = given;
  if (reaped.node < 0) {
    // An SSH caller's node, known by its ticket.
    if (SshLoginEntry* login = sshLogins_.ByTicket(reaped.node)) {
      OnSshLogin(login->control);  // its last word may still wait on its channel
      if (SshLoginEntry* still = sshLogins_.ByTicket(reaped.node)) {
        EndSshLogin(still->control, still->failure.empty() ? "its node ended, " + ProcessEnd(reaped.status)
                                                           : still->failure);
      }
      return;
    }
    const auto ticket = nodeOfTicket_.find(reaped.node);
    if (ticket == nodeOfTicket_.end()) return;
    reaped.node = ticket->second;
    nodeOfTicket_.erase(ticket);
  }
  const auto found = nodes_.find(reaped.node);
  if (found == nodes_.end() || found->second.orphaned) return;
  Node& node = found->second;
  OnNodeMessage(node.control);  // the node's last word may still wait on its channel
  if (nodes_.find(reaped.node) != found) return;
  std::string how = ProcessEnd(reaped.status);
  if (WIFEXITED(reaped.status)) {
    how += ", " + (node.endReason.empty() ? std::string("the node gave no reason") : node.endReason);
  }
  NodeEnded(found, how);
}

void DoorServer::NodeEnded(std::map<int, Node>::iterator found, const std::string& how) {
  Node& node = found->second;
  platform::JournalLine("node " + std::to_string(node.number) + " end: " + how + ", after " +
          platform::JournalDuration(static_cast<platform::MicroTime>(
              std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - node.startedAt).count())));
  for (int spy : node.spies) {
    SendMessage(spy, message::kGone, "node " + std::to_string(node.number) + " has ended (" + how + ")");
    sysops_[spy] = 0;
  }
  for (StatusRequest& request : statusRequests_) request.waiting.erase(node.number);
  Forget(node.control);
  close(node.control);
  controlToNode_.erase(node.control);
  admission_->Leave(node.listenerIndex, node.address);
  freeNumbers_.insert(node.number);
  nodes_.erase(found);
  --nodeCount_;
}

// --- the sysop ---

void DoorServer::AcceptSysop() {
  for (;;) {
    const int fd = accept4(sysopListener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    sysops_[fd] = 0;
    Watch(fd, Handler::kSysop, EPOLLIN);
  }
}

void DoorServer::CloseSysop(int fd) {
  StopSpy(fd);
  for (StatusRequest& request : statusRequests_) {
    if (request.client == fd) request.client = -1;
  }
  Forget(fd);
  close(fd);
  sysops_.erase(fd);
}

void DoorServer::OnSysop(int fd) {
  for (;;) {
    if (!sysops_.count(fd)) return;
    Received got = ReceiveMessage(fd, 1024);
    for (int extra : got.fds) close(extra);
    if (got.result == Received::Result::kNone) return;
    if (got.result == Received::Result::kClosed) {
      CloseSysop(fd);
      return;
    }
    if (got.type == kStatusCommand) {
      StartStatus(fd);
    } else if (got.type == kSpyCommand) {
      StartSpy(fd, std::atoi(got.payload.c_str()));
    } else if (got.type == message::kKeys) {
      const auto node = nodes_.find(sysops_[fd]);
      if (node != nodes_.end()) SendMessage(node->second.control, message::kKeys, got.payload);
    }
  }
}

void DoorServer::StartStatus(int client) {
  StatusRequest request{client, {}, Clock::now() + milliseconds(kStatusWaitMs)};
  for (auto& [number, node] : nodes_) {
    if (node.started && SendMessage(node.control, message::kScreenAsked)) request.waiting.insert(number);
  }
  statusRequests_.push_back(request);
}

std::string DoorServer::StatusText() {
  std::vector<StatusRow> rows;
  for (const auto& [number, node] : nodes_) {
    rows.push_back({number, node.name, KindName(node.kind), node.address, node.since, node.right, node.wrong});
  }
  adopted_->AddStatusRows(rows);
  std::sort(rows.begin(), rows.end(), [](const StatusRow& a, const StatusRow& b) { return a.number < b.number; });
  const std::size_t inUse = static_cast<std::size_t>(nodeCount_) + adopted_->Count();
  return StatusTable(rows, std::to_string(inUse) + " of " + std::to_string(options_.nodes) + " nodes in use, " +
                               std::to_string(AtLogin()) + " callers at the name prompt" +
                               (stopping_ ? "; the server is stopping" : "") +
                               (sshFingerprint_.empty() ? "" : "\nSSH host key: " + sshFingerprint_));
}

void DoorServer::FinishStatus(StatusRequest& request) {
  if (request.client < 0) return;
  const std::string text = StatusText();
  // In pieces a message can hold; a client that does not read gets what fits.
  constexpr std::size_t kPiece = 16 * 1024;
  for (std::size_t at = 0; at < text.size(); at += kPiece) {
    SendMessage(request.client, message::kText, text.substr(at, kPiece));
  }
  SendMessage(request.client, message::kTextEnd);
}

void DoorServer::StartSpy(int client, int number) {
  StopSpy(client);
  const auto found = nodes_.find(number);
  if (adopted_->Has(number)) {
    SendMessage(client, message::kText, "node " + std::to_string(number) +
                                            " is a node of an earlier server: it can be neither watched nor typed on\n");
    SendMessage(client, message::kTextEnd);
    return;
  }
  if (found == nodes_.end() || !found->second.started) {
    SendMessage(client, message::kText, "node " + std::to_string(number) + " is not in use\n");
    SendMessage(client, message::kTextEnd);
    return;
  }
  Node& node = found->second;
  node.spies.push_back(client);
  sysops_[client] = number;
  SendMessage(client, kSpyAccepted, NameForPeople(node.name));
  if (node.spies.size() == 1) {
    SendMessage(node.control, message::kWatch, std::string(1, '\1'));
  } else {
    SendMessage(node.control, message::kScreenAsked);
  }
  platform::JournalLine("spy: the sysop watches node " + std::to_string(number));
}

void DoorServer::StopSpy(int client) {
  const auto spying = sysops_.find(client);
  if (spying == sysops_.end() || spying->second == 0) return;
  const auto found = nodes_.find(spying->second);
  spying->second = 0;
  if (found == nodes_.end()) return;
  std::erase(found->second.spies, client);
  if (found->second.spies.empty()) SendMessage(found->second.control, message::kWatch, std::string(1, '\0'));
}

// --- life cycle ---

void DoorServer::OnSignal() {
  signalfd_siginfo info;
  while (read(signals_, &info, sizeof info) == sizeof info) {
    if (info.ssi_signo == SIGHUP) {
      if (options_.logFile.empty()) continue;
      std::string error;
      if (!platform::OpenJournalFile(options_.logFile, error)) {
        platform::JournalLine("fault: " + error);
        continue;
      }
      launcher_->ReopenJournal();
      platform::JournalLine("journal opened anew");
      continue;
    }
    if (stopping_) {
      platform::JournalLine("a second stop signal: the games end now");
      drainEnd_.reset();
      NextEndStep();
      continue;
    }
    BeginStop(info.ssi_signo == SIGINT ? "SIGINT" : "SIGTERM");
  }
}

void DoorServer::BeginStop(const char* why) {
  if (stopping_) return;
  stopping_ = true;
  platform::JournalLine(std::string("stopping (") + why + "): no new callers; " + std::to_string(nodeCount_) +
          " games may go on for " + std::to_string(options_.drainSeconds) + " seconds");
  StopTakingCallers();
  if (options_.drainSeconds == 0) {
    NextEndStep();
    return;
  }
  if (nodeCount_ == 0) return;
  drainEnd_ = Clock::now() + seconds(options_.drainSeconds);
  // Each caller hears once, at a prompt, how long the game has.
  for (auto& [number, node] : nodes_) {
    if (node.started) SendMessage(node.control, message::kDrain, std::to_string(options_.drainSeconds));
  }
}

void DoorServer::StopTakingCallers() {
  for (const Listener& listener : listeners_) {
    Forget(listener.fd);
    close(listener.fd);
  }
  pages_.clear();  // their sockets close with them; a page has nobody to serve
  pagesPerAddress_.clear();
  listeners_.clear();
  std::vector<int> waiting;
  for (const auto& [fd, connection] : logins_) waiting.push_back(fd);
  for (int fd : waiting) CloseLogin(fd, "the server is stopping", kStopping);
  for (int control : sshLogins_.Controls()) {
    SshLoginEntry* login = sshLogins_.ByControl(control);
    SendMessage(control, message::kFarewell, std::string(kStopping.words));
    if (login->failure.empty()) login->failure = "the server is stopping";
  }
}

void DoorServer::Fail(const std::string& why) {
  platform::JournalLine("fault: " + why + "; the server ends so that it can be started anew, and the games play on");
  failed_ = true;
  stopping_ = true;
  StopTakingCallers();
}

void DoorServer::NextEndStep() {
  if (endStep_ == EndStep::kKill) return;
  endStep_ = static_cast<EndStep>(static_cast<int>(endStep_) + 1);
  for (const auto& [number, node] : nodes_) TakeEndStep(node, endStep_);
  nextEndStepAt_.reset();
  if (endStep_ != EndStep::kKill && nodeCount_ > 0) nextEndStepAt_ = Clock::now() + seconds(kEndStepSeconds);
}

void DoorServer::TakeEndStep(const Node& node, EndStep step) {
  switch (step) {
    case EndStep::kPlaying:
      break;
    case EndStep::kGameEnd:
      SendMessage(node.control, message::kEndGame);
      break;
    case EndStep::kHangUp:
      SendMessage(node.control, message::kHangUp);
      break;
    case EndStep::kTerminate:
      if (node.started) kill(node.pid, SIGTERM);
      break;
    case EndStep::kKill:
      if (node.started) kill(node.pid, SIGKILL);
      break;
  }
}

}  // namespace

int Serve(const ServerOptions& options) {
  std::string error;
  const auto cannotStart = [&] {
    std::cerr << "orvandiq-server: " << error << "\n";
    return 1;
  };
  // First what may need root: the ports, and the descriptor ceiling.  Then,
  // before a file of the folder is read, the user the server runs as.
  std::vector<Listener> listeners;
  if (!OpenListeners(options, listeners, error)) return cannotStart();
  const std::string descriptorNote = RaiseDescriptorLimit(options.nodes, options.logins);
  if (!options.user.empty() && !BecomeUser(options.user, error)) return cannotStart();
  if (!options.logFile.empty() && !platform::OpenJournalFile(options.logFile, error)) return cannotStart();
  if (!descriptorNote.empty()) platform::JournalLine(descriptorNote);
  NodeSettings settings;
  SshEndpoint ssh;
  if (!PrepareSettings(options, settings, error) || !PrepareSsh(options, settings, ssh, error)) return cannotStart();
  const NodeFiles files{settings.folder + "/" + settings.questionFile,
                        settings.limitsFile.empty() ? "" : settings.folder + "/" + settings.limitsFile,
                        settings.bulletinFolder, settings.bulletinName, settings.folder + "/nodes"};
  if (!PrepareNodeSandbox(files, settings.folder, settings.sandbox, error)) return cannotStart();
  JournalSafeguards(settings);
  // Forked before a caller is taken (it keeps none of the listeners): its
  // pages are the ones every node starts from.
  LeaveHeapRoomForNodes();
  auto launcher = NodeLauncher::Start(settings, error);
  if (!launcher) return cannotStart();
  const std::string fingerprint = ssh.key ? std::string(platform::SshHostKey::kType) + " " + ssh.key->Fingerprint() : "";
  DoorServer door(options, settings, std::move(launcher), std::move(listeners), fingerprint);
  return door.Run();
}

}  // namespace server
