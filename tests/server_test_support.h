// The built door server run as a sysop runs it, in a folder of the test's
// own, and callers that play it over real loopback sockets.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/door_run.h"
#include "tests/support/patience.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kPatienceMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A /proc file's bytes, or what could be read of them: it fails with ESRCH
// once its process has gone, which a stream would throw for.
inline std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

// The processes whose parent is `parent`, with their names (comm).
inline std::vector<std::pair<pid_t, std::string>> ChildrenOf(pid_t parent) {
  std::vector<std::pair<pid_t, std::string>> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (dirent* entry = readdir(proc)) {
    const pid_t pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t open = stat.find('(');
    const std::size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (std::atoi(stat.c_str() + close + 4) == parent)
      children.emplace_back(pid, stat.substr(open + 1, close - open - 1));
  }
  closedir(proc);
  return children;
}

// The child of `parent` named `name`, or -1.
inline pid_t ChildNamed(pid_t parent, const std::string& name) {
  for (const auto& [pid, comm] : ChildrenOf(parent)) {
    if (comm == name) return pid;
  }
  return -1;
}

// `count` questions whose right answer is always "1".
inline std::string QuestionsAllRightIsOne(int count) {
  std::string bytes;
  for (Question q : SampleQuestions(count)) {
    q.right = '1';
    bytes += QuestionRecordBytes(q);
  }
  return bytes;
}

// In a child: the server with `argv` in `folder`, `beforeExec` run just
// before it is executed.
[[noreturn]] inline void ExecServerIn(const std::string& folder, std::vector<std::string> argv,
                                      const std::function<void()>& beforeExec) {
  if (chdir(folder.c_str()) != 0) _exit(127);
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  if (beforeExec) beforeExec();
  execv(args[0], args.data());
  _exit(127);
}

// The server, started in `folder` with its journal in folder/journal.log
// and its listeners on ports the system picks.  `beforeExec` runs in the
// child just before the server is executed (a socket to hand over, say).
class ServerProcess {
 public:
  ServerProcess(const std::string& folder, std::vector<std::string> options,
                const std::function<void()>& beforeExec = {})
      : folder_(folder) {
    // A server started again in the same folder appends to the journal an
    // earlier one wrote: this one's journal begins where that one's ended,
    // so that neither its start nor its ports are read off the earlier run.
    struct stat earlier {};
    if (stat(JournalPath().c_str(), &earlier) == 0) journalStart_ = static_cast<std::size_t>(earlier.st_size);
    std::vector<std::string> argv = {ORVANDIQ_SERVER, "--telnet=127.0.0.1:0", "--log=" + JournalPath()};
    bool doorArguments = false;
    for (const std::string& o : options) {
      doorArguments = doorArguments || o == "--";
      if (!doorArguments) argv.push_back(o);
    }
    if (!doorArguments) argv.push_back("--");
    for (std::size_t i = 0; i < options.size(); ++i) {
      if (options[i] == "--") argv.insert(argv.end(), options.begin() + static_cast<long>(i) + 1, options.end());
    }
    pid_ = fork();
    if (pid_ == 0) {
      const int nothing = open("/dev/null", O_RDWR);
      dup2(nothing, 0);
      dup2(nothing, 1);
      ExecServerIn(folder, std::move(argv), beforeExec);
    }
    started_ = WaitForJournal("listening for telnet callers");
  }
  ~ServerProcess() {
    if (pid_ <= 0 || exited_) return;
    kill(pid_, SIGTERM);
    kill(pid_, SIGTERM);  // a second one ends the games at once
    Wait();
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Started() const { return started_; }
  pid_t pid() const { return pid_; }
  std::string JournalPath() const { return folder_ + "/journal.log"; }
  // What this server (and its nodes) journaled.
  std::string Journal() const {
    const std::string journal = ReadWholeFile(JournalPath());
    return journal.size() >= journalStart_ ? journal.substr(journalStart_) : journal;
  }
  bool WaitForJournal(const std::string& text, int timeoutMs = kPatienceMs) const {
    return WaitUntil([&] { return Journal().find(text) != std::string::npos; }, timeoutMs);
  }
  int CountInJournal(const std::string& text) const {
    const std::string journal = Journal();
    int n = 0;
    for (std::size_t at = journal.find(text); at != std::string::npos; at = journal.find(text, at + 1)) ++n;
    return n;
  }
  // The port the listener of `kind` ("telnet", "rlogin") got.
  int Port(const std::string& kind) const {
    const std::string journal = Journal();
    const std::string marker = "listening for " + kind + " callers on 127.0.0.1 port ";
    const std::size_t at = journal.find(marker);
    return at == std::string::npos ? -1 : std::atoi(journal.c_str() + at + marker.size());
  }
  void Signal(int signal) const { kill(pid_, signal); }
  // True once the server has ended (it is reaped then; Wait gives its code).
  bool Ended() {
    if (exited_) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    exited_ = true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  // Waits for the server to end; its exit code, or -1 when it did not end in time.
  int Wait(int timeoutMs = kPatienceMs) {
    if (exited_) return code_;
    int status = 0;
    const bool ended = WaitUntil([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, timeoutMs);
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    exited_ = true;
    code_ = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return code_;
  }

 private:
  std::string folder_;
  std::size_t journalStart_ = 0;  // the journal's size before this server started
  pid_t pid_ = -1;
  bool started_ = false;
  bool exited_ = false;
  int code_ = -1;
};

// A test with a server folder of its own, holding thirty questions whose
// right answer is always "1", and the server started there on demand.
class ServerFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { folder.Write("BWORVAND.DAT", QuestionsAllRightIsOne(30)); }

  std::unique_ptr<ServerProcess> Start(std::vector<std::string> options = {}) {
    auto server = std::make_unique<ServerProcess>(folder.path(), std::move(options));
    EXPECT_TRUE(server->Started()) << server->Journal();
    return server;
  }

  TempDir folder;
};

// A caller on a plain socket: what the server sends is collected as it
// comes; telnet negotiation goes unanswered, as a very simple client does.
class SocketCaller {
 public:
  // From `source`, an address of the loopback block (127.0.0.1 unless given).
  explicit SocketCaller(int port, const char* source = nullptr) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (source) {
      sockaddr_in from{};
      from.sin_family = AF_INET;
      inet_pton(AF_INET, source, &from.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocketCaller() {
    if (fd_ >= 0) close(fd_);
  }
  SocketCaller(const SocketCaller&) = delete;
  SocketCaller& operator=(const SocketCaller&) = delete;

  bool Connected() const { return connected_; }
  void Send(const std::string& bytes) {
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    static_cast<void>(sent);
  }
  // Sends what the system takes at once, without waiting for room.
  void SendWithoutWaiting(const std::string& bytes) {
    const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    static_cast<void>(sent);
  }
  // Waits until `text` arrives after what earlier waits found; false when
  // the connection closed or the patience ran out first.
  bool WaitFor(const std::string& text, int timeoutMs = kPatienceMs) {
    const bool found = WaitUntil(
                           [&] {
                             Read(20);
                             return received_.find(text, mark_) != std::string::npos || closed_;
                           },
                           timeoutMs) &&
                       received_.find(text, mark_) != std::string::npos;
    if (found) mark_ = received_.find(text, mark_) + text.size();
    return found;
  }
  // Waits until the server has closed the connection.
  bool WaitClosed(int timeoutMs = kPatienceMs) {
    return WaitUntil(
        [&] {
          Read(20);
          return closed_;
        },
        timeoutMs);
  }
  const std::string& Received() const { return received_; }
  // The server reset the connection instead of closing it: what it sent last may be lost.
  bool WasReset() const { return reset_; }
  void Close() {
    close(fd_);
    fd_ = -1;
  }

 private:
  void Read(int waitMs) {
    if (closed_ || fd_ < 0) return;
    pollfd watch{fd_, POLLIN, 0};
    if (poll(&watch, 1, waitMs) <= 0) return;
    char buffer[65536];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) closed_ = true;
    if (n < 0 && errno == ECONNRESET) reset_ = true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  bool reset_ = false;
  std::string received_;
  std::size_t mark_ = 0;
};

inline const std::string kNamePrompt = "Your name: ";
inline const std::string kAnsiQuestion = "Do you want ANSI/GRAPHICS? [y/n] ";
inline const std::string kAnswerPrompt = "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? ";
inline const std::string kEnterPrompt = "Press your ENTER key to continue ";

// A telnet caller named `name` at the first question (no ANSI asked for).
inline std::unique_ptr<SocketCaller> CallerAtAQuestion(int port, const std::string& name) {
  auto caller = std::make_unique<SocketCaller>(port);
  EXPECT_TRUE(caller->WaitFor(kNamePrompt));
  caller->Send(name + "\r");
  EXPECT_TRUE(caller->WaitFor(kAnsiQuestion)) << caller->Received();
  caller->Send("n");
  EXPECT_TRUE(caller->WaitFor(kAnswerPrompt)) << caller->Received();
  return caller;
}

}  // namespace testing_support
