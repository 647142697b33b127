// The sysop's two commands, each a client of the server's socket in its
// folder: "status" prints the nodes, "spy N" shows node N's screen in this
// terminal and types on its keyboard until Ctrl-] is pressed.
#pragma once

#include <string>

#include "apps/orvandiq-server/server_options.h"

namespace server {

// sysop tool -> server
inline constexpr char kStatusCommand = 's';
inline constexpr char kSpyCommand = 'v';  // payload: the node number as text
// server -> spy: the node is watched from now on (payload: the caller's name)
inline constexpr char kSpyAccepted = 'O';
// The key that leaves the spy: Ctrl-], as telnet clients have it.
inline constexpr unsigned char kDetachKey = 0x1D;

std::string SysopSocketPath(const std::string& folder);

int RunStatus(const ServerOptions& options);
int RunSpy(const ServerOptions& options);

}  // namespace server
