// The node launcher: a small process forked from the server once the options
// are read and the folder checked, before the server opens a socket or takes
// a caller.  For each caller the server sends it the connection and a
// control channel, and it hands them to a node that runs the visit.
//
// The nodes are forked by a zygote, a pristine child of the launcher that
// never changes: every node starts from the same small set of pages and
// shares them with the zygote and the other nodes, instead of copying the
// pages of the busy server.  The next node is always forked ahead, as a
// spare that waits for its caller, so a caller never waits for a fork.
//
// The nodes are the launcher's children: it reaps each one through its
// pidfd and tells the server how it ended.  The launcher lives in a session
// of its own, so the sysop's Ctrl-C at the server's terminal reaches the
// server alone, which decides what becomes of the games.  It ends when the
// server's end of the channel closes; nodes still running then play on to
// their end.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "apps/orvandiq-server/node_request.h"

namespace server {

class NodeLauncher {
 public:
  // Forks the launcher, which closes `serverOnly` (the listeners) at once;
  // nullptr and the reason in `error` when it cannot.
  static std::unique_ptr<NodeLauncher> Start(const NodeSettings& settings, const std::vector<int>& serverOnly,
                                             std::string& error);
  ~NodeLauncher();
  NodeLauncher(const NodeLauncher&) = delete;
  NodeLauncher& operator=(const NodeLauncher&) = delete;

  // The server's end of the channel: kStarted and kReaped arrive on it.
  int fd() const { return fd_; }
  pid_t pid() const { return pid_; }
  // Asks for a node; false when the launcher cannot take the request now
  // (try again when fd() is writable) or is gone.  The descriptors are the
  // caller's to close afterwards either way.
  bool Launch(const NodeRequest& request, int socketFd, int controlFd);
  // The journal file was opened anew (after a log rotation): the launcher
  // opens it too, so nodes started from now on write to the new file.
  void ReopenJournal();

 private:
  NodeLauncher(int fd, pid_t pid) : fd_(fd), pid_(pid) {}

  int fd_;
  pid_t pid_;
};

}  // namespace server
