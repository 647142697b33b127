// A listening TCP socket, as every listener of the house opens it: the
// telnet and web listeners of the PC front end and the door server's.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A listening TCP socket on `address` (numeric or a host name) and `port` (0:
// one the system picks), non-blocking, with a queue of `backlog`
// connections; -1 and a message in `error` on failure.  `boundPort` is the
// port it got.
int ListenTcp(const std::string& address, std::uint16_t port, int backlog, std::uint16_t& boundPort,
              std::string& error);

// The numeric address of a connected socket's peer ("192.0.2.7", "2001:db8::1"),
// "?" when it has none.
std::string PeerAddress(int fd);

}  // namespace platform
