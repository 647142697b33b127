// The server's end of the sysop's socket: `status`, which asks every node
// for its screen and score (waiting a moment for their answers) and lists
// them; and `spy`, which forwards a node's screen to the sysop's terminal and
// the sysop's keys to the node.  The socket is the server user's alone, in
// the server's folder.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/orvandiq-server/adopted_nodes.h"
#include "apps/orvandiq-server/node_table.h"
#include "apps/orvandiq-server/reactor.h"
#include "platform/posix/unique_fd.h"

namespace server {

class SysopChannel {
 public:
  using Clock = std::chrono::steady_clock;

  // `totals` gives the status list's last lines: the counts of the moment.
  SysopChannel(Reactor& reactor, NodeTable& nodes, const AdoptedNodes& adopted, std::function<std::string()> totals)
      : reactor_(reactor), nodes_(nodes), adopted_(adopted), totals_(std::move(totals)) {}
  // The socket goes with the server; the clients are closed.
  ~SysopChannel();
  SysopChannel(const SysopChannel&) = delete;
  SysopChannel& operator=(const SysopChannel&) = delete;

  // Listens on the socket in `folder`; false and why when it cannot.
  bool Open(const std::string& folder, std::string& error);
  void Accept();
  void OnReady(int fd);

  // A node has sent its screen: status waits no longer for it, and the
  // sysop's spies see it.
  void ScreenArrived(const Node& node, const std::string& payload);
  // A node has ended (`how`): its spies are told, status waits no longer for it.
  void NodeEnded(Node& node, const std::string& how);

  std::optional<Clock::time_point> NextDeadline() const;
  void RunDeadlines(Clock::time_point now);

 private:
  struct StatusRequest {
    int client;  // -1 once the client has gone
    std::set<int> waiting;
    Clock::time_point deadline;
  };

  void Close(int fd);
  void StartStatus(int client);
  void FinishStatus(const StatusRequest& request);
  std::string StatusText() const;
  void StartSpy(int client, int number);
  void StopSpy(int client);
  // Tells `client` a line and that the answer is complete.
  static void Answer(int client, const std::string& line);

  Reactor& reactor_;
  NodeTable& nodes_;
  const AdoptedNodes& adopted_;
  std::function<std::string()> totals_;
  platform::UniqueFd listener_;
  std::string path_;
  std::unordered_map<int, platform::UniqueFd> clients_;
  std::unordered_map<int, int> spiedOn_;  // client fd -> the node it spies on, 0 for none
  std::vector<StatusRequest> statusRequests_;
};

}  // namespace server
