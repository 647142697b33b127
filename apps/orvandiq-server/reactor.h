// An event loop: the descriptors it watches, each under the kind of owner
// that acts on it (a program's own enum: the server's Handler, the node
// launcher's), and a wait for the next of them to be ready.  In the server
// every owner -- the listeners, the login pool, the web pages, the node
// table, the sysop channel, the farewells, the adopted nodes -- watches its
// descriptors in one, so that one epoll wait serves them all; the node
// launcher has one of its own.
//
// A change the kernel refuses is journaled and reported to the owner, which
// lets the descriptor go: one that is not watched would never be heard from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/posix/unique_fd.h"

namespace server {

// Who acts on a descriptor of the server's that is ready.
enum class Handler : std::uint32_t {
  kListener,
  kPage,
  kLogin,
  kNode,
  kLauncher,
  kSysopListener,
  kSysop,
  kSignal,
  kFarewell,
  kAdopted,
  kSshLogin
};

struct ReadyEvent {
  std::uint32_t kind;  // as the owner's enum gave it
  int fd;
  std::uint32_t events;  // EPOLLIN, EPOLLOUT ...

  template <typename Kind>
  Kind As() const {
    return static_cast<Kind>(kind);
  }
};

class Reactor {
 public:
  // False, with the reason, when the kernel gives no epoll instance.
  bool Open(std::string& error);

  // Starts watching `fd` for `events` on behalf of an owner of `kind`;
  // false (and journaled) when the kernel refuses.
  template <typename Kind>
  bool Watch(int fd, Kind kind, std::uint32_t events) {
    return Control(kAdd, fd, static_cast<std::uint32_t>(kind), events);
  }
  // Watches it for `events` from now on; false (and journaled) when refused.
  template <typename Kind>
  bool Change(int fd, Kind kind, std::uint32_t events) {
    return Control(kModify, fd, static_cast<std::uint32_t>(kind), events);
  }
  // Stops watching it.  A descriptor closed leaves the watch by itself, but
  // one that lives on (handed to a node, to a farewell) must be forgotten.
  void Forget(int fd);

  // Waits up to `timeoutMs` (-1: without end) for what is ready; false
  // (and journaled) when the wait itself fails, which is no signal.
  bool Wait(int timeoutMs, std::vector<ReadyEvent>& ready);

 private:
  enum Operation { kAdd, kModify };
  bool Control(Operation operation, int fd, std::uint32_t kind, std::uint32_t events);

  platform::UniqueFd epoll_;
};

}  // namespace server
