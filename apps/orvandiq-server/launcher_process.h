// The node launcher's own process, forked from the server: it hands each
// caller to a spare, asks its zygote for the next, and reaps the nodes
// (node_launcher.h is the server's side of it).
#pragma once

#include "apps/orvandiq-server/node_request.h"

namespace server {

// The launcher; `channel` is its channel to the server.  It ends when the
// server's end closes.
[[noreturn]] void RunLauncher(const NodeSettings& settings, int channel);

}  // namespace server
