// The door server: listeners for telnet, RLogin, SSH and web callers, the name prompt
// of each caller in one event loop, a node (a process forked by the node
// launcher) for each named caller, the sysop's socket for status and spy,
// and the life cycle -- SIGTERM or SIGINT drain the games and end, SIGHUP
// opens the journal anew.
//
// The loop sleeps in epoll until a descriptor is ready or the earliest
// deadline of its own falls due (a login's time limit, the end of a drain);
// nothing in it runs on a tick.
#pragma once

#include <string>

#include "apps/orvandiq-server/server_options.h"

namespace server {

// Serves until stopped; gives the exit code (0 after a stop by signal, 1
// when the server could not start, with the reason on standard error).
int Serve(const ServerOptions& options);

}  // namespace server
