// Nodes of an earlier server that still play: a server killed outright
// (SIGKILL, a crash) leaves its games running, each in its node folder.  A
// server that starts in the same folder finds them by their folders' locks
// and adopts them as far as it can: their numbers are skipped and counted
// against --nodes, status lists them (with the name their drop file holds),
// and their end is journaled, seen through each one's pidfd.  They cannot
// be watched or typed on, and a stop does not wait for them: they were
// never this server's games.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "apps/orvandiq-server/reactor.h"
#include "apps/orvandiq-server/status_text.h"

namespace server {

class AdoptedNodes {
 public:
  // Each node's pidfd is watched in the server's event loop.
  explicit AdoptedNodes(Reactor& reactor) : reactor_(reactor) {}
  ~AdoptedNodes();
  AdoptedNodes(const AdoptedNodes&) = delete;
  AdoptedNodes& operator=(const AdoptedNodes&) = delete;

  // Finds and adopts the live nodes under `serverFolder`/nodes (journaled).
  void Find(const std::string& serverFolder);
  bool Has(int number) const { return nodes_.count(number) != 0; }
  std::size_t Count() const { return nodes_.size(); }
  std::vector<int> Numbers() const;
  // The process behind `pidfd` has ended: journaled and forgotten.  Its
  // number, or 0 when the pidfd is none of these nodes'.
  int Ended(int pidfd);
  void AddStatusRows(std::vector<StatusRow>& rows) const;

 private:
  struct Adopted {
    pid_t pid = 0;
    int pidfd = -1;
    std::string name;  // CP437, from its drop file
    std::time_t since = 0;
  };

  Reactor& reactor_;
  std::map<int, Adopted> nodes_;
};

}  // namespace server
