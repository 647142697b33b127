// The server's side of the node launcher: the nodes asked for and not yet
// taken by it (the launcher's channel may be full), and what the launcher
// reports -- a node's process started, a node's process reaped, no zygote --
// as it comes.  A launcher that has gone is started again here.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/orvandiq-server/messages.h"
#include "apps/orvandiq-server/node_launcher.h"
#include "apps/orvandiq-server/reactor.h"
#include "platform/posix/unique_fd.h"

namespace server {

struct LauncherReport {
  enum class Kind { kStarted, kReaped, kLost, kNoZygote };
  Kind kind;
  NodeStarted started{};
  NodeReaped reaped{};
};

class LaunchQueue {
 public:
  LaunchQueue(Reactor& reactor, std::unique_ptr<NodeLauncher> launcher)
      : reactor_(reactor), launcher_(std::move(launcher)) {}

  // Starts watching the launcher; false (journaled) when the loop cannot.
  bool Open();
  // Asks for a node for `request`, with the caller's socket and the node's
  // end of its control channel.
  void Launch(const NodeRequest& request, platform::UniqueFd socket, platform::UniqueFd control);
  bool Empty() const { return pending_.empty(); }
  // The requests (their node numbers, or SSH tickets) the launcher failed
  // with an unexpected error since the last call: no node will start for them.
  std::vector<int> TakeNotLaunched() { return std::exchange(notLaunched_, {}); }

  // What the launcher has reported since; kLost when its channel closed.
  std::vector<LauncherReport> OnReady(std::uint32_t events);
  // Starts a launcher in place of the one lost and gives it what waited;
  // false and why when none can be had.
  bool Restart(std::string& error);
  void ReopenJournal() { launcher_->ReopenJournal(); }

 private:
  struct Pending {
    NodeRequest request;
    platform::UniqueFd socket;
    platform::UniqueFd control;
  };

  // Hands the launcher what it can take now.
  void Flush();

  Reactor& reactor_;
  std::unique_ptr<NodeLauncher> launcher_;
  std::deque<Pending> pending_;
  std::vector<int> notLaunched_;
  std::uint32_t watched_ = 0;  // what the loop watches the launcher's channel for
};

}  // namespace server
