// An SSH caller's login, in the node the server handed the connection to at
// once: the node, not the server, does the key exchange, the encryption and
// the authentication, so one caller's hand-shake never holds up another's
// prompt and the server stays a dispatcher.  The node runs in its sandbox
// from the first byte (node_sandbox.h).
//
// The login ends when the caller has a name -- the SSH user name, or the
// one typed at the prompt with --ssh-ask-name -- and a shell to play in.
// The node tells the server the caller's facts and waits for its verdict: a
// node number, or last words (all lines busy, the server stopping, the login
// timed out), which the caller reads before the call ends.  Until then the
// caller counts at the server as one at the name prompt; the whole login has
// the server's --login-timeout, and the prompt its --login-idle.
#pragma once

#include <memory>
#include <string>

#include "apps/orvandiq-server/node_request.h"

namespace platform {
class Line;
class SshLine;
}  // namespace platform

namespace server {

struct SshLoginResult {
  std::unique_ptr<platform::Line> line;  // the caller's line for the door, the charset at its edge
  platform::SshLine* ssh = nullptr;      // the SSH line beneath it
  std::string why;                       // without a line: why the login ended, for the journal
};

// Runs the login on `socketFd` (owned from the call on), talking to the
// server on `controlFd`; fills `request` with the node, name, charset,
// terminal and ANSI flag the server granted.
SshLoginResult RunSshLogin(const NodeSettings& settings, int socketFd, int controlFd, NodeRequest& request);

}  // namespace server
