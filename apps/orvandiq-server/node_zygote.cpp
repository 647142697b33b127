#include "apps/orvandiq-server/node_zygote.h"

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "apps/orvandiq-server/launcher_words.h"
#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/node.h"
#include "apps/orvandiq-server/node_sandbox.h"
#include "apps/orvandiq-server/node_warmup.h"
#include "platform/pc/journal.h"

namespace server {

namespace {

// A node forked ahead of need, waiting for its caller, so that neither the
// fork nor the first touches of the node's pages are done while a caller waits.
[[noreturn]] void RunSpare(const NodeSettings& settings, int requests) {
  ResetHelperSignals();
  prctl(PR_SET_NAME, "orvandiq-spare");
  std::string error;
  if (!EnterNodeSandbox(settings.sandbox, error)) {
    platform::JournalLine("fault: a spare node cannot enter its sandbox: " + error);
    _exit(1);
  }
  WarmUpSpare();
  for (;;) {
    pollfd watch{requests, POLLIN, 0};
    if (poll(&watch, 1, -1) < 0 && errno != EINTR) _exit(1);
    Received got = ReceiveMessage(requests, sizeof(NodeRequest) + 16);
    if (got.result == Received::Result::kClosed) _exit(0);  // not wanted any more
    if (got.result == Received::Result::kNone) continue;
    if (got.type != message::kStart || got.fds.size() != 2 || got.payload.size() != sizeof(NodeRequest)) {
      for (int fd : got.fds) close(fd);
      continue;
    }
    NodeRequest request;
    std::memcpy(static_cast<void*>(&request), got.payload.data(), sizeof request);
    // Handed its caller by the server, the node tells the launcher, its
    // parent, whose node it now is (handed by the launcher, the word is lost).
    SendMessage(requests, kBecame, &request.node, sizeof request.node);
    close(requests);
    prctl(PR_SET_NAME, "orvandiq-node");
    platform::SetJournalName("orvandiq-node");
    _exit(RunNode(settings, request, got.fds[0], got.fds[1]));
  }
}

}  // namespace

void ResetHelperSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGHUP, SIGINT, SIGTERM, SIGCHLD, SIGPIPE, SIGXFSZ}) sigaction(signal, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

void ReopenHelperJournal(const NodeSettings& settings) {
  std::string error;
  if (!settings.journalFile.empty() && !platform::OpenJournalFile(settings.journalFile, error)) {
    platform::JournalLine("fault: " + error);
  }
}

// The zygote: the pristine process every spare is forked from.  Its spares
// are the launcher's children (CLONE_PARENT), so the zygote keeps nothing of
// theirs and its pages stay as they were.
[[noreturn]] void RunZygote(const NodeSettings& settings, int launcher) {
  prctl(PR_SET_NAME, "orvandiq-zygote");
  WarmUpZygote();
  std::string error;
  if (!EnterZygoteSandbox(settings.sandbox, error)) {
    platform::JournalLine("fault: the node zygote cannot put its nodes' sandbox on: " + error);
    _exit(1);
  }
  for (;;) {
    pollfd watch{launcher, POLLIN, 0};
    if (poll(&watch, 1, -1) < 0 && errno != EINTR) _exit(1);
    Received got = ReceiveMessage(launcher, 64);
    for (int fd : got.fds) close(fd);
    if (got.result == Received::Result::kClosed) _exit(0);
    if (got.result == Received::Result::kNone) continue;
    if (got.type == kJournal) ReopenHelperJournal(settings);
    if (got.type != kSpareWanted) continue;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) continue;
    const long pid = syscall(SYS_clone, CLONE_PARENT | SIGCHLD, nullptr, nullptr, nullptr, 0);
    if (pid == 0) {
      close(pair[0]);
      close(launcher);
      RunSpare(settings, pair[1]);
    }
    close(pair[1]);
    const pid_t made = static_cast<pid_t>(pid);
    if (pid > 0) SendMessageWaiting(launcher, kSpareMade, &made, sizeof made, {pair[0]});
    close(pair[0]);
  }
}

}  // namespace server
