// Never two nodes in one folder.  A running node holds a record lock on
// node.lock in its folder (nodes/N/), taken before it writes its drop file
// and held until it ends; the lock goes with the process, however it ends.
// A server that starts while nodes of an earlier one still play (it was
// killed, the nodes were not) finds them by their locks, and learns each
// one's process from the lock itself.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace server {

inline constexpr const char* kNodeLockName = "node.lock";

// Takes the lock of the node folder `folder`: the descriptor that holds it
// (the caller keeps it open for the node's life), or -1 with why in `error`
// -- among them another node holding it (`holder` is then its pid).
int LockNodeFolder(const std::string& folder, std::string& error, pid_t& holder);

// The process that holds the lock of `folder`, or 0 when no process does.
pid_t NodeFolderHolder(const std::string& folder);

struct LiveNode {
  int number;
  pid_t pid;
};

// The nodes under `serverFolder`/nodes whose folders are locked now.
std::vector<LiveNode> LiveNodesIn(const std::string& serverFolder);

}  // namespace server
