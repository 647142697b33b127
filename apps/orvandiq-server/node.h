// One caller's visit in a process of its own: the node's folder and drop
// file, then the door on a PC whose COM1 is the caller's connection behind
// the Hayes modem, exactly as the PC front end runs it.  The screen is the
// console model alone; the server sees and types on it through the
// control channel.
#pragma once

#include "apps/orvandiq-server/node_request.h"

namespace server {

// Runs the visit and gives the door's exit code.  Owns `socketFd` (the
// caller) and `controlFd` (the server) from the call on.
int RunNode(const NodeSettings& settings, const NodeRequest& request, int socketFd, int controlFd);

// The node's folder under the server's.
std::string NodeFolder(const std::string& serverFolder, int node);

// Called by the server just before it forks the launcher: leaves room at
// the top of the heap that every node inherits, so that what a node
// allocates fits there.  A node that had to grow the heap would make a
// mapping of its own, which costs it kernel memory and page tables.
void LeaveHeapRoomForNodes();

}  // namespace server
