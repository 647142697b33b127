// The server's one event loop: the descriptors it watches, each under the
// kind of owner that acts on it, and a wait for the next of them to be
// ready.  Every owner -- the listeners, the login pool, the web pages, the
// node table, the sysop channel, the farewells, the adopted nodes -- watches
// its descriptors here, so that one epoll wait serves them all.
//
// A change the kernel refuses is journaled and reported to the owner, which
// lets the descriptor go: one that is not watched would never be heard from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace server {

// Who acts on a descriptor that is ready.
enum class Handler : std::uint32_t {
  kListener, kPage, kLogin, kNode, kLauncher, kSysopListener, kSysop, kSignal, kFarewell, kAdopted, kSshLogin
};

struct ReadyEvent {
  Handler handler;
  int fd;
  std::uint32_t events;  // EPOLLIN, EPOLLOUT ...
};

class Reactor {
 public:
  // False, with the reason, when the kernel gives no epoll instance.
  bool Open(std::string& error);

  // Starts watching `fd` for `events` on behalf of `handler`; false (and
  // journaled) when the kernel refuses.
  bool Watch(int fd, Handler handler, std::uint32_t events);
  // Watches it for `events` from now on; false (and journaled) when refused.
  bool Change(int fd, Handler handler, std::uint32_t events);
  // Stops watching it.  A descriptor closed leaves the watch by itself, but
  // one that lives on (handed to a node, to a farewell) must be forgotten.
  void Forget(int fd);

  // Waits up to `timeoutMs` (-1: without end) for what is ready; false
  // (and journaled) when the wait itself fails, which is no signal.
  bool Wait(int timeoutMs, std::vector<ReadyEvent>& ready);

 private:
  platform::UniqueFd epoll_;
};

}  // namespace server
