/*
 * Takes over the listening sockets that systemd passes and reads back the address a socket is
 * bound to. The systemd library is opened at run time, and its functions list and check the
 * sockets. The caller gets either the whole set or none.
 */
#include "apps/orvandiq-server/systemd_sockets.h"

#include <fcntl.h>
#include <netdb.h>
#include <sys/socket.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/opened_library.h"

namespace server {

bool TakeSystemdSockets(std::vector<HandedSocket>& sockets, std::string& error) {
  platform::OpenedLibrary systemd("libsystemd.so.0");
  const auto listenFds = systemd.Find<decltype(&sd_listen_fds_with_names)>("sd_listen_fds_with_names");
  const auto isSocket = systemd.Find<decltype(&sd_is_socket_inet)>("sd_is_socket_inet");
  if (!listenFds || !isSocket) {
    error = "cannot take the sockets systemd passes without libsystemd (Debian: libsystemd0): " + systemd.Why();
    return false;
  }
  char** names = nullptr;
  // Takes LISTEN_FDS and its kin out of the environment, as they are this process's alone.
  const int count = listenFds(1, &names);
  // The call reports failure as a negative errno, hence the changed sign for strerror.
  if (count < 0) {
    error = std::string("cannot take the sockets systemd passes: ") + std::strerror(-count);
    return false;
  }
  for (int i = 0; i < count; ++i) {
    // The descriptors are consecutive from SD_LISTEN_FDS_START, which is 3, so three sockets are
    // 3, 4 and 5. The names and their array are allocated for the caller, who frees both.
    sockets.push_back({SD_LISTEN_FDS_START + i, names && names[i] ? names[i] : ""});
    if (names) std::free(names[i]);
  }
  std::free(names);
  for (const HandedSocket& socket : sockets) {
    const int flags = fcntl(socket.fd, F_GETFL);
    // AF_UNSPEC accepts IPv4 and IPv6, 1 demands a listening socket and port 0 matches any port.
    if (isSocket(socket.fd, AF_UNSPEC, SOCK_STREAM, 1, 0) <= 0 || flags < 0 ||
        fcntl(socket.fd, F_SETFL, flags | O_NONBLOCK) != 0 || fcntl(socket.fd, F_SETFD, FD_CLOEXEC) != 0) {
      error = "the socket systemd passes as '" + socket.name + "' is no listening TCP socket (ListenStream= makes one)";
      // Closes everything in the vector, so it should come in empty. The message is built first
      // because it reads a name that clear destroys.
      for (const HandedSocket& each : sockets) close(each.fd);
      sockets.clear();
      return false;
    }
  }
  return true;
}

bool BoundAddress(int fd, std::string& address, std::uint16_t& port) {
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  // The numeric flags avoid name lookups and give the port as digits for atoi. The outputs are
  // written only on success.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&bound), length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return false;
  }
  address = host;
  port = static_cast<std::uint16_t>(std::atoi(service));
  return true;
}

}  // namespace server
