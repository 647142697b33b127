// The server's nodes: a record for each caller in a game (from the login
// that took its number to the launcher's word that its process has ended),
// the node numbers free to give, and how each node is found -- by number,
// by its control channel, and by the ticket an SSH caller's node was
// started under before it had a number.
//
// The table keeps the state alone; what comes in on a node's channel and
// what its end sets off are the server's to act on.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "apps/orvandiq-server/server_options.h"
#include "platform/posix/unique_fd.h"

namespace server {

struct Node {
  using Clock = std::chrono::steady_clock;
  int number = 0;
  bool started = false;  // the launcher has said which process it is
  pid_t pid = 0;
  platform::UniqueFd control;  // the server's end of the node's control channel
  std::string name;            // CP437
  std::string address;
  std::size_t listenerIndex = 0;  // whose per-address count it is in
  CallerKind kind = CallerKind::kTelnet;
  std::time_t since = 0;
  Clock::time_point startedAt;
  int right = -1;  // as the node last reported them; -1 before its game has begun
  int wrong = -1;
  int endCode = -1;
  std::string endReason;
  std::vector<int> spies;  // the sysop's clients watching it
  // Started by a launcher that has ended since: no word of its end will
  // come from the launcher, and the closing of its channel is its end.
  bool orphaned = false;
};

class NodeTable {
 public:
  // Numbers 1 to `nodes` to give.
  explicit NodeTable(int nodes);

  int Size() const { return size_; }
  int Count() const { return static_cast<int>(nodes_.size()); }
  bool NumberFree() const { return !free_.empty(); }
  // The lowest free number, taken; NumberFree() must hold.
  int TakeNumber();
  // The number is free again (one of an adopted node, too, once it has ended).
  void GiveBack(int number);
  // A number in use by someone else (an earlier server's node) is not given.
  void Skip(int number) { free_.erase(number); }

  // The node of a number just taken, with its channel.
  Node& Add(int number, platform::UniqueFd control);
  Node* Find(int number);
  Node* ByControl(int fd);
  // The node's record is gone, its channel closed and its number free.
  void Remove(int number);
  std::map<int, Node>& All() { return nodes_; }
  const std::map<int, Node>& All() const { return nodes_; }

  // An SSH caller's node, started under `ticket`, has the number `number`.
  void Ticket(int ticket, int number) { numberOfTicket_[ticket] = number; }
  // The number of the node started under `ticket`, or 0; forgotten with `forget`.
  int NumberOfTicket(int ticket, bool forget = false);
  // A new launcher knows no tickets of the old one.
  void ForgetTickets() { numberOfTicket_.clear(); }

 private:
  int size_;
  std::map<int, Node> nodes_;
  std::unordered_map<int, int> numberOfControl_;
  std::unordered_map<int, int> numberOfTicket_;
  std::set<int> free_;
};

}  // namespace server
