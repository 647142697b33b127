// The server's front desk: takes callers from the listeners, the web pages
// and the login pool to a node, hears the nodes and the node launcher, and
// runs the server's life from its start to its stop.  The loop sleeps in
// epoll until a descriptor is ready or the earliest deadline of a room falls
// due (a login's time limit, a page's, a status list's wait, the end of a
// drain); nothing in it runs on a tick.
//
// What each room keeps is its own: the node table, the login pool, the web
// pages, the sysop channel, the stop, the launcher's queue; the desk holds
// them and passes a caller from one to the next.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apps/orvandiq-server/admission.h"
#include "apps/orvandiq-server/adopted_nodes.h"
#include "apps/orvandiq-server/farewell_words.h"
#include "apps/orvandiq-server/farewells.h"
#include "apps/orvandiq-server/launch_queue.h"
#include "apps/orvandiq-server/listeners.h"
#include "apps/orvandiq-server/login_pool.h"
#include "apps/orvandiq-server/node_request.h"
#include "apps/orvandiq-server/node_table.h"
#include "apps/orvandiq-server/reactor.h"
#include "apps/orvandiq-server/server_options.h"
#include "apps/orvandiq-server/server_stop.h"
#include "apps/orvandiq-server/ssh_logins.h"
#include "apps/orvandiq-server/sysop_channel.h"
#include "apps/orvandiq-server/web_pages.h"
#include "platform/posix/unique_fd.h"

namespace server {

class FrontDesk {
 public:
  FrontDesk(const ServerOptions& options, std::unique_ptr<NodeLauncher> launcher, std::vector<Listener> listeners,
            std::string sshFingerprint)
      : options_(options),
        listeners_(std::move(listeners)),
        sshFingerprint_(std::move(sshFingerprint)),
        nodes_(options.nodes),
        stop_(nodes_, options.drainSeconds),
        launches_(reactor_, std::move(launcher)) {}

  int Run(const std::string& folder);

 private:
  using Clock = std::chrono::steady_clock;

  bool Open(const std::string& folder);
  int TimeoutMs();
  void RunDeadlines();
  void Dispatch(const ReadyEvent& ready);

  // callers
  void Accept(const Listener& listener);
  // Whether the lines and its address let a caller in; a refused one is told and counted nowhere.
  // `nodesAtGrant`: whether a node is free is asked only when the login ends.
  bool Taken(int fd, const Listener& listener, const std::string& address, bool nodesAtGrant = false);
  void Refuse(int fd, const Listener& listener, const std::string& address, const Farewell& farewell,
              const std::string& why);
  void Admit(int fd, const Listener& listener, const std::string& address, std::string_view early = {});
  void LoginMoved(int fd, LoginPool::Outcome outcome);
  void StartNode(int fd);
  std::size_t ListenerIndex(const Listener& listener) const {
    return static_cast<std::size_t>(&listener - listeners_.data());
  }
  // Callers at the name prompt, SSH callers in their nodes' hand-shakes among them.
  std::size_t AtLogin() const { return logins_->Count() + sshLogins_.Count(); }
  // Whether the ANSI flag of a caller's drop file is set, by its terminal type.
  bool AnsiFor(const std::string& terminal) const;
  std::string StatusTotals() const;

  // SSH callers, whose nodes do their logins
  void AdmitSsh(int fd, const Listener& listener, const std::string& address);
  void OnSshLogin(int fd);
  // The node has named its caller: a node number for it, or last words.
  void GrantSshNode(SshLoginEntry& login, const LoginFacts& facts);
  void EndSshLogin(int control, const std::string& why);

  // nodes
  void OnNodeMessage(int fd);
  void OnLauncher(std::uint32_t events);
  void NotLaunched();
  void NodeStarted(const NodeStarted& started);
  // The node's process is known: journaled, and told of a stop under way.
  void NodeRunning(Node& node);
  void NodeReaped(const NodeReaped& reaped);
  // The node has ended (`how`: its exit code and reason).
  void NodeEnded(Node& node, const std::string& how);
  void LauncherLost();

  // life cycle
  void OnSignal();
  // Listeners closed, callers at the prompt told goodbye.
  void StopTakingCallers();
  // A helper the server depends on cannot be had: the server ends non-zero
  // at once, so that its supervisor starts it anew; the games play on.
  void Fail(const std::string& why);
  bool Done() const {
    if (failed_) return AtLogin() == 0 && farewells_.Count() == 0;
    return stop_.Stopping() && AtLogin() == 0 && nodes_.Count() == 0 && launches_.Empty() && farewells_.Count() == 0;
  }

  const ServerOptions& options_;
  std::vector<Listener> listeners_;
  std::string sshFingerprint_;  // the SSH host key's, for status; empty without SSH
  Reactor reactor_;
  NodeTable nodes_;
  ServerStop stop_;
  LaunchQueue launches_;
  Farewells farewells_{reactor_};
  AdoptedNodes adopted_{reactor_};
  SshLogins sshLogins_;
  platform::UniqueFd signals_;
  std::unique_ptr<Admission> admission_;
  std::unique_ptr<LoginPool> logins_;
  std::unique_ptr<WebPages> pages_;
  std::unique_ptr<SysopChannel> sysop_;
  bool failed_ = false;
};

}  // namespace server
