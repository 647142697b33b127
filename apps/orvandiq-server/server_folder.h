// The server's folder made ready at its start: the question file and the
// limits file found in it (in any letter case, by the house's one rule), the
// folder of all nodes made the server user's alone, the bulletin folder every
// node shares, and the SSH host key -- everything a node is forked with.
#pragma once

#include <memory>
#include <string>

#include "apps/orvandiq-server/node_request.h"
#include "apps/orvandiq-server/server_options.h"
#include "platform/ssh/ssh_host_key.h"
#include "platform/ssh/ssh_session.h"

namespace server {

// What every SSH caller's node needs of the server: the host key, made on
// the first start, and the server's side of a session made from it.  Both
// are made before the launcher is forked, so every node has them in its
// memory and none opens the key file.
struct SshEndpoint {
  std::unique_ptr<platform::SshHostKey> key;
  std::unique_ptr<platform::SshHost> host;
};

// The settings every node is started with, from `options` and the folder;
// false and why when the folder cannot serve.
bool PrepareSettings(const ServerOptions& options, NodeSettings& settings, std::string& error);

// The SSH host key, loaded or made (journaled), when --ssh is given.
bool PrepareSsh(const ServerOptions& options, NodeSettings& settings, SshEndpoint& ssh, std::string& error);

// What the journal says at every start about what keeps the server's
// callers from the machine, and where it falls short.
void JournalSafeguards(const NodeSettings& settings);

// Room for every caller's descriptors: a node's control channel, a login's
// connection and a farewell's each take one.  Done while the server may
// still be root, which may raise the ceiling too; gives what the journal
// should say when the system allows fewer.
std::string RaiseDescriptorLimit(int nodes, int logins);

}  // namespace server
