// Listening sockets that systemd hands over (socket activation): a .socket
// unit binds the ports -- 23 and 513 as well as any -- and the server, which
// then needs no privilege at all, takes them by the names the units give
// them (FileDescriptorName=telnet, rlogin or web).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace server {

struct HandedSocket {
  int fd = -1;
  std::string name;
};

// The sockets systemd passed this process, non-blocking now and closed on
// exec; none when it passed none.  False and why when one is not a
// listening TCP socket (they are all closed then).
bool TakeSystemdSockets(std::vector<HandedSocket>& sockets, std::string& error);

// The numeric address and the port a listening socket is bound to.
bool BoundAddress(int fd, std::string& address, std::uint16_t& port);

}  // namespace server
