/*
 * Wraps one epoll instance, which Open must have made before the other calls are of use. Control
 * stores the owner's kind and the descriptor in the event's data, and Wait unpacks them, so no
 * table of descriptors is kept here.
 */
#include "apps/orvandiq-server/reactor.h"

#include <sys/epoll.h>

#include <cerrno>
#include <cstring>

#include "platform/pc/journal.h"

namespace server {

namespace {

constexpr int kEventsPerWake = 1024;

// Kind 3 and descriptor 7 give 0x0000000300000007. The descriptor is made unsigned first, so that
// a sign bit could not spread over the kind.
std::uint64_t Tag(std::uint32_t kind, int fd) {
  return static_cast<std::uint64_t>(kind) << 32 | static_cast<std::uint32_t>(fd);
}

}  // namespace

bool Reactor::Open(std::string& error) {
  epoll_.Reset(epoll_create1(EPOLL_CLOEXEC));
  if (!epoll_) {
    error = std::string("cannot make the event loop: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool Reactor::Control(Operation operation, int fd, std::uint32_t kind, std::uint32_t events) {
  epoll_event event{};
  event.events = events;
  // A modification replaces the stored data as well as the events, so the tag is set for both
  // operations.
  event.data.u64 = Tag(kind, fd);
  if (epoll_ctl(epoll_.Get(), operation == kAdd ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event) == 0) return true;
  platform::JournalLine(std::string(operation == kAdd ? "fault: cannot watch a descriptor: "
                                                      : "fault: cannot change what a descriptor is watched for: ") +
                        std::strerror(errno));
  return false;
}

void Reactor::Forget(int fd) {
  // Refused only for a descriptor that is not watched, which is then as forgotten as it can be.
  epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr);
}

bool Reactor::Wait(int timeoutMs, std::vector<ReadyEvent>& ready) {
  epoll_event events[kEventsPerWake];
  ready.clear();
  const int count = epoll_wait(epoll_.Get(), events, kEventsPerWake, timeoutMs);
  if (count < 0) {
    // A signal cut the wait short: the caller gets success with an empty `ready`.
    if (errno == EINTR) return true;
    platform::JournalLine(std::string("fault: waiting failed: ") + std::strerror(errno));
    return false;
  }
  for (int i = 0; i < count; ++i) {
    ready.push_back({static_cast<std::uint32_t>(events[i].data.u64 >> 32),
                     static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu), events[i].events});
  }
  return true;
}

}  // namespace server
