// The node launcher: a small process forked from the server once the options
// are read and the folder checked, before the server opens a socket or takes
// a caller.  For each caller the server sends it the connection and a
// control channel, and it hands them to a node that runs the visit.
//
// The nodes are forked by a zygote, a pristine child of the launcher that
// never changes: every node starts from the same small set of pages and
// shares them with the zygote and the other nodes, instead of copying the
// pages of the busy server.  The next node is always forked ahead, as a
// spare that waits for its caller, so a caller never waits for a fork.  The
// launcher gives the server each spare's request socket, and the server
// hands a caller to a spare itself: a caller's way to the banner crosses
// one process fewer.  (A caller who comes while the server holds no spare
// goes by the launcher, which hands it the next one.)  The spare tells the
// launcher, its parent, which node it became.
//
// The nodes are the launcher's children: it reaps each one through its
// pidfd and tells the server how it ended.  The launcher lives in a session
// of its own, so the sysop's Ctrl-C at the server's terminal reaches the
// server alone, which decides what becomes of the games.  It ends when the
// server's end of the channel closes; nodes still running then play on to
// their end.
//
// Each helper is watched by the one above it: a zygote that ends is started
// again by the launcher, a launcher that ends by the server (its nodes play
// on without it); a spare that ends is replaced.  A helper that keeps
// ending is given up on, and the server ends non-zero.
#pragma once

#include <sys/types.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/node_request.h"
#include "apps/orvandiq-server/restart_budget.h"

namespace server {

class NodeLauncher {
 public:
  // Forks the launcher, which keeps none of the server's descriptors (the
  // listeners among them); nullptr and the reason in `error` when it cannot.
  static std::unique_ptr<NodeLauncher> Start(const NodeSettings& settings, std::string& error);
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
  // A message from fd() about the spares the server holds -- one given to
  // it, or one that has ended -- taken, and true; false for any other
  // message.  A spare that ended after the server handed it a caller, before
  // it could tell the launcher which node it became, ended that node:
  // `ended` then says so, as the launcher's kReaped would.
  bool TakeSpareWord(Received& message, std::optional<NodeReaped>& ended);
  // The launcher reported `started`: a spare handed that caller became its node.
  void NodeStarted(const server::NodeStarted& started) { handedTo_.erase(started.pid); }
  // The journal file was opened anew (after a log rotation): the launcher
  // opens it too, so nodes started from now on write to the new file.
  void ReopenJournal();
  // The launcher's channel has closed: the launcher is reaped and a new one
  // forked (both journaled), with a new fd().  False, with the reason in
  // `error`, when it cannot be, or has had to be too often; no node can
  // start then.  The old launcher's nodes play on, orphaned.
  bool Restart(std::string& error);

 private:
  NodeLauncher(const NodeSettings& settings, int fd, pid_t pid) : settings_(settings), fd_(fd), pid_(pid) {}
  // Forks a launcher; its channel's descriptor and its pid, or false and why.
  static bool Fork(const NodeSettings& settings, int& fd, pid_t& pid, std::string& error);
  int Reap();
  // The spares' request sockets are closed: the spares go, unless handed a caller already.
  void LetSparesGo();

  struct Spare {
    int requests;  // its request socket
    pid_t pid;
  };
  std::deque<Spare> spares_;  // the spares the launcher gave the server
  // The node (or SSH ticket) the server handed each spare, by the spare's
  // pid, until the launcher reports the node started.
  std::unordered_map<pid_t, int> handedTo_;
  const NodeSettings& settings_;
  int fd_;
  pid_t pid_;
  RestartBudget restarts_;
};

}  // namespace server
