// Opening the server's sockets: a TCP listener for callers, and the Unix
// socket in the folder that the sysop's status and spy talk to.
#pragma once

#include <cstdint>
#include <string>

namespace server {

// A non-blocking TCP listener on `address` and `port` (0: one the system
// picks); -1 and the reason in `error` on failure.  `boundPort` is the port
// it got.
int ListenTcp(const std::string& address, std::uint16_t port, std::uint16_t& boundPort, std::string& error);

// The sysop's socket at `path`, readable and writable by this user only.
// Refuses when a server already answers there; a socket left behind by one
// that is gone is replaced.
int ListenSysop(const std::string& path, std::string& error);

// Connects to the sysop's socket of the server at `path`; -1 and why on failure.
int ConnectSysop(const std::string& path, std::string& error);

// The numeric address of a connected socket's peer.
std::string PeerAddress(int fd);

}  // namespace server
