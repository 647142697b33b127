/*
 * Opens the server's sockets: TCP ones for callers, through the platform's own function, and a
 * Unix socket in the file system for the sysop. ListenSysop first tries ConnectSysop on the same
 * path, which tells a running server from a leftover file. The two sysop functions return a
 * descriptor that the calling code must close, or -1 with the reason in `error`.
 */
#include "apps/orvandiq-server/listen_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/lines/tcp_listen.h"
#include "platform/posix/unique_fd.h"

namespace server {

namespace {

// An upper wish only: the kernel cuts it to its own limit.
constexpr int kBacklog = 4096;

bool UnixAddress(const std::string& path, sockaddr_un& address, std::string& error) {
  address = {};
  address.sun_family = AF_UNIX;
  // Equal length is refused too, as the closing zero must fit: an array of 108 bytes takes a path
  // of at most 107.
  if (path.size() >= sizeof address.sun_path) {
    error = "the socket path " + path + " is too long for a Unix socket";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

int ListenTcp(const std::string& address, std::uint16_t port, std::uint16_t& boundPort, std::string& error) {
  return platform::ListenTcp(address, port, kBacklog, boundPort, error);
}

int ConnectSysop(const std::string& path, std::string& error) {
  sockaddr_un address;
  if (!UnixAddress(path, address, error)) return -1;
  platform::UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd || connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    error = "no server answers at " + path + ": " + std::strerror(errno);
    return -1;
  }
  return fd.Release();
}

int ListenSysop(const std::string& path, std::string& error) {
  std::string ignored;
  // The temporary closes the trial connection at once; -1 counts as no descriptor, so a failed
  // connect goes on below.
  if (platform::UniqueFd(ConnectSysop(path, ignored))) {
    error = "a server already runs in this folder (it answers at " + path + ")";
    return -1;
  }
  // Without this bind would fail on the existing file, even with nobody listening. It must follow
  // the trial above, or it would cut off a running server.
  unlink(path.c_str());  // left behind by a server that is gone
  sockaddr_un address;
  if (!UnixAddress(path, address, error)) return -1;
  platform::UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    error = std::string("cannot make the sysop's socket: ") + std::strerror(errno);
    return -1;
  }
  // Made with no access for anyone else from the start, then set exactly.
  const mode_t mask = umask(0177);
  const int bound = bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  // The mask belongs to the whole process, so it is put back before the result is looked at,
  // whether bind worked or not. While set, 0177 leaves at most 0600 of 0777.
  umask(mask);
  if (bound != 0 || chmod(path.c_str(), 0600) != 0 || listen(fd.Get(), 16) != 0) {
    error = "cannot listen at " + path + ": " + std::strerror(errno);
    return -1;
  }
  return fd.Release();
}

std::string PeerAddress(int fd) { return platform::PeerAddress(fd); }

}  // namespace server
