#include "apps/orvandiq-server/adopted_nodes.h"

#include <sys/epoll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

#include "apps/orvandiq-server/node.h"
#include "apps/orvandiq-server/node_folder_lock.h"
#include "bridge/bwdoors_writer.h"
#include "bridge/caller_name.h"
#include "platform/pc/journal.h"

namespace server {

namespace {

// The caller's name as the node's drop file holds it (its second line).
std::string NameInDropFile(const std::string& folder) {
  std::ifstream in(folder + "/" + bridge::kBwdoorsName, std::ios::binary);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::optional<std::string> name = bridge::CheckedCallerName(line);
  return name ? *name : "?";
}

}  // namespace

AdoptedNodes::~AdoptedNodes() {
  for (const auto& [number, node] : nodes_) close(node.pidfd);
}

void AdoptedNodes::Find(const std::string& serverFolder) {
  for (const LiveNode& live : LiveNodesIn(serverFolder)) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, live.pid, 0));
    const std::string folder = NodeFolder(serverFolder, live.number);
    // Still the lock's holder once the pidfd is had: the pidfd is that node's.
    // A node the loop cannot watch for its end is not adopted: its number
    // may be given again, and its folder's lock keeps a new node out of it.
    if (pidfd < 0 || NodeFolderHolder(folder) != live.pid || !reactor_.Watch(pidfd, Handler::kAdopted, EPOLLIN)) {
      if (pidfd >= 0) close(pidfd);
      continue;
    }
    Adopted& node = nodes_[live.number];
    node.pid = live.pid;
    node.pidfd = pidfd;
    node.name = NameInDropFile(folder);
    struct stat info {};
    node.since = stat((folder + "/" + bridge::kBwdoorsName).c_str(), &info) == 0 ? info.st_mtime : 0;
    platform::JournalLine("node " + std::to_string(live.number) + " still plays (" + bridge::NameForPeople(node.name) +
                          ", pid " + std::to_string(live.pid) +
                          "), a node of an earlier server: its number is skipped until it ends");
  }
}

std::vector<int> AdoptedNodes::Numbers() const {
  std::vector<int> numbers;
  for (const auto& [number, node] : nodes_) numbers.push_back(number);
  return numbers;
}

int AdoptedNodes::Ended(int pidfd) {
  for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
    if (it->second.pidfd != pidfd) continue;
    const int number = it->first;
    reactor_.Forget(pidfd);
    close(pidfd);
    platform::JournalLine("node " + std::to_string(number) + " end: a node of an earlier server (pid " +
                          std::to_string(it->second.pid) + "); how it ended was that server's to hear");
    nodes_.erase(it);
    return number;
  }
  return 0;
}

void AdoptedNodes::AddStatusRows(std::vector<StatusRow>& rows) const {
  for (const auto& [number, node] : nodes_)
    rows.push_back({number, node.name, "-", "earlier server", node.since, -1, -1});
}

}  // namespace server
