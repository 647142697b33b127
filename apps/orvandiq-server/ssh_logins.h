// The SSH callers at the login, as the server sees them.  Each is in a node
// of its own from the accept on, doing its hand-shake there, and is known by
// a ticket and its control channel until it is named and granted a node
// number.  Until then it counts as a caller at the name prompt (the login
// pool), and against its address.
//
// The node keeps the login's time itself and ends it with a word to the
// caller; the server keeps the last word: a node whose login has not ended
// kGraceSeconds after the login time is over is killed.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/orvandiq-server/node_request.h"

namespace server {

struct SshLoginEntry {
  using Clock = std::chrono::steady_clock;
  int ticket = 0;
  int control = -1;  // the server's end of the node's control channel
  pid_t pid = 0;     // 0 until the launcher says which process took it
  std::string address;
  std::size_t listenerIndex = 0;
  Clock::time_point killAt;
  std::string failure;    // why the login ended, as the node or the server put it
  bool orphaned = false;  // its launcher has ended since: no word of its end will come from there
};

class SshLogins {
 public:
  using Clock = SshLoginEntry::Clock;
  static constexpr int kGraceSeconds = 10;

  // A caller is handed to a node, with `loginSeconds` for its login.
  SshLoginEntry& Add(int control, const std::string& address, std::size_t listenerIndex, int loginSeconds);
  SshLoginEntry* ByControl(int control);
  SshLoginEntry* ByTicket(int ticket);
  void Remove(int control);
  std::size_t Count() const { return byControl_.size(); }
  std::vector<int> Controls() const;

  std::optional<Clock::time_point> NextDeadline() const;
  // Kills the nodes whose logins are overdue; their channels' closing ends them.
  void KillOverdue(Clock::time_point now);
  void OrphanAll();

 private:
  std::unordered_map<int, SshLoginEntry> byControl_;
  std::unordered_map<int, int> controlOfTicket_;
  int nextTicket_ = kFirstSshTicket;  // counts down, never reused: a granted node's end comes under its ticket
};

}  // namespace server
